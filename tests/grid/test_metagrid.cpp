// TkrDBMetaGrid on a headless form over the people table: the layout of its three children,
// the navigator's edge and size, settings that go through form files and survive a new window,
// the navigator's page size from the row height, and the forwarded events.
#include <vector>

#include "classes/filer.h"
#include "grid/krmetagrid.h"
#include "navigation/nav_test_util.h"

using namespace vcl;
using namespace dbv;

namespace {

struct MetaGridTest : navtest::NavFixture {
    TkrDBMetaGrid* meta = nullptr;

    void SetUp() override {
        NavFixture::SetUp();
        meta = Create<TkrDBMetaGrid>(form.get());
        meta->SetParent(form.get());
        navtest::vt::ProcessMessages();
    }
    // A child's bounds in the meta grid's client coordinates.
    static TRect Bounds(TControl* c) { return c->GetBoundsRect(); }
};

TEST_F(MetaGridTest, NewMetaGridLaysOutNavigatorOnTopStatusBelowAndGridBetween) {
    EXPECT_EQ(meta->GetBoundsRect(), TRect(100, 100, 420, 278));
    ASSERT_TRUE(meta->HandleAllocated());
    // The children share the area inside the one-pixel raised bevel.
    TRect client = meta->GetClientRect();
    client = TRect(client.Left + 1, client.Top + 1, client.Right - 1, client.Bottom - 1);
    TRect nav = Bounds(meta->Navigator), status = Bounds(meta->StatusPanel), grid = Bounds(meta->Grid);

    EXPECT_EQ(meta->Navigator->GetAlign(), alTop);
    EXPECT_EQ(nav.Top, client.Top);
    EXPECT_EQ(nav.Height(), 25);
    EXPECT_EQ(meta->GetNavAlign(), naTop);
    EXPECT_EQ(meta->GetNavSize(), 25);
    EXPECT_EQ(meta->Navigator->GetVisibleButts(),
              (TkrButtons{snbFirst, snbPrior, snbPageUp, snbPageDn, snbNext, snbLast, snbInsert,
                          snbDelete, snbEdit, snbPost, snbCancel, snbRefresh, snbBookMark,
                          snbEditDialog}));
    EXPECT_EQ(meta->Navigator->GetVisibleCount(), 14);
    EXPECT_FALSE(meta->GetShowNavHints());
    EXPECT_EQ(meta->Navigator->GetEditDialogCaption(), "Record Edit Dialog");

    EXPECT_EQ(meta->StatusPanel->GetAlign(), alBottom);
    EXPECT_EQ(status.Bottom, client.Bottom);
    EXPECT_EQ(status.Height(), 29);
    EXPECT_EQ(meta->StatusPanel->GetBevelInner(), bvLowered);

    EXPECT_EQ(meta->Grid->GetAlign(), alClient);
    EXPECT_EQ(grid, TRect(client.Left, nav.Bottom, client.Right, status.Top));
    EXPECT_FALSE(meta->GetHeaderClick());

    // Nothing else can be dropped into it.
    EXPECT_FALSE(meta->GetControlStyle().Contains(csAcceptsControls));
}

TEST_F(MetaGridTest, DroppedAtDesignTimeItTakesADataSourceNoOtherMetaGridUses) {
    auto* other = Create<TDataSource>(form.get());
    // A plain grid on the first source does not count as taking it.
    Create<TkrDBGrid>(form.get())->SetDataSource(source);
    form->SetDesigning(true);
    auto* first = Create<TkrDBMetaGrid>(form.get());
    auto* second = Create<TkrDBMetaGrid>(form.get());
    auto* third = Create<TkrDBMetaGrid>(form.get());  // both taken: the last one again
    form->SetDesigning(false);
    EXPECT_EQ(meta->GetDataSource(), nullptr);  // made at run time
    EXPECT_EQ(first->GetDataSource(), source);
    EXPECT_EQ(first->Navigator->GetDataSource(), source);
    EXPECT_EQ(first->StatusPanel->GetDataSource(), source);
    EXPECT_EQ(second->GetDataSource(), other);
    EXPECT_EQ(third->GetDataSource(), other);
}

TEST_F(MetaGridTest, NavAlignMapsToTheNavigatorsAlignAndNavSizeFollowsTheEdge) {
    struct Case {
        TkrNavAlign align;
        TAlign expected;
    } cases[] = {{naBottom, alBottom}, {naLeft, alLeft}, {naRight, alRight}, {naTop, alTop}};
    for (const Case& c : cases) {
        meta->SetNavAlign(c.align);
        EXPECT_EQ(meta->Navigator->GetAlign(), c.expected) << int(c.align);
        EXPECT_EQ(meta->GetNavAlign(), c.align);
    }

    meta->SetNavAlign(naLeft);
    meta->SetNavSize(30);
    EXPECT_EQ(meta->Navigator->GetWidth(), 30);
    EXPECT_EQ(meta->GetNavSize(), 30);
    EXPECT_EQ(meta->Grid->GetLeft(), meta->Navigator->GetBoundsRect().Right);

    // Aligns without an edge of their own read as the top.
    for (TAlign a : {alClient, alNone}) {
        meta->Navigator->SetAlign(a);
        EXPECT_EQ(meta->GetNavAlign(), naTop) << int(a);
    }
}

TEST_F(MetaGridTest, StoredSettingsGoThroughAFormFileAndSurviveANewWindow) {
    RegisterMetaGridClasses();
    RegisterClasses({&TDataSource::StaticClass()});
    form->SetName("Browse");
    source->SetName("Source");
    meta->SetName("Meta");
    meta->SetDataSource(source);
    meta->SetNavAlign(naBottom);
    meta->SetNavSize(31);
    meta->SetHeaderClick(true);
    meta->SetRowHeight(21);
    meta->SetTitleHeight(24);
    meta->SetNavFlat(true);
    meta->SetShowNavHints(true);
    meta->GetNavHints()->SetText("Go first\nGo back");
    meta->Navigator->SetVisibleButts({snbFirst, snbLast, snbPack});
    meta->SetShowTableExt(true);
    meta->SetSeparator(" of ");
    meta->SetStateCaption("State");
    meta->SetTextStyle(tsShadow);
    meta->SetShadowColor(clNavy);
    meta->SetGridColor(clYellow);
    meta->SetGridOptions(meta->GetGridOptions() - TDBGridOptions{dgIndicator});
    TVantorColumn* entry = meta->GetVantorColumnsList()->Add();
    entry->SetBoundFieldName("ACTIVE");
    entry->SetColType(ctCheckBox);
    entry->SetCheckBoxType(cbiLED);

    std::string text = ComponentToText(form.get());
    // The children are stored only through the meta grid's own properties.
    EXPECT_EQ(text.find("TkrDBGrid"), std::string::npos) << text;
    EXPECT_EQ(text.find("TkrDBNavigator"), std::string::npos) << text;
    EXPECT_EQ(text.find("TkrDBStatusPanel"), std::string::npos) << text;

    TOwned<TForm> other = MakeOwned<TForm>(nullptr);
    ReadComponentFromText(text, other.get());
    auto* m = dynamic_cast<TkrDBMetaGrid*>(other->FindComponent("Meta"));
    ASSERT_NE(m, nullptr);
    other->Show();
    navtest::vt::ProcessMessages();
    ASSERT_TRUE(m->HandleAllocated());
    // A code-set status bar height survives as well.
    m->StatusPanel->SetHeight(40);
    m->RecreateWnd();
    navtest::vt::ProcessMessages();
    ASSERT_TRUE(m->HandleAllocated());

    EXPECT_EQ(m->GetDataSource(), other->FindComponent("Source"));
    EXPECT_EQ(m->Navigator->GetDataSource(), m->GetDataSource());
    EXPECT_EQ(m->StatusPanel->GetDataSource(), m->GetDataSource());
    EXPECT_EQ(m->GetNavAlign(), naBottom);
    EXPECT_EQ(m->Navigator->GetAlign(), alBottom);
    EXPECT_EQ(m->GetNavSize(), 31);
    EXPECT_TRUE(m->GetHeaderClick());
    EXPECT_EQ(m->GetRowHeight(), 21);
    EXPECT_EQ(m->GetTitleHeight(), 24);
    EXPECT_TRUE(m->GetNavFlat());
    EXPECT_TRUE(m->GetShowNavHints());
    EXPECT_EQ(m->GetNavHints()->GetText(), meta->GetNavHints()->GetText());
    EXPECT_EQ(m->Navigator->GetVisibleButts(), (TkrButtons{snbFirst, snbLast, snbPack}));
    EXPECT_TRUE(m->GetShowTableName());
    EXPECT_TRUE(m->GetShowTableExt());
    EXPECT_EQ(m->GetSeparator(), " of ");
    EXPECT_EQ(m->GetStateCaption(), "State");
    EXPECT_EQ(m->StatusPanel->GetTextStyle(), tsShadow);
    EXPECT_EQ(m->StatusPanel->GetShadowColor(), clNavy);
    EXPECT_EQ(m->Grid->GetColor(), clYellow);
    EXPECT_FALSE(m->GetGridOptions().Contains(dgIndicator));
    TVantorColumn* loaded = m->GetVantorColumnsList()->ReturnColumnOf("ACTIVE");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetColType(), ctCheckBox);
    EXPECT_EQ(loaded->GetCheckBoxType(), cbiLED);
    EXPECT_EQ(m->StatusPanel->GetHeight(), 40);
    EXPECT_EQ(m->StatusPanel->GetAlign(), alBottom);
    EXPECT_EQ(m->StatusPanel->GetBevelInner(), bvLowered);
    EXPECT_EQ(ComponentToText(other.get()), text);
}

