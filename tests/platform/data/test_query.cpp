// The query dataset over the local SQL: statements with ExecSQL, SELECT results as a read-only
// dataset, parameters collected from the text.
#include "bde/dbi.h"
#include "bde/sql.h"
#include "data/query.h"
#include "data_test_util.h"
#include "rtl/sysutils.h"

using namespace vcl;
using namespace datatest;

namespace {

TQuery* NewQuery(TFixture& fx, const std::string& db, const std::string& text) {
    auto* q = Create<TQuery>(fx.Owner.get());
    q->SetDatabaseName(db);
    q->GetSQL()->SetText(text);
    return q;
}

}  // namespace

// The table the create-table dialog describes is made by its one statement (two blanks between
// a name and its type) and opens as a table; rows go in through parameters and come back
// through SELECT with their types.
TEST(Query, CreateInsertSelect) {
    TempDir dir;
    TFixture fx;
    TQuery* create = NewQuery(fx, dir.Path() + "/",
                              "CREATE TABLE \"stock.dbf\" (  ITEM  CHAR(12),  QTY  INTEGER,  PRICE  NUMERIC(8,2),"
                              "  BOUGHT  DATE,  OK  BOOLEAN)");
    create->ExecSQL();
    EXPECT_EQ(create->GetRowsAffected(), -1);
    TTable* t = fx.Table(dir, "stock.dbf");
    t->Open();
    EXPECT_EQ(t->Fields().Count(), 5);
    t->Close();

    TQuery* insert = NewQuery(fx, dir.Path(), "INSERT INTO stock (ITEM, QTY, PRICE, BOUGHT, OK)\nVALUES (:item, :qty, :price, :day, :ok)");
    ASSERT_EQ(insert->GetParamCount(), 5);
    EXPECT_EQ(insert->Params().Items(0).GetName(), "item");
    const struct {
        const char* item;
        int qty;
        double price;
        int day;
        bool ok;
    } rows[] = {{"bolt", 120, 0.25, 3, true}, {"nut", 80, 0.1, 4, false}, {"gear", 7, 12.5, 5, true}};
    for (const auto& r : rows) {
        insert->ParamByName("ITEM").SetAsString(r.item);  // names ignore case
        insert->ParamByName("qty").SetAsInteger(r.qty);
        insert->ParamByName("price").SetAsFloat(r.price);
        insert->ParamByName("day").SetAsDate(EncodeDate(2024, 1, r.day));
        insert->ParamByName("ok").SetAsBoolean(r.ok);
        insert->ExecSQL();
        EXPECT_EQ(insert->GetRowsAffected(), 1);
    }
    EXPECT_THROW(insert->ParamByName("nope"), EDatabaseError);

    TQuery* q = NewQuery(fx, dir.Path(), "SELECT ITEM, QTY, PRICE, BOUGHT FROM stock WHERE QTY > :least ORDER BY ITEM");
    q->ParamByName("least").SetAsInteger(10);
    q->Open();
    EXPECT_EQ(q->GetRecordCount(), 2);
    EXPECT_EQ(q->FieldByName("ITEM")->GetAsString(), "bolt");
    EXPECT_EQ(q->FieldByName("QTY")->GetAsInteger(), 120);
    EXPECT_EQ(q->FieldByName("BOUGHT")->GetAsDateTime(), EncodeDate(2024, 1, 3));
    q->Next();
    EXPECT_EQ(q->FieldByName("ITEM")->GetAsString(), "nut");
    EXPECT_DOUBLE_EQ(q->FieldByName("PRICE")->GetAsFloat(), 0.1);
    q->Next();
    EXPECT_TRUE(q->GetEOF());
    EXPECT_FALSE(q->GetCanModify());
    EXPECT_THROW(q->Edit(), EDatabaseError);
    q->GetSQL()->SetText("SELECT ITEM FROM stock WHERE QTY > :least AND PRICE < 1");
    EXPECT_FALSE(q->GetActive()) << "a new text closes the query";
    q->Open();
    EXPECT_EQ(q->GetRecordCount(), 2);
    q->Close();

    // A new text collects its parameters again; a name that stays keeps its value.
    q->GetSQL()->SetText("SELECT COUNT(*) AS N FROM stock WHERE QTY > :least AND OK = :ok");
    ASSERT_EQ(q->GetParamCount(), 2);
    EXPECT_EQ(q->ParamByName("least").GetValue(), Variant(int64_t(10)));
    q->ParamByName("ok").SetAsBoolean(true);
    q->Open();
    EXPECT_EQ(q->FieldByName("N")->GetAsInteger(), 1);
    q->Close();

    TQuery* update = NewQuery(fx, dir.Path(), "UPDATE stock SET QTY = QTY + 1 WHERE OK = TRUE");
    update->ExecSQL();
    EXPECT_EQ(update->GetRowsAffected(), 2);
    TQuery* del = NewQuery(fx, dir.Path(), "DELETE FROM stock WHERE ITEM = 'nut'");
    EXPECT_THROW(del->Open(), EDatabaseError) << "a statement without rows has no cursor";
    EXPECT_EQ(del->GetRowsAffected(), 1);
}

