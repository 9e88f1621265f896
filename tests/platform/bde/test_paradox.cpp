// Paradox tables: value encodings, a table laid out by hand from the format notes, keyed
// order and the primary index, deletes and free blocks, blobs, pack and crash safety.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "bde/paradox.h"
#include "bde/paradox_codec.h"
#include "bde_test_util.h"

using namespace bde;
using bdetest::TempDir;

namespace {

void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int c : v) s += char(c);
    return s;
}

// A table with a short key field and a label, key order when keyed.
std::shared_ptr<TPxTable> MakeKeyed(const std::string& path, int blockKb = 1, int labelLen = 100) {
    TPxTable::Create(path, {{"Code", TPxFieldType::Long}, {"Label", TPxFieldType::Alpha, labelLen}},
                     {.BlockSizeKb = blockKb, .KeyFields = 1});
    return TPxTable::Open(path, {.Exclusive = true});
}

uint32_t Insert(const std::shared_ptr<TPxTable>& t, int code, const std::string& label) {
    TPxRecord r(t);
    r.SetInteger(0, code);
    r.SetText(1, label);
    return t->Post(r);
}

std::vector<int> Codes(const std::shared_ptr<TPxTable>& t) {
    std::vector<int> out;
    TPxRecord r(t);
    for (uint32_t s = 1; s <= t->RecordCount(); ++s) {
        r.Load(s);
        out.push_back(int(*r.GetInteger(0)));
    }
    return out;
}

// Walks the primary index from its root and checks it against the table: every level in key
// order, every upper entry the first key and the count sum of the block it names, level 1 one
// entry per data block in chain order. Returns the number of levels.
int CheckPrimaryIndex(const std::shared_ptr<TPxTable>& t) {
    std::string px = bdetest::ReadFile(t->IndexPath());
    auto u8 = [&](size_t at) { return uint8_t(px.at(at)); };
    auto le16 = [&](size_t at) { return uint16_t(u8(at) | u8(at + 1) << 8); };
    const size_t recLen = le16(0), head = le16(2), block = size_t(u8(5)) * 1024;
    const size_t keyLen = t->KeyLength();
    EXPECT_EQ(u8(4), 1);
    EXPECT_EQ(recLen, keyLen + 6);
    const int levels = u8(0x20);
    struct TEntry {
        std::string Key;
        uint16_t Block;
        int Count;
    };
    auto readBlock = [&](uint16_t no) {
        std::vector<TEntry> out;
        size_t at = head + (no - 1) * block;
        int n = int16_t(le16(at + 4)) / int(recLen) + 1;
        for (int i = 0; i < n; ++i) {
            size_t r = at + 6 + size_t(i) * recLen;
            out.push_back({px.substr(r, keyLen), uint16_t(DecodePxInt(reinterpret_cast<const uint8_t*>(px.data() + r + keyLen), 2)),
                           int(DecodePxInt(reinterpret_cast<const uint8_t*>(px.data() + r + keyLen + 2), 2))});
        }
        return out;
    };
    // Descend level by level, collecting the level-1 entries in order.
    std::vector<TEntry> level = readBlock(le16(0x1E));
    for (int l = levels; l > 1; --l) {
        std::vector<TEntry> lower;
        for (const TEntry& e : level) {
            std::vector<TEntry> child = readBlock(e.Block);
            EXPECT_EQ(child.front().Key, e.Key);
            int sum = 0;
            for (const TEntry& c : child) sum += c.Count;
            EXPECT_EQ(sum, e.Count);
            lower.insert(lower.end(), child.begin(), child.end());
        }
        level = lower;
    }
    // Level 1 against the table: each entry's key is its block's first record, counts add up.
    TPxRecord r(t);
    uint32_t seq = 1;
    for (const TEntry& e : level) {
        r.Load(seq);
        EXPECT_EQ(e.Key, r.GetRaw(0));
        seq += uint32_t(e.Count);
    }
    EXPECT_EQ(seq - 1, t->RecordCount());
    return levels;
}

}  // namespace

