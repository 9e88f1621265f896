/*
 * Keeps Min, Max, Position and PageSize in fields and copies them into the window's SB_CTL bar
 * through UpdateBar whenever a handle exists. SetMin, SetMax and SetPosition all go through
 * SetParams, which checks and clamps the values except while loading; during loading values are
 * stored as they come and Loaded reconciles them. Arrow, page, Home and End keys, like the
 * WM_HSCROLL/WM_VSCROLL messages, reach DoScroll, which computes a position, offers it to OnScroll
 * and then applies it with SetPosition, firing OnChange when it moved. Paint draws the bar through
 * the window system and overlays the disabled or focused look.
 */
#include "controls/scrollbar.h"

#include <algorithm>

#include "controls/wininternal.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

// The last argument of each entry equals the field's initial value in the header, and TabStop's
// true matches what the constructor sets.
DBV_PUBLISHED(TScrollBar) {
    b.Enum("Kind", &TScrollBar::GetKind, &TScrollBar::SetKind, sbHorizontal);
    b.Int("LargeChange", &TScrollBar::GetLargeChange, &TScrollBar::SetLargeChange, 1).TypeName =
        "TScrollBarInc";
    b.Int("Max", &TScrollBar::GetMax, &TScrollBar::SetMax, 100);
    b.Int("Min", &TScrollBar::GetMin, &TScrollBar::SetMin, 0);
    b.Int("PageSize", &TScrollBar::GetPageSize, &TScrollBar::SetPageSize, 0);
    b.Int("Position", &TScrollBar::GetPosition, &TScrollBar::SetPosition, 0);
    b.Int("SmallChange", &TScrollBar::GetSmallChange, &TScrollBar::SetSmallChange, 1).TypeName =
        "TScrollBarInc";
    b.Bool("TabStop", &TScrollBar::GetTabStop, &TScrollBar::SetTabStop, true);
    b.Event("OnChange", "TNotifyEvent", &TScrollBar::OnChange);
    b.Event("OnScroll", "TScrollEvent", &TScrollBar::OnScroll);
    b.Publish({"Align", "Anchors", "Constraints", "Ctl3D", "DragCursor", "DragMode", "Enabled", "ParentCtl3D",
               "ParentShowHint", "ShowHint", "TabOrder", "Visible", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
               "OnStartDrag"});
}

TScrollBar::TScrollBar(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csDoubleClicks, csOpaque});
    // With the default system metrics the bar starts 121 by 16 pixels.
    UpdateBoundsRect(Rect(0, 0, 121, GetSystemMetrics(SM_CYHSCROLL)));
    SetTabStop(true);
}

static void RangeError() { throw EInvalidOperation("Scroll bar property out of range"); }

void TScrollBar::SetKind(TScrollBarKind v) {
    if (kind_ == v) return;
    kind_ = v;
    // Width and height swap, so a 121x16 horizontal bar becomes 16x121; while loading the streamed
    // bounds are kept.
    if (!IsLoading()) SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
    // The orientation is chosen in CreateParams (SBS_VERT or SBS_HORZ), so a new kind only takes
    // effect in a new window.
    RecreateWnd();
}

void TScrollBar::SetParams(int APosition, int AMin, int AMax) {
    if (IsLoading()) {
        // The properties arrive one by one; Loaded makes them agree.
        min_ = AMin;
        max_ = AMax;
        position_ = APosition;
        return;
    }
    // Position is clamped to Min..Max, not to ScrollLimit. For example, with range 0..100
    // SetPosition(150) stores 100, and SetMax(50) with Position 80 stores 50.
    if (AMax < AMin) RangeError();
    APosition = std::clamp(APosition, AMin, std::max(AMin, AMax));
    // Computed before the fields change, so a range change that pushes Position into range fires
    // OnChange, while one that leaves Position alone does not.
    bool changed = APosition != position_;
    min_ = AMin;
    max_ = AMax;
    position_ = APosition;
    // The window's bar is updated before Change, so an OnChange handler already sees the new bar.
    UpdateBar();
    if (changed) Change();
}

void TScrollBar::SetPageSize(int v) {
    if (v == pageSize_) return;
    // The largest page is the whole range: Min 0, Max 100 allows 0..101. Loading skips the check
    // and Loaded clamps instead.
    if ((v < 0 || v > max_ - min_ + 1) && !IsLoading()) RangeError();
    pageSize_ = v;
    UpdateBar();
}

// Examples with Min 0, Max 100: PageSize 10 gives 91; PageSize 0 or 1 gives 100; PageSize 101
// gives 0. The result is never below Min.
int TScrollBar::ScrollLimit() const { return std::max(min_, max_ - std::max(0, pageSize_ - 1)); }

void TScrollBar::Loaded() {
    TCustomControl::Loaded();
    // Max is fixed first because both clamps below need a low bound no greater than the high one.
    if (max_ < min_) max_ = min_;
    pageSize_ = std::clamp(pageSize_, 0, max_ - min_ + 1);
    position_ = std::clamp(position_, min_, max_);
    UpdateBar();
}