// Errors of the statement reach the caller with the engine's code; the parameter scan skips
// quoted text.
TEST(Query, ErrorsAndParameterScan) {
    TempDir dir;
    TFixture fx;
    TQuery* bad = NewQuery(fx, dir.Path(), "CREATE TABLE \"x.dbf\" (  A  CHAR(5),  B)");
    try {
        bad->ExecSQL();
        FAIL() << "an unknown type must be rejected";
    } catch (const EDBEngineError& e) {
        EXPECT_NE(e.ErrorCode(), 0);
    }
    EXPECT_FALSE(FileExists(dir / "x.dbf"));
    TQuery* empty = NewQuery(fx, dir.Path(), "  ");
    EXPECT_THROW(empty->Open(), EDatabaseError);

    using Names = std::vector<std::string>;
    EXPECT_EQ(ScanParamNames("SELECT * FROM t WHERE A = :a AND B = ':b' AND C = \":c\" OR D = :A"), Names{"a"});
    EXPECT_EQ(ScanParamNames("x = :first_1, y = :Second"), (Names{"first_1", "Second"}));
    EXPECT_EQ(ScanParamNames("a :: b : c"), Names{});
}

// A live SELECT of one table's rows writes through to the table: edits, inserts and deletes.
// An edited row that no longer matches the WHERE stays until the query runs again (Refresh);
// computed columns are read-only; bookmarks survive rows coming and going.
TEST(Query, RequestLiveWritesToTheTable) {
    TempDir dir;
    MakePeople(dir, 6);
    TFixture fx;
    TQuery* q = NewQuery(fx, dir.Path(), "SELECT NAME AS WHO, NUM, NUM * 2 AS TWICE FROM people WHERE NUM > 2 ORDER BY NUM DESC");
    q->SetRequestLive(true);
    q->Open();
    ASSERT_TRUE(q->GetCanModify());
    EXPECT_EQ(q->GetRecordCount(), 4);
    EXPECT_EQ(q->FieldByName("WHO")->GetSize(), 10) << "a table column keeps the table's field";
    EXPECT_TRUE(q->FieldByName("TWICE")->GetReadOnly());
    auto names = [&] {
        std::string s;
        for (q->First(); !q->GetEOF(); q->Next()) s += q->FieldByName("WHO")->GetAsString() + " ";
        return s;
    };
    auto tableNames = [&] {
        TQuery* all = NewQuery(fx, dir.Path(), "SELECT NAME FROM people ORDER BY NAME");
        all->Open();
        std::string s;
        for (; !all->GetEOF(); all->Next()) s += all->FieldByName("NAME")->GetAsString() + " ";
        all->Free();
        return s;
    };
    EXPECT_EQ(names(), "R06 R05 R04 R03 ");

    // R05 (second row) is renamed and its NUM leaves the WHERE: the row stays, with its new values.
    q->First();
    q->Next();
    TBookmark r05 = q->GetBookmark();
    q->Edit();
    q->FieldByName("WHO")->SetAsString("FIVE");
    q->FieldByName("NUM")->SetAsInteger(1);
    EXPECT_THROW(q->FieldByName("TWICE")->SetAsInteger(0), EDatabaseError);
    q->Post();
    EXPECT_EQ(q->FieldByName("NUM")->GetAsInteger(), 1);
    EXPECT_EQ(names(), "R06 FIVE R04 R03 ");
    EXPECT_EQ(tableNames(), "FIVE R01 R02 R03 R04 R06 ");

    // A new row goes to the table and stays where it was inserted; a deleted row leaves both.
    q->First();
    q->Insert();
    q->FieldByName("WHO")->SetAsString("NEW");
    q->FieldByName("NUM")->SetAsInteger(9);
    q->Post();
    EXPECT_EQ(names(), "NEW R06 FIVE R04 R03 ");
    q->Last();
    q->Delete();
    EXPECT_EQ(names(), "NEW R06 FIVE R04 ");
    EXPECT_EQ(tableNames(), "FIVE NEW R01 R02 R04 R06 ");
    q->GotoBookmark(r05);
    EXPECT_EQ(q->FieldByName("WHO")->GetAsString(), "FIVE");

    // Running again drops the row that left the WHERE and keeps the current record.
    q->Refresh();
    EXPECT_EQ(q->FieldByName("WHO")->GetAsString(), "R04") << "FIVE is gone; the row after it is current";
    EXPECT_EQ(names(), "NEW R06 R04 ");
    EXPECT_FALSE(q->BookmarkValid(r05));
    q->Close();

    // Results that are not one table's rows stay read-only, as do queries not asking to be live.
    int opened = 0;
    for (const char* text : {"SELECT COUNT(*) AS N FROM people", "SELECT NUM FROM people GROUP BY NUM",
                             "SELECT DISTINCT OK FROM people", "SELECT SUM(NUM) AS S FROM people WHERE NUM > 1",
                             "SELECT NAME FROM people ORDER BY MAX(NUM)"}) {
        TQuery* ro = NewQuery(fx, dir.Path(), text);
        ro->SetRequestLive(true);
        try {
            ro->Open();
        } catch (const EDatabaseError&) {
            continue;  // a statement the local SQL refuses
        }
        ++opened;
        EXPECT_FALSE(ro->GetCanModify()) << text;
        EXPECT_THROW(ro->Edit(), EDatabaseError) << text;
    }
    EXPECT_GE(opened, 4);
    TQuery* asked = NewQuery(fx, dir.Path(), "SELECT NAME FROM people");
    asked->Open();
    EXPECT_FALSE(asked->GetCanModify());
}

