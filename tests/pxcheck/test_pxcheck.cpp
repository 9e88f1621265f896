// Our Paradox tables read value for value by pxlib, and tables pxlib writes read by us.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>
}
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bde/errors.h"
#include "bde/paradox.h"
#include "bde/paradox_codec.h"
#include "bde/sql.h"
#include "support/tempdir.h"

using namespace bde;

namespace {

// One row as comparable text: every field "name=value" or "name=null", joined with '|'.
using TRow = std::string;

std::string Hex(const char* p, size_t n) { return HexOf(std::string_view(p, n)); }

// The deterministic value plan of record i of the all-types table.
std::string Text(int i, int bytes) {
    std::string s;
    while (int(s.size()) < bytes) s += "record " + std::to_string(i) + " line " + std::to_string(s.size()) + "\n";
    s.resize(size_t(bytes));
    return s;
}

std::string Binary(int i, int bytes) {
    std::string s(size_t(bytes), '\0');
    for (int k = 0; k < bytes; ++k) s[size_t(k)] = char((k * 7 + i * 13) & 0xFF);
    return s;
}

int MemoSize(int i) {
    static const int sizes[] = {0, 6, 300, 2048, 5000};
    return sizes[i % 5];
}

const std::vector<TPxFieldDef> kAllTypes = {
    {"Name", TPxFieldType::Alpha, 20},   {"Born", TPxFieldType::Date},
    {"Small", TPxFieldType::Short},      {"Big", TPxFieldType::Long},
    {"Price", TPxFieldType::Currency},   {"Ratio", TPxFieldType::Number},
    {"Flag", TPxFieldType::Logical},     {"Notes", TPxFieldType::Memo, 10},
    {"Data", TPxFieldType::Blob, 0},     {"Styled", TPxFieldType::FmtMemo, 5},
    {"Object", TPxFieldType::Ole, 0},    {"At", TPxFieldType::Time},
    {"Stamp", TPxFieldType::Timestamp},  {"Id", TPxFieldType::AutoInc},
    {"Amount", TPxFieldType::Bcd, 2},    {"Raw", TPxFieldType::Bytes, 8},
};

void FillRecord(TPxRecord& r, int i) {
    if (i % 7 != 0) r.SetText(0, "name " + std::to_string(i) + (i % 5 == 0 ? " caf\xC3\xA9" : ""));
    if (i % 11 != 0) r.SetDate(1, PxDateOfDays(PxDaysOfDate({1900, 1, 1}) + i * 37));
    r.SetInteger(2, (i * 1237) % 65000 - 32000);
    r.SetInteger(3, int64_t(i) * 1000003 - 5000000);
    r.SetNumber(4, (i - 20) * 12.25);
    if (i % 9 != 0) r.SetNumber(5, (i - 17) * 3.14159);
    if (i % 3 != 0) r.SetLogical(6, i % 2 == 1);
    if (MemoSize(i)) r.SetMemo(7, Text(i, MemoSize(i)));
    if (i % 3) r.SetBlob(8, Binary(i, i % 3 == 1 ? 100 : 3000));
    if (i % 4 == 1) r.SetMemo(9, Text(i + 1, 40));
    if (i % 4 == 2) r.SetBlob(10, Binary(i + 1, 9000));
    if (i % 13 != 0) r.SetTimeMs(11, (i * 3723001) % 86400000);
    r.SetTimestamp(12, PxDateOfDays(PxDaysOfDate({1999, 12, 31}) + i), (i * 1000 + 7) % 86400000);
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.2f", (i - 10) * 1234.5 + 0.01 * i);
    r.SetText(14, amount);
    if (i % 2) r.SetText(15, Hex(Binary(i, 8).data(), 8));
}

TRow OurRow(TPxRecord& r) {
    TRow row;
    const auto& fields = r.Table().Fields();
    for (int f = 0; f < int(fields.size()); ++f) {
        row += fields[size_t(f)].Name + "=";
        if (r.IsNull(f)) {
            row += "null|";
            continue;
        }
        switch (fields[size_t(f)].Type) {
            case TPxFieldType::Memo: case TPxFieldType::FmtMemo: row += r.GetMemo(f); break;
            case TPxFieldType::Blob: case TPxFieldType::Ole: case TPxFieldType::Graphic: row += HexOf(r.GetBlob(f)); break;
            case TPxFieldType::Number: row += FormatPxNumber(*r.GetNumber(f)); break;
            case TPxFieldType::Currency: row += FormatPxNumber(*r.GetNumber(f)); break;
            case TPxFieldType::Timestamp: {
                char b[64];
                std::snprintf(b, sizeof b, "%.0f", *r.GetNumber(f));
                row += b;
                break;
            }
            default: row += r.GetText(f);
        }
        row += "|";
    }
    return row;
}

// pxlib's view of every record of a table, in the same text as OurRow.
struct TPxlib {
    pxdoc_t* Doc = nullptr;
    ~TPxlib() {
        if (Doc) {
            PX_close(Doc);
            PX_delete(Doc);
        }
    }
    std::string Take(char* s) {
        std::string out = s ? s : "";
        if (s) Doc->free(Doc, s);
        return out;
    }
};

std::vector<TRow> PxlibRows(const std::string& db, const std::string& mb) {
    TPxlib px;
    px.Doc = PX_new();
    EXPECT_EQ(PX_open_file(px.Doc, db.c_str()), 0) << "pxlib cannot open " << db;
    if (!mb.empty()) {
        // pxlib 0.6.8 overruns a stack buffer when a blob file's size is a whole number of 4 KB
        // chunks (its own files often are); it gets a copy with one more byte.
        std::string use = mb;
        std::ifstream in(mb, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() % 4096 == 0) {
            use = mb + ".pxlib";
            std::ofstream(use, std::ios::binary) << bytes << '\0';
        }
        EXPECT_EQ(PX_set_blob_file(px.Doc, use.c_str()), 0);
    }
    PX_set_targetencoding(px.Doc, "UTF-8");
    pxhead_t* h = px.Doc->px_head;
    std::vector<char> buf(size_t(h->px_recordsize));
    std::vector<TRow> rows;
    for (int rec = 0; rec < h->px_numrecords; ++rec) {
        if (!PX_get_record(px.Doc, rec, buf.data())) {
            ADD_FAILURE() << "pxlib cannot read record " << rec;
            break;
        }
        TRow row;
        char* p = buf.data();
        for (int f = 0; f < h->px_numfields; ++f) {
            pxfield_t& fd = h->px_fields[f];
            row += std::string(fd.px_fname) + "=";
            std::string v;
            bool null = false;
            switch (fd.px_ftype) {
                case pxfAlpha: {
                    char* s = nullptr;
                    null = PX_get_data_alpha(px.Doc, p, fd.px_flen, &s) <= 0;
                    v = px.Take(s);
                    break;
                }
                // pxlib hands a blank (all-zero) integer back as the type's minimum, which
                // is how the format spells blank: both read as null here.
                case pxfDate: {
                    long d = 0;
                    null = PX_get_data_long(px.Doc, p, 4, &d) <= 0 || d == INT32_MIN;
                    v = FormatPxDate(PxDateOfDays(d));
                    break;
                }
                case pxfShort: {
                    short s = 0;
                    null = PX_get_data_short(px.Doc, p, 2, &s) <= 0 || s == INT16_MIN;
                    v = std::to_string(s);
                    break;
                }
                case pxfLong: case pxfAutoInc: {
                    long l = 0;
                    null = PX_get_data_long(px.Doc, p, 4, &l) <= 0 || l == INT32_MIN;
                    v = std::to_string(l);
                    break;
                }
                case pxfTime: {
                    long l = 0;
                    null = PX_get_data_long(px.Doc, p, 4, &l) <= 0 || l == INT32_MIN;
                    v = FormatPxTime(int32_t(l));
                    break;
                }
                case pxfCurrency: case pxfNumber: {
                    double d = 0;
                    null = PX_get_data_double(px.Doc, p, 8, &d) <= 0;
                    v = FormatPxNumber(d);
                    break;
                }
                case pxfTimestamp: {
                    double d = 0;
                    null = PX_get_data_double(px.Doc, p, 8, &d) <= 0;
                    char b[64];
                    std::snprintf(b, sizeof b, "%.0f", d);
                    v = b;
                    break;
                }
                case pxfLogical: {
                    char c = 0;
                    null = PX_get_data_byte(px.Doc, p, 1, &c) <= 0;
                    v = c ? "T" : "F";
                    break;
                }
                case pxfBCD: {
                    char* s = nullptr;
                    null = PX_get_data_bcd(px.Doc, reinterpret_cast<unsigned char*>(p), fd.px_fdc, &s) <= 0;
                    v = px.Take(s);
                    break;
                }
                case pxfBytes: {
                    char* s = nullptr;
                    null = PX_get_data_bytes(px.Doc, p, fd.px_flen, &s) <= 0;
                    if (s) {
                        v = Hex(s, size_t(fd.px_flen));
                        px.Doc->free(px.Doc, s);
                    }
                    break;
                }
                case pxfMemoBLOb: case pxfFmtMemoBLOb: case pxfBLOb: case pxfOLE: case pxfGraphic: {
                    int mod = 0, size = 0;
                    char* s = nullptr;
                    int got = PX_get_data_blob(px.Doc, p, fd.px_flen, &mod, &size, &s);
                    null = got <= 0 || size == 0;
                    std::string bytes = s ? std::string(s, size_t(size)) : std::string();
                    if (s) px.Doc->free(px.Doc, s);
                    v = (fd.px_ftype == pxfBLOb || fd.px_ftype == pxfOLE || fd.px_ftype == pxfGraphic) ? HexOf(bytes) : bytes;
                    break;
                }
                default: v = "?";
            }
            row += null ? "null|" : v + "|";
            p += fd.px_flen;
        }
        rows.push_back(row);
    }
    return rows;
}

void ExpectSameRows(std::vector<TRow> ours, std::vector<TRow> theirs) {
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] == theirs[i]) continue;
        // Rows hold whole blobs: show where they part.
        size_t at = 0;
        while (at < ours[i].size() && at < theirs[i].size() && ours[i][at] == theirs[i][at]) ++at;
        size_t from = at > 80 ? at - 80 : 0;
        ADD_FAILURE() << "row " << i << " differs at " << at << "\n ours:   " << ours[i].substr(from, 200)
                      << "\n pxlib:  " << theirs[i].substr(from, 200);
        return;
    }
}

