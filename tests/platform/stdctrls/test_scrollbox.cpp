// The scroll box: ranges from the children or from the program, the window's scroll bars
// moving the children, and scroll messages a descendant takes over.
#include "classes/filer.h"
#include "controls/edit.h"
#include "platform/controls/controls_test_util.h"
#include "stdctrls/scrollbox.h"

using namespace vcl;
using namespace win;

namespace {
struct ScrollBoxTest : WinTest {
    TForm* form = nullptr;
    void SetUp() override {
        form = NewForm(500, 400);
        form->Show();
        Application->ProcessMessages();
    }
};

// Notes each vertical scroll message with the position before and after the platform's
// handling, as a descendant repositioning its own parts would.
class TLoggingBox : public TScrollBox {
    DBV_CLASS(TLoggingBox, TScrollBox)
public:
    explicit TLoggingBox(TComponent* AOwner) : TScrollBox(AOwner) {}
    std::vector<std::pair<int, int>> log;

protected:
    void WMVScroll(TMessage& M) override {
        int before = GetVertScrollBar()->GetPosition();
        TScrollBox::WMVScroll(M);
        log.emplace_back(before, GetVertScrollBar()->GetPosition());
    }
};
DBV_IMPLEMENT_CLASS(TLoggingBox)
}  // namespace

TEST_F(ScrollBoxTest, RangesFollowTheChildrenAndTheBarsScrollThem) {
    auto* box = Add<TScrollBox>(form, 10, 10, 200, 150);
    box->GetVertScrollBar()->SetMargin(5);
    auto* near = Add<TPanel>(box, 10, 10, 50, 30);
    auto* far = Add<TPanel>(box, 20, 400, 100, 40);
    Application->ProcessMessages();
    TControlScrollBar* v = box->GetVertScrollBar();
    TControlScrollBar* h = box->GetHorzScrollBar();
    EXPECT_EQ(v->GetRange(), 445);
    EXPECT_EQ(h->GetRange(), 120);
    EXPECT_TRUE(v->IsScrollBarVisible());
    EXPECT_FALSE(h->IsScrollBarVisible());
    // The client area lost the vertical bar's width (the border stays round it).
    int cx = GetSystemMetrics(SM_CXVSCROLL), edge = GetSystemMetrics(SM_CXEDGE);
    EXPECT_EQ(box->GetClientWidth(), 200 - 2 * edge - cx);
    int clientH = box->GetClientHeight();
    EXPECT_EQ(v->ScrollLimit(), 445 - clientH);

    vt::ScrollBarClick(box, SB_VERT, SB_LINEDOWN);
    EXPECT_EQ(v->GetPosition(), 8);
    EXPECT_EQ(near->GetTop(), 2);
    EXPECT_EQ(far->GetTop(), 392);
    vt::ScrollBarClick(box, SB_VERT, SB_PAGEDOWN);
    EXPECT_EQ(v->GetPosition(), 8 + clientH);
    EXPECT_EQ(GetScrollPos(box->GetHandle(), SB_VERT), 8 + clientH);
    vt::DragScrollThumb(box, SB_VERT, 100, 3);
    EXPECT_NEAR(v->GetPosition(), 100, 2);  // as near as a thumb pixel reaches
    EXPECT_EQ(near->GetTop(), 10 - v->GetPosition());
    // Scrolling stops at the end: the far child's bottom then meets the margin.
    box->Perform(WM_VSCROLL, ScrollWParam(SB_BOTTOM, 0), 0);
    EXPECT_EQ(v->GetPosition(), v->ScrollLimit());
    EXPECT_EQ(far->GetTop() + far->GetHeight() + 5, clientH);
    // A range computed again while scrolled counts the children where they lie unscrolled.
    far->SetHeight(60);
    EXPECT_EQ(v->GetRange(), 465);
    v->SetPosition(0);
    EXPECT_EQ(near->GetTop(), 10);
    // Removing what lay far away takes the range and the bar away.
    far->Free();
    Application->ProcessMessages();
    EXPECT_EQ(v->GetRange(), 45);
    EXPECT_FALSE(v->IsScrollBarVisible());
    EXPECT_EQ(box->GetClientWidth(), 200 - 2 * edge);
}