// A Paradox table through the query: created with its key, filled through parameters, read back
// typed; its result is read-only even when asked live (its row ids are no record numbers), and
// the session's registered progress callback sees the statements and can stop them.
TEST(Query, ParadoxTableAndTheSessionsProgressCallback) {
    TempDir dir;
    TFixture fx;
    NewQuery(fx, dir.Path(), "CREATE TABLE \"parts.db\" (  ID  INTEGER,  NAME  CHAR(10),  SEEN  TIMESTAMP, PRIMARY KEY (ID))")
        ->ExecSQL();
    struct TLog {
        int Calls = 0;
        bool Stop = false;
    } log;
    auto fn = [](bde::CBType, uintptr_t client, void*) {
        auto* l = reinterpret_cast<TLog*>(client);
        ++l->Calls;
        return l->Stop ? bde::cbrABORT : bde::cbrCONTINUE;
    };
    ASSERT_EQ(bde::DbiRegisterCallBack(0, bde::cbGENPROGRESS, uintptr_t(&log), 0, nullptr, fn), bde::DBIERR_NONE);
    TQuery* insert = NewQuery(fx, dir.Path(), "INSERT INTO \"parts.db\" VALUES (:id, :name, '2024-05-06 07:08:09')");
    for (int id : {3, 1, 2}) {
        insert->ParamByName("id").SetAsInteger(id);
        insert->ParamByName("name").SetAsString("part " + std::to_string(id));
        insert->ExecSQL();
    }
    EXPECT_GT(log.Calls, 0);
    TQuery* q = NewQuery(fx, dir.Path(), "SELECT ID, NAME, SEEN FROM \"parts.db\" WHERE ID >= 2");
    q->SetRequestLive(true);
    q->Open();
    EXPECT_FALSE(q->GetCanModify());
    EXPECT_EQ(q->GetRecordCount(), 2);
    EXPECT_EQ(q->FieldByName("NAME")->GetAsString(), "part 2");
    EXPECT_EQ(q->FieldByName("SEEN")->GetAsString(), "2024-05-06 07:08:09");
    q->Close();
    log.Stop = true;
    TQuery* del = NewQuery(fx, dir.Path(), "DELETE FROM \"parts.db\"");
    EXPECT_THROW(del->ExecSQL(), EDatabaseError);
    ASSERT_EQ(bde::DbiRegisterCallBack(0, bde::cbGENPROGRESS, 0, 0, nullptr, nullptr), bde::DBIERR_NONE);
    del->ExecSQL();
    EXPECT_EQ(del->GetRowsAffected(), 3);
}
