// The outline: building and deleting by 1-based index, Lines as tab-indented text, expanding
// and collapsing with their events, mouse and keys, painting and form files.
#include "classes/filer.h"
#include "platform/controls/controls_test_util.h"
#include "stdctrls/outline.h"

using namespace vcl;
using namespace win;

namespace {
struct OutlineTest : WinTest {
    TForm* form = nullptr;
    TOutline* ol = nullptr;
    int clicks = 0, dblClicks = 0;
    std::vector<std::string> events;
    void SetUp() override {
        form = NewForm(400, 300);
        ol = Add<TOutline>(form, 10, 10, 200, 150);
        ol->OnClick = [this](TObject*) { ++clicks; };
        ol->OnDblClick = [this](TObject*) { ++dblClicks; };
        ol->OnExpand = [this](TObject*, int i) { events.push_back("+" + ol->Items(i)->GetText()); };
        ol->OnCollapse = [this](TObject*, int i) { events.push_back("-" + ol->Items(i)->GetText()); };
        form->Show();
        Application->ProcessMessages();
    }
    // Session / Database / two tables with fields, as an inspection tree is built.
    void Build() {
        int s = ol->Add(0, "Session");
        int d = ol->AddChild(s, "Database");
        int t1 = ol->AddChild(d, "Table1");
        ol->AddChild(ol->AddChild(t1, "Fields"), "ID");
        int t2 = ol->AddChild(d, "Table2");
        ol->AddChild(ol->AddChild(t2, "Fields"), "NAME");
        ol->Add(0, "Other");
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> v;
        for (int r = 0; r < ol->VisibleCount(); ++r) v.push_back(ol->VisibleItem(r)->GetText());
        return v;
    }
};
}  // namespace

TEST_F(OutlineTest, ItemsAreNumberedFromOneInDisplayOrder) {
    Build();
    ASSERT_EQ(ol->GetItemCount(), 9);
    EXPECT_EQ(ol->GetLines()->GetText(),
              "Session\n\tDatabase\n\t\tTable1\n\t\t\tFields\n\t\t\t\tID\n\t\tTable2\n\t\t\tFields\n"
              "\t\t\t\tNAME\nOther\n");
    TOutlineNode* db = ol->Items(2);
    EXPECT_EQ(db->GetLevel(), 2);
    EXPECT_EQ(db->GetParent(), ol->Items(1));
    EXPECT_EQ(db->GetFirstChild(), 3);
    EXPECT_EQ(db->GetLastChild(), 6);
    EXPECT_EQ(db->GetNextChild(3), 6);
    EXPECT_EQ(db->GetNextChild(6), 0);
    EXPECT_EQ(ol->Items(5)->GetFirstChild(), 0);
    EXPECT_EQ(ol->Items(8)->GetFullPath(), "Session\\Database\\Table2\\Fields\\NAME");
    EXPECT_EQ(ol->Items(8)->GetTopItem(), 1);
    // Adding under an earlier item renumbers everything after it.
    int rel = ol->AddChild(3, "Relations");
    EXPECT_EQ(rel, 6);
    EXPECT_EQ(ol->Items(3)->GetLastChild(), 6);
    EXPECT_EQ(ol->Items(7)->GetText(), "Table2");
    EXPECT_EQ(ol->Items(7)->GetIndex(), 7);
    // Insert goes before the item at its level; Add makes a sibling at the parent's end.
    EXPECT_EQ(ol->Insert(7, "Query1"), 7);
    EXPECT_EQ(ol->Items(8)->GetText(), "Table2");
    EXPECT_EQ(ol->Add(4, "Indices"), 7);  // after Table1's last child, Relations
    EXPECT_EQ(ol->Items(7)->GetParent(), ol->Items(3));
    // Data finds the node that carries an object.
    int marker = 0;
    int q = ol->AddChildObject(2, "Query2", &marker);
    EXPECT_EQ(ol->GetDataItem(&marker), q);
    EXPECT_EQ(ol->GetTextItem("Query2"), q);
    EXPECT_EQ(ol->GetTextItem("nothing"), 0);
    // Delete takes the subtree; the selection moves to the row that takes its place.
    ol->SetSelectedItem(ol->GetTextItem("ID"));
    int before = ol->GetItemCount();
    ol->Delete(3);  // Table1 with Fields, ID, Indices, Relations
    EXPECT_EQ(ol->GetItemCount(), before - 5);
    EXPECT_EQ(ol->Items(3)->GetText(), "Query1");
    EXPECT_EQ(ol->GetSelectedItem(), 3);
    for (int i = 1; i <= ol->GetItemCount(); ++i) EXPECT_EQ(ol->Items(i)->GetIndex(), i);
    // Bad indexes are refused with the outline unchanged.
    for (int bad : {-1, ol->GetItemCount() + 1}) {
        EXPECT_THROW(ol->Items(bad), EOutlineError);
        EXPECT_THROW(ol->AddChild(bad, "x"), EOutlineError);
        EXPECT_THROW(ol->Delete(bad), EOutlineError);
    }
    EXPECT_THROW(ol->Delete(0), EOutlineError);
    EXPECT_EQ(ol->GetItemCount(), before - 5);
    ol->Clear();
    EXPECT_EQ(ol->GetItemCount(), 0);
    EXPECT_EQ(ol->GetSelectedItem(), 0);
}

