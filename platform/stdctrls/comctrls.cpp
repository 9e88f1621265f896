#include "stdctrls/comctrls.h"

#include <algorithm>

#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

namespace {
[[noreturn]] void OutOfRange(const TObject* o) {
    throw EInvalidOperation(o->ClassName() + " property out of range");
}
// A rectangle given along and across a bar, turned into x and y.
TRect Oriented(bool vertical, int a1, int c1, int a2, int c2) {
    return vertical ? Rect(c1, a1, c2, a2) : Rect(a1, c1, a2, c2);
}
}  // namespace

// ---- TProgressBar ----
DBV_PUBLISHED(TProgressBar) {
    b.Int("Min", &TProgressBar::GetMin, &TProgressBar::SetMin, 0);
    b.Int("Max", &TProgressBar::GetMax, &TProgressBar::SetMax, 100);
    b.Enum("Orientation", &TProgressBar::GetOrientation, &TProgressBar::SetOrientation,
           pbHorizontal);
    b.Int("Position", &TProgressBar::GetPosition, &TProgressBar::SetPosition, 0);
    b.Bool("Smooth", &TProgressBar::GetSmooth, &TProgressBar::SetSmooth, false);
    b.Int("Step", &TProgressBar::GetStep, &TProgressBar::SetStep, 10);
    b.Publish({"Align", "Anchors", "Constraints", "DragCursor", "DragMode", "Enabled", "Hint",
               "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "TabStop", "Visible",
               "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit", "OnMouseDown",
               "OnMouseMove", "OnMouseUp", "OnStartDrag"});
}

TProgressBar::TProgressBar(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csCaptureMouse, csClickEvents, csOpaque});
    UpdateBoundsRect(Rect(0, 0, 150, 16));
    SetColor(clBtnFace);
}

void TProgressBar::SetMin(int v) {
    if (v == min_) return;
    if (!IsLoading() && v > max_) OutOfRange(this);
    min_ = v;
    if (!IsLoading()) position_ = std::clamp(position_, min_, max_);
    Changed();
}

void TProgressBar::SetMax(int v) {
    if (v == max_) return;
    if (!IsLoading() && v < min_) OutOfRange(this);
    max_ = v;
    if (!IsLoading()) position_ = std::clamp(position_, min_, max_);
    Changed();
}

void TProgressBar::SetPosition(int v) {
    if (!IsLoading()) v = std::clamp(v, min_, max_);
    if (v == position_) return;
    position_ = v;
    Changed();
}

void TProgressBar::SetOrientation(TProgressBarOrientation v) {
    if (orientation_ == v) return;
    orientation_ = v;
    if (!IsLoading()) SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
    Changed();
}

void TProgressBar::SetSmooth(bool v) {
    if (smooth_ == v) return;
    smooth_ = v;
    Changed();
}

void TProgressBar::StepIt() {
    int range = max_ - min_;
    if (range <= 0) return;
    // Past the end the bar starts again from the beginning (and the other way round).
    int64_t p = int64_t(position_) + step_;
    if (p > max_) p = min_ + (p - max_) % range;
    if (p < min_) p = max_ - (min_ - p) % range;
    SetPosition(int(p));
}

void TProgressBar::StepBy(int Delta) { SetPosition(int(std::clamp<int64_t>(int64_t(position_) + Delta, min_, max_))); }

void TProgressBar::Loaded() {
    TCustomControl::Loaded();
    if (max_ < min_) max_ = min_;
    position_ = std::clamp(position_, min_, max_);
    Changed();
}

void TProgressBar::Changed() { Invalidate(); }

void TProgressBar::CreateParams(TCreateParams& P) { TCustomControl::CreateParams(P); }

TRect TProgressBar::FilledRect() const {
    TRect r = GetClientRect();
    InflateRect(r, -2, -2);
    bool vertical = orientation_ == pbVertical;
    int len = vertical ? r.Height() : r.Width();
    int range = max_ - min_;
    int fill = range > 0 ? int(int64_t(position_ - min_) * len / range) : 0;
    if (vertical) return Rect(r.Left, r.Bottom - fill, r.Right, r.Bottom);
    return Rect(r.Left, r.Top, r.Left + fill, r.Bottom);
}

