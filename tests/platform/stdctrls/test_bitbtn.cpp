// The bit button: kinds with their captions, glyphs and modal results; NumGlyphs; layout.
#include "platform/controls/controls_test_util.h"
#include "stdctrls/btns.h"

using namespace vcl;
using namespace win;

namespace {
struct BitBtnTest : WinTest {
    TForm* form = nullptr;
    void SetUp() override {
        form = NewForm(400, 300);
        form->Show();
        Application->ProcessMessages();
    }
};
}  // namespace

TEST_F(BitBtnTest, KindsGiveStandardCaptionsGlyphsAndModalResults) {
    const struct {
        TBitBtnKind kind;
        const char* caption;
        int modalResult;
        bool isDefault, isCancel;
    } kinds[] = {
        {bkOK, "OK", mrOk, true, false},         {bkCancel, "Cancel", mrCancel, false, true},
        {bkHelp, "&Help", mrNone, false, false}, {bkYes, "&Yes", mrYes, true, false},
        {bkNo, "&No", mrNo, false, true},        {bkClose, "&Close", mrNone, false, false},
        {bkAbort, "Abort", mrAbort, false, false}, {bkRetry, "&Retry", mrRetry, false, false},
        {bkIgnore, "&Ignore", mrIgnore, false, false}, {bkAll, "&All", mrAll, false, false},
    };
    for (const auto& k : kinds) {
        auto* b = Add<TBitBtn>(form, 10, 10, 75, 25);
        b->SetKind(k.kind);
        EXPECT_EQ(b->GetCaption(), k.caption);
        EXPECT_EQ(b->GetModalResult(), k.modalResult) << k.caption;
        EXPECT_EQ(b->GetDefault(), k.isDefault) << k.caption;
        EXPECT_EQ(b->GetCancel(), k.isCancel) << k.caption;
        // Every kind has a glyph of two images: up and disabled.
        EXPECT_EQ(b->GetGlyph()->GetWidth(), 2 * b->GetGlyph()->GetHeight()) << k.caption;
        EXPECT_EQ(b->GetNumGlyphs(), 2);
        EXPECT_FALSE(b->IsCustomGlyph());
        b->Free();
    }
    // A caption of one's own keeps the kind.
    auto* b = Add<TBitBtn>(form, 10, 10, 75, 25);
    b->SetKind(bkOK);
    b->SetCaption("&Save");
    EXPECT_EQ(b->GetKind(), bkOK);
    EXPECT_TRUE(b->IsCustomCaption());
    // Back to a custom button: the glyph shown becomes its own and is kept in form files.
    b->SetKind(bkCustom);
    EXPECT_FALSE(b->GetGlyph()->GetEmpty());
    EXPECT_TRUE(b->IsCustomGlyph());
    EXPECT_EQ(b->GetCaption(), "&Save");
}

TEST_F(BitBtnTest, ModalResultClosesTheModalFormAndCloseKindClosesItsForm) {
    TForm* dlg = NewForm(300, 200, "Dialog");
    auto* ok = Add<TBitBtn>(dlg, 10, 10, 75, 25);
    ok->SetKind(bkOK);
    auto* help = Add<TBitBtn>(dlg, 100, 10, 75, 25);
    help->SetKind(bkHelp);
    int helpClicks = 0;
    help->OnClick = [&](TObject*) { ++helpClicks; };
    vt::ExpectModal([&](TCustomForm&) {
        vt::Click(help);
        EXPECT_EQ(dlg->GetModalResult(), mrNone);  // help leaves the dialog open
        vt::Click(ok);
    });
    EXPECT_EQ(dlg->ShowModal(), mrOk);
    EXPECT_EQ(helpClicks, 1);

    auto* close = Add<TBitBtn>(form, 10, 10, 75, 25);
    close->SetKind(bkClose);
    int clicks = 0;
    close->OnClick = [&](TObject*) { ++clicks; };
    vt::Click(close);
    Application->ProcessMessages();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(form->GetVisible());
}

TEST_F(BitBtnTest, NumGlyphsIsClampedAndFollowsTheGlyphsShape) {
    auto* b = Add<TBitBtn>(form, 10, 10, 100, 30);
    const struct {
        int width, height, expected;
    } glyphs[] = {{16, 16, 1}, {32, 16, 2}, {48, 16, 3}, {64, 16, 4}, {80, 16, 4}, {20, 16, 4}};
    for (const auto& g : glyphs) {
        TOwned<TBitmap> bmp = MakeOwned<TBitmap>();
        bmp->SetSize(g.width, g.height);
        b->SetGlyph(bmp.get());
        EXPECT_EQ(b->GetNumGlyphs(), g.expected) << g.width;  // 20 wide: not a multiple, kept
    }
    for (int n : {-3, 0, 1, 4, 5, 100}) {
        b->SetNumGlyphs(n);
        EXPECT_EQ(b->GetNumGlyphs(), std::clamp(n, 1, 4));
    }
    EXPECT_TRUE(b->IsCustomGlyph());
}

TEST_F(BitBtnTest, LayoutMarginAndSpacingPlaceGlyphAndCaption) {
    auto* b = Add<TBitBtn>(form, 10, 10, 120, 40);
    b->SetCaption("Go");
    TOwned<TBitmap> bmp = MakeOwned<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(16, 16);
    bmp->GetCanvas()->GetBrush()->SetColor(clRed);
    bmp->GetCanvas()->FillRect(Rect(0, 0, 16, 16));
    bmp->GetCanvas()->SetPixels(0, 15, clOlive);
    b->SetGlyph(bmp.get());
    auto textRect = [&] {
        for (const TCanvasOp& op : vt::PaintLog(b))
            if (op.Kind == ckDrawText && op.Text == "Go" && !(op.Flags & DT_CALCRECT)) return op.Rect;
        return TRect{};
    };
    // Margin 4 from the left (inside the 2-pixel edge), Spacing 4 between glyph and text.
    b->SetMargin(4);
    EXPECT_EQ(textRect().Left, 2 + 4 + 16 + 4);
    b->SetSpacing(10);
    EXPECT_EQ(textRect().Left, 2 + 4 + 16 + 10);
    // Glyph right: the text ends before it.
    b->SetLayout(blGlyphRight);
    EXPECT_EQ(textRect().Right, 120 - 2 - 4 - 16 - 10);
    // Glyph on top: the text lies under it.
    b->SetLayout(blGlyphTop);
    b->SetMargin(2);
    b->SetSpacing(0);
    EXPECT_EQ(textRect().Top, 2 + 2 + 16);
    // Centred (Margin -1): equal room on both sides of glyph and text together.
    b->SetLayout(blGlyphLeft);
    b->SetMargin(-1);
    b->SetSpacing(4);
    TRect t = textRect();
    int left = t.Left - 4 - 16 - 2, right = 120 - 2 - t.Right;
    EXPECT_LE(std::abs(left - right), 1);
}