TEST_F(MetaGridTest, RowHeightSetsThePageSizeOnlyWhenPositive) {
    // Make the grid's client area 130 pixels high.
    meta->SetHeight(meta->GetHeight() + 130 - meta->Grid->GetClientHeight());
    ASSERT_EQ(meta->Grid->GetClientHeight(), 130);

    meta->SetRowHeight(20);
    EXPECT_EQ(meta->Navigator->GetRecsPerPage(), 6);  // 130 / 20, rounded down
    meta->SetRowHeight(13);
    EXPECT_EQ(meta->Navigator->GetRecsPerPage(), 10);

    for (int bad : {0, -4}) {
        EXPECT_NO_THROW(meta->SetRowHeight(bad)) << bad;
        EXPECT_EQ(meta->Navigator->GetRecsPerPage(), 10) << bad;
        EXPECT_GT(meta->GetRowHeight(), 0) << bad;
    }

    // The size-change handler calls OnGridResize first, then recomputes the page size.
    std::vector<int> pages;
    meta->OnGridResize = [&](TObject* sender) {
        EXPECT_EQ(sender, meta);
        pages.push_back(meta->Navigator->GetRecsPerPage());
    };
    meta->Grid->SetRowHeight(26);
    meta->OnSizeChanged(meta);
    EXPECT_EQ(pages, std::vector<int>{10});
    EXPECT_EQ(meta->Navigator->GetRecsPerPage(), 5);
}

