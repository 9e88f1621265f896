// The speed button: grouped-button rules, mouse tracking with the capture, flat hover and the
// glyph images shown per state.
#include "controls/windowbackend.h"
#include "platform/controls/controls_test_util.h"
#include "stdctrls/btns.h"

using namespace vcl;
using namespace win;

namespace {
struct SpeedButtonTest : WinTest {
    TForm* form = nullptr;
    void SetUp() override {
        form = NewForm(400, 300);
        form->SetColor(clBtnFace);
        form->Show();
        Application->ProcessMessages();
    }
    TSpeedButton* Button(TWinControl* parent, int x, int group, bool allowAllUp = false) {
        auto* b = Add<TSpeedButton>(parent, x, 10, 25, 25);
        b->SetGroupIndex(group);
        b->SetAllowAllUp(allowAllUp);
        return b;
    }
    // The colour at a client point of a control, as painted on its form's surface.
    TColor PixelAt(TControl* c, int x, int y) {
        Application->ProcessMessages();
        TBitmap* s = PaintedWindowSurface(form->GetHandle());
        TPoint p = c->ClientToScreen({x, y});
        TPoint o = form->ClientToScreen({0, 0});
        TRect nc = form->NonClientInsets();
        return s->GetPixel(p.X - o.X + nc.Left, p.Y - o.Y + nc.Top) & 0xFFFFFF;
    }
};
}  // namespace

TEST_F(SpeedButtonTest, GroupedButtonsFollowThePlatformsRules) {
    auto* a = Button(form, 10, 1);
    auto* b = Button(form, 40, 1);
    auto* loose = Button(form, 70, 0);
    auto* panel = Add<TPanel>(form, 10, 100, 200, 60);
    auto* elsewhere = Button(panel, 10, 1);  // same index, another parent: another group
    elsewhere->SetDown(true);
    int clicks = 0;
    a->OnClick = [&](TObject*) { ++clicks; };

    // A click latches the button and releases the others of its group.
    vt::Click(a);
    EXPECT_TRUE(a->GetDown());
    EXPECT_EQ(a->GetState(), bsExclusive);
    vt::Click(b);
    EXPECT_FALSE(a->GetDown());
    EXPECT_TRUE(b->GetDown());
    EXPECT_TRUE(elsewhere->GetDown());
    // Without AllowAllUp the latched button stays down, in code too.
    vt::Click(b);
    EXPECT_TRUE(b->GetDown());
    b->SetDown(false);
    EXPECT_TRUE(b->GetDown());
    // AllowAllUp is one setting for the whole group: the second click releases.
    a->SetAllowAllUp(true);
    EXPECT_TRUE(b->GetAllowAllUp());
    vt::Click(b);
    EXPECT_FALSE(b->GetDown());
    EXPECT_FALSE(a->GetDown());
    // A navigator-style button: each click flips AllowAllUp, then asks for the opposite of
    // Down; the first click latches, the second releases.
    auto* nav = Button(form, 120, 70, true);
    nav->OnClick = [&](TObject*) {};
    for (bool expected : {true, false, true}) {
        nav->SetAllowAllUp(!nav->GetAllowAllUp());
        nav->SetDown(!nav->GetDown());
        EXPECT_EQ(nav->GetDown(), expected);
    }
    // GroupIndex 0 never stays down.
    loose->SetDown(true);
    EXPECT_FALSE(loose->GetDown());
    vt::Click(loose);
    EXPECT_EQ(loose->GetState(), bsUp);
    EXPECT_EQ(clicks, 1);
}

TEST_F(SpeedButtonTest, ShowsDownOnlyWhileThePointerIsInsideWithTheCapture) {
    auto* b = Button(form, 10, 0);
    int clicks = 0;
    b->OnClick = [&](TObject*) { ++clicks; };
    vt::MouseMove(b, 5, 5);
    vt::MouseDown(b, mbLeft, 5, 5);
    EXPECT_EQ(b->GetState(), bsDown);
    EXPECT_EQ(GetCaptureControl(), b);
    vt::MouseMove(b, 60, 5);
    EXPECT_EQ(b->GetState(), bsUp);
    vt::MouseMove(b, 10, 10);
    EXPECT_EQ(b->GetState(), bsDown);
    vt::MouseMove(b, 10, 80);
    vt::MouseUp(b, mbLeft, 10, 80);
    EXPECT_EQ(b->GetState(), bsUp);
    EXPECT_EQ(clicks, 0);  // released outside
    vt::Click(b, 5, 5);
    EXPECT_EQ(clicks, 1);
    // A latched group button keeps its latched look while pressed again.
    b->SetGroupIndex(3);
    b->SetDown(true);
    vt::MouseDown(b, mbLeft, 5, 5);
    EXPECT_EQ(b->GetState(), bsExclusive);
    vt::MouseMove(b, 60, 5);
    EXPECT_EQ(b->GetState(), bsExclusive);
    vt::MouseUp(b, mbLeft, 60, 5);
    EXPECT_TRUE(b->GetDown());
    // Disabled: nothing.
    b->SetEnabled(false);
    vt::Click(b, 5, 5);
    EXPECT_EQ(clicks, 1);
}

