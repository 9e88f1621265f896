// Datasets over the engine's call facade: TTable's Handle takes facade calls (record numbers,
// sequence numbers, set-to-record-number with a resync, key numbers), edits honour record
// locks, TSession's aliases are the facade's and reach the configuration file, TDatabase holds
// a facade database.
#include "bde/cursor.h"
#include "bde/dbi.h"
#include "bde/paradox.h"
#include "data/session.h"
#include "rtl/sysutils.h"

#include "data_test_util.h"

using namespace vcl;
using namespace datatest;

TEST(Facade, TableHandleAnswersCursorAndRecordCalls) {
    TempDir dir;
    MakePeople(dir, 6);
    TFixture fx;
    TTable* t = fx.Table(dir);
    t->Open();
    const bde::hDBICur h = bde::hDBICur(t->GetHandle());
    bde::CURProps p;
    ASSERT_EQ(bde::DbiGetCursorProps(h, p), bde::DBIERR_NONE);
    EXPECT_EQ(p.iSeqNums, 0);  // record numbers, as dBase cursors report them
    EXPECT_EQ(p.iRecBufSize, t->GetRecordSize());

    // The record number of the dataset's record, read through the handle after the position
    // is brought back to the cursor.
    t->MoveBy(3);
    t->UpdateCursorPos();
    bde::RECProps rp;
    ASSERT_EQ(bde::DbiGetRecord(h, bde::dbiNOLOCK, nullptr, &rp), bde::DBIERR_NONE);
    EXPECT_EQ(rp.iPhyRecNum, 4u);
    EXPECT_EQ(int(rp.iPhyRecNum), t->GetRecNo());

    // Moving the cursor by its handle, then resynchronising, shows the engine's record; the
    // ends answer 8705 and 8706.
    ASSERT_EQ(bde::DbiSetToRecordNo(h, 2), bde::DBIERR_NONE);
    t->CursorPosChanged();
    t->Resync(TResyncModes{});
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "R02");
    EXPECT_EQ(bde::DbiSetToRecordNo(h, 99), 8706);
    EXPECT_EQ(bde::DbiSetToRecordNo(h, 0), 8705);
    uint32_t count = 0;
    EXPECT_EQ(bde::DbiGetRecordCount(h, count), bde::DBIERR_NONE);
    EXPECT_EQ(count, 6u);

    // Filtered: the sequence number counts what the dataset shows.
    t->SetFilter("NUM > 2");
    t->SetFiltered(true);
    t->Last();
    t->UpdateCursorPos();
    ASSERT_EQ(bde::DbiGetRecord(h, bde::dbiNOLOCK, nullptr, &rp), bde::DBIERR_NONE);
    EXPECT_EQ(rp.iPhyRecNum, 6u);
    EXPECT_EQ(rp.iSeqNum, 4u);
    ASSERT_EQ(bde::DbiGetExactRecordCount(h, count), bde::DBIERR_NONE);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(bde::DbiSetToSeqNo(h, 5), 8706);

    // Under an index the engine cursor's key number and flipped order are reachable.
    t->Close();
    EXPECT_EQ(bde::DbiGetCursorProps(h, p), bde::DBIERR_INVALIDHNDL);
    t->SetFiltered(false);
    t->AddIndex("BYNUM", "NUM", TIndexOptions{ixDescending});
    t->SetIndexName("BYNUM");
    t->Open();
    t->First();
    t->UpdateCursorPos();
    bde::TDbfCursor* c = bde::DbiDbfCursor(bde::hDBICur(t->GetHandle()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetKeyNumber(), 1u);
    EXPECT_EQ(c->RecNo(), 6u);
    c->SetFlipped(true);
    c->SetToBegin();
    ASSERT_EQ(c->Next(), bde::DBIERR_NONE);
    EXPECT_EQ(c->RecNo(), 1u);
}

