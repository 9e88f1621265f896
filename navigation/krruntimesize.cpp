/*
 * Drives one press on a control through three calls: Down starts a corner sizing or a drag, Move
 * applies each step and keeps the sizing cursor in the bottom-right corner, and Up ends both and
 * reports what changed. The struct's fields carry that press from call to call. A control's cursor
 * is saved before the sizing cursor replaces it and is put back when the pointer leaves the corner
 * or the press ends.
 */
#include "navigation/krruntimesize.h"

#include "engine/krutils.h"

namespace dbv {

using namespace vcl;

// The step holds a reference to Event, not a copy, so Event must outlive the returned step.
std::function<void()> krEventStep(const std::function<void(TObject*)>& Event, TObject* Sender) {
    return [&Event, Sender] {
        if (Event) Event(Sender);
    };
}

void TkrRunTimeSizing::Down(TControl* Control, int X, int Y) {
    if (AllowResize && Control->GetCursor() == crSizeNWSE) {
        resizing_ = true;
        sizeChanged_ = false;
        // The gap between the right edge and the press point, so a later X gives the new width as
        // resizeDX_ + X; e.g. width 100 pressed at X 95 gives 5, and X 120 then asks for width
        // 125.
        resizeDX_ = Control->GetWidth() - X;
        resizeDY_ = Control->GetHeight() - Y;
    }
    if (AllowDrag) {
        moved_ = false;
        downX_ = X;
        downY_ = Y;
        dragging_ = true;
        if (AlwaysOnTopDuringDrag) Control->BringToFront();
    }
}

void TkrRunTimeSizing::RestoreCursor(TControl* Control) {
    if (cursorSaved_) Control->SetCursor(savedCursor_);
    cursorSaved_ = false;
}

void TkrRunTimeSizing::Move(TControl* Control, int X, int Y,
                            const std::function<void(int, int)>& move, const std::function<void()>& onResize,
                            const std::function<void()>& onDragging) {
    if (Avoidance) krCheckAvoidance(Control, X, Y);
    if (AllowResize) {
        bool stepped = false;
        if (resizing_ && Control->GetCursor() == crSizeNWSE) {
            Control->SetBounds(Control->GetLeft(), Control->GetTop(), resizeDX_ + X, resizeDY_ + Y);
            // Taken again from the width the control has after SetBounds, so the offset follows
            // whatever size it ended up with.
            resizeDX_ = Control->GetWidth() - X;
            resizeDY_ = Control->GetHeight() - Y;
            sizeChanged_ = true;
            stepped = true;
        }
        const int w = Control->GetWidth(), h = Control->GetHeight();
        // The corner zone is the 9 pixels inside the bottom-right edges; e.g. width 100 gives X
        // from 91 to 99.
        if (w - 10 < X && X < w && h - 10 < Y && Y < h) {
            // Only a cursor other than the sizing one is saved, so repeated moves in the corner
            // never store the sizing cursor as the one to restore.
            if (Control->GetCursor() != crSizeNWSE) {
                savedCursor_ = Control->GetCursor();
                cursorSaved_ = true;
            }
            Control->SetCursor(crSizeNWSE);
        } else if (!resizing_) {
            RestoreCursor(Control);
        }
        if (stepped && onResize) onResize();
        if (resizing_) return;
    }
    if (dragging_) {
        moved_ = true;
        // DX and DY are the pointer's offset from the press point, in the control's coordinates.
        move(X - downX_, Y - downY_);
        if (onDragging) onDragging();
    }
}

void TkrRunTimeSizing::Up(TControl* Control, const std::function<void()>& sizeChanged,
                          const std::function<void()>& positionChanged) {
    const bool resized = resizing_ && sizeChanged_;
    // State is cleared before the callbacks run, so Dragging() and Resizing() already report false
    // inside them.
    resizing_ = sizeChanged_ = false;
    RestoreCursor(Control);
    const bool moved = dragging_ && moved_;
    dragging_ = moved_ = false;
    if (resized && sizeChanged) sizeChanged();
    if (moved && positionChanged) positionChanged();
}

}  // namespace dbv