std::vector<TRow> AllOurRows(const std::shared_ptr<TPxTable>& t) {
    std::vector<TRow> rows;
    TPxRecord r(t);
    for (uint32_t s = 1; s <= t->RecordCount(); ++s) {
        r.Load(s);
        rows.push_back(OurRow(r));
    }
    return rows;
}

}  // namespace

// Every field type, blobs in the leader, suballocated and in blocks of their own, after
// appends, updates and deletes, and again after a pack.
TEST(PxCheck, PxlibReadsOurTables) {
    dbvtest::TTempDir dir;
    for (int version : {5, 7}) {
        std::string db = dir / ("all" + std::to_string(version) + ".db");
        TPxTable::Create(db, kAllTypes, {.Version = version, .BlockSizeKb = version == 7 ? 4 : 2});
        auto t = TPxTable::Open(db, {.Exclusive = true});
        TPxRecord r(t);
        for (int i = 0; i < 60; ++i) {
            r.Clear();
            FillRecord(r, i);
            t->Post(r);
        }
        // Updates that move blobs between the leader, a shared block and a block of their own.
        for (uint32_t s : {3u, 17u, 40u}) {
            r.Load(s);
            r.SetMemo(7, Text(int(s) * 3, MemoSize(int(s) + 2)));
            r.SetText(0, "changed " + std::to_string(s));
            t->Post(r);
        }
        for (uint32_t s : {50u, 20u, 1u}) t->DeleteRecord(s);
        ExpectSameRows(AllOurRows(t), PxlibRows(db, t->BlobPath()));
        t->Pack();
        ExpectSameRows(AllOurRows(t), PxlibRows(db, t->BlobPath()));
        EXPECT_EQ(t->RecordCount(), 57u);
    }
}

