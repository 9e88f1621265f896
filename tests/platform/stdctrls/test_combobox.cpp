// The combo box: the three styles, a user's choice against one made in code, the drop-down
// list as a pop-up window steered by mouse and keys, and owner drawing in that list.
#include "controls/edit.h"
#include "controls/windowbackend.h"
#include "platform/controls/controls_test_util.h"
#include "stdctrls/lists.h"

using namespace vcl;
using namespace win;

namespace {
struct ComboTest : WinTest {
    TForm* form = nullptr;
    TComboBox* cb = nullptr;
    std::vector<std::string> log;
    void SetUp() override {
        form = NewForm(400, 300);
        cb = Add<TComboBox>(form, 10, 10, 150, 21);
        cb->SetStyle(csDropDownList);
        cb->GetItems()->SetCommaText("red,green,blue,cyan,magenta");
        cb->OnChange = [this](TObject*) { log.push_back("change " + cb->GetText()); };
        cb->OnClick = [this](TObject*) { log.push_back("click " + std::to_string(cb->GetItemIndex())); };
        cb->OnDropDown = [this](TObject*) { log.push_back("dropdown"); };
        cb->OnCloseUp = [this](TObject*) { log.push_back("closeup"); };
        form->Show();
        Application->ProcessMessages();
    }
};
}  // namespace

TEST_F(ComboTest, ItemIndexAndTextFromCodeNeverRunChange) {
    cb->SetItemIndex(2);
    EXPECT_EQ(cb->GetText(), "blue");
    cb->SetText("CYAN");  // the item with that text, case ignored
    EXPECT_EQ(cb->GetItemIndex(), 3);
    EXPECT_EQ(cb->GetText(), "cyan");
    // A drop-down list keeps a text it does not hold, with no item selected; a handler that
    // reads Text back after assigning it gets the same value.
    cb->SetText("purple");
    EXPECT_EQ(cb->GetItemIndex(), -1);
    EXPECT_EQ(cb->GetText(), "purple");
    cb->GetItems()->Add("white");  // the kept text survives changes of the items
    EXPECT_EQ(cb->GetText(), "purple");
    cb->SetItemIndex(-1);
    EXPECT_EQ(cb->GetText(), "");
    cb->SetItemIndex(99);
    EXPECT_EQ(cb->GetItemIndex(), -1);
    EXPECT_TRUE(log.empty());
    // The list replaced: the choice is gone with it.
    for (auto replace : std::vector<std::function<void()>>{
             [&] { cb->GetItems()->Clear(); }, [&] { cb->GetItems()->SetCommaText("a,b,c"); }}) {
        cb->SetItemIndex(1);
        replace();
        EXPECT_EQ(cb->GetItemIndex(), -1);
        EXPECT_EQ(cb->GetText(), "");
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(ComboTest, UserPickThroughThePopUpListClicksThenChanges) {
    cb->SetItemIndex(0);
    vt::SelectComboItem(cb, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"dropdown", "closeup", "click 3", "change cyan"}));
    EXPECT_FALSE(cb->GetDroppedDown());
    EXPECT_EQ(cb->GetItemIndex(), 3);
    EXPECT_TRUE(cb->Focused());
    // Choosing the item already chosen changes nothing.
    log.clear();
    vt::SelectComboItem(cb, "cyan");
    EXPECT_EQ(log, (std::vector<std::string>{"dropdown", "closeup"}));
}