void TProgressBar::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->Frame3D(r, clBtnShadow, clBtnHighlight, 1);
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    TRect f = FilledRect();
    if (IsRectEmpty(f)) return;
    c->GetBrush()->SetColor(clHighlight);  // the platform's bar looks the same disabled
    if (smooth_) {
        c->FillRect(f);
        return;
    }
    // Blocks two thirds as long as the bar is thick, two pixels apart; the last one shows
    // once the bar reaches into it.
    bool vertical = orientation_ == pbVertical;
    int thick = vertical ? f.Width() : f.Height();
    int block = std::max(2, thick * 2 / 3), gap = 2;
    int len = vertical ? f.Height() : f.Width();
    for (int at = 0; at < len; at += block + gap) {
        int end = std::min(at + block, len);
        if (vertical)
            c->FillRect(Rect(f.Left, f.Bottom - end, f.Right, f.Bottom - at));
        else
            c->FillRect(Rect(f.Left + at, f.Top, f.Left + end, f.Bottom));
    }
}

// ---- TTrackBar ----
DBV_PUBLISHED(TTrackBar) {
    b.Int("Frequency", &TTrackBar::GetFrequency, &TTrackBar::SetFrequency, 1);
    b.Int("LineSize", &TTrackBar::GetLineSize, &TTrackBar::SetLineSize, 1);
    b.Int("Max", &TTrackBar::GetMax, &TTrackBar::SetMax, 10);
    b.Int("Min", &TTrackBar::GetMin, &TTrackBar::SetMin, 0);
    b.Enum("Orientation", &TTrackBar::GetOrientation, &TTrackBar::SetOrientation, trHorizontal);
    b.Int("PageSize", &TTrackBar::GetPageSize, &TTrackBar::SetPageSize, 2);
    b.Int("Position", &TTrackBar::GetPosition, &TTrackBar::SetPosition, 0);
    b.Int("SelEnd", &TTrackBar::GetSelEnd, &TTrackBar::SetSelEnd, 0);
    b.Int("SelStart", &TTrackBar::GetSelStart, &TTrackBar::SetSelStart, 0);
    b.Bool("TabStop", &TTrackBar::GetTabStop, &TTrackBar::SetTabStop, true);
    b.Enum("TickMarks", &TTrackBar::GetTickMarks, &TTrackBar::SetTickMarks, tmBottomRight);
    b.Enum("TickStyle", &TTrackBar::GetTickStyle, &TTrackBar::SetTickStyle, tsAuto);
    b.Event("OnChange", "TNotifyEvent", &TTrackBar::OnChange);
    b.Publish({"Align", "Anchors", "Constraints", "Ctl3D", "DragCursor", "DragMode", "Enabled",
               "ParentCtl3D", "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "Visible",
               "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown",
               "OnKeyPress", "OnKeyUp", "OnStartDrag"});
}

namespace {
constexpr int kMargin = 8;       // room for the focus rectangle round the channel and thumb
constexpr int kThumbLen = 11;    // the thumb along the channel
constexpr int kThumbThick = 21;  // the thumb across the channel
constexpr int kTickLen = 4;
}  // namespace

TTrackBar::TTrackBar(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks});
    UpdateBoundsRect(Rect(0, 0, 150, 45));
    SetColor(clBtnFace);
    SetTabStop(true);
}

TTrackBar::~TTrackBar() { StopRepeat(); }

void TTrackBar::SetMin(int v) {
    if (v == min_) return;
    if (!IsLoading() && v > max_) OutOfRange(this);
    min_ = v;
    if (!IsLoading()) position_ = std::clamp(position_, min_, max_);
    Invalidate();
}

void TTrackBar::SetMax(int v) {
    if (v == max_) return;
    if (!IsLoading() && v < min_) OutOfRange(this);
    max_ = v;
    if (!IsLoading()) position_ = std::clamp(position_, min_, max_);
    Invalidate();
}

void TTrackBar::SetPosition(int v) {
    if (!IsLoading()) v = std::clamp(v, min_, max_);
    if (v == position_) return;
    position_ = v;
    Invalidate();
}

void TTrackBar::SetFrequency(int v) {
    v = std::max(1, v);
    if (v == frequency_) return;
    frequency_ = v;
    Invalidate();
}

