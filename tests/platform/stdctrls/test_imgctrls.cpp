// The bevel's shapes and the image's placement, transparency, sizing and form-file picture.
#include <memory>

#include "classes/filer.h"
#include "classes/streams.h"
#include "platform/controls/controls_test_util.h"
#include "stdctrls/imgctrls.h"

using namespace vcl;
using namespace win;

namespace {
struct ImageTest : WinTest {
    TForm* form = nullptr;
    void SetUp() override {
        form = NewForm(400, 300);
        form->SetColor(clWhite);
        form->Show();
        Application->ProcessMessages();
    }
    template <class T>
    T* AddGraphic(int l, int t, int w, int h) {
        T* c = Create<T>(form);
        c->SetParent(form);
        c->SetBounds(l, t, w, h);
        return c;
    }
    // The form's client pixels now.
    std::unique_ptr<TBitmap> Shot() { return std::unique_ptr<TBitmap>(RenderForm(form, false)); }
    // A 24-bit bitmap w x h of colour fill with a 2x2 block of mark at (mx, my).
    static TOwned<TBitmap> Picture(int w, int h, TColor fill, TColor mark = clNone, int mx = 0,
                                   int my = 0) {
        TOwned<TBitmap> b = MakeOwned<TBitmap>();
        b->SetPixelFormat(pf24bit);
        b->SetSize(w, h);
        b->GetCanvas()->GetBrush()->SetColor(fill);
        b->GetCanvas()->FillRect(Rect(0, 0, w, h));
        if (mark != clNone) {
            b->GetCanvas()->GetBrush()->SetColor(mark);
            b->GetCanvas()->FillRect(Rect(mx, my, mx + 2, my + 2));
        }
        return b;
    }
};
}  // namespace

TEST_F(ImageTest, BevelShapesPutShadowAndHighlightOnTheirSides) {
    form->SetColor(clYellow);  // apart from the highlight's white
    const TColor sh = ColorToRGB(clBtnShadow), hi = ColorToRGB(clBtnHighlight), bg = clYellow;
    struct Probe {
        int x, y;
        TColor lowered;
    };
    const struct {
        TBevelShape shape;
        std::vector<Probe> probes;  // raised swaps shadow and highlight
    } cases[] = {
        {bsBox, {{0, 10, sh}, {10, 0, sh}, {39, 10, hi}, {10, 29, hi}, {10, 10, bg}}},
        {bsFrame, {{0, 10, sh}, {1, 10, hi}, {38, 10, sh}, {39, 10, hi}, {10, 10, bg}}},
        {bsTopLine, {{10, 0, sh}, {10, 1, hi}, {10, 2, bg}, {0, 10, bg}}},
        {bsBottomLine, {{10, 28, sh}, {10, 29, hi}, {10, 27, bg}}},
        {bsLeftLine, {{0, 10, sh}, {1, 10, hi}, {2, 10, bg}}},
        {bsRightLine, {{38, 10, sh}, {39, 10, hi}, {37, 10, bg}}},
        {bsSpacer, {{0, 0, bg}, {39, 29, bg}, {10, 10, bg}}},
    };
    auto* bevel = AddGraphic<TBevel>(20, 20, 40, 30);
    for (const auto& c : cases) {
        for (TBevelStyle style : {bsLowered, bsRaised}) {
            bevel->SetShape(c.shape);
            bevel->SetStyle(style);
            auto img = Shot();
            for (const Probe& p : c.probes) {
                TColor want = p.lowered;
                if (style == bsRaised && want != bg) want = want == sh ? hi : sh;
                EXPECT_EQ(img->GetPixel(20 + p.x, 20 + p.y) & 0xFFFFFF, want)
                    << int(c.shape) << " style " << int(style) << " at " << p.x << "," << p.y;
            }
        }
    }
}

TEST_F(ImageTest, PictureIsPlacedAsItIsCentredOrStretched) {
    auto* img = AddGraphic<TImage>(10, 10, 100, 80);
    auto pic = Picture(20, 10, clBlue, clRed, 18, 8);
    img->GetPicture()->SetGraphic(pic.get());
    EXPECT_FALSE(img->GetControlStyle().Contains(csOpaque));  // smaller than the control
    const struct {
        bool center, stretch;
        TRect dest;
    } cases[] = {
        {false, false, Rect(0, 0, 20, 10)},
        {true, false, Rect(40, 35, 60, 45)},
        {false, true, Rect(0, 0, 100, 80)},
        {true, true, Rect(0, 0, 100, 80)},
    };
    for (const auto& c : cases) {
        img->SetCenter(c.center);
        img->SetStretch(c.stretch);
        EXPECT_EQ(img->DestRect(), c.dest) << c.center << c.stretch;
        auto shot = Shot();
        TRect d = c.dest;
        EXPECT_EQ(shot->GetPixel(10 + d.Left + 1, 10 + d.Top + 1) & 0xFFFFFF, TColor(clBlue));
        // The red mark sits in the picture's bottom-right corner however it is placed.
        EXPECT_EQ(shot->GetPixel(10 + d.Right - 1, 10 + d.Bottom - 1) & 0xFFFFFF, TColor(clRed));
        if (!c.stretch) {
            EXPECT_EQ(shot->GetPixel(10 + d.Right + 2, 10 + d.Bottom + 2) & 0xFFFFFF, TColor(clWhite));
        }
    }
    EXPECT_TRUE(img->GetControlStyle().Contains(csOpaque));  // stretched over the whole
}

