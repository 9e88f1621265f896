// Cursors: navigation results at the ends, record numbers, showing and hiding deleted
// records, undelete, pack (with progress and cancel) and zap.
#include "bde_test_util.h"

using namespace bde;
using bdetest::ErrorCodeOf;
using bdetest::TempDir;

namespace {

// Five records A..E with a memo each; records 2 and 4 deleted.
std::shared_ptr<TDbfTable> Letters(const TempDir& dir, int level = 4) {
    // level is passed through so PackDropsDeletedRecordsAndKeepsMemos can build the table at level
    // 3 and at level 4.
    TDbfCreateOptions o;
    o.Level = level;
    // A one-character field L and a memo M. The open is exclusive because Pack and Zap refuse a
    // shared open.
    TDbfTable::Create(dir / "l.dbf", {{"L", 'C', 1}, {"M", 'M'}}, o);
    auto t = TDbfTable::Open(dir / "l.dbf", {.Exclusive = true});
    for (char c = 'A'; c <= 'E'; ++c) {
        TDbfRecord r(t);
        r.SetText(0, std::string(1, c));
        // Memo lengths grow by 300 per letter: A 300, B 600, C 900, D 1200, E 1500 bytes.
        r.SetMemo(1, std::string(300 * (c - 'A' + 1), c));
        t->Post(r);
    }
    // Record numbers start at 1, so these are B and D.
    t->SetDeleted(2, true);
    t->SetDeleted(4, true);
    return t;
}

// Lists each record the cursor shows as its letter and record number, e.g. "A1C3E5". It starts
// from the crack before the first (or after the last) record, so the first step lands on the first
// visible record. The backward walk lists records from the end.
std::string Walk(TDbfCursor& c, bool backwards = false) {
    std::string s;
    TDbfRecord r(c.TablePtr());
    if (backwards) {
        c.SetToEnd();
        while (c.Prior() == DBIERR_NONE) {
            c.GetRecord(r);
            s += r.GetText(0) + std::to_string(c.RecNo());
        }
    } else {
        c.SetToBegin();
        while (c.Next() == DBIERR_NONE) {
            c.GetRecord(r);
            s += r.GetText(0) + std::to_string(c.RecNo());
        }
    }
    return s;
}

}  // namespace

TEST(Cursor, NavigationCodesAndRecordNumbers) {
    TempDir dir;
    auto t = Letters(dir);
    TDbfCursor c(t);
    // Pins the numeric values of the two end codes, the same values test_dbi.cpp names.
    EXPECT_EQ(DBIERR_BOF, 8705);
    EXPECT_EQ(DBIERR_EOF, 8706);
    // A new cursor stands before the first record, so reading reports BOF rather than a record.
    EXPECT_TRUE(c.Bof());
    TDbfRecord r(t);
    EXPECT_EQ(c.GetRecord(r), DBIERR_BOF);
    EXPECT_EQ(c.Prior(), DBIERR_BOF);
    // B and D are hidden as deleted.
    EXPECT_EQ(Walk(c), "A1C3E5");
    EXPECT_EQ(c.Next(), DBIERR_EOF);
    EXPECT_EQ(c.GetRecord(r), DBIERR_EOF);
    EXPECT_EQ(Walk(c, true), "E5C3A1");
    EXPECT_EQ(c.First(), DBIERR_NONE);
    EXPECT_EQ(c.RecNo(), 1u);
    EXPECT_EQ(c.Last(), DBIERR_NONE);
    EXPECT_EQ(c.RecNo(), 5u);
    // 0 is before the first record, and 6 is past the last of five.
    EXPECT_EQ(c.SetToRecordNo(0), DBIERR_BOF);
    EXPECT_EQ(c.SetToRecordNo(6), DBIERR_EOF);
    EXPECT_EQ(c.SetToRecordNo(3), DBIERR_NONE);
    // Record 4 exists but is deleted and hidden.
    EXPECT_EQ(c.SetToRecordNo(4), DBIERR_KEYORRECDELETED);
    EXPECT_EQ(c.RecNo(), 3u);  // stays where it was
    // From 3, Next skips the hidden 4.
    EXPECT_EQ(c.Next(), DBIERR_NONE);
    EXPECT_EQ(c.RecNo(), 5u);
    EXPECT_EQ(c.RecordCount(), 5u);  // the header's count, deleted records included
    // Counts only the records the cursor shows: 5 minus the two deleted.
    EXPECT_EQ(c.ExactRecordCount(), 3u);
    EXPECT_FALSE(c.SeqNums());

    TDbfTable::Create(dir / "empty.dbf", {{"A", 'C', 1}});
    TDbfCursor e(TDbfTable::Open(dir / "empty.dbf"));
    // On an empty table, First falls off the far end and reports EOF, and Last falls off the near
    // end and reports BOF.
    EXPECT_EQ(e.First(), DBIERR_EOF);
    EXPECT_EQ(e.Last(), DBIERR_BOF);
}

