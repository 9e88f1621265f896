#include "stdctrls/memo.h"

#include <algorithm>
#include <string>

#include "rtl/exceptions.h"

namespace vcl {

using namespace win;

std::string NormalizeLineBreaks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }


constexpr int kTabSpaces = 8;

void CheckIndex(int Index, int Limit) {
    if (Index < 0 || Index >= Limit) throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

DBV_IMPLEMENT_CLASS(TMemoStrings)

int TMemoStrings::GetCount() const {
    const std::string& t = Memo->GetText();
    if (t.empty()) return 0;
    int n = 1;
    for (size_t p = t.find("\r\n"); p != std::string::npos; p = t.find("\r\n", p + 2)) ++n;
    if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0) --n;
    return n;
}

std::string TMemoStrings::Get(int Index) const {
    CheckIndex(Index, GetCount());
    int s = Memo->LineIndex(Index);
    return Memo->GetText().substr(size_t(s), size_t(Memo->LineLength(Index)));
}

void TMemoStrings::Put(int Index, const std::string& S) {
    CheckIndex(Index, GetCount());
    std::string t = Memo->GetText();
    t.replace(size_t(Memo->LineIndex(Index)), size_t(Memo->LineLength(Index)),
              NormalizeLineBreaks(S));
    Memo->SetText(t);
}

void TMemoStrings::Insert(int Index, const std::string& S) {
    int n = GetCount();
    CheckIndex(Index, n + 1);
    std::string t = Memo->GetText();
    std::string line = NormalizeLineBreaks(S);
    if (Index < n)
        t.insert(size_t(Memo->LineIndex(Index)), line + "\r\n");
    else if (t.empty() || t.ends_with("\r\n"))
        t += line + "\r\n";
    else
        t += "\r\n" + line;
    Memo->SetText(t);
}

void TMemoStrings::Delete(int Index) {
    CheckIndex(Index, GetCount());
    std::string t = Memo->GetText();
    size_t s = size_t(Memo->LineIndex(Index));
    size_t e = s + size_t(Memo->LineLength(Index));
    if (e + 2 <= t.size() && t.compare(e, 2, "\r\n") == 0)
        e += 2;  // the line's own break
    else if (s >= 2)
        s -= 2;  // the last line without a break: the break before it goes
    t.erase(s, e - s);
    Memo->SetText(t);
}

void TMemoStrings::Clear() { Memo->SetText(""); }

void TMemoStrings::SetText(std::string_view Text) { Memo->SetText(NormalizeLineBreaks(Text)); }


DBV_PUBLISHED(TCustomMemo) {
    b.Protected();
    b.Object("Lines", &TCustomMemo::GetLines, &TCustomMemo::SetLines);
    b.Bool("WordWrap", &TCustomMemo::GetWordWrap, &TCustomMemo::SetWordWrap, true);
    b.Enum("ScrollBars", &TCustomMemo::GetScrollBars, &TCustomMemo::SetScrollBars, ssNone);
    b.Bool("WantTabs", &TCustomMemo::GetWantTabs, &TCustomMemo::SetWantTabs, false);
    b.Bool("WantReturns", &TCustomMemo::GetWantReturns, &TCustomMemo::SetWantReturns, true);
    b.Enum("Alignment", &TCustomMemo::GetAlignment, &TCustomMemo::SetAlignment, taLeftJustify);
}

