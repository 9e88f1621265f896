// The navigator on a headless form: layout, button states, the actions, the two-state buttons,
// auto-repeat, keyboard focus, and pack, zap and reindex checked against the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classes/lists.h"
#include "classes/rtti.h"
#include "nav_test_util.h"
#include "navigation/krnavigator.h"

using namespace vcl;
using namespace dbv;
using namespace navtest;
using namespace win;

namespace {

struct NavigatorTest : NavFixture {
    TkrDBNavigator* nav = nullptr;

    void SetUp() override {
        NavFixture::SetUp();
        nav = Create<TkrDBNavigator>(form.get());
        nav->SetParent(form.get());
        nav->SetLeft(10);
        nav->SetTop(10);
        nav->SetDataSource(source);
    }
    void TearDown() override {
        krSetEditDialogFactory(nullptr);
        NavFixture::TearDown();
    }
    TkrNavButton* B(TkrEventButton i) { return nav->Button(i); }
    // Attaches the navigator again: a closed dataset put on the source reaches it only so.
    void Reattach() {
        nav->SetDataSource(nullptr);
        nav->SetDataSource(source);
    }
    std::vector<int> Widths() {
        std::vector<int> w;
        for (int i = 0; i < kNavButtonCount; ++i)
            if (B(TkrEventButton(i))->GetVisible()) w.push_back(B(TkrEventButton(i))->GetWidth());
        return w;
    }
    std::string LastBox() { return vt::MessageBoxLog().empty() ? "" : vt::MessageBoxLog().back().Text; }
};

TEST_F(NavigatorTest, NewNavigatorShowsTwelveButtonsWithDefaultHintsAndGlyphs) {
    EXPECT_EQ(nav->GetVisibleCount(), 12);
    EXPECT_EQ(nav->GetWidth(), 288);
    EXPECT_EQ(nav->GetHeight(), 24);
    EXPECT_EQ(Widths(), std::vector<int>(12, 24));
    EXPECT_EQ(nav->GetOrientation(), snboHorizontal);
    EXPECT_EQ(nav->GetRecsPerPage(), 20);
    EXPECT_TRUE(nav->GetConfirmDelete());
    EXPECT_EQ(B(snbFirst)->GetHint(), "First record");
    EXPECT_EQ(B(snbBookMark)->GetHint(), "Save/Restore Bookmark");
    EXPECT_EQ(B(snbTableOpen)->GetHint(), "Open/Close Table");
    EXPECT_EQ(B(snbFirst)->GetNumGlyphs(), 2);
    EXPECT_EQ(B(snbTableOpen)->GetNumGlyphs(), 4);
    EXPECT_EQ(B(snbFirst)->GetGlyph()->GetWidth(), 2 * B(snbFirst)->GetGlyph()->GetHeight());
    EXPECT_EQ(B(snbBookMark)->GetGroupIndex(), 69);
    EXPECT_EQ(B(snbEditDialog)->GetGroupIndex(), 70);
    EXPECT_EQ(B(snbTableOpen)->GetGroupIndex(), 71);
    // Hidden buttons sit just outside the navigator.
    EXPECT_FALSE(B(snbPack)->GetVisible());
    EXPECT_EQ(B(snbPack)->GetLeft(), nav->GetWidth() + 1);
    EXPECT_EQ(nav->Perform(CM_GETDATALINK), LRESULT(nav->GetDataLink()));
    // The published properties resolve, the 19 visibility flags with their defaults.
    std::vector<std::string> names;
    for (const TPropInfo* p : TkrDBNavigator::StaticClass().Properties()) names.push_back(p->Name);
    for (const char* n : {"DataSource", "VisibleButtons", "Hints", "RecsPerPage", "OnClick", "TabStop"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    EXPECT_EQ(GetPropValueText(nav->GetVisibleButtons(), *TVisibleButtons::StaticClass().Properties()[2]), "False");
    EXPECT_EQ(TVisibleButtons::StaticClass().Properties().size(), 19u);
    // Nothing is streamed for the buttons.
    int children = 0;
    nav->GetChildren([&](TComponent*) { ++children; }, form.get());
    EXPECT_EQ(children, 0);
}

TEST_F(NavigatorTest, DroppedOnAFormTakesTheFirstDataSourceNoOtherNavigatorUses) {
    auto design = MakeOwned<TForm>(nullptr);
    design->SetDesigning(true);
    TDataSource* ds1 = Create<TDataSource>(design.get());
    TDataSource* ds2 = Create<TDataSource>(design.get());
    EXPECT_EQ(Create<TkrDBNavigator>(design.get())->GetDataSource(), ds1);
    EXPECT_EQ(Create<TkrDBNavigator>(design.get())->GetDataSource(), ds2);
    EXPECT_EQ(Create<TkrDBNavigator>(design.get())->GetDataSource(), ds2);  // all taken: the last
}

TEST_F(NavigatorTest, LayoutSnapsToWholeButtonsAndSpreadsLeftoverPixels) {
    nav->SetVisibleButts({snbFirst, snbPrior, snbNext, snbLast, snbInsert, snbDelete, snbEdit});
    EXPECT_EQ(nav->GetWidth(), 287);  // 288 snapped to 7 buttons of 41

    nav->SetWidth(200);  // not aligned: snapped to whole buttons
    EXPECT_EQ(nav->GetWidth(), 196);
    EXPECT_EQ(Widths(), std::vector<int>(7, 28));

    nav->SetWidth(100);  // raised to the smallest buttons
    EXPECT_EQ(nav->GetWidth(), 126);

    nav->SetBounds(10, 10, 400, 200);  // higher than the largest button
    EXPECT_EQ(nav->GetOrientation(), snboHorizontal);
    EXPECT_EQ(nav->GetHeight(), 75);
    EXPECT_EQ(nav->GetWidth(), 399);
    EXPECT_EQ(B(snbLast)->GetHeight(), 75);

    // Aligned, the width is kept and four buttons take one extra pixel each.
    form->SetClientWidth(200);
    nav->SetHeight(24);
    nav->SetAlign(alTop);
    EXPECT_EQ(nav->GetWidth(), 200);
    EXPECT_EQ(Widths(), (std::vector<int>{29, 28, 29, 28, 29, 28, 29}));
    EXPECT_EQ(B(snbEdit)->GetLeft() + B(snbEdit)->GetWidth(), 200);
}

TEST_F(NavigatorTest, TallerThanWideTurnsVerticalAndOrientationSwapsTheSides) {
    nav->SetBounds(10, 10, 120, 400);
    EXPECT_EQ(nav->GetOrientation(), snboVertical);
    EXPECT_EQ(nav->GetWidth(), 75);
    EXPECT_EQ(nav->GetHeight(), 396);  // 12 buttons of 33
    EXPECT_EQ(B(snbPrior)->GetTop(), 33);
    EXPECT_EQ(B(snbPrior)->GetWidth(), 75);

    nav->SetOrientation(snboHorizontal);
    EXPECT_EQ(nav->GetOrientation(), snboHorizontal);
    EXPECT_EQ(nav->GetWidth(), 396);
    EXPECT_EQ(nav->GetHeight(), 75);
}

TEST_F(NavigatorTest, OneVisibleFlagNotifiesAndRelaysOut) {
    nav->GetVisibleButtons()->SetButton(snbPageUp, true);
    EXPECT_TRUE(B(snbPageUp)->GetVisible());
    EXPECT_EQ(nav->GetVisibleCount(), 13);
    EXPECT_EQ(B(snbPageUp)->GetLeft(), 2 * 22);  // the third of 13 buttons over 288 pixels
    nav->GetVisibleButtons()->SetButton(snbPageUp, false);
    EXPECT_FALSE(B(snbPageUp)->GetVisible());

    // Assign copies the set through the owner's notifications.
    TVisibleButtons other(nullptr);
    other.SetButtons({snbFirst, snbLast});
    nav->GetVisibleButtons()->Assign(&other);
    EXPECT_EQ(nav->GetVisibleButts(), (TkrButtons{snbFirst, snbLast}));
    EXPECT_TRUE(B(snbLast)->GetVisible());
    EXPECT_FALSE(B(snbNext)->GetVisible());
}

TEST_F(NavigatorTest, HintLinesReplaceDefaultsOnlyWhenNotEmpty) {
    auto hints = MakeOwned<TStringList>();
    hints->SetText("Top\nBack\n\nForward page");
    nav->SetHints(hints.get());
    EXPECT_EQ(B(snbFirst)->GetHint(), "Top");
    EXPECT_EQ(B(snbPrior)->GetHint(), "Back");
    EXPECT_EQ(B(snbPageUp)->GetHint(), "Page Up");
    EXPECT_EQ(B(snbPageDn)->GetHint(), "Forward page");
    EXPECT_EQ(B(snbNext)->GetHint(), "Next record");
}

TEST_F(NavigatorTest, ButtonStatesFollowPositionEditingAndActivity) {
    nav->SetVisibleButts(TkrButtons::FromBits((1u << kNavButtonCount) - 1));
    for (int i = 0; i < kNavButtonCount; ++i) {
        if (i == snbTableOpen) continue;
        EXPECT_FALSE(B(TkrEventButton(i))->GetEnabled()) << i;
    }

    OpenPeople(false);
    Reattach();
    EXPECT_TRUE(B(snbTableOpen)->GetEnabled());
    EXPECT_FALSE(B(snbTableOpen)->GetDown());
    table->Open();
    EXPECT_TRUE(B(snbTableOpen)->GetDown());
    EXPECT_FALSE(B(snbFirst)->GetEnabled());  // at the first record
    EXPECT_FALSE(B(snbPrior)->GetEnabled());
    EXPECT_TRUE(B(snbNext)->GetEnabled());
    EXPECT_TRUE(B(snbEdit)->GetEnabled());
    EXPECT_FALSE(B(snbPost)->GetEnabled());
    EXPECT_TRUE(B(snbPack)->GetEnabled());

    table->Last();
    EXPECT_TRUE(B(snbFirst)->GetEnabled());
    EXPECT_FALSE(B(snbNext)->GetEnabled());
    EXPECT_FALSE(B(snbLast)->GetEnabled());

    table->Edit();
    EXPECT_FALSE(B(snbEdit)->GetEnabled());
    EXPECT_TRUE(B(snbPost)->GetEnabled());
    EXPECT_TRUE(B(snbCancel)->GetEnabled());
    table->Cancel();

    nav->SetEnabled(false);
    for (int i = 0; i < kNavButtonCount; ++i) EXPECT_FALSE(B(TkrEventButton(i))->GetEnabled()) << i;
    nav->SetEnabled(true);
    EXPECT_TRUE(B(snbFirst)->GetEnabled());

}

TEST_F(NavigatorTest, ButtonsMoveAndEditTheDataset) {
    OpenPeople();
    nav->BtnClick(snbLast);
    EXPECT_EQ(Name(), "Clark");
    nav->BtnClick(snbPrior);
    EXPECT_EQ(Name(), "Young");
    nav->BtnClick(snbPageUp);
    EXPECT_EQ(Name(), "Smith");
    nav->SetRecsPerPage(2);
    nav->BtnClick(snbPageDn);
    EXPECT_EQ(Name(), "Miller");
    nav->BtnClick(snbEdit);
    table->FieldByName("NAME")->SetAsString("Mills");
    nav->BtnClick(snbPost);
    EXPECT_EQ(FileNames()[2], "Mills");
    nav->BtnClick(snbInsert);
    EXPECT_EQ(table->GetState(), dsInsert);
    nav->BtnClick(snbCancel);
    EXPECT_EQ(table->GetState(), dsBrowse);
}

TEST_F(NavigatorTest, OnClickRunsFirstAndCanCancelTheAction) {
    OpenPeople();
    std::vector<TkrEventButton> seen;
    nav->OnClick = [&](TObject* sender, TkrEventButton b, bool& go) {
        EXPECT_EQ(sender, nav);
        seen.push_back(b);
        go = b != snbDelete;
    };
    nav->BtnClick(snbNext);
    nav->BtnClick(snbDelete);
    EXPECT_EQ(seen, (std::vector<TkrEventButton>{snbNext, snbDelete}));
    EXPECT_TRUE(vt::MessageBoxLog().empty());  // no confirmation either
    EXPECT_EQ(FileNames().size(), 6u);
    EXPECT_EQ(Name(), "Adams");
}

TEST_F(NavigatorTest, OpenCloseWorksOnAClosedTableWithoutOnClickAndNothingElseDoes) {
    OpenPeople(false);
    Reattach();
    int clicks = 0;
    nav->OnClick = [&](TObject*, TkrEventButton, bool&) { ++clicks; };
    nav->BtnClick(snbNext);
    nav->BtnClick(snbInsert);
    EXPECT_FALSE(table->GetActive());

    nav->SetVisibleButts(nav->GetVisibleButts() + TkrButtons{snbTableOpen});
    vt::Click(B(snbTableOpen));
    EXPECT_TRUE(table->GetActive());
    EXPECT_TRUE(B(snbTableOpen)->GetDown());
    vt::Click(B(snbTableOpen));
    EXPECT_FALSE(table->GetActive());
    EXPECT_FALSE(B(snbTableOpen)->GetDown());
    EXPECT_EQ(clicks, 0);

    // A table that cannot open leaves the button up.
    table->SetTableName("missing.dbf");
    EXPECT_THROW(nav->BtnClick(snbTableOpen), EDatabaseError);
    EXPECT_FALSE(B(snbTableOpen)->GetDown());
}

TEST_F(NavigatorTest, BookmarkLatchesThenReturnsAndReleases) {
    OpenPeople();
    table->Next();
    table->Next();  // Miller
    vt::Click(B(snbBookMark));
    EXPECT_TRUE(B(snbBookMark)->GetDown());
    EXPECT_FALSE(nav->GetSavedBookmark().empty());
    table->Last();
    vt::Click(B(snbBookMark));
    EXPECT_FALSE(B(snbBookMark)->GetDown());
    EXPECT_EQ(Name(), "Miller");
    EXPECT_TRUE(nav->GetSavedBookmark().empty());
    // The same from code.
    nav->BtnClick(snbBookMark);
    EXPECT_TRUE(B(snbBookMark)->GetDown());
    table->First();
    nav->BtnClick(snbBookMark);
    EXPECT_FALSE(B(snbBookMark)->GetDown());
    EXPECT_EQ(Name(), "Miller");
}

TEST_F(NavigatorTest, DeleteAsksAndRecallsAMarkedDbaseRecord) {
    OpenPeople();
    table->Next();  // Adams
    vt::ExpectMessageBox(mrCancel);
    nav->BtnClick(snbDelete);
    ASSERT_EQ(vt::MessageBoxLog().size(), 1u);
    EXPECT_EQ(vt::MessageBoxLog()[0].Text, "Delete record?");
    EXPECT_EQ(vt::MessageBoxLog()[0].Kind, mtConfirmation);
    EXPECT_EQ(vt::MessageBoxLog()[0].Buttons, mbOKCancel);
    EXPECT_EQ(FileNames()[1], "Adams");

    vt::ExpectMessageBox(mrOk);
    nav->BtnClick(snbDelete);
    EXPECT_EQ(FileNames()[1], "*Adams");
    EXPECT_EQ(Name(), "Miller");

    // Shown with its deletion mark, the record comes back instead of being deleted again.
    table->Close();
    table->SetShowDeleted(true);
    table->Open();
    table->Next();
    ASSERT_EQ(Name(), "Adams");
    nav->BtnClick(snbDelete);
    EXPECT_EQ(vt::MessageBoxLog().size(), 2u);  // no question for a recall
    EXPECT_EQ(FileNames()[1], "Adams");
    EXPECT_TRUE(table->GetActive());
    EXPECT_EQ(Name(), "Adams");
    EXPECT_NE(table->ActiveBuffer()[0], '*');

    // The same on a table open exclusively, which stays so.
    nav->SetConfirmDelete(false);
    nav->BtnClick(snbDelete);
    table->Close();
    EXPECT_EQ(FileNames()[1], "*Adams");
    table->SetExclusive(true);
    table->Open();
    table->Next();
    nav->BtnClick(snbDelete);
    EXPECT_TRUE(table->GetExclusive());
    EXPECT_EQ(Name(), "Adams");
    EXPECT_TRUE(B(snbNext)->GetEnabled());
    table->Close();
    EXPECT_EQ(FileNames()[1], "Adams");
}

TEST_F(NavigatorTest, RecallOnAnEngineTable) {
    auto* t = OpenPeople<kqm::TKqTable>(false);
    t->SetShowDeleted(true);
    t->Open();
    t->Next();
    nav->SetConfirmDelete(false);
    nav->BtnClick(snbDelete);
    t->Close();
    EXPECT_EQ(FileNames()[1], "*Adams");
    t->Open();
    t->Next();
    ASSERT_EQ(t->ActiveBuffer()[0], '*');
    nav->BtnClick(snbDelete);
    t->Close();
    EXPECT_EQ(FileNames()[1], "Adams");
}

// ---- pack, zap and reindex ----

struct MaintCase {
    TkrEventButton Button;
    const char* Question;
    const char* Failure;
};
const MaintCase kMaint[] = {
    {snbPack, "Remove deleted records from table people.dbf?", "Table people.dbf : Pack Failed"},
    {snbZap, "Delete all records from table people.dbf?", "Table people.dbf : Zap Failed"},
    {snbReindex, "Rebuild all indexes for people.dbf?", "Table people.dbf : Reindex Failed"},
};

TEST_F(NavigatorTest, CancelledMaintenanceChangesNothing) {
    OpenPeople();
    table->Delete();  // Smith, so that a pack would change the file
    const std::string dbf = Bytes("people.dbf"), mdx = Bytes("people.mdx");
    for (const MaintCase& c : kMaint) {
        vt::ClearMessageBoxLog();
        vt::ExpectMessageBox(mrCancel);
        nav->BtnClick(c.Button);
        ASSERT_EQ(vt::MessageBoxLog().size(), 1u) << c.Question;
        EXPECT_EQ(vt::MessageBoxLog()[0].Text, c.Question);
        EXPECT_EQ(vt::MessageBoxLog()[0].Kind, mtConfirmation);
        EXPECT_EQ(vt::MessageBoxLog()[0].Buttons, mbOKCancel);
        EXPECT_TRUE(table->GetActive());
        EXPECT_FALSE(table->GetExclusive());
    }
    EXPECT_EQ(Bytes("people.dbf"), dbf);
    EXPECT_EQ(Bytes("people.mdx"), mdx);
}

TEST_F(NavigatorTest, PackRemovesDeletedRecordsAndRebuildsTheIndex) {
    OpenPeople();
    table->Delete();  // Smith
    table->Next();
    table->Delete();  // Miller
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"*Smith", "Adams", "*Miller", "Baker", "Young", "Clark"}));
    vt::ExpectMessageBox(mrOk);
    nav->BtnClick(snbPack);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Adams", "Baker", "Young", "Clark"}));
    EXPECT_EQ(TagNames("NAME"), (std::vector<std::string>{"Adams", "Baker", "Clark", "Young"}));
    // The table is open again in its former, shared mode, and the navigator follows it.
    EXPECT_TRUE(table->GetActive());
    EXPECT_FALSE(table->GetExclusive());
    EXPECT_EQ(table->GetRecordCount(), 4);
    EXPECT_TRUE(B(snbNext)->GetEnabled());
}