TEST(ParadoxCodec, StoredFormsFollowTheFormat) {
    uint8_t b[17];
    // Integers: big-endian with the sign bit flipped; 1 is 80 01, 256 is 81 00, -1 is 7F FF.
    const std::pair<int, std::string> shorts[] = {{1, Bytes({0x80, 0x01})}, {256, Bytes({0x81, 0x00})}, {-1, Bytes({0x7F, 0xFF})}, {-2, Bytes({0x7F, 0xFE})}};
    for (auto& [v, want] : shorts) {
        EncodePxInt(b, 2, v);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), want) << v;
        EXPECT_EQ(DecodePxInt(b, 2), v);
    }
    // Dates: day 1 is 1 January of year 1 (1/1/100 is 36160, 4 May 1996 is 728783).
    EXPECT_EQ(PxDaysOfDate({100, 1, 1}), 36160);
    EXPECT_EQ(PxDaysOfDate({1996, 5, 4}), 728783);
    EXPECT_EQ(PxDaysOfDate({1, 1, 1}), 1);
    for (int64_t d : {1, 36160, 728783, 730120, 3652059}) EXPECT_EQ(PxDaysOfDate(PxDateOfDays(d)), d);
    // Doubles and BCD compare as stored bytes in value order.
    const double values[] = {-1e300, -2.5, -1, -0.001, 0, 1e-9, 1, 2.5, 1e300};
    std::vector<std::string> stored;
    for (double v : values) {
        EncodePxDouble(b, v);
        EXPECT_EQ(DecodePxDouble(b), v);
        stored.emplace_back(reinterpret_cast<char*>(b), 8);
    }
    EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end()));
    const char* decimals[] = {"-99999.99", "-12.50", "-0.01", "0.00", "0.01", "7.25", "123456.78"};
    stored.clear();
    for (const char* v : decimals) {
        ASSERT_TRUE(EncodePxBcd(b, 2, v)) << v;
        EXPECT_EQ(DecodePxBcd(b, 2), v);
        stored.emplace_back(reinterpret_cast<char*>(b), 17);
    }
    EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end()));
    ASSERT_TRUE(EncodePxBcd(b, 2, "-0.004"));  // rounds to zero, which has no sign
    EXPECT_EQ(DecodePxBcd(b, 2), "0.00");
    ASSERT_TRUE(EncodePxBcd(b, 0, "2.5"));  // half away from zero
    EXPECT_EQ(DecodePxBcd(b, 0), "3");
    EXPECT_FALSE(EncodePxBcd(b, 2, "1234567890123456789012345678901.5"));  // 31 integer digits
    EXPECT_FALSE(EncodePxBcd(b, 2, "1e5"));
    // Times and their text.
    EXPECT_EQ(FormatPxTime(45296789), "12:34:56.789");
    EXPECT_EQ(ParsePxTime("12:34:56.789"), 45296789);
    EXPECT_EQ(ParsePxTime("23:59"), 86340000);
    EXPECT_EQ(ParsePxTime("24:00:00"), std::nullopt);
}

// A version 4 table and its blob file built byte by byte from the format notes (not by our
// writer): records, blanks, the code page, a suballocated blob and one in a block of its own.
TEST(ParadoxFile, ReadsATableLaidOutByHand) {
    TempDir dir;
    std::string db(0x800 + 0x400, '\0');
    Put16(db, 0x00, 2 + 10 + 15);  // record: S, A10, M5 (5 + 10)
    Put16(db, 0x02, 0x800);
    db[0x04] = 2;                  // unkeyed
    db[0x05] = 1;                  // 1 KB blocks
    Put32(db, 0x06, 3);
    Put16(db, 0x0A, 1);
    Put16(db, 0x0C, 1);
    Put16(db, 0x0E, 1);
    Put16(db, 0x10, 1);
    Put16(db, 0x21, 3);
    Put32(db, 0x25, 0xFF00FF00);
    db[0x39] = 0x09;
    Put16(db, 0x6A, 437);
    const std::string info = Bytes({0x03, 2, 0x01, 10, 0x0C, 15});
    db.replace(0x78, info.size(), info);
    // Field names at 0x78 + 83 + 6 * fields (the pointers and the 79-byte table name before).
    const size_t names = 0x78 + 83 + 6 * 3;
    const std::string nm = std::string("Num\0Name\0Notes\0", 15);
    db.replace(names, nm.size(), nm);
    db.replace(names + nm.size() + 6, 6, std::string("ascii\0", 6));
    // Block 1: three records, the last one blank; the header's offset of the last record is 2 * 27.
    size_t blk = 0x800;
    Put16(db, blk + 4, 2 * 27);
    std::string r1 = Bytes({0x80, 0x01}) + "one" + std::string(7, '\0') + "twent" + Bytes({0x3F, 0x10, 0, 0, 39, 0, 0, 0, 15, 0});
    std::string r2 = Bytes({0x7F, 0xFF}) + "caf\x82" + std::string(6, '\0') + "aaaaa" + Bytes({0xFF, 0x20, 0, 0, 0x88, 0x13, 0, 0, 1, 0});
    std::string r3(27, '\0');
    db.replace(blk + 6, 81, r1 + r2 + r3);
    bdetest::WriteFile(dir / "hand.db", db);

    std::string mb(0x2000 + 9 + 5000, '\0');
    mb[0] = 0;
    Put16(mb, 1, 1);
    // A suballocated block: entry 3F is 25 03 0F 00 07 (data at 0x250, 3 chunks, 39 bytes).
    mb[0x1000] = 3;
    Put16(mb, 0x1001, 1);
    mb.replace(0x1000 + 12 + 5 * 0x3F, 5, Bytes({0x25, 0x03, 0x0F, 0x00, 0x07}));
    const std::string memo = "twenty-seven plus twelve is thirty-nine";
    mb.replace(0x1250, 39, memo);
    // A blob block of two chunks holding 5000 bytes.
    mb[0x2000] = 2;
    Put16(mb, 0x2001, 2);
    Put32(mb, 0x2003, 5000);
    Put16(mb, 0x2007, 1);
    mb.replace(0x2009, 5000, std::string(5000, 'a'));
    bdetest::WriteFile(dir / "hand.mb", mb);

    auto t = TPxTable::Open(dir / "hand.db", {.ReadOnly = true});
    EXPECT_TRUE(t->OpenReport().empty()) << t->OpenReport().front();
    EXPECT_EQ(t->VersionNumber(), 40);
    EXPECT_EQ(t->CodePage(), 437);
    EXPECT_EQ(t->SortOrder(), "ascii");
    ASSERT_EQ(t->FieldCount(), 3);
    EXPECT_EQ(t->Fields()[2].Name, "Notes");
    EXPECT_EQ(t->Fields()[2].Offset, 12u);
    ASSERT_EQ(t->RecordCount(), 3u);
    TPxRecord r(t);
    r.Load(1);
    EXPECT_EQ(r.GetText(0), "1");
    EXPECT_EQ(r.GetText(1), "one");
    EXPECT_EQ(r.GetMemo(2), memo);
    r.Load(2);
    EXPECT_EQ(r.GetInteger(0), -1);
    EXPECT_EQ(r.GetText(1), "caf\xC3\xA9");  // 0x82 in code page 437
    EXPECT_EQ(r.GetMemo(2), std::string(5000, 'a'));
    r.Load(3);
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(r.IsNull(f)) << f;
}

