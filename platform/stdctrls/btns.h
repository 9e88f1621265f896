// Buttons with pictures: the speed button (a graphic control that latches in groups) and the
// bit button (a push button with a kind, a standard caption, glyph and modal result).
#pragma once
#include <string>

#include "controls/buttons.h"
#include "controls/controls.h"

namespace vcl {

DBV_ENUM(TButtonLayout, blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom);
// up, disabled, down (pressed now) and exclusive (latched down in its group).
DBV_ENUM(TButtonState, bsUp, bsDisabled, bsDown, bsExclusive);
DBV_ENUM(TBitBtnKind, bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry,
         bkIgnore, bkAll);

// A bitmap that streams its picture through form files (as a binary "Data" value).
class TGlyphBitmap : public TBitmap {
    DBV_CLASS(TGlyphBitmap, TBitmap)
public:
    TGlyphBitmap() = default;
    void DefineProperties(TFiler& Filer) override;
};

// Draws a glyph (image NumGlyphs wide: up, disabled, down, exclusive) and a caption laid out
// in Client as the platform's picture buttons do; Offset moves both (a pressed look). A
// disabled state without its own image draws the up image embossed. Margin -1 centres the
// whole, Spacing -1 spreads glyph and text evenly. The glyph's bottom-left pixel is its
// transparent colour.
void DrawButtonFace(TCanvas* Canvas, const TRect& Client, TBitmap* Glyph, int NumGlyphs,
                    TButtonState State, const std::string& Caption, TButtonLayout Layout,
                    int Margin, int Spacing, TPoint Offset, bool ShowAccel = true);

// ---------------------------------------------------------------------------------------------
// A button without a window. With GroupIndex 0 it springs back after each click. Buttons of one
// parent with the same non-zero GroupIndex form a group: a click latches the button down and
// releases the others; a click on the latched button releases it only when AllowAllUp is set
// (which the whole group shares). While the button is pressed it shows down only with the
// pointer inside; a release inside clicks it.
class TSpeedButton : public TGraphicControl {
    DBV_CLASS(TSpeedButton, TGraphicControl)
public:
    explicit TSpeedButton(TComponent* AOwner);
    ~TSpeedButton() override;

    bool GetAllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool v);
    int GetGroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int v);
    bool GetDown() const { return down_; }
    // True releases the group's other buttons; False is refused unless AllowAllUp.
    void SetDown(bool v);
    bool GetFlat() const { return flat_; }
    void SetFlat(bool v);
    TBitmap* GetGlyph() const { return glyph_; }
    void SetGlyph(TBitmap* v);
    // 1..4; assigning a glyph whose width is a multiple of its height sets it.
    int GetNumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int v);
    TButtonLayout GetLayout() const { return layout_; }
    void SetLayout(TButtonLayout v);
    int GetMargin() const { return margin_; }
    void SetMargin(int v);
    int GetSpacing() const { return spacing_; }
    void SetSpacing(int v);
    TButtonState GetState() const { return state_; }
    bool MouseInControl() const { return mouseIn_; }
    void Click() override;
    void Loaded() override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void CMMouseEnter(TMessage& M) override;
    void CMMouseLeave(TMessage& M) override;
    void CMEnabledChanged(TMessage& M) override;
    void CMTextChanged(TMessage& M) override;
    void CMCancelMode(TMessage& M) override;
    TButtonState state_ = bsUp;

private:
    // Releases the other buttons of the group and gives them this button's AllowAllUp.
    void UpdateExclusive();
    void GlyphChanged();
    bool allowAllUp_ = false, down_ = false, flat_ = false, dragging_ = false, mouseIn_ = false;
    int groupIndex_ = 0, numGlyphs_ = 1, margin_ = -1, spacing_ = 4;
    TButtonLayout layout_ = blGlyphLeft;
    TGlyphBitmap* glyph_;
};

// ---------------------------------------------------------------------------------------------
// A push button with a glyph. A Kind other than bkCustom gives the standard caption, glyph and
// modal result ("OK" mrOk, "Cancel" mrCancel, "&Help", "&Yes" mrYes, "&No" mrNo, "&Close",
// "Abort" mrAbort, "&Retry" mrRetry, "&Ignore" mrIgnore, "&All" mrAll); OK and Yes become the
// default button, Cancel and No the cancel button. A Close button closes its form after
// OnClick. Changing the caption, glyph or modal result keeps the kind; only what differs from
// the kind is written to form files.
class TBitBtn : public TButton {
    DBV_CLASS(TBitBtn, TButton)
public:
    explicit TBitBtn(TComponent* AOwner);
    ~TBitBtn() override;

    TBitBtnKind GetKind() const { return kind_; }
    void SetKind(TBitBtnKind v);
    TBitmap* GetGlyph() const { return glyph_; }
    void SetGlyph(TBitmap* v);
    int GetNumGlyphs() const { return numGlyphs_; }
    // Clamped to 1..4.
    void SetNumGlyphs(int v);
    TButtonLayout GetLayout() const { return layout_; }
    void SetLayout(TButtonLayout v);
    int GetMargin() const { return margin_; }
    void SetMargin(int v);
    int GetSpacing() const { return spacing_; }
    void SetSpacing(int v);
    void Click() override;

    bool IsCustomCaption() const;
    bool IsCustomGlyph() const { return customGlyph_; }
    bool IsCustomModalResult() const;
    // The standard caption and modal result of a kind.
    static std::string KindCaption(TBitBtnKind k);
    static int KindModalResult(TBitBtnKind k);

protected:
    void Paint() override;

private:
    void GlyphChanged();
    TBitBtnKind kind_ = bkCustom;
    TGlyphBitmap* glyph_;
    int numGlyphs_ = 1, margin_ = -1, spacing_ = 4;
    TButtonLayout layout_ = blGlyphLeft;
    bool customGlyph_ = false, settingKindGlyph_ = false;
};

// Draws the standard glyph of a kind (two images, up and disabled, each Size square) into a
// bitmap; an empty bitmap for bkCustom.
void MakeKindGlyph(TBitmap* Bitmap, TBitBtnKind Kind, int Size = 18);

}  // namespace vcl
