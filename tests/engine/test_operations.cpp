// The work-area guard and the engine operations, against the newest engine module and the
// engine's own table dataset (a TTable whose Handle is its work area).
#include <stdexcept>

#include "engine/kqmops.h"
#include "engine_test_util.h"

namespace enginetest {
DBV_IMPLEMENT_CLASS(THandleTable)
}  // namespace enginetest

using namespace enginetest;

namespace {

class EngineOpsTest : public kqmtest::KqmTest {
protected:
    vcl::TOwned<vcl::TComponent> owner = vcl::MakeOwned<vcl::TComponent>(nullptr);
    std::string people;

    void SetUp() override {
        KqmTest::SetUp();
        people = kqmtest::MakePeople(dir);
        ASSERT_TRUE(dbv::isKQMLoaded());
        ASSERT_EQ(dbv::KQMVersion, 4);
    }
    // Fills the free areas below area with shared opens of the people file ("FILL<n>") and opens
    // an engine table of file there; area 1 is selected afterwards.
    kqm::TKqTable* OpenInArea(int area, const std::string& file = "people.dbf") {
        for (int i = 1; i < area; ++i) {
            if (e.kq_SysProp(KQ_PROP_AREA_IN_USE, i)) continue;
            e.kq_Select(uint16_t(i));
            Use(people, ("FILL" + std::to_string(i)).c_str(), 0);
        }
        e.kq_Select(1);
        kqm::TKqTable* t = MakeTable(owner.get(), dir, file);
        t->Open();
        EXPECT_EQ(t->GetHandle(), area);
        return t;
    }
    int Current() { return e.kq_WorkArea(nullptr); }
    // The physical records of the area's current order, top to bottom.
    std::vector<int> WalkArea(int area) {
        uint16_t prev = e.kq_Select(uint16_t(area));
        std::vector<int> out = Walk();
        e.kq_Select(prev);
        return out;
    }
};

}  // namespace

TEST_F(EngineOpsTest, GuardSelectsTheTablesAreaAndSelectsThePreviousOneAgain) {
    kqm::TKqTable* t = OpenInArea(5);
    e.kq_Select(2);
    {
        dbv::TKQMWorkArea guard(t);
        EXPECT_FALSE(guard.GetInvalid());
        EXPECT_EQ(guard.GetArea(), 5);
        EXPECT_EQ(guard.GetSavedArea(), 2);
        EXPECT_TRUE(guard.OnTable());
        EXPECT_EQ(Current(), 5);
    }
    EXPECT_EQ(Current(), 2);

    // The previous area closed meanwhile: the table's area stays selected.
    {
        dbv::TKQMWorkArea guard(t);
        e.kq_Select(2);
        e.kq_Close();
        e.kq_Select(5);
    }
    EXPECT_EQ(Current(), 5);

    // The guard's flip reverses the table's order; re-selecting checks the number first.
    t->SetIndexName("AGE");
    e.kq_Select(3);
    {
        dbv::TKQMWorkArea guard(t);
        e.kq_Select(1);
        EXPECT_TRUE(guard.IndexFlip());
        EXPECT_EQ(Current(), 5);
        EXPECT_FALSE(guard.SelectAgain(256));
        EXPECT_TRUE(guard.GetInvalid());
        EXPECT_TRUE(guard.SelectAgain(4));
        EXPECT_FALSE(guard.GetInvalid());
        EXPECT_EQ(Current(), 4);
        EXPECT_TRUE(guard.SelectAgain(6));  // not in use: nothing selected
        EXPECT_EQ(Current(), 4);
    }
    EXPECT_EQ(Current(), 3);
    t->Refresh();
    t->First();
    EXPECT_EQ(Name(t), "Baker");  // oldest first now
}

TEST_F(EngineOpsTest, GuardForAnAreaNotInUseSelectsNothingAndOperationsDoNotRun) {
    kqm::TKqTable* t = OpenInArea(5);
    // The table's area is closed behind the dataset's back.
    e.kq_Select(5);
    e.kq_Close();
    e.kq_Select(3);
    e.kq_GoTop();
    {
        dbv::TKQMWorkArea guard(t);
        EXPECT_FALSE(guard.GetInvalid());
        EXPECT_FALSE(guard.OnTable());
        EXPECT_EQ(guard.GetSavedArea(), 3);
        EXPECT_EQ(Current(), 3);
        e.kq_Select(1);
    }
    EXPECT_EQ(Current(), 3);
    // Nothing lands on area 3, which is current.
    EXPECT_EQ(dbv::krTableRecNo(t), 0);
    dbv::krTableGo(t, 4);
    EXPECT_EQ(e.kq_RecNo(), 1);
    EXPECT_EQ(dbv::krFindIndexForField(t, "NAME"), 0);
    EXPECT_EQ(e.kq_IndexOrd(), 0);
}