TEST_F(SpeedButtonTest, FlatButtonShowsItsBorderOnlyUnderThePointer) {
    auto* b = Button(form, 10, 0);
    b->SetFlat(true);
    auto edges = [&] {
        int n = 0;
        for (const TCanvasOp& op : vt::PaintLog(b)) n += op.Kind == ckDrawEdge;
        return n;
    };
    vt::MouseAway();
    EXPECT_EQ(edges(), 0);
    vt::MouseMove(b, 5, 5);
    EXPECT_TRUE(b->MouseInControl());
    EXPECT_EQ(edges(), 1);
    vt::MouseMove(form, 300, 200);
    EXPECT_FALSE(b->MouseInControl());
    EXPECT_EQ(edges(), 0);
}

TEST_F(SpeedButtonTest, GlyphImagesPerState) {
    auto* b = Button(form, 10, 5, true);
    b->SetBounds(10, 10, 40, 40);
    // Four 8x8 images: red up, green disabled, blue down, yellow exclusive; olive corners
    // (the bottom-left pixel) are transparent.
    TOwned<TBitmap> g = MakeOwned<TBitmap>();
    g->SetPixelFormat(pf24bit);
    g->SetSize(32, 8);
    const TColor colours[] = {clRed, clLime, clBlue, clYellow};
    for (int i = 0; i < 4; ++i) {
        g->GetCanvas()->GetBrush()->SetColor(colours[i]);
        g->GetCanvas()->FillRect(Rect(i * 8, 0, i * 8 + 8, 8));
    }
    g->GetCanvas()->SetPixels(0, 7, clOlive);
    b->SetGlyph(g.get());
    EXPECT_EQ(b->GetNumGlyphs(), 4);
    b->SetNumGlyphs(9);
    EXPECT_EQ(b->GetNumGlyphs(), 4);
    b->SetNumGlyphs(0);
    EXPECT_EQ(b->GetNumGlyphs(), 1);
    b->SetNumGlyphs(4);
    // The glyph is centred (no caption); the down look shifts it one pixel.
    const int cx = 20, cy = 20;
    EXPECT_EQ(PixelAt(b, cx, cy), TColor(clRed));
    vt::MouseDown(b, mbLeft, 5, 5);
    EXPECT_EQ(PixelAt(b, cx, cy), TColor(clBlue));
    vt::MouseUp(b, mbLeft, 5, 5);
    EXPECT_TRUE(b->GetDown());
    EXPECT_EQ(PixelAt(b, cx, cy), TColor(clYellow));
    b->SetDown(false);
    b->SetEnabled(false);
    EXPECT_EQ(PixelAt(b, cx, cy), TColor(clLime));
    // With one image, the disabled look is drawn from it (no red left).
    b->SetNumGlyphs(1);
    EXPECT_NE(PixelAt(b, cx, cy), TColor(clRed));
}

// Random clicks, Down and AllowAllUp on two groups of one parent: at most one button of a
// group is down, the group shares AllowAllUp, and without it a group never goes all up.
TEST_F(SpeedButtonTest, RandomUseKeepsGroupRules) {
    std::vector<TSpeedButton*> all;
    for (int i = 0; i < 6; ++i) all.push_back(Button(form, 10 + 30 * i, i < 4 ? 1 : 2));
    uint32_t seed = 7;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    auto downIn = [&](int group) {
        int n = 0;
        for (auto* b : all) n += b->GetGroupIndex() == group && b->GetDown();
        return n;
    };
    for (int step = 0; step < 2000; ++step) {
        TSpeedButton* b = all[size_t(rnd(6))];
        int group = b->GetGroupIndex();
        bool couldRelease = b->GetAllowAllUp() || downIn(group) == 0;
        switch (rnd(3)) {
            case 0: vt::Click(b); break;
            case 1: b->SetDown(rnd(2) == 0); break;
            default: b->SetAllowAllUp(rnd(2) == 0); couldRelease = true; break;
        }
        for (int g : {1, 2}) {
            ASSERT_LE(downIn(g), 1) << step;
            bool allow = false;
            bool first = true;
            for (auto* o : all) {
                if (o->GetGroupIndex() != g) continue;
                if (first) allow = o->GetAllowAllUp();
                first = false;
                ASSERT_EQ(o->GetAllowAllUp(), allow) << step;
            }
        }
        if (!couldRelease) {
            ASSERT_EQ(downIn(group), 1) << step;
        }
        for (auto* o : all) ASSERT_EQ(o->GetState(), o->GetDown() ? bsExclusive : bsUp) << step;
    }
}
