#include "stdctrls/scrollbox.h"

#include <algorithm>
#include <climits>

namespace vcl {

using namespace win;

// ---- TControlScrollBar ----
DBV_PUBLISHED(TControlScrollBar) {
    b.Int("Increment", &TControlScrollBar::GetIncrement, &TControlScrollBar::SetIncrement, 8)
        .TypeName = "TScrollBarInc";
    b.Int("Margin", &TControlScrollBar::GetMargin, &TControlScrollBar::SetMargin, 0);
    b.Int("Position", &TControlScrollBar::GetPosition, &TControlScrollBar::SetPosition, 0);
    b.Int("Range", &TControlScrollBar::GetRange, &TControlScrollBar::SetRange, 0)
        .StoredIf(&TControlScrollBar::IsRangeStored);
    b.Bool("Tracking", &TControlScrollBar::GetTracking, &TControlScrollBar::SetTracking, false);
    b.Bool("Visible", &TControlScrollBar::GetVisible, &TControlScrollBar::SetVisible, true);
}

TControlScrollBar::TControlScrollBar(TScrollingWinControl* control, TScrollBarKind kind)
    : control_(control), kind_(kind) {}

TPersistent* TControlScrollBar::GetOwner() const { return control_; }

void TControlScrollBar::Assign(TPersistent* Source) {
    if (auto* s = dynamic_cast<TControlScrollBar*>(Source)) {
        increment_ = s->increment_;
        margin_ = s->margin_;
        tracking_ = s->tracking_;
        SetVisible(s->visible_);
        SetRange(s->range_);
        SetPosition(s->position_);
        return;
    }
    TPersistent::Assign(Source);
}

void TControlScrollBar::SetIncrement(int v) { increment_ = std::clamp(v, 1, 32767); }

void TControlScrollBar::SetMargin(int v) {
    v = std::max(0, v);
    if (margin_ == v) return;
    margin_ = v;
    if (control_ && control_->GetAutoScroll()) control_->Realign();
}

int TControlScrollBar::ControlSize() const {
    if (!control_) return 0;
    return kind_ == sbHorizontal ? control_->GetClientWidth() : control_->GetClientHeight();
}

int TControlScrollBar::ScrollLimit() const { return std::max(0, range_ - ControlSize()); }

bool TControlScrollBar::IsScrollBarVisible() const {
    if (!control_ || !control_->HandleAllocated()) return visible_ && range_ > ControlSize();
    return IsScrollBarShown(const_cast<TScrollingWinControl*>(control_)->GetHandle(),
                            kind_ == sbHorizontal ? SB_HORZ : SB_VERT);
}

bool TControlScrollBar::IsRangeStored() const { return !control_ || !control_->GetAutoScroll(); }

void TControlScrollBar::SetPosition(int v) {
    if (control_ && control_->IsLoading()) {
        position_ = std::max(0, v);
        return;
    }
    v = std::clamp(v, 0, ScrollLimit());
    if (v == position_) return;
    int delta = position_ - v;
    position_ = v;
    if (control_) {
        if (kind_ == sbHorizontal)
            control_->ScrollBy(delta, 0);
        else
            control_->ScrollBy(0, delta);
        if (control_->HandleAllocated())
            SetScrollPos(control_->GetHandle(), kind_ == sbHorizontal ? SB_HORZ : SB_VERT,
                         position_, true);
    }
}

void TControlScrollBar::SetRange(int v) {
    v = std::max(0, v);
    if (range_ == v) return;
    range_ = v;
    if (control_ && !control_->IsLoading()) control_->UpdateScrollBars();
}

void TControlScrollBar::SetVisible(bool v) {
    if (visible_ == v) return;
    visible_ = v;
    if (control_ && !control_->IsLoading()) control_->UpdateScrollBars();
}

void TControlScrollBar::CalcAutoRange(int extent) {
    range_ = extent > 0 ? extent + margin_ : 0;
}

void TControlScrollBar::ScrollMessage(int code, int pos) {
    int page = ControlSize();
    switch (code) {
        case SB_LINEUP: SetPosition(position_ - increment_); break;
        case SB_LINEDOWN: SetPosition(position_ + increment_); break;
        case SB_PAGEUP: SetPosition(position_ - page); break;
        case SB_PAGEDOWN: SetPosition(position_ + page); break;
        case SB_THUMBTRACK:
            if (tracking_) SetPosition(pos);
            break;
        case SB_THUMBPOSITION: SetPosition(pos); break;
        case SB_TOP: SetPosition(0); break;
        case SB_BOTTOM: SetPosition(range_); break;
        default: break;
    }
}

// ---- TScrollingWinControl ----
DBV_PUBLISHED(TScrollingWinControl) {
    b.Protected();
    b.Bool("AutoScroll", &TScrollingWinControl::GetAutoScroll, &TScrollingWinControl::SetAutoScroll,
           true);
    b.Object("HorzScrollBar", &TScrollingWinControl::GetHorzScrollBar,
             &TScrollingWinControl::SetHorzScrollBar);
    b.Object("VertScrollBar", &TScrollingWinControl::GetVertScrollBar,
             &TScrollingWinControl::SetVertScrollBar);
}

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner) : TWinControl(AOwner) {
    horz_ = Create<TControlScrollBar>(this, sbHorizontal);
    vert_ = Create<TControlScrollBar>(this, sbVertical);
}