void TTrackBar::SetOrientation(TTrackBarOrientation v) {
    if (orientation_ == v) return;
    orientation_ = v;
    if (!IsLoading()) SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
    Invalidate();
}

void TTrackBar::SetTickMarks(TTickMark v) {
    if (tickMarks_ == v) return;
    tickMarks_ = v;
    Invalidate();
}

void TTrackBar::SetTickStyle(TTickStyle v) {
    if (tickStyle_ == v) return;
    tickStyle_ = v;
    Invalidate();
}

void TTrackBar::SetSelStart(int v) {
    if (v == selStart_) return;
    selStart_ = v;
    Invalidate();
}

void TTrackBar::SetSelEnd(int v) {
    if (v == selEnd_) return;
    selEnd_ = v;
    Invalidate();
}

void TTrackBar::SetTick(int Value) {
    if (Value < min_ || Value > max_) return;
    if (std::find(ticks_.begin(), ticks_.end(), Value) == ticks_.end()) ticks_.push_back(Value);
    Invalidate();
}

void TTrackBar::ClearTicks() {
    ticks_.clear();
    Invalidate();
}

void TTrackBar::Loaded() {
    TCustomControl::Loaded();
    if (max_ < min_) max_ = min_;
    position_ = std::clamp(position_, min_, max_);
}

void TTrackBar::Changed() {
    if (OnChange) OnChange(this);
}

void TTrackBar::CreateParams(TCreateParams& P) { TCustomControl::CreateParams(P); }

// ---- geometry ----
int TTrackBar::PositionToPixel(int pos) const {
    TRect cl = GetClientRect();
    int along = Vertical() ? cl.Height() : cl.Width();
    int s = kMargin + kThumbLen / 2, e = std::max(s, along - 1 - kMargin - kThumbLen / 2);
    int range = max_ - min_;
    if (range <= 0) return s;
    return s + int((int64_t(std::clamp(pos, min_, max_)) - min_) * (e - s) * 2 / range + 1) / 2;
}

int TTrackBar::PixelToPosition(int pixel) const {
    TRect cl = GetClientRect();
    int along = Vertical() ? cl.Height() : cl.Width();
    int s = kMargin + kThumbLen / 2, e = std::max(s, along - 1 - kMargin - kThumbLen / 2);
    int range = max_ - min_;
    if (e == s || range <= 0) return min_;
    int64_t off = int64_t(std::clamp(pixel, s, e)) - s;
    return min_ + int((off * range * 2 / (e - s) + 1) / 2);
}

namespace {
// Where the thumb lies across the bar, and whether ticks lie before or after it.
struct Across {
    int thumbTop, thumbBottom;
    bool ticksBefore, ticksAfter;
};
Across AcrossLayout(int acrossSize, TTickStyle style, TTickMark marks) {
    Across a{};
    a.ticksBefore = style != tsNone && (marks == tmTopLeft || marks == tmBoth);
    a.ticksAfter = style != tsNone && (marks == tmBottomRight || marks == tmBoth);
    int thick = std::clamp(acrossSize - 2 * kMargin, 6, kThumbThick);
    a.thumbTop = a.ticksBefore ? kMargin + kTickLen + 2 : kMargin;
    if (!a.ticksBefore && !a.ticksAfter) a.thumbTop = std::max(0, (acrossSize - thick) / 2);
    a.thumbBottom = a.thumbTop + thick;
    return a;
}
}  // namespace

TRect TTrackBar::ChannelRect() const {
    TRect cl = GetClientRect();
    int along = Vertical() ? cl.Height() : cl.Width();
    Across a = AcrossLayout(Vertical() ? cl.Width() : cl.Height(), tickStyle_, tickMarks_);
    int mid = (a.thumbTop + a.thumbBottom) / 2;
    // A channel showing a selection is wide enough for it to be seen round the thumb.
    int half = selEnd_ > selStart_ ? 6 : 3;
    return Oriented(Vertical(), kMargin, mid - half, along - kMargin, mid + half);
}

TRect TTrackBar::ThumbRect() const {
    TRect cl = GetClientRect();
    Across a = AcrossLayout(Vertical() ? cl.Width() : cl.Height(), tickStyle_, tickMarks_);
    int p = PositionToPixel(position_);
    return Oriented(Vertical(), p - kThumbLen / 2, a.thumbTop, p - kThumbLen / 2 + kThumbLen,
                    a.thumbBottom);
}

