// The engine's progress reports to a window, and the engine's table dataset.
#include <functional>

#include "backend/headless.h"
#include "classes/rtti.h"
#include "controls/controls.h"
#include "controls/forms.h"
#include "controls/messages.h"
#include "controls/testing.h"
#include "kqm/kqtable.h"
#include "kqm_test_util.h"

using namespace kqmtest;

namespace {

// A window that keeps the key codes of the key-down messages it receives.
class TKeyProbe : public vcl::TCustomControl {
    DBV_CLASS(TKeyProbe, vcl::TCustomControl)
public:
    using TCustomControl::TCustomControl;
    std::vector<uint16_t> keys;
    std::function<void()> OnReport;

protected:
    void Dispatch(vcl::TMessage& M) override {
        if (M.Msg == win::WM_KEYDOWN) {
            keys.push_back(uint16_t(M.WParam));
            if (OnReport) OnReport();
        }
        inherited::Dispatch(M);
    }
};
DBV_IMPLEMENT_CLASS(TKeyProbe)

class KqmWindowTest : public KqmTest {
protected:
    vcl::testing::THeadlessSession session;
    vcl::TForm* form = nullptr;
    TKeyProbe* probe = nullptr;

    void SetUp() override {
        KqmTest::SetUp();
        form = vcl::Create<vcl::TForm>(nullptr);
        probe = vcl::Create<TKeyProbe>(form);
        probe->SetParent(form);
        probe->SetBounds(0, 0, 20, 20);
    }
    void TearDown() override {
        KqmTest::TearDown();
        vcl::Free(form);
    }
    uint32_t Hook() { return uint32_t(probe->GetHandle()); }
    // Progress percents (the key codes negated), in order.
    std::vector<int> Percents() {
        std::vector<int> out;
        for (uint16_t k : probe->keys) {
            EXPECT_NE(k & 0x7000, 0) << "key " << k << " is not a progress report";
            out.push_back((65536 - k) % 65536);
        }
        return out;
    }
};

}  // namespace

TEST_F(KqmWindowTest, ProgressReachesTheHookedAreasWindowAsKeyDowns) {
    std::string a = MakePeople(dir, "a.dbf"), b = MakePeople(dir, "b.dbf");
    Use(a);
    EXPECT_EQ(e.kq_SetGaugeHook(Hook()), 0);
    e.kq_Select(2);
    Use(b);
    ASSERT_EQ(e.kq_Pack(), 1);  // area 2 has no hook in this generation
    EXPECT_TRUE(probe->keys.empty());

    e.kq_Select(1);
    e.kq_Go(2);
    e.kq_Delete();
    ASSERT_EQ(e.kq_Pack(), 1);
    std::vector<int> p = Percents();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back(), 100);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    probe->keys.clear();
    ASSERT_EQ(e.kq_Reindex(), 1);
    EXPECT_FALSE(probe->keys.empty());
    Percents();

    EXPECT_EQ(e.kq_SetGaugeHook(0), int32_t(Hook()));
    probe->keys.clear();
    e.kq_Reindex();
    EXPECT_TRUE(probe->keys.empty());
}

TEST_F(KqmWindowTest, AWindowCallingBackDuringALongOperationIsRefusedSafely) {
    Use(MakePeople(dir));
    e.kq_Go(2);
    e.kq_Delete();
    e.kq_SetGaugeHook(Hook());
    std::vector<int> answers;
    std::vector<char> buf(size_t(e.kq_RecSize()));
    probe->OnReport = [&] {
        answers.push_back(e.kq_Close());
        answers.push_back(e.kq_GetRecord(buf.data()));
        answers.push_back(e.kq_Skip(1));
        answers.push_back(e.kq_Use("other.dbf", nullptr, 0));
        answers.push_back(e.kq_ErrorCode() == KQ_ERR_BUSY);
    };
    ASSERT_EQ(e.kq_Pack(), 1);
    ASSERT_FALSE(answers.empty());
    for (size_t i = 0; i < answers.size(); i += 5)
        EXPECT_EQ(std::vector<int>(answers.begin() + long(i), answers.begin() + long(i) + 5),
                  (std::vector<int>{0, 0, 0, 0, 1}));
    probe->OnReport = nullptr;
    EXPECT_EQ(e.kq_RecCount(), 5);
    EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(KqmWindowTest, OlderGenerationsKeepOneHookForEveryArea) {
    static void* module = LoadModule("libKQM3032.so");
    ASSERT_NE(module, nullptr);
    kqm::TKqApi old = BindFrom(module);
    std::string path = MakePeople(dir);
    old.kq_Select(1);
    EXPECT_EQ(old.kq_SetGaugeHook(Hook()), 0);
    old.kq_Select(7);
    ASSERT_NE(old.kq_Use(path.c_str(), nullptr, KQ_OPEN_EXCLUSIVE), 0);
    // The newer module loaded beside it keeps its own state.
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_AREA_IN_USE, 7), 0);
    ASSERT_EQ(old.kq_Reindex(), 1);
    EXPECT_FALSE(probe->keys.empty());
    Percents();
    old.kq_SetGaugeHook(0);
    old.kq_Close();
}