TEST(Facade, TableEditsWaitForOtherCursorsRecordLocks) {
    TempDir dir;
    MakePeople(dir, 3);
    bde::hDBIDb db = 0;
    ASSERT_EQ(bde::DbiOpenDatabase(0, dir.Path(), db), bde::DBIERR_NONE);
    bde::hDBICur other = 0;
    ASSERT_EQ(bde::DbiOpenTable(db, "people", "", "", bde::dbiREADWRITE, bde::dbiOPENSHARED, other), bde::DBIERR_NONE);
    ASSERT_EQ(bde::DbiSetToRecordNo(other, 2), bde::DBIERR_NONE);
    ASSERT_EQ(bde::DbiGetRecord(other, bde::dbiWRITELOCK, nullptr, nullptr), bde::DBIERR_NONE);

    TFixture fx;
    TTable* t = fx.Table(dir);
    t->Open();
    t->Next();
    t->Edit();
    t->FieldByName("NAME")->SetAsString("changed");
    try {
        t->Post();
        ADD_FAILURE() << "posted over a lock";
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), bde::DBIERR_LOCKED);
    }
    t->Cancel();
    EXPECT_THROW(t->Delete(), EDBEngineError);
    ASSERT_EQ(bde::DbiRelRecordLock(other, true), bde::DBIERR_NONE);
    t->Refresh();
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "R02");
    t->Edit();
    t->FieldByName("NAME")->SetAsString("changed");
    t->Post();
    std::vector<uint8_t> buf(size_t(t->GetRecordSize()));
    ASSERT_EQ(bde::DbiGetRecord(other, bde::dbiNOLOCK, buf.data(), nullptr), bde::DBIERR_NONE);
    std::string v;
    bool blank;
    bde::DbiGetField(other, 1, buf.data(), v, blank);
    EXPECT_EQ(v, "changed");
    bde::DbiCloseDatabase(db);
}

TEST(Facade, SessionAliasesAreTheFacadesAndReachTheConfigurationFile) {
    TempDir dir;
    SetSystemDirectory(dir / "sys");
    MakePeople(dir, 2);
    TSession* s = Session();
    auto params = MakeOwned<TStringList>();
    params->Add("PATH=" + dir.Path());
    params->Add("LANGDRIVER=ascii");
    s->AddAlias("FACADETEST", "STANDARD", params.get());
    std::vector<std::string> names;
    ASSERT_EQ(bde::DbiGetAliasNames(s->GetHandle(), names), bde::DBIERR_NONE);
    EXPECT_NE(std::find(names.begin(), names.end(), "FACADETEST"), names.end());
    s->GetAliasParams("facadetest", params.get());
    EXPECT_EQ(params->Strings(0), "PATH=" + dir.Path());
    s->SaveConfigFile();
    std::string cfg = ReadFileBytes(bde::CfgFileName());
    EXPECT_NE(cfg.find("[FACADETEST]"), std::string::npos) << cfg;

    // Another session finds the saved alias; a table opens on it.
    auto other = MakeOwned<TSession>(nullptr);
    other->SetSessionName("Other");
    EXPECT_TRUE(other->IsAlias("FACADETEST"));
    EXPECT_NE(other->GetHandle(), s->GetHandle());
    other->SetPrivateDir(dir / "private");
    std::string priv;
    bde::DbiGetPrivateDir(other->GetHandle(), priv);
    EXPECT_EQ(priv, dir / "private");

    TFixture fx;
    TTable* t = fx.Table(dir);
    t->SetDatabaseName("FACADETEST");
    t->Open();
    EXPECT_EQ(t->GetRecordCount(), 2);
    TDatabase* db = t->GetDatabase();
    std::string d;
    ASSERT_EQ(bde::DbiGetDirectory(bde::hDBIDb(db->GetHandle()), d), bde::DBIERR_NONE);
    EXPECT_EQ(d, dir.Path());
    EXPECT_GE(uint32_t(db->GetHandle()) & 0xFFFF, 256u);
    EXPECT_FALSE(db->IsSQLBased());
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->GetTransIsolation(), tiReadCommitted);
    EXPECT_TRUE(db->GetLoginPrompt());
    EXPECT_TRUE(db->GetTraceFlags().Empty());
    db->SetTraceFlags(TTraceFlags{tfQPrepare, tfError});
    EXPECT_TRUE(db->GetTraceFlags().Contains(tfError));
    t->Close();
    db->Free();

    s->DeleteAlias("FACADETEST");
    s->SaveConfigFile();
    EXPECT_EQ(ReadFileBytes(bde::CfgFileName()).find("FACADETEST"), std::string::npos);
    EXPECT_FALSE(s->IsAlias("FACADETEST"));
    SetSystemDirectory("");
}