TEST_F(NavigatorTest, ZapEmptiesTableAndIndexes) {
    OpenPeople(false);
    table->SetExclusive(true);
    table->Open();
    vt::ExpectMessageBox(mrOk);
    nav->BtnClick(snbZap);
    EXPECT_TRUE(table->GetActive());
    EXPECT_TRUE(table->GetExclusive());
    EXPECT_TRUE(table->IsEmpty());
    table->Close();
    EXPECT_TRUE(FileNames().empty());
    EXPECT_TRUE(TagNames("NAME").empty());
}

TEST_F(NavigatorTest, ReindexRebuildsTheTags) {
    OpenPeople();
    vt::ExpectMessageBox(mrOk);
    nav->BtnClick(snbReindex);
    EXPECT_TRUE(vt::MessageBoxLog().size() == 1);
    EXPECT_TRUE(table->GetActive());
    EXPECT_EQ(TagNames("NAME"), (std::vector<std::string>{"Adams", "Baker", "Clark", "Miller", "Smith", "Young"}));
    EXPECT_EQ(TagNames("AGE").front(), "Young");
}

TEST_F(NavigatorTest, MaintenanceOnAClosedTableLeavesItClosed) {
    OpenPeople(false);
    {
        // A deleted record for the pack to remove.
        bde::TDbfOpenOptions o;
        auto f = bde::TDbfTable::Open(path, o);
        f->SetDeleted(4, true);
    }
    vt::ExpectMessageBox(mrOk);
    nav->BtnClick(snbPack);  // nothing: the data source is inactive
    EXPECT_TRUE(vt::MessageBoxLog().empty());
    EXPECT_FALSE(table->GetActive());
}

