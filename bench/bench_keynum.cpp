// Key numbers and relative positions of a large indexed table, read from the index pages: the
// first jump after an open (which counts the entries below every page once), later jumps, and
// relative positions; beside loading the whole tag into memory (what key numbers needed
// before) and SQLite's ORDER BY ... LIMIT 1 OFFSET n on an indexed column; and rebuilding the
// character tag against SQLite's REINDEX of the same column.
// Usage: bench_keynum [records] [directory]   (default 1000000 records; files in a directory
// given are kept and reused by later runs)
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <random>
#include <string>

#include "bench_util.h"
#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/index.h"

using namespace bde;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string NameOf(long i) {
    static const char* first[] = {"Smith", "Jones", "Brown", "Miller", "Adams", "Olsen", "Berg", "Dahl"};
    return std::string(first[(i * 31) % 8]) + " " + std::to_string((i * 7919) % 1000003);
}

bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long n = benchutil::RecordCount(argc, argv);
    const std::string dir = benchutil::WorkDir(argc, argv, "keynum");
    const std::string dbf = dir + "/k.dbf", mdx = dir + "/k.mdx", db = dir + "/k.sqlite";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!Exists(dbf) || !Exists(mdx)) {
        TDbfTable::Create(dbf, {{"NAME", 'C', 20}, {"QTY", 'N', 8}}, {.Replace = true});
        auto t = TDbfTable::Open(dbf, {.Exclusive = true});
        TDbfRecord rec(t);
        t->BeginBatch();
        for (long i = 1; i <= n; ++i) {
            rec.Clear();
            rec.SetText(0, NameOf(i));
            rec.SetNumber(1, double(i % 1000));
            t->Post(rec);
        }
        t->EndBatch();
        TIndexTagDef d;
        d.Name = "NAME";
        d.Expression = "NAME";
        t->AddTag(d);
    }
    sqlite3* s = nullptr;
    const bool fresh = !Exists(db);
    Check(sqlite3_open(db.c_str(), &s), s, "open");
    if (fresh) {
        Check(sqlite3_exec(s, "PRAGMA synchronous=OFF; CREATE TABLE t(name TEXT, qty INTEGER); BEGIN", nullptr, nullptr, nullptr), s,
              "create");
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(s, "INSERT INTO t VALUES(?,?)", -1, &st, nullptr), s, "prepare");
        for (long i = 1; i <= n; ++i) {
            std::string name = NameOf(i);
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, i % 1000);
            Check(sqlite3_step(st), s, "insert");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Check(sqlite3_exec(s, "COMMIT; CREATE INDEX tn ON t(name)", nullptr, nullptr, nullptr), s, "index");
    }
    std::printf("%ld records in %s\n", n, dir.c_str());

    std::mt19937 rng(7);
    auto t = TDbfTable::Open(dbf, {.ReadOnly = true});
    auto cp = std::make_unique<TDbfCursor>(t);
    TDbfCursor& c = *cp;
    c.SetOrder(t->FindTag("NAME"));
    auto at = Clock::now();
    uint32_t count = c.GetKeyCount();
    const double first = Since(at);
    at = Clock::now();
    c.SetToKeyNumber(1 + uint32_t(rng() % count));
    const double firstJump = Since(at);
    const int kJumps = 10000;
    at = Clock::now();
    uint64_t sum = 0;
    for (int i = 0; i < kJumps; ++i) {
        c.SetToKeyNumber(1 + uint32_t(rng() % count));
        sum += c.GetKeyNumber();
    }
    const double jumps = Since(at);
    at = Clock::now();
    double pos = 0;
    for (int i = 0; i < kJumps; ++i) {
        c.SetRelativePosition(double(rng() % 10001) / 10000);
        pos += c.GetRelativePosition();
    }
    const double relative = Since(at);
    const bool paged = t->FindTag("NAME")->ServedFromPages();

    // What key numbers cost before: the whole tag in memory.
    auto t2 = TDbfTable::Open(dbf, {.ReadOnly = true});
    at = Clock::now();
    t2->FindTag("NAME")->HoldInMemory();
    const double load = Since(at);

    // SQLite: a key number is an OFFSET into the index order.
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(s, "SELECT rowid FROM t ORDER BY name LIMIT 1 OFFSET ?", -1, &st, nullptr), s, "prepare");
    const int kSqlite = 5;
    at = Clock::now();
    for (int i = 0; i < kSqlite; ++i) {
        sqlite3_bind_int64(st, 1, long(rng() % count));
        Check(sqlite3_step(st), s, "offset");
        sqlite3_reset(st);
    }
    const double theirs = Since(at) / kSqlite;
    sqlite3_finalize(st);

    // Index builds: the tag rebuilt from the table against REINDEX (best of three each).
    cp.reset();
    t.reset();
    t2.reset();
    double build = 1e9, reindex = 1e9;
    for (int i = 0; i < 3; ++i) {
        {
            auto x = TDbfTable::Open(dbf, {.Exclusive = true});
            at = Clock::now();
            x->Reindex();
            build = std::min(build, Since(at));
        }
        at = Clock::now();
        Check(sqlite3_exec(s, "REINDEX tn", nullptr, nullptr, nullptr), s, "reindex");
        reindex = std::min(reindex, Since(at));
    }
    sqlite3_close(s);

    std::printf("open + key count (counts every page once)  %10.4f s\n", first);
    std::printf("first key-number jump after that           %10.6f s\n", firstJump);
    std::printf("later key-number jumps + key numbers       %10.2f us each (tag still page-served: %s)\n", jumps / kJumps * 1e6,
                paged ? "yes" : "no");
    std::printf("relative-position jumps + positions        %10.2f us each (mean position %.3f)\n", relative / kJumps * 1e6,
                pos / kJumps);
    std::printf("whole tag into memory (the former way)     %10.4f s\n", load);
    std::printf("sqlite ORDER BY name LIMIT 1 OFFSET n      %10.4f s each; first jump incl. counting vs it: %.2fx, later: %.5fx\n",
                theirs, (first + firstJump) / theirs, jumps / kJumps / theirs);
    std::printf("index build, character field (reindex)    %10.4f s  sqlite REINDEX %10.4f s  %8.2fx\n", build, reindex,
                build / reindex);
    (void)sum;
    if (argc <= 2) {
        for (const char* f : {"/k.dbf", "/k.mdx", "/k.sqlite"}) ::unlink((dir + f).c_str());
        ::rmdir(dir.c_str());
    }
    return 0;
}