// A Paradox table opens in TTable through the facade: key order, typed values, edits, inserts,
// deletes, OnFilterRecord and filter texts, sequence numbers through the handle.
TEST(Facade, ParadoxTablesOpenInTTable) {
    TempDir dir;
    bde::TPxTable::Create(dir / "parts.db",
                          {{"Id", bde::TPxFieldType::Long}, {"Name", bde::TPxFieldType::Alpha, 10},
                           {"Price", bde::TPxFieldType::Number}, {"Made", bde::TPxFieldType::Date},
                           {"Note", bde::TPxFieldType::Memo, 4}},
                          {.KeyFields = 1});
    TFixture fx;
    TTable* t = fx.Table(dir, "parts.db");
    t->Open();
    EXPECT_EQ(t->FieldByName("Id")->GetDataType(), ftInteger);
    EXPECT_EQ(t->FieldByName("Note")->GetDataType(), ftMemo);
    EXPECT_EQ(t->GetKeySize(), 4) << "the primary key orders the records";
    for (int id : {30, 10, 20}) {
        t->Append();
        t->FieldByName("Id")->SetAsInteger(id);
        t->FieldByName("Name")->SetAsString("part " + std::to_string(id));
        t->FieldByName("Price")->SetAsFloat(id * 1.5);
        t->FieldByName("Made")->SetAsDateTime(EncodeDate(2020, 1, id / 10));
        t->FieldByName("Note")->SetAsString(std::string(40, char('a' + id / 10)));
        t->Post();
    }
    t->First();
    std::string ids;
    while (!t->GetEOF()) {
        ids += t->FieldByName("Id")->GetAsString() + " ";
        t->Next();
    }
    EXPECT_EQ(ids, "10 20 30 ");
    EXPECT_EQ(t->GetRecordCount(), 3);

    bde::CURProps p;
    ASSERT_EQ(bde::DbiGetCursorProps(bde::hDBICur(t->GetHandle()), p), bde::DBIERR_NONE);
    EXPECT_EQ(p.iSeqNums, 1);
    t->First();
    t->Next();
    t->UpdateCursorPos();
    bde::RECProps rp;
    ASSERT_EQ(bde::DbiGetRecord(bde::hDBICur(t->GetHandle()), bde::dbiNOLOCK, nullptr, &rp), bde::DBIERR_NONE);
    EXPECT_EQ(rp.iSeqNum, 2u);
    EXPECT_EQ(t->FieldByName("Name")->GetAsString(), "part 20");
    EXPECT_EQ(t->FieldByName("Note")->GetAsString(), std::string(40, 'c'));
    EXPECT_DOUBLE_EQ(t->FieldByName("Price")->GetAsFloat(), 30.0);
    EXPECT_EQ(t->FieldByName("Made")->GetAsDateTime(), EncodeDate(2020, 1, 2));

    t->Edit();
    t->FieldByName("Name")->SetAsString("renamed");
    t->Post();
    EXPECT_EQ(t->FieldByName("Name")->GetAsString(), "renamed");
    t->Delete();
    EXPECT_EQ(t->GetRecordCount(), 2);
    EXPECT_EQ(t->FieldByName("Id")->GetAsInteger(), 30);

    t->OnFilterRecord = [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("Id")->GetAsInteger() > 10; };
    t->SetFiltered(true);
    t->First();
    EXPECT_EQ(t->FieldByName("Id")->GetAsInteger(), 30);
    EXPECT_EQ(t->GetRecordCount(), 1);
    // A filter text over the Paradox record, with the event still applied.
    t->SetFilter("Name = 'part*' .AND. Id < 40");
    t->First();
    EXPECT_EQ(t->FieldByName("Id")->GetAsInteger(), 30);
    EXPECT_EQ(t->GetRecordCount(), 1);
    t->OnFilterRecord = nullptr;
    t->SetFilter("Id < 40");
    EXPECT_EQ(t->GetRecordCount(), 2);
    EXPECT_THROW(t->SetFilter("Id >"), EDatabaseError);
    t->SetFilter("");
    t->Close();
    t->SetFiltered(false);
    t->Open();
    EXPECT_EQ(t->GetRecordCount(), 2);
}

