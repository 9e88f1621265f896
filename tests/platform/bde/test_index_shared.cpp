// Shared opens change index pages in place: deep trees through splits, emptied leaves and
// root changes against a model, only the touched pages rewritten, freed blocks used again,
// readers in another process while a writer changes the pages, and a mark left by a crash
// found by an open reader.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "bde/cursor.h"
#include "bde/index.h"
#include "bde_test_util.h"

using namespace bde;
using bdetest::ReadFile;
using bdetest::TempDir;

namespace {

uint32_t Get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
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

uint64_t InodeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return uint64_t(st.st_ino);
}

// KEY C 100 keeps 8 keys to an .MDX page and 3 to an .NDX block, so a few hundred records
// make trees four and more levels deep.
struct TRow {
    std::string Key;
    int Num = 0;
};

std::string Padded(const std::string& k) {
    std::string s = k;
    s.resize(100, ' ');
    return s;
}

// Expected orders: by key, then record; the unique tag keeps each key's first record; the FOR
// tag only records with NUM > 0; NUMD by NUM descending.
std::vector<uint32_t> Expected(const std::string& tag, const std::vector<TRow>& rows) {
    std::vector<uint32_t> recs;
    for (uint32_t i = 0; i < rows.size(); ++i)
        if (tag != "POS" || rows[i].Num > 0) recs.push_back(i + 1);
    if (tag == "NUMD") {
        std::stable_sort(recs.begin(), recs.end(), [&](uint32_t a, uint32_t b) { return rows[a - 1].Num > rows[b - 1].Num; });
        return recs;
    }
    std::stable_sort(recs.begin(), recs.end(), [&](uint32_t a, uint32_t b) { return Padded(rows[a - 1].Key) < Padded(rows[b - 1].Key); });
    if (tag != "UKEY") return recs;
    std::vector<uint32_t> firsts;
    for (uint32_t r : recs)
        if (firsts.empty() || rows[firsts.back() - 1].Key != rows[r - 1].Key) firsts.push_back(r);
    return firsts;
}

std::vector<uint32_t> PageOrder(const std::shared_ptr<TIndexTag>& tag) {
    std::vector<uint32_t> r;
    TIndexPageWalk w(tag);
    for (bool ok = w.First(); ok; ok = w.Next()) r.push_back(w.RecNo());
    return r;
}

void MakeWideTable(TempDir& dir) {
    TDbfTable::Create(dir / "w.dbf", {{"KEY", 'C', 100}, {"NUM", 'N', 6, 0}});
    auto t = TDbfTable::Open(dir / "w.dbf", {.Exclusive = true});
    t->AddTag(Def("KEY", "KEY"));
    t->AddTag(Def("UKEY", "KEY", "", true));
    t->AddTag(Def("POS", "KEY", "NUM > 0"));
    t->AddTag(Def("NUMD", "NUM", "", false, true));
    t->CreateNdx(dir / "wkey.ndx", Def("WKEY", "KEY"));
}

const char* const kTags[] = {"KEY", "UKEY", "POS", "NUMD", "WKEY"};

}  // namespace