void TTrackBar::Paint() {
    TCanvas* c = GetCanvas();
    TRect cl = GetClientRect();
    bool v = Vertical();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(cl);

    // The channel: a sunken groove, white inside, with the selection highlighted.
    TRect ch = ChannelRect();
    TRect inner = ch;
    c->DrawEdge(inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    c->GetBrush()->SetColor(clWindow);
    c->FillRect(inner);
    if (selEnd_ > selStart_) {
        int a = PositionToPixel(selStart_), b = PositionToPixel(selEnd_);
        TRect sel = v ? Rect(inner.Left, a, inner.Right, b + 1) : Rect(a, inner.Top, b + 1, inner.Bottom);
        c->GetBrush()->SetColor(clHighlight);
        c->FillRect(sel);
    }

    // Ticks: every Frequency positions (and the ends), or the manual ones and the ends.
    Across ac = AcrossLayout(v ? cl.Width() : cl.Height(), tickStyle_, tickMarks_);
    if (tickStyle_ != tsNone) {
        std::vector<int> at{min_, max_};
        if (tickStyle_ == tsAuto) {
            for (int64_t p = int64_t(min_) + frequency_; p < max_; p += frequency_) at.push_back(int(p));
        } else {
            at.insert(at.end(), ticks_.begin(), ticks_.end());
        }
        c->GetPen()->SetStyle(psSolid);
        c->GetPen()->SetWidth(1);
        c->GetPen()->SetColor(GetEnabled() ? clBtnText : clBtnShadow);
        for (int p : at) {
            int x = PositionToPixel(p);
            bool end = p == min_ || p == max_;
            int len = end ? kTickLen + 1 : kTickLen;
            auto tick = [&](int from, int to) {
                if (v) {
                    c->MoveTo(from, x);
                    c->LineTo(to, x);
                } else {
                    c->MoveTo(x, from);
                    c->LineTo(x, to);
                }
            };
            if (ac.ticksAfter) tick(ac.thumbBottom + 2, ac.thumbBottom + 2 + len);
            if (ac.ticksBefore) tick(ac.thumbTop - 2 - len + 1, ac.thumbTop - 1);
        }
    }

    // The thumb: a raised button face, pointed towards the ticks when they lie on one side.
    TRect th = ThumbRect();
    bool pointAfter = ac.ticksAfter && !ac.ticksBefore, pointBefore = ac.ticksBefore && !ac.ticksAfter;
    if (!pointAfter && !pointBefore) {
        TRect r = th;
        c->DrawEdge(r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        c->GetBrush()->SetColor(clBtnFace);
        c->FillRect(r);
    } else {
        int half = kThumbLen / 2;
        int a0 = v ? th.Top : th.Left, a1 = a0 + kThumbLen - 1;
        int c0 = v ? th.Left : th.Top, c1 = (v ? th.Right : th.Bottom) - 1;
        auto P = [&](int al, int acr) { return v ? TPoint{acr, al} : TPoint{al, acr}; };
        std::vector<TPoint> pts;
        if (pointAfter)
            pts = {P(a0, c0), P(a1, c0), P(a1, c1 - half), P(a0 + half, c1), P(a0, c1 - half)};
        else
            pts = {P(a0, c0 + half), P(a0 + half, c0), P(a1, c0 + half), P(a1, c1), P(a0, c1)};
        c->GetBrush()->SetColor(clBtnFace);
        c->GetPen()->SetColor(clBtnFace);
        c->Polygon(pts);
        // Light on the edges facing up or left, shadow on the others (the outward side of
        // an edge depends on which way round the points go).
        int64_t area = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            const TPoint &p1 = pts[i], &p2 = pts[(i + 1) % pts.size()];
            area += int64_t(p1.X) * p2.Y - int64_t(p2.X) * p1.Y;
        }
        for (size_t i = 0; i < pts.size(); ++i) {
            TPoint p1 = pts[i], p2 = pts[(i + 1) % pts.size()];
            int dx = p2.X - p1.X, dy = p2.Y - p1.Y;
            int nx = area > 0 ? dy : -dy, ny = area > 0 ? -dx : dx;
            c->GetPen()->SetColor(nx + ny < 0 ? clBtnHighlight : clBtnShadow);
            c->MoveTo(p1.X, p1.Y);
            c->LineTo(p2.X, p2.Y);
        }
    }
    if (!GetEnabled()) {
        // A disabled thumb shows a dithered face.
        TRect r = th;
        InflateRect(r, -3, -3);
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left + ((y + r.Left) & 1); x < r.Right; x += 2) c->SetPixels(x, y, clBtnHighlight);
    }
    if (Focused()) {
        c->GetBrush()->SetColor(GetColor());
        c->GetFont()->SetColor(clBtnText);
        c->DrawFocusRect(cl);
    }
}