// ---- the table dataset ----

namespace {

class KqTableTest : public KqmTest {
protected:
    vcl::TOwned<vcl::TComponent> owner = vcl::MakeOwned<vcl::TComponent>(nullptr);

    kqm::TKqTable* Table(const std::string& file = "people.dbf") {
        auto* t = vcl::Create<kqm::TKqTable>(owner.get());
        t->SetDatabaseName(dir.Path());
        t->SetTableName(file);
        return t;
    }
    static std::string Name(vcl::TDataSet* t) { return t->FieldByName("NAME")->GetAsString(); }
    static std::vector<std::string> Names(vcl::TDataSet* t) {
        std::vector<std::string> out;
        for (t->First(); !t->GetEOF(); t->Next()) out.push_back(Name(t));
        return out;
    }
};

}  // namespace

TEST_F(KqTableTest, OpensInAFreeWorkAreaAndReadsThroughTheEngine) {
    MakePeople(dir);
    e.kq_Select(1);
    Use(dir / "people.dbf", "OTHER", 0);  // area 1 is taken
    kqm::TKqTable* t = Table();
    EXPECT_EQ(int(t->GetTableType()), 4);
    EXPECT_EQ(vcl::GetPropInfo(t, "TableType"), nullptr);  // fixed, never streamed
    EXPECT_NE(vcl::GetPropInfo(t, "Alias"), nullptr);
    t->Open();
    EXPECT_EQ(t->GetHandle(), 2);
    EXPECT_EQ(t->GetWorkArea(), 2);
    EXPECT_STREQ(e.kq_Alias(2), "PEOPLE");
    EXPECT_EQ(e.kq_WorkArea(nullptr), 1);  // the selected area is left as it was
    EXPECT_EQ(t->GetRecordCount(), 6);
    ASSERT_EQ(t->GetFieldCount(), 6);
    EXPECT_EQ(t->FieldByName("AGE")->GetDataType(), vcl::ftSmallint);
    EXPECT_EQ(t->FieldByName("BORN")->GetDataType(), vcl::ftDate);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Smith", "Adams", "Miller", "Baker", "Young", "Clark"}));
    t->First();
    EXPECT_EQ(t->FieldByName("AGE")->GetAsInteger(), 40);
    EXPECT_EQ(t->FieldByName("BORN")->GetAsDateTime(), vcl::EncodeDate(1985, 1, 2));
    EXPECT_TRUE(t->FieldByName("ACTIVE")->GetAsBoolean());
    EXPECT_EQ(t->FieldByName("NOTES")->GetAsString(), "first note");
    t->Last();
    EXPECT_EQ(Name(t), "Clark");
    t->Prior();
    EXPECT_EQ(Name(t), "Young");

    // Orders are the engine's tags.
    std::vector<std::string> names;
    t->GetIndexNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"NAME", "UNAME", "AGE", "CITYD"}));
    t->SetIndexName("NAME");
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Adams", "Baker", "Clark", "Miller", "Smith", "Young"}));
    EXPECT_TRUE(t->FindKey({vcl::Variant(std::string("Miller"))}));
    EXPECT_EQ(Name(t), "Miller");
    EXPECT_FALSE(t->FindKey({vcl::Variant(std::string("Mo"))}));
    t->FindNearest({vcl::Variant(std::string("Mo"))});
    EXPECT_EQ(Name(t), "Smith");

    t->Close();
    EXPECT_EQ(t->GetHandle(), 0);
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_AREA_IN_USE, 2), 0);
    EXPECT_EQ(e.kq_WorkArea(nullptr), 1);
}

