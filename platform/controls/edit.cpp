#include "controls/edit.h"

#include <algorithm>
#include <cctype>

#include "controls/forms.h"
#include "graphics/clipbrd.h"

namespace vcl {

using namespace win;

DBV_PUBLISHED(TCustomEdit) {
    b.Protected();
    b.Int("MaxLength", &TCustomEdit::GetMaxLength, &TCustomEdit::SetMaxLength, 0);
    b.Bool("ReadOnly", &TCustomEdit::GetReadOnly, &TCustomEdit::SetReadOnly, false);
    b.Bool("AutoSelect", &TCustomEdit::GetAutoSelect, &TCustomEdit::SetAutoSelect, true);
    b.Bool("AutoSize", &TCustomEdit::GetAutoSize, &TCustomEdit::SetAutoSize, true);
    b.Enum("CharCase", &TCustomEdit::GetCharCase, &TCustomEdit::SetCharCase, ecNormal);
    b.Char("PasswordChar", &TCustomEdit::GetPasswordChar, &TCustomEdit::SetPasswordChar, 0);
    b.Enum("BorderStyle", &TCustomEdit::GetBorderStyle, &TCustomEdit::SetBorderStyle, bsSingle);
    b.String("Text", &TCustomEdit::GetText, &TCustomEdit::SetText, "TCaption");
    b.Event("OnChange", "TNotifyEvent", &TCustomEdit::OnChange);
}

DBV_PUBLISHED(TEdit) {
    b.Bool("TabStop", &TEdit::GetTabStop, &TEdit::SetTabStop, true);
    ColorProp(b, "Color", &TEdit::GetColor, &TEdit::SetColor, clWindow)
        .StoredIf(&TEdit::IsColorStored);
    b.Bool("ParentColor", &TEdit::GetParentColor, &TEdit::SetParentColor, false);
    b.Publish({"Align", "Anchors", "AutoSelect", "AutoSize", "BorderStyle", "CharCase",
               "Constraints", "Ctl3D", "DragCursor", "DragMode", "Enabled", "Font",
               "MaxLength", "ParentCtl3D", "ParentFont", "ParentShowHint", "PasswordChar",
               "PopupMenu", "ReadOnly", "ShowHint", "TabOrder", "Text", "Visible", "OnChange",
               "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter",
               "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove",
               "OnMouseUp", "OnStartDrag"});
}

namespace {
constexpr int kTextMargin = 2;
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Cuts s to at most n bytes without splitting a character.
void CutUtf8(std::string& s, size_t n) {
    if (s.size() <= n) return;
    while (n > 0 && IsContinuation(s[n])) --n;
    s.resize(n);
}
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80);
}
}  // namespace

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
    canvas_ = Create<TControlCanvas>();
    static_cast<TControlCanvas*>(canvas_)->SetControl(this);
    SetControlStyle({csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csFixedHeight});
    UpdateBoundsRect(Rect(0, 0, 121, 21));
    SetTabStop(true);
    SetParentColor(false);
    SetColor(clWindow);
    SetCursor(crIBeam);
}

TCustomEdit::~TCustomEdit() { canvas_->Free(); }

void TCustomEdit::Dispatch(TMessage& M) {
    switch (M.Msg) {
        case WM_CUT: WMCut(M); break;
        case WM_COPY: WMCopy(M); break;
        case WM_PASTE: WMPaste(M); break;
        case WM_CLEAR: WMClear(M); break;
        case WM_UNDO: WMUndo(M); break;
        default:
            if (M.Msg >= EM_GETSEL && M.Msg <= EM_SETREADONLY)
                EditRequest(M);
            else
                TWinControl::Dispatch(M);
            break;
    }
}