TEST_F(EngineOpsTest, GuardForATableOutsideTheWorkAreasSelectsNothing) {
    kqmtest::MakePeople(dir, "plain.dbf");
    OpenInArea(4);
    const int32_t handles[] = {0, 256, -1, 0x10101};
    for (int32_t handle : handles) {
        SCOPED_TRACE(handle);
        auto* t = MakeTable<THandleTable>(owner.get(), dir, "plain.dbf");
        t->Handle = handle;
        if (handle != 0) t->Open();  // a closed table reports 0
        ASSERT_EQ(t->GetHandle(), handle);
        // Area 3 holds a table: it is recorded and selected again.
        e.kq_Select(3);
        {
            dbv::TKQMWorkArea guard(t);
            EXPECT_TRUE(guard.GetInvalid());
            EXPECT_FALSE(guard.OnTable());
            EXPECT_EQ(guard.GetSavedArea(), 3);
            EXPECT_FALSE(guard.IndexFlip());
            e.kq_Select(1);
        }
        EXPECT_EQ(Current(), 3);
        EXPECT_EQ(WalkArea(3), (std::vector<int>{1, 2, 3, 4, 5, 6}));  // no flip landed there
        // Area 6 holds none: it is recorded but not selected again.
        e.kq_Select(6);
        {
            dbv::TKQMWorkArea guard(t);
            EXPECT_EQ(guard.GetSavedArea(), 6);
            e.kq_Select(2);
        }
        EXPECT_EQ(Current(), 2);
        vcl::Free(t);
    }
}

// A public table-level routine given a table that is not an engine table must not run on the
// engine table that happens to be current.
TEST_F(EngineOpsTest, TableOperationsOnAPlainTableLeaveTheCurrentEngineTableAlone) {
    kqmtest::MakePeople(dir, "plain.dbf");
    e.kq_Select(2);
    Use(people);  // exclusive, so a pack would run
    ASSERT_EQ(e.kq_Go(2), 1);
    ASSERT_EQ(e.kq_Delete(), 1);
    vcl::TTable* plain = MakeTable<vcl::TTable>(owner.get(), dir, "plain.dbf");
    plain->Open();
    ASSERT_GT(plain->GetHandle(), 255);
    plain->Edit();
    plain->FieldByName("NAME")->SetAsString("Pending");

    dbv::krTablePack(plain);
    dbv::krTableRecall(plain);
    dbv::krTableReindex(plain);
    dbv::krTableGo(plain, 5);
    dbv::krTableOrderPosSet(plain, 1.0);
    dbv::krTableSetGaugeHook(plain, 77);
    EXPECT_FALSE(dbv::krTableSeek("Smith", plain));
    EXPECT_EQ(dbv::krTableQuery(plain, "AGE > 30"), 0);
    EXPECT_EQ(dbv::krTableRecNo(plain), 0);
    EXPECT_EQ(dbv::krTableRecCount(plain), 0);
    EXPECT_EQ(dbv::krTableEvalTest(plain, "AGE > 30"), 0);
    EXPECT_FALSE(dbv::krTableEvalLogical(plain, ".T."));
    EXPECT_FALSE(dbv::krTableAppendFrom(plain, e.kq_Atom(people.c_str()), 0, 0));
    std::string s = "left over";
    dbv::krTableIndexKey(plain, s);
    EXPECT_EQ(s, "");

    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(e.kq_RecCount(), 6);  // not packed, nothing appended
    EXPECT_EQ(e.kq_RecNo(), 2);     // not moved
    EXPECT_EQ(e.kq_Deleted(), 1);   // not recalled
    EXPECT_STREQ(e.kq_DBFilter(), "");
    EXPECT_EQ(e.kq_SetGaugeHook(0), 0);
    EXPECT_EQ(plain->GetState(), vcl::dsEdit);  // the dataset was not touched either
    EXPECT_EQ(Name(plain), "Pending");
    plain->Cancel();
}