TEST(ParadoxFile, CreateChecksDefinitions) {
    TempDir dir;
    struct TCase {
        std::vector<TPxFieldDef> Fields;
        TPxCreateOptions Options;
        DBIResult Code;
    } cases[] = {
        {{}, {}, DBIERR_TOOMANYFIELDS},
        {{{"", TPxFieldType::Alpha, 5}}, {}, DBIERR_INVALIDFIELDNAME},
        {{{"abcdefghijklmnopqrstuvwxyz", TPxFieldType::Alpha, 5}}, {}, DBIERR_INVALIDFIELDNAME},
        {{{"A", TPxFieldType::Alpha, 5}, {"a", TPxFieldType::Short}}, {}, DBIERR_NAMENOTUNIQUE},
        {{{"A", TPxFieldType::Alpha, 0}}, {}, DBIERR_INVALIDFLDTYPE},
        {{{"A", TPxFieldType::Alpha, 256}}, {}, DBIERR_INVALIDFLDTYPE},
        {{{"M", TPxFieldType::Memo, 0}}, {}, DBIERR_INVALIDFLDTYPE},
        {{{"B", TPxFieldType::Bcd, 33}}, {}, DBIERR_INVALIDFLDTYPE},
        {{{"L", TPxFieldType::Logical}}, {.Version = 4}, DBIERR_INVALIDFLDTYPE},
        {{{"M", TPxFieldType::Memo, 10}}, {.KeyFields = 1}, DBIERR_INVALIDFLDTYPE},
        {{{"A", TPxFieldType::Alpha, 255}, {"B", TPxFieldType::Alpha, 255}, {"C", TPxFieldType::Alpha, 255},
          {"D", TPxFieldType::Alpha, 255}, {"E", TPxFieldType::Alpha, 255}},
         {.BlockSizeKb = 1},
         DBIERR_RECTOOBIG},
        {{{"A", TPxFieldType::Alpha, 5}}, {.Version = 6}, DBIERR_INVALIDPARAM},
        {{{"A", TPxFieldType::Alpha, 5}}, {.Version = 5, .BlockSizeKb = 16}, DBIERR_INVALIDPARAM},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(bdetest::ErrorCodeOf([&] { TPxTable::Create(dir / "bad.db", cases[i].Fields, cases[i].Options); }), cases[i].Code) << i;
        EXPECT_FALSE(std::ifstream(dir / "bad.db").good()) << i;
    }
    TPxTable::Create(dir / "ok.db", {{"A", TPxFieldType::Alpha, 5}});
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { TPxTable::Create(dir / "ok.db", {{"A", TPxFieldType::Alpha, 5}}); }), DBIERR_FILEEXISTS);
}

