// The progress bar's range and steps, and the track bar driven by the keys and the mouse.
#include <algorithm>
#include <memory>

#include "classes/filer.h"
#include "platform/controls/controls_test_util.h"
#include "stdctrls/comctrls.h"

using namespace vcl;
using namespace win;

namespace {
struct RangeTest : WinTest {
    TForm* form = nullptr;
    void SetUp() override {
        form = NewForm(400, 300);
        form->Show();
        Application->ProcessMessages();
    }
};
}  // namespace

TEST_F(RangeTest, ProgressBarClampsStepsAndWrapsRound) {
    auto* pb = Add<TProgressBar>(form, 10, 10, 204, 20);
    pb->SetPosition(150);
    EXPECT_EQ(pb->GetPosition(), 100);
    pb->SetPosition(-5);
    EXPECT_EQ(pb->GetPosition(), 0);
    const struct {
        int from, step;
        int after;
    } steps[] = {
        {80, 10, 90}, {90, 10, 100}, {100, 10, 10}, {95, 30, 25}, {5, -10, 95}, {0, 250, 50},
    };
    for (const auto& s : steps) {
        pb->SetPosition(s.from);
        pb->SetStep(s.step);
        pb->StepIt();
        EXPECT_EQ(pb->GetPosition(), s.after) << s.from << "+" << s.step;
    }
    pb->SetPosition(90);
    pb->StepBy(30);
    EXPECT_EQ(pb->GetPosition(), 100);
    pb->StepBy(-500);
    EXPECT_EQ(pb->GetPosition(), 0);
    EXPECT_THROW(pb->SetMin(101), EInvalidOperation);
    EXPECT_THROW(pb->SetMax(-1), EInvalidOperation);
    // The bar fills its share of the inside (2 pixels of frame and gap each side).
    pb->SetPosition(50);
    EXPECT_EQ(pb->FilledRect(), Rect(2, 2, 102, 18));
    pb->SetMin(50);
    EXPECT_EQ(pb->GetPosition(), 50);
    EXPECT_EQ(pb->FilledRect().Width(), 0);
    pb->SetMin(0);
    pb->SetPosition(100);
    pb->SetOrientation(pbVertical);
    EXPECT_EQ(pb->GetWidth(), 20);
    pb->SetPosition(25);
    EXPECT_EQ(pb->FilledRect(), Rect(2, 202 - 50, 18, 202));  // from the bottom

    // Painted: blocks in the highlight colour with gaps, or one piece when smooth.
    pb->SetOrientation(pbHorizontal);
    pb->SetPosition(100);
    auto isBar = [&](std::unique_ptr<TBitmap>& img, int x) {
        return (img->GetPixel(10 + x, 20) & 0xFFFFFF) == ColorToRGB(clHighlight);
    };
    std::unique_ptr<TBitmap> img(RenderForm(form, false));
    int gaps = 0;
    for (int x = 2; x < 202; ++x) gaps += !isBar(img, x);
    EXPECT_GT(gaps, 10);
    pb->SetSmooth(true);
    img.reset(RenderForm(form, false));
    gaps = 0;
    for (int x = 2; x < 202; ++x) gaps += !isBar(img, x);
    EXPECT_EQ(gaps, 0);
}

TEST_F(RangeTest, TrackBarKeysMoveTheThumbAndOnlyUserMovesReportAChange) {
    auto* tb = Add<TTrackBar>(form, 10, 10, 200, 45);
    tb->SetMax(20);
    tb->SetPageSize(5);
    std::vector<int> changes;
    tb->OnChange = [&](TObject*) { changes.push_back(tb->GetPosition()); };
    tb->SetPosition(10);  // code: no change event
    tb->SetFocus();
    const struct {
        uint16_t key;
        int after;
    } keys[] = {
        {VK_RIGHT, 11}, {VK_DOWN, 12}, {VK_LEFT, 11}, {VK_UP, 10}, {VK_NEXT, 15},
        {VK_NEXT, 20},  {VK_NEXT, 20}, {VK_PRIOR, 15}, {VK_HOME, 0}, {VK_LEFT, 0}, {VK_END, 20},
    };
    for (const auto& k : keys) {
        vt::PressKey(k.key);
        EXPECT_EQ(tb->GetPosition(), k.after) << k.key;
    }
    EXPECT_EQ(changes, (std::vector<int>{11, 12, 11, 10, 15, 20, 15, 0, 20}));
    EXPECT_TRUE(tb->Focused());  // the arrows stayed with the track bar
    tb->SetPosition(99);
    EXPECT_EQ(tb->GetPosition(), 20);
    EXPECT_THROW(tb->SetMax(-1), EInvalidOperation);
}

TEST_F(RangeTest, TrackBarThumbFollowsTheMouseBothWays) {
    for (TTrackBarOrientation o : {trHorizontal, trVertical}) {
        auto* tb = Add<TTrackBar>(form, 10, 10, 200, 45);
        tb->SetOrientation(o);
        EXPECT_EQ(tb->GetWidth(), o == trVertical ? 45 : 200);
        tb->SetMax(10);
        tb->SetPageSize(3);
        int changes = 0;
        tb->OnChange = [&](TObject*) { ++changes; };
        auto pt = [&](int along) {
            TRect th = tb->ThumbRect();
            int across = o == trVertical ? (th.Left + th.Right) / 2 : (th.Top + th.Bottom) / 2;
            return o == trVertical ? TPoint{across, along} : TPoint{along, across};
        };
        // Dragging the thumb: the position under the pointer.
        TPoint from = pt(tb->PositionToPixel(0));
        vt::MouseDown(tb, mbLeft, from.X, from.Y);
        EXPECT_TRUE(tb->Focused());
        TPoint mid = pt(tb->PositionToPixel(7));
        vt::MouseMove(tb, mid.X, mid.Y, {ssLeft});
        EXPECT_EQ(tb->GetPosition(), 7) << int(o);
        TPoint beyond = pt(1000);
        vt::MouseMove(tb, beyond.X, beyond.Y, {ssLeft});
        EXPECT_EQ(tb->GetPosition(), 10);
        vt::MouseUp(tb, mbLeft, beyond.X, beyond.Y);
        // A click on the channel before the thumb moves it a page back.
        TPoint before = pt(tb->PositionToPixel(1));
        vt::Click(tb, before.X, before.Y);
        EXPECT_EQ(tb->GetPosition(), 7);
        EXPECT_EQ(changes, 3);
        // Pixels and positions agree at the ends and in between.
        for (int p : {0, 3, 10}) EXPECT_EQ(tb->PixelToPosition(tb->PositionToPixel(p)), p);
        tb->Free();
    }
}

