// Scrolling containers: the scroll bars of a scrolling window (TControlScrollBar), the
// scrolling window itself (TScrollingWinControl) and the scroll box.
#pragma once
#include "controls/controls.h"
#include "controls/scrollbar.h"

namespace vcl {

class TScrollingWinControl;

// One scroll bar of a scrolling window. Range is the extent of the contents in pixels,
// Position the part scrolled out of view (0 .. Range - the client size). The bar shows when
// Visible and the range exceeds the client size; scrolling moves every child.
class TControlScrollBar : public TPersistent {
    DBV_CLASS(TControlScrollBar, TPersistent)
public:
    TControlScrollBar(TScrollingWinControl* control, TScrollBarKind kind);
    TControlScrollBar() = default;
    void Assign(TPersistent* Source) override;
    TPersistent* GetOwner() const override;

    TScrollBarKind GetKind() const { return kind_; }
    // The pixels one arrow click scrolls (1..32767; default 8).
    int GetIncrement() const { return increment_; }
    void SetIncrement(int v);
    // Space kept after the last child when the range is computed from the children.
    int GetMargin() const { return margin_; }
    void SetMargin(int v);
    int GetPosition() const { return position_; }
    // Clamped to 0 .. ScrollLimit(); the children move by the difference.
    void SetPosition(int v);
    int GetRange() const { return range_; }
    // Setting it turns AutoScroll off only in the sense that a later realign of an
    // auto-scrolling window computes it again; a negative range is taken as 0.
    void SetRange(int v);
    // Moves the thumb while it is dragged (not only when it is let go).
    bool GetTracking() const { return tracking_; }
    void SetTracking(bool v) { tracking_ = v; }
    bool GetVisible() const { return visible_; }
    void SetVisible(bool v);
    // Whether the bar shows now.
    bool IsScrollBarVisible() const;
    // The client size along the bar (width for the horizontal bar).
    int ControlSize() const;
    // The highest position: Range - the client size, at least 0.
    int ScrollLimit() const;
    bool IsRangeStored() const;

private:
    friend class TScrollingWinControl;
    // Handles a scroll code of the window's WM_HSCROLL / WM_VSCROLL.
    void ScrollMessage(int code, int pos);
    void CalcAutoRange(int extent);
    TScrollingWinControl* control_ = nullptr;
    TScrollBarKind kind_ = sbHorizontal;
    int increment_ = 8, margin_ = 0, position_ = 0, range_ = 0;
    bool tracking_ = false, visible_ = true;
};

// A window whose contents can be larger than its client area. With AutoScroll the ranges
// follow the children (the right and bottom edges of the furthest ones plus Margin) every
// time the window realigns; without it they are what the program sets. Scroll messages
// (WMHScroll / WMVScroll) are virtual: a descendant may act before or after the scroll.
class TScrollingWinControl : public TWinControl {
    DBV_CLASS(TScrollingWinControl, TWinControl)
public:
    explicit TScrollingWinControl(TComponent* AOwner);
    ~TScrollingWinControl() override;

    TControlScrollBar* GetHorzScrollBar() const { return horz_; }
    void SetHorzScrollBar(TControlScrollBar* v) { horz_->Assign(v); }
    TControlScrollBar* GetVertScrollBar() const { return vert_; }
    void SetVertScrollBar(TControlScrollBar* v) { vert_->Assign(v); }
    bool GetAutoScroll() const { return autoScroll_; }
    void SetAutoScroll(bool v);
    // Scrolls so that AControl (a control inside this window) is wholly in view, or at least
    // its top-left corner when it is larger than the client area.
    void ScrollInView(TControl* AControl);
    // Moves every child by (DeltaX, DeltaY) and the pixels with them.
    void ScrollBy(int DeltaX, int DeltaY);
    // Shows, hides and sets the bars to the ranges and positions.
    void UpdateScrollBars();
    void Loaded() override;
    void Dispatch(TMessage& Message) override;

protected:
    friend class TControlScrollBar;
    // Aligned children fill the whole range, moved by the positions.
    void AdjustClientRect(TRect& Rect) override;
    void AlignControls(TControl* AControl, TRect& Rect) override;
    void CreateWindowHandle(const TCreateParams& Params) override;
    void WMHScroll(TMessage& M) override;
    void WMVScroll(TMessage& M) override;
    void WMSize(TMessage& M) override;
    // A control inside took the focus: with AutoScroll it is scrolled into view.
    virtual void CMFocusChanged(TMessage& M);
    // With AutoScroll, sets the ranges from the children.
    virtual void CalcAutoRange();

private:
    TControlScrollBar* horz_;
    TControlScrollBar* vert_;
    bool autoScroll_ = true;
    int updatingBars_ = 0;
    bool scrolling_ = false;
};

// A scrolling window with a border (a sunken edge by default) that holds other controls.
class TScrollBox : public TScrollingWinControl {
    DBV_CLASS(TScrollBox, TScrollingWinControl)
public:
    explicit TScrollBox(TComponent* AOwner);
    // bsNone or bsSingle.
    TBorderStyle GetBorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);

protected:
    void CreateParams(TCreateParams& Params) override;
    void CMCtl3DChanged(TMessage& M) override;

private:
    TBorderStyle borderStyle_ = bsSingle;
};

}  // namespace vcl