TEST(SharedIndexPages, DeepTreesAgreeWithAModelThroughSplitsEmptiedLeavesAndRootChanges) {
    TempDir dir;
    MakeWideTable(dir);
    auto t = TDbfTable::Open(dir / "w.dbf");
    t->OpenNdx(dir / "wkey.ndx");
    auto recp = std::make_unique<TDbfRecord>(t);
    std::vector<TRow> rows;
    std::mt19937 rng(20261213);
    auto post = [&](uint32_t n, const TRow& row) {
        TDbfRecord& rec = *recp;
        if (n == 0) rec.Clear();
        else rec.Load(n);
        rec.SetText(0, row.Key);
        rec.SetNumber(1, row.Num);
        t->Post(rec);
        if (n == 0) rows.push_back(row);
        else rows[n - 1] = row;
    };
    auto check = [&](const std::string& what) {
        for (const char* name : kTags) {
            auto tag = t->FindTag(name);
            ASSERT_TRUE(tag->ServedFromPages()) << name;
            const std::vector<uint32_t> want = Expected(name, rows);
            ASSERT_EQ(PageOrder(tag), want) << name << " after " << what;
            // Key numbers from the counts of the pages, kept up to date by this open's writes.
            ASSERT_EQ(tag->KeyCount(), want.size()) << name << " after " << what;
            for (uint32_t i = 0; i < want.size(); i += 7) ASSERT_EQ(tag->RecNoAt(i), want[i]) << name << " after " << what;
        }
        for (auto& f : t->IndexFiles()) ASSERT_NO_THROW(f->CheckStructure()) << what;
    };
    auto randomRow = [&] {
        char k[16];
        std::snprintf(k, sizeof k, "k%02u", unsigned(rng() % 40));
        return TRow{k, int(rng() % 21) - 10};
    };
    for (int step = 0; step < 500; ++step) {
        if (rows.empty() || rng() % 3) post(0, randomRow());
        else post(1 + uint32_t(rng() % rows.size()), randomRow());
        if (step % 50 == 49) check("step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
    // Batches: a small one changes the pages, a large one goes on in memory and writes the
    // files whole at its end.
    for (int size : {60, 700}) {
        t->BeginBatch();
        for (int i = 0; i < size; ++i) {
            if (rng() % 2) post(0, randomRow());
            else post(1 + uint32_t(rng() % rows.size()), randomRow());
        }
        t->EndBatch();
        check("a batch of " + std::to_string(size));
        if (HasFatalFailure()) return;
    }
    // Every key moves to the end and back: leaves empty and leave their parents, the trees
    // shrink, and the blocks given back are used again.
    const std::string mdx = dir / "w.mdx";
    std::vector<TRow> saved = rows;
    for (uint32_t n = 1; n <= rows.size(); ++n) post(n, {"zzz", rows[n - 1].Num});
    check("moving every key to the end");
    const uint32_t freedAfterDrain = Get32(ReadFile(mdx), 40);
    EXPECT_GT(freedAfterDrain, 0u);
    const size_t sizeAfterDrain = ReadFile(mdx).size();
    for (uint32_t n = 1; n <= rows.size(); ++n) post(n, saved[n - 1]);
    check("moving them back");
    EXPECT_LE(ReadFile(mdx).size(), sizeAfterDrain);  // the new pages came from the free ones
    // A rebuild gives the same orders (its layout may differ).
    recp.reset();
    t.reset();
    {
        auto x = TDbfTable::Open(dir / "w.dbf", {.Exclusive = true});
        x->OpenNdx(dir / "wkey.ndx");
        x->Reindex();
    }
    t = TDbfTable::Open(dir / "w.dbf");
    t->OpenNdx(dir / "wkey.ndx");
    check("rebuild");
}

TEST(SharedIndexPages, AnUpdateRewritesOnlyTheTouchedPagesInPlace) {
    TempDir dir;
    MakeWideTable(dir);
    {
        auto t = TDbfTable::Open(dir / "w.dbf", {.Exclusive = true});
        TDbfRecord r(t);
        for (int i = 0; i < 400; ++i) {
            r.Clear();
            char k[16];
            std::snprintf(k, sizeof k, "k%03d", (i * 37) % 400);
            r.SetText(0, k);
            r.SetNumber(1, i % 7);
            t->Post(r);
        }
    }
    const std::string mdx = dir / "w.mdx";
    const std::string before = ReadFile(mdx);
    const uint64_t inode = InodeOf(mdx);
    auto t = TDbfTable::Open(dir / "w.dbf");
    TDbfRecord r(t);
    r.Load(200);
    r.SetNumber(1, 6);  // was 3: NUMD changes; KEY and UKEY do not
    t->Post(r);
    const std::string after = ReadFile(mdx);
    EXPECT_EQ(InodeOf(mdx), inode);
    ASSERT_GE(after.size(), before.size());
    size_t pages = 0;
    for (size_t at = 0; at < before.size(); at += 512)
        if (before.compare(at, 512, after, at, 512) != 0) ++pages;
    pages += (after.size() - before.size()) / 512;
    // The header page, and a leaf (or two, with a split and its parent) per changed tag, out
    // of hundreds.
    EXPECT_GE(before.size() / 512, 300u);
    EXPECT_LE(pages, 13u);
    EXPECT_EQ(after[47], 0);                            // not marked
    EXPECT_NE(Get32(after, 48), Get32(before, 48));     // the change counter moved
    for (const char* name : {"KEY", "NUMD", "POS", "UKEY"}) {
        auto fresh = TDbfTable::Open(dir / "w.dbf", {.ReadOnly = true});
        auto tag = fresh->FindTag(name);
        std::vector<TRow> rows;
        TDbfRecord x(fresh);
        for (uint32_t n = 1; n <= fresh->RecordCount(); ++n) {
            x.Load(n);
            rows.push_back({x.GetText(0), int(x.GetNumber(1).value_or(0))});
        }
        EXPECT_EQ(PageOrder(tag), Expected(name, rows)) << name;
    }
}

// A reader in this process walks and loads the tags again and again while another process
// changes keys in place: every walk is in order and every load holds each record once; no
// page read while it was written is taken for damage.
TEST(SharedIndexPages, ReadersNeverSeeAHalfWrittenOrder) {
    TempDir dir;
    MakeWideTable(dir);
    const uint32_t n = 300;
    {
        auto t = TDbfTable::Open(dir / "w.dbf", {.Exclusive = true});
        TDbfRecord r(t);
        for (uint32_t i = 0; i < n; ++i) {
            r.Clear();
            r.SetText(0, "k" + std::to_string(i % 50));
            r.SetNumber(1, int(i % 9));
            t->Post(r);
        }
    }
    pid_t pid = fork();
    if (pid == 0) {
        auto t = TDbfTable::Open(dir / "w.dbf");
        TDbfRecord r(t);
        std::mt19937 g(5);
        for (;;) {
            r.Load(1 + g() % n);
            r.SetText(0, "k" + std::to_string(g() % 50));
            r.SetNumber(1, int(g() % 9));
            t->Post(r);
        }
    }
    // The writer stops with the test, whichever way it ends.
    struct TKill {
        pid_t pid;
        ~TKill() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } writer{pid};
    auto t = TDbfTable::Open(dir / "w.dbf", {.ReadOnly = true});
    auto key = t->FindTag("KEY");
    int walks = 0, loads = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end && !HasFailure()) {
        t->Refresh();
        if (key->ServedFromPages()) {
            TIndexPageWalk w(key);
            std::string last;
            uint32_t lastRec = 0;
            for (bool ok = w.First(); ok; ok = w.Next()) {
                std::string k(w.Key());
                EXPECT_TRUE(last < k || (last == k && lastRec < w.RecNo())) << "walk " << walks;
                last = k;
                lastRec = w.RecNo();
            }
            ++walks;
        }
        // A full load reads one version of the file: each record exactly once, in order.
        auto fresh = TDbfTable::Open(dir / "w.dbf", {.ReadOnly = true});
        auto tag = fresh->FindTag("NUMD");
        tag->HoldInMemory();
        ASSERT_EQ(tag->KeyCount(), n);
        std::vector<bool> seen(n + 1, false);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t r = tag->RecNoAt(i);
            EXPECT_FALSE(seen[r]);
            seen[r] = true;
            if (i > 0) {
                ASSERT_GE(tag->Compare(tag->KeyAt(i), tag->KeyAt(i - 1)), 0);
            }
        }
        ++loads;
    }
    EXPECT_EQ(t->ProductionIndex()->GetProblem(), "");
    EXPECT_GT(walks, 0);
    std::printf("concurrent reads: %d page walks, %d full loads\n", walks, loads);
}