TEST_F(ScrollBoxTest, ProgramSetRangeScrollsToTheEndAndAlignedRowsSpanTheRange) {
    auto* box = Add<TScrollBox>(form, 10, 10, 300, 120);
    box->SetAutoScroll(false);
    // Rows laid out from the top, one under the other, as a list editor does.
    const int rowH = 27;
    std::vector<TPanel*> rows;
    for (int i = 0; i < 10; ++i) {
        auto* row = Add<TPanel>(box, 0, i * rowH, 10, rowH);
        row->SetAlign(alTop);
        rows.push_back(row);
    }
    TControlScrollBar* v = box->GetVertScrollBar();
    EXPECT_EQ(v->GetRange(), 0);  // not computed without AutoScroll
    EXPECT_FALSE(v->IsScrollBarVisible());
    v->SetRange(10 * rowH);
    EXPECT_TRUE(v->IsScrollBarVisible());
    EXPECT_EQ(rows[0]->GetWidth(), box->GetClientWidth());  // narrowed for the bar
    v->SetPosition(v->GetRange());  // "to the end"
    EXPECT_EQ(v->GetPosition(), 10 * rowH - box->GetClientHeight());
    EXPECT_EQ(rows.back()->GetTop() + rowH, box->GetClientHeight());
    EXPECT_EQ(rows[0]->GetTop(), -v->GetPosition());
    // Aligned rows keep the width of the client area and stay in order after a realign.
    box->Realign();
    EXPECT_EQ(rows[0]->GetTop(), -v->GetPosition());
    EXPECT_EQ(rows[3]->GetWidth(), box->GetClientWidth());
    EXPECT_EQ(v->GetRange(), 10 * rowH);
    // A range shorter than the position brings the position back.
    v->SetRange(5 * rowH);
    EXPECT_EQ(v->GetPosition(), 5 * rowH - box->GetClientHeight());
    v->SetRange(0);
    EXPECT_EQ(v->GetPosition(), 0);
    EXPECT_EQ(rows[0]->GetTop(), 0);
}

TEST_F(ScrollBoxTest, ADescendantSeesEveryScrollMessageAroundTheScroll) {
    auto* box = Add<TLoggingBox>(form, 10, 10, 200, 100);
    Add<TPanel>(box, 0, 0, 50, 500);
    Application->ProcessMessages();
    vt::ScrollBarClick(box, SB_VERT, SB_LINEDOWN);
    vt::ScrollBarClick(box, SB_VERT, SB_LINEDOWN);
    vt::ScrollBarClick(box, SB_VERT, SB_LINEUP);
    ASSERT_GE(box->log.size(), 3u);
    std::vector<std::pair<int, int>> moved;
    for (auto& e : box->log)
        if (e.first != e.second) moved.push_back(e);
    EXPECT_EQ(moved, (std::vector<std::pair<int, int>>{{0, 8}, {8, 16}, {16, 8}}));
    // Without Tracking the thumb moves the contents only when it is let go.
    box->log.clear();
    box->Perform(WM_VSCROLL, ScrollWParam(SB_THUMBTRACK, 40), ScrollLParam(40));
    EXPECT_EQ(box->GetVertScrollBar()->GetPosition(), 8);
    box->GetVertScrollBar()->SetTracking(true);
    box->Perform(WM_VSCROLL, ScrollWParam(SB_THUMBTRACK, 40), ScrollLParam(40));
    EXPECT_EQ(box->GetVertScrollBar()->GetPosition(), 40);
}