TEST_F(RangeTest, HoldingThePressOnTheChannelPagesUntilTheThumbReachesThePointer) {
    auto* tb = Add<TTrackBar>(form, 10, 10, 300, 45);
    tb->SetMax(30);
    tb->SetPageSize(4);
    std::vector<int> changes;
    tb->OnChange = [&](TObject*) { changes.push_back(tb->GetPosition()); };
    TRect ch = tb->ChannelRect();
    int y = (ch.Top + ch.Bottom) / 2, x = tb->PositionToPixel(17);
    vt::MouseDown(tb, mbLeft, x, y);
    EXPECT_EQ(changes, (std::vector<int>{4}));
    clock.Advance(300);  // not yet: the first repeat waits as a held scroll bar does
    EXPECT_EQ(changes.size(), 1u);
    clock.Advance(100);
    EXPECT_EQ(changes, (std::vector<int>{4, 8}));
    clock.Advance(1000);  // then quickly, until the thumb reaches the pointer (a page may pass it)
    EXPECT_EQ(changes, (std::vector<int>{4, 8, 12, 16, 20}));
    // Moved on while held, the pointer draws the thumb after it again.
    vt::MouseMove(tb, tb->PositionToPixel(28), y, {ssLeft});
    clock.Advance(1000);
    EXPECT_EQ(changes, (std::vector<int>{4, 8, 12, 16, 20, 24, 28}));
    vt::MouseUp(tb, mbLeft, tb->PositionToPixel(28), y);
    clock.Advance(1000);
    EXPECT_EQ(changes.size(), 7u);
}

TEST_F(RangeTest, TicksFollowTheFrequencyOrTheTicksSetAndTheirSides) {
    auto* tb = Add<TTrackBar>(form, 10, 10, 200, 45);
    tb->SetFrequency(2);
    // Tick marks: lines in the button text colour, across the channel (vertical lines here).
    auto ticks = [&] {
        std::vector<int> xs;
        for (const TCanvasOp& op : vt::PaintLog(tb))
            if (op.Kind == ckLine && op.PenColor == clBtnText) xs.push_back(op.Rect.Left);
        return xs;
    };
    auto at = [&](std::vector<int> positions) {
        std::vector<int> xs;
        for (int p : positions) xs.push_back(tb->PositionToPixel(p));
        return xs;
    };
    auto sorted = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(ticks()), sorted(at({0, 10, 2, 4, 6, 8})));
    tb->SetTickMarks(tmBoth);
    EXPECT_EQ(ticks().size(), 12u);
    tb->SetTickMarks(tmTopLeft);
    tb->SetTickStyle(tsManual);
    tb->SetTick(3);
    tb->SetTick(7);
    tb->SetTick(99);  // outside the range: ignored
    EXPECT_EQ(sorted(ticks()), sorted(at({0, 10, 3, 7})));
    tb->SetTickStyle(tsNone);
    EXPECT_TRUE(ticks().empty());
}

TEST_F(RangeTest, RangeControlsRoundTripThroughFormFiles) {
    RegisterClasses({&TTrackBar::StaticClass(), &TProgressBar::StaticClass()});
    form = NewForm(400, 300);  // not shown: written and read forms agree on Visible
    form->SetName("Ranges");
    auto* tb = Add<TTrackBar>(form, 10, 10, 150, 45);
    tb->SetName("Track");
    tb->SetOrientation(trVertical);  // turns it to 45 x 150
    tb->SetMin(-5);
    tb->SetMax(50);
    tb->SetPosition(40);
    tb->SetFrequency(5);
    tb->SetTickMarks(tmBoth);
    tb->SetSelStart(10);
    tb->SetSelEnd(20);
    auto* pb = Add<TProgressBar>(form, 60, 10, 150, 16);
    pb->SetName("Progress");
    pb->SetMin(10);
    pb->SetMax(20);
    pb->SetPosition(15);
    pb->SetSmooth(true);
    pb->SetStep(2);
    std::string text = ComponentToText(form);
    TForm* g = NewForm(400, 300);
    ReadComponentFromText(text, g);
    EXPECT_EQ(ComponentToText(g), text);
    auto* tb2 = dynamic_cast<TTrackBar*>(g->FindComponent("Track"));
    ASSERT_NE(tb2, nullptr);
    // Position was read before Max, yet it is kept.
    EXPECT_EQ(tb2->GetPosition(), 40);
    EXPECT_EQ(tb2->GetMin(), -5);
    EXPECT_EQ(tb2->GetOrientation(), trVertical);
    EXPECT_EQ(tb2->GetHeight(), 150);
    auto* pb2 = dynamic_cast<TProgressBar*>(g->FindComponent("Progress"));
    EXPECT_EQ(pb2->GetPosition(), 15);
    EXPECT_TRUE(pb2->GetSmooth());
}
