// The call facade: handles, navigation codes and sequence numbers in every order, exact counts
// against a brute-force count, records, blobs, record locks, index maintenance, progress and
// cancel, aliases and the configuration file, the engine's registration.
#include <algorithm>
#include <cstring>

#include "bde_test_util.h"

#include "bde/dbi.h"
#include "classes/registry.h"
#include "rtl/sysutils.h"

using namespace bde;
using bdetest::TempDir;

namespace {

// One row of the test table as the brute-force checks see it. N is also the record's physical
// number, because rows are inserted in order.
struct TRow {
    int N;
    std::string Name;
    bool Deleted;
};

// 14 records: N = 1..14, NAME cycles through a few texts; records 3, 7 and 12 deleted.
std::vector<TRow> Rows() {
    // Seven names with mixed case, so byte-wise order puts "Apple" and "Date" before every
    // lowercase name.
    const char* names[] = {"pear", "Apple", "fig", "apple", "kiwi", "Date", "lime"};
    std::vector<TRow> rows;
    // (i*3)%7 picks the name: i 1 gives 3, "apple"; 2 gives 6, "lime"; 3 gives 2, "fig". The cycle
    // repeats after seven rows, so N 8 is "apple" again.
    for (int i = 1; i <= 14; ++i) rows.push_back({i, names[(i * 3) % 7], i == 3 || i == 7 || i == 12});
    return rows;
}

class Facade : public ::testing::Test {
protected:
    // The engine's system directory sits inside the test's temporary directory, so its
    // configuration file and registration belong to this test.
    void SetUp() override {
        vcl::SetSystemDirectory(dir / "sys");
        ASSERT_EQ(DbiInit(), DBIERR_NONE);
        // Session 0 is the default session; the database is the test directory itself, opened with
        // no alias.
        ASSERT_EQ(DbiOpenDatabase(0, dir.Path(), db), DBIERR_NONE);
    }
    void TearDown() override {
        // db is closed only if SetUp opened it, and the system directory is reset for the next
        // test.
        if (db) DbiCloseDatabase(db);
        vcl::SetSystemDirectory("");
    }

    // Creates t.dbf from Rows() with tags BYN (N descending) and BYNAME (NAME).
    void MakeTable() {
        CRTblDesc d;
        d.szTblName = "t.dbf";
        FLDDesc n, name, memo;
        // Field numbers below count from 1: N is 1, NAME 2, NOTE 3.
        std::strcpy(n.szName, "N");
        n.iFldType = fldINT32;
        std::strcpy(name.szName, "NAME");
        name.iFldType = fldZSTRING;
        name.iUnits1 = 8;
        std::strcpy(memo.szName, "NOTE");
        memo.iFldType = fldBLOB;
        memo.iSubType = fldstMEMO;
        d.fields = {n, name, memo};
        IDXDesc byN, byName;
        std::strcpy(byN.szTagName, "BYN");
        byN.iFldsInKey = 1;
        // aiKeyFld takes those 1-based numbers, so BYN keys on N and BYNAME on NAME.
        byN.aiKeyFld[0] = 1;
        byN.bDescending = true;
        std::strcpy(byName.szTagName, "BYNAME");
        byName.iFldsInKey = 1;
        byName.aiKeyFld[0] = 2;
        d.indexes = {byN, byName};
        ASSERT_EQ(DbiCreateTable(db, false, d), DBIERR_NONE);
        // buf is sized from the cursor's own record buffer size.
        hDBICur c = Open();
        std::vector<uint8_t> buf(RecSize(c));
        for (const TRow& r : Rows()) {
            ASSERT_EQ(DbiInitRecord(c, buf.data()), DBIERR_NONE);
            ASSERT_EQ(DbiPutField(c, 1, buf.data(), std::to_string(r.N)), DBIERR_NONE);
            ASSERT_EQ(DbiPutField(c, 2, buf.data(), r.Name), DBIERR_NONE);
            ASSERT_EQ(DbiInsertRecord(c, dbiNOLOCK, buf.data()), DBIERR_NONE);
            // DbiDeleteRecord deletes the current record, the one just inserted, so the deleted
            // flags land on records 3, 7 and 12.
            if (r.Deleted) {
                ASSERT_EQ(DbiDeleteRecord(c, nullptr), DBIERR_NONE);
            }
        }
        DbiCloseCursor(c);
    }

    // "T" is opened without an extension and finds t.dbf. A failed open is recorded as a test
    // failure and 0 is returned.
    hDBICur Open(DBIShareMode share = dbiOPENSHARED, const std::string& index = "") {
        hDBICur c = 0;
        EXPECT_EQ(DbiOpenTable(db, "T", "", index, dbiREADWRITE, share, c), DBIERR_NONE);
        return c;
    }
    static uint16_t RecSize(hDBICur c) {
        CURProps p;
        EXPECT_EQ(DbiGetCursorProps(c, p), DBIERR_NONE);
        return p.iRecBufSize;
    }
    // Reads field 1 (N) from the record buffer as text and parses it.
    static int NOf(hDBICur c, const std::vector<uint8_t>& buf) {
        std::string v;
        bool blank;
        EXPECT_EQ(DbiGetField(c, 1, buf.data(), v, blank), DBIERR_NONE);
        return std::stoi(v);
    }
    // The N values the cursor shows, walking forwards.
    static std::vector<int> Walk(hDBICur c) {
        std::vector<int> out;
        std::vector<uint8_t> buf(RecSize(c));
        // Moves to the crack before the first record, so the first step returns the first record
        // the view shows.
        DbiSetToBegin(c);
        while (DbiGetNextRecord(c, dbiNOLOCK, buf.data(), nullptr) == DBIERR_NONE) out.push_back(NOf(c, buf));
        return out;
    }

    TempDir dir;
    hDBIDb db = 0;
};

// A handle passes only if it is non-zero, positive as a signed 32-bit value, and has at least 256
// in its low 16 bits; 0x00010005 fails on its low 5.
bool IsRegisteredId(uint32_t h) { return h != 0 && int32_t(h) > 0 && (h & 0xFFFF) >= 256; }

}  // namespace