// A keyed table built in scattered key order: pxlib reads the records and the primary index.
TEST(PxCheck, PxlibReadsOurKeyedTableAndIndex) {
    dbvtest::TTempDir dir;
    std::string db = dir / "keyed.db";
    TPxTable::Create(db, {{"Code", TPxFieldType::Long}, {"Label", TPxFieldType::Alpha, 120}},
                     {.Version = 7, .BlockSizeKb = 1, .KeyFields = 1});
    auto t = TPxTable::Open(db, {.Exclusive = true});
    TPxRecord r(t);
    for (int i = 0; i < 600; ++i) {
        int code = (i * 7919) % 1000 - 500;
        r.Clear();
        r.SetInteger(0, code);
        r.SetText(1, "label " + std::to_string(code));
        t->Post(r);
    }
    ExpectSameRows(AllOurRows(t), PxlibRows(db, ""));

    TPxlib px;
    px.Doc = PX_new();
    ASSERT_EQ(PX_open_file(px.Doc, t->IndexPath().c_str()), 0);
    EXPECT_EQ(px.Doc->px_head->px_filetype, pxfFileTypPrimIndex);
    // One level: pxlib 0.6.8 frees twice when it reads an index of two levels (the tree of
    // several levels is checked by the engine's own tests).
    EXPECT_EQ(px.Doc->px_head->px_numindexlevels, 1);
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler leaks;  // pxlib 0.6.8 does not free what it reads here
#endif
        EXPECT_EQ(PX_read_primary_index(px.Doc), 0);
    }
    // One entry per data block: at least the blocks of a packed table, at most one per record.
    EXPECT_GE(px.Doc->px_head->px_numrecords, int(t->RecordCount() + 7) / 8);
    EXPECT_LT(px.Doc->px_head->px_numrecords, int(t->RecordCount() / 3));
}