TEST(Cursor, DeletedRecordsShownPerCursorAndUndeleted) {
    TempDir dir;
    auto t = Letters(dir);
    // Two cursors on one table: showing deleted records is a per-cursor setting.
    TDbfCursor hide(t), show(t);
    show.SetShowDeleted(true);
    EXPECT_EQ(Walk(show), "A1B2C3D4E5");
    EXPECT_EQ(Walk(hide), "A1C3E5");
    TDbfRecord r(t);
    ASSERT_EQ(show.SetToRecordNo(2), DBIERR_NONE);
    show.GetRecord(r);
    EXPECT_TRUE(r.Deleted());
    EXPECT_EQ(r.Data()[0], '*');  // the raw buffer, deletion byte first
    // The undelete done through one cursor shows in the other at once.
    show.Undelete();
    EXPECT_EQ(Walk(hide), "A1B2C3E5");
    ASSERT_EQ(hide.SetToRecordNo(5), DBIERR_NONE);
    // Deleted through the hiding cursor, E drops out of its walk.
    hide.Delete();
    EXPECT_EQ(Walk(hide), "A1B2C3");
    // Updating through the cursor keeps the record where it is.
    ASSERT_EQ(hide.SetToRecordNo(3), DBIERR_NONE);
    hide.GetRecord(r);
    r.SetText(0, "Z");
    hide.Modify(r);
    EXPECT_EQ(Walk(hide), "A1B2Z3");
    // Record 3's memo is C's 900 bytes.
    TDbfBlob b = hide.OpenBlob(r, 1);
    EXPECT_EQ(b.Size(), 900u);
    char buf[300];
    // Only 50 bytes are left from offset 850, so a 255-byte read returns 50; at the end a read
    // returns 0.
    EXPECT_EQ(b.Read(850, 255, buf), 50u);
    EXPECT_EQ(buf[0], 'C');
    EXPECT_EQ(b.Read(900, 10, buf), 0u);
}

// A step given a buffer leaves the record it stands on there, however it got there (records
// hidden as deleted or by a filter skipped, walked in flipped order).
TEST(Cursor, StepsCopyTheRecordSteppedOnto) {
    TempDir dir;
    auto t = Letters(dir);
    // Each case gives whether deleted records are shown, whether the filter is on, whether the
    // order is flipped, and the expected forward walk.
    struct Case {
        bool showDeleted, filter, flipped;
        const char* forwards;
    } cases[] = {{false, false, false, "A1C3E5"}, {true, false, false, "A1B2C3D4E5"},
                 {false, true, false, "A1E5"},     {true, true, false, "A1B2D4E5"},
                 {false, false, true, "E5C3A1"},   {true, true, true, "E5D4B2A1"}};
    for (const Case& k : cases) {
        TDbfCursor c(t);
        c.SetShowDeleted(k.showDeleted);
        // Byte 0 is the deletion flag, so rec[1] is the letter; this filter hides C.
        if (k.filter) c.SetFilter([](const uint8_t* rec, uint32_t) { return rec[1] != 'C'; });
        c.SetFlipped(k.flipped);
        std::vector<uint8_t> buf(t->RecordLength());
        // Reads the letter from the buffer that the step filled, not from GetRecord.
        auto seen = [&] { return std::string(1, char(buf[1])) + std::to_string(c.RecNo()); };
        std::string there, back;
        c.SetToBegin();
        while (c.Next(buf.data()) == DBIERR_NONE) there += seen();
        // The backward walk prepends each record, so once complete it reads in forward order.
        c.SetToEnd();
        while (c.Prior(buf.data()) == DBIERR_NONE) back = seen() + back;
        SCOPED_TRACE(k.forwards);
        EXPECT_EQ(there, k.forwards);
        EXPECT_EQ(back, k.forwards);
        // Walk reads through GetRecord, so the filled buffer and the current record must agree.
        EXPECT_EQ(there, Walk(c));
    }
}