TEST(ParadoxFile, ValuesRoundTripAsText) {
    TempDir dir;
    TPxTable::Create(dir / "v.db", {{"A", TPxFieldType::Alpha, 6}, {"D", TPxFieldType::Date}, {"S", TPxFieldType::Short},
                                    {"I", TPxFieldType::Long}, {"C", TPxFieldType::Currency}, {"N", TPxFieldType::Number},
                                    {"L", TPxFieldType::Logical}, {"T", TPxFieldType::Time}, {"TS", TPxFieldType::Timestamp},
                                    {"B", TPxFieldType::Bcd, 3}, {"Y", TPxFieldType::Bytes, 3}, {"G", TPxFieldType::Graphic, 4}});
    auto t = TPxTable::Open(dir / "v.db");
    const std::vector<std::pair<int, std::string>> good = {
        {0, "d\xC3\xA9j\xC3\xA0"}, {1, "2024-02-29"}, {2, "-32767"}, {3, "2147483647"}, {4, "-12.30"},
        {5, "0.1"}, {6, "T"}, {7, "00:00:00.001"}, {8, "0001-01-01 23:59:59.999"}, {9, "-1.250"},
        {10, "00FF10"}, {11, "89504E470D0A"},
    };
    TPxRecord r(t);
    for (auto& [f, text] : good) r.SetText(f, text);
    uint32_t s = t->Post(r);
    TPxRecord back(t);
    back.Load(s);
    for (auto& [f, text] : good) EXPECT_EQ(back.GetText(f), text) << f;
    // Refused values name the field and leave the record as it was.
    const std::vector<std::pair<int, std::string>> bad = {
        {0, "toolong"}, {1, "2023-02-29"}, {2, "32768"}, {2, "1.5"}, {3, "x"}, {6, "maybe"},
        {7, "25:00"}, {9, "1e3"}, {10, "00FF1020"}, {10, "0G"},
    };
    for (auto& [f, text] : bad) {
        EXPECT_EQ(bdetest::ErrorCodeOf([&, f = f, text = text] { back.SetText(f, text); }), DBIERR_INVALIDFLDXFORM) << text;
        EXPECT_EQ(back.GetText(f), good[size_t(f)].second) << text;
    }
    // Blank fields read as null; "" writes a blank.
    back.SetText(5, "");
    back.SetText(6, "F");
    t->Post(back);
    back.Load(s);
    EXPECT_TRUE(back.IsNull(5));
    EXPECT_EQ(back.GetLogical(6), false);
}

TEST(ParadoxFile, AutoIncrementNumbersNewRecordsAndKeepsGivenOnes) {
    TempDir dir;
    TPxTable::Create(dir / "a.db", {{"Id", TPxFieldType::AutoInc}, {"V", TPxFieldType::Short}});
    {
        auto t = TPxTable::Open(dir / "a.db");
        TPxRecord r(t);
        for (int i = 0; i < 3; ++i) {
            r.Clear();
            t->Post(r);
            EXPECT_EQ(r.GetInteger(0), i + 1);
        }
        r.Clear();
        r.SetInteger(0, 10);
        t->Post(r);
    }
    auto t = TPxTable::Open(dir / "a.db");
    EXPECT_EQ(t->AutoIncValue(), 10);  // kept in the header across opens
    TPxRecord r(t);
    t->Post(r);
    EXPECT_EQ(r.GetInteger(0), 11);
}