TEST_F(ComboTest, TheDropDownIsATopLevelPopUpUnderTheCombo) {
    cb->SetDroppedDown(true);
    ASSERT_TRUE(cb->GetDroppedDown());
    TCustomListBox* list = cb->ListControl();
    ASSERT_NE(list, nullptr);
    HWND h = list->GetHandle();
    EXPECT_EQ(win::GetParent(h), HWND(0));
    EXPECT_TRUE(GetWindowStyle(h) & WS_POPUP);
    EXPECT_TRUE(IsWindowVisible(h));
    TPoint comboBottom = cb->ClientToScreen({0, cb->GetClientHeight()});
    TRect wr;
    GetWindowRect(h, wr);
    EXPECT_NEAR(wr.Top, comboBottom.Y, 3);
    EXPECT_EQ(wr.Width(), cb->GetWidth());
    // Five items fit without a scroll bar; the list never takes the focus.
    EXPECT_FALSE(IsScrollBarShown(h, SB_VERT));
    EXPECT_EQ(list->VisibleRows(), 5);
    EXPECT_TRUE(cb->Focused());
    // A press elsewhere closes it without a choice, and goes no further.
    int formClicks = 0;
    form->OnClick = [&](TObject*) { ++formClicks; };
    vt::Click(form, 300, 250);
    EXPECT_FALSE(cb->GetDroppedDown());
    EXPECT_EQ(log, (std::vector<std::string>{"dropdown", "closeup"}));
    EXPECT_EQ(formClicks, 0);
    EXPECT_FALSE(IsWindow(h));
    // A second click on the arrow closes an open list.
    vt::Click(cb, cb->GetClientWidth() - 5, 10);
    EXPECT_TRUE(cb->GetDroppedDown());
    vt::Click(cb, cb->GetClientWidth() - 5, 10);
    EXPECT_FALSE(cb->GetDroppedDown());
    EXPECT_EQ(log, (std::vector<std::string>{"dropdown", "closeup", "dropdown", "closeup"}));
}

TEST_F(ComboTest, OpensAboveWhenTheScreenEndsBelow) {
    int sh = Screen->GetHeight();
    form->SetBounds(100, sh - 80, 300, 80);
    cb->SetDroppedDown(true);
    TRect wr;
    GetWindowRect(cb->ListControl()->GetHandle(), wr);
    TPoint comboTop = cb->ClientToScreen({0, 0});
    EXPECT_LE(wr.Bottom, comboTop.Y);
    EXPECT_GE(wr.Top, 0);
    cb->SetDroppedDown(false);
}

TEST_F(ComboTest, KeysChooseOpenTakeAndCancel) {
    // A focused cancel button must not see the Escape that closes the list.
    auto* cancel = Add<TButton>(form, 200, 200, 75, 25);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    int cancelClicks = 0;
    cancel->OnClick = [&](TObject*) { ++cancelClicks; };
    cb->SetFocus();
    cb->SetItemIndex(0);
    vt::PressKey(VK_DOWN);  // closed: each step is the user's choice
    EXPECT_EQ(log, (std::vector<std::string>{"click 1", "change green"}));
    log.clear();
    vt::TypeText("m");
    EXPECT_EQ(cb->GetItemIndex(), 4);
    log.clear();
    vt::PressKey(VK_F4);
    ASSERT_TRUE(cb->GetDroppedDown());
    vt::PressKey(VK_UP);
    vt::PressKey(VK_UP);  // open: only the highlight moves
    EXPECT_EQ(cb->GetItemIndex(), 4);
    vt::PressKey(VK_ESCAPE);
    EXPECT_FALSE(cb->GetDroppedDown());
    EXPECT_EQ(cb->GetItemIndex(), 4);
    EXPECT_EQ(cancelClicks, 0);
    vt::PressKey(VK_DOWN, {ssAlt});
    ASSERT_TRUE(cb->GetDroppedDown());
    vt::PressKey(VK_HOME);
    vt::PressKey(VK_RETURN);
    EXPECT_FALSE(cb->GetDroppedDown());
    EXPECT_EQ(cb->GetItemIndex(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"dropdown", "closeup", "dropdown", "closeup", "click 0",
                                             "change red"}));
    // With the list closed, Escape belongs to the form again.
    vt::PressKey(VK_ESCAPE);
    EXPECT_EQ(cancelClicks, 1);
}

