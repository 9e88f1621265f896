// Graphic controls that show rather than take input: the bevel (a 3-D box, frame or line) and
// the image (a picture, drawn as it is, centred or stretched).
#pragma once
#include "controls/controls.h"

namespace vcl {

DBV_ENUM(TBevelShape, bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine,
         bsSpacer);
DBV_ENUM(TBevelStyle, bsLowered, bsRaised);

// A lowered bevel has its shadow at the top and left and its highlight at the bottom and
// right; a raised one the other way round. A frame is an etched double line; the line
// shapes are two pixels thick along one side; a spacer draws nothing.
class TBevel : public TGraphicControl {
    DBV_CLASS(TBevel, TGraphicControl)
public:
    explicit TBevel(TComponent* AOwner);
    TBevelShape GetShape() const { return shape_; }
    void SetShape(TBevelShape v);
    TBevelStyle GetStyle() const { return style_; }
    void SetStyle(TBevelStyle v);

protected:
    void Paint() override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

// A picture that streams through form files as a binary "Data" value: the class name of its
// graphic (a byte of length, then the name) followed by the graphic's file data.
class TImagePicture : public TPicture {
    DBV_CLASS(TImagePicture, TPicture)
public:
    TImagePicture() = default;
    void DefineProperties(TFiler& Filer) override;
};

// Shows Picture at its own size at the top-left, or centred (Center), or filling the control
// (Stretch). Transparent draws a bitmap without its transparent colour (the bottom-left
// pixel) so that what lies behind shows through. AutoSize makes the control the size of the
// picture whenever the picture changes.
class TImage : public TGraphicControl {
    DBV_CLASS(TImage, TGraphicControl)
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    TPicture* GetPicture() const { return picture_; }
    void SetPicture(TPicture* v) { picture_->Assign(v); }
    bool GetAutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    bool GetCenter() const { return center_; }
    void SetCenter(bool v);
    bool GetStretch() const { return stretch_; }
    void SetStretch(bool v);
    bool GetTransparent() const { return transparent_; }
    void SetTransparent(bool v);
    // The canvas of the picture's bitmap, for drawing on the image; an empty picture becomes
    // a bitmap the size of the control. Raises EInvalidOperation "Can only modify an image
    // if it contains a bitmap" when the picture holds another kind of graphic.
    TCanvas* GetCanvas();
    // Where the picture is drawn, in client coordinates.
    TRect DestRect() const;
    void Loaded() override;

protected:
    void Paint() override;
    virtual void PictureChanged();

private:
    TImagePicture* picture_;
    bool autoSize_ = false, center_ = false, stretch_ = false, transparent_ = false;
    bool inChange_ = false;
};

}  // namespace vcl