TEST_F(NavigatorTest, MaintenancePostsAPendingEditFirst) {
    OpenPeople();
    table->Edit();
    table->FieldByName("NAME")->SetAsString("Smythe");
    table->Next();
    table->Delete();  // posts Smythe, deletes Adams
    table->First();
    table->Edit();
    table->FieldByName("CITY")->SetAsString("Bern");
    vt::ExpectMessageBox(mrOk);
    nav->BtnClick(snbPack);
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(FileNames().front(), "Smythe");
    auto f = bde::TDbfTable::Open(path);
    bde::TDbfRecord r(f);
    r.Load(1);
    EXPECT_EQ(r.GetText(1), "Bern");
    EXPECT_EQ(f->RecordCount(), 5u);
}

TEST_F(NavigatorTest, MaintenanceStopsWithTheErrorOfAFailedPost) {
    OpenPeople();
    table->Delete();
    table->BeforePost = [](TDataSet*) { throw EDatabaseError("Field CITY must have a value"); };
    table->Edit();
    table->FieldByName("NAME")->SetAsString("Other");
    const std::string dbf = Bytes("people.dbf");
    vt::ExpectMessageBox(mrOk);
    EXPECT_THROW(nav->BtnClick(snbPack), EDatabaseError);
    EXPECT_EQ(table->GetState(), dsEdit);  // the edit is still there to fix
    EXPECT_EQ(Name(), "Other");
    EXPECT_EQ(Bytes("people.dbf"), dbf);
    EXPECT_EQ(vt::MessageBoxLog().size(), 1u);  // only the question
    table->Cancel();
}