DBV_PUBLISHED(TMemo) {
    b.Bool("TabStop", &TMemo::GetTabStop, &TMemo::SetTabStop, true);
    ColorProp(b, "Color", &TMemo::GetColor, &TMemo::SetColor, clWindow)
        .StoredIf(&TMemo::IsColorStored);
    b.Bool("ParentColor", &TMemo::GetParentColor, &TMemo::SetParentColor, false);
    b.Publish({"Align", "Alignment", "Anchors", "BorderStyle", "Constraints", "Ctl3D",
               "DragCursor", "DragMode", "Enabled", "Font", "Lines", "MaxLength", "ParentCtl3D",
               "ParentFont", "ParentShowHint", "PopupMenu", "ReadOnly", "ScrollBars",
               "ShowHint", "TabOrder", "Visible", "WantReturns", "WantTabs", "WordWrap",
               "OnChange", "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag",
               "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown",
               "OnMouseMove", "OnMouseUp", "OnStartDrag"});
}

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner) {
    auto lines = MakeOwned<TMemoStrings>();
    lines->Memo = this;
    lines_ = std::move(lines);
    SetControlStyle(GetControlStyle() - TControlStyle{csFixedHeight});
    UpdateBoundsRect(Rect(0, 0, 185, 89));
    SetAutoSize(false);
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::SetLines(TStrings* v) { lines_->Assign(v); }

void TCustomMemo::SetWordWrap(bool v) {
    if (wordWrap_ == v) return;
    wordWrap_ = v;
    SetHorzScroll(0);
    ClearLineCache();
    InvalidateLayout();
}

void TCustomMemo::SetScrollBars(TScrollStyle v) {
    if (scrollBars_ == v) return;
    scrollBars_ = v;
    RecreateWnd();
    InvalidateLayout();
}

void TCustomMemo::SetAlignment(TAlignment v) {
    if (alignment_ == v) return;
    alignment_ = v;
    Invalidate();
}

void TCustomMemo::CreateParams(TCreateParams& P) {
    TCustomEdit::CreateParams(P);
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) P.Style |= WS_VSCROLL;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) P.Style |= WS_HSCROLL;
}

void TCustomMemo::CreateWnd() {
    TCustomEdit::CreateWnd();
    InvalidateLayout();
}

void TCustomMemo::InvalidateLayout() {
    layoutValid_ = false;
    Invalidate();
    UpdateScrollBars();
}

// ---- lines ----

int TCustomMemo::LineCount() const {
    const std::string& t = GetText();
    int n = 1;
    for (size_t p = t.find("\r\n"); p != std::string::npos; p = t.find("\r\n", p + 2)) ++n;
    return n;
}

int TCustomMemo::LineFromChar(int pos) const {
    const std::string& t = GetText();
    pos = std::clamp(pos, 0, int(t.size()));
    int line = 0;
    for (size_t p = t.find("\r\n"); p != std::string::npos && int(p) < pos; p = t.find("\r\n", p + 2))
        ++line;
    return line;
}

int TCustomMemo::LineIndex(int line) const {
    if (line < 0) return -1;
    const std::string& t = GetText();
    size_t at = 0;
    for (int i = 0; i < line; ++i) {
        size_t p = t.find("\r\n", at);
        if (p == std::string::npos) return -1;
        at = p + 2;
    }
    return int(at);
}

int TCustomMemo::LineLength(int line) const {
    int s = LineIndex(line);
    if (s < 0) return 0;
    const std::string& t = GetText();
    size_t e = t.find("\r\n", size_t(s));
    return int((e == std::string::npos ? t.size() : e) - size_t(s));
}

TPoint TCustomMemo::GetCaretPos() const {
    int line = LineFromChar(CaretPos());
    return {CaretPos() - LineIndex(line), line};
}

void TCustomMemo::SetCaretPos(const TPoint& p) {
    int line = std::clamp(p.Y, 0, LineCount() - 1);
    int col = std::clamp(p.X, 0, LineLength(line));
    SetSelStart(LineIndex(line) + col);
}

void TCustomMemo::EditRequest(TMessage& M) {
    switch (M.Msg) {
        case EM_GETLINECOUNT: M.Result = LineCount(); break;
        case EM_LINEINDEX: {
            int line = int(int32_t(M.WParam));
            M.Result = LineIndex(line < 0 ? LineFromChar(CaretPos()) : line);
            break;
        }
        case EM_LINELENGTH: {
            int pos = int(int32_t(M.WParam));
            M.Result = LineLength(LineFromChar(pos < 0 ? CaretPos() : pos));
            break;
        }
        case EM_LINEFROMCHAR: {
            int pos = int(int32_t(M.WParam));
            M.Result = LineFromChar(pos < 0 ? GetSelStart() : pos);
            break;
        }
        default: TCustomEdit::EditRequest(M); break;
    }
}

std::string TCustomMemo::PasteText(const std::string& clip) const {
    return NormalizeLineBreaks(clip);
}

std::string TCustomMemo::FitText(const std::string& s) const { return NormalizeLineBreaks(s); }