// A write mark left by a writer that died is found by an open that was reading all along: the
// file is stale, its orders are built from the table, never served from its pages.
TEST(SharedIndexPages, AMarkLeftBehindIsSeenByAnOpenReader) {
    TempDir dir;
    MakeWideTable(dir);
    auto t = TDbfTable::Open(dir / "w.dbf");
    TDbfRecord r(t);
    std::vector<TRow> rows;
    for (int i = 0; i < 60; ++i) {
        r.Clear();
        rows.push_back({"k" + std::to_string(i % 13), i % 5});
        r.SetText(0, rows.back().Key);
        r.SetNumber(1, rows.back().Num);
        t->Post(r);
    }
    auto key = t->FindTag("KEY");
    ASSERT_EQ(PageOrder(key), Expected("KEY", rows));
    // Another writer marks the file, changes a record and dies before its index change is
    // written (a batch defers it to its end, which never comes).
    pid_t pid = fork();
    if (pid == 0) {
        auto w = TDbfTable::Open(dir / "w.dbf");
        TDbfRecord x(w);
        x.Load(7);
        x.SetText(0, "a-first");
        w->BeginBatch();
        w->Post(x);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    rows[6].Key = "a-first";
    std::string img = ReadFile(dir / "w.mdx");
    ASSERT_EQ(img[47], 1);
    // The reader's next look finds the mark; with no writer behind it, the file is stale.
    TDbfCursor c(t);
    c.SetOrder(t->FindTag("KEY"));
    std::vector<uint32_t> got;
    for (DBIResult e = c.First(); e == DBIERR_NONE; e = c.Next()) got.push_back(c.RecNo());
    EXPECT_EQ(got, Expected("KEY", rows));
    EXPECT_EQ(t->ProductionIndex()->GetProblem(), "");
}