// Reading ahead answers what Next would land on, without moving; Place stands there.
TEST(Cursor, PeekAheadAnswersTheNextRecordsWithoutMoving) {
    TempDir dir;
    auto t = Letters(dir);  // A..E, B and D deleted
    TDbfCursor c(t);
    // Room for five records; recs receives their record numbers.
    std::vector<uint8_t> buf(5 * t->RecordLength());
    uint32_t recs[5];
    // Letter and record number for each of the first n records PeekAhead filled.
    auto letters = [&](uint32_t n) {
        std::string s;
        for (uint32_t i = 0; i < n; ++i) s += std::string(1, char(buf[i * t->RecordLength() + 1])) + std::to_string(recs[i]);
        return s;
    };
    // Five records were asked for but only three are visible, and the cursor has not moved off the
    // beginning.
    EXPECT_EQ(letters(c.PeekAhead(buf.data(), recs, 5)), "A1C3E5");
    EXPECT_TRUE(c.Bof());
    EXPECT_EQ(letters(c.PeekAhead(buf.data(), recs, 2)), "A1C3");
    // Place stands on record 3, so Next goes on to 5, past the hidden 4.
    c.Place(3);
    EXPECT_EQ(c.Next(), DBIERR_NONE);
    EXPECT_EQ(c.RecNo(), 5u);
    c.SetShowDeleted(true);
    c.SetToRecordNo(1);
    // With deleted records shown, the records after 1 are read while the cursor stays on 1.
    EXPECT_EQ(letters(c.PeekAhead(buf.data(), recs, 5)), "B2C3D4E5");
    EXPECT_EQ(c.RecNo(), 1u);
    c.SetToRecordNo(5);
    // Nothing follows the last record.
    EXPECT_EQ(c.PeekAhead(buf.data(), recs, 5), 0u);
    // Filtered, flipped or ordered cursors step one by one.
    c.SetToBegin();
    c.SetFlipped(true);
    EXPECT_FALSE(c.ReadsAhead());
    // A flipped cursor does not read ahead, so PeekAhead returns nothing and callers must step.
    EXPECT_EQ(c.PeekAhead(buf.data(), recs, 5), 0u);
}

TEST(Cursor, PackDropsDeletedRecordsAndKeepsMemos) {
    for (int level : {3, 4}) {
        TempDir dir;
        auto t = Letters(dir, level);
        std::vector<int> seen;
        // The callback returns true to go on; the last report must be 100.
        t->Pack([&](int pct, const std::string&) {
            seen.push_back(pct);
            return true;
        });
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 100);
        EXPECT_EQ(t->RecordCount(), 3u);
        {
            TDbfCursor c(t);
            c.SetShowDeleted(true);
            // Even with deleted records shown, only three remain, renumbered 1 to 3.
            EXPECT_EQ(Walk(c), "A1C2E3");
            TDbfRecord r(t);
            r.Load(2);
            // Memos moved with their records: record 2 is now C, with its 900 bytes.
            EXPECT_EQ(r.GetMemo(1), std::string(900, 'C'));
            r.Load(3);
            EXPECT_EQ(r.GetMemo(1), std::string(1500, 'E'));
        }
        // Nothing is left behind, and the packed files open afresh.
        EXPECT_EQ(bdetest::Run("ls " + dir.Path()).Out, "l.dbf\nl.dbt\n");
        // The table is released before the packed files are opened again.
        t.reset();
        auto again = TDbfTable::Open(dir / "l.dbf");
        EXPECT_EQ(again->RecordCount(), 3u);
        TDbfRecord x(again);
        x.Load(1);
        EXPECT_EQ(x.GetMemo(1), std::string(300, 'A'));
    }
}

TEST(Cursor, CancelledPackLeavesTheTableAsItWas) {
    TempDir dir;
    auto t = Letters(dir);
    const std::string before = bdetest::ReadFile(dir / "l.dbf") + bdetest::ReadFile(dir / "l.dbt");
    // The callback answers false once the percentage reaches 50, which aborts the pack with
    // DBIERR_USERABORT.
    EXPECT_EQ(ErrorCodeOf([&] { t->Pack([](int pct, const std::string&) { return pct < 50; }); }), DBIERR_USERABORT);
    // Both files are byte for byte as before, and no working file is left behind.
    EXPECT_EQ(bdetest::ReadFile(dir / "l.dbf") + bdetest::ReadFile(dir / "l.dbt"), before);
    EXPECT_EQ(bdetest::Run("ls " + dir.Path()).Out, "l.dbf\nl.dbt\n");
    EXPECT_EQ(t->RecordCount(), 5u);
}

