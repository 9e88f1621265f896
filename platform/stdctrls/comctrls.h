// Range controls: the progress bar (shows how far an operation has come) and the track bar
// (a thumb the user slides along a scale with ticks).
#pragma once
#include <algorithm>
#include <vector>

#include "controls/controls.h"

namespace vcl {

DBV_ENUM(TProgressBarOrientation, pbHorizontal, pbVertical);

// Position runs from Min to Max (clamped). The bar fills from the left (from the bottom
// when vertical) in blocks, or as one piece with Smooth. StepIt advances by Step and starts
// again from the beginning when it passes Max; StepBy moves by any amount and stops at the
// ends.
class TProgressBar : public TCustomControl {
    DBV_CLASS(TProgressBar, TCustomControl)
public:
    explicit TProgressBar(TComponent* AOwner);

    int GetMin() const { return min_; }
    void SetMin(int v);
    int GetMax() const { return max_; }
    void SetMax(int v);
    int GetPosition() const { return position_; }
    void SetPosition(int v);
    int GetStep() const { return step_; }
    void SetStep(int v) { step_ = v; }
    TProgressBarOrientation GetOrientation() const { return orientation_; }
    void SetOrientation(TProgressBarOrientation v);
    bool GetSmooth() const { return smooth_; }
    void SetSmooth(bool v);
    void StepIt();
    void StepBy(int Delta);
    // The part of the client area the bar fills now.
    TRect FilledRect() const;
    void Loaded() override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void Paint() override;

private:
    void Changed();
    int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
    TProgressBarOrientation orientation_ = pbHorizontal;
    bool smooth_ = false;
};

DBV_ENUM(TTrackBarOrientation, trHorizontal, trVertical);
DBV_ENUM(TTickMark, tmBottomRight, tmTopLeft, tmBoth);
DBV_ENUM(TTickStyle, tsNone, tsAuto, tsManual);

// The user moves the thumb with the mouse (dragging it, or a press on the channel moves it
// a page towards the pointer, again and again while the button is held, until the thumb
// reaches the pointer) and with the keys: the arrows by LineSize, Page Up and Page
// Down by PageSize, Home and End to the ends (left and up go towards Min). Each move the
// user makes runs OnChange; setting Position from code does not. Ticks are drawn every
// Frequency positions (tsAuto) or at the positions given with SetTick (tsManual).
class TTrackBar : public TCustomControl {
    DBV_CLASS(TTrackBar, TCustomControl)
public:
    explicit TTrackBar(TComponent* AOwner);
    ~TTrackBar() override;

    int GetMin() const { return min_; }
    void SetMin(int v);
    int GetMax() const { return max_; }
    void SetMax(int v);
    int GetPosition() const { return position_; }
    void SetPosition(int v);
    int GetFrequency() const { return frequency_; }
    void SetFrequency(int v);
    int GetLineSize() const { return lineSize_; }
    void SetLineSize(int v) { lineSize_ = std::max(1, v); }
    int GetPageSize() const { return pageSize_; }
    void SetPageSize(int v) { pageSize_ = std::max(1, v); }
    TTrackBarOrientation GetOrientation() const { return orientation_; }
    // A change of orientation turns the control (width and height swap, unless loading).
    void SetOrientation(TTrackBarOrientation v);
    TTickMark GetTickMarks() const { return tickMarks_; }
    void SetTickMarks(TTickMark v);
    TTickStyle GetTickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle v);
    // A highlighted range of the channel (none when SelEnd <= SelStart).
    int GetSelStart() const { return selStart_; }
    void SetSelStart(int v);
    int GetSelEnd() const { return selEnd_; }
    void SetSelEnd(int v);
    // A tick of tsManual (positions outside Min..Max are ignored).
    void SetTick(int Value);
    void ClearTicks();
    TNotifyEvent OnChange;
    void Loaded() override;

    // Geometry, in client coordinates: the channel, the thumb, and the point along the
    // channel a position lies at.
    TRect ChannelRect() const;
    TRect ThumbRect() const;
    int PositionToPixel(int pos) const;
    int PixelToPosition(int pixel) const;

protected:
    virtual void Changed();
    void CreateParams(TCreateParams& Params) override;
    void Paint() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void WMGetDlgCode(TMessage& M) override;
    void DoEnter() override;
    void DoExit() override;
    void CMEnabledChanged(TMessage& M) override;
    void CMCancelMode(TMessage& M) override;

private:
    // One page towards the held pointer, while the thumb has not reached it.
    void PageTowardsPointer();
    void RepeatPage();
    void StopRepeat();
    // A move the user made: clamps, and runs Changed when the position changed.
    void UserMove(int pos);
    bool Vertical() const { return orientation_ == trVertical; }
    int min_ = 0, max_ = 10, position_ = 0, frequency_ = 1, lineSize_ = 1, pageSize_ = 2;
    int selStart_ = 0, selEnd_ = 0;
    TTrackBarOrientation orientation_ = trHorizontal;
    TTickMark tickMarks_ = tmBottomRight;
    TTickStyle tickStyle_ = tsAuto;
    std::vector<int> ticks_;
    bool dragging_ = false;
    int dragOffset_ = 0;
    win::UINT repeatTimer_ = 0;
    int repeatDir_ = 0;  // -1 / +1 while a press on the channel repeats
    TPoint pointer_;     // where the held pointer is
};

}  // namespace vcl
