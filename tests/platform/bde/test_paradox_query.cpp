// Paradox tables queried: expression filters over every value kind, secondary indexes (files,
// orders, key searches, ranges, maintenance, damage) and the facade's calls over them.
#include <algorithm>
#include <cstring>
#include <random>

#include "bde/dbi.h"
#include "bde/expr.h"
#include "bde/paradox.h"
#include "bde/paradox_codec.h"
#include "bde_test_util.h"
#include "rtl/sysutils.h"

using namespace bde;
using bdetest::TempDir;

namespace {

// Six records with a value of every kind the expressions read; Id is the primary key.
std::shared_ptr<TPxTable> MakeMixed(const std::string& path) {
    TPxTable::Create(path,
                     {{"Id", TPxFieldType::Long},
                      {"Name", TPxFieldType::Alpha, 12},
                      {"Qty", TPxFieldType::Short},
                      {"Price", TPxFieldType::Currency},
                      {"Amount", TPxFieldType::Bcd, 2},
                      {"Born", TPxFieldType::Date},
                      {"Ok", TPxFieldType::Logical},
                      {"At", TPxFieldType::Time},
                      {"Stamp", TPxFieldType::Timestamp},
                      {"Note", TPxFieldType::Memo, 4},
                      {"Ratio", TPxFieldType::Number}},
                     {.KeyFields = 1});
    auto t = TPxTable::Open(path, {.Exclusive = true});
    struct TRow {
        int Id;
        const char* Name;
        const char* Qty;
        const char* Price;
        const char* Amount;
        const char* Born;
        const char* Ok;
        const char* At;
        const char* Stamp;
        const char* Note;
        const char* Ratio;
    };
    const TRow rows[] = {
        {1, "Anna", "5", "1.50", "10.25", "1990-05-01", "T", "08:30:00", "2024-01-05 10:00:00", "short", "0.5"},
        {2, "bob", "-3", "20", "-7.5", "2001-12-31", "F", "23:59:59.5", "2024-01-05 18:30:00", "a memo longer than its leader", "-2"},
        {3, "Carl", "", "", "", "", "", "", "", "", ""},
        {4, "anna", "12", "3.25", "1234567.89", "1969-07-20", "T", "12:00:00", "2023-12-31 23:59:59", "Anna's", "1e10"},
        {5, "Zoe", "0", "0", "0", "2024-02-29", "F", "00:00:00.001", "2024-02-29 00:00:00", "ZOE", "3"},
        {6, "", "7", "-1", "0.01", "0100-01-01", "T", "06:00:00", "0100-01-01 06:00:00", "", "7"},
    };
    for (const TRow& r : rows) {
        TPxRecord rec(t);
        rec.SetInteger(0, r.Id);
        const char* values[] = {r.Name, r.Qty, r.Price, r.Amount, r.Born, r.Ok, r.At, r.Stamp, r.Note, r.Ratio};
        for (int f = 1; f <= 10; ++f) rec.SetText(f, values[f - 1]);
        t->Post(rec);
    }
    return t;
}

std::vector<int> Matching(TPxTable& t, const std::string& text, TExprOptions o = {}) {
    auto e = TExpr::Compile(text, t, o);
    std::vector<int> out;
    std::vector<uint8_t> rec(t.RecordLength());
    for (uint32_t s = 1; s <= t.RecordCount(); ++s) {
        t.ReadRecord(s, rec.data());
        if (e->Matches(rec.data(), s)) out.push_back(int(DecodePxInt(rec.data(), 4)));
    }
    return out;
}

}  // namespace

TEST(ParadoxFilter, ExpressionsReadEveryValueKind) {
    TempDir dir;
    auto t = MakeMixed(dir / "m.db");
    struct TCase {
        const char* Expr;
        std::vector<int> Ids;
    };
    const TCase cases[] = {
        {"Name = 'Anna'", {1}},
        {"UPPER(Name) = 'ANNA'", {1, 4}},
        {"Name = 'A'", {1}},                     // prefix compare, as for dBase
        {"EMPTY(Name)", {6}},
        {"LEN(TRIM(Name)) = 3", {2, 5}},
        {"Qty > 0", {1, 4, 6}},
        {"Qty < 0", {2}},
        {"EMPTY(Qty)", {3, 5}},                  // blank reads as 0
        {"Price >= 3.25", {2, 4}},
        {"Amount > 1000000", {4}},
        {"Amount < 0", {2}},
        {"Amount = 0.01", {6}},
        {"Ratio > 100", {4}},
        {"Born < CTOD('01/01/1970')", {3, 4, 6}},  // a blank date is below every date
        {"YEAR(Born) = 2024 .AND. MONTH(Born) = 2 .AND. DAY(Born) = 29", {5}},
        {"DTOS(Born) = '19900501'", {1}},
        {"EMPTY(Born)", {3}},
        {"Ok", {1, 4, 6}},
        {".NOT. Ok", {2, 3, 5}},
        {"At >= '12:00'", {2, 4}},
        {"At = '00:00:00.001'", {5}},
        {"Stamp = '2024-01-05'", {1, 2}},        // a day's timestamps by prefix
        {"Stamp > '2024-01-05 12'", {2, 5}},
        {"'memo' $ Note", {2}},
        {"Note = 'ZOE'", {5}},
        {"Id % 2 = 0 .AND. .NOT. DELETED()", {2, 4, 6}},
        {"RECNO() = 2", {2}},
    };
    TExprOptions o;
    o.DateFormat = "mm/dd/yyyy";
    for (const TCase& c : cases) EXPECT_EQ(Matching(*t, c.Expr, o), c.Ids) << c.Expr;
    TExprOptions fold = o;
    fold.CaseInsensitive = true;
    EXPECT_EQ(Matching(*t, "Name = 'ANNA'", fold), (std::vector<int>{1, 4}));
    // Kinds expressions cannot read, unknown names and bad syntax fail at compile time.
    TPxTable::Create(dir / "b.db", {{"Pic", TPxFieldType::Graphic, 0}, {"Raw", TPxFieldType::Blob, 0}});
    auto b = TPxTable::Open(dir / "b.db");
    for (const char* bad : {"EMPTY(Pic)", "Raw = 'x'"})
        EXPECT_EQ(bdetest::ErrorCodeOf([&] { TExpr::Compile(bad, *b); }), DBIERR_INVALIDEXPR) << bad;
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { TExpr::Compile("Nope > 1", *t); }), DBIERR_INVALIDEXPR);
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { TExpr::Compile("Qty >", *t); }), DBIERR_INVALIDEXPR);
}