TEST_F(NavigatorTest, FailedMaintenanceIsReportedAndTheTableReopened) {
    OpenPeople();
    // Another user has the table open, so it cannot be opened exclusively.
    TTable* other = Create<TTable>(form.get());
    other->SetDatabaseName(dir.Path());
    other->SetTableName("people.dbf");
    other->Open();
    for (const MaintCase& c : kMaint) {
        vt::ClearMessageBoxLog();
        vt::ExpectMessageBox(mrOk);
        vt::ExpectMessageBox(mrOk);
        nav->BtnClick(c.Button);
        ASSERT_EQ(vt::MessageBoxLog().size(), 2u);
        EXPECT_EQ(vt::MessageBoxLog()[1].Text, c.Failure);
        EXPECT_EQ(vt::MessageBoxLog()[1].Kind, mtError);
        EXPECT_EQ(vt::MessageBoxLog()[1].Buttons, TMsgDlgButtons{mbOK});
        EXPECT_TRUE(table->GetActive());
        EXPECT_FALSE(table->GetExclusive());
        EXPECT_EQ(Screen->GetCursor(), crDefault);
    }
    other->Close();
    EXPECT_EQ(FileNames().size(), 6u);
}

TEST_F(NavigatorTest, EngineTablesArePackedReindexedAndZappedByTheEngine) {
    auto* t = OpenPeople<kqm::TKqTable>();
    t->Next();
    t->Delete();  // Adams
    vt::ExpectMessageBox(mrOk);
    nav->BtnClick(snbPack);
    EXPECT_TRUE(t->GetActive());
    EXPECT_FALSE(t->GetExclusive());
    EXPECT_EQ(t->GetRecordCount(), 5);
    t->Close();
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Smith", "Miller", "Baker", "Young", "Clark"}));
    EXPECT_EQ(TagNames("NAME"), (std::vector<std::string>{"Baker", "Clark", "Miller", "Smith", "Young"}));

    t->Open();
    vt::ExpectMessageBox(mrOk);
    nav->BtnClick(snbReindex);
    EXPECT_EQ(vt::MessageBoxLog().size(), 2u);
    EXPECT_TRUE(t->GetActive());

    vt::ExpectMessageBox(mrOk);
    nav->BtnClick(snbZap);
    EXPECT_TRUE(t->IsEmpty());
    t->Close();
    EXPECT_TRUE(FileNames().empty());
}

