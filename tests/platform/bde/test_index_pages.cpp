// Orders served straight from the index pages (agreeing with the loaded run, damage met on the
// way), and an exclusive open's index writes held back until Flush or close.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "bde/cursor.h"
#include "bde/index.h"
#include "bde_test_util.h"

using namespace bde;
using bdetest::ErrorCodeOf;
using bdetest::ReadFile;
using bdetest::TempDir;
using bdetest::WriteFile;

namespace {

uint32_t Get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

TIndexTagDef Def(std::string name, std::string expr, std::string cond = "", bool unique = false, bool descending = false) {
    TIndexTagDef d;
    d.Name = std::move(name);
    d.Expression = std::move(expr);
    d.ForCondition = std::move(cond);
    d.Unique = unique;
    d.Descending = descending;
    return d;
}

const char* const kNames[] = {"", "a", "ab", "abc", "b", "ba", "bb", "c", "m", "zz", "ca", "cab"};

// NAME C 8, QTY N 6 1: n records with few distinct keys, so that equal keys run across leaves;
// some deleted. Tags: ascending, descending, unique, with a FOR condition, and an .NDX.
void MakeTable(TempDir& dir, uint32_t n, unsigned seed) {
    TDbfTable::Create(dir / "p.dbf", {{"NAME", 'C', 8}, {"QTY", 'N', 6, 1}});
    auto t = TDbfTable::Open(dir / "p.dbf", {.Exclusive = true});
    std::mt19937 rng(seed);
    TDbfRecord r(t);
    t->BeginBatch();
    for (uint32_t i = 0; i < n; ++i) {
        r.Clear();
        r.SetText(0, kNames[rng() % std::size(kNames)]);
        if (rng() % 8) r.SetNumber(1, double(int(rng() % 61) - 30) / 2);
        t->Post(r);
    }
    t->EndBatch();
    for (uint32_t i = 1; i <= n; i += 7) t->SetDeleted(i, true);
    t->AddTag(Def("NAME", "NAME"));
    t->AddTag(Def("QTYD", "QTY", "", false, true));
    t->AddTag(Def("UNAME", "NAME", "", true));
    t->AddTag(Def("POS", "NAME", "QTY > 0"));
    t->CreateNdx(dir / "qty.ndx", Def("QTY", "QTY"));
}

std::vector<uint32_t> Walk(TDbfCursor& c, bool backwards = false) {
    std::vector<uint32_t> r;
    for (DBIResult e = backwards ? c.Last() : c.First(); e == DBIERR_NONE; e = backwards ? c.Prior() : c.Next())
        r.push_back(c.RecNo());
    return r;
}

// A random key for a tag: an existing name, a prefix of one or a name between; a number.
std::string RandomKey(TIndexTag& tag, std::mt19937& rng) {
    if (tag.GetKeyType() == TKeyType::Numeric) return tag.EncodeText(std::to_string(double(int(rng() % 71) - 35) / 2));
    static const char* extra[] = {"aa", "bc", "d", "zzz", "ca", "0"};
    return tag.EncodeText(rng() % 3 ? kNames[rng() % std::size(kNames)] : extra[rng() % std::size(extra)]);
}

}  // namespace