namespace {

uint16_t Le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b.at(at)) | uint8_t(b.at(at + 1)) << 8); }

// The records of an index file read along its block chain, independently of the engine.
std::vector<std::string> XRecords(const std::string& path) {
    std::string x = bdetest::ReadFile(path);
    const size_t recLen = Le16(x, 0), head = Le16(x, 2), block = size_t(uint8_t(x.at(5))) * 1024;
    std::vector<std::string> out;
    for (uint16_t no = Le16(x, 0x0E); no != 0;) {
        size_t at = head + size_t(no - 1) * block;
        int n = int16_t(Le16(x, at + 4)) / int(recLen) + 1;
        for (int i = 0; i < n; ++i) out.push_back(x.substr(at + 6 + size_t(i) * recLen, recLen));
        no = Le16(x, at);
    }
    return out;
}

// Codes (field 0) of the records in an order.
std::vector<int> OrderCodes(TPxTable& t, int index) {
    const TPxOrder& o = t.Order(index);
    std::vector<int> out;
    std::vector<uint8_t> rec(t.RecordLength());
    for (uint32_t r = 1; r <= o.Count(); ++r) {
        t.ReadRecord(o.Seq[r - 1], rec.data());
        out.push_back(int(DecodePxInt(rec.data(), 4)));
    }
    return out;
}

// Code (long, key), City (alpha), Qty (short).
std::shared_ptr<TPxTable> MakeCities(const std::string& path, int keyFields = 1) {
    TPxTable::Create(path, {{"Code", TPxFieldType::Long}, {"City", TPxFieldType::Alpha, 20}, {"Qty", TPxFieldType::Short}},
                     {.BlockSizeKb = 1, .KeyFields = keyFields});
    return TPxTable::Open(path, {.Exclusive = true});
}

void Put(TPxTable& t, const std::shared_ptr<TPxTable>& self, int code, const std::string& city, int qty) {
    TPxRecord r(self);
    r.SetInteger(0, code);
    r.SetText(1, city);
    r.SetInteger(2, qty);
    t.Post(r);
}

}  // namespace