TEST(ParadoxFile, DeletesMoveRecordsUpAndFreedBlocksAreReused) {
    TempDir dir;
    TPxTable::Create(dir / "d.db", {{"N", TPxFieldType::Long}, {"Pad", TPxFieldType::Alpha, 198}}, {.BlockSizeKb = 1});
    auto t = TPxTable::Open(dir / "d.db", {.Exclusive = true});
    std::optional<TPxRecord> holder(std::in_place, t);  // a record keeps its table open
    TPxRecord& r = *holder;
    for (int i = 1; i <= 40; ++i) {  // 5 records a block: 8 blocks
        r.Clear();
        r.SetInteger(0, i);
        t->Post(r);
    }
    const uint64_t size = bdetest::ReadFile(dir / "d.db").size();
    // Empty the first block and a middle block entirely, and a record of another.
    for (int k = 0; k < 5; ++k) t->DeleteRecord(1);
    for (int k = 0; k < 5; ++k) t->DeleteRecord(11);
    t->DeleteRecord(3);
    std::vector<int> want;
    for (int i = 6; i <= 40; ++i)
        if (!(i >= 16 && i <= 20) && i != 8) want.push_back(i);
    auto codes = [&] {
        std::vector<int> out;
        for (uint32_t s = 1; s <= t->RecordCount(); ++s) {
            r.Load(s);
            out.push_back(int(*r.GetInteger(0)));
        }
        return out;
    };
    EXPECT_EQ(codes(), want);
    // The header still names block 1 as the first, and new blocks come from the free list.
    std::string db = bdetest::ReadFile(dir / "d.db");
    EXPECT_EQ(uint8_t(db[0x0E]), 1);
    for (int i = 41; i <= 50; ++i) {
        r.Clear();
        r.SetInteger(0, i);
        t->Post(r);
        want.push_back(i);
    }
    EXPECT_EQ(bdetest::ReadFile(dir / "d.db").size(), size);
    EXPECT_EQ(codes(), want);
    {
        // What another open finds: the same records, nothing to report.
        holder.reset();
        t.reset();
        auto again = TPxTable::Open(dir / "d.db", {.ReadOnly = true});
        EXPECT_EQ(Codes(again), want);
        EXPECT_TRUE(again->OpenReport().empty());
    }
    t = TPxTable::Open(dir / "d.db", {.Exclusive = true});
    holder.emplace(t);
    // Every record gone, then back.
    while (t->RecordCount()) t->DeleteRecord(t->RecordCount());
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { t->DeleteRecord(1); }), DBIERR_INVALIDRECNO);
    r.Clear();
    r.SetInteger(0, 7);
    EXPECT_EQ(t->Post(r), 1u);
    EXPECT_EQ(codes(), std::vector<int>{7});
}

TEST(ParadoxKeyed, RecordsStayInKeyOrderThroughSplitsUpdatesAndDeletes) {
    TempDir dir;
    auto t = MakeKeyed(dir / "k.db");
    std::set<int> model;
    std::mt19937 rng(5);
    for (int i = 0; i < 700; ++i) {
        int code = int(rng() % 5000) - 2500;
        if (model.count(code)) {
            EXPECT_EQ(bdetest::ErrorCodeOf([&] { Insert(t, code, "dup"); }), DBIERR_KEYVIOL);
            continue;
        }
        uint32_t seq = Insert(t, code, "label " + std::to_string(code));
        model.insert(code);
        EXPECT_EQ(seq, uint32_t(std::distance(model.begin(), model.find(code))) + 1);
    }
    EXPECT_EQ(Codes(t), std::vector<int>(model.begin(), model.end()));
    EXPECT_GE(CheckPrimaryIndex(t), 2);  // 1 KB blocks of index entries: more than one level
    // A changed key moves the record; a key that is taken is refused with nothing changed.
    std::optional<TPxRecord> holder(std::in_place, t);  // a record keeps its table open
    TPxRecord& r = *holder;
    r.Load(1);
    int first = *model.begin();
    r.SetInteger(0, 99999);
    EXPECT_EQ(t->Post(r), t->RecordCount());
    model.erase(first);
    model.insert(99999);
    r.Load(1);
    int taken = *std::next(model.begin());
    r.SetInteger(0, taken);
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { t->Post(r); }), DBIERR_KEYVIOL);
    EXPECT_EQ(Codes(t), std::vector<int>(model.begin(), model.end()));
    // Deletes across the table, then lookups by key.
    for (int k = 0; k < 300; ++k) {
        uint32_t s = 1 + uint32_t(rng() % t->RecordCount());
        r.Load(s);
        model.erase(int(*r.GetInteger(0)));
        t->DeleteRecord(s);
    }
    EXPECT_EQ(Codes(t), std::vector<int>(model.begin(), model.end()));
    CheckPrimaryIndex(t);
    uint8_t key[4];
    for (int code : {*model.begin(), *model.rbegin(), -2501, 0}) {
        EncodePxInt(key, 4, code);
        uint32_t s = t->FindKey(key);
        if (!model.count(code)) {
            EXPECT_EQ(s, 0u);
            continue;
        }
        ASSERT_NE(s, 0u);
        r.Load(s);
        EXPECT_EQ(r.GetInteger(0), code);
    }
    // A stale index is rebuilt by the next writable open, and left alone when current.
    std::string px = t->IndexPath();
    holder.reset();
    t.reset();
    bdetest::WriteFile(px, bdetest::ReadFile(px).substr(0, 0x800));
    t = TPxTable::Open(dir / "k.db");
    ASSERT_EQ(t->OpenReport().size(), 1u);
    EXPECT_NE(t->OpenReport()[0].find("rebuilt"), std::string::npos);
    CheckPrimaryIndex(t);
    t.reset();
    EXPECT_TRUE(TPxTable::Open(dir / "k.db")->OpenReport().empty());
}