TEST(IndexPages, PageServedOrdersAgreeWithTheLoadedRun) {
    TempDir dir;
    MakeTable(dir, 3000, 11);  // about 40 leaves per tag: trees of two levels
    auto paged = TDbfTable::Open(dir / "p.dbf", {.ReadOnly = true});
    auto loaded = TDbfTable::Open(dir / "p.dbf", {.ReadOnly = true});
    paged->OpenNdx(dir / "qty.ndx");
    loaded->OpenNdx(dir / "qty.ndx");
    using M = TDbfCursor::TSeekMode;
    std::mt19937 rng(3);
    for (const char* name : {"NAME", "QTYD", "UNAME", "POS", "QTY"}) {
        SCOPED_TRACE(name);
        auto pt = paged->FindTag(name);
        auto lt = loaded->FindTag(name);
        lt->HoldInMemory();
        TDbfCursor p(paged), l(loaded);
        p.SetOrder(pt);
        l.SetOrder(lt);
        ASSERT_TRUE(pt->ServedFromPages());
        ASSERT_FALSE(lt->ServedFromPages());
        for (bool showDeleted : {false, true}) {
            p.SetShowDeleted(showDeleted);
            l.SetShowDeleted(showDeleted);
            for (bool flipped : {false, true}) {
                p.SetFlipped(flipped);
                l.SetFlipped(flipped);
                ASSERT_EQ(Walk(p), Walk(l));
                ASSERT_EQ(Walk(p, true), Walk(l, true));
            }
            p.SetFlipped(false);
            l.SetFlipped(false);
        }
        // Seeks, then a few steps either way from where they land.
        for (int i = 0; i < 150; ++i) {
            std::string key = RandomKey(*pt, rng);
            M mode = M(rng() % 3);
            if (mode == M::Partial && pt->GetKeyType() != TKeyType::Character) mode = M::Exact;
            ASSERT_EQ(p.Seek(key, mode), l.Seek(key, mode)) << i;
            ASSERT_EQ(p.RecNo(), l.RecNo()) << i;
            int dir = rng() % 2 ? 1 : -1;
            for (int k = 0; k < 5 && p.OnRecord(); ++k) {
                DBIResult a = dir > 0 ? p.Next() : p.Prior(), b = dir > 0 ? l.Next() : l.Prior();
                ASSERT_EQ(a, b) << i << " step " << k;
                ASSERT_EQ(p.RecNo(), l.RecNo()) << i << " step " << k;
            }
        }
        // Ranges by value: inclusive or not, partial bounds, one end open.
        for (int i = 0; i < 60; ++i) {
            std::string a = RandomKey(*pt, rng), b = RandomKey(*pt, rng);
            if (pt->Compare(a, b) > 0) std::swap(a, b);
            const bool partial = pt->GetKeyType() == TKeyType::Character && rng() % 3 == 0;
            TDbfCursor::TKeyBound lo{rng() % 5 != 0, a, rng() % 2 == 0, partial};
            TDbfCursor::TKeyBound hi{rng() % 5 != 0, b, rng() % 2 == 0, partial};
            p.SetRange(lo, hi);
            l.SetRange(lo, hi);
            ASSERT_EQ(Walk(p), Walk(l)) << i;
            ASSERT_EQ(Walk(p, true), Walk(l, true)) << i;
            std::string key = RandomKey(*pt, rng);
            ASSERT_EQ(p.Seek(key, M::Soft), l.Seek(key, M::Soft)) << i;
            ASSERT_EQ(p.RecNo(), l.RecNo()) << i;
        }
        p.ClearRange();
        l.ClearRange();
        EXPECT_TRUE(pt->ServedFromPages()) << "nothing above needed the whole tag";
        // Record numbers (one that a unique or FOR tag may lack, one in the order), then a key
        // number: the walk goes on from the same entry.
        ASSERT_EQ(l.Last(), DBIERR_NONE);
        for (uint32_t rec : {1500u, l.RecNo()}) {
            ASSERT_EQ(p.SetToRecordNo(rec), l.SetToRecordNo(rec));
            ASSERT_EQ(p.Prior(), l.Prior()) << rec;
            ASSERT_EQ(p.RecNo(), l.RecNo()) << rec;
        }
        ASSERT_EQ(p.GetKeyNumber(), l.GetKeyNumber());
        ASSERT_EQ(p.GetKeyCount(), l.GetKeyCount());
        ASSERT_EQ(p.Next(), l.Next());
        ASSERT_EQ(p.RecNo(), l.RecNo());
        // Key numbers and relative positions come from counts of the pages, in ranges too.
        for (int i = 0; i < 40; ++i) {
            if (i == 20) {
                std::string a = RandomKey(*pt, rng), b = RandomKey(*pt, rng);
                if (pt->Compare(a, b) > 0) std::swap(a, b);
                p.SetRange({true, a, true, false}, {true, b, false, false});
                l.SetRange({true, a, true, false}, {true, b, false, false});
            }
            const uint32_t count = l.GetKeyCount();
            ASSERT_EQ(p.GetKeyCount(), count) << i;
            const uint32_t k = 1 + uint32_t(rng() % (count + 2));
            ASSERT_EQ(p.SetToKeyNumber(k), l.SetToKeyNumber(k)) << i;
            ASSERT_EQ(p.RecNo(), l.RecNo()) << i;
            ASSERT_EQ(p.GetKeyNumber(), l.GetKeyNumber()) << i;
            const double f = double(rng() % 1001) / 1000;
            ASSERT_EQ(p.SetRelativePosition(f), l.SetRelativePosition(f)) << i;
            ASSERT_EQ(p.RecNo(), l.RecNo()) << i;
            ASSERT_EQ(p.GetRelativePosition(), l.GetRelativePosition()) << i;
            ASSERT_EQ(p.Prior(), l.Prior()) << i;
            ASSERT_EQ(p.RecNo(), l.RecNo()) << i;
        }
        p.ClearRange();
        l.ClearRange();
        EXPECT_TRUE(pt->ServedFromPages()) << "key numbers need no entries in memory";
    }
}

