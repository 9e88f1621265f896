// The masked edit: TCustomMaskEdit and TMaskEdit.
//
// A mask "pattern;save;blank" describes the edit text position by position:
//   L letter, l optional letter, A letter or digit, a optional letter or digit, C any
//   character, c optional any, 0 digit, 9 optional digit, # optional digit or sign;
//   > upper case from here, < lower case from here, <> no conversion;
//   \x the literal x, : the time separator, / the date separator, _ a space; any other
//   character is a literal; ! right-aligns a value set as Text (the optional positions left
//   blank are those at the start instead of those at the end).
// save is 1 (Text keeps the literals, the default) or 0; blank is the character shown in
// empty positions ('_' by default). Mask characters are ASCII; typed characters that do not
// fit a position are refused with a beep.
#pragma once
#include <string>
#include <vector>

#include "controls/edit.h"
#include "rtl/exceptions.h"

namespace vcl {

// Raised when the edit text leaves required positions empty.
DBV_DECLARE_EXCEPTION(EMaskEditError, Exception);

// A parsed mask.
class TEditMask {
public:
    TEditMask() = default;
    explicit TEditMask(const std::string& mask);
    bool Empty() const { return pos_.empty(); }
    int Length() const { return int(pos_.size()); }
    bool SaveLiterals() const { return saveLiterals_; }
    char Blank() const { return blank_; }
    bool Reverse() const { return reverse_; }
    bool IsLiteral(int i) const { return pos_[size_t(i)].Kind == 0; }
    bool IsRequired(int i) const;
    char Literal(int i) const { return pos_[size_t(i)].Literal; }
    // ch as position i takes it (case converted), or 0 when it does not fit.
    char Accept(int i, char ch) const;
    // The edit text for no input: literals and blanks.
    std::string EmptyText() const;
    // The edit text of a value given as Text (with or without literals, as save says).
    std::string EditTextFromText(const std::string& text) const;
    // Text of an edit text: blanks as spaces, literals when saved, blank ends trimmed.
    std::string TextFromEditText(const std::string& edit) const;
    // An edit text made to fit the mask: literals in place, refused characters blank.
    std::string Normalize(const std::string& edit) const;
    // The first required position left blank, -1 when none.
    int FirstMissing(const std::string& edit) const;

private:
    struct Pos {
        char Kind = 0;  // mask character, 0 for a literal
        char Literal = 0;
        int Case = 0;  // 1 upper, 2 lower
    };
    std::vector<Pos> pos_;
    bool saveLiterals_ = true, reverse_ = false;
    char blank_ = '_';
};

class TCustomMaskEdit : public TCustomEdit {
    DBV_CLASS(TCustomMaskEdit, TCustomEdit)
public:
    explicit TCustomMaskEdit(TComponent* AOwner);

    const std::string& GetEditMask() const { return editMask_; }
    void SetEditMask(const std::string& v);
    bool IsMasked() const { return !mask_.Empty(); }
    // The text as shown and edited: literals and blanks included.
    std::string GetEditText() const { return TControl::GetText(); }
    void SetEditText(const std::string& v);
    // The value: without the blanks, and without the literals when the mask does not save
    // them. Setting it fills the positions from the value.
    std::string GetText() const;
    void SetText(const std::string& v);
    // Raises EMaskEditError (and places the caret there) when a required position is empty.
    virtual void ValidateEdit();

protected:
    // Asked before a key changes the text; false refuses the key.
    virtual bool EditCanModify();
    // Escape: the text as it was when the edit took the focus (when it was modified).
    virtual void Reset();
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void DoEnter() override;
    void WMCut(TMessage& M) override;
    void WMPaste(TMessage& M) override;
    void WMClear(TMessage& M) override;
    void CMWantSpecialKey(TMessage& M) override;
    void CMExit(TMessage& M) override;
    void CMTextChanged(TMessage& M) override;

private:
    // Puts a new edit text with the caret at caret (a user's change).
    void ApplyEdit(const std::string& edit, int caret);
    // Blanks the editable positions of [from, to).
    std::string Blanked(int from, int to) const;
    // Types ch at the caret; false (with a beep) when it does not fit.
    bool InputChar(char ch);
    int NextEditable(int from) const;  // the first editable position >= from, -1 when none
    int PrevEditable(int before) const;  // the last editable position < before, -1 when none
    std::string editMask_;
    TEditMask mask_;
    std::string oldValue_;
    bool normalizing_ = false;
};

class TMaskEdit : public TCustomMaskEdit {
    DBV_CLASS(TMaskEdit, TCustomMaskEdit)
public:
    explicit TMaskEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {}
};

}  // namespace vcl
