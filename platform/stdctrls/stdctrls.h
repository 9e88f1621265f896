// Labels: TCustomLabel (a caption painted by the parent, sized to its text) and TLabel.
#pragma once
#include <string>

#include "controls/controls.h"

namespace vcl {

DBV_ENUM(TTextLayout, tlTop, tlCenter, tlBottom);

class TCustomLabel : public TGraphicControl {
    DBV_CLASS(TCustomLabel, TGraphicControl)
public:
    explicit TCustomLabel(TComponent* AOwner);

    void Dispatch(TMessage& Message) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void Loaded() override;

    TAlignment GetAlignment() const { return alignment_; }
    void SetAlignment(TAlignment v);
    TTextLayout GetLayout() const { return layout_; }
    void SetLayout(TTextLayout v);
    // With AutoSize the label takes the size of its text (a word-wrapped label keeps its
    // width and takes the height); a right-justified label keeps its right edge.
    bool GetAutoSize() const { return autoSize_; }
    virtual void SetAutoSize(bool v);
    bool GetWordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    // A transparent label paints only its text; an opaque one fills its Color first.
    bool GetTransparent() const { return !GetControlStyle().Contains(csOpaque); }
    void SetTransparent(bool v);
    // "&x" underlines x and makes Alt+x focus FocusControl; "&&" is an ampersand.
    bool GetShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool v);
    TWinControl* GetFocusControl() const { return focusControl_; }
    void SetFocusControl(TWinControl* v);

protected:
    // The text laid out and painted (the caption by default).
    virtual std::string GetLabelText() const;
    // Draws the label text into r with the label's flags; with DT_CALCRECT only measures.
    virtual void DoDrawText(TRect& r, uint32_t flags);
    void Paint() override;
    // Resizes to the text when AutoSize is on.
    virtual void AdjustBounds();
    void CMTextChanged(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void CMEnabledChanged(TMessage& M) override;
    void CMDialogChar(TMessage& M);

private:
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool autoSize_ = true, wordWrap_ = false, showAccelChar_ = true;
    TWinControl* focusControl_ = nullptr;
};

class TLabel : public TCustomLabel {
    DBV_CLASS(TLabel, TCustomLabel)
public:
    explicit TLabel(TComponent* AOwner) : TCustomLabel(AOwner) {}
};

}  // namespace vcl