TEST_F(NavigatorTest, DuplicateCopiesValuesAndMemoIntoAnUnpostedRecord) {
    OpenPeople();
    table->Next();
    table->Next();  // Miller, with a memo
    nav->SetVisibleButts(nav->GetVisibleButts() + TkrButtons{snbDupeRec});
    vt::Click(B(snbDupeRec));
    EXPECT_EQ(table->GetState(), dsInsert);
    EXPECT_EQ(Name(), "Miller");
    EXPECT_EQ(table->FieldByName("CITY")->GetAsString(), "Rome");
    EXPECT_EQ(table->FieldByName("AGE")->GetAsInteger(), 33);
    EXPECT_TRUE(table->FieldByName("ACTIVE")->GetAsBoolean());
    EXPECT_EQ(table->FieldByName("NOTES")->GetAsString(), "likes tea");
    EXPECT_EQ(FileNames().size(), 6u);  // not posted
    table->Post();
    EXPECT_EQ(FileNames().back(), "Miller");
    auto f = bde::TDbfTable::Open(path);
    bde::TDbfRecord r(f);
    r.Load(7);
    EXPECT_EQ(r.GetMemo(5), "likes tea");
    EXPECT_EQ(r.GetText(3), "1992-05-06");
}

// ---- the record edit dialog's hook ----