TScrollingWinControl::~TScrollingWinControl() {
    horz_->Free();
    vert_->Free();
}

void TScrollingWinControl::SetAutoScroll(bool v) {
    if (autoScroll_ == v) return;
    autoScroll_ = v;
    if (v)
        Realign();
    else
        UpdateScrollBars();
}

void TScrollingWinControl::AdjustClientRect(TRect& R) {
    TWinControl::AdjustClientRect(R);
    R = Bounds(R.Left - horz_->position_, R.Top - vert_->position_,
               std::max(horz_->range_, R.Width()), std::max(vert_->range_, R.Height()));
}

void TScrollingWinControl::AlignControls(TControl* AControl, TRect& Rect) {
    TWinControl::AlignControls(AControl, Rect);
    if (scrolling_) return;
    CalcAutoRange();
    UpdateScrollBars();
}

void TScrollingWinControl::CalcAutoRange() {
    if (!autoScroll_ || IsLoading()) return;
    int right = 0, bottom = 0;
    for (TControl* c : ControlList()) {
        if (!c->GetVisible()) continue;
        TAlign a = c->GetAlign();
        if (a == alNone || a == alLeft)
            right = std::max(right, c->GetLeft() + c->GetWidth() + horz_->position_);
        if (a == alNone || a == alTop)
            bottom = std::max(bottom, c->GetTop() + c->GetHeight() + vert_->position_);
    }
    horz_->CalcAutoRange(right);
    vert_->CalcAutoRange(bottom);
}

void TScrollingWinControl::UpdateScrollBars() {
    if (updatingBars_ || IsLoading() || IsDestroying()) return;
    ++updatingBars_;
    try {
        if (HandleAllocated()) {
            // Which bars are needed: a bar takes room from the other direction's client size.
            TRect fr = FrameInsets();
            int w = GetWidth() - fr.Left - fr.Right, h = GetHeight() - fr.Top - fr.Bottom;
            int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
            bool needV = vert_->visible_ && vert_->range_ > h;
            bool needH = horz_->visible_ && horz_->range_ > w - (needV ? cx : 0);
            if (needH && !needV) needV = vert_->visible_ && vert_->range_ > h - cy;
            int cw = w - (needV ? cx : 0), ch = h - (needH ? cy : 0);
            HWND hw = GetHandle();
            SetScrollRange(hw, SB_HORZ, 0, needH ? horz_->range_ - cw : 0, false);
            SetScrollRange(hw, SB_VERT, 0, needV ? vert_->range_ - ch : 0, false);
        }
        // A smaller range or a larger window brings the positions back into reach.
        for (TControlScrollBar* bar : {horz_, vert_}) {
            int limit = bar->ScrollLimit();
            if (bar->position_ > limit) bar->SetPosition(limit);
            if (HandleAllocated())
                SetScrollPos(GetHandle(), bar == horz_ ? SB_HORZ : SB_VERT, bar->position_, true);
        }
    } catch (...) {
        --updatingBars_;
        throw;
    }
    --updatingBars_;
}