void TCustomMemo::CMTextChanged(TMessage& M) {
    if (!normalizing_ && GetText().find_first_of("\r\n") != std::string::npos) {
        std::string n = NormalizeLineBreaks(GetText());
        if (n != GetText()) {
            normalizing_ = true;
            try {
                SetText(n);
            } catch (...) {
                normalizing_ = false;
                throw;
            }
            normalizing_ = false;
            return;
        }
    }
    layoutValid_ = false;
    codeReset_ = false;
    TCustomEdit::CMTextChanged(M);
    if (codeReset_) {
        // Text from code puts the caret at the start: no layout is needed until the paint,
        // so lines added one by one do not lay the whole text out each time.
        topRow_ = 0;
        SetHorzScroll(0);
        scrollBarsDirty_ = true;
        return;
    }
    if (topRow_ >= RowCount()) topRow_ = std::max(0, RowCount() - 1);
    ScrollToCaret();
    UpdateScrollBars();
}

void TCustomMemo::TextReset() {
    TCustomEdit::TextReset();
    codeReset_ = true;
}

void TCustomMemo::CMFontChanged(TMessage& M) {
    TCustomEdit::CMFontChanged(M);
    ClearLineCache();
    InvalidateLayout();
}

void TCustomMemo::WMSize(TMessage& M) {
    TCustomEdit::WMSize(M);
    InvalidateLayout();
}

// ---- layout ----

std::string TCustomMemo::RowText(int from, int to) const {
    std::string d = DisplayText(from, to);
    std::string out;
    for (char c : d) {
        if (c == '\t')
            out.append(size_t(kTabSpaces), ' ');
        else
            out += c;
    }
    return out;
}

int TCustomMemo::MeasureRange(int from, int to) const {
    if (to <= from) return 0;
    EditCanvas()->GetFont()->Assign(GetFont());
    return EditCanvas()->TextWidth(RowText(from, to));
}

int TCustomMemo::RowHeight(int, int) const {
    if (lineHeight_ < 0) {
        EditCanvas()->GetFont()->Assign(GetFont());
        lineHeight_ = EditCanvas()->TextHeight("Wg");
    }
    return lineHeight_;
}

std::string TCustomMemo::LineKey(int from, int to) const {
    return GetText().substr(size_t(from), size_t(to - from));
}

void TCustomMemo::ClearLineCache() const {
    lineCache_.clear();
    lineHeight_ = -1;
}

void TCustomMemo::Layout() const {
    int width = GetEditRect().Width();
    if (layoutValid_ && width == layoutWidth_) return;
    if (width != layoutWidth_) ClearLineCache();
    // Lines are laid out once per content (and width, font, wrapping): a change to one
    // line of a long text measures only that line again.
    if (lineCache_.size() > 50000) lineCache_.clear();
    rows_.clear();
    const std::string& t = GetText();
    int top = 0;
    size_t ls = 0;
    int line = 0;
    std::vector<TRow> pieces;
    while (true) {
        size_t le = t.find("\r\n", ls);
        if (le == std::string::npos) le = t.size();
        int s = int(ls), e = int(le);
        std::string key = LineKey(s, e);
        auto it = lineCache_.find(key);
        if (it == lineCache_.end()) {
            LayoutLine(s, e, width, pieces);
            for (TRow& r : pieces) {  // kept relative to the line start
                r.Start -= s;
                r.End -= s;
            }
            it = lineCache_.emplace(std::move(key), pieces).first;
        }
        for (const TRow& r : it->second) {
            rows_.push_back({s + r.Start, s + r.End, top, r.Height, line});
            top += r.Height;
        }
        if (le >= t.size()) break;
        ls = le + 2;
        ++line;
    }
    layoutValid_ = true;
    layoutWidth_ = width;
}