struct FakeDialogLog {
    std::vector<std::string> Calls;
    TkrEditDialogSettings Last;
};

class TRecordingDialog : public TkrNavEditDialog {
public:
    explicit TRecordingDialog(FakeDialogLog& log) : log_(log) {}
    void Execute(const TkrEditDialogSettings& s, TSpeedButton* b) override {
        log_.Calls.push_back(b->GetDown() ? "Execute(down)" : "Execute(up)");
        log_.Last = s;
    }
    void Hide() override { log_.Calls.push_back("Hide"); }

private:
    FakeDialogLog& log_;
};

TEST_F(NavigatorTest, EditDialogButtonDrivesTheInstalledDialog) {
    OpenPeople();
    FakeDialogLog log;
    int created = 0;
    krSetEditDialogFactory([&] {
        ++created;
        return std::make_unique<TRecordingDialog>(log);
    });
    nav->SetEditDialogCaption("Customer");
    nav->SetFlat(true);
    vt::Click(B(snbEditDialog));
    EXPECT_TRUE(B(snbEditDialog)->GetDown());
    vt::Click(B(snbEditDialog));
    EXPECT_FALSE(B(snbEditDialog)->GetDown());
    vt::Click(B(snbEditDialog));
    EXPECT_EQ(created, 1);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"Execute(down)", "Hide", "Execute(down)"}));
    EXPECT_EQ(log.Last.DataSource, source);
    EXPECT_EQ(log.Last.Caption, "Customer");
    EXPECT_TRUE(log.Last.NavFlat);
    EXPECT_TRUE(log.Last.ShowModal);
    EXPECT_FALSE(log.Last.ShowStatusBar);
    EXPECT_EQ(log.Last.VisibleButtons, krDefaultVisibleButtons() - TkrButtons{snbEditDialog});
}