TEST_F(KqTableTest, TablesInSeveralAreasMoveIndependently) {
    MakePeople(dir, "a.dbf");
    MakePeople(dir, "b.dbf");
    kqm::TKqTable* a = Table("a.dbf");
    kqm::TKqTable* b = Table("b.dbf");
    b->SetIndexName("NAME");
    a->Open();
    b->Open();
    EXPECT_EQ(a->GetHandle(), 1);
    EXPECT_EQ(b->GetHandle(), 2);
    std::vector<std::string> seen;
    for (a->First(), b->First(); !a->GetEOF(); a->Next(), b->Next()) seen.push_back(Name(a) + "/" + Name(b));
    EXPECT_EQ(seen, (std::vector<std::string>{"Smith/Adams", "Adams/Baker", "Miller/Clark", "Baker/Miller",
                                              "Young/Smith", "Clark/Young"}));
    // The same table twice: the second open takes an alias of its own.
    kqm::TKqTable* again = Table("a.dbf");
    again->Open();
    EXPECT_EQ(again->GetHandle(), 3);
    EXPECT_STREQ(e.kq_Alias(3), "A_3");
    again->Close();

    // Closing the first frees its area for the next open; the second keeps its own.
    a->Close();
    kqm::TKqTable* c = Table("a.dbf");
    c->SetAlias("THIRD");
    c->Open();
    EXPECT_EQ(c->GetHandle(), 1);
    EXPECT_STREQ(e.kq_Alias(1), "THIRD");
    EXPECT_EQ(Name(b), "Young");
    b->Prior();
    EXPECT_EQ(Name(b), "Smith");
}

TEST_F(KqTableTest, RefreshShowsTheRecordTheEngineStandsOn) {
    MakePeople(dir);
    kqm::TKqTable* t = Table();
    t->Open();
    t->SetIndexName("AGE");
    t->First();
    EXPECT_EQ(Name(t), "Young");
    // What the library's table-level operations do: browse mode, cursor to the active record,
    // the engine call inside the table's area, then Refresh.
    t->CheckBrowseMode();
    t->UpdateCursorPos();
    uint16_t prev = e.kq_Select(uint16_t(t->GetHandle()));
    e.kq_SetSoftSeek(1);
    EXPECT_EQ(e.kq_Seek("45"), 0);
    e.kq_Select(prev);
    t->Refresh();
    EXPECT_EQ(Name(t), "Baker");
    t->Prior();
    EXPECT_EQ(Name(t), "Smith");

    // A key not found leaves the engine at the end: the dataset shows the last record.
    t->UpdateCursorPos();
    prev = e.kq_Select(uint16_t(t->GetHandle()));
    e.kq_SetSoftSeek(0);
    EXPECT_EQ(e.kq_Seek("99"), 0);
    e.kq_Select(prev);
    t->Refresh();
    EXPECT_EQ(Name(t), "Baker");

    t->UpdateCursorPos();
    prev = e.kq_Select(uint16_t(t->GetHandle()));
    EXPECT_EQ(e.kq_OrderPosSet(0.0), 1);
    e.kq_Select(prev);
    t->Refresh();
    EXPECT_EQ(Name(t), "Young");

    t->UpdateCursorPos();
    prev = e.kq_Select(uint16_t(t->GetHandle()));
    EXPECT_EQ(e.kq_IndexFlip(), 1);
    e.kq_Select(prev);
    t->Refresh();
    EXPECT_EQ(Name(t), "Young");
    t->Prior();
    EXPECT_EQ(Name(t), "Adams");  // 51, 40, 33, 33, 25, 19
    t->First();
    EXPECT_EQ(Name(t), "Baker");
}