// The files follow the notes: a single-field index in .X02/.Y02 whose records are the field,
// the table key and the block hint; a composite descending one in .XG0/.YG0 with its name.
TEST(ParadoxSecondary, FilesHoldTheIndexRecordsInOrder) {
    TempDir dir;
    auto t = MakeCities(dir / "c.db");
    for (auto [code, city, qty] : std::vector<std::tuple<int, const char*, int>>{
             {4, "Oslo", 3}, {1, "Bern", 9}, {7, "Aachen", 3}, {2, "Oslo", 1}, {5, "", 2}})
        Put(*t, t, code, city, qty);
    ASSERT_EQ(t->AddIndex({.Fields = {1}}), 0);
    ASSERT_EQ(t->AddIndex({.Name = "ByQty", .Fields = {2, 1}, .Maintained = false, .Descending = true}), 1);
    ASSERT_EQ(t->Indexes().size(), 2u);
    EXPECT_EQ(t->Indexes()[0].Def.Name, "City");
    EXPECT_EQ(vcl::ExtractFileName(t->Indexes()[0].XPath), "c.x02");
    EXPECT_EQ(vcl::ExtractFileName(t->Indexes()[1].YPath), "c.yg0");
    EXPECT_EQ(OrderCodes(*t, 0), (std::vector<int>{5, 7, 1, 2, 4}));  // blank first, equal cities by key
    EXPECT_EQ(OrderCodes(*t, 1), (std::vector<int>{1, 4, 7, 5, 2}));  // Qty down, then City down

    std::string x = bdetest::ReadFile(dir / "c.x02");
    EXPECT_EQ(uint8_t(x[4]), 5);                 // maintained single-field index
    EXPECT_EQ(uint8_t(x[0x15]), 2);              // the field it indexes
    EXPECT_EQ(Le16(x, 0x21), 3);                 // City, Code, Hint
    EXPECT_EQ(Le16(x, 0x23), 2);                 // all but Hint are the key
    EXPECT_EQ(Le16(x, 0), 20 + 4 + 2);
    EXPECT_NE(x.find(std::string("Sec Key\0Code\0Hint\0", 18)), std::string::npos);
    std::vector<std::string> recs = XRecords(dir / "c.x02");
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[1].substr(0, 6), std::string("Aachen"));
    EXPECT_EQ(DecodePxInt(reinterpret_cast<const uint8_t*>(recs[1].data()) + 20, 4), 7);
    EXPECT_EQ(DecodePxInt(reinterpret_cast<const uint8_t*>(recs[1].data()) + 24, 2), 1);  // the table's block 1
    std::string xg = bdetest::ReadFile(dir / "c.xg0");
    EXPECT_EQ(uint8_t(xg[4]), 6);                // not maintained, composite
    EXPECT_EQ(uint8_t(xg[0x55]), 0x11);          // descending
    EXPECT_NE(xg.find(std::string("ascii\0ByQty\0", 12)), std::string::npos);
    std::string y = bdetest::ReadFile(dir / "c.y02");
    EXPECT_EQ(uint8_t(y[4]), 4);
    EXPECT_EQ(Le16(y, 0), 20 + 4 + 6);
    EXPECT_EQ(uint8_t(bdetest::ReadFile(dir / "c.yg0")[4]), 7);

    // Read back by a new open: the same definitions, nothing to repair.
    t.reset();
    auto again = TPxTable::Open(dir / "c.db");
    EXPECT_TRUE(again->OpenReport().empty()) << again->OpenReport().front();
    ASSERT_EQ(again->Indexes().size(), 2u);
    EXPECT_EQ(again->Indexes()[1].Def.Name, "ByQty");
    EXPECT_EQ(again->Indexes()[1].Def.Fields, (std::vector<int>{2, 1}));
    EXPECT_TRUE(again->Indexes()[1].Def.Descending);
    EXPECT_FALSE(again->Indexes()[1].Def.Maintained);
    EXPECT_EQ(again->FindIndex("c.XG0"), 1);
    EXPECT_EQ(again->FindIndex("city"), 0);
}

// Every change keeps the orders and the files right: a random run of inserts, updates (moving
// keys and indexed values), deletes, then pack and empty, checked against a sort of the table.
TEST(ParadoxSecondary, ChangesKeepOrdersAndFilesCurrent) {
    for (int keyed : {1, 0}) {
        TempDir dir;
        auto t = MakeCities(dir / "r.db", keyed);
        t->AddIndex({.Fields = {1}});
        t->AddIndex({.Name = "QtyCity", .Fields = {2, 1}});
        std::mt19937 rng(keyed ? 7 : 11);
        const char* cities[] = {"Oslo", "Bern", "Rome", "Lima", "Kiev", "Riga"};
        std::set<int> codes;
        for (int step = 0; step < 220; ++step) {
            int op = int(rng() % 10);
            if (op < 6 || t->RecordCount() < 5) {
                int code = int(rng() % 1000);
                if (!codes.insert(code).second) continue;
                Put(*t, t, code, cities[rng() % 6], int(rng() % 5));
            } else if (op < 8) {
                TPxRecord r(t);
                r.Load(1 + uint32_t(rng() % t->RecordCount()));
                r.SetText(1, cities[rng() % 6]);
                r.SetInteger(2, int(rng() % 5));
                t->Post(r);
            } else {
                uint32_t s = 1 + uint32_t(rng() % t->RecordCount());
                TPxRecord r(t);
                r.Load(s);
                codes.erase(int(*r.GetInteger(0)));
                t->DeleteRecord(s);
            }
        }
        auto check = [&](TPxTable& tab) {
            // The expected order: by the index fields, equal ones in table order.
            for (int index : {0, 1}) {
                std::vector<std::pair<std::string, int>> want;
                TPxRecord r(tab.shared_from_this());
                for (uint32_t s = 1; s <= tab.RecordCount(); ++s) {
                    r.Load(s);
                    want.emplace_back(tab.KeyOf(index, r.Data()), int(*r.GetInteger(0)));
                }
                std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first < b.first; });
                std::vector<int> codesInOrder;
                for (auto& w : want) codesInOrder.push_back(w.second);
                EXPECT_EQ(OrderCodes(tab, index), codesInOrder) << "index " << index << " keyed " << keyed;
                // The file holds the same records in the same order: the index fields, the
                // table key, and a hint naming the table block that holds the record.
                std::vector<std::string> recs = XRecords(tab.Indexes()[size_t(index)].XPath);
                ASSERT_EQ(recs.size(), want.size());
                const std::string db = bdetest::ReadFile(tab.Path());
                const size_t hs = Le16(db, 2), bs = size_t(uint8_t(db[5])) * 1024, rs = tab.RecordLength();
                for (size_t i = 0; i < recs.size(); ++i) {
                    const std::string& x = recs[i];
                    const size_t k = want[i].first.size();
                    EXPECT_EQ(x.substr(0, k), want[i].first);
                    uint16_t hint = uint16_t(DecodePxInt(reinterpret_cast<const uint8_t*>(x.data()) + x.size() - 2, 2));
                    ASSERT_GE(hint, 1);
                    size_t at = hs + size_t(hint - 1) * bs;
                    ASSERT_LE(at + bs, db.size());
                    int n = int16_t(Le16(db, at + 4)) / int(rs) + 1;
                    bool there = false;
                    for (int j = 0; j < n && !there; ++j) {
                        std::string r = db.substr(at + 6 + size_t(j) * rs, rs);
                        there = keyed ? x.substr(k, 4) == r.substr(0, 4) : tab.KeyOf(index, reinterpret_cast<const uint8_t*>(r.data())) == want[i].first;
                    }
                    EXPECT_TRUE(there) << "record " << i << " of index " << index << " hints block " << hint;
                }
            }
        };
        check(*t);
        t->Pack();
        check(*t);
        t.reset();
        auto reopened = TPxTable::Open(dir / "r.db", {.Exclusive = true});
        EXPECT_TRUE(reopened->OpenReport().empty()) << reopened->OpenReport().front();
        check(*reopened);
        reopened->Empty();
        EXPECT_TRUE(XRecords(reopened->Indexes()[0].XPath).empty());
        EXPECT_EQ(reopened->Order(1).Count(), 0u);
    }
}