TEST_F(NavigatorTest, EditDialogButtonWithoutADialogRaisesAndStaysUp) {
    OpenPeople();
    EXPECT_THROW(nav->BtnClick(snbEditDialog), EInvalidOperation);
    EXPECT_FALSE(B(snbEditDialog)->GetDown());
    EXPECT_TRUE(B(snbEditDialog)->GetAllowAllUp());
}

// ---- auto-repeat and the keyboard ----

TEST_F(NavigatorTest, HeldNextRepeatsAfter400ThenEvery100Milliseconds) {
    OpenPeople();
    TkrNavButton* next = B(snbNext);
    const int x = next->GetWidth() / 2, y = next->GetHeight() / 2;
    vt::MouseDown(next, mbLeft, x, y);
    EXPECT_EQ(Name(), "Smith");
    session.clock.Advance(399);
    EXPECT_EQ(Name(), "Smith");
    session.clock.Advance(1);
    EXPECT_EQ(Name(), "Adams");
    session.clock.Advance(100);
    EXPECT_EQ(Name(), "Miller");
    session.clock.Advance(200);
    EXPECT_EQ(Name(), "Young");
    // Outside the button it does not repeat.
    vt::MouseMove(next, -50, y);
    session.clock.Advance(300);
    EXPECT_EQ(Name(), "Young");
    vt::MouseMove(next, x, y);
    vt::MouseUp(next, mbLeft, x, y);  // the release clicks once more
    EXPECT_EQ(Name(), "Clark");
    EXPECT_FALSE(next->GetRepeatTimer()->GetEnabled());
    table->First();
    session.clock.Advance(1000);
    EXPECT_EQ(Name(), "Smith");
    // Buttons without auto-repeat have no timer.
    vt::Click(B(snbLast));
    EXPECT_EQ(B(snbLast)->GetRepeatTimer(), nullptr);

    // A repeated click that raises stops the repeating; the error reaches the application.
    table->First();
    int calls = 0;
    nav->OnClick = [&](TObject*, TkrEventButton, bool&) {
        if (++calls == 2) throw EDatabaseError("Record locked");
    };
    vt::MouseDown(next, mbLeft, x, y);
    session.clock.Advance(500);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(next->GetRepeatTimer()->GetEnabled());
    EXPECT_EQ(vt::TakeShownErrors(), std::vector<std::string>{"Record locked"});
    session.clock.Advance(500);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Name(), "Adams");
    vt::MouseUp(next, mbLeft, x, y);
}