TEST_F(KqTableTest, EditsInsertsAndDeletesRoundTripThroughTheEngine) {
    MakePeople(dir);
    kqm::TKqTable* t = Table();
    t->SetExclusive(true);
    t->Open();
    t->First();
    t->Next();
    t->Edit();
    t->FieldByName("NAME")->SetAsString("Abbott");
    t->FieldByName("AGE")->SetAsInteger(26);
    t->FieldByName("BORN")->SetAsDateTime(vcl::EncodeDate(1999, 12, 31));
    t->FieldByName("ACTIVE")->SetAsBoolean(true);
    t->FieldByName("NOTES")->SetAsString("edited memo");
    EXPECT_EQ(t->FieldByName("NOTES")->GetAsString(), "edited memo");  // from the edit record
    t->Post();

    t->Append();
    t->FieldByName("NAME")->SetAsString("Zane");
    t->FieldByName("AGE")->SetAsInteger(70);
    t->Post();
    EXPECT_EQ(Name(t), "Zane");
    EXPECT_EQ(t->GetRecordCount(), 7);

    t->First();
    t->Delete();
    EXPECT_EQ(Name(t), "Abbott");  // deleted records are hidden by default
    EXPECT_EQ(t->GetRecordCount(), 6);
    t->Close();

    // The engine sees what the dataset wrote.
    Use(dir / "people.dbf");
    e.kq_Go(2);
    EXPECT_EQ(Field(1), "Abbott");
    EXPECT_EQ(Field(3), "26");
    EXPECT_EQ(Field(4), "1999-12-31");
    EXPECT_EQ(Field(5), "T");
    EXPECT_EQ(Field(6), "edited memo");
    e.kq_Go(7);
    EXPECT_EQ(Field(1), "Zane");
    e.kq_Go(1);
    EXPECT_EQ(e.kq_Deleted(), 1);
    e.kq_SetOrder(1);
    e.kq_GoTop();
    EXPECT_EQ(Field(1), "Abbott");  // the index followed the edit
}

TEST_F(KqTableTest, FilterIsTheEnginesQuery) {
    MakePeople(dir);
    kqm::TKqTable* t = Table();
    t->Open();
    t->SetFilter("AGE > 30 .AND. CITY = 'Berlin'");
    t->SetFiltered(true);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Smith", "Baker"}));
    uint16_t prev = e.kq_Select(uint16_t(t->GetHandle()));
    EXPECT_STREQ(e.kq_DBFilter(), "AGE > 30 .AND. CITY = 'Berlin'");
    EXPECT_EQ(e.kq_QueryRecCount(), 2);
    e.kq_Select(prev);
    EXPECT_THROW(t->SetFilter("AGE +"), vcl::EDatabaseError);
    t->SetFilter("AGE > 100");
    EXPECT_TRUE(t->GetEOF());
    EXPECT_TRUE(t->GetBOF());
    EXPECT_TRUE(Names(t).empty());
    t->SetFiltered(false);
    EXPECT_EQ(Names(t).size(), 6u);
}

TEST_F(KqTableTest, EncryptedTableOpensEmptyUntilItsPasswordIsGiven) {
    std::string path = MakePeople(dir);
    Use(path);
    ASSERT_EQ(e.kq_Encrypt("pw"), 1);
    e.kq_Close();

    kqm::TKqTable* t = Table();
    t->Open();
    EXPECT_TRUE(t->GetEOF());
    uint16_t prev = e.kq_Select(uint16_t(t->GetHandle()));
    EXPECT_EQ(e.kq_IsEncrypted(nullptr), 1);
    EXPECT_EQ(e.kq_SetPassword("pw"), 1);
    e.kq_Select(prev);
    t->Refresh();
    EXPECT_EQ(Name(t), "Smith");
    t->Close();

    t->SetPassword("pw");
    t->Open();
    EXPECT_EQ(Name(t), "Smith");
}

TEST_F(KqTableTest, OpenFailsPlainlyWithoutAnEngineTableFile) {
    kqm::TKqTable* t = Table("absent.dbf");
    EXPECT_THROW(t->Open(), vcl::EDatabaseError);
    EXPECT_FALSE(t->GetActive());
    EXPECT_EQ(e.kq_WorkArea(nullptr), 1);
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_AREA_IN_USE, 1), 0);
}