TEST(IndexPages, AWalkGoesOnFromItsEntryWhenAnotherOpenReplacesTheFile) {
    TempDir dir;
    MakeTable(dir, 600, 21);
    auto a = TDbfTable::Open(dir / "p.dbf"), b = TDbfTable::Open(dir / "p.dbf");
    TDbfCursor c(a);
    c.SetOrder(a->FindTag("NAME"));
    ASSERT_EQ(c.First(), DBIERR_NONE);
    for (int i = 0; i < 250; ++i) ASSERT_EQ(c.Next(), DBIERR_NONE);
    const uint32_t at = c.RecNo();
    TDbfRecord r(b);
    for (int direction : {1, -1}) {
        // The other open adds keys before and after the entry and moves another record's key,
        // replacing the file; a refresh (here by a count) makes this open reread it, and the
        // walk loses its place.
        for (const char* name : {"a", "m", "zz"}) {
            r.Clear();
            r.SetText(0, name);
            b->Post(r);
        }
        r.Load(at == 300 ? 301 : 300);
        r.SetText(0, direction > 0 ? "bb" : "ca");
        b->Post(r);
        c.RecordCount();
        ASSERT_TRUE(c.GetOrder()->ServedFromPages());
        // What a cursor over the loaded run of a fresh open walks from the same record.
        auto fresh = TDbfTable::Open(dir / "p.dbf", {.ReadOnly = true});
        TDbfCursor l(fresh);
        l.SetOrder(fresh->FindTag("NAME"));
        fresh->FindTag("NAME")->HoldInMemory();
        ASSERT_EQ(l.SetToRecordNo(at), DBIERR_NONE);
        std::vector<uint32_t> want, got;
        for (DBIResult e = direction > 0 ? l.Next() : l.Prior(); e == DBIERR_NONE; e = direction > 0 ? l.Next() : l.Prior())
            want.push_back(l.RecNo());
        for (DBIResult e = direction > 0 ? c.Next() : c.Prior(); e == DBIERR_NONE; e = direction > 0 ? c.Next() : c.Prior())
            got.push_back(c.RecNo());
        EXPECT_EQ(got, want) << direction;
        EXPECT_GT(want.size(), 100u);
        ASSERT_EQ(c.SetToRecordNo(at), DBIERR_NONE);  // back on the entry for the other direction
    }
}

TEST(IndexPages, ADamagedPageMetOnASeekIsReportedAndNeverServed) {
    TempDir dir;
    MakeTable(dir, 3000, 5);
    const std::string good = ReadFile(dir / "p.mdx");
    // The NAME tag's header is the first tag header (page 4); its leaves follow in key order and
    // its root, above one level of leaves, comes last. Item: record number + 8 key bytes.
    const uint32_t root = Get32(good, 4 * 512);
    const size_t rootAt = size_t(root) * 512, lastLeafAt = size_t(root - 2) * 512, item = 12;
    ASSERT_GT(Get32(good, rootAt), 10u) << "a two-level tree";
    const uint32_t n = Get32(good, rootAt);
    const size_t lastChild = rootAt + 8 + n * item;
    ASSERT_EQ(Get32(good, lastChild), root - 2);
    struct {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* message;
    } cases[] = {
        {"count", [&](std::string& b) { Put32(b, lastLeafAt, 500); }, "room for"},
        {"order", [&](std::string& b) { std::memcpy(&b[lastLeafAt + 8 + 4], "zzzzzzzz", 8); }, "order"},
        {"record 0", [&](std::string& b) { Put32(b, lastLeafAt + 8 + item * 2, 0); }, "record 0"},
        {"outside", [&](std::string& b) { Put32(b, lastChild, 999999); }, "outside the file"},
        {"twice", [&](std::string& b) { Put32(b, lastChild, root); }, "reached twice"},
        {"separator", [&](std::string& b) { std::memcpy(&b[lastChild - item + 4], "zzzzzzzz", 8); }, "separator"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = good;
        c.damage(b);
        WriteFile(dir / "p.mdx", b);
        auto t = TDbfTable::Open(dir / "p.dbf");
        auto tag = t->FindTag("NAME");
        TDbfCursor cur(t);
        ASSERT_NO_THROW(cur.SetOrder(tag));  // the first leaf is sound
        std::string message;
        try {
            // Past every key: the descent ends in the last leaf.
            cur.Seek(tag->EncodeText("zzz"), TDbfCursor::TSeekMode::Soft);
            ADD_FAILURE() << "the damaged page was served";
        } catch (const vcl::EDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), DBIERR_INDEXCORRUPT);
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(t->ProductionIndex()->GetProblem(), "");
        // The whole file is unusable now: no order, no seek, no write; the file is untouched.
        EXPECT_EQ(ErrorCodeOf([&] { cur.First(); }), DBIERR_INDEXCORRUPT);
        EXPECT_EQ(ErrorCodeOf([&] { TDbfCursor(t).SetOrder(t->FindTag("QTYD")); }), DBIERR_INDEXCORRUPT);
        TDbfRecord r(t);
        r.SetText(0, "x");
        EXPECT_EQ(ErrorCodeOf([&] { t->Post(r); }), DBIERR_INDEXCORRUPT);
        EXPECT_EQ(ReadFile(dir / "p.mdx"), b);
    }
}

