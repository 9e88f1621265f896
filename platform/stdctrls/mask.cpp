#include "stdctrls/mask.h"

#include <algorithm>
#include <cctype>

#include "graphics/clipbrd.h"
#include "rtl/datetime.h"

namespace vcl {

using namespace win;

// ---- the mask ----

TEditMask::TEditMask(const std::string& s) {
    // The fields: pattern;save;blank (a ';' after a backslash belongs to the pattern).
    std::vector<size_t> semis;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == ';') semis.push_back(i);
    }
    std::string pattern = s;
    if (semis.size() >= 2) {
        size_t a = semis[semis.size() - 2], b = semis.back();
        pattern = s.substr(0, a);
        saveLiterals_ = s.substr(a + 1, b - a - 1) != "0";
        if (b + 1 < s.size()) blank_ = s[b + 1];
    } else if (semis.size() == 1) {
        pattern = s.substr(0, semis[0]);
        saveLiterals_ = s.substr(semis[0] + 1) != "0";
    }
    int cs = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        Pos p;
        switch (c) {
            case '!': reverse_ = true; continue;
            case '>':
                if (i + 1 < pattern.size() && pattern[i + 1] == '<') {
                    cs = 0;
                    ++i;
                } else {
                    cs = 1;
                }
                continue;
            case '<': cs = 2; continue;
            case '\\':
                if (++i >= pattern.size()) continue;
                p.Literal = pattern[i];
                break;
            case 'L': case 'l': case 'A': case 'a': case 'C': case 'c': case '0': case '9':
            case '#':
                p.Kind = c;
                p.Case = cs;
                break;
            case ':': p.Literal = FormatSettings().TimeSeparator; break;
            case '/': p.Literal = FormatSettings().DateSeparator; break;
            case '_': p.Literal = ' '; break;
            default: p.Literal = c; break;
        }
        pos_.push_back(p);
    }
}

bool TEditMask::IsRequired(int i) const {
    char k = pos_[size_t(i)].Kind;
    return k == 'L' || k == 'A' || k == 'C' || k == '0';
}

char TEditMask::Accept(int i, char ch) const {
    const Pos& p = pos_[size_t(i)];
    unsigned char u = static_cast<unsigned char>(ch);
    if (p.Kind == 0 || u < 32 || u >= 127) return 0;
    if (p.Case == 1) u = static_cast<unsigned char>(std::toupper(u));
    if (p.Case == 2) u = static_cast<unsigned char>(std::tolower(u));
    bool ok = false;
    switch (p.Kind) {
        case 'L': case 'l': ok = std::isalpha(u); break;
        case 'A': case 'a': ok = std::isalnum(u); break;
        case 'C': case 'c': ok = true; break;
        case '0': case '9': ok = std::isdigit(u); break;
        case '#': ok = std::isdigit(u) || u == '+' || u == '-'; break;
        default: break;
    }
    return ok ? char(u) : 0;
}

std::string TEditMask::EmptyText() const {
    std::string s;
    for (const Pos& p : pos_) s += p.Kind ? blank_ : p.Literal;
    return s;
}

std::string TEditMask::EditTextFromText(const std::string& value) const {
    if (reverse_) {
        // Right-aligned input fills from the last position back: the value's last character
        // goes to the last editable position, its own copies of the literals (when literals
        // are saved) sit where the mask has them, and the missing optional characters are
        // blanks at the start. A value given with or without its literals loses nothing.
        std::string out(size_t(Length()), blank_);
        int j = int(value.size()) - 1;
        for (int i = Length() - 1; i >= 0; --i) {
            const Pos& p = pos_[size_t(i)];
            if (!p.Kind) {
                if (saveLiterals_ && j >= 0 && value[size_t(j)] == p.Literal) --j;
                out[size_t(i)] = p.Literal;
                continue;
            }
            char c = j >= 0 ? value[size_t(j--)] : blank_;
            char a = c == blank_ ? 0 : Accept(i, c);
            out[size_t(i)] = a ? a : blank_;
        }
        return out;
    }
    std::string out;
    size_t j = 0;
    for (int i = 0; i < Length(); ++i) {
        const Pos& p = pos_[size_t(i)];
        if (!p.Kind) {
            // The value's own copy of the literal (a value with the literals saved).
            if (saveLiterals_ && j < value.size() && value[j] == p.Literal) ++j;
            out += p.Literal;
            continue;
        }
        char c = j < value.size() ? value[j++] : blank_;
        char a = c == blank_ ? 0 : Accept(i, c);
        out += a ? a : blank_;
    }
    return out;
}

std::string TEditMask::TextFromEditText(const std::string& edit) const {
    std::string e = Normalize(edit);
    std::string out;
    bool any = false;
    for (int i = 0; i < Length(); ++i) {
        const Pos& p = pos_[size_t(i)];
        char c = e[size_t(i)];
        if (!p.Kind) {
            if (saveLiterals_) out += c;
            continue;
        }
        if (c == blank_) {
            out += ' ';
        } else {
            out += c;
            any = true;
        }
    }
    if (!any) return {};
    // The blanks of unfilled positions at either end are not part of the value.
    out.erase(out.find_last_not_of(' ') + 1);
    out.erase(0, out.find_first_not_of(' '));
    return out;
}