TEST(ParadoxBlobs, LeaderSharedBlockAndOwnBlockValuesAndSpaceReuse) {
    TempDir dir;
    TPxTable::Create(dir / "b.db", {{"Id", TPxFieldType::Short}, {"Memo", TPxFieldType::Memo, 8}, {"Bin", TPxFieldType::Blob, 0}});
    auto t = TPxTable::Open(dir / "b.db", {.Exclusive = true});
    TPxRecord r(t);
    const size_t sizes[] = {0, 1, 8, 9, 100, 2048, 2049, 70000};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        r.Clear();
        r.SetInteger(0, int(i));
        r.SetMemo(1, std::string(sizes[i], char('a' + i)));
        r.SetBlob(2, std::string(sizes[i], char(i)));
        t->Post(r);
    }
    auto check = [&](size_t i, size_t n) {
        r.Load(uint32_t(i + 1));
        EXPECT_EQ(r.GetMemo(1), std::string(n, char('a' + i))) << i;
        EXPECT_EQ(r.GetBlob(2), std::string(n, char(i))) << i;
        EXPECT_EQ(r.IsNull(1), n == 0) << i;
    };
    for (size_t i = 0; i < std::size(sizes); ++i) check(i, sizes[i]);
    // A memo up to its leader's length stays in the record.
    r.Load(3);
    EXPECT_EQ(r.GetRaw(1).substr(8, 4), std::string(4, '\0'));
    // Rewriting blobs many times frees the old ones: the file stops growing.
    auto rewrite = [&](int rounds) {
        for (int k = 0; k < rounds; ++k)
            for (uint32_t s = 5; s <= 8; ++s) {
                r.Load(s);
                size_t i = s - 1;
                r.SetMemo(1, std::string(sizes[i], char('a' + i)));
                r.SetBlob(2, std::string(sizes[i], char(i)));
                t->Post(r);
            }
    };
    rewrite(3);
    const size_t grown = bdetest::ReadFile(t->BlobPath()).size();
    rewrite(20);
    EXPECT_LE(bdetest::ReadFile(t->BlobPath()).size(), grown);
    for (size_t i = 0; i < std::size(sizes); ++i) check(i, sizes[i]);
    // A copy of a record gets blobs of its own: deleting the original leaves the copy whole.
    r.Load(8);
    r.MakeNew();
    uint32_t copy = t->Post(r);
    t->DeleteRecord(8);
    r.Load(copy - 1);
    EXPECT_EQ(r.GetBlob(2), std::string(70000, char(7)));
    // A pack keeps every value and drops the freed space.
    t->Pack();
    r.Load(t->RecordCount());
    EXPECT_EQ(r.GetMemo(1), std::string(70000, 'h'));
    EXPECT_LT(bdetest::ReadFile(t->BlobPath()).size(), grown);
}

