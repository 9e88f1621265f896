// Edit masks: the position-by-position pattern of masked edits and of fields.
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

namespace vcl {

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

// The value formatted by the mask for display: literals in place, empty positions as spaces.
// A value of a mask that saves literals is taken with its literals; otherwise they are added.
std::string FormatMaskText(const std::string& editMask, const std::string& value);

}  // namespace vcl