// pxlib has no call for secondary indexes, but their record files are laid out as tables:
// it opens ours and reads the indexed field, the table key and the hint of every record, in
// the index's order; the index's own index opens as a primary index.
TEST(PxCheck, PxlibReadsOurSecondaryIndexFiles) {
    dbvtest::TTempDir dir;
    std::string db = dir / "sec.db";
    TPxTable::Create(db, {{"Code", TPxFieldType::Long}, {"Label", TPxFieldType::Alpha, 30}},
                     {.Version = 7, .BlockSizeKb = 1, .KeyFields = 1});
    auto t = TPxTable::Open(db, {.Exclusive = true});
    TPxRecord r(t);
    for (int i = 0; i < 150; ++i) {
        r.Clear();
        r.SetInteger(0, i);
        r.SetText(1, "label " + std::to_string((i * 37) % 50));
        t->Post(r);
    }
    t->AddIndex({.Fields = {1}});
    const TPxIndexInfo& info = t->Indexes()[0];
    auto check = [&](const char* when) {
        std::vector<TRow> theirs = PxlibRows(info.XPath, "");
        const TPxOrder& order = t->Order(0);
        ASSERT_EQ(theirs.size(), order.Count()) << when;
        for (uint32_t k = 1; k <= order.Count(); ++k) {
            r.Load(order.Seq[k - 1]);
            std::string want = "Sec Key=" + r.GetText(1) + "|Code=" + r.GetText(0) + "|Hint=";
            EXPECT_EQ(theirs[k - 1].substr(0, want.size()), want) << when << " " << k;
        }
    };
    check("built");
    // Changes one by one: a run of labels goes (emptying index blocks into the free list),
    // then new records land in the middle of the order (splitting blocks, reusing freed ones).
    for (uint32_t s = t->RecordCount(); s >= 1; --s) {
        r.Load(s);
        if (r.GetText(1).rfind("label 2", 0) == 0) t->DeleteRecord(s);
    }
    for (int i = 0; i < 120; ++i) {
        r.Clear();
        r.SetInteger(0, 1000 + i);
        r.SetText(1, "label 33 " + std::to_string(i % 7));
        t->Post(r);
    }
    check("changed");

    TPxlib px;
    px.Doc = PX_new();
    ASSERT_EQ(PX_open_file(px.Doc, info.YPath.c_str()), 0);
    EXPECT_EQ(px.Doc->px_head->px_filetype, pxfFileTypSecIndex);
    EXPECT_EQ(px.Doc->px_head->px_numindexlevels, 1);
    EXPECT_EQ(px.Doc->px_head->px_recordsize, 30 + 4 + 6);
}