void TScrollBar::UpdateBar() {
    // Without a window there is nothing to update; CreateWindowHandle calls this again once the
    // handle exists.
    if (!HandleAllocated()) return;
    // The window's bar spans the positions scrolling reaches, so the thumb is at its end at
    // the scroll limit.
    SetScrollRange(GetHandle(), SB_CTL, min_, ScrollLimit(), false);
    // A Position between ScrollLimit and Max shows the thumb at the end of the bar.
    SetScrollPos(GetHandle(), SB_CTL, std::min(position_, ScrollLimit()), false);
    Invalidate();
}

void TScrollBar::Change() {
    if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode ScrollCode, int& ScrollPos) {
    if (OnScroll) OnScroll(this, ScrollCode, ScrollPos);
}

void TScrollBar::CreateParams(TCreateParams& P) {
    TCustomControl::CreateParams(P);
    P.WinClassName = "SCROLLBAR";
    P.Style |= kind_ == sbVertical ? SBS_VERT : SBS_HORZ;
}

void TScrollBar::CreateWindowHandle(const TCreateParams& P) {
    TCustomControl::CreateWindowHandle(P);
    UpdateBar();
}

void TScrollBar::Paint() {
    TCanvas* c = GetCanvas();
    // Draws the plain bar first; the layout is then needed only to place the disabled or focused
    // overlay on top.
    ws::PaintScrollBar(this, c, SB_CTL);
    ws::ScrollBarLayout l = ws::LayoutScrollBar(this, SB_CTL);
    if (!l.Shown) return;
    if (!GetEnabled()) {
        // Disabled: grayed arrows and no thumb.
        c->GetBrush()->SetColor(clScrollBar);
        c->FillRect(l.Bar);
        c->DrawFrameControl(l.LineUp, DFC_SCROLL,
                            (l.Vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | DFCS_INACTIVE);
        c->DrawFrameControl(l.LineDown, DFC_SCROLL,
                            (l.Vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | DFCS_INACTIVE);
    } else if (Focused() && !IsRectEmpty(l.Thumb)) {
        // The focused bar marks its thumb with a focus rectangle.
        TRect face = l.Thumb;
        // Shrinks the thumb by 3 pixels on each side, so the focus rectangle sits inside the
        // thumb's raised edge.
        InflateRect(face, -3, -3);
        c->GetBrush()->SetColor(clBtnFace);
        c->DrawFocusRect(face);
    }
}

void TScrollBar::DoEnter() {
    // Whether the focus rectangle appears depends on Focused, so the bar repaints whenever focus
    // arrives or leaves.
    Invalidate();
    TCustomControl::DoEnter();
}

void TScrollBar::DoExit() {
    Invalidate();
    TCustomControl::DoExit();
}

void TScrollBar::CMEnabledChanged(TMessage& M) {
    TCustomControl::CMEnabledChanged(M);
    // The disabled look is drawn in Paint, so a change of Enabled needs a repaint.
    Invalidate();
}

// Returning 1 reports the background as erased; Paint fills the whole bar itself.
void TScrollBar::WMEraseBkgnd(TMessage& M) { M.Result = 1; }

// Asks for the arrow keys so they reach KeyDown instead of moving focus between controls.
void TScrollBar::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS; }

// The keys send the scroll messages a press on the bar would; letting go ends the scroll.
void TScrollBar::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    int code = -1;
    switch (Key) {
        case VK_LEFT:
        case VK_UP: code = SB_LINEUP; break;
        case VK_RIGHT:
        case VK_DOWN: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return;
    }
    // Sends the scroll message to this control, so keys go through WMHScroll or WMVScroll and then
    // DoScroll, like any other scroll.
    Perform(kind_ == sbVertical ? WM_VSCROLL : WM_HSCROLL, ScrollWParam(code, 0), 0);
}

void TScrollBar::KeyUp(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyUp(Key, Shift);
    switch (Key) {
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
        case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
            // SB_ENDSCROLL leaves the position as it is, but OnScroll still receives scEndScroll.
            Perform(kind_ == sbVertical ? WM_VSCROLL : WM_HSCROLL, ScrollWParam(SB_ENDSCROLL, 0), 0);
            break;
        default: break;
    }
}

void TScrollBar::WMHScroll(TMessage& M) { DoScroll(M); }
void TScrollBar::WMVScroll(TMessage& M) { DoScroll(M); }

void TScrollBar::DoScroll(TMessage& M) {
    TWMScroll s(M);
    int code = s.ScrollCode();
    // Codes outside the range are ignored; within it the cast to TScrollCode below relies on the
    // enum following the scroll-code order.
    if (code < SB_LINEUP || code > SB_ENDSCROLL) return;
    int pos = position_;
    switch (code) {
        case SB_LINEUP: pos -= smallChange_; break;
        case SB_LINEDOWN: pos += smallChange_; break;
        case SB_PAGEUP: pos -= largeChange_; break;
        case SB_PAGEDOWN: pos += largeChange_; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: pos = s.Pos(); break;
        case SB_TOP: pos = min_; break;
        // Bottom means the scroll limit, not Max, so the last page stays full.
        case SB_BOTTOM: pos = ScrollLimit(); break;
        default: break;
    }
    // Example: Min 0, Max 100, PageSize 10, Position 88, LargeChange 10: page down gives 98, which
    // is clamped to 91.
    pos = std::clamp(pos, min_, ScrollLimit());
    // OnScroll may change pos; SetPosition then clamps it only to Min..Max and fires OnChange if
    // it differs.
    Scroll(TScrollCode(code), pos);
    SetPosition(pos);
}

}  // namespace vcl