void TScrollingWinControl::ScrollBy(int DeltaX, int DeltaY) {
    if (!DeltaX && !DeltaY) return;
    scrolling_ = true;
    DisableAlign();
    try {
        for (TControl* c : std::vector<TControl*>(ControlList()))
            c->SetBounds(c->GetLeft() + DeltaX, c->GetTop() + DeltaY, c->GetWidth(),
                         c->GetHeight());
    } catch (...) {
        scrolling_ = false;
        EnableAlign();
        throw;
    }
    EnableAlign();
    scrolling_ = false;
    Invalidate();
}

void TScrollingWinControl::ScrollInView(TControl* AControl) {
    if (!AControl || !ContainsControl(AControl) || AControl == this) return;
    TPoint tl = ScreenToClient(AControl->ClientToScreen({0, 0}));
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
        TRect nc = w->NonClientInsets();
        tl.X -= nc.Left;
        tl.Y -= nc.Top;
    }
    TRect r = Bounds(tl.X, tl.Y, AControl->GetWidth(), AControl->GetHeight());
    auto fit = [](TControlScrollBar* bar, int lo, int hi) {
        int size = bar->ControlSize();
        if (lo < 0)
            bar->SetPosition(bar->GetPosition() + lo);
        else if (hi > size)
            bar->SetPosition(bar->GetPosition() + std::min(hi - size, lo));
    };
    fit(horz_, r.Left, r.Right);
    fit(vert_, r.Top, r.Bottom);
}

void TScrollingWinControl::Loaded() {
    // The children were written where they lay scrolled, so the positions read stand as they
    // are; the realign computes the ranges and brings a position beyond them back.
    TWinControl::Loaded();
    CalcAutoRange();
    UpdateScrollBars();
}

void TScrollingWinControl::CreateWindowHandle(const TCreateParams& Params) {
    TWinControl::CreateWindowHandle(Params);
    UpdateScrollBars();
}

void TScrollingWinControl::WMHScroll(TMessage& M) {
    TWMScroll s(M);
    horz_->ScrollMessage(s.ScrollCode(), s.Pos());
}

void TScrollingWinControl::WMVScroll(TMessage& M) {
    TWMScroll s(M);
    vert_->ScrollMessage(s.ScrollCode(), s.Pos());
}

void TScrollingWinControl::Dispatch(TMessage& M) {
    if (M.Msg == CM_FOCUSCHANGED) {
        CMFocusChanged(M);
        return;
    }
    TWinControl::Dispatch(M);
}

void TScrollingWinControl::CMFocusChanged(TMessage& M) {
    auto* c = reinterpret_cast<TControl*>(M.LParam);
    if (autoScroll_ && c && !IsLoading()) ScrollInView(c);
}

void TScrollingWinControl::WMSize(TMessage& M) {
    TWinControl::WMSize(M);
    UpdateScrollBars();
}

// ---- TScrollBox ----
DBV_PUBLISHED(TScrollBox) {
    b.Enum("BorderStyle", &TScrollBox::GetBorderStyle, &TScrollBox::SetBorderStyle, bsSingle);
    b.Publish({"Align", "Anchors", "AutoScroll", "Color", "Constraints", "Ctl3D", "DragCursor",
               "DragMode", "Enabled", "Font", "HorzScrollBar", "ParentColor", "ParentCtl3D",
               "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "TabStop",
               "VertScrollBar", "Visible", "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnMouseDown", "OnMouseMove", "OnMouseUp",
               "OnMouseWheel", "OnMouseWheelDown", "OnMouseWheelUp", "OnResize", "OnStartDrag"});
}

TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner) {
    SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption,
                     csDoubleClicks});
    UpdateBoundsRect(Rect(0, 0, 185, 41));
}

void TScrollBox::SetBorderStyle(TBorderStyle v) {
    if (v != bsSingle) v = bsNone;
    if (borderStyle_ == v) return;
    borderStyle_ = v;
    RecreateWnd();
}

void TScrollBox::CreateParams(TCreateParams& P) {
    TScrollingWinControl::CreateParams(P);
    if (borderStyle_ == bsSingle) {
        if (GetCtl3D())
            P.ExStyle |= WS_EX_CLIENTEDGE;
        else
            P.Style |= WS_BORDER;
    }
}

void TScrollBox::CMCtl3DChanged(TMessage& M) {
    if (borderStyle_ == bsSingle) RecreateWnd();
    TScrollingWinControl::CMCtl3DChanged(M);
}

}  // namespace vcl