TEST_F(ComboTest, LongListScrollsAndSortedListOrders) {
    cb->GetItems()->Clear();
    for (int i = 0; i < 20; ++i) cb->GetItems()->Add("item " + std::string(1, char('t' - i)));
    cb->SetSorted(true);
    EXPECT_EQ(cb->GetItems()->Get(0), "item a");
    cb->SetDropDownCount(6);
    cb->SetDroppedDown(true);
    EXPECT_EQ(cb->ListControl()->VisibleRows(), 6);
    EXPECT_TRUE(IsScrollBarShown(cb->ListControl()->GetHandle(), SB_VERT));
    cb->SetDroppedDown(false);
    log.clear();
    vt::SelectComboItem(cb, 17);
    EXPECT_EQ(cb->GetText(), "item r");
    EXPECT_EQ(log.back(), "change item r");
    // The wheel scrolls the open list three rows a notch, and leaves the choice alone.
    cb->SetDroppedDown(true);
    TCustomListBox* list = cb->ListControl();
    int top = list->GetTopIndex();
    vt::MouseWheel(WHEEL_DELTA);
    EXPECT_EQ(list->GetTopIndex(), top - 3);
    EXPECT_EQ(cb->GetItemIndex(), 17);
    cb->SetDroppedDown(false);
    // On the closed combo each notch is a choice of the next or previous item.
    log.clear();
    vt::MouseWheel(-WHEEL_DELTA);
    EXPECT_EQ(cb->GetItemIndex(), 18);
    EXPECT_EQ(log, (std::vector<std::string>{"click 18", "change item s"}));
}

TEST_F(ComboTest, EditStyleTextIsTheUsersAndAPickFillsIt) {
    cb->SetStyle(csDropDown);
    ASSERT_NE(cb->EditControl(), nullptr);
    cb->SetText("free text");
    EXPECT_EQ(cb->GetItemIndex(), -1);
    EXPECT_TRUE(log.empty());
    cb->SetFocus();
    EXPECT_TRUE(cb->EditControl()->Focused());
    vt::TypeText("x");  // typing replaces the selected text
    EXPECT_EQ(cb->GetText(), "x");
    EXPECT_EQ(log, std::vector<std::string>{"change x"});
    log.clear();
    vt::SelectComboItem(cb, 1);
    EXPECT_EQ(cb->GetText(), "green");
    EXPECT_EQ(cb->EditControl()->GetText(), "green");
    EXPECT_EQ(log.back(), "change green");
    // Down in the edit steps through the items.
    log.clear();
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(cb->GetText(), "blue");
    EXPECT_EQ(log, (std::vector<std::string>{"click 2", "change blue"}));
}

TEST_F(ComboTest, SimpleStyleShowsItsListUnderTheEdit) {
    cb->SetStyle(csSimple);
    cb->SetBounds(10, 10, 150, 120);
    TCustomListBox* list = cb->ListControl();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetParent(), cb);
    EXPECT_EQ(list->GetItems()->GetCount(), 5);
    vt::SelectComboItem(cb, 2);
    EXPECT_EQ(cb->GetText(), "blue");
    EXPECT_EQ(log, (std::vector<std::string>{"click 2", "change blue"}));
    cb->GetItems()->Add("white");
    EXPECT_EQ(list->GetItems()->GetCount(), 6);
}