TEST_F(ImageTest, TransparentImagesLetTheBackgroundThroughAndAutoSizeFollowsThePicture) {
    auto* img = AddGraphic<TImage>(10, 10, 50, 50);
    img->SetAutoSize(true);
    // The bottom-left pixel's colour (green) is the transparent one.
    auto pic = Picture(30, 20, clLime, clRed, 10, 5);
    img->GetPicture()->SetGraphic(pic.get());
    EXPECT_EQ(img->GetWidth(), 30);
    EXPECT_EQ(img->GetHeight(), 20);
    EXPECT_TRUE(img->GetControlStyle().Contains(csOpaque));
    auto shot = Shot();
    EXPECT_EQ(shot->GetPixel(12, 12) & 0xFFFFFF, TColor(clLime));
    img->SetTransparent(true);
    EXPECT_TRUE(img->GetPicture()->GetGraphic()->GetTransparent());
    EXPECT_FALSE(img->GetControlStyle().Contains(csOpaque));
    shot = Shot();
    EXPECT_EQ(shot->GetPixel(12, 12) & 0xFFFFFF, TColor(clWhite));
    EXPECT_EQ(shot->GetPixel(20, 15) & 0xFFFFFF, TColor(clRed));
    // A new picture keeps the image's transparency and size rule.
    auto bigger = Picture(40, 30, clLime);
    img->GetPicture()->SetGraphic(bigger.get());
    EXPECT_TRUE(img->GetPicture()->GetGraphic()->GetTransparent());
    EXPECT_EQ(img->GetWidth(), 40);
    // Drawing on the canvas draws into the picture's bitmap.
    img->GetCanvas()->GetBrush()->SetColor(clNavy);
    img->GetCanvas()->FillRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(img->GetPicture()->GetBitmap()->GetPixel(1, 1) & 0xFFFFFF, TColor(clNavy));
    // Only a bitmap can be drawn on.
    TOwned<TPngImage> png = MakeOwned<TPngImage>();
    png->Assign(pic.get());
    img->GetPicture()->SetGraphic(png.get());
    EXPECT_THROW(img->GetCanvas(), EInvalidOperation);
}

TEST_F(ImageTest, PictureRoundTripsThroughFormFilesInItsOwnFormat) {
    RegisterClasses({&TImage::StaticClass()});
    form = NewForm(400, 300);  // not shown: written and read forms agree on Visible
    form->SetName("Pictures");
    auto pic = Picture(6, 4, clYellow, clPurple, 2, 1);
    auto* bmpImage = AddGraphic<TImage>(0, 0, 10, 10);
    bmpImage->SetName("AsBitmap");
    bmpImage->GetPicture()->SetGraphic(pic.get());
    bmpImage->SetStretch(true);
    auto* pngImage = AddGraphic<TImage>(20, 0, 10, 10);
    pngImage->SetName("AsPng");
    TOwned<TPngImage> png = MakeOwned<TPngImage>();
    png->Assign(pic.get());
    pngImage->GetPicture()->SetGraphic(png.get());
    pngImage->SetCenter(true);
    AddGraphic<TImage>(40, 0, 10, 10)->SetName("Empty");
    std::string text = ComponentToText(form);
    EXPECT_NE(text.find("Picture.Data = {\n      07544269746D6170"), std::string::npos) << text;
    EXPECT_EQ(text.find("Picture.Data", text.find("object Empty")), std::string::npos);

    TForm* g = NewForm(400, 300);
    ReadComponentFromText(text, g);
    EXPECT_EQ(ComponentToText(g), text);
    auto* b2 = dynamic_cast<TImage*>(g->FindComponent("AsBitmap"));
    ASSERT_NE(b2, nullptr);
    EXPECT_TRUE(b2->GetStretch());
    ASSERT_NE(dynamic_cast<TBitmap*>(b2->GetPicture()->GetGraphic()), nullptr);
    EXPECT_EQ(b2->GetPicture()->GetBitmap()->GetPixel(2, 1) & 0xFFFFFF, TColor(clPurple));
    auto* p2 = dynamic_cast<TImage*>(g->FindComponent("AsPng"));
    ASSERT_NE(dynamic_cast<TPngImage*>(p2->GetPicture()->GetGraphic()), nullptr);
    EXPECT_EQ(p2->GetPicture()->GetWidth(), 6);

    // Damaged picture data is refused with a read error naming the form, not taken half.
    std::string bad = text;
    size_t at = bad.find("424D");  // the BMP signature after the class name
    ASSERT_NE(at, std::string::npos);
    bad.replace(at, 4, "0000");
    TForm* h = NewForm(400, 300);
    EXPECT_THROW(ReadComponentFromText(bad, h), Exception);
}
