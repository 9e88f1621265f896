// The list box: items and sorting, single and multiple selection by mouse and keys, the
// first-letter search, scrolling with the bar and the wheel, and owner drawing.
#include "platform/controls/controls_test_util.h"
#include "rtl/sysutils.h"
#include "stdctrls/lists.h"

using namespace vcl;
using namespace win;

namespace {
struct ListBoxTest : WinTest {
    TForm* form = nullptr;
    TListBox* lb = nullptr;
    int clicks = 0;
    void SetUp() override {
        form = NewForm(400, 300);
        lb = Add<TListBox>(form, 10, 10, 150, 100);
        lb->OnClick = [this](TObject*) { ++clicks; };
        form->Show();
        Application->ProcessMessages();
    }
    void Fill(int n) {
        lb->GetItems()->BeginUpdate();
        for (int i = 0; i < n; ++i) lb->GetItems()->Add("item " + std::to_string(i));
        lb->GetItems()->EndUpdate();
    }
    std::vector<int> SelectedRows() const {
        std::vector<int> v;
        for (int i = 0; i < lb->GetItems()->GetCount(); ++i)
            if (lb->GetSelected(i)) v.push_back(i);
        return v;
    }
};
}  // namespace

TEST_F(ListBoxTest, SortedListOrdersIgnoringCaseAndKeepsTheSelectedItem) {
    lb->GetItems()->SetCommaText("pear,Apple,banana,apple");
    lb->SetItemIndex(0);  // "pear"
    lb->SetSorted(true);
    EXPECT_EQ(lb->GetItems()->GetCommaText(), "Apple,apple,banana,pear");
    EXPECT_EQ(lb->GetItemIndex(), 3);
    EXPECT_TRUE(lb->GetSelected(3));
    // New items go where they belong; the selection moves with its item.
    EXPECT_EQ(lb->GetItems()->Add("cherry"), 3);
    EXPECT_EQ(lb->GetItemIndex(), 4);
    lb->GetItems()->Delete(0);
    EXPECT_EQ(lb->GetItemIndex(), 3);
    lb->GetItems()->Delete(3);
    EXPECT_EQ(lb->GetItemIndex(), -1);
    // Replacing a text keeps the list sorted, so later additions still land right.
    lb->GetItems()->Put(0, "zebra");
    lb->GetItems()->Add("date");
    EXPECT_EQ(lb->GetItems()->GetCommaText(), "banana,cherry,date,zebra");
    // Items replaced as a whole end the selection; a text changed in place keeps it.
    lb->SetSorted(false);
    lb->SetItemIndex(1);
    lb->GetItems()->Put(1, "plum");
    EXPECT_EQ(lb->GetItemIndex(), 1);
    lb->GetItems()->SetCommaText("x,y,z");
    EXPECT_EQ(lb->GetItemIndex(), -1);
    EXPECT_THROW(lb->GetSelected(9), EListError);
}

TEST_F(ListBoxTest, UserSelectionClicksAndCodeDoesNot) {
    Fill(5);
    lb->SetItemIndex(1);
    EXPECT_EQ(clicks, 0);
    vt::ClickListItem(lb, 3);
    EXPECT_EQ(lb->GetItemIndex(), 3);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(lb->Focused());
    EXPECT_EQ(SelectedRows(), std::vector<int>{3});
    // Keys move the selection as the user's.
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_HOME);
    EXPECT_EQ(lb->GetItemIndex(), 0);
    EXPECT_EQ(clicks, 3);
    vt::PressKey(VK_UP);  // already at the top: nothing changes, no click
    EXPECT_EQ(clicks, 3);
    vt::PressKey(VK_END);
    EXPECT_EQ(lb->GetItemIndex(), 4);
    // Dragging with the button held moves the selection along.
    clicks = 0;
    TRect r1 = lb->ItemRect(1), r3 = lb->ItemRect(3);
    vt::MouseDown(lb, mbLeft, 5, (r1.Top + r1.Bottom) / 2);
    vt::MouseMove(lb, 5, (r3.Top + r3.Bottom) / 2);
    vt::MouseUp(lb, mbLeft, 5, (r3.Top + r3.Bottom) / 2);
    EXPECT_EQ(lb->GetItemIndex(), 3);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(SelectedRows(), std::vector<int>{3});
    // A double click reaches OnDblClick with the row selected.
    int dbl = 0;
    lb->OnDblClick = [&](TObject*) { dbl += lb->GetItemIndex() == 2 ? 1 : 100; };
    TRect r = lb->ItemRect(2);
    vt::DoubleClick(lb, 5, (r.Top + r.Bottom) / 2);
    EXPECT_EQ(dbl, 1);
}