TEST_F(EngineOpsTest, SeekRefreshesTheDatasetWhereTheEngineStands) {
    kqm::TKqTable* t = OpenInArea(1);
    e.kq_Select(2);
    Use(people, "OTHER", 0);
    t->SetIndexName("NAME");
    t->First();
    EXPECT_TRUE(dbv::krTableSeek("Miller", t));
    EXPECT_EQ(Name(t), "Miller");
    EXPECT_EQ(Current(), 2);
    // Not found: without soft seek the engine is at the end, so the dataset shows the last
    // record; with it, the next key.
    EXPECT_FALSE(dbv::krTableSeek("Mo", t));
    EXPECT_EQ(Name(t), "Young");
    dbv::krSetSoftSeek(true);
    EXPECT_FALSE(dbv::krTableSeek("Mo", t));
    EXPECT_EQ(Name(t), "Smith");
    dbv::krSetSoftSeek(false);

    // A pending edit is posted before the engine moves.
    t->Edit();
    t->FieldByName("AGE")->SetAsInteger(41);
    EXPECT_TRUE(dbv::krTableSeek("Adams", t));
    EXPECT_EQ(t->GetState(), vcl::dsBrowse);
    EXPECT_TRUE(dbv::krTableSeek("Smith", t));
    EXPECT_EQ(t->FieldByName("AGE")->GetAsInteger(), 41);

    // A post that fails propagates, and the previous area is selected again all the same.
    t->Edit();
    t->FieldByName("AGE")->SetAsInteger(42);
    t->BeforePost = [](vcl::TDataSet*) { throw std::runtime_error("refused"); };
    EXPECT_THROW(dbv::krTableSeek("Adams", t), std::runtime_error);
    EXPECT_EQ(Current(), 2);
    t->BeforePost = nullptr;
    t->Cancel();
    EXPECT_EQ(Name(t), "Smith");
}

TEST_F(EngineOpsTest, TableOperationsActOnTheDatasetsRecordAndTheTablesArea) {
    kqm::TKqTable* t = OpenInArea(3);
    e.kq_Select(2);
    t->First();
    t->Next();
    t->Next();
    ASSERT_EQ(Name(t), "Miller");
    // The engine's cursor is moved elsewhere; the operation puts it back on the dataset's record.
    e.kq_Select(3);
    e.kq_GoTop();
    e.kq_Select(2);
    t->CursorPosChanged();
    EXPECT_TRUE(dbv::krTableEvalLogical(t, "NAME = 'Miller'"));
    EXPECT_EQ(dbv::krTableRecNo(t), 3);
    EXPECT_EQ(dbv::krTableRecCount(t), 6);

    dbv::krTableGo(t, 5);
    EXPECT_EQ(Name(t), "Young");
    t->SetIndexName("AGE");
    dbv::krTableOrderPosSet(t, 1.0);
    EXPECT_EQ(Name(t), "Baker");
    dbv::krTableOrderPosSet(t, 0.0);
    EXPECT_EQ(Name(t), "Young");

    std::string s;
    dbv::krTableIndexKey(t, s);
    EXPECT_EQ(s, "AGE");
    dbv::krTableTagName(t, 2, s);
    EXPECT_EQ(s, "UNAME");
    EXPECT_EQ(dbv::krTableEvalTest(t, "AGE > 30"), 3);
    EXPECT_EQ(dbv::krTableEvalTest(t, "NAME"), 1);
    EXPECT_EQ(dbv::krTableQueryTest(t, "AGE > 30"), 2);
    EXPECT_EQ(dbv::krTableQueryTest(t, "CITY = 'Paris'"), 0);
    EXPECT_EQ(dbv::krTableQuery(t, "AGE > 30"), 1);
    dbv::krTableDBFilter(t, s);
    EXPECT_EQ(s, "AGE > 30");
    EXPECT_EQ(dbv::krTableQueryRecCount(t), 4);
    EXPECT_EQ(dbv::krTableQuery(t, ""), 1);
    EXPECT_EQ(dbv::krTableQueryRecCount(t), 6);

    dbv::krTableSetGaugeHook(t, 1234);
    EXPECT_EQ(Current(), 2);
    e.kq_Select(3);
    EXPECT_EQ(e.kq_SetGaugeHook(0), 1234);  // the hook went to the table's area
    e.kq_Select(2);
    EXPECT_FALSE(dbv::krTableIsEncrypted(nullptr, t));
    EXPECT_EQ(dbv::krTableCopyStructureExtended(t, dir / "struct.dbf"), 1);
    EXPECT_EQ(Current(), 2);
}