TEST_F(NavigatorTest, KeyboardMovesTheFocusOverVisibleButtonsAndSpaceClicks) {
    OpenPeople();
    nav->SetTabStop(true);
    vt::Click(B(snbNext));  // focuses the navigator, Next becomes the focused button
    ASSERT_TRUE(nav->Focused());
    EXPECT_EQ(nav->GetFocusedButton(), snbNext);
    EXPECT_EQ(Name(), "Adams");
    EXPECT_EQ(nav->Perform(WM_GETDLGCODE) & DLGC_WANTARROWS, DLGC_WANTARROWS);
    vt::PressKey(VK_LEFT);  // past the hidden page buttons
    EXPECT_EQ(nav->GetFocusedButton(), snbPrior);
    vt::PressKey(VK_RIGHT);
    EXPECT_EQ(nav->GetFocusedButton(), snbNext);
    vt::PressKey(VK_SPACE);
    EXPECT_EQ(Name(), "Miller");
    vt::PressKey(VK_LEFT);
    vt::PressKey(VK_LEFT);
    vt::PressKey(VK_LEFT);
    EXPECT_EQ(nav->GetFocusedButton(), snbFirst);
    vt::PressKey(VK_SPACE);
    EXPECT_EQ(Name(), "Smith");
    // First is disabled now: Space does nothing.
    table->Last();
    table->First();
    EXPECT_FALSE(B(snbFirst)->GetEnabled());
    vt::PressKey(VK_SPACE);
    EXPECT_EQ(Name(), "Smith");
    for (int i = 0; i < 30; ++i) vt::PressKey(VK_RIGHT);
    EXPECT_EQ(nav->GetFocusedButton(), snbEditDialog);  // the last visible one

    // The focused button draws its focus rectangle 3 pixels inside.
    bool framed = false;
    for (const auto& op : vt::PaintLog(B(snbEditDialog)))
        if (op.Kind == ckFocusRect) {
            framed = true;
            EXPECT_EQ(op.Rect.Left, 3);
            EXPECT_EQ(op.Rect.Right, B(snbEditDialog)->GetWidth() - 3);
        }
    EXPECT_TRUE(framed);
}

TEST_F(NavigatorTest, FreedWhileItsTableIsOpen) {
    OpenPeople();
    nav->Free();
    nav = nullptr;
    table->Close();
    EXPECT_EQ(source->GetState(), dsInactive);
}

TEST_F(NavigatorTest, RemovingTheDataSourceClearsIt) {
    OpenPeople();
    source->Free();
    source = nullptr;
    EXPECT_EQ(nav->GetDataSource(), nullptr);
    EXPECT_FALSE(B(snbNext)->GetEnabled());
    table = nullptr;
}

}  // namespace