TEST_F(ListBoxTest, FirstLetterJumpsToTheNextMatchingRowAndWraps) {
    lb->GetItems()->SetCommaText("alpha,beta,Bravo,charlie,bongo");
    lb->SetFocus();
    const struct {
        char key;
        int expected;
    } steps[] = {{'b', 1}, {'B', 2}, {'b', 4}, {'b', 1}, {'c', 3}, {'z', 3}};
    for (const auto& s : steps) {
        vt::TypeText(std::string(1, s.key));
        EXPECT_EQ(lb->GetItemIndex(), s.expected) << s.key;
    }
}

TEST_F(ListBoxTest, ExtendedMultiSelectWithCtrlAndShift) {
    lb->SetMultiSelect(true);
    Fill(8);
    vt::ClickListItem(lb, 1);
    vt::ClickListItem(lb, 4, {ssCtrl});
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 4}));
    EXPECT_EQ(lb->GetItemIndex(), 4);  // the focus row
    vt::ClickListItem(lb, 6, {ssShift});
    EXPECT_EQ(SelectedRows(), (std::vector<int>{4, 5, 6}));
    vt::ClickListItem(lb, 2, {ssShift, ssCtrl});  // Ctrl keeps the rest
    EXPECT_EQ(SelectedRows(), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(lb->GetSelCount(), 5);
    vt::ClickListItem(lb, 5, {ssCtrl});
    EXPECT_EQ(SelectedRows(), (std::vector<int>{2, 3, 4, 6}));
    vt::ClickListItem(lb, 0);
    EXPECT_EQ(SelectedRows(), std::vector<int>{0});
    // Shift with the arrows extends from the anchor; Space toggles the focus row.
    vt::PressKey(VK_DOWN, {ssShift});
    vt::PressKey(VK_DOWN, {ssShift});
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2}));
    vt::PressKey(VK_SPACE);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1}));
    // Selected[] from code, and ItemIndex still names one selected row.
    lb->SetSelected(7, true);
    EXPECT_TRUE(lb->GetSelected(7));
    lb->ClearSelection();
    EXPECT_EQ(lb->GetSelCount(), 0);
    // ItemIndex from code moves the focus row only.
    lb->SetItemIndex(4);
    EXPECT_EQ(lb->GetItemIndex(), 4);
    EXPECT_EQ(lb->GetSelCount(), 0);
    // Without ExtendedSelect every click toggles its row.
    lb->SetExtendedSelect(false);
    vt::ClickListItem(lb, 3);
    vt::ClickListItem(lb, 5);
    vt::ClickListItem(lb, 3);
    EXPECT_EQ(SelectedRows(), std::vector<int>{5});
}

TEST_F(ListBoxTest, ScrollsWithTheBarTheWheelAndTheKeys) {
    Fill(40);
    int rows = lb->VisibleRows();
    ASSERT_GT(rows, 2);
    ASSERT_LT(rows, 40);
    EXPECT_TRUE(IsScrollBarShown(lb->GetHandle(), SB_VERT));
    vt::ScrollBarClick(lb, SB_VERT, SB_LINEDOWN);
    EXPECT_EQ(lb->GetTopIndex(), 1);
    vt::ScrollBarClick(lb, SB_VERT, SB_PAGEDOWN);
    EXPECT_EQ(lb->GetTopIndex(), 1 + rows - 1);
    // The top row is the one at the top of the client area.
    EXPECT_EQ(lb->ItemAtPos({5, 1}, true), lb->GetTopIndex());
    lb->SetFocus();
    lb->SetTopIndex(0);
    vt::MouseMove(lb, 20, 20);
    vt::MouseWheel(-WHEEL_DELTA);
    EXPECT_EQ(lb->GetTopIndex(), 3);
    vt::MouseWheel(WHEEL_DELTA);
    EXPECT_EQ(lb->GetTopIndex(), 0);
    // The thumb dragged to the end shows the last row whole.
    vt::DragScrollThumb(lb, SB_VERT, 100, 3);
    EXPECT_EQ(lb->GetTopIndex(), 40 - rows);
    EXPECT_LE(lb->ItemRect(39).Bottom, lb->GetClientHeight());
    // Keys keep the focus row in view.
    vt::PressKey(VK_HOME);
    EXPECT_EQ(lb->GetTopIndex(), 0);
    vt::PressKey(VK_NEXT);
    EXPECT_EQ(lb->GetItemIndex(), rows - 1);
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(lb->GetTopIndex(), 1);
    lb->SetItemIndex(30);
    EXPECT_LE(lb->GetTopIndex(), 30);
    EXPECT_LE(lb->ItemRect(30).Bottom, lb->GetClientHeight());
}