TEST_F(EngineOpsTest, PackRecallAndRawRecordsOnTheTablesArea) {
    kqm::TKqTable* t = MakeTable(owner.get(), dir, "people.dbf");
    t->SetExclusive(true);  // pack and reindex need it
    t->SetShowDeleted(true);
    t->Open();
    ASSERT_EQ(t->GetHandle(), 1);
    t->First();
    t->Delete();  // Smith
    e.kq_Select(1);
    std::vector<char> raw(size_t(e.kq_RecSize()));
    e.kq_Select(2);
    Use(kqmtest::MakePeople(dir, "other.dbf"));

    dbv::krTableGo(t, 1);
    dbv::krTableGetRecord(t, raw.data());
    EXPECT_EQ(raw[0], '*');
    dbv::krTableRecall(t);
    dbv::krTableGetRecord(t, raw.data());
    EXPECT_EQ(raw[0], ' ');
    raw[0] = '*';
    dbv::krTablePutRecord(t, raw.data());
    dbv::krTablePack(t);
    dbv::krTableReindex(t);
    EXPECT_EQ(dbv::krTableRecCount(t), 5);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(e.kq_RecCount(), 6);
    t->Refresh();
    t->First();
    EXPECT_EQ(Name(t), "Adams");
}

TEST_F(EngineOpsTest, FindIndexForFieldComparesWithoutCaseAndKeepsTheControllingOrder) {
    kqm::TKqTable* t = OpenInArea(2);
    t->SetIndexName("CITYD");
    const struct {
        const char* field;
        int order;
    } cases[] = {{"NAME", 1}, {"name", 1}, {"Age", 3}, {"CITY", 4}, {"BORN", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(dbv::krFindIndexForField(t, c.field), c.order);
        EXPECT_EQ(Current(), 1);
        dbv::TKQMWorkArea guard(t);
        EXPECT_EQ(dbv::krIndexOrd(), 4);
    }
}

TEST_F(EngineOpsTest, PlainOperationsPassArgumentsAndResultsThrough) {
    EXPECT_EQ(dbv::krSelect(4), 1);
    EXPECT_EQ(dbv::krSelect(2), 4);
    Use(people);
    EXPECT_EQ(dbv::krAlias(2), "PEOPLE");
    EXPECT_EQ(dbv::krWorkArea("people"), 2);
    EXPECT_EQ(dbv::krSysProp(KQ_PROP_ORDER_COUNT, 0), 4);
    EXPECT_EQ(dbv::krTagName(3), "AGE");
    EXPECT_EQ(dbv::krGoTop(), 1);
    EXPECT_EQ(dbv::krSkip(2), 2);
    EXPECT_EQ(dbv::krRecNo(), 3);
    EXPECT_EQ(dbv::krGo(5), 1);
    std::string s;
    dbv::krEvalString("NAME", s);
    EXPECT_EQ(s, "Young       ");
    EXPECT_TRUE(dbv::krEvalLogical("AGE < 20"));
    EXPECT_EQ(dbv::krSetOrder(3), 0);
    EXPECT_EQ(dbv::krIndexOrd(), 3);
    dbv::krIndexKeyField(s);
    EXPECT_EQ(s, "AGE");
    EXPECT_DOUBLE_EQ(dbv::krOrderPosGet(), 0.0);  // Young is the youngest
    EXPECT_EQ(dbv::krOrderPosSet(1.0), 1);
    EXPECT_EQ(dbv::krRecNo(), 4);
    EXPECT_TRUE(dbv::krIndexFlip());
    EXPECT_EQ(dbv::krOrderRecNo(), 1);
    EXPECT_EQ(dbv::krQuery("CITY = 'Paris'"), 1);
    EXPECT_EQ(dbv::krDBFilter(), "CITY = 'Paris'");
    EXPECT_EQ(dbv::krQueryRecCount(), 2);
    EXPECT_EQ(dbv::krCount(), 2);
    EXPECT_EQ(dbv::krRecCount(), 6);

    // Flags: deleted records hidden is all bits set; exact and soft seek answer the old setting.
    EXPECT_EQ(dbv::krSetDeleted(true), 0);
    EXPECT_EQ(dbv::krSetDeleted(false), -1);
    EXPECT_EQ(dbv::krSetExact(true), 0);
    EXPECT_EQ(dbv::krSetExact(false), 1);
    EXPECT_EQ(dbv::krErrorLevel(1), 2);
    EXPECT_EQ(dbv::krErrorLevel(2), 1);
    dbv::krSetoBuffer(true);
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_BUFFERING, 0), 1);

    // Creation: the arguments reach the engine in the caller's order, the last one 16-bit.
    dbv::krSelect(6);
    std::string made = dir / "made.dbf";
    EXPECT_EQ(dbv::krCreateNew(e.kq_Atom(made.c_str()), 0, 4, 1), 1);
    EXPECT_EQ(dbv::krCreateField(e.kq_Atom("CODE"), 'C', 8, 0), 1);
    EXPECT_EQ(dbv::krCreateField(e.kq_Atom("QTY"), 'N', 7, 2), 1);
    EXPECT_EQ(dbv::krCreateExec(), 1);
    EXPECT_EQ(dbv::krAlias(6), "MADE");
    ASSERT_EQ(e.kq_FieldCount(), 2);
    EXPECT_STREQ(e.kq_FieldName(2), "QTY");
    EXPECT_EQ(e.kq_FieldType(2), 'N');
    EXPECT_EQ(e.kq_FieldLen(2), 7);
    EXPECT_EQ(e.kq_FieldDec(2), 2);
    EXPECT_EQ(dbv::krClose(), 1);
    EXPECT_EQ(dbv::krAlias(6), "");
}