// Paradox orders in TTable: IndexName and IndexFieldNames pick secondary indexes, FindKey and
// FindNearest search them, SetRange limits them; indexes are added and deleted through the table.
TEST(Facade, ParadoxIndexesOrderSearchAndRangeTTable) {
    TempDir dir;
    bde::TPxTable::Create(dir / "town.db",
                          {{"Id", bde::TPxFieldType::Long}, {"Name", bde::TPxFieldType::Alpha, 10},
                           {"Founded", bde::TPxFieldType::Date}},
                          {.KeyFields = 1});
    TFixture fx;
    TTable* t = fx.Table(dir, "town.db");
    t->Open();
    const std::tuple<int, const char*, int> rows[] = {{1, "Oslo", 1048}, {2, "Bern", 1191}, {3, "Aarau", 1240}, {4, "Basel", 1000}};
    for (auto [id, name, year] : rows) {
        t->Append();
        t->FieldByName("Id")->SetAsInteger(id);
        t->FieldByName("Name")->SetAsString(name);
        t->FieldByName("Founded")->SetAsDateTime(EncodeDate(uint16_t(year), 1, 1));
        t->Post();
    }
    auto ids = [&] {
        std::string out;
        for (t->First(); !t->GetEOF(); t->Next()) out += t->FieldByName("Id")->GetAsString() + " ";
        return out;
    };
    t->Close();
    t->AddIndex("Name", "Name", {});  // on a closed table: an exclusive open for the call
    t->AddIndex("ByFounded", "Founded", TIndexOptions{ixDescending});
    t->Open();
    std::vector<std::string> names;
    t->GetIndexNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"", "Name", "ByFounded"}));
    t->SetIndexName("Name");
    EXPECT_EQ(ids(), "3 4 2 1 ");
    EXPECT_TRUE(t->FindKey({Variant(std::string("Bern"))}));
    EXPECT_EQ(t->FieldByName("Id")->GetAsInteger(), 2);
    EXPECT_FALSE(t->FindKey({Variant(std::string("Ber"))}));  // exact: the whole value
    t->FindNearest({Variant(std::string("Bf"))});
    EXPECT_EQ(t->FieldByName("Name")->GetAsString(), "Oslo");
    t->SetRange({Variant(std::string("B"))}, {Variant(std::string("Bz"))});
    EXPECT_EQ(ids(), "4 2 ");
    t->CancelRange();
    EXPECT_EQ(ids(), "3 4 2 1 ");
    t->SetIndexName("ByFounded");
    EXPECT_EQ(ids(), "3 2 1 4 ");
    t->FindNearest({Variant(EncodeDate(1100, 1, 1))});  // the next key in the descending order
    EXPECT_EQ(t->FieldByName("Id")->GetAsInteger(), 1);
    t->SetIndexFieldNames("Name");
    EXPECT_EQ(t->GetIndexName(), "");
    EXPECT_EQ(ids(), "3 4 2 1 ");
    t->SetIndexFieldNames("");
    t->Close();
    t->SetExclusive(true);
    t->Open();
    t->DeleteIndex("ByFounded");
    t->Close();
    EXPECT_FALSE(FileExists(dir / "town.xg0"));
    EXPECT_TRUE(FileExists(dir / "town.x02"));
}

// Paradox bookmarks find their record after it moved: a keyed table moves a record when its
// key changes and every insert or delete before a record changes its place; a table without
// key moves records up when one before them goes. A record that is gone is not found.
TEST(Facade, ParadoxBookmarksFollowMovedRecords) {
    TempDir dir;
    for (int keyFields : {1, 0}) {
        const std::string name = keyFields ? "keyed.db" : "heap.db";
        bde::TPxTable::Create(dir / name, {{"Id", bde::TPxFieldType::Long}, {"Name", bde::TPxFieldType::Alpha, 8}},
                              {.KeyFields = keyFields});
        TFixture fx;
        TTable* t = fx.Table(dir, name);
        auto link = NewLink(fx, t, 3);
        t->Open();
        for (int id : {10, 20, 30, 40, 50}) {
            t->Append();
            t->FieldByName("Id")->SetAsInteger(id);
            t->FieldByName("Name")->SetAsString("n" + std::to_string(id));
            t->Post();
        }
        auto markOf = [&](int id) {
            EXPECT_TRUE(t->Locate("Id", Variant(int64_t(id)), {})) << name << " " << id;
            return t->GetBookmark();
        };
        auto idAt = [&](const TBookmark& b) {
            t->GotoBookmark(b);
            return t->FieldByName("Id")->GetAsInteger();
        };
        TBookmark b10 = markOf(10), b20 = markOf(20), b30 = markOf(30), b40 = markOf(40);
        ASSERT_EQ(b30.size(), keyFields ? 4u + 4u : 4u + 4u + 8u) << "place, then key or record";

        // Record 10 changes: a keyed table moves it behind 30, a heap keeps its place.
        t->GotoBookmark(b10);
        t->Edit();
        t->FieldByName("Id")->SetAsInteger(35);
        t->Post();
        EXPECT_EQ(idAt(b30), 30) << name;
        EXPECT_EQ(t->GetRecNo(), keyFields ? 2 : 3) << name;
        EXPECT_EQ(idAt(b10), 35) << name << ": the edited record under its old bookmark";
        EXPECT_EQ(t->CompareBookmarks(b10, b30), keyFields ? 1 : -1) << name;

        // A record before 40 goes and one comes first (in a keyed table): 40 moves.
        t->GotoBookmark(b20);
        t->Delete();
        t->Append();
        t->FieldByName("Id")->SetAsInteger(5);
        t->Post();
        EXPECT_FALSE(t->BookmarkValid(b20)) << name;
        EXPECT_THROW(t->GotoBookmark(b20), EDatabaseError) << name;
        EXPECT_EQ(idAt(b40), 40) << name;
        EXPECT_EQ(idAt(b30), 30) << name;
        EXPECT_EQ(t->CompareBookmarks(b30, b40), -1) << name;
        t->Close();
    }
}