TEST_F(MetaGridTest, NavClickComesFromTheMetaGridAndCanCancelADelete) {
    OpenPeople();
    meta->SetDataSource(source);
    size_t before = FileNames().size();
    std::vector<TkrEventButton> seen;
    meta->OnNavClick = [&](TObject* sender, TkrEventButton b, bool& go) {
        EXPECT_EQ(sender, meta);
        seen.push_back(b);
        go = b != snbDelete;
    };
    meta->Navigator->BtnClick(snbNext);
    meta->Navigator->BtnClick(snbDelete);
    EXPECT_EQ(seen, (std::vector<TkrEventButton>{snbNext, snbDelete}));
    EXPECT_TRUE(navtest::vt::MessageBoxLog().empty());
    EXPECT_EQ(FileNames().size(), before);
    EXPECT_EQ(table->GetRecNo(), 2);

    meta->SetDataSource(nullptr);
    EXPECT_EQ(meta->Grid->GetDataSource(), nullptr);
    EXPECT_EQ(meta->StatusPanel->GetDataSource(), nullptr);
    EXPECT_EQ(meta->Navigator->GetDataSource(), nullptr);
}

TEST_F(MetaGridTest, TitleClickGoesToTheHandlerAndNeverReordersButTheIndicatorStillDoes) {
    OpenPeople();
    meta->SetDataSource(source);
    meta->SetBounds(0, 0, 600, 260);
    meta->SetHeaderClick(true);
    navtest::vt::ProcessMessages();
    std::vector<std::string> clicked;
    meta->OnGridHeaderClick = [&](TObject* sender, TColumn* c) {
        EXPECT_EQ(sender, meta);
        clicked.push_back(c->GetFieldName());
    };
    auto clickTitle = [&](int rawCol) {
        TRect r = meta->Grid->CellRect(rawCol, 0);
        navtest::vt::Click(meta->Grid, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        navtest::vt::ProcessMessages();
    };
    table->SetIndexName("AGE");
    clickTitle(meta->Grid->DataToRawColumn(0));  // NAME
    EXPECT_EQ(clicked, std::vector<std::string>{"NAME"});
    EXPECT_EQ(table->GetIndexName(), "AGE");
    for (int i = 0; i < meta->GetVantorColumnsList()->GetCount(); ++i)
        EXPECT_EQ(meta->GetVantorColumnsList()->GetVantorColumn(i)->SortArrow, -1);

    clickTitle(0);  // the indicator's title cell
    EXPECT_EQ(table->GetIndexName(), "");
    EXPECT_EQ(clicked.size(), 1u);
}

}  // namespace