TEST(IndexPages, AnExclusiveOpenWritesItsIndexAtFlushAndAKillLeavesItRebuilt) {
    TempDir dir;
    MakeTable(dir, 400, 9);
    const std::string mdx = dir / "p.mdx";
    auto markOf = [&] { return ReadFile(mdx).at(47); };
    {
        auto t = TDbfTable::Open(dir / "p.dbf", {.Exclusive = true});
        TDbfRecord r(t);
        r.Load(5);
        r.SetText(0, "zzzz");
        t->Post(r);
        EXPECT_EQ(markOf(), 1) << "held back: the file on disk says a write is under way";
        r.Clear();
        r.SetText(0, "aaaa");
        t->Post(r);
        TDbfCursor c(t);
        c.SetOrder(t->FindTag("NAME"));
        ASSERT_EQ(c.Seek(c.GetOrder()->EncodeText("aaaa"), TDbfCursor::TSeekMode::Exact), DBIERR_NONE);
        EXPECT_EQ(c.RecNo(), 401u);
        t->Flush();
        EXPECT_EQ(markOf(), 0);
        const std::string flushed = ReadFile(mdx);
        t->Reindex();
        EXPECT_EQ(ReadFile(mdx), flushed) << "a rebuild gives the maintained bytes";
        r.Load(6);
        r.SetText(0, "m");
        t->Post(r);
        EXPECT_EQ(markOf(), 1);
    }
    EXPECT_EQ(markOf(), 0) << "closing writes it";
    {
        auto t = TDbfTable::Open(dir / "p.dbf");
        EXPECT_FALSE(t->ProductionIndex()->WasRebuilt());
        TDbfCursor c(t);
        c.SetOrder(t->FindTag("NAME"));
        ASSERT_EQ(c.Seek(c.GetOrder()->EncodeText("zzzz"), TDbfCursor::TSeekMode::Exact), DBIERR_NONE);
        EXPECT_EQ(c.RecNo(), 5u);
    }

    // Killed after its writes: the next open finds the mark and rebuilds, with the writes in.
    pid_t pid = fork();
    if (pid == 0) {
        auto t = TDbfTable::Open(dir / "p.dbf", {.Exclusive = true});
        TDbfRecord r(t);
        r.Load(7);
        r.SetText(0, "zzzzzzzz");
        t->Post(r);
        r.Clear();
        r.SetText(0, "0000");
        t->Post(r);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(markOf(), 1);
    auto t = TDbfTable::Open(dir / "p.dbf");
    ASSERT_EQ(t->ProductionIndex()->GetProblem(), "");
    EXPECT_TRUE(t->ProductionIndex()->WasRebuilt());
    EXPECT_EQ(markOf(), 0);
    TDbfCursor c(t);
    c.SetOrder(t->FindTag("NAME"));
    ASSERT_EQ(c.Seek(c.GetOrder()->EncodeText("0000"), TDbfCursor::TSeekMode::Exact), DBIERR_NONE);
    EXPECT_EQ(c.RecNo(), 402u);
    ASSERT_EQ(c.Seek(c.GetOrder()->EncodeText("zzzzzzzz"), TDbfCursor::TSeekMode::Exact), DBIERR_NONE);
    EXPECT_EQ(c.RecNo(), 7u);
    t->ProductionIndex()->CheckStructure();
}
