// The state indicator, the record position and the status panel over the people table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classes/lists.h"
#include "classes/rtti.h"
#include "data/query.h"
#include "nav_test_util.h"
#include "navigation/krrecstatus.h"

using namespace vcl;
using namespace dbv;
using namespace navtest;

namespace {

// Each test builds its controls on the fixture's form and binds them to the fixture's data source,
// which is closed until OpenPeople is called.
struct RecStatusTest : NavFixture {
    template <class T>
    T* New() {
        // Each control is created with the form as owner and then parented to it, so it has a
        // parent for layout and painting before any caption is read.
        T* c = Create<T>(form.get());
        c->SetParent(form.get());
        return c;
    }
};

// Before any data source is set, the state control shows "Inactive" at a default size of 100 by
// 25.
TEST_F(RecStatusTest, StateShowsTheLineForTheStateAndReportsChanges) {
    auto* st = New<TkrDBState>();
    EXPECT_EQ(st->GetCaption(), "Inactive");
    EXPECT_EQ(st->GetWidth(), 100);
    EXPECT_EQ(st->GetHeight(), 25);
    std::vector<std::string> changes;
    // The handler reads the caption, so each recorded entry is the text already in place when the
    // event fires.
    st->OnChange = [&](TObject*) { changes.push_back(st->GetCaption()); };
    st->SetDataSource(source);
    OpenPeople();
    table->Edit();
    table->Cancel();
    table->Insert();
    table->Cancel();
    table->Close();
    // There is one entry per state change: open, Edit, Cancel, Insert, Cancel and Close.
    // "Inactive" does not appear first, so binding a closed source fires no change.
    EXPECT_EQ(changes, (std::vector<std::string>{"Browse", "Edit", "Browse", "Insert", "Browse", "Inactive"}));
}

TEST_F(RecStatusTest, StateStringsRestoreAndShortListsShowNothing) {
    auto* st = New<TkrDBState>();
    st->SetDataSource(source);
    OpenPeople();
    st->GetStateStrings()->Clear();
    table->Edit();  // the next change restores the nine defaults
    EXPECT_EQ(st->GetStateStrings()->GetCount(), 9);
    EXPECT_EQ(st->GetCaption(), "Edit");
    table->Cancel();

    auto mine = MakeOwned<TStringList>();
    mine->SetText("Closed\nViewing");
    st->SetStateStrings(mine.get());
    EXPECT_EQ(st->GetCaption(), "Viewing");
    // A state without a line shows an empty text and the application's edit goes on.
    table->Insert();
    // The table is still in insert state, so a missing line does not block the application's edit.
    EXPECT_EQ(table->GetState(), dsInsert);
    EXPECT_EQ(st->GetCaption(), "");
    table->FieldByName("NAME")->SetAsString("Nobody");
    table->Post();
    EXPECT_EQ(st->GetCaption(), "Viewing");

    // Passing null puts back the nine defaults, each followed by a newline, in state order
    // starting with Inactive.
    st->SetStateStrings(nullptr);
    EXPECT_EQ(st->GetStateStrings()->GetText(), "Inactive\nBrowse\nEdit\nInsert\nSet Key\nCalculating Fields\nUpdate New\nUpdate Old\nFilter\n");
}

// Counts the record numbers asked for.
class TCountingRecPos : public TkrDBRecordPos {
    // Registers the class for run-time type information; it pairs with DBV_IMPLEMENT_CLASS at the
    // end of the file.
    DBV_CLASS(TCountingRecPos, TkrDBRecordPos)
public:
    using TkrDBRecordPos::TkrDBRecordPos;
    // The empty-table test checks this count to show that no record number was asked for.
    int Asked = 0;
    int ThisRecNo() override {
        ++Asked;
        return TkrDBRecordPos::ThisRecNo();
    }
};

// With no source the caption is "0 / 0". Opening the six-row table shows "1 / 6", and two moves
// give "3 / 6".
TEST_F(RecStatusTest, RecordPositionShowsNumberSeparatorAndCount) {
    auto* rp = New<TkrDBRecordPos>();
    EXPECT_EQ(rp->GetCaption(), "0 / 0");
    int changes = 0;
    rp->OnChange = [&](TObject*) { ++changes; };
    rp->SetDataSource(source);
    OpenPeople();
    EXPECT_EQ(rp->GetCaption(), "1 / 6");
    table->Next();
    table->Next();
    EXPECT_EQ(rp->GetCaption(), "3 / 6");
    EXPECT_GT(changes, 0);

    // The separator gets one space on each side. With the number hidden, the leading separator
    // stays (" / 6"). With the count hidden, the separator goes too ("3"). With both hidden, the
    // caption is empty.
    const struct {
        bool No, Count;
        const char* Sep;
        const char* Text;
    } cases[] = {{false, true, "/", " / 6"}, {true, false, "/", "3"}, {true, true, "of", "3 of 6"},
                 {false, false, "/", ""}};
    // Each case sets all three properties, so no case depends on the one before it.
    for (const auto& c : cases) {
        rp->SetShowRecNo(c.No);
        rp->SetShowRecCount(c.Count);
        rp->SetSeparator(c.Sep);
        EXPECT_EQ(rp->GetCaption(), c.Text);
    }
    // After the table closes, the caption falls back to "0 / 0" even with every part shown.
    table->Close();
    rp->SetShowRecNo(true);
    rp->SetShowRecCount(true);
    rp->SetSeparator("/");
    EXPECT_EQ(rp->GetCaption(), "0 / 0");
}

// Zap empties the file, and the block ends f's life before the fixture reopens that file as the
// table.
TEST_F(RecStatusTest, RecordPositionOnAnEmptyTableAsksForNoNumber) {
    {
        auto f = bde::TDbfTable::Open(path, bde::TDbfOpenOptions{false, true, 1252, false});
        f->Zap();
    }
    auto* rp = Create<TCountingRecPos>(form.get());
    rp->SetParent(form.get());
    rp->SetDataSource(source);
    OpenPeople();
    EXPECT_EQ(rp->GetCaption(), "0 / 0");
    // No record number is asked for on an empty dataset; the caption comes straight out as zeros.
    EXPECT_EQ(rp->Asked, 0);
}

TEST_F(RecStatusTest, StatusPanelShowsTheTableNameInItsForms) {
    auto* sp = New<TkrDBStatusPanel>();
    sp->SetAlign(alNone);
    sp->SetBounds(0, 0, 600, 29);
    // The state control sits 2 pixels from the left edge and the record position 2 pixels from the
    // right, at a width of 600.
    EXPECT_EQ(sp->krState->GetLeft(), 2);
    EXPECT_EQ(sp->krRecPos->GetLeft() + sp->krRecPos->GetWidth(), 600 - 2);
    TTable* t = Create<TTable>(form.get());
    t->SetDatabaseName("C:\\DATA");
    t->SetTableName("ORDERS.DB");
    source->SetDataSet(t);
    sp->SetDataSource(source);
    // By default only the table name shows, without its extension.
    EXPECT_EQ(sp->GetCaption(), "ORDERS");
    sp->SetShowTablePath(true);
    EXPECT_EQ(sp->GetCaption(), "C:\\DATA\\ORDERS");
    sp->SetShowTableExt(true);
    EXPECT_EQ(sp->GetCaption(), "C:\\DATA\\ORDERS.DB");
    sp->SetShowTableName(false);  // also drops the extension
    EXPECT_FALSE(sp->GetShowTableExt());
    // With the name off, the path still shows with its trailing backslash.
    EXPECT_EQ(sp->GetCaption(), "C:\\DATA\\");
    sp->SetShowTablePath(false);
    sp->SetStatusCaption("no name");
    // The status caption shows only while neither the name nor the path is shown.
    EXPECT_EQ(sp->GetCaption(), "no name");
    sp->SetShowTableExt(true);  // also turns the name on
    EXPECT_TRUE(sp->GetShowTableName());
    EXPECT_EQ(sp->GetCaption(), "ORDERS.DB");
}

TEST_F(RecStatusTest, StatusPanelShortensALongPathInTheMiddle) {
    auto* sp = New<TkrDBStatusPanel>();
    sp->SetAlign(alNone);
    sp->SetBounds(0, 0, 330, 29);
    TTable* t = Create<TTable>(form.get());
    t->SetDatabaseName("C:\\COMPANY\\ACCOUNTS\\ARCHIVE\\NINETEEN NINETY NINE");
    t->SetTableName("ORDERS.DB");
    source->SetDataSet(t);
    sp->SetDataSource(source);
    sp->SetShowTablePath(true);
    sp->SetShowTableExt(true);
    const std::string shown = sp->GetCaption();
    // rfind with a start of 0 tests whether the text starts with the drive prefix.
    EXPECT_EQ(shown.rfind("C:\\", 0), 0u) << shown;
    EXPECT_NE(shown.find("...\\ORDERS.DB"), std::string::npos) << shown;
    // The room is the gap between the state control and the record position, less a 10-pixel
    // margin on each side.
    const int room = sp->krRecPos->GetLeft() - 10 - (sp->krState->GetWidth() + 10);
    // The canvas takes the panel's font so that TextWidth measures the text the way the panel
    // draws it.
    sp->GetCanvas()->SetFont(sp->GetFont());
    EXPECT_LE(sp->GetCanvas()->TextWidth(shown), room);
    // Wider, the whole path fits.
    sp->SetWidth(900);
    EXPECT_EQ(sp->GetCaption(), "C:\\COMPANY\\ACCOUNTS\\ARCHIVE\\NINETEEN NINETY NINE\\ORDERS.DB");
}

TEST_F(RecStatusTest, StatusPanelForwardsToItsChildrenAndShowsCaptionForQueries) {
    auto* sp = New<TkrDBStatusPanel>();
    EXPECT_EQ(sp->GetAlign(), alBottom);
    EXPECT_EQ(sp->GetHeight(), 29);
    sp->SetDataSource(source);
    OpenPeople();
    EXPECT_EQ(sp->krState->GetCaption(), "Browse");
    EXPECT_EQ(sp->krRecPos->GetCaption(), "1 / 6");
    EXPECT_EQ(sp->GetCaption(), "people");
    sp->SetSeparator("of");
    EXPECT_EQ(sp->GetRecPosCaption(), "1 of 6");
    // An empty state caption does not stick, and the panel still shows the text for the current
    // state.
    sp->SetStateCaption("");
    EXPECT_EQ(sp->GetStateCaption(), "Browse");
    auto mine = MakeOwned<TStringList>();
    mine->SetText("Shut\nLooking");
    sp->SetStateStrings(mine.get());
    EXPECT_EQ(sp->GetStateCaption(), "Looking");
    // TextOffset is passed on to the child controls, as the state control shows.
    sp->SetTextOffset(2);
    EXPECT_EQ(sp->krState->GetTextOffset(), 2);

    TQuery* q = Create<TQuery>(form.get());
    sp->SetStatusCaption("A query");
    // A query has no table name, so the panel shows its status caption instead.
    source->SetDataSet(q);
    EXPECT_EQ(sp->GetStatusCaption(), "A query");
    EXPECT_EQ(sp->GetCaption(), "A query");
    table = nullptr;
}

TEST_F(RecStatusTest, PublishedPropertiesResolve) {
    auto* sp = New<TkrDBStatusPanel>();
    SetStrProp(sp, "Caption", "nothing open");
    EXPECT_EQ(sp->GetCaption(), "nothing open");
    EXPECT_EQ(GetStrProp(sp, "Caption"), "nothing open");
    auto* rp = New<TkrDBRecordPos>();
    EXPECT_EQ(GetStrProp(rp, "Separator"), "/");
    // Each of the three classes must publish DataSource and TextOffset.
    for (const TClassInfo* c : {&TkrDBState::StaticClass(), &TkrDBRecordPos::StaticClass(),
                                &TkrDBStatusPanel::StaticClass()}) {
        std::vector<std::string> names;
        for (const TPropInfo* p : c->Properties()) names.push_back(p->Name);
        EXPECT_NE(std::find(names.begin(), names.end(), "DataSource"), names.end()) << c->Name();
        EXPECT_NE(std::find(names.begin(), names.end(), "TextOffset"), names.end()) << c->Name();
    }
}

// The controls are freed while still bound to an open source. Closing afterwards must not reach
// them, and it has to leave the source inactive.
TEST_F(RecStatusTest, ControlsGoQuietlyWhileTheirTableIsOpen) {
    auto* sp = New<TkrDBStatusPanel>();
    auto* st = New<TkrDBState>();
    auto* rp = New<TkrDBRecordPos>();
    sp->SetDataSource(source);
    st->SetDataSource(source);
    rp->SetDataSource(source);
    OpenPeople();
    sp->Free();
    st->Free();
    rp->Free();
    table->Close();
    EXPECT_EQ(source->GetState(), dsInactive);
}

}  // namespace

// Defines the class information declared by DBV_CLASS, outside the unnamed namespace.
DBV_IMPLEMENT_CLASS(TCountingRecPos)