TEST_F(ListBoxTest, OwnerDrawFixedAndVariable) {
    Fill(6);
    lb->SetStyle(lbOwnerDrawFixed);
    lb->SetItemHeight(20);
    lb->SetItemIndex(1);
    std::vector<std::string> drawn;
    lb->OnDrawItem = [&](TWinControl* c, int i, TRect r, TOwnerDrawState st) {
        EXPECT_EQ(c, lb);
        drawn.push_back(std::to_string(i) + "@" + std::to_string(r.Top) + "-" + std::to_string(r.Bottom) +
                        (st.Contains(odSelected) ? "s" : ""));
        lb->GetCanvas()->FillRect(r);
    };
    vt::PaintLog(lb);
    // 100 high with a client edge: four whole rows and a part of the fifth are drawn.
    ASSERT_GE(drawn.size(), 4u);
    EXPECT_EQ(drawn[0], "0@0-20");
    EXPECT_EQ(drawn[1], "1@20-40s");
    EXPECT_EQ(lb->ItemAtPos({5, 45}, true), 2);

    // Variable: each row measured once through OnMeasureItem.
    int measured = 0;
    lb->OnMeasureItem = [&](TWinControl*, int i, int& h) {
        ++measured;
        h = 10 + 5 * i;
    };
    lb->SetStyle(lbOwnerDrawVariable);
    EXPECT_EQ(lb->ItemRect(0), Rect(0, 0, lb->GetClientWidth(), 10));
    EXPECT_EQ(lb->ItemRect(2), Rect(0, 25, lb->GetClientWidth(), 45));
    EXPECT_EQ(lb->ItemAtPos({5, 30}, true), 2);
    drawn.clear();
    vt::PaintLog(lb);
    int before = measured;
    vt::PaintLog(lb);
    EXPECT_EQ(measured, before);
    EXPECT_EQ(drawn[2], "2@25-45");
}

TEST_F(ListBoxTest, DisabledListTakesNoInputAndPaintsGrayed) {
    Fill(3);
    lb->SetEnabled(false);
    vt::Click(lb, 10, 5);
    EXPECT_EQ(lb->GetItemIndex(), -1);
    EXPECT_EQ(clicks, 0);
    TCanvasLog log = vt::PaintLog(lb);
    bool grayText = false;
    for (const TCanvasOp& op : log)
        if (op.Kind == ckDrawText && op.Text == "item 0") grayText = op.FontColor == clGrayText;
    EXPECT_TRUE(grayText);
}

// Random edits, selections and mode changes keep the list's own rules: the item index and
// top index in range, and a single-selection list selecting exactly its item index.
TEST_F(ListBoxTest, RandomEditsKeepSelectionConsistent) {
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(std::max(1, n)));
    };
    TStrings* items = lb->GetItems();
    lb->SetFocus();
    for (int step = 0; step < 3000; ++step) {
        int n = items->GetCount();
        switch (rnd(11)) {
            case 0: items->Add("w" + std::to_string(rnd(50))); break;
            case 1: items->Insert(rnd(n + 1), "i" + std::to_string(rnd(50))); break;
            case 2: if (n) items->Delete(rnd(n)); break;
            case 3: if (n) items->Put(rnd(n), "p" + std::to_string(rnd(50))); break;
            case 4: lb->SetItemIndex(rnd(n + 2) - 1); break;
            case 5: lb->SetSorted(rnd(2) == 0); break;
            case 6: lb->SetMultiSelect(rnd(2) == 0); break;
            case 7: if (n) lb->SetSelected(rnd(n), rnd(2) == 0); break;
            case 8: vt::PressKey(uint16_t(std::vector<int>{VK_UP, VK_DOWN, VK_HOME, VK_END, VK_NEXT}[size_t(rnd(5))]),
                                 rnd(3) == 0 ? TShiftState{ssShift} : TShiftState{}); break;
            case 9: if (n) vt::ClickListItem(lb, rnd(n), rnd(3) == 0 ? TShiftState{ssCtrl} : TShiftState{}); break;
            default: if (rnd(20) == 0) items->Clear(); else lb->SetTopIndex(rnd(n + 3)); break;
        }
        n = items->GetCount();
        ASSERT_GE(lb->GetItemIndex(), -1) << step;
        ASSERT_LT(lb->GetItemIndex(), n) << step;
        ASSERT_GE(lb->GetTopIndex(), 0) << step;
        ASSERT_LE(lb->GetTopIndex(), std::max(0, n - 1)) << step;
        if (!lb->GetMultiSelect()) {
            for (int i = 0; i < n; ++i) ASSERT_EQ(lb->GetSelected(i), i == lb->GetItemIndex()) << step;
        }
        if (lb->GetSorted()) {
            for (int i = 1; i < n; ++i)
                ASSERT_LE(CompareText(items->Get(i - 1), items->Get(i)), 0) << step;
        }
    }
}