TEST_F(ScrollBoxTest, AChildTakingTheFocusIsScrolledIntoView) {
    auto* box = Add<TScrollBox>(form, 10, 10, 200, 100);
    auto* a = Add<TEdit>(box, 0, 0, 40, 21);
    auto* inner = Add<TPanel>(box, 250, 200, 100, 80);
    auto* b = Add<TEdit>(inner, 10, 50, 40, 21);  // inside a panel inside the box
    Application->ProcessMessages();
    box->ScrollInView(inner);
    EXPECT_LE(inner->GetLeft() + inner->GetWidth(), box->GetClientWidth());
    EXPECT_LE(inner->GetTop() + inner->GetHeight(), box->GetClientHeight());
    box->ScrollInView(a);
    EXPECT_EQ(a->GetLeft(), 0);
    EXPECT_EQ(a->GetTop(), 0);
    // Tabbing to a control out of view brings it in; back again brings the first back.
    a->SetFocus();
    vt::PressKey(VK_TAB);
    ASSERT_TRUE(b->Focused());
    TPoint tl = box->ScreenToClient(b->ClientToScreen({0, 0}));  // b's client area
    tl.X -= b->NonClientInsets().Left;                               // b's outer corner
    tl.Y -= b->NonClientInsets().Top;
    EXPECT_GE(tl.Y, 0);
    EXPECT_LE(tl.Y + b->GetHeight(), box->GetClientHeight());
    EXPECT_LE(tl.X + b->GetWidth(), box->GetClientWidth());
    vt::PressKey(VK_TAB, {ssShift});
    ASSERT_TRUE(a->Focused());
    EXPECT_EQ(a->GetTop(), 0);
    // The wheel over a focused control without a bar of its own scrolls the box.
    int before = box->GetVertScrollBar()->GetPosition();
    vt::MouseWheel(-WHEEL_DELTA);
    EXPECT_EQ(box->GetVertScrollBar()->GetPosition(), before + 3 * 8);
    box->GetVertScrollBar()->SetPosition(0);
    // Without AutoScroll the box stays where the program put it.
    box->SetAutoScroll(false);
    box->GetVertScrollBar()->SetRange(400);
    vt::PressKey(VK_TAB);
    EXPECT_EQ(a->GetTop(), 0);
}

TEST_F(ScrollBoxTest, FormFilesKeepRangesOnlyWhenTheProgramOwnsThem) {
    RegisterClasses({&TScrollBox::StaticClass(), &TPanel::StaticClass()});
    form = NewForm(500, 400);  // not shown: written and read forms agree on Visible
    form->SetName("Holder");
    auto* autoBox = Add<TScrollBox>(form, 10, 10, 200, 100);
    autoBox->SetName("Auto");
    Add<TPanel>(autoBox, 0, 300, 20, 20)->SetName("Deep");
    auto* fixed = Add<TScrollBox>(form, 220, 10, 200, 100);
    fixed->SetName("Fixed");
    fixed->SetAutoScroll(false);
    fixed->SetBorderStyle(bsNone);
    fixed->GetVertScrollBar()->SetRange(400);
    fixed->GetVertScrollBar()->SetPosition(50);
    fixed->GetHorzScrollBar()->SetIncrement(16);
    std::string text = ComponentToText(form);
    size_t fixedAt = text.find("object Fixed");
    ASSERT_NE(fixedAt, std::string::npos);
    // Only the box without AutoScroll writes a range.
    EXPECT_EQ(text.find("Range ="), text.find("VertScrollBar.Range = 400", fixedAt) + 14) << text;
    EXPECT_NE(text.find("VertScrollBar.Position = 50", fixedAt), std::string::npos) << text;
    EXPECT_NE(text.find("HorzScrollBar.Increment = 16", fixedAt), std::string::npos) << text;

    TForm* g = NewForm(500, 400);
    ReadComponentFromText(text, g);
    EXPECT_EQ(ComponentToText(g), text);
    auto* fixed2 = dynamic_cast<TScrollBox*>(g->FindComponent("Fixed"));
    ASSERT_NE(fixed2, nullptr);
    EXPECT_FALSE(fixed2->GetAutoScroll());
    EXPECT_EQ(fixed2->GetBorderStyle(), bsNone);
    EXPECT_EQ(fixed2->GetVertScrollBar()->GetRange(), 400);
    EXPECT_EQ(fixed2->GetVertScrollBar()->GetPosition(), 50);
    auto* auto2 = dynamic_cast<TScrollBox*>(g->FindComponent("Auto"));
    EXPECT_EQ(auto2->GetVertScrollBar()->GetRange(), 320);
}