TEST_F(EngineOpsTest, PasswordsAppendAndCreationGoToTheTablesArea) {
    // people.dbf gets a password; the engine table opens it without one and shows nothing.
    e.kq_Select(1);
    Use(people);
    ASSERT_EQ(e.kq_Encrypt("secret"), 1);
    e.kq_Close();
    kqm::TKqTable* t = OpenInArea(3);
    e.kq_Select(2);
    t->Refresh();
    EXPECT_TRUE(t->IsEmpty());
    EXPECT_TRUE(dbv::krTableIsEncrypted(nullptr, t));
    e.kq_Select(5);
    Use(kqmtest::MakePeople(dir, "plain.dbf"));
    EXPECT_FALSE(dbv::krIsEncrypted(nullptr));  // the current area's table has no password
    e.kq_Select(2);
    dbv::krTableSetPassWord("wrong", t);
    t->Refresh();
    EXPECT_TRUE(t->IsEmpty());
    dbv::krTableSetPassWord("secret", t);
    t->Refresh();
    t->First();
    EXPECT_EQ(Name(t), "Smith");
    EXPECT_EQ(Current(), 2);

    // Appending another file's records, and a new table made from the structure.
    std::string more = kqmtest::MakePeople(dir, "more.dbf");
    EXPECT_TRUE(dbv::krTableAppendFrom(t, e.kq_Atom(more.c_str()), e.kq_Atom("AGE > 30"), 0));
    EXPECT_EQ(dbv::krTableRecCount(t), 10);
    EXPECT_FALSE(dbv::krTableAppendFrom(t, e.kq_Atom((dir / "absent.dbf").c_str()), 0, 0));
    std::string structure = dir / "structure.dbf";
    ASSERT_EQ(dbv::krTableCopyStructureExtended(t, structure), 1);
    std::string copy = dir / "copy.dbf";
    EXPECT_EQ(dbv::krTableCreateFrom(t, e.kq_Atom(copy.c_str()), e.kq_Atom(structure.c_str()), 0, 0), 1);
    e.kq_Select(4);
    ASSERT_EQ(e.kq_Use(copy.c_str(), nullptr, 0), 4);
    EXPECT_EQ(e.kq_FieldCount(), 6);
    EXPECT_STREQ(e.kq_FieldName(3), "AGE");
    e.kq_Select(2);

    // The memo block size goes through the engine as given.
    dbv::krTableSetMemoBlockSize(t, 1024);
    EXPECT_EQ(e.kq_SetMemoBlockSize(512), 1024);
    EXPECT_EQ(Current(), 2);
}