TEST_F(ComboTest, OwnerDrawnItemsPaintIntoThePopUp) {
    cb->SetStyle(csOwnerDrawFixed);
    cb->SetItemHeight(18);
    std::vector<int> drawn;
    cb->OnDrawItem = [&](TWinControl* c, int i, TRect r, TOwnerDrawState st) {
        EXPECT_EQ(c, cb);
        if (!st.Contains(odComboBoxEdit)) drawn.push_back(i);
        cb->GetCanvas()->GetBrush()->SetColor(i == 2 ? clRed : clWhite);
        cb->GetCanvas()->FillRect(r);
    };
    cb->SetDroppedDown(true);
    TCustomListBox* list = cb->ListControl();
    Application->ProcessMessages();
    EXPECT_EQ(drawn.size(), 5u);
    TBitmap* surface = PaintedWindowSurface(list->GetHandle());
    ASSERT_NE(surface, nullptr);
    TRect r = list->ItemRect(2);
    TRect nc = list->NonClientInsets();
    EXPECT_EQ(surface->GetPixel(nc.Left + 10, nc.Top + r.Top + 5) & 0xFFFFFF, 0x0000FF);
    EXPECT_EQ(surface->GetPixel(nc.Left + 10, nc.Top + list->ItemRect(1).Top + 5) & 0xFFFFFF, 0xFFFFFF);
    EXPECT_EQ(r.Height(), 18);
    cb->SetDroppedDown(false);
    // Variable: the rows take the heights OnMeasureItem gives, and the list fits them.
    cb->SetStyle(csOwnerDrawVariable);
    cb->OnMeasureItem = [&](TWinControl* c, int i, int& h) {
        EXPECT_EQ(c, cb);
        h = 12 + 4 * i;
    };
    cb->SetDroppedDown(true);
    list = cb->ListControl();
    EXPECT_EQ(list->ItemRect(3).Top, 12 + 16 + 20);
    EXPECT_EQ(list->ItemRect(3).Height(), 24);
    EXPECT_EQ(list->GetClientHeight(), 12 + 16 + 20 + 24 + 28);
    cb->SetDroppedDown(false);
}

TEST_F(ComboTest, FreeingTheComboWhileOpenClosesItsList) {
    cb->SetDroppedDown(true);
    HWND h = cb->ListControl()->GetHandle();
    cb->Free();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetCaptureControl(), nullptr);
    vt::Click(form, 200, 200);  // nothing left that holds the mouse
}

TEST_F(ComboTest, ItemsChangedFromCodeCloseAnOpenList) {
    for (auto change : std::vector<std::function<void()>>{
             [&] { cb->GetItems()->Add("black"); }, [&] { cb->GetItems()->Delete(0); },
             [&] { cb->GetItems()->SetCommaText("x,y"); }}) {
        cb->SetDroppedDown(true);
        change();
        EXPECT_FALSE(cb->GetDroppedDown());
        EXPECT_EQ(GetCaptureControl(), nullptr);
    }
    // The items a handler puts in as the list opens are the ones shown.
    cb->OnDropDown = [&](TObject*) { cb->GetItems()->SetCommaText("p,q,r,s"); };
    cb->SetDroppedDown(true);
    ASSERT_TRUE(cb->GetDroppedDown());
    EXPECT_EQ(cb->ListControl()->GetItems()->GetCommaText(), "p,q,r,s");
}

TEST_F(ComboTest, TabEntersAndLeavesAnEditComboWithItsEvents) {
    cb->SetStyle(csDropDown);
    cb->SetText("abc");
    auto* before = Add<TButton>(form, 10, 100, 75, 25);
    auto* after = Add<TButton>(form, 100, 100, 75, 25);
    before->SetTabOrder(0);
    cb->SetTabOrder(1);
    after->SetTabOrder(2);
    cb->OnEnter = [&](TObject*) { log.push_back("enter"); };
    cb->OnExit = [&](TObject*) { log.push_back("exit"); };
    before->SetFocus();
    log.clear();
    vt::PressKey(VK_TAB);
    EXPECT_TRUE(cb->EditControl()->Focused());
    EXPECT_EQ(cb->EditControl()->GetSelText(), "abc");  // the text is selected on entry
    // An open list closes when the focus leaves; Tab goes on to the next control.
    vt::PressKey(VK_F4);
    EXPECT_TRUE(cb->GetDroppedDown());
    vt::PressKey(VK_TAB);
    EXPECT_FALSE(cb->GetDroppedDown());
    EXPECT_TRUE(after->Focused());
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "dropdown", "closeup", "exit"}));
}

