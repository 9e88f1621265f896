/*
 * Implements the bevel and image graphic controls, and the picture class through which an image's
 * graphic is saved to and read from form files. TBevel keeps a shape and a style and repaints when
 * either changes. Its Paint picks two system colours from the style and draws the shape from the
 * control's width and height. TImage owns a TImagePicture whose OnChange sends every picture
 * change to PictureChanged. PictureChanged matches the graphic's transparency, applies AutoSize,
 * recomputes whether the control is opaque and repaints; the Center, Stretch and Transparent
 * setters use the same path, and Paint places the graphic where DestRect says.
 */
#include "stdctrls/imgctrls.h"

#include <algorithm>

#include "classes/filer.h"
#include "classes/streams.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

// ---- TBevel ----
DBV_PUBLISHED(TBevel) {
    b.Enum("Shape", &TBevel::GetShape, &TBevel::SetShape, bsBox);
    b.Enum("Style", &TBevel::GetStyle, &TBevel::SetStyle, bsLowered);
    b.Publish({"Align", "Anchors", "Constraints", "ParentShowHint", "ShowHint", "Visible"});
}

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
    // csReplicatable is added to the inherited style rather than replacing it, so the base class's
    // flags stay set.
    SetControlStyle(GetControlStyle() + TControlStyle{csReplicatable});
    UpdateBoundsRect(Rect(0, 0, 50, 50));
}

void TBevel::SetShape(TBevelShape v) {
    if (shape_ == v) return;
    shape_ = v;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle v) {
    if (style_ == v) return;
    style_ = v;
    Invalidate();
}

void TBevel::Paint() {
    TCanvas* c = GetCanvas();
    int w = GetWidth(), h = GetHeight();
    // First colour: the top and left (the shadow of a lowered bevel); second: bottom, right.
    TColor c1 = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
    TColor c2 = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
    c->GetPen()->SetWidth(1);
    c->GetPen()->SetStyle(psSolid);
    // The pen width and style are set once for every shape; the lambda changes only the colour
    // before each stroke.
    auto line = [&](TColor col, int x1, int y1, int x2, int y2) {
        c->GetPen()->SetColor(col);
        c->MoveTo(x1, y1);
        c->LineTo(x2, y2);
    };
    switch (shape_) {
        case bsBox: {
            TRect r = Rect(0, 0, w, h);
            c->Frame3D(r, c1, c2, 1);
            break;
        }
        case bsFrame: {
            // Two one-pixel boxes, the outer in the first colour, the inner in the second,
            // offset by one pixel: an etched (lowered) or embossed (raised) groove.
            TRect inner = Rect(1, 1, w, h);
            // The inner box starts one pixel in at the top-left and reaches the far edges, while
            // the outer box stops one pixel short of them. Each side therefore shows a line of
            // each colour next to each other, and the outer box is drawn last so its top and left
            // lines lie over the inner box's.
            c->Frame3D(inner, c2, c2, 1);
            TRect outer = Rect(0, 0, w - 1, h - 1);
            c->Frame3D(outer, c1, c1, 1);
            break;
        }
        case bsTopLine:
            line(c1, 0, 0, w, 0);
            line(c2, 0, 1, w, 1);
            break;
        case bsBottomLine:
            // The bottom line uses the last two rows, h-2 and h-1; for h = 50 these are rows 48
            // and 49. The right line below uses columns w-2 and w-1 in the same way.
            line(c1, 0, h - 2, w, h - 2);
            line(c2, 0, h - 1, w, h - 1);
            break;
        case bsLeftLine:
            line(c1, 0, 0, 0, h);
            line(c2, 1, 0, 1, h);
            break;
        case bsRightLine:
            line(c1, w - 2, 0, w - 2, h);
            line(c2, w - 1, 0, w - 1, h);
            break;
        // A spacer paints nothing at all, so the control only takes up space.
        case bsSpacer: break;
    }
}

// ---- TImagePicture ----
DBV_IMPLEMENT_CLASS(TImagePicture)

void TImagePicture::DefineProperties(TFiler& Filer) {
    TPicture::DefineProperties(Filer);
    // The last argument decides whether Data is written at all: only a picture holding a non-empty
    // graphic is stored.
    Filer.DefineBinaryProperty(
        "Data",
        [this](TStream& s) {
            // The first byte is the length of the class name. A stream that ends at once, or a
            // zero length, leaves the picture empty through Assign(nullptr).
            uint8_t n = 0;
            if (s.Read(&n, 1) != 1 || n == 0) {
                Assign(nullptr);
                return;
            }
            // The name bytes are read only to move the stream on to the graphic data.
            std::string name(n, '\0');
            s.ReadBuffer(name.data(), n);
            // The data itself says what it is; the class name is kept for other readers.
            LoadFromStream(s);
        },
        [this](TStream& s) {
            TGraphic* g = GetGraphic();
            std::string name = g ? g->ClassName() : std::string();
            // A missing graphic writes a zero length and no data, which the reader above turns
            // back into an empty picture. Names over 255 characters are cut to their first 255
            // bytes so that the length fits in one byte.
            uint8_t n = uint8_t(std::min<size_t>(name.size(), 255));
            s.WriteBuffer(&n, 1);
            s.WriteBuffer(name.data(), n);
            if (g) g->SaveToStream(s);
        },
        GetGraphic() && !GetGraphic()->GetEmpty());
}