void TCustomMemo::LayoutLine(int s, int e, int width, std::vector<TRow>& out) const {
    out.clear();
    const std::string& t = GetText();
    auto add = [&](int a, int b) { out.push_back({a, b, 0, RowHeight(a, b)}); };
    if (!wordWrap_ || width <= 0 || MeasureRange(s, e) <= width) {
        add(s, e);
        return;
    }
    // Greedy wrapping at spaces; a word longer than the row is cut between characters. The
    // widest prefix that fits is found by halving (widths grow with the prefix), so a long
    // line costs a few measurements per row.
    auto boundary = [&](int p) {
        while (p > s && p < e && IsContinuation(t[size_t(p)])) --p;
        return p;
    };
    int rs = s;
    while (rs < e) {
        int lo = rs, hi = e;  // lo fits; the answer lies in [lo, hi]
        while (lo < hi) {
            int mid = boundary(lo + (hi - lo + 1) / 2);
            if (mid <= lo) {
                // No boundary between lo and hi's midpoint: try the next character.
                mid = NextChar(lo);
                if (mid > hi || MeasureRange(rs, mid) > width) break;
                lo = mid;
                continue;
            }
            if (MeasureRange(rs, mid) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        int fit = boundary(lo);
        int re;
        if (fit >= e) {
            re = e;
        } else {
            int lastBreak = -1;
            for (int p = fit - 1; p >= rs; --p)
                if (t[size_t(p)] == ' ' || t[size_t(p)] == '\t') {
                    lastBreak = p + 1;
                    break;
                }
            if (lastBreak > rs)
                re = lastBreak;
            else
                re = fit > rs ? fit : NextChar(rs);
        }
        if (re > e) re = e;
        add(rs, re);
        rs = re;
    }
}

const std::vector<TCustomMemo::TRow>& TCustomMemo::Rows() const {
    Layout();
    return rows_;
}

int TCustomMemo::RowCount() const { return int(Rows().size()); }

int TCustomMemo::RowOf(int pos) const {
    const auto& rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRow& r = rows[i];
        bool wrapsOn = i + 1 < rows.size() && rows[i + 1].Start == r.End;
        if (pos >= r.Start && (pos < r.End || (pos == r.End && !wrapsOn))) return int(i);
    }
    return int(rows.size()) - 1;
}

int TCustomMemo::VisibleRows() const {
    const auto& rows = Rows();
    int h = GetEditRect().Height();
    int n = 0, used = 0;
    for (size_t i = size_t(std::max(0, topRow_)); i < rows.size(); ++i) {
        used += rows[i].Height;
        if (used > h && n > 0) break;
        ++n;
    }
    return std::max(1, n);
}

TAlignment TCustomMemo::LineAlignment(int) const { return alignment_; }

int TCustomMemo::RowX(const TRow& row, int pos) const {
    TRect er = GetEditRect();
    int x = er.Left - GetHorzScroll();
    TAlignment a = LineAlignment(row.Line);
    if (a != taLeftJustify) {
        int w = MeasureRange(row.Start, row.End);
        x += a == taRightJustify ? er.Width() - w : (er.Width() - w) / 2;
    }
    return x + MeasureRange(row.Start, std::clamp(pos, row.Start, row.End));
}

TPoint TCustomMemo::PosToPoint(int pos) const {
    const auto& rows = Rows();
    const TRow& r = rows[size_t(RowOf(pos))];
    int top = rows[size_t(std::clamp(topRow_, 0, int(rows.size()) - 1))].Top;
    return {RowX(r, pos), GetEditRect().Top + r.Top - top};
}

int TCustomMemo::PointToPos(TPoint p) const {
    const auto& rows = Rows();
    int top = rows[size_t(std::clamp(topRow_, 0, int(rows.size()) - 1))].Top;
    int y = p.Y - GetEditRect().Top + top;
    size_t ri = 0;
    while (ri + 1 < rows.size() && y >= rows[ri].Top + rows[ri].Height) ++ri;
    const TRow& r = rows[ri];
    const std::string& t = GetText();
    // The last position of a wrapped row is the next row's first: stop before it.
    bool wrapsOn = ri + 1 < rows.size() && rows[ri + 1].Start == r.End;
    int last = wrapsOn ? PrevChar(r.End) : r.End;
    int best = r.Start, bestDist = 1 << 30;
    for (int i = r.Start; i <= last; ++i) {
        if (i < int(t.size()) && IsContinuation(t[size_t(i)])) continue;
        int d = std::abs(RowX(r, i) - p.X);
        if (d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

void TCustomMemo::ScrollToCaret() {
    if (!layoutValid_ && GetEditRect().Width() <= 0) return;
    const auto& rows = Rows();
    if (rows.empty()) return;
    int row = RowOf(CaretPos());
    if (row < topRow_) topRow_ = row;
    while (row >= topRow_ + VisibleRows() && topRow_ < row) ++topRow_;
    if (!wordWrap_) {
        TRect er = GetEditRect();
        const TRow& r = rows[size_t(row)];
        int x = MeasureRange(r.Start, CaretPos());
        int s = GetHorzScroll();
        if (x - s > er.Width()) s = x - er.Width() + 1;
        if (x < s) s = x;
        SetHorzScroll(s);
    }
    UpdateScrollBars();
}

void TCustomMemo::SetTopRow(int v) {
    v = std::clamp(v, 0, std::max(0, RowCount() - 1));
    if (v == topRow_) return;
    topRow_ = v;
    UpdateScrollBars();
    Invalidate();
}

void TCustomMemo::UpdateScrollBars() {
    scrollBarsDirty_ = false;
    if (!HandleAllocated() || scrollBars_ == ssNone) return;
    HWND h = GetHandle();
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) {
        // Always a range, so the bar stays (as the platform's memo shows it).
        int max = std::max(1, RowCount() - VisibleRows());
        SetScrollRange(h, SB_VERT, 0, max, false);
        SetScrollPos(h, SB_VERT, topRow_, true);
    }
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) {
        int widest = 0;
        for (const TRow& r : Rows()) widest = std::max(widest, MeasureRange(r.Start, r.End));
        int max = std::max(1, widest - GetEditRect().Width());
        SetScrollRange(h, SB_HORZ, 0, max, false);
        SetScrollPos(h, SB_HORZ, GetHorzScroll(), true);
    }
}

void TCustomMemo::WMVScroll(TMessage& M) {
    if (scrollBarsDirty_) UpdateScrollBars();
    TWMScroll s(M);
    int page = std::max(1, VisibleRows() - 1);
    switch (s.ScrollCode()) {
        case SB_LINEUP: SetTopRow(topRow_ - 1); break;
        case SB_LINEDOWN: SetTopRow(topRow_ + 1); break;
        case SB_PAGEUP: SetTopRow(topRow_ - page); break;
        case SB_PAGEDOWN: SetTopRow(topRow_ + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetTopRow(s.Pos()); break;
        case SB_TOP: SetTopRow(0); break;
        case SB_BOTTOM: SetTopRow(RowCount() - VisibleRows()); break;
        default: break;
    }
    M.Result = 0;
}

void TCustomMemo::WMHScroll(TMessage& M) {
    TWMScroll s(M);
    int x = GetHorzScroll(), page = std::max(8, GetEditRect().Width() - 8);
    switch (s.ScrollCode()) {
        case SB_LINELEFT: x -= 8; break;
        case SB_LINERIGHT: x += 8; break;
        case SB_PAGELEFT: x -= page; break;
        case SB_PAGERIGHT: x += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: x = s.Pos(); break;
        default: break;
    }
    SetHorzScroll(x);
    UpdateScrollBars();
    Invalidate();
    M.Result = 0;
}

// ---- keys ----

void TCustomMemo::WMGetDlgCode(TMessage& M) {
    TCustomEdit::WMGetDlgCode(M);
    if (wantTabs_) M.Result |= DLGC_WANTTAB;
    if (wantReturns_) M.Result |= DLGC_WANTALLKEYS;
}

void TCustomMemo::DoEnter() {
    Invalidate();
    TWinControl::DoEnter();
}

void TCustomMemo::KeyDown(uint16_t& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    if (!Key) return;
    bool ext = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl);
    const auto& rows = Rows();
    int row = RowOf(CaretPos());
    auto toRow = [&](int target) {
        target = std::clamp(target, 0, int(rows.size()) - 1);
        if (desiredX_ < 0) desiredX_ = PosToPoint(CaretPos()).X;
        int top = rows[size_t(std::clamp(topRow_, 0, int(rows.size()) - 1))].Top;
        int y = GetEditRect().Top + rows[size_t(target)].Top - top;
        int x = desiredX_;
        MoveCaret(PointToPos({x, y}), ext);
        desiredX_ = x;
    };
    switch (Key) {
        case VK_UP: toRow(row - 1); break;
        case VK_DOWN: toRow(row + 1); break;
        case VK_PRIOR: toRow(row - std::max(1, VisibleRows() - 1)); break;
        case VK_NEXT: toRow(row + std::max(1, VisibleRows() - 1)); break;
        case VK_HOME:
            desiredX_ = -1;
            MoveCaret(ctrl ? 0 : rows[size_t(row)].Start, ext);
            break;
        case VK_END: {
            desiredX_ = -1;
            const TRow& r = rows[size_t(row)];
            bool wrapsOn = size_t(row) + 1 < rows.size() && rows[size_t(row) + 1].Start == r.End;
            MoveCaret(ctrl ? int(GetText().size()) : (wrapsOn ? PrevChar(r.End) : r.End), ext);
            break;
        }
        default:
            desiredX_ = -1;
            EditKey(Key, Shift);
            return;
    }
    Key = 0;
}

void TCustomMemo::KeyPress(char& Key) {
    TWinControl::KeyPress(Key);
    desiredX_ = -1;
    if (Key == '\r' || Key == '\n') {
        // Ctrl+Enter comes as LF: a new line even when Enter belongs to the form.
        if (wantReturns_ || Key == '\n') {
            if (GetReadOnly())
                MessageBeep(0);
            else
                TypeReplace("\r\n");
        }
        Key = 0;
        return;
    }
    if (Key == '\t') {
        if (wantTabs_) {
            if (GetReadOnly())
                MessageBeep(0);
            else
                TypeReplace("\t");
            Key = 0;
        }
        return;
    }
    EditChar(Key);
}

// ---- painting ----

void TCustomMemo::PaintRow(TCanvas* c, const TRow& row, int x, int y, int selFrom,
                           int selTo) {
    // Positions first: measuring sets the canvas font back to the control's.
    int x1 = x + MeasureRange(row.Start, selFrom), x2 = x + MeasureRange(row.Start, selTo);
    c->GetFont()->Assign(GetFont());
    if (!GetEnabled()) c->GetFont()->SetColor(clGrayText);
    c->GetBrush()->SetStyle(bsClear);
    c->TextOut(x, y, RowText(row.Start, row.End));
    if (selFrom < selTo) {
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(clHighlight);
        c->GetFont()->SetColor(clHighlightText);
        c->TextRect(Rect(x1, y, x2, y + row.Height), x1, y, RowText(selFrom, selTo));
    }
}

void TCustomMemo::PaintWindow(HDC dc) {
    if (scrollBarsDirty_) UpdateScrollBars();
    auto* cc = static_cast<TControlCanvas*>(EditCanvas());
    cc->AttachDC(dc);
    try {
        TCanvas* c = EditCanvas();
        PaintBackground(c, GetClientRect());
        TRect er = GetEditRect();
        c->IntersectClipRect(er);
        const auto& rows = Rows();
        int first = std::clamp(topRow_, 0, int(rows.size()) - 1);
        int top = rows[size_t(first)].Top;
        bool focused = Focused();
        int ss = GetSelStart(), se = ss + GetSelLength();
        bool showSel = GetSelLength() && (focused || !GetAutoSelect());
        for (size_t i = size_t(first); i < rows.size(); ++i) {
            const TRow& r = rows[i];
            int y = er.Top + r.Top - top;
            if (y >= er.Bottom) break;
            int a = showSel ? std::clamp(ss, r.Start, r.End) : 0;
            int b = showSel ? std::clamp(se, r.Start, r.End) : 0;
            PaintRow(c, r, RowX(r, r.Start), y, a, b);
        }
        if (focused) {
            TPoint p = PosToPoint(CaretPos());
            int h = rows[size_t(RowOf(CaretPos()))].Height;
            c->GetPen()->SetColor(clWindowText);
            c->MoveTo(p.X, p.Y);
            c->LineTo(p.X, p.Y + h);
        }
    } catch (...) {
        cc->AttachDC(nullptr);
        throw;
    }
    cc->AttachDC(nullptr);
}

}  // namespace vcl