void TCustomEdit::CreateParams(TCreateParams& P) {
    TWinControl::CreateParams(P);
    if (borderStyle_ == bsSingle) P.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::CreateWnd() {
    TWinControl::CreateWnd();
    AdjustHeight();
}

void TCustomEdit::SetBorderStyle(TBorderStyle v) {
    if (borderStyle_ == v) return;
    borderStyle_ = v;
    RecreateWnd();
    AdjustHeight();
}

void TCustomEdit::SetAutoSize(bool v) {
    if (autoSize_ == v) return;
    autoSize_ = v;
    AdjustHeight();
}

void TCustomEdit::AdjustHeight() {
    if (!autoSize_ || borderStyle_ != bsSingle || IsLoading()) return;
    canvas_->GetFont()->Assign(GetFont());
    int h = canvas_->TextHeight("Wg") + (GetCtl3D() ? 8 : 6);
    if (h != GetHeight()) SetHeight(h);
}

void TCustomEdit::SetCharCase(TEditCharCase v) {
    if (charCase_ == v) return;
    charCase_ = v;
    std::string t = ApplyCharCase(GetText());
    if (t != GetText()) SetText(t);
}

std::string TCustomEdit::ApplyCharCase(std::string s) const {
    if (charCase_ == ecUpperCase)
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    else if (charCase_ == ecLowerCase)
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void TCustomEdit::SetPasswordChar(char v) {
    if (passwordChar_ == v) return;
    passwordChar_ = v;
    Invalidate();
}

std::string TCustomEdit::DisplayText(int from, int to) const {
    const std::string& t = GetText();
    from = std::clamp(from, 0, int(t.size()));
    to = std::clamp(to, from, int(t.size()));
    if (!passwordChar_) return t.substr(size_t(from), size_t(to - from));
    // One password character per character of the text.
    int n = 0;
    for (int i = from; i < to; ++i) n += !IsContinuation(t[size_t(i)]);
    return std::string(size_t(n), passwordChar_);
}

int TCustomEdit::GetSelStart() const { return std::min(anchor_, caret_); }
int TCustomEdit::GetSelLength() const { return std::abs(caret_ - anchor_); }
std::string TCustomEdit::GetSelText() const {
    return GetText().substr(size_t(GetSelStart()), size_t(GetSelLength()));
}

void TCustomEdit::SetSelStart(int v) {
    v = std::clamp(v, 0, int(GetText().size()));
    anchor_ = caret_ = v;
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::SetSelLength(int v) {
    int start = GetSelStart();
    anchor_ = start;
    caret_ = std::clamp(start + v, 0, int(GetText().size()));
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::SetSelection(int anchor, int caret) {
    int n = int(GetText().size());
    anchor_ = std::clamp(anchor, 0, n);
    caret_ = std::clamp(caret, 0, n);
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::SelectAll() { SetSelection(0, int(GetText().size())); }

void TCustomEdit::SetSelText(const std::string& value) {
    std::string v = FitText(value);
    std::string t = GetText();
    int start = GetSelStart(), len = GetSelLength();
    t.replace(size_t(start), size_t(len), v);
    // The caret is placed before the change event runs, so a handler sees it after the text.
    anchor_ = caret_ = start + int(v.size());
    settingText_ = true;
    pendingReplace_ = {start, len, int(v.size()), true};
    try {
        SetText(t);
    } catch (...) {
        settingText_ = false;
        pendingReplace_ = {};
        throw;
    }
    settingText_ = false;
    pendingReplace_ = {};
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::ClearSelection() {
    if (GetSelLength()) SetSelText("");
}

void TCustomEdit::CopyToClipboard() { Perform(WM_COPY); }
void TCustomEdit::CutToClipboard() { Perform(WM_CUT); }
void TCustomEdit::PasteFromClipboard() { Perform(WM_PASTE); }

void TCustomEdit::WMCopy(TMessage&) {
    if (GetSelLength() && !passwordChar_) Clipboard()->SetAsText(GetSelText());
}

void TCustomEdit::WMCut(TMessage&) {
    if (readOnly_ || passwordChar_ || !GetSelLength()) return;
    Clipboard()->SetAsText(GetSelText());
    TypeReplace("");
}

void TCustomEdit::WMPaste(TMessage&) {
    if (readOnly_) {
        MessageBeep(0);
        return;
    }
    TypeReplace(PasteText(Clipboard()->GetAsText()));
}

void TCustomEdit::WMClear(TMessage&) {
    if (!readOnly_ && GetSelLength()) TypeReplace("");
}

void TCustomEdit::WMUndo(TMessage& M) {
    M.Result = canUndo_ ? 1 : 0;
    Undo();
}

std::string TCustomEdit::PasteText(const std::string& clip) const {
    // One line: the paste ends at the first line break.
    std::string s = clip;
    size_t nl = s.find_first_of("\r\n");
    if (nl != std::string::npos) s.resize(nl);
    return s;
}

void TCustomEdit::Undo() {
    if (!canUndo_ || readOnly_) return;
    std::string text = undoText_;
    int a = undoAnchor_, c = undoCaret_;
    undoText_ = GetText();
    undoAnchor_ = anchor_;
    undoCaret_ = caret_;
    anchor_ = a;
    caret_ = c;
    settingText_ = true;
    try {
        SetText(text);
    } catch (...) {
        settingText_ = false;
        pendingReplace_ = {};
        throw;
    }
    settingText_ = false;
    pendingReplace_ = {};
    UndoSwapped();
    modified_ = true;
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::TypeReplace(const std::string& s) {
    if (readOnly_) {
        MessageBeep(0);
        return;
    }
    std::string ins = ApplyCharCase(FitText(s));
    if (maxLength_ > 0) {
        int room = maxLength_ - (int(GetText().size()) - GetSelLength());
        if (room < int(ins.size())) {
            CutUtf8(ins, size_t(std::max(0, room)));
            MessageBeep(0);
        }
    }
    if (ins.empty() && !GetSelLength()) return;
    undoText_ = GetText();
    undoAnchor_ = anchor_;
    undoCaret_ = caret_;
    canUndo_ = true;
    UndoSaved();
    int start = GetSelStart(), oldLen = GetSelLength();
    modified_ = true;
    // The formatting of a rich edit follows the change before the change event runs.
    std::string t = GetText();
    t.replace(size_t(start), size_t(oldLen), ins);
    anchor_ = caret_ = start + int(ins.size());
    settingText_ = true;
    pendingReplace_ = {start, oldLen, int(ins.size()), true};
    try {
        SetText(t);
    } catch (...) {
        settingText_ = false;
        pendingReplace_ = {};
        throw;
    }
    settingText_ = false;
    pendingReplace_ = {};
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::TextReplaced(int, int, int) {}

void TCustomEdit::Change() {
    if (OnChange) OnChange(this);
}

void TCustomEdit::CMTextChanged(TMessage& M) {
    TWinControl::CMTextChanged(M);
    if (charCase_ != ecNormal) {
        std::string t = ApplyCharCase(GetText());
        if (t != GetText()) {
            // Set again in the right case; that change runs the rest.
            SetText(t);
            return;
        }
    }
    int n = int(GetText().size());
    if (!settingText_) {
        // Text set from code: the caret goes to the start, nothing is selected, and what
        // was typed before can no longer be undone.
        anchor_ = caret_ = 0;
        scroll_ = 0;
        canUndo_ = false;
        pendingReplace_ = {};
        TextReset();
    } else if (pendingReplace_.Valid) {
        Replacement r = pendingReplace_;
        pendingReplace_ = {};
        TextReplaced(r.Start, r.OldLen, r.NewLen);
    }
    anchor_ = std::min(anchor_, n);
    caret_ = std::min(caret_, n);
    Invalidate();
    Change();
}

void TCustomEdit::CMFontChanged(TMessage& M) {
    TWinControl::CMFontChanged(M);
    if (HandleAllocated()) AdjustHeight();
    Invalidate();
}

void TCustomEdit::CMCtl3DChanged(TMessage& M) {
    TWinControl::CMCtl3DChanged(M);
    if (HandleAllocated()) AdjustHeight();
}

void TCustomEdit::WMSize(TMessage& M) {
    TWinControl::WMSize(M);
    ScrollToCaret();
}

TRect TCustomEdit::GetEditRect() const {
    if (!IsRectEmpty(editRect_)) return editRect_;
    TRect r = GetClientRect();
    return Rect(r.Left + kTextMargin, r.Top, std::max(r.Left + kTextMargin, r.Right - kTextMargin),
                r.Bottom);
}

void TCustomEdit::SetEditRect(const TRect& r, bool repaint) {
    editRect_ = r;
    ScrollToCaret();
    if (repaint) Invalidate();
}

void TCustomEdit::EditRequest(TMessage& M) {
    int n = int(GetText().size());
    switch (M.Msg) {
        case EM_GETSEL: {
            int s = GetSelStart(), e = s + GetSelLength();
            if (M.WParam) *reinterpret_cast<int*>(M.WParam) = s;
            if (M.LParam) *reinterpret_cast<int*>(M.LParam) = e;
            M.Result = LRESULT(MakeWParam(s, e));
            break;
        }
        case EM_SETSEL: {
            int s = int(int32_t(M.WParam)), e = int(int32_t(M.LParam));
            if (s < 0) {
                SetSelection(caret_, caret_);  // deselects
            } else {
                if (e < 0) e = n;
                SetSelection(s, e);
            }
            break;
        }
        case EM_GETRECT:
            if (M.LParam) *reinterpret_cast<TRect*>(M.LParam) = GetEditRect();
            break;
        case EM_SETRECT:
        case EM_SETRECTNP:
            SetEditRect(M.LParam ? *reinterpret_cast<const TRect*>(M.LParam) : TRect{},
                        M.Msg == EM_SETRECT);
            break;
        case EM_GETMODIFY: M.Result = modified_; break;
        case EM_SETMODIFY: modified_ = M.WParam != 0; break;
        case EM_GETLINECOUNT: M.Result = 1; break;
        case EM_LINEINDEX: M.Result = 0; break;
        case EM_LINELENGTH: M.Result = n; break;
        case EM_LINEFROMCHAR: M.Result = 0; break;
        case EM_REPLACESEL:
            if (M.LParam) {
                if (M.WParam) {
                    undoText_ = GetText();
                    undoAnchor_ = anchor_;
                    undoCaret_ = caret_;
                    canUndo_ = true;
                    UndoSaved();
                }
                SetSelText(reinterpret_cast<const char*>(M.LParam));
            }
            break;
        case EM_LIMITTEXT: SetMaxLength(int(M.WParam)); break;
        case EM_CANUNDO: M.Result = canUndo_; break;
        case EM_UNDO: M.Result = canUndo_; Undo(); break;
        case EM_EMPTYUNDOBUFFER: ClearUndo(); break;
        case EM_SETREADONLY: SetReadOnly(M.WParam != 0); M.Result = 1; break;
        default: TWinControl::Dispatch(M); break;
    }
}

int TCustomEdit::TextX(int pos) const {
    canvas_->GetFont()->Assign(GetFont());
    return GetEditRect().Left - scroll_ + canvas_->TextWidth(DisplayText(0, pos));
}

TPoint TCustomEdit::PosToPoint(int pos) const {
    TRect r = GetEditRect();
    canvas_->GetFont()->Assign(GetFont());
    int th = canvas_->TextHeight("Wg");
    return {TextX(pos), r.Top + std::max(0, (r.Height() - th) / 2)};
}

int TCustomEdit::PointToPos(TPoint p) const {
    const std::string& t = GetText();
    int best = 0, bestDist = 1 << 30;
    for (int i = 0; i <= int(t.size()); ++i) {
        if (i < int(t.size()) && IsContinuation(t[size_t(i)])) continue;
        int dist = std::abs(TextX(i) - p.X);
        if (dist < bestDist) {
            best = i;
            bestDist = dist;
        }
    }
    return best;
}

int TCustomEdit::PrevChar(int pos) const {
    const std::string& t = GetText();
    pos = std::min(pos, int(t.size()));
    if (pos <= 0) return 0;
    if (pos >= 2 && t[size_t(pos) - 1] == '\n' && t[size_t(pos) - 2] == '\r') return pos - 2;
    --pos;
    while (pos > 0 && IsContinuation(t[size_t(pos)])) --pos;
    return pos;
}

int TCustomEdit::NextChar(int pos) const {
    const std::string& t = GetText();
    if (pos >= int(t.size())) return int(t.size());
    if (t[size_t(pos)] == '\r' && pos + 1 < int(t.size()) && t[size_t(pos) + 1] == '\n')
        return pos + 2;
    ++pos;
    while (pos < int(t.size()) && IsContinuation(t[size_t(pos)])) ++pos;
    return pos;
}

void TCustomEdit::ScrollToCaret() {
    TRect r = GetEditRect();
    int w = r.Width();
    if (w <= 0) return;
    int x = TextX(caret_) + scroll_ - r.Left;  // unscrolled
    if (x - scroll_ > w) scroll_ = x - w;
    if (x < scroll_) scroll_ = x;
    if (scroll_ < 0) scroll_ = 0;
}

void TCustomEdit::MoveCaret(int pos, bool extend) {
    pos = std::clamp(pos, 0, int(GetText().size()));
    caret_ = pos;
    if (!extend) anchor_ = pos;
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    if (Key) EditKey(Key, Shift);
}

void TCustomEdit::EditKey(uint16_t& Key, TShiftState Shift) {
    bool ext = Shift.Contains(ssShift);
    bool ctrl = Shift.Contains(ssCtrl);
    const std::string& t = GetText();
    int n = int(t.size());
    switch (Key) {
        case VK_LEFT:
            if (ctrl) {
                // To the start of this or the previous word.
                int p = caret_;
                while (p > 0 && !IsWordChar(t[size_t(p) - 1])) --p;
                while (p > 0 && IsWordChar(t[size_t(p) - 1])) --p;
                MoveCaret(p, ext);
            } else if (!ext && GetSelLength()) {
                MoveCaret(GetSelStart(), false);
            } else {
                MoveCaret(PrevChar(caret_), ext);
            }
            break;
        case VK_RIGHT:
            if (ctrl) {
                // To the start of the next word.
                int p = caret_;
                while (p < n && IsWordChar(t[size_t(p)])) ++p;
                while (p < n && !IsWordChar(t[size_t(p)])) ++p;
                MoveCaret(p, ext);
            } else if (!ext && GetSelLength()) {
                MoveCaret(GetSelStart() + GetSelLength(), false);
            } else {
                MoveCaret(NextChar(caret_), ext);
            }
            break;
        case VK_HOME: MoveCaret(0, ext); break;
        case VK_END: MoveCaret(n, ext); break;
        case VK_DELETE:
            if (ext) {
                Perform(WM_CUT);
            } else if (readOnly_) {
                MessageBeep(0);
            } else {
                if (!GetSelLength() && caret_ < n) anchor_ = NextChar(caret_);
                TypeReplace("");
            }
            break;
        case VK_INSERT:
            if (ctrl)
                Perform(WM_COPY);
            else if (ext)
                Perform(WM_PASTE);
            break;
        case VK_BACK:
            // Alt+Backspace undoes.
            if (Shift.Contains(ssAlt)) {
                Perform(WM_UNDO);
                break;
            }
            return;
        default: return;
    }
    Key = 0;
}

void TCustomEdit::KeyPress(char& Key) {
    TWinControl::KeyPress(Key);
    EditChar(Key);
}

void TCustomEdit::EditChar(char& Key) {
    unsigned char ch = static_cast<unsigned char>(Key);
    switch (ch) {
        case 0: return;
        case 1: SelectAll(); break;              // Ctrl+A
        case 3: Perform(WM_COPY); break;         // Ctrl+C
        case 22: Perform(WM_PASTE); break;       // Ctrl+V
        case 24: Perform(WM_CUT); break;         // Ctrl+X
        case 26: Perform(WM_UNDO); break;        // Ctrl+Z
        case 8:                                  // Backspace
            if (readOnly_) {
                MessageBeep(0);
            } else if (GetSelLength() || caret_ > 0) {
                if (!GetSelLength()) anchor_ = PrevChar(caret_);
                TypeReplace("");
            }
            break;
        default:
            if (ch < 32 || ch == 127) return;  // Enter, Escape, Tab: not text
            if (ch >= 0x80) {
                // A character of several bytes arrives one byte per message: it is typed
                // whole once complete, so the limit and the caret never split it.
                if (ch >= 0xC0) pendingChar_.clear();
                pendingChar_ += Key;
                unsigned char lead = static_cast<unsigned char>(pendingChar_[0]);
                size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                if (pendingChar_.size() < need) break;
                std::string whole = std::move(pendingChar_);
                pendingChar_.clear();
                TypeReplace(whole);
                break;
            }
            pendingChar_.clear();
            TypeReplace(std::string(1, Key));
            break;
    }
    Key = 0;
}

void TCustomEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        if (CanFocus() && !Focused()) SetFocus();
        MoveCaret(PointToPos({X, Y}), Shift.Contains(ssShift));
    }
    TWinControl::MouseDown(Button, Shift, X, Y);
}

void TCustomEdit::MouseMove(TShiftState Shift, int X, int Y) {
    if (GetMouseCapture() && Shift.Contains(ssLeft)) MoveCaret(PointToPos({X, Y}), true);
    TWinControl::MouseMove(Shift, X, Y);
}

void TCustomEdit::DblClick() {
    SelectAll();
    TWinControl::DblClick();
}

void TCustomEdit::DoEnter() {
    // Not when a click brought the focus: the click places the caret.
    if (autoSelect_ && GetKeyState(VK_LBUTTON) >= 0) SelectAll();
    Invalidate();
    TWinControl::DoEnter();
}

void TCustomEdit::DoExit() {
    Invalidate();
    TWinControl::DoExit();
}

void TCustomEdit::WMGetDlgCode(TMessage& M) {
    M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
}

void TCustomEdit::PaintBackground(TCanvas* c, const TRect& r) {
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetEnabled() ? GetColor() : clBtnFace);
    c->FillRect(r);
}

void TCustomEdit::PaintWindow(HDC dc) {
    auto* cc = static_cast<TControlCanvas*>(canvas_);
    cc->AttachDC(dc);
    try {
        TCanvas* c = canvas_;
        PaintBackground(c, GetClientRect());
        TRect r = GetEditRect();
        // Positions first: measuring sets the canvas font back to the control's.
        int s = GetSelStart(), l = GetSelLength();
        int x0 = TextX(0), x1 = TextX(s), x2 = TextX(s + l), xc = TextX(caret_);
        int y = PosToPoint(0).Y;
        c->GetFont()->Assign(GetFont());
        if (!GetEnabled()) c->GetFont()->SetColor(clGrayText);
        std::string d = DisplayText(0, int(GetText().size()));
        int th = c->TextHeight("Wg");
        c->IntersectClipRect(r);
        c->GetBrush()->SetStyle(bsClear);
        c->TextOut(x0, y, d);
        bool focused = Focused();
        if (l && (focused || !autoSelect_)) {
            c->GetBrush()->SetStyle(bsSolid);
            c->GetBrush()->SetColor(clHighlight);
            c->GetFont()->SetColor(clHighlightText);
            c->TextRect(Rect(x1, y, x2, y + th), x1, y, DisplayText(s, s + l));
        }
        if (focused) {
            c->GetPen()->SetColor(clWindowText);
            c->MoveTo(xc, y);
            c->LineTo(xc, y + th);
        }
    } catch (...) {
        cc->AttachDC(nullptr);
        throw;
    }
    cc->AttachDC(nullptr);
}

}  // namespace vcl