TEST_F(OutlineTest, LinesBuildTheTreeAndBadIndentationChangesNothing) {
    ol->GetLines()->SetText("A\n\tA1\n\t\tA1x\n\tA2\nB\n");
    ASSERT_EQ(ol->GetItemCount(), 5);
    EXPECT_EQ(ol->Items(3)->GetLevel(), 3);
    EXPECT_EQ(ol->Items(4)->GetParent(), ol->Items(1));
    int data = 0;
    ol->Items(4)->SetData(&data);
    ol->Items(1)->Expand();
    // Appending a line puts the item under the last one of the level above.
    ol->GetLines()->Add("\tB1");
    ol->GetLines()->Add("\t\tB1a");
    ol->GetLines()->Add("C");
    EXPECT_EQ(ol->Items(7)->GetParent(), ol->Items(6));
    EXPECT_EQ(ol->Items(8)->GetLevel(), 1);
    // Changing one line keeps the other items' data and open state.
    ol->GetLines()->Put(1, "\tFirst");
    EXPECT_EQ(ol->Items(2)->GetText(), "First");
    EXPECT_EQ(ol->Items(4)->GetData(), &data);
    EXPECT_TRUE(ol->Items(1)->GetExpanded());
    std::string kept = "A\n\tFirst\n\t\tA1x\n\tA2\nB\n\tB1\n\t\tB1a\nC\n";
    EXPECT_EQ(ol->GetLines()->GetText(), kept);
    // Deleting A would leave its children without a parent.
    EXPECT_THROW(ol->GetLines()->Delete(0), EOutlineError);
    EXPECT_EQ(ol->GetLines()->GetText(), kept);
    for (const char* bad : {"\tTop indented\n", "A\n\t\tTwo deeper\n"}) {
        TStringList* l = Create<TStringList>();
        l->SetText(bad);
        EXPECT_THROW(ol->SetLines(l), EOutlineError) << bad;
        EXPECT_THROW(ol->GetLines()->SetText(bad), EOutlineError) << bad;
        l->Free();
        EXPECT_EQ(ol->GetLines()->GetText(), kept);
    }
    EXPECT_THROW(ol->GetLines()->Add("\t\t\t\tdeep"), EOutlineError);
    EXPECT_EQ(ol->GetItemCount(), 8);
}

TEST_F(OutlineTest, ExpandingShowsChildrenAndRunsTheEvents) {
    Build();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Session", "Other"}));
    ol->Items(1)->Expand();
    ol->Items(2)->Expand();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Session", "Database", "Table1", "Table2", "Other"}));
    EXPECT_EQ(events, (std::vector<std::string>{"+Session", "+Database"}));
    events.clear();
    // Expanding a collapsed branch keeps the open state below it.
    ol->Items(1)->Collapse();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Session", "Other"}));
    ol->Items(1)->Expand();
    EXPECT_EQ(ol->VisibleCount(), 5);
    EXPECT_EQ(events, (std::vector<std::string>{"-Session", "+Session"}));
    events.clear();
    // FullExpand opens every closed item with children, once each, in display order.
    ol->FullExpand();
    EXPECT_EQ(ol->VisibleCount(), 9);
    EXPECT_EQ(events, (std::vector<std::string>{"+Table1", "+Fields", "+Table2", "+Fields"}));
    // Selecting a hidden item opens its ancestors; collapsing an ancestor of the selection
    // selects the collapsed item.
    ol->FullCollapse();
    EXPECT_EQ(ol->VisibleCount(), 2);
    ol->SetSelectedItem(5);  // ID
    EXPECT_TRUE(ol->Items(5)->IsVisible());
    EXPECT_EQ(ol->VisibleCount(), 7);
    ol->Items(3)->Collapse();
    EXPECT_EQ(ol->GetSelectedItem(), 3);
    EXPECT_EQ(clicks, 0) << "selection from code is not a click";
}