std::string TEditMask::Normalize(const std::string& edit) const {
    std::string out;
    for (int i = 0; i < Length(); ++i) {
        const Pos& p = pos_[size_t(i)];
        if (!p.Kind) {
            out += p.Literal;
            continue;
        }
        char c = size_t(i) < edit.size() ? edit[size_t(i)] : blank_;
        char a = c == blank_ ? 0 : Accept(i, c);
        out += a ? a : blank_;
    }
    return out;
}

int TEditMask::FirstMissing(const std::string& edit) const {
    std::string e = Normalize(edit);
    for (int i = 0; i < Length(); ++i)
        if (IsRequired(i) && e[size_t(i)] == blank_) return i;
    return -1;
}

// ---- the control ----

DBV_PUBLISHED(TCustomMaskEdit) {
    b.Protected();
    b.String("EditMask", &TCustomMaskEdit::GetEditMask, &TCustomMaskEdit::SetEditMask,
             "string");
}

DBV_PUBLISHED(TMaskEdit) {
    b.Bool("TabStop", &TMaskEdit::GetTabStop, &TMaskEdit::SetTabStop, true);
    ColorProp(b, "Color", &TMaskEdit::GetColor, &TMaskEdit::SetColor, clWindow)
        .StoredIf(&TMaskEdit::IsColorStored);
    b.Bool("ParentColor", &TMaskEdit::GetParentColor, &TMaskEdit::SetParentColor, false);
    // After EditMask, so that a stored value is read into the mask it was written with.
    b.String("Text", &TMaskEdit::GetText, &TMaskEdit::SetText, "TCaption");
    b.Publish({"Anchors", "AutoSelect", "AutoSize", "BorderStyle", "CharCase", "Constraints",
               "Ctl3D", "DragCursor", "DragMode", "EditMask", "Enabled", "Font", "MaxLength",
               "ParentCtl3D", "ParentFont", "ParentShowHint", "PasswordChar", "PopupMenu",
               "ReadOnly", "ShowHint", "TabOrder", "Text", "Visible", "OnChange", "OnClick",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit",
               "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp",
               "OnStartDrag"});
}

TCustomMaskEdit::TCustomMaskEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}

void TCustomMaskEdit::SetEditMask(const std::string& v) {
    if (v == editMask_) return;
    std::string value = GetText();
    editMask_ = v;
    mask_ = TEditMask(v);
    if (IsMasked()) {
        SetMaxLength(mask_.Length());
        TControl::SetText(mask_.EditTextFromText(value));
    } else {
        TControl::SetText(value);
    }
}

void TCustomMaskEdit::SetEditText(const std::string& v) { TControl::SetText(v); }

std::string TCustomMaskEdit::GetText() const {
    if (!IsMasked()) return TControl::GetText();
    return mask_.TextFromEditText(TControl::GetText());
}

void TCustomMaskEdit::SetText(const std::string& v) {
    TControl::SetText(IsMasked() ? mask_.EditTextFromText(v) : v);
}

void TCustomMaskEdit::CMTextChanged(TMessage& M) {
    if (IsMasked() && !normalizing_) {
        std::string n = mask_.Normalize(GetEditText());
        if (n != GetEditText()) {
            // Set again in the mask's shape; that change runs the rest.
            normalizing_ = true;
            try {
                TControl::SetText(n);
            } catch (...) {
                normalizing_ = false;
                throw;
            }
            normalizing_ = false;
            return;
        }
    }
    TCustomEdit::CMTextChanged(M);
}

bool TCustomMaskEdit::EditCanModify() { return !GetReadOnly(); }

void TCustomMaskEdit::Reset() {
    if (!GetModified()) return;
    SetEditText(oldValue_);
    SetModified(false);
    SelectAll();
}

void TCustomMaskEdit::ValidateEdit() {
    if (!IsMasked()) return;
    int at = mask_.FirstMissing(GetEditText());
    if (at < 0) return;
    SetSelection(at, at);
    throw EMaskEditError("Invalid input value. Use escape key to abandon changes");
}

void TCustomMaskEdit::DoEnter() {
    oldValue_ = GetEditText();
    TCustomEdit::DoEnter();
}

void TCustomMaskEdit::CMExit(TMessage& M) {
    if (IsMasked() && GetModified()) {
        try {
            ValidateEdit();
        } catch (...) {
            // The focus comes back so the value can be completed or abandoned.
            if (CanFocus()) SetFocus();
            throw;
        }
    }
    TCustomEdit::CMExit(M);
}

void TCustomMaskEdit::CMWantSpecialKey(TMessage& M) {
    // Escape belongs to the edit while there is a change to abandon.
    if (TWMKey(M).CharCode() == VK_ESCAPE && GetModified()) {
        M.Result = 1;
        return;
    }
    TCustomEdit::CMWantSpecialKey(M);
}