// A stale index (the table changed behind it) is rebuilt by a writable open and only noted by
// a read-only one; an unreadable one makes the table read-only until it is dropped.
TEST(ParadoxSecondary, StaleIndexesAreRebuiltAndDamagedOnesBlockWrites) {
    TempDir dir;
    {
        auto t = MakeCities(dir / "s.db");
        Put(*t, t, 1, "Bern", 1);
        Put(*t, t, 2, "Aarau", 1);
        t->AddIndex({.Fields = {1}});
    }
    // Change the table while its index files are away.
    ::rename((dir / "s.x02").c_str(), (dir / "keep.x").c_str());
    {
        auto t = TPxTable::Open(dir / "s.db", {.Exclusive = true});
        Put(*t, t, 3, "Zug", 1);
        Put(*t, t, 0, "Chur", 1);
    }
    ::rename((dir / "keep.x").c_str(), (dir / "s.x02").c_str());
    {
        auto ro = TPxTable::Open(dir / "s.db", {.ReadOnly = true});
        ASSERT_EQ(ro->OpenReport().size(), 1u);
        EXPECT_NE(ro->OpenReport()[0].find("does not match"), std::string::npos);
        EXPECT_EQ(OrderCodes(*ro, 0), (std::vector<int>{2, 1, 0, 3}));  // from the table, not the file
        EXPECT_EQ(XRecords(dir / "s.x02").size(), 2u);
    }
    {
        auto rw = TPxTable::Open(dir / "s.db");
        ASSERT_EQ(rw->OpenReport().size(), 1u);
        EXPECT_NE(rw->OpenReport()[0].find("rebuilt"), std::string::npos);
        EXPECT_EQ(XRecords(dir / "s.x02").size(), 4u);
    }
    EXPECT_TRUE(TPxTable::Open(dir / "s.db")->OpenReport().empty());

    // Damage: a header that names a field the table lacks.
    std::string x = bdetest::ReadFile(dir / "s.x02");
    size_t at = x.find(std::string("Hint\0", 5)) + 5;
    x[at] = 9;
    bdetest::WriteFile(dir / "s.x02", x);
    auto t = TPxTable::Open(dir / "s.db", {.Exclusive = true});
    EXPECT_TRUE(t->ReadOnly());
    EXPECT_EQ(t->DamagedIndexes(), (std::vector<std::string>{"s.x02"}));
    ASSERT_EQ(t->OpenReport().size(), 1u);
    EXPECT_NE(t->OpenReport()[0].find("cannot be read"), std::string::npos);
    TPxRecord r(t);
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { t->Post(r); }), DBIERR_TABLEREADONLY);
    t->DropIndex("S.X02");
    EXPECT_FALSE(t->ReadOnly());
    EXPECT_FALSE(vcl::FileExists(dir / "s.x02"));
    EXPECT_FALSE(vcl::FileExists(dir / "s.y02"));
    Put(*t, t, 9, "Sion", 1);
}