TEST(ParadoxFile, DamagedFilesRaiseClearErrors) {
    TempDir dir;
    TPxTable::Create(dir / "t.db", {{"N", TPxFieldType::Long}, {"M", TPxFieldType::Memo, 1}}, {.BlockSizeKb = 1});
    {
        auto t = TPxTable::Open(dir / "t.db");
        TPxRecord r(t);
        for (int i = 0; i < 200; ++i) {
            r.Clear();
            r.SetInteger(0, i);
            r.SetMemo(1, std::string(50, 'x'));
            t->Post(r);
        }
    }
    const std::string good = bdetest::ReadFile(dir / "t.db"), goodMb = bdetest::ReadFile(dir / "t.mb");
    struct TCase {
        const char* What;
        std::function<void(std::string&)> Damage;
        DBIResult Code;
    } cases[] = {
        {"header size past the file", [](std::string& b) { Put16(b, 2, 0xF000); }, DBIERR_HEADERCORRUPT},
        {"record size off", [](std::string& b) { Put16(b, 0, 99); }, DBIERR_HEADERCORRUPT},
        {"a primary index", [](std::string& b) { b[4] = 1; }, DBIERR_NOTSUPPORTED},
        {"block size code", [](std::string& b) { b[5] = 0; }, DBIERR_HEADERCORRUPT},
        {"encrypted", [](std::string& b) { Put32(b, 0x5C, 0x1234); }, DBIERR_NOTSUPPORTED},
        {"block count", [](std::string& b) { Put16(b, 0x800 + 4, 999); }, DBIERR_FILECORRUPT},
        {"too short", [](std::string& b) { b.resize(40); }, DBIERR_HEADERCORRUPT},
        // Long enough for the oldest header, not for this version's fixed part.
        {"header shorter than its version", [](std::string& b) { Put16(b, 2, 0x66); }, DBIERR_HEADERCORRUPT},
    };
    for (auto& c : cases) {
        std::string bad = good;
        c.Damage(bad);
        bdetest::WriteFile(dir / "t.db", bad);
        EXPECT_EQ(bdetest::ErrorCodeOf([&] { TPxTable::Open(dir / "t.db"); }), c.Code) << c.What;
    }
    // A chain that loops or points out of the file is cut there and reported.
    std::string loop = good;
    Put16(loop, 0x800 + 0x400, 1);  // block 2 links back to block 1
    bdetest::WriteFile(dir / "t.db", loop);
    {
        auto t = TPxTable::Open(dir / "t.db", {.ReadOnly = true});
        EXPECT_LT(t->RecordCount(), 200u);
        EXPECT_FALSE(t->OpenReport().empty());
    }
    // A damaged blob pointer fails that value only.
    bdetest::WriteFile(dir / "t.db", good);
    std::string mb = goodMb;
    mb[0x1000 + 12 + 5 * 0x3F + 4] = 0;  // the first blob's entry: deleted
    bdetest::WriteFile(dir / "t.mb", mb);
    auto t = TPxTable::Open(dir / "t.db", {.ReadOnly = true});
    TPxRecord r(t);
    r.Load(1);
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { r.GetMemo(1); }), DBIERR_MEMOCORRUPT);
    r.Load(2);
    EXPECT_EQ(r.GetMemo(1), std::string(50, 'x'));
}

TEST(ParadoxSharing, OpensSeeEachOthersWritesAndExclusiveExcludes) {
    TempDir dir;
    auto a = MakeKeyed(dir / "s.db");
    a.reset();
    a = TPxTable::Open(dir / "s.db");
    auto b = TPxTable::Open(dir / "s.db");
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { TPxTable::Open(dir / "s.db", {.Exclusive = true}); }), DBIERR_FILELOCKED);
    for (int i = 0; i < 100; ++i) Insert(i % 2 ? a : b, i * 3 % 100, "x");
    EXPECT_EQ(a->Refresh(), 100u);
    EXPECT_EQ(b->Refresh(), 100u);
    std::vector<int> want(100);
    for (int i = 0; i < 100; ++i) want[size_t(i)] = i;
    EXPECT_EQ(Codes(a), want);
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { a->Pack(); }), DBIERR_NEEDEXCLACCESS);
    b->DeleteRecord(1);
    a->Refresh();
    EXPECT_EQ(Codes(a).front(), 1);

    // An update finds its record by key after another open moved it; one changed or deleted
    // since it was read is refused, and nothing is written.
    TPxRecord ra(a), rb(b);
    ra.Load(50);  // code 50
    Insert(b, -5, "before");
    ra.SetText(1, "updated");
    a->Post(ra);
    b->Refresh();
    rb.Load(51);
    EXPECT_EQ(rb.GetInteger(0), 50);
    EXPECT_EQ(rb.GetText(1), "updated");
    ra.Load(10);
    rb.Load(10);
    rb.SetText(1, "b was here");
    b->Post(rb);
    ra.SetText(1, "a was here");
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { a->Post(ra); }), DBIERR_RECMOVED);
    ra.Load(11);
    b->DeleteRecord(11);
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { a->Post(ra); }), DBIERR_RECMOVED);
    a->Refresh();
    ra.Load(10);
    EXPECT_EQ(ra.GetText(1), "b was here");
}

