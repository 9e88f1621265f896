// Run-time dragging and corner sizing for controls that are not panels (the quick search and
// the key combo): the state of one press and the steps the controls' mouse handlers run.
#pragma once
#include <functional>

#include "controls/controls.h"
#include "engine/krutils.h"

namespace dbv {

// A step that fires Event for Sender when the event is set; the event is read when the step
// runs, so a handler assigned later still fires.
std::function<void()> krEventStep(const std::function<void(vcl::TObject*)>& Event, vcl::TObject* Sender);

struct TkrRunTimeSizing {
    bool AllowDrag = false, AllowResize = false, AlwaysOnTopDuringDrag = true, Avoidance = false;

    // A press: sizing starts when the corner showed the sizing cursor, dragging when allowed.
    void Down(vcl::TControl* Control, int X, int Y);
    // A move: the sizing step (onResize after it), the sizing cursor in the corner, then the
    // drag step through move, onDragging after it. A press that sizes does not also drag: the
    // corner's movement is the new size, not a new place.
    void Move(vcl::TControl* Control, int X, int Y,
              const std::function<void(int DX, int DY)>& move, const std::function<void()>& onResize,
              const std::function<void()>& onDragging);
    // A release: ends sizing and dragging; sizeChanged / positionChanged run when the size or
    // the place changed. The sizing cursor gives back the control's own cursor.
    void Up(vcl::TControl* Control, const std::function<void()>& sizeChanged,
            const std::function<void()>& positionChanged);

    bool Dragging() const { return dragging_; }
    bool Resizing() const { return resizing_; }

private:
    void RestoreCursor(vcl::TControl* Control);
    int downX_ = 0, downY_ = 0, resizeDX_ = 0, resizeDY_ = 0;
    bool dragging_ = false, moved_ = false, resizing_ = false, sizeChanged_ = false;
    vcl::TCursor savedCursor_ = vcl::crDefault;
    bool cursorSaved_ = false;
};

}  // namespace dbv