TEST(Cursor, PackAndZapNeedAnExclusiveOpen) {
    TempDir dir;
    // The exclusive handle from Letters is dropped at once so that the shared open can succeed.
    Letters(dir).reset();
    auto shared = TDbfTable::Open(dir / "l.dbf");
    EXPECT_EQ(ErrorCodeOf([&] { shared->Pack(); }), DBIERR_NEEDEXCLACCESS);
    EXPECT_EQ(ErrorCodeOf([&] { shared->Zap(); }), DBIERR_NEEDEXCLACCESS);
    shared.reset();
    auto t = TDbfTable::Open(dir / "l.dbf", {.Exclusive = true});
    t->Zap();
    EXPECT_EQ(t->RecordCount(), 0u);
    // After the zap, the table file is the header plus one byte, and the memo file is a single
    // 512-byte block.
    EXPECT_EQ(bdetest::ReadFile(dir / "l.dbf").size(), size_t(t->HeaderLength()) + 1);
    EXPECT_EQ(bdetest::ReadFile(dir / "l.dbt").size(), 512u);
    TDbfRecord r(t);
    r.SetMemo(1, "after zap");
    // The first record posted after the zap is number 1, and its memo starts at block 1.
    EXPECT_EQ(t->Post(r), 1u);
    EXPECT_EQ(r.MemoBlock(1), 1u);
    // Any other open, even a read-only one, is refused while the exclusive open is held.
    EXPECT_EQ(ErrorCodeOf([&] { TDbfTable::Open(dir / "l.dbf", {.ReadOnly = true}); }), DBIERR_FILELOCKED);
}

TEST(Cursor, ReadAheadServesBothDirections) {
    TempDir dir;
    // 8 + 91 bytes plus the deletion byte make a 100-byte record.
    TDbfTable::Create(dir / "r.dbf", {{"N", 'N', 8}, {"T", 'C', 91}});  // 100-byte records
    auto t = TDbfTable::Open(dir / "r.dbf", {.Exclusive = true});
    const uint32_t total = 2000;
    for (uint32_t i = 1; i <= total; ++i) {
        TDbfRecord r(t);
        r.SetNumber(0, i);
        t->Post(r);
    }
    TDbfCursor c(t);
    TDbfRecord r(t);
    auto expectOn = [&](uint32_t n) {
        ASSERT_EQ(c.GetRecord(r), DBIERR_NONE);
        ASSERT_EQ(c.RecNo(), n);
        ASSERT_EQ(r.GetNumber(0), double(n));
    };
    const std::vector<std::pair<const char*, std::function<void()>>> walks = {
        {"forwards", [&] {
             uint32_t n = 0;
             for (DBIResult e = c.First(); e == DBIERR_NONE; e = c.Next()) expectOn(++n);
             EXPECT_EQ(n, total);
         }},
        {"backwards", [&] {
             uint32_t n = total + 1;
             for (DBIResult e = c.Last(); e == DBIERR_NONE; e = c.Prior()) expectOn(--n);
             EXPECT_EQ(n, 1u);
         }},
        {"a grid scrolled up", [&] {
             // Tops run 1961, 1958, and so on down to 2. The next step wraps the unsigned value
             // far above total, and the second condition catches that to end the loop.
             for (uint32_t top = total - 39; top >= 1 && top <= total; top -= 3) {
                 ASSERT_EQ(c.SetToRecordNo(top), DBIERR_NONE);
                 // Next sits in the increment so each row is checked before stepping; the last row
                 // checked is top + 39, at most 2000.
                 for (uint32_t row = 0; row < 40; ++row, c.Next()) expectOn(top + row);
             }
         }},
    };
    // 2000 records of 100 bytes are about three reads ahead of 64 KB; each walk may take a few
    // more, never one per record or per scroll.
    for (auto& [name, walk] : walks) {
        // RecordReads counts reads of the table file: at most 10 per walk, against 2000 records.
        const uint64_t before = t->RecordReads();
        walk();
        EXPECT_LE(t->RecordReads() - before, 10u) << name;
    }
}
