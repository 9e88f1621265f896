#include "stdctrls/mask.h"

#include <algorithm>
#include <cctype>

#include "graphics/clipbrd.h"
#include "rtl/datetime.h"

namespace vcl {

using namespace win;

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