int TCustomMaskEdit::NextEditable(int from) const {
    for (int i = std::max(0, from); i < mask_.Length(); ++i)
        if (!mask_.IsLiteral(i)) return i;
    return -1;
}

int TCustomMaskEdit::PrevEditable(int before) const {
    for (int i = std::min(before, mask_.Length()) - 1; i >= 0; --i)
        if (!mask_.IsLiteral(i)) return i;
    return -1;
}

std::string TCustomMaskEdit::Blanked(int from, int to) const {
    std::string e = GetEditText();
    for (int i = std::max(0, from); i < std::min(to, int(e.size())); ++i)
        if (!mask_.IsLiteral(i)) e[size_t(i)] = mask_.Blank();
    return e;
}

void TCustomMaskEdit::ApplyEdit(const std::string& edit, int caret) {
    if (edit != GetEditText()) {
        SetSelection(0, int(GetEditText().size()));
        SetSelText(edit);
        SetModified(true);
    }
    SetSelection(caret, caret);
}

bool TCustomMaskEdit::InputChar(char ch) {
    std::string e = GetEditText();
    int caret = CaretPos();
    if (GetSelLength()) {
        e = Blanked(GetSelStart(), GetSelStart() + GetSelLength());
        caret = GetSelStart();
    }
    // A typed literal steps over the same literal.
    if (caret < mask_.Length() && mask_.IsLiteral(caret) && mask_.Literal(caret) == ch) {
        ApplyEdit(e, caret + 1);
        return true;
    }
    int at = NextEditable(caret);
    char a = at >= 0 ? mask_.Accept(at, ch) : 0;
    if (!a) {
        MessageBeep(0);
        if (e != GetEditText()) ApplyEdit(e, caret);
        return false;
    }
    e[size_t(at)] = a;
    int next = NextEditable(at + 1);
    ApplyEdit(e, next >= 0 ? next : at + 1);
    return true;
}

void TCustomMaskEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    if (!Key) return;
    bool modifies = (Key == VK_DELETE && !Shift.Contains(ssCtrl)) ||
                    (Key == VK_INSERT && Shift.Contains(ssShift)) ||
                    (Key == VK_BACK && Shift.Contains(ssAlt));
    if (modifies && !EditCanModify()) {
        Key = 0;
        return;
    }
    if (IsMasked() && Key == VK_DELETE && Shift.Empty()) {
        int s = GetSelStart(), l = GetSelLength();
        if (!l) l = 1;
        ApplyEdit(Blanked(s, s + l), s);
        Key = 0;
        return;
    }
    EditKey(Key, Shift);
}

void TCustomMaskEdit::KeyPress(char& Key) {
    TWinControl::KeyPress(Key);
    unsigned char ch = static_cast<unsigned char>(Key);
    if (!ch) return;
    if (ch == 27) {
        if (GetModified()) {
            Reset();
            Key = 0;
        }
        return;
    }
    bool modifies = ch == 8 || ch == 22 || ch == 24 || ch == 26 || (ch >= 32 && ch != 127);
    if (modifies && !EditCanModify()) {
        Key = 0;
        return;
    }
    if (!IsMasked() || ch == 1 || ch == 3 || ch == 22 || ch == 24) {
        EditChar(Key);
        return;
    }
    if (ch == 8) {
        if (GetSelLength()) {
            ApplyEdit(Blanked(GetSelStart(), GetSelStart() + GetSelLength()), GetSelStart());
        } else {
            int at = PrevEditable(CaretPos());
            if (at >= 0) ApplyEdit(Blanked(at, at + 1), at);
        }
    } else if (ch >= 32 && ch != 127) {
        InputChar(Key);
    } else {
        return;  // Enter, Tab: not text
    }
    Key = 0;
}

void TCustomMaskEdit::WMCut(TMessage& M) {
    if (!IsMasked()) {
        if (EditCanModify()) TCustomEdit::WMCut(M);
        return;
    }
    if (!GetSelLength() || GetPasswordChar() || !EditCanModify()) return;
    Clipboard()->SetAsText(GetSelText());
    ApplyEdit(Blanked(GetSelStart(), GetSelStart() + GetSelLength()), GetSelStart());
}

void TCustomMaskEdit::WMClear(TMessage& M) {
    if (!IsMasked()) {
        if (EditCanModify()) TCustomEdit::WMClear(M);
        return;
    }
    if (!GetSelLength() || !EditCanModify()) return;
    ApplyEdit(Blanked(GetSelStart(), GetSelStart() + GetSelLength()), GetSelStart());
}

void TCustomMaskEdit::WMPaste(TMessage& M) {
    if (!IsMasked()) {
        if (EditCanModify()) TCustomEdit::WMPaste(M);
        return;
    }
    if (GetReadOnly() || !EditCanModify()) {
        MessageBeep(0);
        return;
    }
    // The clipboard text is typed character by character; it stops at the first refusal.
    std::string s = PasteText(Clipboard()->GetAsText());
    for (char ch : s)
        if (!InputChar(ch)) break;
}

}  // namespace vcl