TEST_F(ComboTest, WorksInsideAModalDialogWithoutClosingIt) {
    TForm* dlg = NewForm(300, 200, "Dialog");
    auto* inner = Add<TComboBox>(dlg, 10, 10, 150, 21);
    inner->SetStyle(csDropDownList);
    inner->GetItems()->SetCommaText("a,b,c");
    auto* cancel = Add<TButton>(dlg, 10, 100, 75, 25);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    std::string changed;
    inner->OnChange = [&](TObject*) { changed = inner->GetText(); };
    vt::ExpectModal([&](TCustomForm& f) {
        vt::SelectComboItem(inner, 2);
        EXPECT_EQ(f.GetModalResult(), mrNone);
        inner->SetDroppedDown(true);
        vt::PressKey(VK_ESCAPE);  // closes the list, not the dialog
        EXPECT_FALSE(inner->GetDroppedDown());
        EXPECT_EQ(f.GetModalResult(), mrNone);
        vt::PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    EXPECT_EQ(changed, "c");
}

// Random edits, keys and choices: the item index stays in range, a chosen item's text is the
// combo's text, an open list holds the mouse and shows the combo's items, and Change runs
// only for the user's acts.
TEST_F(ComboTest, RandomUseKeepsChoiceAndListConsistent) {
    uint32_t seed = 99;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(std::max(1, n)));
    };
    TStrings* items = cb->GetItems();
    cb->SetFocus();
    bool userAct = false;
    int strayChanges = 0;
    cb->OnChange = [&](TObject*) { strayChanges += userAct ? 0 : 1; };
    cb->OnClick = nullptr;
    cb->OnDropDown = cb->OnCloseUp = nullptr;
    for (int step = 0; step < 1500; ++step) {
        int n = items->GetCount();
        userAct = false;
        switch (rnd(10)) {
            case 0: items->Add("c" + std::to_string(rnd(30))); break;
            case 1: if (n) items->Delete(rnd(n)); break;
            case 2: if (rnd(10) == 0) items->Clear(); break;
            case 3: cb->SetItemIndex(rnd(n + 2) - 1); break;
            case 4: cb->SetText("c" + std::to_string(rnd(40))); break;
            case 5:
                if (rnd(2)) cb->SetSorted(rnd(2) == 0);
                else cb->SetStyle(rnd(2) ? csDropDown : csDropDownList);
                if (!cb->Focused() && !(cb->EditControl() && cb->EditControl()->Focused())) cb->SetFocus();
                break;
            case 6: cb->SetDroppedDown(rnd(2) == 0); break;
            case 7:
                userAct = true;
                vt::PressKey(uint16_t(std::vector<int>{VK_UP, VK_DOWN, VK_F4, VK_RETURN, VK_ESCAPE}[size_t(rnd(5))]));
                break;
            case 8:
                userAct = true;
                if (n && !cb->GetDroppedDown()) vt::SelectComboItem(cb, rnd(n));
                break;
            default:
                userAct = true;
                vt::TypeText(std::string(1, char('a' + rnd(4))));
                break;
        }
        n = items->GetCount();
        int i = cb->GetItemIndex();
        ASSERT_GE(i, -1) << step;
        ASSERT_LT(i, n) << step;
        if (i >= 0) {
            ASSERT_EQ(cb->GetText(), items->Get(i)) << step;
        }
        if (cb->GetDroppedDown()) {
            ASSERT_EQ(GetCaptureControl(), cb->ListControl()) << step;
            ASSERT_EQ(cb->ListControl()->GetItems()->GetCommaText(), items->GetCommaText()) << step;
        } else {
            ASSERT_EQ(GetCaptureControl(), nullptr) << step;
        }
    }
    cb->SetDroppedDown(false);
    EXPECT_EQ(strayChanges, 0);
}