TEST_F(Facade, HandlesNeverLookLikeWorkAreasAndDeadOnesAreRefused) {
    MakeTable();
    hDBISes s = 0;
    ASSERT_EQ(DbiGetDefaultSession(s), DBIERR_NONE);
    hDBICur c = Open();
    // The default session, the database and a cursor all meet the rule.
    for (uint32_t h : {s, db, c}) EXPECT_TRUE(IsRegisteredId(h)) << h;
    // 70000 new handles pass 65536, so the low 16 bits wrap at least once during the loop.
    for (int i = 0; i < 70000; ++i) {  // across a wrap of the low 16 bits
        uint32_t h = DbiNewHandle();
        ASSERT_TRUE(IsRegisteredId(h)) << h;
        DbiFreeHandle(h);
    }
    hDBICur dead = c;
    ASSERT_EQ(DbiCloseCursor(c), DBIERR_NONE);
    // Closing zeroes the caller's handle, which is why the old value was kept in dead.
    EXPECT_EQ(c, 0u);
    CURProps p;
    EXPECT_EQ(DbiGetCursorProps(dead, p), DBIERR_INVALIDHNDL);
    uint32_t n = 99;
    EXPECT_EQ(DbiGetRecordCount(dead, n), DBIERR_INVALIDHNDL);
    // n was 99 before the call, so the 0 comes from the failed call itself.
    EXPECT_EQ(n, 0u);  // a defined count even when the call fails
    try {
        // Check turns a non-zero code into an EDBEngineError that carries the code and a message.
        Check(DbiSetToBegin(dead));
        ADD_FAILURE() << "no exception";
    } catch (const vcl::EDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), DBIERR_INVALIDHNDL);
        EXPECT_STRNE(e.what(), "");
    }
    EXPECT_NO_THROW(Check(DBIERR_NONE));
}

TEST_F(Facade, CursorPropertiesAndDescriptors) {
    MakeTable();
    hDBICur c = Open(dbiOPENSHARED, "BYNAME");
    CURProps p;
    ASSERT_EQ(DbiGetCursorProps(c, p), DBIERR_NONE);
    // szDBASE is the table type a .dbf opens as.
    EXPECT_STREQ(p.szTableType, szDBASE);
    EXPECT_EQ(p.iSeqNums, 0);
    EXPECT_EQ(p.iFields, 3);
    EXPECT_EQ(p.iIndexes, 2);
    EXPECT_TRUE(p.bIndexed);
    // This is the header's count, with the three deleted records included.
    EXPECT_EQ(p.iRecordCount, 14u);
    EXPECT_FALSE(p.bDeletedOn);
    EXPECT_EQ(p.iBookMarkSize, 4);
    std::vector<FLDDesc> f;
    ASSERT_EQ(DbiGetFieldDescs(c, f), DBIERR_NONE);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].iFldType, fldINT32);
    EXPECT_EQ(f[1].iFldType, fldZSTRING);
    EXPECT_EQ(f[1].iUnits1, 8);
    EXPECT_EQ(f[2].iSubType, fldstMEMO);
    std::vector<IDXDesc> x;
    ASSERT_EQ(DbiGetIndexDescs(c, x), DBIERR_NONE);
    ASSERT_EQ(x.size(), 2u);
    // Indexes come back in the order they were created.
    EXPECT_STREQ(x[0].szTagName, "BYN");
    EXPECT_TRUE(x[0].bDescending);
    EXPECT_EQ(x[0].aiKeyFld[0], 1);
    ASSERT_EQ(DbiSetProp(c, curSOFTDELETEON, 1), DBIERR_NONE);
    uint32_t v = 0;
    ASSERT_EQ(DbiGetProp(c, curSOFTDELETEON, v), DBIERR_NONE);
    EXPECT_EQ(v, 1u);
    // 0x12345 is not a known property.
    EXPECT_EQ(DbiSetProp(c, 0x12345, 1), DBIERR_UNKNOWNPROP);
    DbiCloseCursor(c);
}

