// The notebook (named pages) and the page control (tabs): choosing pages from code and as a
// user, the events, the focus, and form files.
#include "classes/filer.h"
#include "controls/edit.h"
#include "platform/controls/controls_test_util.h"
#include "stdctrls/pages.h"

using namespace vcl;
using namespace win;

namespace {
struct PagesTest : WinTest {
    TForm* form = nullptr;
    std::vector<std::string> log;
    void SetUp() override {
        form = NewForm(500, 400);
        form->Show();
        Application->ProcessMessages();
    }
    TTabSheet* Sheet(TPageControl* pc, const std::string& caption) {
        auto* s = Create<TTabSheet>(form);
        s->SetCaption(caption);
        s->SetPageControl(pc);
        return s;
    }
    // A control of the form placed on a notebook page (the pages belong to the notebook).
    template <class T>
    T* OnPage(TPage* page, int l, int t, int w, int h) {
        T* c = Create<T>(form);
        c->SetParent(page);
        c->SetBounds(l, t, w, h);
        return c;
    }
    static void ClickTab(TPageControl* pc, TTabSheet* s) {
        TRect r = pc->TabRect(s);
        ASSERT_FALSE(IsRectEmpty(r)) << s->GetCaption();
        vt::Click(pc, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    std::vector<std::string> Visible(TPageControl* pc) {
        std::vector<std::string> out;
        for (int i = 0; i < pc->PageCount(); ++i)
            if (pc->Pages(i)->GetVisible()) out.push_back(pc->Pages(i)->GetCaption());
        return out;
    }
};
}  // namespace

TEST_F(PagesTest, NotebookPagesAreNamedAndChosenByIndexOrName) {
    auto* nb = Add<TNotebook>(form, 10, 10, 300, 200);
    int changed = 0;
    nb->OnPageChanged = [&](TObject*) { ++changed; };
    EXPECT_EQ(nb->GetPages()->GetCommaText(), "Default");
    nb->GetPages()->SetCommaText("TSession,TDatabase,TTable,Items");
    ASSERT_EQ(nb->PageCount(), 4);
    EXPECT_EQ(nb->GetPageIndex(), 0);
    EXPECT_TRUE(nb->Page(0)->GetVisible());
    nb->SetActivePage("ttable");
    EXPECT_EQ(nb->GetPageIndex(), 2);
    EXPECT_EQ(nb->GetActivePage(), "TTable");
    EXPECT_EQ(changed, 1);  // from code too
    EXPECT_FALSE(nb->Page(0)->GetVisible());
    EXPECT_TRUE(nb->Page(2)->GetVisible());
    EXPECT_EQ(nb->Page(2)->GetBoundsRect(), nb->GetClientRect());  // it fills the notebook
    for (const char* bad : {"TQuery", ""}) nb->SetActivePage(bad);
    for (int bad : {-1, 4, 2}) nb->SetPageIndex(bad);
    EXPECT_EQ(nb->GetPageIndex(), 2);
    EXPECT_EQ(changed, 1);
    // Renaming and moving through the names; the chosen page stays chosen.
    nb->GetPages()->Put(3, "Other");
    nb->GetPages()->Move(2, 0);
    EXPECT_EQ(nb->GetPages()->GetCommaText(), "TTable,TSession,TDatabase,Other");
    EXPECT_EQ(nb->GetPageIndex(), 0);
    EXPECT_EQ(nb->GetActivePage(), "TTable");
    // Deleting the shown page shows another and frees the page's controls with it.
    OnPage<TPanel>(nb->Page(0), 5, 5, 20, 20)->SetName("OnTable");
    nb->GetPages()->Delete(0);
    EXPECT_EQ(nb->PageCount(), 3);
    EXPECT_GE(nb->GetPageIndex(), 0);
    EXPECT_TRUE(nb->Page(nb->GetPageIndex())->GetVisible());
    EXPECT_EQ(form->FindComponent("OnTable"), nullptr);
}

TEST_F(PagesTest, NotebookPageChangeMovesTheFocusOffTheHiddenPage) {
    auto* nb = Add<TNotebook>(form, 10, 10, 300, 200);
    nb->GetPages()->SetCommaText("One,Two");
    auto* e1 = OnPage<TPanel>(nb->Page(0), 5, 5, 50, 20);
    auto* e2 = OnPage<TPanel>(nb->Page(1), 5, 5, 50, 20);
    e1->SetTabStop(true);
    e2->SetTabStop(true);
    e1->SetFocus();
    ASSERT_TRUE(e1->Focused());
    nb->SetPageIndex(1);
    EXPECT_TRUE(e2->Focused());
}

TEST_F(PagesTest, TabsChooseSheetsAsAUserDoesWithTheEvents) {
    auto* pc = Add<TPageControl>(form, 10, 10, 400, 250);
    TTabSheet* a = Sheet(pc, "General");
    TTabSheet* b = Sheet(pc, "Fields");
    TTabSheet* c = Sheet(pc, "Indexes");
    Application->ProcessMessages();
    EXPECT_EQ(pc->GetActivePage(), a);  // the first sheet shows
    EXPECT_EQ(Visible(pc), (std::vector<std::string>{"General"}));
    EXPECT_EQ(a->GetBoundsRect(), pc->DisplayRect());
    bool allow = true;
    pc->OnChanging = [&](TObject*, bool& ok) {
        log.push_back("changing " + pc->GetActivePage()->GetCaption());
        ok = allow;
    };
    pc->OnChange = [&](TObject*) { log.push_back("change " + pc->GetActivePage()->GetCaption()); };

    ClickTab(pc, c);
    EXPECT_EQ(log, (std::vector<std::string>{"changing General", "change Indexes"}));
    EXPECT_EQ(Visible(pc), (std::vector<std::string>{"Indexes"}));
    EXPECT_TRUE(pc->Focused());
    log.clear();
    allow = false;
    ClickTab(pc, a);
    EXPECT_EQ(log, (std::vector<std::string>{"changing Indexes"}));
    EXPECT_EQ(pc->GetActivePage(), c);
    allow = true;
    log.clear();
    // From code: no events.
    pc->SetActivePage(b);
    pc->SetActivePageIndex(0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pc->GetActivePage(), a);
    // The arrows on the focused control go to the neighbour (no wrap).
    pc->SetFocus();
    vt::PressKey(VK_LEFT);
    EXPECT_EQ(pc->GetActivePage(), a);
    vt::PressKey(VK_RIGHT);
    EXPECT_EQ(pc->GetActivePage(), b);
    EXPECT_EQ(log, (std::vector<std::string>{"changing General", "change Fields"}));
    // A hidden tab is neither drawn nor reached.
    b->SetTabVisible(false);
    EXPECT_TRUE(IsRectEmpty(pc->TabRect(b)));
    vt::PressKey(VK_LEFT);
    EXPECT_EQ(pc->GetActivePage(), a);
    vt::PressKey(VK_RIGHT);
    EXPECT_EQ(pc->GetActivePage(), c);
    // Freeing the active sheet shows a neighbour.
    c->Free();
    EXPECT_EQ(pc->PageCount(), 2);
    EXPECT_NE(pc->GetActivePage(), nullptr);
    EXPECT_TRUE(pc->GetActivePage()->GetVisible());
}

TEST_F(PagesTest, ARowOfTabsWiderThanTheControlScrollsWithItsArrows) {
    auto* pc = Add<TPageControl>(form, 10, 10, 200, 120);
    std::vector<TTabSheet*> s;
    for (const char* c : {"Session", "Database", "Table", "Query", "Field", "Index"})
        s.push_back(Sheet(pc, c));
    Application->ProcessMessages();
    // The first tabs show, the last ones wait beyond the arrows.
    EXPECT_FALSE(IsRectEmpty(pc->TabRect(s[0])));
    EXPECT_TRUE(IsRectEmpty(pc->TabRect(s[5])));
    for (TTabSheet* t : s) {
        if (!IsRectEmpty(pc->TabRect(t))) {
            EXPECT_LE(pc->TabRect(t).Right, 200 - 32);
        }
    }
    TRect row = pc->TabRect(s[0]);
    int arrowY = row.Bottom - 8;
    int changes = 0;
    pc->OnChange = [&](TObject*) { ++changes; };
    vt::Click(pc, 200 - 8, arrowY);  // the right arrow
    EXPECT_TRUE(IsRectEmpty(pc->TabRect(s[0])));
    EXPECT_FALSE(IsRectEmpty(pc->TabRect(s[1])));
    EXPECT_EQ(pc->GetActivePage(), s[0]);  // scrolling the row chooses nothing
    vt::Click(pc, 200 - 24, arrowY);  // the left arrow
    EXPECT_FALSE(IsRectEmpty(pc->TabRect(s[0])));
    EXPECT_EQ(changes, 0);
    // Choosing a sheet whose tab is out of view scrolls it in.
    pc->SetFocus();
    vt::PressKey(VK_TAB, {ssCtrl, ssShift});  // wraps round to the last
    EXPECT_EQ(pc->GetActivePage(), s[5]);
    EXPECT_FALSE(IsRectEmpty(pc->TabRect(s[5])));
    EXPECT_TRUE(IsRectEmpty(pc->TabRect(s[0])));
    // Taking the active sheet's tab away shows the next sheet with a tab.
    s[5]->SetTabVisible(false);
    EXPECT_EQ(pc->GetActivePage(), s[0]);
    EXPECT_FALSE(IsRectEmpty(pc->TabRect(s[0])));
    EXPECT_TRUE(s[0]->GetVisible());
    EXPECT_FALSE(s[5]->GetVisible());
}

TEST_F(PagesTest, CtrlTabCyclesSheetsFromInsideAndTakesTheFocusAlong) {
    auto* pc = Add<TPageControl>(form, 10, 10, 400, 250);
    TTabSheet* a = Sheet(pc, "One");
    TTabSheet* b = Sheet(pc, "Two");
    TTabSheet* c = Sheet(pc, "Three");
    auto* ea = Add<TEdit>(a, 10, 10, 100, 21);
    auto* eb = Add<TEdit>(b, 10, 10, 100, 21);
    auto* outside = Add<TEdit>(form, 10, 300, 100, 21);
    Application->ProcessMessages();
    int changes = 0;
    pc->OnChange = [&](TObject*) { ++changes; };
    ea->SetFocus();
    vt::PressKey(VK_TAB, {ssCtrl});
    EXPECT_EQ(pc->GetActivePage(), b);
    EXPECT_TRUE(eb->Focused());
    vt::PressKey(VK_TAB, {ssCtrl});
    EXPECT_EQ(pc->GetActivePage(), c);  // no control on it: the page control takes the focus
    EXPECT_TRUE(pc->Focused());
    vt::PressKey(VK_TAB, {ssCtrl});
    EXPECT_EQ(pc->GetActivePage(), a);  // wraps round
    vt::PressKey(VK_TAB, {ssCtrl, ssShift});
    EXPECT_EQ(pc->GetActivePage(), c);
    EXPECT_EQ(changes, 4);
    // With the focus elsewhere on the form, Ctrl+Tab leaves the pages alone.
    outside->SetFocus();
    vt::PressKey(VK_TAB, {ssCtrl});
    EXPECT_EQ(pc->GetActivePage(), c);
    EXPECT_EQ(changes, 4);
}

TEST_F(PagesTest, FormFilesKeepPagesTheirControlsAndTheChosenOne) {
    RegisterClasses({&TNotebook::StaticClass(), &TPage::StaticClass(),
                     &TPageControl::StaticClass(), &TTabSheet::StaticClass(),
                     &TPanel::StaticClass()});
    form = NewForm(500, 400);  // not shown: written and read forms agree on Visible
    form->SetName("Pages");
    auto* nb = Add<TNotebook>(form, 10, 10, 200, 150);
    nb->SetName("Book");
    nb->GetPages()->SetCommaText("First,Second");
    nb->SetPageIndex(1);
    OnPage<TPanel>(nb->Page(1), 5, 5, 40, 20)->SetName("OnSecond");
    auto* pc = Add<TPageControl>(form, 220, 10, 250, 200);
    pc->SetName("Tabs");
    TTabSheet* s1 = Sheet(pc, "Alpha");
    s1->SetName("SheetA");
    TTabSheet* s2 = Sheet(pc, "Beta");
    s2->SetName("SheetB");
    s2->SetTabVisible(false);
    TTabSheet* s3 = Sheet(pc, "Gamma");
    s3->SetName("SheetC");
    pc->SetActivePage(s3);
    Add<TPanel>(s3, 1, 2, 30, 30)->SetName("OnGamma");

    std::string text = ComponentToText(form);
    // Notebook pages are written without names, tab sheets with theirs.
    EXPECT_NE(text.find("object TPage\n", text.find("object TPage\n") + 1), std::string::npos)
        << text;
    EXPECT_NE(text.find("ActivePage = SheetC"), std::string::npos) << text;
    TForm* g = NewForm(500, 400);
    ReadComponentFromText(text, g);
    EXPECT_EQ(ComponentToText(g), text);
    auto* nb2 = dynamic_cast<TNotebook*>(g->FindComponent("Book"));
    ASSERT_NE(nb2, nullptr);
    EXPECT_EQ(nb2->GetPages()->GetCommaText(), "First,Second");  // no leftover default page
    EXPECT_EQ(nb2->GetPageIndex(), 1);
    EXPECT_TRUE(nb2->Page(1)->GetVisible());
    EXPECT_FALSE(nb2->Page(0)->GetVisible());
    EXPECT_EQ(g->FindComponent("OnSecond")->HasParent(), true);
    EXPECT_EQ(static_cast<TControl*>(g->FindComponent("OnSecond"))->GetParent(), nb2->Page(1));
    auto* pc2 = dynamic_cast<TPageControl*>(g->FindComponent("Tabs"));
    ASSERT_EQ(pc2->PageCount(), 3);
    EXPECT_EQ(pc2->GetActivePage(), g->FindComponent("SheetC"));
    EXPECT_FALSE(pc2->Pages(1)->GetTabVisible());
    EXPECT_EQ(pc2->Pages(0)->GetCaption(), "Alpha");
    EXPECT_EQ(Visible(pc2), (std::vector<std::string>{"Gamma"}));
}