// ---- TImage ----
DBV_PUBLISHED(TImage) {
    b.Bool("AutoSize", &TImage::GetAutoSize, &TImage::SetAutoSize, false);
    b.Bool("Center", &TImage::GetCenter, &TImage::SetCenter, false);
    b.Object("Picture", &TImage::GetPicture, &TImage::SetPicture);
    b.Bool("Stretch", &TImage::GetStretch, &TImage::SetStretch, false);
    b.Bool("Transparent", &TImage::GetTransparent, &TImage::SetTransparent, false);
    b.Publish({"Align", "Anchors", "Constraints", "DragCursor", "DragMode", "Enabled",
               "ParentShowHint", "PopupMenu", "ShowHint", "Visible", "OnClick", "OnDblClick",
               "OnDragDrop", "OnDragOver", "OnEndDrag", "OnMouseDown", "OnMouseMove",
               "OnMouseUp", "OnStartDrag"});
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetControlStyle(GetControlStyle() + TControlStyle{csReplicatable});
    // The picture is created here and freed in the destructor, and its OnChange routes every
    // change of its graphic into PictureChanged.
    picture_ = Create<TImagePicture>();
    picture_->OnChange = [this](TObject*) { PictureChanged(); };
    UpdateBoundsRect(Rect(0, 0, 105, 105));
}

TImage::~TImage() {
    // OnChange is cleared before Free so that a change raised while the picture is torn down
    // cannot call back into this image.
    picture_->OnChange = nullptr;
    picture_->Free();
}

void TImage::SetAutoSize(bool v) {
    if (autoSize_ == v) return;
    autoSize_ = v;
    // Turning AutoSize off keeps the current size; turning it on resizes at once through
    // PictureChanged.
    if (v) PictureChanged();
}

void TImage::SetCenter(bool v) {
    if (center_ == v) return;
    center_ = v;
    PictureChanged();
}

void TImage::SetStretch(bool v) {
    if (stretch_ == v) return;
    stretch_ = v;
    PictureChanged();
}

void TImage::SetTransparent(bool v) {
    if (transparent_ == v) return;
    transparent_ = v;
    PictureChanged();
}

TCanvas* TImage::GetCanvas() {
    TGraphic* g = picture_->GetGraphic();
    // Only a bitmap has a canvas to draw on. With no graphic at all, GetBitmap supplies one, and
    // it is sized to the control before its canvas is handed out.
    if (g && !dynamic_cast<TBitmap*>(g))
        throw EInvalidOperation("Can only modify an image if it contains a bitmap");
    if (!g) {
        TBitmap* bmp = picture_->GetBitmap();
        bmp->SetPixelFormat(pf24bit);
        bmp->SetSize(GetWidth(), GetHeight());
    }
    return picture_->GetBitmap()->GetCanvas();
}

TRect TImage::DestRect() const {
    int pw = picture_->GetWidth(), ph = picture_->GetHeight();
    int cw = GetWidth(), ch = GetHeight();
    // Stretch takes precedence over Center: it ignores the picture's size and returns the whole
    // client area.
    if (stretch_) return Rect(0, 0, cw, ch);
    if (center_) {
        // Centring gives negative offsets when the picture is larger than the control. A 200x100
        // picture in a 105x105 image gives x = -47 and y = 2, so the picture is clipped on both
        // sides.
        int x = (cw - pw) / 2, y = (ch - ph) / 2;
        return Bounds(x, y, pw, ph);
    }
    return Rect(0, 0, pw, ph);
}

void TImage::Loaded() {
    TGraphicControl::Loaded();
    PictureChanged();
}

void TImage::PictureChanged() {
    // inChange_ blocks re-entry from the calls below, which change the graphic's transparency and
    // the control's bounds.
    if (inChange_) return;
    inChange_ = true;
    try {
        TGraphic* g = picture_->GetGraphic();
        if (g && g->GetTransparent() != transparent_) g->SetTransparent(transparent_);
        // AutoSize is skipped while loading so that the bounds read from a form file are not
        // overwritten; Loaded calls PictureChanged afterwards.
        if (autoSize_ && g && !g->GetEmpty() && !IsLoading())
            SetBounds(GetLeft(), GetTop(), g->GetWidth(), g->GetHeight());
        // Opaque only when the picture covers the whole control without holes.
        bool covers = g && !g->GetEmpty() && !g->GetTransparent() &&
                      (stretch_ || (g->GetWidth() >= GetWidth() && g->GetHeight() >= GetHeight()));
        // For example, a 120x80 opaque bitmap in a 105x105 image does not cover it (80 < 105)
        // unless Stretch is on, so csOpaque is removed.
        TControlStyle st = GetControlStyle();
        if (covers)
            st.Include(csOpaque);
        else
            st.Exclude(csOpaque);
        SetControlStyle(st);
    } catch (...) {
        inChange_ = false;
        throw;
    }
    inChange_ = false;
    Invalidate();
}

void TImage::Paint() {
    // This is the control's own canvas; TImage::GetCanvas instead returns the canvas of the
    // picture's bitmap.
    TCanvas* c = TGraphicControl::GetCanvas();
    TGraphic* g = picture_->GetGraphic();
    // A missing or empty graphic paints nothing, and in that case PictureChanged has already
    // cleared csOpaque.
    if (!g || g->GetEmpty()) return;
    TRect r = DestRect();
    if (stretch_)
        c->StretchDraw(r, g);
    else
        c->Draw(r.Left, r.Top, g);
}

}  // namespace vcl