// Every view: its expected records from the rows themselves, then set-to-sequence-number,
// set-to-record-number, the sequence numbers reported, the exact count and the ends.
TEST_F(Facade, SequenceAndRecordNumbersInEveryViewAgainstBruteForce) {
    MakeTable();
    // Each case describes one view: Index, ShowDeleted, Filter and Range set up the cursor, while
    // ShowDeleted and Keep drive the brute force.
    struct TCase {
        const char* Name;
        std::string Index;  // "" natural
        bool ShowDeleted;
        std::string Filter;  // engine expression
        std::function<bool(const TRow&)> Keep;
        bool Range;  // BYNAME from "b" to "k" (a prefix bound compares over its own length)
    };
    auto all = [](const TRow&) { return true; };
    // The filter keeps N where INT(N/2)*2 differs from N, i.e. odd N; odd keeps the same rows.
    auto odd = [](const TRow& r) { return r.N % 2 == 1; };
    // Mirrors the range: "fig" and "kiwi" pass ("kiwi" through its first letter). "Apple", "apple"
    // and "Date" sort below "b" byte-wise, and "lime" and "pear" start past "k".
    auto bToK = [](const TRow& r) { return r.Name >= "b" && r.Name.substr(0, 1) <= "k"; };
    std::vector<TCase> cases = {
        {"natural, deleted shown", "", true, "", all, false},
        {"natural, deleted hidden", "", false, "", all, false},
        {"natural, filter", "", false, "INT(N/2)*2 <> N", odd, false},
        {"descending, deleted shown", "BYN", true, "", all, false},
        {"descending, hidden, filter", "BYN", false, "INT(N/2)*2 <> N", odd, false},
        {"by name", "BYNAME", true, "", all, false},
        {"by name, range, hidden", "BYNAME", false, "", bToK, true},
        {"by name, range, filter", "BYNAME", true, "INT(N/2)*2 <> N", [&](const TRow& r) { return odd(r) && bToK(r); }, true},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        // Brute force: the rows the view keeps, in its order.
        std::vector<TRow> rows;
        // Deleted rows drop out unless the view shows them; then Keep decides.
        for (const TRow& r : Rows())
            if ((k.ShowDeleted || !r.Deleted) && k.Keep(r)) rows.push_back(r);
        // BYN is descending on N.
        if (k.Index == "BYN") std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.N > b.N; });
        // stable_sort keeps record order among equal names, which is the order expected from the
        // index for duplicates. Byte-wise "<" puts the capitalized names first.
        if (k.Index == "BYNAME")
            std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
        std::vector<int> expected;
        for (const TRow& r : rows) expected.push_back(r.N);

        hDBICur c = Open(dbiOPENSHARED, k.Index);
        // The bool becomes the property value 0 or 1.
        ASSERT_EQ(DbiSetProp(c, curSOFTDELETEON, k.ShowDeleted), DBIERR_NONE);
        hDBIFilter f = 0;
        if (!k.Filter.empty()) {
            ASSERT_EQ(DbiAddFilter(c, k.Filter, false, f), DBIERR_NONE);
        }
        if (k.Range) {
            std::string lo = "b", hi = "k";
            // Both ends of the range are inclusive.
            ASSERT_EQ(DbiSetRange(c, &lo, true, &hi, true), DBIERR_NONE);
        }
        EXPECT_EQ(Walk(c), expected);
        uint32_t count = 0;
        ASSERT_EQ(DbiGetExactRecordCount(c, count), DBIERR_NONE);
        // The exact count must match the brute force.
        EXPECT_EQ(count, expected.size());
        ASSERT_EQ(DbiGetRecordCount(c, count), DBIERR_NONE);
        EXPECT_EQ(count, 14u);  // the header's count, whatever the view

        std::vector<uint8_t> buf(RecSize(c));
        RECProps rp;
        const uint32_t n = uint32_t(expected.size());
        for (uint32_t i = n; i >= 1; --i) {  // backwards, so no step follows from the last
            ASSERT_EQ(DbiSetToSeqNo(c, i), DBIERR_NONE) << i;
            ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), &rp), DBIERR_NONE);
            EXPECT_EQ(NOf(c, buf), expected[i - 1]) << i;
            EXPECT_EQ(rp.iSeqNum, i);
            EXPECT_EQ(rp.iPhyRecNum, uint32_t(expected[i - 1]));  // N is the record number
            uint32_t seq = 0;
            ASSERT_EQ(DbiGetSeqNo(c, seq), DBIERR_NONE);
            EXPECT_EQ(seq, i);
            // The record number finds the same record, and the walk goes on from there.
            ASSERT_EQ(DbiSetToRecordNo(c, rp.iPhyRecNum), DBIERR_NONE);
            // A null buffer still fills the record properties, and their sequence number shows the
            // cursor back at the same place.
            ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, nullptr, &rp), DBIERR_NONE);
            EXPECT_EQ(rp.iSeqNum, i);
            // From position i, the next record is expected[i] in the 0-based list, or EOF after
            // the last.
            DBIResult next = DbiGetNextRecord(c, dbiNOLOCK, buf.data(), nullptr);
            if (i == n) EXPECT_EQ(next, DBIERR_EOF);
            else EXPECT_EQ(NOf(c, buf), expected[i]);
        }
        // The ends: 8705 at the beginning, 8706 past the end, the cursor at the crack.
        EXPECT_EQ(DbiSetToSeqNo(c, 0), DBIERR_BOF);
        EXPECT_EQ(DbiGetPriorRecord(c, dbiNOLOCK, nullptr, nullptr), DBIERR_BOF);
        // An empty view has no first record to step onto.
        if (n) {
            ASSERT_EQ(DbiGetNextRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
            EXPECT_EQ(NOf(c, buf), expected.front());
        }
        EXPECT_EQ(DbiSetToSeqNo(c, n + 1), DBIERR_EOF);
        EXPECT_EQ(DbiGetNextRecord(c, dbiNOLOCK, nullptr, nullptr), DBIERR_EOF);
        if (n) {
            ASSERT_EQ(DbiGetPriorRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
            EXPECT_EQ(NOf(c, buf), expected.back());
        }
        // Record numbers 0 and 15 lie outside the 14 records.
        EXPECT_EQ(DbiSetToRecordNo(c, 0), DBIERR_BOF);
        EXPECT_EQ(DbiGetRecord(c, dbiNOLOCK, nullptr, nullptr), DBIERR_BOF);
        EXPECT_EQ(DbiSetToRecordNo(c, 15), DBIERR_EOF);
        EXPECT_EQ(DbiGetRecord(c, dbiNOLOCK, nullptr, nullptr), DBIERR_EOF);
        // A record the view does not show is refused and the cursor stays put.
        for (const TRow& r : Rows())
            if (std::find(expected.begin(), expected.end(), r.N) == expected.end()) {
                // Stands on the first record, so the check below can see that the refused call
                // left the cursor there.
                ASSERT_EQ(DbiSetToSeqNo(c, 1), DBIERR_NONE);
                EXPECT_EQ(DbiSetToRecordNo(c, uint32_t(r.N)), DBIERR_RECNOTFOUND) << r.N;
                ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
                EXPECT_EQ(NOf(c, buf), expected.front());
            }
        DbiCloseCursor(c);
    }
}