// pxlib writes a table of every type it can; we read the same values.
TEST(PxCheck, WeReadPxlibTables) {
    dbvtest::TTempDir dir;
    std::string db = dir / "theirs.db", mb = dir / "theirs.mb";
    struct TDef {
        const char* Name;
        char Type;
        int Len, Dec;
    } defs[] = {{"Name", pxfAlpha, 15, 0},   {"Born", pxfDate, 4, 0},     {"Small", pxfShort, 2, 0},
                {"Big", pxfLong, 4, 0},      {"Price", pxfCurrency, 8, 0}, {"Ratio", pxfNumber, 8, 0},
                {"Flag", pxfLogical, 1, 0},  {"Notes", pxfMemoBLOb, 20, 0}, {"At", pxfTime, 4, 0},
                {"Stamp", pxfTimestamp, 8, 0}, {"Id", pxfAutoInc, 4, 0}, {"Amount", pxfBCD, 17, 2},
                {"Raw", pxfBytes, 6, 0}};
    const int n = int(std::size(defs));
    {
        TPxlib px;
        px.Doc = PX_new();
        auto* fields = static_cast<pxfield_t*>(px.Doc->malloc(px.Doc, sizeof(pxfield_t) * n, "fields"));
        for (int i = 0; i < n; ++i) {
            fields[i].px_fname = PX_strdup(px.Doc, defs[i].Name);
            fields[i].px_ftype = defs[i].Type;
            fields[i].px_flen = defs[i].Len;
            fields[i].px_fdc = defs[i].Dec;
        }
        ASSERT_EQ(PX_create_file(px.Doc, fields, n, db.c_str(), pxfFileTypNonIndexDB), 0);
        PX_set_parameter(px.Doc, "targetencoding", "CP1252");
        PX_set_inputencoding(px.Doc, "UTF-8");
        ASSERT_EQ(PX_set_blob_file(px.Doc, mb.c_str()), 0);
        std::vector<char> rec(size_t(PX_get_recordsize(px.Doc)));
        for (int i = 0; i < 30; ++i) {
            std::fill(rec.begin(), rec.end(), 0);
            char* p = rec.data();
            std::string name = "pxlib " + std::to_string(i);
            if (i % 6) PX_put_data_alpha(px.Doc, p, 15, name.data());
            p += 15;
            if (i % 5) PX_put_data_long(px.Doc, p, 4, int(PxDaysOfDate({2001, 2, 3}) + i * 11));
            p += 4;
            PX_put_data_short(px.Doc, p, 2, short(i * 100 - 1500));
            p += 2;
            PX_put_data_long(px.Doc, p, 4, i * 100000 - 7);
            p += 4;
            PX_put_data_double(px.Doc, p, 8, i * 1.25 - 3);
            p += 8;
            PX_put_data_double(px.Doc, p, 8, i / 7.0);
            p += 8;
            if (i % 3) PX_put_data_byte(px.Doc, p, 1, char(i % 2));
            p += 1;
            std::string memo = Text(i, (i % 3) * 700);
            if (!memo.empty()) PX_put_data_blob(px.Doc, p, 20, memo.data(), int(memo.size()));
            p += 20;
            PX_put_data_long(px.Doc, p, 4, i * 61001);
            p += 4;
            PX_put_data_double(px.Doc, p, 8, (double(PxDaysOfDate({2010, 6, 1})) + i) * 86400000.0 + i * 1000);
            p += 8;
            PX_put_data_long(px.Doc, p, 4, i + 1);
            p += 4;
            std::string amount = std::to_string(i * 37 - 500) + ".25";
            PX_put_data_bcd(px.Doc, p, 2, amount.data());
            p += 17;
            // pxlib reads a bytes value that starts with 0 as blank: these start otherwise.
            std::string raw = Binary(i + 1, 6);
            PX_put_data_bytes(px.Doc, p, 6, raw.data());
            ASSERT_GE(PX_put_record(px.Doc, rec.data()), 0);
        }
    }
    auto t = TPxTable::Open(db, {.ReadOnly = true});
    ASSERT_EQ(t->FieldCount(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(uint8_t(t->Fields()[size_t(i)].Type), uint8_t(defs[i].Type)) << i;
    ExpectSameRows(AllOurRows(t), PxlibRows(db, mb));
    // A few values checked against what was written, not only against pxlib's reading.
    TPxRecord r(t);
    r.Load(8);
    EXPECT_EQ(r.GetText(0), "pxlib 7");
    EXPECT_EQ(r.GetText(1), FormatPxDate(PxDateOfDays(PxDaysOfDate({2001, 2, 3}) + 77)));
    EXPECT_EQ(r.GetText(2), "-800");
    EXPECT_EQ(r.GetText(11), "-241.25");
    EXPECT_EQ(r.GetMemo(7), Text(7, 700));
}

// A table the local SQL creates from every type text of the create-table dialog, keyed, with
// rows it inserts: pxlib opens it, sees the field types, and reads the same values.
TEST(PxCheck, PxlibReadsTablesOfTheLocalSql) {
    dbvtest::TTempDir dir;
    bde::TSqlDatabase db(dir.Path());
    db.Execute("CREATE TABLE \"SQLALL.DB\" ( ID  INTEGER, A  CHAR(12), M  BLOB(10,1), B  BLOB(10,2), FM  BLOB(10,3), "
               "O  BLOB(10,4), G  BLOB(10,5), BC  BCD(20,2), L  BOOLEAN, BT  BYTES(4), C  CURRENCY, D  DATE, "
               "F  FLOAT(20,0), N  NUMERIC(10,2), S  SMALLINT, T  TIME, TS  TIMESTAMP, AI  AUTOINC, PRIMARY KEY (ID))");
    db.Execute("INSERT INTO \"SQLALL.DB\" VALUES (2, 'Zoë', 'a memo longer than its ten byte leader', '00FF', 'fmt', "
               "'0102', '0A0B', -12.25, TRUE, '61626364', 12.5, '2024-02-29', 1e12, 3.25, -7, '13:45:00', "
               "'2024-02-29 13:45:00', NULL), (1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, FALSE, NULL, NULL, NULL, "
               "NULL, NULL, NULL, NULL, NULL, NULL)");
    const std::string path = dir / "SQLALL.DB";
    auto t = TPxTable::Open(path);
    EXPECT_EQ(t->KeyFieldCount(), 1);
    {
        TPxlib px;
        px.Doc = PX_new();
        ASSERT_EQ(PX_open_file(px.Doc, path.c_str()), 0);
        pxhead_t* h = px.Doc->px_head;
        ASSERT_EQ(h->px_numfields, t->FieldCount());
        EXPECT_EQ(h->px_primarykeyfields, 1);
        const int want[] = {pxfLong, pxfAlpha, pxfMemoBLOb, pxfBLOb, pxfFmtMemoBLOb, pxfOLE, pxfGraphic, pxfBCD, pxfLogical,
                            pxfBytes, pxfCurrency, pxfDate, pxfNumber, pxfNumber, pxfShort, pxfTime, pxfTimestamp, pxfAutoInc};
        for (int f = 0; f < h->px_numfields; ++f) EXPECT_EQ(int(h->px_fields[f].px_ftype), want[f]) << f;
    }
    ExpectSameRows(AllOurRows(t), PxlibRows(path, t->BlobPath()));
}