// ---- input ----
void TTrackBar::UserMove(int pos) {
    pos = std::clamp(pos, min_, max_);
    if (pos == position_) return;
    position_ = pos;
    Invalidate();
    Changed();
}

void TTrackBar::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    switch (Key) {
        case VK_LEFT:
        case VK_UP: UserMove(position_ - lineSize_); break;
        case VK_RIGHT:
        case VK_DOWN: UserMove(position_ + lineSize_); break;
        case VK_PRIOR: UserMove(position_ - pageSize_); break;
        case VK_NEXT: UserMove(position_ + pageSize_); break;
        case VK_HOME: UserMove(min_); break;
        case VK_END: UserMove(max_); break;
        default: return;
    }
    Key = 0;
}

void TTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        if (CanFocus() && !Focused()) SetFocus();
        int along = Vertical() ? Y : X;
        pointer_ = {X, Y};
        if (PtInRect(ThumbRect(), {X, Y})) {
            dragging_ = true;
            dragOffset_ = along - PositionToPixel(position_);
        } else {
            repeatDir_ = along < PositionToPixel(position_) ? -1 : 1;
            PageTowardsPointer();
            // Held, the press repeats as a held scroll-bar track does.
            UINT first = std::max(1u, GetDoubleClickTime() * 4 / 5);
            repeatTimer_ = SetTimer(0, 0, first, [this](HWND, UINT) { RepeatPage(); });
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TTrackBar::PageTowardsPointer() {
    if (!repeatDir_) return;
    int along = Vertical() ? pointer_.Y : pointer_.X;
    TRect th = ThumbRect();
    int lo = Vertical() ? th.Top : th.Left, hi = Vertical() ? th.Bottom : th.Right;
    // Stops once the thumb lies under the pointer or has passed it (a page may pass it).
    if ((repeatDir_ < 0 && along >= lo) || (repeatDir_ > 0 && along < hi)) return;
    UserMove(position_ + repeatDir_ * pageSize_);
}

void TTrackBar::RepeatPage() {
    UINT next = std::max(1u, GetDoubleClickTime() * 4 / 5 / 8);
    repeatTimer_ = SetTimer(0, repeatTimer_, next, [this](HWND, UINT) { RepeatPage(); });
    // Held still over the thumb nothing moves; moved on, the thumb follows again.
    PageTowardsPointer();
}

void TTrackBar::StopRepeat() {
    if (repeatTimer_) KillTimer(0, repeatTimer_);
    repeatTimer_ = 0;
    repeatDir_ = 0;
}

void TTrackBar::MouseMove(TShiftState Shift, int X, int Y) {
    pointer_ = {X, Y};
    if (dragging_) UserMove(PixelToPosition((Vertical() ? Y : X) - dragOffset_));
    TCustomControl::MouseMove(Shift, X, Y);
}

void TTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        dragging_ = false;
        StopRepeat();
    }
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TTrackBar::CMCancelMode(TMessage& M) {
    dragging_ = false;
    StopRepeat();
    TCustomControl::CMCancelMode(M);
}

void TTrackBar::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS; }

void TTrackBar::DoEnter() {
    Invalidate();
    TCustomControl::DoEnter();
}

void TTrackBar::DoExit() {
    dragging_ = false;
    StopRepeat();
    Invalidate();
    TCustomControl::DoExit();
}

void TTrackBar::CMEnabledChanged(TMessage& M) {
    TCustomControl::CMEnabledChanged(M);
    Invalidate();
}

}  // namespace vcl