TEST_F(Facade, BookmarksKeysAndIndexSwitchKeepTheRecord) {
    MakeTable();
    // Bookmarks are 4 bytes, the size the cursor properties report.
    hDBICur c = Open(dbiOPENSHARED, "BYNAME");
    std::vector<uint8_t> buf(RecSize(c));
    // An exact key search on BYNAME.
    ASSERT_EQ(DbiSetToKey(c, keySEARCHEQ, "kiwi"), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
    int kiwi = NOf(c, buf);
    uint8_t bm[4], first[4];
    ASSERT_EQ(DbiGetBookMark(c, bm), DBIERR_NONE);
    EXPECT_EQ(DbiSetToKey(c, keySEARCHEQ, "zzz"), DBIERR_RECNOTFOUND);
    // Lands on the first key above every "fig", which is "kiwi" because no name sorts between
    // them.
    ASSERT_EQ(DbiSetToKey(c, keySEARCHGT, "fig"), DBIERR_NONE);  // past every "fig"
    ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
    std::string name;
    bool blank;
    DbiGetField(c, 2, buf.data(), name, blank);
    EXPECT_EQ(name, "kiwi");
    DbiSetToBegin(c);
    // Steps onto the first record in BYNAME order.
    DbiGetNextRecord(c, dbiNOLOCK, nullptr, nullptr);
    ASSERT_EQ(DbiGetBookMark(c, first), DBIERR_NONE);
    int cmp = 0;
    ASSERT_EQ(DbiCompareBookMarks(c, first, bm, cmp), DBIERR_NONE);
    EXPECT_EQ(cmp, -1);  // in the order of the index, not of record numbers
    ASSERT_EQ(DbiSetToBookMark(c, bm), DBIERR_NONE);
    // Switching the index keeps the cursor on the same record, so N still equals kiwi's.
    ASSERT_EQ(DbiSwitchToIndex(c, "BYN"), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
    EXPECT_EQ(NOf(c, buf), kiwi);
    std::string idx;
    DbiGetIndexName(c, idx);
    EXPECT_EQ(idx, "BYN");
    EXPECT_EQ(DbiSwitchToIndex(c, "NOPE"), DBIERR_NOSUCHINDEX);
    DbiCloseCursor(c);
}

TEST_F(Facade, BlobsAreReadWrittenTruncatedAndFreed) {
    MakeTable();
    hDBICur c = Open();
    std::vector<uint8_t> buf(RecSize(c));
    // Record 2 is the row with N 2; field 3 is the NOTE memo.
    ASSERT_EQ(DbiSetToRecordNo(c, 2), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiOpenBlob(c, buf.data(), 3, dbiREADWRITE), DBIERR_NONE);
    std::string text(700, 'x');
    text += "tail";
    // 704 bytes are written and then truncated to 702, which keeps only "ta" of the tail.
    ASSERT_EQ(DbiPutBlob(c, buf.data(), 3, 0, uint32_t(text.size()), reinterpret_cast<const uint8_t*>(text.data())), DBIERR_NONE);
    ASSERT_EQ(DbiTruncateBlob(c, buf.data(), 3, 702), DBIERR_NONE);
    ASSERT_EQ(DbiModifyRecord(c, buf.data(), true), DBIERR_NONE);
    ASSERT_EQ(DbiFreeBlob(c, buf.data(), 3), DBIERR_NONE);
    // A blob already freed cannot be freed again.
    EXPECT_EQ(DbiFreeBlob(c, buf.data(), 3), DBIERR_BLOBNOTOPENED);

    // Read back through a second cursor, in pieces of at most 255 bytes.
    hDBICur d = Open();
    std::vector<uint8_t> b2(RecSize(d));
    ASSERT_EQ(DbiSetToRecordNo(d, 2), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(d, dbiNOLOCK, b2.data(), nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiOpenBlob(d, b2.data(), 3, dbiREADONLY), DBIERR_NONE);
    uint32_t size = 0, got = 0;
    ASSERT_EQ(DbiGetBlobSize(d, b2.data(), 3, size), DBIERR_NONE);
    EXPECT_EQ(size, 702u);
    std::string back;
    uint8_t piece[255];
    // Reading goes on while a call succeeds and returns bytes: 255 + 255 + 192 = 702.
    for (uint32_t off = 0; DbiGetBlob(d, b2.data(), 3, off, 255, piece, got) == DBIERR_NONE && got; off += got)
        back.append(reinterpret_cast<char*>(piece), got);
    EXPECT_EQ(back, std::string(700, 'x') + "ta");
    // A blob opened read-only refuses writes, and field 2 is not a blob at all.
    EXPECT_EQ(DbiPutBlob(d, b2.data(), 3, 0, 1, piece), DBIERR_BLOBREADONLY);
    EXPECT_EQ(DbiOpenBlob(d, b2.data(), 2, dbiREADONLY), DBIERR_NOTABLOB);
    DbiFreeBlob(d, b2.data(), 3);
    DbiCloseCursor(d);
    DbiCloseCursor(c);
}

TEST_F(Facade, RecordLocksHoldAgainstOtherCursorsUntilReleased) {
    MakeTable();
    hDBICur a = Open(), b = Open();
    std::vector<uint8_t> ba(RecSize(a)), bb(RecSize(b));
    ASSERT_EQ(DbiSetToRecordNo(a, 5), DBIERR_NONE);
    // Reading record 5 with a write lock takes the lock.
    ASSERT_EQ(DbiGetRecord(a, dbiWRITELOCK, ba.data(), nullptr), DBIERR_NONE);
    bool locked = false;
    DbiIsRecordLocked(a, locked);
    EXPECT_TRUE(locked);
    ASSERT_EQ(DbiSetToRecordNo(b, 5), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(b, dbiNOLOCK, bb.data(), nullptr), DBIERR_NONE);  // reading is free
    // The second cursor cannot take the same lock, nor modify or delete the locked record.
    EXPECT_EQ(DbiGetRecord(b, dbiWRITELOCK, bb.data(), nullptr), DBIERR_LOCKED);
    DbiPutField(b, 2, bb.data(), "other");
    EXPECT_EQ(DbiModifyRecord(b, bb.data(), true), DBIERR_LOCKED);
    EXPECT_EQ(DbiDeleteRecord(b, nullptr), DBIERR_LOCKED);
    DbiPutField(a, 2, ba.data(), "mine");
    ASSERT_EQ(DbiModifyRecord(a, ba.data(), true), DBIERR_NONE);  // frees the lock
    // b reads again to see a's stored change before writing its own.
    ASSERT_EQ(DbiGetRecord(b, dbiNOLOCK, bb.data(), nullptr), DBIERR_NONE);
    std::string v;
    bool blank;
    DbiGetField(b, 2, bb.data(), v, blank);
    EXPECT_EQ(v, "mine");
    DbiPutField(b, 2, bb.data(), "other");
    // With a's lock gone, b's modify goes through.
    EXPECT_EQ(DbiModifyRecord(b, bb.data(), true), DBIERR_NONE);
    DbiCloseCursor(a);
    DbiCloseCursor(b);
}

TEST_F(Facade, UndeleteEmptyAndMaintenanceNeedExclusiveOpens) {
    MakeTable();
    hDBICur c = Open();
    // Packing needs an exclusive open.
    EXPECT_EQ(DbiPackTable(db, c, "", "", true), DBIERR_NEEDEXCLACCESS);
    // Deleted records are shown so that record 3 can be reached.
    EXPECT_EQ(DbiSetProp(c, curSOFTDELETEON, 1), DBIERR_NONE);
    ASSERT_EQ(DbiSetToRecordNo(c, 3), DBIERR_NONE);
    RECProps rp;
    DbiGetRecord(c, dbiNOLOCK, nullptr, &rp);
    EXPECT_TRUE(rp.bDeleteFlag);
    ASSERT_EQ(DbiUndeleteRecord(c), DBIERR_NONE);
    // Record 3 is no longer deleted, so a second undelete is refused.
    EXPECT_EQ(DbiUndeleteRecord(c), DBIERR_INVALIDPARAM);
    DbiCloseCursor(c);

    hDBICur x = Open(dbiOPENEXCL);
    ASSERT_EQ(DbiPackTable(db, x, "", "", true), DBIERR_NONE);
    uint32_t n = 0;
    DbiGetRecordCount(x, n);
    EXPECT_EQ(n, 12u);  // 7 and 12 were still deleted
    ASSERT_EQ(DbiSwitchToIndex(x, "BYN"), DBIERR_NONE);
    // N is a field, so after the pack renumbers the records the values still read 14 down to 1,
    // without 7 and 12.
    EXPECT_EQ(Walk(x), (std::vector<int>{14, 13, 11, 10, 9, 8, 6, 5, 4, 3, 2, 1}));
    ASSERT_EQ(DbiEmptyTable(db, x, "", ""), DBIERR_NONE);
    DbiGetRecordCount(x, n);
    EXPECT_EQ(n, 0u);
    // Nothing is left to stand on.
    EXPECT_EQ(DbiSetToSeqNo(x, 1), DBIERR_EOF);
    DbiCloseCursor(x);
    // Deleting the table removes the .dbf and its index file; the .mdx is looked up without regard
    // to case.
    ASSERT_EQ(DbiDeleteTable(db, "T", ""), DBIERR_NONE);
    EXPECT_FALSE(vcl::FileExists(dir / "t.dbf"));
    EXPECT_TRUE(vcl::FindFileNoCase(dir / "t.mdx").empty());
    EXPECT_EQ(DbiOpenTable(db, "T", "", "", dbiREADWRITE, dbiOPENSHARED, x), DBIERR_NOSUCHFILE);
}

TEST_F(Facade, AddIndexFromAFullDescription) {
    MakeTable();
    hDBICur c = Open(dbiOPENEXCL);
    IDXDesc x;
    std::strcpy(x.szTagName, "LOWN");
    // An expression index on NAME: case-insensitive, holding only records with N below 10, in
    // descending order.
    std::strcpy(x.szKeyExp, "NAME");
    x.bExpIdx = true;
    x.bCaseInsensitive = true;
    x.bSubset = true;
    std::strcpy(x.szKeyCond, "N < 10");
    x.bDescending = true;
    ASSERT_EQ(DbiAddIndex(db, c, "", "", x), DBIERR_NONE);
    ASSERT_EQ(DbiSwitchToIndex(c, "LOWN"), DBIERR_NONE);
    // Deleted records are shown, so rows 3 and 7 count too.
    ASSERT_EQ(DbiSetProp(c, curSOFTDELETEON, 1), DBIERR_NONE);
    std::vector<uint8_t> buf(RecSize(c));
    std::vector<std::string> names;
    DbiSetToBegin(c);
    // Rows 1 to 9 with deleted records shown are apple, lime, fig, Date, Apple, kiwi, pear, apple,
    // lime. Sorted descending without case, they give the list checked below.
    while (DbiGetNextRecord(c, dbiNOLOCK, buf.data(), nullptr) == DBIERR_NONE) {
        std::string v;
        bool blank;
        DbiGetField(c, 2, buf.data(), v, blank);
        EXPECT_LT(NOf(c, buf), 10);
        // Upper-cased because the key ignores case, which leaves the case of equal keys out of the
        // comparison.
        names.push_back(vcl::UpperCase(v));
    }
    // N below 10 only, ordered on the names without case, descending.
    EXPECT_EQ(names, (std::vector<std::string>{"PEAR", "LIME", "LIME", "KIWI", "FIG", "DATE", "APPLE", "APPLE", "APPLE"}));
    IDXDesc ndx;
    // A name with an .ndx extension makes a separate index file rather than a tag.
    std::strcpy(ndx.szName, "byn.ndx");
    ndx.iFldsInKey = 1;
    ndx.aiKeyFld[0] = 1;
    ASSERT_EQ(DbiAddIndex(db, c, "", "", ndx), DBIERR_NONE);
    EXPECT_FALSE(vcl::FindFileNoCase(dir / "byn.ndx").empty());
    IDXDesc primary;
    std::strcpy(primary.szTagName, "P");
    // A primary index is refused on this table type.
    primary.bPrimary = true;
    primary.iFldsInKey = 1;
    primary.aiKeyFld[0] = 1;
    EXPECT_EQ(DbiAddIndex(db, c, "", "", primary), DBIERR_NOTSUPPORTED);
    // Deleting the active tag leaves the cursor in natural order.
    ASSERT_EQ(DbiDeleteIndex(db, c, "", "", "LOWN"), DBIERR_NONE);
    std::string idx = "?";
    DbiGetIndexName(c, idx);
    EXPECT_EQ(idx, "");  // the cursor went back to natural order
    DbiCloseCursor(c);
    // By name, with no cursor: the table is opened exclusively for the call.
    ASSERT_EQ(DbiAddIndex(db, 0, "T", szDBASE, x), DBIERR_NONE);
    // ... which fails, changing nothing, while another cursor has the table open.
    hDBICur shared = Open();
    // The same description under another name. The shared cursor's open blocks the exclusive open
    // that the call needs.
    std::strcpy(x.szTagName, "OTHER");
    EXPECT_EQ(DbiAddIndex(db, 0, "T", szDBASE, x), DBIERR_FILELOCKED);
    std::vector<IDXDesc> tags;
    DbiGetIndexDescs(shared, tags);
    // BYN, BYNAME and LOWN (added again by name above); OTHER was not added.
    EXPECT_EQ(tags.size(), 3u);
    DbiCloseCursor(shared);
}

namespace {

// Passed to the engine as the callback's client value; it records every report.
struct TProgressLog {
    std::vector<int> Percents;
    std::vector<std::string> Messages;
    int AbortAfter = -1;  // calls answered with continue before the abort
};

CBRType OnProgress(CBType type, uintptr_t client, void* info) {
    // The client value is the log's address, given at registration.
    auto* log = reinterpret_cast<TProgressLog*>(client);
    EXPECT_EQ(type, cbGENPROGRESS);
    auto* d = static_cast<CBPROGRESSDesc*>(info);
    log->Percents.push_back(d->iPercentDone);
    log->Messages.push_back(d->szMsg);
    // Percents already holds this call. With AbortAfter 1, the first call continues (size 1 is not
    // above 1) and the second aborts.
    if (log->AbortAfter >= 0 && int(log->Percents.size()) > log->AbortAfter) return cbrABORT;
    return cbrCONTINUE;
}

}  // namespace

TEST_F(Facade, ProgressIsReportedAndCancelLeavesTheFilesAsTheyWere) {
    MakeTable();
    CBPROGRESSDesc desc;
    TProgressLog log;
    // Registered on session 0 for progress reports; desc is the buffer the engine fills for each
    // report.
    ASSERT_EQ(DbiRegisterCallBack(0, cbGENPROGRESS, uintptr_t(&log), sizeof desc, &desc, OnProgress), DBIERR_NONE);
    // Snapshots that show each cancelled operation leaves both files byte for byte as before.
    const std::string before = bdetest::ReadFile(dir / "t.dbf");
    const std::string mdxBefore = bdetest::ReadFile(vcl::FindFileNoCase(dir / "t.mdx"));

    // 0 aborts at the first report, 1 at the second.
    for (int abortAfter : {0, 1}) {
        log = {};
        log.AbortAfter = abortAfter;
        hDBICur x = Open(dbiOPENEXCL);
        EXPECT_EQ(DbiPackTable(db, x, "", "", true), DBIERR_USERABORT);
        EXPECT_FALSE(log.Percents.empty());
        DbiCloseCursor(x);
        EXPECT_TRUE(bdetest::ReadFile(dir / "t.dbf") == before);
        EXPECT_TRUE(bdetest::ReadFile(vcl::FindFileNoCase(dir / "t.mdx")) == mdxBefore);
    }
    // An index creation cancelled leaves no tag behind.
    log = {};
    log.AbortAfter = 0;
    hDBICur x = Open(dbiOPENEXCL);
    IDXDesc idx;
    std::strcpy(idx.szTagName, "BYNOTE");
    std::strcpy(idx.szKeyExp, "NAME+STR(N,3)");
    idx.bExpIdx = true;
    // Aborted at its first report, the index creation leaves the tag count at the two from
    // MakeTable.
    EXPECT_EQ(DbiAddIndex(db, x, "", "", idx), DBIERR_USERABORT);
    std::vector<IDXDesc> tags;
    DbiGetIndexDescs(x, tags);
    EXPECT_EQ(tags.size(), 2u);
    // An exact count reports while it walks, and stops when asked.
    ASSERT_EQ(DbiSetProp(x, curEXACTCOUNTSTEP, 2), DBIERR_NONE);
    log = {};
    uint32_t n = 0;
    ASSERT_EQ(DbiGetExactRecordCount(x, n), DBIERR_NONE);
    // 14 records less the 3 deleted.
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(log.Percents.front(), 0);
    EXPECT_EQ(log.Percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(log.Percents.begin(), log.Percents.end()));
    EXPECT_GT(log.Percents.size(), 5u);
    EXPECT_EQ(desc.iPercentDone, 100);  // the registered buffer holds the last report
    log = {};
    log.AbortAfter = 2;
    // The third report aborts the count.
    EXPECT_EQ(DbiGetExactRecordCount(x, n), DBIERR_USERABORT);
    // A finished pack reports its way to the end.
    log = {};
    ASSERT_EQ(DbiPackTable(db, x, "", "", true), DBIERR_NONE);
    EXPECT_FALSE(log.Messages.empty());
    // The finished pack rewrote the table.
    EXPECT_FALSE(bdetest::ReadFile(dir / "t.dbf") == before);
    DbiCloseCursor(x);
    // A copy cancelled before its end leaves no copy behind; a finished one opens alike.
    log = {};
    log.AbortAfter = 1;
    // Aborted at the second report.
    EXPECT_EQ(DbiCopyTable(db, false, "T", "", "copy"), DBIERR_USERABORT);
    EXPECT_TRUE(vcl::FindFileNoCase(dir / "copy.dbf").empty());
    EXPECT_TRUE(vcl::FindFileNoCase(dir / "copy.dbt").empty());
    log = {};
    // The finished copy is made from the packed table.
    ASSERT_EQ(DbiCopyTable(db, false, "T", "", "copy"), DBIERR_NONE);
    EXPECT_EQ(log.Percents.back(), 100);
    // A second copy to the same name is refused.
    EXPECT_EQ(DbiCopyTable(db, false, "T", "", "copy"), DBIERR_FILEEXISTS);
    hDBICur cp = 0;
    // The copy opens with its BYNAME index, so the index came along, and it holds the 11 packed
    // records.
    ASSERT_EQ(DbiOpenTable(db, "copy", "", "BYNAME", dbiREADONLY, dbiOPENSHARED, cp), DBIERR_NONE);
    DbiGetRecordCount(cp, n);
    EXPECT_EQ(n, 11u);
    DbiCloseCursor(cp);
    // Registering a null callback removes the registration.
    ASSERT_EQ(DbiRegisterCallBack(0, cbGENPROGRESS, 0, 0, nullptr, nullptr), DBIERR_NONE);
    log = {};
    x = Open(dbiOPENEXCL);
    ASSERT_EQ(DbiRegenIndexes(x), DBIERR_NONE);
    EXPECT_TRUE(log.Percents.empty());  // removed
    DbiCloseCursor(x);
}

TEST_F(Facade, AliasesSessionsAndTheConfigurationFile) {
    MakeTable();
    hDBISes s = 0;
    DbiGetDefaultSession(s);
    // Shop is saved to the configuration file (the last argument is true); Scratch lives only in
    // the session.
    ASSERT_EQ(DbiAddAlias(s, "Shop", "", {"PATH=" + dir.Path(), "LANGDRIVER=ascii"}, true), DBIERR_NONE);
    ASSERT_EQ(DbiAddAlias(s, "Scratch", "", {"PATH=" + dir.Path()}, false), DBIERR_NONE);
    // Alias names compare without case, and a name containing a slash is refused.
    EXPECT_EQ(DbiAddAlias(s, "SHOP", "", {"PATH=/x"}, false), DBIERR_ALIASEXISTS);
    EXPECT_EQ(DbiAddAlias(s, "a/b", "", {"PATH=/x"}, false), DBIERR_INVALIDPARAM);
    std::vector<std::string> params;
    // Looked up as "shop"; PATH comes first among the parameters.
    ASSERT_EQ(DbiGetAliasParams(s, "shop", params), DBIERR_NONE);
    ASSERT_GE(params.size(), 2u);
    EXPECT_EQ(params[0], "PATH=" + dir.Path());
    EXPECT_NE(std::find(params.begin(), params.end(), "LANGDRIVER=ascii"), params.end());
    ASSERT_EQ(DbiCfgSave(), DBIERR_NONE);
    std::string cfg = bdetest::ReadFile(CfgFileName());
    // Saved as a section headed by the alias name, followed by its PATH line.
    EXPECT_NE(cfg.find("[Shop]\nPATH=" + dir.Path() + "\n"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("Scratch"), std::string::npos);  // not persistent

    // A database by alias opens tables of its directory; the table list filters by extension.
    hDBIDb adb = 0;
    // The alias, given in lowercase, opens a database on its PATH.
    ASSERT_EQ(DbiOpenDatabase(s, "shop", adb), DBIERR_NONE);
    hDBICur c = 0;
    ASSERT_EQ(DbiOpenTable(adb, "t.dbf", szDBASE, "", dbiREADONLY, dbiOPENSHARED, c), DBIERR_NONE);
    bdetest::WriteFile(dir / "other.db", "x");
    std::vector<std::string> files;
    // The list filter matches t.dbf's extension without regard to case; an empty filter lists
    // every file, sorted.
    ASSERT_EQ(DbiOpenTableList(s, "Shop", ".DBF", files), DBIERR_NONE);
    EXPECT_EQ(files, (std::vector<std::string>{"t.dbf"}));
    ASSERT_EQ(DbiOpenTableList(s, "Shop", "", files), DBIERR_NONE);
    EXPECT_EQ(files, (std::vector<std::string>{"other.db", "t.dbf"}));
    hDBIDb none = 0;
    EXPECT_EQ(DbiOpenDatabase(s, "NoSuchAlias", none), DBIERR_UNKNOWNDB);
    // A failed open leaves the handle at 0.
    EXPECT_EQ(none, 0u);

    // Another session sees the configuration's aliases, not the other session's private ones,
    // and keeps its own settings; closing a database closes its cursors.
    hDBISes s2 = 0;
    ASSERT_EQ(DbiStartSession("Second", s2), DBIERR_NONE);
    hDBISes dup = 0;
    // Session names must be unique without regard to case.
    EXPECT_EQ(DbiStartSession("second", dup), DBIERR_NAMENOTUNIQUE);
    std::vector<std::string> names;
    DbiGetAliasNames(s2, names);
    EXPECT_NE(std::find(names.begin(), names.end(), "Shop"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Scratch"), names.end());
    ASSERT_EQ(DbiSetPrivateDir(s2, "/priv"), DBIERR_NONE);
    std::string priv;
    DbiGetPrivateDir(s2, priv);
    EXPECT_EQ(priv, "/priv");
    // Closing the alias database also closes the cursor c opened through it.
    ASSERT_EQ(DbiCloseDatabase(adb), DBIERR_NONE);
    CURProps p;
    EXPECT_EQ(DbiGetCursorProps(c, p), DBIERR_INVALIDHNDL);
    ASSERT_EQ(DbiDeleteAlias(s, "Shop"), DBIERR_NONE);
    ASSERT_EQ(DbiDeleteAlias(s, "Scratch"), DBIERR_NONE);
    ASSERT_EQ(DbiCfgSave(), DBIERR_NONE);
    // After the aliases are deleted, the saved file no longer mentions Shop.
    EXPECT_EQ(bdetest::ReadFile(CfgFileName()).find("Shop"), std::string::npos);
    ASSERT_EQ(DbiCloseSession(s2), DBIERR_NONE);
    std::vector<hDBISes> all;
    DbiGetSessions(all);
    EXPECT_EQ(std::find(all.begin(), all.end(), s2), all.end());
    std::vector<std::string> drivers;
    DbiGetDriverNames(drivers);
    // STANDARD is the only driver name listed.
    EXPECT_EQ(drivers, (std::vector<std::string>{"STANDARD"}));
}

TEST_F(Facade, TheEngineIsRegisteredWhereProgressDisplaysLook) {
    // SetUp started the engine with the test's own system directory.
    vcl::TRegistry reg;
    reg.SetRootKey(vcl::HKEY_LOCAL_MACHINE);
    // Reads the registration the engine made at DbiInit.
    ASSERT_TRUE(reg.OpenKeyReadOnly(kEngineRegistryKey));
    std::string path = reg.ReadString(kEngineRegistryValue);
    ASSERT_FALSE(path.empty());
    // The way the library tests it: the first path of the list, a backslash, the module name.
    path += ";";
    path = path.substr(0, path.find(';'));
    EXPECT_EQ(path, EngineDirectory());
    // Joined with a backslash, the way the library builds the module path.
    EXPECT_TRUE(vcl::FileExists(path + "\\" + EngineModuleName())) << path;
}

TEST_F(Facade, ErrorTextsAndLastErrorInfo) {
    std::string text;
    ASSERT_EQ(DbiGetErrorString(DBIERR_EOF, text), DBIERR_NONE);
    EXPECT_FALSE(text.empty());
    DbiGetErrorString(DBIERR_BOF, text);
    EXPECT_FALSE(text.empty());
    hDBICur c = 0;
    EXPECT_EQ(DbiOpenTable(db, "missing", "", "", dbiREADWRITE, dbiOPENSHARED, c), DBIERR_NOSUCHFILE);
    DBIResult code = 0;
    std::string msg;
    // After the failed open, the last error info holds its code and a message that names the
    // table.
    DbiGetErrorInfo(code, msg);
    EXPECT_EQ(code, DBIERR_NOSUCHFILE);
    EXPECT_NE(msg.find("missing"), std::string::npos) << msg;
    try {
        Check(DBIERR_NOSUCHFILE);
        ADD_FAILURE();
    } catch (const vcl::EDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), DBIERR_NOSUCHFILE);
        EXPECT_EQ(std::string(e.what()), msg);  // the failure's own message
    }
    // A missing name with a .db extension fails the same way.
    EXPECT_EQ(DbiOpenTable(db, "x.db", "", "", dbiREADWRITE, dbiOPENSHARED, c), DBIERR_NOSUCHFILE);
}

namespace {

// Called for each record with the client value and the raw record; a non-zero return keeps the
// record. The sign flip touches only the top byte, so rec[3] has the parity of the Id itself, and
// Ids 1, 3, 5, 7 and 9 pass.
int KeepOdd(uintptr_t, const uint8_t* rec, uint32_t) {
    // The first field is a Long: a sign-flipped big-endian integer, its last byte the low one.
    return rec[3] % 2 == 1;
}

}  // namespace

// Paradox tables through the same calls: sequence numbers (iSeqNums 1) in key order, with a
// callback filter, inserts and deletes that move the records after them, blobs, pack, empty.
TEST_F(Facade, ParadoxCursorsNumberRecordsBySequence) {
    CRTblDesc d;
    d.szTblName = "p.db";
    FLDDesc id, label, memo;
    std::strcpy(id.szName, "Id");
    id.iFldType = fldINT32;
    std::strcpy(label.szName, "Label");
    label.iFldType = fldZSTRING;
    label.iUnits1 = 12;
    std::strcpy(memo.szName, "Note");
    memo.iFldType = fldBLOB;
    memo.iSubType = fldstMEMO;
    d.fields = {id, label, memo};
    IDXDesc key;
    key.bPrimary = true;
    key.iFldsInKey = 1;
    key.aiKeyFld[0] = 1;
    d.indexes = {key};
    ASSERT_EQ(DbiCreateTable(db, false, d), DBIERR_NONE);
    hDBICur c = 0;
    ASSERT_EQ(DbiOpenTable(db, "P", szPARADOX, "", dbiREADWRITE, dbiOPENSHARED, c), DBIERR_NONE);
    CURProps p;
    ASSERT_EQ(DbiGetCursorProps(c, p), DBIERR_NONE);
    // This cursor numbers records by sequence (iSeqNums 1) and has no soft deletes.
    EXPECT_EQ(p.iSeqNums, 1);
    EXPECT_STREQ(p.szTableType, szPARADOX);
    EXPECT_FALSE(p.bSoftDeletes);
    std::vector<uint8_t> buf(p.iRecBufSize);
    for (int n : {5, 1, 9, 3, 7, 2}) {  // inserted out of order, kept in key order
        DbiInitRecord(c, buf.data());
        ASSERT_EQ(DbiPutField(c, 1, buf.data(), std::to_string(n)), DBIERR_NONE);
        ASSERT_EQ(DbiPutField(c, 2, buf.data(), "item " + std::to_string(n)), DBIERR_NONE);
        ASSERT_EQ(DbiInsertRecord(c, dbiNOLOCK, buf.data()), DBIERR_NONE);
    }
    auto ids = [&] {
        std::vector<int> out;
        DbiSetToBegin(c);
        while (DbiGetNextRecord(c, dbiNOLOCK, buf.data(), nullptr) == DBIERR_NONE) {
            std::string v;
            bool blank;
            DbiGetField(c, 1, buf.data(), v, blank);
            out.push_back(std::stoi(v));
        }
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 5, 7, 9}));
    RECProps rp;
    ASSERT_EQ(DbiSetToSeqNo(c, 4), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), &rp), DBIERR_NONE);
    EXPECT_EQ(rp.iSeqNum, 4u);
    // No physical record number is reported; the position is given only by sequence.
    EXPECT_EQ(rp.iPhyRecNum, 0u);
    // There are six records, so sequence 7 is past the end; SetToRecordNo 7 below also reports
    // EOF.
    EXPECT_EQ(DbiSetToSeqNo(c, 7), DBIERR_EOF);
    EXPECT_EQ(DbiSetToSeqNo(c, 0), DBIERR_BOF);
    EXPECT_EQ(DbiSetToRecordNo(c, 7), DBIERR_EOF);
    // Soft deletes are refused on this table.
    EXPECT_EQ(DbiSetProp(c, curSOFTDELETEON, 1), DBIERR_NOTSUPPORTED);
    EXPECT_EQ(DbiUndeleteRecord(c), DBIERR_NOTSUPPORTED);
    hDBIFilter f = 0;
    // An expression filter, then one that does not compile.
    ASSERT_EQ(DbiAddFilter(c, "Id > 2 .AND. Label <> 'item 9'", false, f), DBIERR_NONE);
    // Id above 2 gives 3, 5, 7 and 9, and the label condition drops 9.
    EXPECT_EQ(ids(), (std::vector<int>{3, 5, 7}));
    ASSERT_EQ(DbiDropFilter(c, f), DBIERR_NONE);
    // An incomplete expression and a bare field that is not a condition both fail to compile.
    EXPECT_EQ(DbiAddFilter(c, "Id +", false, f), DBIERR_INVALIDEXPR);
    EXPECT_EQ(DbiAddFilter(c, "Id", false, f), DBIERR_INVALIDEXPR);

    // A callback filter: sequence numbers and counts follow what the cursor shows.
    ASSERT_EQ(DbiAddFilter(c, KeepOdd, 0, f), DBIERR_NONE);
    EXPECT_EQ(ids(), (std::vector<int>{1, 3, 5, 7, 9}));
    uint32_t n = 0;
    ASSERT_EQ(DbiGetExactRecordCount(c, n), DBIERR_NONE);
    // The exact count follows the filter (5); the record count below does not (6).
    EXPECT_EQ(n, 5u);
    DbiGetRecordCount(c, n);
    EXPECT_EQ(n, 6u);
    ASSERT_EQ(DbiSetToSeqNo(c, 3), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), &rp), DBIERR_NONE);
    EXPECT_EQ(rp.iSeqNum, 3u);
    std::string v;
    bool blank;
    DbiGetField(c, 1, buf.data(), v, blank);
    // Sequence 3 of the filtered view 1, 3, 5, 7, 9 is Id 5.
    EXPECT_EQ(v, "5");
    ASSERT_EQ(DbiDropFilter(c, f), DBIERR_NONE);

    // A blob written on modify; a delete leaves the cursor at the crack where the record was.
    ASSERT_EQ(DbiSetToSeqNo(c, 2), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiOpenBlob(c, buf.data(), 3, dbiREADWRITE), DBIERR_NONE);
    const std::string note(300, 'n');
    ASSERT_EQ(DbiPutBlob(c, buf.data(), 3, 0, uint32_t(note.size()), reinterpret_cast<const uint8_t*>(note.data())), DBIERR_NONE);
    // The 300-byte note is stored when the record is modified.
    ASSERT_EQ(DbiModifyRecord(c, buf.data(), true), DBIERR_NONE);
    DbiFreeBlob(c, buf.data(), 3);
    ASSERT_EQ(DbiGetRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiOpenBlob(c, buf.data(), 3, dbiREADONLY), DBIERR_NONE);
    uint32_t size = 0;
    DbiGetBlobSize(c, buf.data(), 3, size);
    EXPECT_EQ(size, 300u);
    DbiFreeBlob(c, buf.data(), 3);
    ASSERT_EQ(DbiDeleteRecord(c, nullptr), DBIERR_NONE);
    // After the delete there is no current record, and Next goes on to Id 3.
    EXPECT_EQ(DbiGetRecord(c, dbiNOLOCK, nullptr, nullptr), DBIERR_NOCURRREC);
    ASSERT_EQ(DbiGetNextRecord(c, dbiNOLOCK, buf.data(), nullptr), DBIERR_NONE);
    DbiGetField(c, 1, buf.data(), v, blank);
    EXPECT_EQ(v, "3");
    // Id 2 is gone.
    EXPECT_EQ(ids(), (std::vector<int>{1, 3, 5, 7, 9}));
    // A range on the primary key, with the filter still applied.
    std::string lo = "3", hi = "7";
    // The low bound is inclusive and the high bound exclusive, giving 3 and 5 but not 7.
    ASSERT_EQ(DbiSetRange(c, &lo, true, &hi, false), DBIERR_NONE);
    EXPECT_EQ(ids(), (std::vector<int>{3, 5}));
    ASSERT_EQ(DbiResetRange(c), DBIERR_NONE);
    EXPECT_EQ(DbiPackTable(db, c, "", "", false), DBIERR_NEEDEXCLACCESS);
    DbiCloseCursor(c);

    hDBICur x = 0;
    // Opened exclusively by its full file name, so pack and empty are allowed.
    ASSERT_EQ(DbiOpenTable(db, "p.db", "", "", dbiREADWRITE, dbiOPENEXCL, x), DBIERR_NONE);
    ASSERT_EQ(DbiPackTable(db, x, "", "", true), DBIERR_NONE);
    ASSERT_EQ(DbiEmptyTable(db, x, "", ""), DBIERR_NONE);
    DbiGetRecordCount(x, n);
    EXPECT_EQ(n, 0u);
    DbiCloseCursor(x);
    std::vector<std::string> files;
    // Session 0 with a directory path instead of an alias name; the list holds only p.db.
    ASSERT_EQ(DbiOpenTableList(0, dir.Path(), ".DB", files), DBIERR_NONE);
    EXPECT_EQ(files, (std::vector<std::string>{"p.db"}));
    ASSERT_EQ(DbiDeleteTable(db, "p.db", ""), DBIERR_NONE);
    EXPECT_TRUE(vcl::FindFileNoCase(dir / "p.db").empty());
}