TEST(ParadoxSecondary, AddIndexRefusesWhatItCannotKeep) {
    TempDir dir;
    TPxTable::Create(dir / "a.db", {{"Id", TPxFieldType::Long}, {"Name", TPxFieldType::Alpha, 10}, {"Memo", TPxFieldType::Memo, 5}},
                     {.KeyFields = 1});
    auto shared = TPxTable::Open(dir / "a.db");
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { shared->AddIndex({.Fields = {1}}); }), DBIERR_NEEDEXCLACCESS);
    shared.reset();
    auto t = TPxTable::Open(dir / "a.db", {.Exclusive = true});
    const std::pair<TPxIndexDef, int> cases[] = {
        {{.Fields = {1}, .CaseInsensitive = true}, DBIERR_NOTSUPPORTED},
        {{.Fields = {2}}, DBIERR_INVALIDFLDTYPE},
        {{.Fields = {0}}, DBIERR_INVALIDPARAM},       // the first key field
        {{.Fields = {}}, DBIERR_INVALIDPARAM},
        {{.Fields = {5}}, DBIERR_INVALIDPARAM},
        {{.Name = "Twice", .Fields = {1, 1}}, DBIERR_INVALIDPARAM},
        {{.Name = "Id", .Fields = {1, 0}}, DBIERR_NAMENOTUNIQUE},  // a field's name
        {{.Fields = {1}, .Descending = true}, DBIERR_INVALIDPARAM},  // needs a name
    };
    for (auto& [def, code] : cases) EXPECT_EQ(bdetest::ErrorCodeOf([&] { t->AddIndex(def); }), code) << def.Name;
    EXPECT_TRUE(t->Indexes().empty());
    t->AddIndex({.Fields = {1}});
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { t->AddIndex({.Name = "name", .Fields = {1}}); }), DBIERR_NAMENOTUNIQUE);
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { t->DropIndex("nope"); }), DBIERR_NOSUCHINDEX);
    // A table created over this one does not inherit its index files.
    t.reset();
    TPxTable::Create(dir / "a.db", {{"Other", TPxFieldType::Short}}, {.Replace = true});
    auto fresh = TPxTable::Open(dir / "a.db");
    EXPECT_TRUE(fresh->Indexes().empty());
    EXPECT_FALSE(fresh->ReadOnly());
    EXPECT_FALSE(vcl::FileExists(dir / "a.x02"));
}

namespace {

class PxFacade : public ::testing::Test {
protected:
    void SetUp() override {
        vcl::SetSystemDirectory(dir / "sys");
        ASSERT_EQ(DbiInit(), DBIERR_NONE);
        ASSERT_EQ(DbiOpenDatabase(0, dir.Path(), db), DBIERR_NONE);
    }
    void TearDown() override {
        if (db) DbiCloseDatabase(db);
        vcl::SetSystemDirectory("");
    }

    // people.db: Id (key), Name, Qty; indexes Name and ByQtyName (Qty, Name).
    void MakePeople() {
        CRTblDesc d;
        d.szTblName = "people.db";
        FLDDesc id, name, qty;
        std::strcpy(id.szName, "Id");
        id.iFldType = fldINT32;
        std::strcpy(name.szName, "Name");
        name.iFldType = fldZSTRING;
        name.iUnits1 = 10;
        std::strcpy(qty.szName, "Qty");
        qty.iFldType = fldINT16;
        d.fields = {id, name, qty};
        IDXDesc key, byName, byQty;
        key.bPrimary = true;
        key.iFldsInKey = 1;
        key.aiKeyFld[0] = 1;
        byName.iFldsInKey = 1;
        byName.aiKeyFld[0] = 2;
        std::strcpy(byQty.szName, "ByQtyName");
        byQty.iFldsInKey = 2;
        byQty.aiKeyFld[0] = 3;
        byQty.aiKeyFld[1] = 2;
        d.indexes = {key, byName, byQty};
        ASSERT_EQ(DbiCreateTable(db, false, d), DBIERR_NONE);
        hDBICur c = 0;
        ASSERT_EQ(DbiOpenTable(db, "people.db", "", "", dbiREADWRITE, dbiOPENSHARED, c), DBIERR_NONE);
        std::vector<uint8_t> buf(RecSize(c));
        const std::tuple<int, const char*, int> rows[] = {{1, "Carl", 2}, {2, "Bob", 1}, {3, "Anna", 2}, {4, "Bobby", 3},
                                                          {5, "Cleo", 1}, {6, "Dan", 2},  {7, "Bert", 2}};
        for (auto [i, n, q] : rows) {
            DbiInitRecord(c, buf.data());
            DbiPutField(c, 1, buf.data(), std::to_string(i));
            DbiPutField(c, 2, buf.data(), n);
            DbiPutField(c, 3, buf.data(), std::to_string(q));
            ASSERT_EQ(DbiInsertRecord(c, dbiNOLOCK, buf.data()), DBIERR_NONE);
        }
        DbiCloseCursor(c);
    }
    static uint16_t RecSize(hDBICur c) {
        CURProps p;
        DbiGetCursorProps(c, p);
        return p.iRecBufSize;
    }
    static std::string Field(hDBICur c, uint16_t no) {
        std::vector<uint8_t> buf(RecSize(c));
        if (DbiGetRecord(c, dbiNOLOCK, buf.data(), nullptr) != DBIERR_NONE) return "<none>";
        std::string v;
        bool blank;
        DbiGetField(c, no, buf.data(), v, blank);
        return v;
    }
    // Ids from the beginning to the end of what the cursor shows.
    static std::vector<int> Ids(hDBICur c) {
        std::vector<int> out;
        DbiSetToBegin(c);
        while (DbiGetNextRecord(c, dbiNOLOCK, nullptr, nullptr) == DBIERR_NONE) out.push_back(std::stoi(Field(c, 1)));
        return out;
    }

    TempDir dir;
    hDBIDb db = 0;
};

}  // namespace