TEST_F(OutlineTest, MouseSelectsTogglesAndDoubleClickOpens) {
    Build();
    ol->Items(1)->Expand();
    vt::ClickOutlineItem(ol, 2);
    EXPECT_EQ(ol->GetSelectedItem(), 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(ol->Focused());
    // The plus/minus button opens and closes without changing the selection.
    vt::ClickOutlineButton(ol, 2);
    EXPECT_TRUE(ol->Items(2)->GetExpanded());
    vt::ClickOutlineButton(ol, 2);
    EXPECT_FALSE(ol->Items(2)->GetExpanded());
    EXPECT_EQ(ol->GetSelectedItem(), 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_THROW(vt::ClickOutlineButton(ol, 9), EInvalidOperation);  // a leaf
    // A double click on a row opens it, a second one closes it.
    TRect t = ol->TextRect(2);
    vt::DoubleClick(ol, t.Left + 3, (t.Top + t.Bottom) / 2);
    EXPECT_TRUE(ol->Items(2)->GetExpanded());
    EXPECT_EQ(dblClicks, 1);
    vt::ProcessMessages();
    clock.Advance(1000);
    vt::DoubleClick(ol, t.Left + 3, (t.Top + t.Bottom) / 2);
    EXPECT_FALSE(ol->Items(2)->GetExpanded());
    // A click below the last row does nothing.
    int before = clicks;
    vt::Click(ol, 50, ol->GetClientHeight() - 2);
    EXPECT_EQ(clicks, before);
    EXPECT_EQ(ol->GetItem(50, ol->GetClientHeight() - 2), 0);
}

TEST_F(OutlineTest, KeysMoveOpenAndClose) {
    Build();
    ol->SetFocus();
    ol->SetSelectedItem(1);
    struct Step {
        uint16_t vk;
        char ch;
        int selected;
        int shown;
    } steps[] = {
        {VK_RIGHT, 0, 1, 3},   // opens Session
        {VK_RIGHT, 0, 2, 3},   // into Database
        {0, '+', 2, 5},        // opens Database
        {VK_DOWN, 0, 3, 5},    // Table1
        {0, '*', 3, 7},        // Table1 and everything below
        {VK_END, 0, 9, 7},     // Other
        {VK_UP, 0, 6, 7},      // Table2, still closed
        {VK_UP, 0, 5, 7},      // ID
        {VK_LEFT, 0, 4, 7},    // a leaf: to its parent
        {VK_LEFT, 0, 4, 6},    // closes Fields
        {0, '-', 4, 6},        // already closed
        {VK_HOME, 0, 1, 6},
        {0, 'o', 9, 6},        // first letter
        {VK_PRIOR, 0, 1, 6},
    };
    int expectedClicks = 0;
    int prev = ol->GetSelectedItem();
    for (const Step& s : steps) {
        if (s.vk) vt::PressKey(s.vk);
        else vt::TypeText(std::string(1, s.ch));
        EXPECT_EQ(ol->GetSelectedItem(), s.selected) << int(s.vk) << s.ch;
        EXPECT_EQ(ol->VisibleCount(), s.shown) << int(s.vk) << s.ch;
        if (ol->GetSelectedItem() != prev) ++expectedClicks;
        prev = ol->GetSelectedItem();
    }
    EXPECT_EQ(clicks, expectedClicks);
}

TEST_F(OutlineTest, LongOutlinesScrollToTheSelection) {
    ol->BeginUpdate();
    for (int i = 0; i < 60; ++i) ol->AddChild(0, "Item " + std::to_string(i));
    ol->EndUpdate();
    ol->SetFocus();
    ol->SetSelectedItem(1);
    vt::PressKey(VK_END);
    EXPECT_EQ(ol->GetSelectedItem(), 60);
    EXPECT_GT(ol->GetTopRow(), 0);
    TRect r = ol->ItemRect(60);
    EXPECT_LE(r.Bottom, ol->GetClientHeight());
    EXPECT_GE(r.Top, 0);
    // The scroll bar moves the rows; a click then selects what is under the pointer.
    vt::ScrollBarClick(ol, SB_VERT, SB_PAGEUP);
    int top = ol->GetTopRow();
    EXPECT_LT(top, 60 - ol->GetClientHeight() / ol->RowHeight());
    vt::ClickOutlineItem(ol, 3);
    EXPECT_EQ(ol->GetSelectedItem(), 3);
    EXPECT_LE(ol->GetTopRow(), 2);
    // A row wider than the outline brings the horizontal bar; it scrolls the rows left.
    EXPECT_THROW(vt::ScrollBarPoint(ol, SB_HORZ, SB_PAGERIGHT), EInvalidOperation);
    int left = ol->TextRect(3).Left;
    ol->Items(3)->SetText(std::string(80, 'W'));
    vt::ScrollBarClick(ol, SB_HORZ, SB_PAGERIGHT);
    EXPECT_GT(ol->GetLeftPos(), 0);
    EXPECT_EQ(ol->TextRect(3).Left, left - ol->GetLeftPos());
    // Shortened again: nothing left to scroll.
    ol->Items(3)->SetText("short");
    EXPECT_EQ(ol->GetLeftPos(), 0);
}

TEST_F(OutlineTest, PaintsShownRowsWithButtonsPicturesAndFocus) {
    Build();
    ol->Items(1)->Expand();
    ol->SetFocus();
    ol->SetSelectedItem(2);
    auto log = vt::PaintLog(ol);
    std::vector<std::string> texts;
    int focus = 0, buttons = 0, polygons = 0, dotted = 0;
    for (const auto& op : log) {
        if (op.Kind == ckDrawText) texts.push_back(op.Text);
        if (op.Kind == ckFocusRect) ++focus;
        if (op.Kind == ckRectangle && op.Rect.Width() == 9) ++buttons;
        if (op.Kind == ckPolygon) ++polygons;
        if (op.Kind == ckLine && op.PenColor == ColorToRGB(clGray)) ++dotted;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Session", "Database", "Other"}));
    EXPECT_EQ(focus, 1);
    EXPECT_EQ(buttons, 2);  // Session and Database have children; Other does not
    EXPECT_GE(polygons, 3);
    EXPECT_GT(dotted, 0);
    // Disabled: grey text, no highlight.
    ol->SetEnabled(false);
    for (const auto& op : vt::PaintLog(ol))
        if (op.Kind == ckDrawText) {
            EXPECT_EQ(op.FontColor, clGrayText) << op.Text;
        }
    ol->SetEnabled(true);
    // Plain text style: no buttons, no pictures, no lines; the text starts at the left.
    ol->SetOutlineStyle(osText);
    buttons = polygons = 0;
    for (const auto& op : vt::PaintLog(ol)) {
        if (op.Kind == ckRectangle) ++buttons;
        if (op.Kind == ckPolygon) ++polygons;
    }
    EXPECT_EQ(buttons + polygons, 0);
    EXPECT_LT(ol->TextRect(1).Left, 10);
    EXPECT_EQ(ol->TextRect(2).Left - ol->TextRect(1).Left, 18);  // one level deeper
}

TEST_F(OutlineTest, AFormFileKeepsTheTreeAndSettings) {
    RegisterClasses({&TOutline::StaticClass()});
    ol->SetName("Tree");
    ol->GetLines()->SetText("Root\n\tLeaf one\n\tLeaf two\nSecond\n");
    ol->SetOutlineStyle(osPlusMinusText);
    ol->SetOptions({ooDrawFocusRect});
    ol->SetItemSeparator("/");
    std::string text = ComponentToText(form);
    EXPECT_EQ(text.find("ItemHeight"), std::string::npos) << text;
    TForm* g = NewForm(400, 300);
    ReadComponentFromText(text, g);
    auto* o2 = dynamic_cast<TOutline*>(g->FindComponent("Tree"));
    ASSERT_NE(o2, nullptr);
    EXPECT_EQ(o2->GetItemCount(), 4);
    EXPECT_EQ(o2->Items(3)->GetFullPath(), "Root/Leaf two");
    EXPECT_EQ(o2->GetOutlineStyle(), osPlusMinusText);
    EXPECT_EQ(o2->GetOptions(), TOutlineOptions{ooDrawFocusRect});
    std::string again = ComponentToText(g);
    EXPECT_EQ(again.substr(again.find("object Tree")), text.substr(text.find("object Tree")));
}