// Writers killed at random moments leave a table that opens, reads in full and in order,
// and whose records are each whole.
TEST(ParadoxCrash, KilledWritersLeaveAWholeTable) {
    TempDir dir;
    auto t = MakeKeyed(dir / "c.db", 1, 40);
    t.reset();
    std::mt19937 rng(11);
    for (int round = 0; round < 8; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            auto w = TPxTable::Open(dir / "c.db");
            TPxRecord r(w);
            std::mt19937 g{unsigned(round)};
            for (;;) {
                int code = int(g() % 100000);
                if (w->RecordCount() > 100 && g() % 3 == 0) {
                    w->DeleteRecord(1 + g() % w->RecordCount());
                    continue;
                }
                r.Clear();
                r.SetInteger(0, code);
                r.SetText(1, "check " + std::to_string(code * 7));
                try {
                    w->Post(r);
                } catch (const vcl::EDBEngineError&) {
                }
            }
        }
        usleep(20000 + useconds_t(rng() % 50000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        auto c = TPxTable::Open(dir / "c.db");
        TPxRecord r(c);
        int last = -1;
        for (uint32_t s = 1; s <= c->RecordCount(); ++s) {
            r.Load(s);
            int code = int(*r.GetInteger(0));
            ASSERT_GT(code, last) << "round " << round << " record " << s;
            ASSERT_EQ(r.GetText(1), "check " + std::to_string(code * 7));
            last = code;
        }
        CheckPrimaryIndex(c);
    }
}

TEST(ParadoxPack, InterruptedPacksLeaveTheOldOrTheNewTable) {
    TempDir dir;
    TPxTable::Create(dir / "p.db", {{"N", TPxFieldType::Long}, {"M", TPxFieldType::Memo, 1}});
    {
        auto t = TPxTable::Open(dir / "p.db", {.Exclusive = true});
        TPxRecord r(t);
        for (int i = 1; i <= 30; ++i) {
            r.Clear();
            r.SetInteger(0, i);
            r.SetMemo(1, std::string(3000, char('a' + i % 26)));
            t->Post(r);
        }
        for (int i = 0; i < 10; ++i) t->DeleteRecord(1);
    }
    auto sh = [&](const std::string& cmd) { ASSERT_EQ(bdetest::Run("cd " + dir.Path() + " && " + cmd).Status, 0) << cmd; };
    sh("cp p.db old.db && cp p.mb old.mb");
    TPxTable::Open(dir / "p.db", {.Exclusive = true})->Pack();
    sh("mv p.db new.db && mv p.mb new.mb");
    const std::string marker = dir / "p.db.pack-commit";
    const std::string lines = dir / "p.mb.packing\t" + dir / "p.mb\n" + dir / "p.db.packing\t" + dir / "p.db\n";
    auto verify = [&](uint32_t count) {
        auto t = TPxTable::Open(dir / "p.db");
        ASSERT_EQ(t->RecordCount(), count);
        TPxRecord r(t);
        for (uint32_t s = 1; s <= count; ++s) {
            r.Load(s);
            int n = int(*r.GetInteger(0));
            EXPECT_EQ(r.GetMemo(1), std::string(3000, char('a' + n % 26)));
        }
        EXPECT_EQ(bdetest::Run("ls " + dir.Path() + " | grep -c -e packing -e pack-commit").Out, "0\n");
    };
    // Died between the renames: the open finishes the pack.
    sh("cp old.db p.db && cp new.mb p.mb && cp new.db p.db.packing");
    bdetest::WriteFile(marker, lines + "end\n");
    verify(20);
    // Died while writing the marker: the old table stays.
    sh("cp old.db p.db && cp old.mb p.mb && cp new.db p.db.packing && cp new.mb p.mb.packing");
    bdetest::WriteFile(marker, lines.substr(0, lines.size() - 5));
    verify(20);
    EXPECT_EQ(bdetest::ReadFile(dir / "p.db"), bdetest::ReadFile(dir / "old.db"));
    // Empty keeps the structure and drops every record and blob.
    auto t = TPxTable::Open(dir / "p.db", {.Exclusive = true});
    t->Empty();
    EXPECT_EQ(t->RecordCount(), 0u);
    EXPECT_EQ(bdetest::ReadFile(dir / "p.mb").size(), 4096u);
    t.reset();
    verify(0);
}

// Secondary index files beside a table: changing it would leave them wrong for the programs
// that use them, so the table opens read-only and says why.
TEST(ParadoxFile, UnreadableSecondaryIndexesMakeTheTableReadOnly) {
    TempDir dir;
    TPxTable::Create(dir / "s.db", {{"N", TPxFieldType::Short}, {"Name", TPxFieldType::Alpha, 5}});
    bdetest::WriteFile(dir / "S.X02", "x");
    {
        auto t = TPxTable::Open(dir / "s.db");
        EXPECT_TRUE(t->ReadOnly());
        ASSERT_EQ(t->OpenReport().size(), 1u);
        EXPECT_NE(t->OpenReport()[0].find("S.X02 cannot be read"), std::string::npos) << t->OpenReport()[0];
        TPxRecord r(t);
        EXPECT_EQ(bdetest::ErrorCodeOf([&] { t->Post(r); }), DBIERR_TABLEREADONLY);
    }
    ::unlink((dir / "S.X02").c_str());
    bdetest::WriteFile(dir / "s.yg0", "x");  // an index's index without its records: ignored
    bdetest::WriteFile(dir / "s.xyz", "x");  // not an index name
    EXPECT_FALSE(TPxTable::Open(dir / "s.db")->ReadOnly());
}
