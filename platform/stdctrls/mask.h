// The masked edit: TCustomMaskEdit and TMaskEdit. The mask itself (rtl/editmask.h):
// a mask "pattern;save;blank" describes the edit text position by position:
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
#include "rtl/editmask.h"
#include "rtl/exceptions.h"

namespace vcl {

// Raised when the edit text leaves required positions empty.
DBV_DECLARE_EXCEPTION(EMaskEditError, Exception);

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