// Orders, key searches (exact, partial, nearest, after), ranges, counts, sequence numbers and
// bookmarks on secondary and primary orders; inserts stand on the new record in the order.
TEST_F(PxFacade, SecondaryOrdersSearchesAndRanges) {
    MakePeople();
    hDBICur c = 0;
    ASSERT_EQ(DbiOpenTable(db, "people.db", "", "ByQtyName", dbiREADWRITE, dbiOPENSHARED, c), DBIERR_NONE);
    EXPECT_EQ(Ids(c), (std::vector<int>{2, 5, 3, 7, 1, 6, 4}));
    std::vector<IDXDesc> idx;
    ASSERT_EQ(DbiGetIndexDescs(c, idx), DBIERR_NONE);
    ASSERT_EQ(idx.size(), 3u);
    EXPECT_TRUE(idx[0].bPrimary);
    EXPECT_STREQ(idx[1].szName, "Name");
    EXPECT_STREQ(idx[2].szName, "ByQtyName");
    EXPECT_EQ(idx[2].iFldsInKey, 2);
    EXPECT_EQ(idx[2].iKeyLen, 12);

    ASSERT_EQ(DbiSwitchToIndex(c, "name"), DBIERR_NONE);
    std::string name;
    DbiGetIndexName(c, name);
    EXPECT_EQ(name, "Name");
    CURProps p;
    DbiGetCursorProps(c, p);
    EXPECT_EQ(p.iKeySize, 10);
    EXPECT_EQ(p.iIndexes, 3);
    EXPECT_EQ(Ids(c), (std::vector<int>{3, 7, 2, 4, 1, 5, 6}));  // Anna Bert Bob Bobby Carl Cleo Dan

    struct TSeek {
        DBISearchCond Cond;
        const char* Key;
        DBIResult Result;
        const char* Name;
    };
    const TSeek seeks[] = {
        {keySEARCHEQ, "Bob", DBIERR_NONE, "Bob"},   {keySEARCHEQ, "Bo", DBIERR_NONE, "Bob"},  // partial
        {keySEARCHEQ, "Bz", DBIERR_RECNOTFOUND, nullptr}, {keySEARCHGEQ, "Bz", DBIERR_NONE, "Carl"},
        {keySEARCHGT, "Bob", DBIERR_NONE, "Carl"},  // past every key starting with Bob
        {keySEARCHGT, "B", DBIERR_NONE, "Carl"},    {keySEARCHGEQ, "E", DBIERR_EOF, nullptr},
        {keySEARCHEQ, "", DBIERR_NONE, "Anna"},
    };
    for (const TSeek& s : seeks) {
        EXPECT_EQ(DbiSetToKey(c, s.Cond, s.Key), s.Result) << s.Key;
        if (s.Name) {
            EXPECT_EQ(Field(c, 2), s.Name) << s.Key;
        }
    }

    // A range B..C (each bound over its own length): sequence numbers and counts within it.
    std::string lo = "B", hi = "C";
    ASSERT_EQ(DbiSetRange(c, &lo, true, &hi, true), DBIERR_NONE);
    EXPECT_EQ(Ids(c), (std::vector<int>{7, 2, 4, 1, 5}));
    uint32_t n = 0;
    DbiGetExactRecordCount(c, n);
    EXPECT_EQ(n, 5u);
    ASSERT_EQ(DbiSetToSeqNo(c, 2), DBIERR_NONE);
    EXPECT_EQ(Field(c, 2), "Bob");
    std::vector<uint8_t> mark(p.iBookMarkSize);
    ASSERT_EQ(DbiGetBookMark(c, mark.data()), DBIERR_NONE);
    DbiSetToEnd(c);
    ASSERT_EQ(DbiGetPriorRecord(c, dbiNOLOCK, nullptr, nullptr), DBIERR_NONE);
    EXPECT_EQ(Field(c, 2), "Cleo");
    ASSERT_EQ(DbiSetToBookMark(c, mark.data()), DBIERR_NONE);
    EXPECT_EQ(Field(c, 2), "Bob");
    uint32_t seq = 0;
    DbiGetSeqNo(c, seq);
    EXPECT_EQ(seq, 2u);
    EXPECT_EQ(DbiSetToKey(c, keySEARCHEQ, "Dan"), DBIERR_RECNOTFOUND);  // outside the range
    lo = "Anna";
    hi = "Bob";  // excludes Bobby too: the bound compares over its length
    ASSERT_EQ(DbiSetRange(c, &lo, false, &hi, false), DBIERR_NONE);
    EXPECT_EQ(Ids(c), (std::vector<int>{7}));
    ASSERT_EQ(DbiResetRange(c), DBIERR_NONE);

    // Composite keys: the first fields' values, the last alpha one over its length.
    ASSERT_EQ(DbiSwitchToIndex(c, "ByQtyName"), DBIERR_NONE);
    ASSERT_EQ(DbiSetToKeyValues(c, keySEARCHEQ, {"2", "Be"}), DBIERR_NONE);
    EXPECT_EQ(Field(c, 1), "7");
    ASSERT_EQ(DbiSetToKeyValues(c, keySEARCHGT, {"2"}), DBIERR_NONE);
    EXPECT_EQ(Field(c, 1), "4");
    std::vector<std::string> two{"2"};
    ASSERT_EQ(DbiSetRangeValues(c, &two, true, &two, true), DBIERR_NONE);
    EXPECT_EQ(Ids(c), (std::vector<int>{3, 7, 1, 6}));
    EXPECT_EQ(DbiSetToKeyValues(c, keySEARCHEQ, {"x"}), DBIERR_INVALIDFLDXFORM);
    EXPECT_EQ(DbiSetToKeyValues(c, keySEARCHEQ, {"1", "a", "b"}), DBIERR_INVALIDPARAM);
    ASSERT_EQ(DbiResetRange(c), DBIERR_NONE);

    // An insert stands on its record in the order; the previous record precedes it.
    std::vector<uint8_t> buf(RecSize(c));
    DbiInitRecord(c, buf.data());
    DbiPutField(c, 1, buf.data(), "8");
    DbiPutField(c, 2, buf.data(), "Abe");
    DbiPutField(c, 3, buf.data(), "2");
    ASSERT_EQ(DbiInsertRecord(c, dbiNOLOCK, buf.data()), DBIERR_NONE);
    EXPECT_EQ(Field(c, 2), "Abe");
    ASSERT_EQ(DbiGetPriorRecord(c, dbiNOLOCK, nullptr, nullptr), DBIERR_NONE);
    EXPECT_EQ(Field(c, 2), "Cleo");
    // A modify that moves the record in the order keeps standing on it.
    ASSERT_EQ(DbiSetToKeyValues(c, keySEARCHEQ, {"2", "Abe"}), DBIERR_NONE);
    DbiGetRecord(c, dbiNOLOCK, buf.data(), nullptr);
    DbiPutField(c, 3, buf.data(), "9");
    ASSERT_EQ(DbiModifyRecord(c, buf.data(), true), DBIERR_NONE);
    EXPECT_EQ(Field(c, 1), "8");
    EXPECT_EQ(DbiGetNextRecord(c, dbiNOLOCK, nullptr, nullptr), DBIERR_EOF);
    ASSERT_EQ(DbiSetToKeyValues(c, keySEARCHEQ, {"3"}), DBIERR_NONE);
    ASSERT_EQ(DbiDeleteRecord(c, nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(c, dbiNOLOCK, nullptr, nullptr), DBIERR_NONE);
    EXPECT_EQ(Field(c, 1), "8");

    // The primary order searches and ranges by the key.
    ASSERT_EQ(DbiSwitchToIndex(c, ""), DBIERR_NONE);
    ASSERT_EQ(DbiSetToKey(c, keySEARCHGEQ, "4"), DBIERR_NONE);
    EXPECT_EQ(Field(c, 1), "5");
    EXPECT_EQ(DbiSwitchToIndex(c, "Qty"), DBIERR_NOSUCHINDEX);
    DbiCloseCursor(c);
}

TEST_F(PxFacade, IndexesAreAddedAndDroppedThroughTheFacade) {
    MakePeople();
    hDBICur c = 0;
    ASSERT_EQ(DbiOpenTable(db, "people.db", "", "Name", dbiREADWRITE, dbiOPENSHARED, c), DBIERR_NONE);
    IDXDesc q;
    q.iFldsInKey = 1;
    q.aiKeyFld[0] = 3;
    EXPECT_EQ(DbiAddIndex(db, c, "", "", q), DBIERR_NEEDEXCLACCESS);
    DbiCloseCursor(c);
    ASSERT_EQ(DbiOpenTable(db, "people.db", "", "ByQtyName", dbiREADWRITE, dbiOPENEXCL, c), DBIERR_NONE);
    ASSERT_EQ(DbiAddIndex(db, c, "", "", q), DBIERR_NONE);
    EXPECT_TRUE(vcl::FileExists(dir / "people.x03"));
    ASSERT_EQ(DbiSwitchToIndex(c, "Qty"), DBIERR_NONE);
    EXPECT_EQ(Ids(c), (std::vector<int>{2, 5, 1, 3, 6, 7, 4}));
    // Dropping an earlier index renumbers the cursor's; dropping the cursor's own ends it.
    ASSERT_EQ(DbiDeleteIndex(db, c, "", "", "Name"), DBIERR_NONE);
    std::string name;
    DbiGetIndexName(c, name);
    EXPECT_EQ(name, "Qty");
    ASSERT_EQ(DbiDeleteIndex(db, c, "", "", "people.X03"), DBIERR_NONE);
    DbiGetIndexName(c, name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(Ids(c), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(DbiDeleteIndex(db, c, "", "", "Name"), DBIERR_NOSUCHINDEX);
    ASSERT_EQ(DbiRegenIndexes(c), DBIERR_NONE);
    DbiCloseCursor(c);
    // Deleting the table takes its index files.
    ASSERT_EQ(DbiDeleteTable(db, "people.db", ""), DBIERR_NONE);
    EXPECT_TRUE(vcl::FindFileNoCase(dir / "people.xg0").empty());
    EXPECT_TRUE(vcl::FindFileNoCase(dir / "people.yg0").empty());
}

// In a batch the index files are written once at its end (or when the open goes away); the
// orders follow every change meanwhile.
TEST(ParadoxSecondary, BatchesWriteTheFilesOnce) {
    TempDir dir;
    auto t = MakeCities(dir / "b.db");
    t->AddIndex({.Fields = {1}});
    t->BeginBatch();
    Put(*t, t, 1, "Uri", 1);
    Put(*t, t, 2, "Aosta", 1);
    EXPECT_EQ(OrderCodes(*t, 0), (std::vector<int>{2, 1}));
    EXPECT_TRUE(XRecords(dir / "b.x02").empty());
    t->EndBatch();
    EXPECT_EQ(XRecords(dir / "b.x02").size(), 2u);
    t->BeginBatch();
    t->DeleteRecord(1);
    t.reset();  // left open: written when the table closes
    EXPECT_EQ(XRecords(dir / "b.x02").size(), 1u);
    EXPECT_TRUE(TPxTable::Open(dir / "b.db")->OpenReport().empty());
}

// Two shared opens writing in turn: each keeps the index files right, whatever the other did
// since (the records one open keeps in memory are dropped when the table moved under it).
TEST(ParadoxSecondary, SharedWritersKeepEachOthersIndexesRight) {
    TempDir dir;
    MakeCities(dir / "w.db")->AddIndex({.Fields = {1}});
    auto a = TPxTable::Open(dir / "w.db");
    auto b = TPxTable::Open(dir / "w.db");
    const char* cities[] = {"Oslo", "Bern", "Rome", "Lima", "Kiev"};
    for (int i = 0; i < 40; ++i) {
        auto& t = i % 2 ? a : b;
        Put(*t, t, i, cities[(i * 3) % 5], i % 4);
        if (i % 7 == 6) {
            TPxRecord r(t);
            r.Load(1);
            r.SetText(1, "Aarhus");
            t->Post(r);
        }
        if (i % 9 == 8) t->DeleteRecord(2);
    }
    auto check = TPxTable::Open(dir / "w.db", {.ReadOnly = true});
    EXPECT_TRUE(check->OpenReport().empty()) << check->OpenReport().front();
    std::vector<std::string> want;
    std::vector<uint8_t> rec(check->RecordLength());
    for (uint32_t r = 1; r <= check->Order(0).Count(); ++r) {
        check->ReadRecord(check->Order(0).Seq[r - 1], rec.data());
        want.push_back(check->KeyOf(0, rec.data()) + std::string(reinterpret_cast<const char*>(rec.data()), 4));
    }
    std::vector<std::string> have = XRecords(dir / "w.x02");
    ASSERT_EQ(have.size(), want.size());
    for (size_t i = 0; i < have.size(); ++i) EXPECT_EQ(have[i].substr(0, 24), want[i]) << i;
}

// An index another program laid out differently (half-full blocks, chained out of file order)
// holds the same records: it is read as current and left as it is.
TEST(ParadoxSecondary, IndexesLaidOutOtherwiseAreReadByTheirChain) {
    TempDir dir;
    {
        auto t = MakeCities(dir / "o.db");
        for (int i = 0; i < 9; ++i) Put(*t, t, i, i % 2 ? "Odd" : "Even", i);
        t->AddIndex({.Fields = {1}});
    }
    std::string x = bdetest::ReadFile(dir / "o.x02");
    const size_t recLen = Le16(x, 0), hs = Le16(x, 2), bs = size_t(uint8_t(x[5])) * 1024;
    std::vector<std::string> recs = XRecords(dir / "o.x02");
    // Two records a block, the blocks written last to first and chained first to last.
    const size_t n = (recs.size() + 1) / 2;
    std::string out = x.substr(0, hs) + std::string(n * bs, '\0');
    for (size_t k = 0; k < n; ++k) {
        const uint16_t no = uint16_t(n - k);  // chain position k lives in block n - k
        size_t at = hs + (no - 1) * bs;
        auto put16 = [&](size_t p, uint16_t v) {
            out[p] = char(v & 0xFF);
            out[p + 1] = char(v >> 8);
        };
        const size_t cnt = std::min<size_t>(2, recs.size() - 2 * k);
        put16(at, k + 1 < n ? uint16_t(no - 1) : 0);
        put16(at + 2, k ? uint16_t(no + 1) : 0);
        put16(at + 4, uint16_t((cnt - 1) * recLen));
        for (size_t j = 0; j < cnt; ++j) out.replace(at + 6 + j * recLen, recLen, recs[2 * k + j]);
    }
    out[0x0E] = char(n & 0xFF);
    out[0x0F] = char(n >> 8);
    bdetest::WriteFile(dir / "o.x02", out);
    ASSERT_EQ(XRecords(dir / "o.x02"), recs);
    auto t = TPxTable::Open(dir / "o.db");
    EXPECT_TRUE(t->OpenReport().empty()) << t->OpenReport().front();
    EXPECT_EQ(bdetest::ReadFile(dir / "o.x02"), out);
    // The next change writes it in this engine's layout again.
    Put(*t, t, 20, "Odd", 1);
    EXPECT_EQ(XRecords(dir / "o.x02").size(), recs.size() + 1);
}
