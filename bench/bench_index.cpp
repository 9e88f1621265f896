// Indexes beside SQLite on the same data: building an .MDX tag on a character and on a numeric
// field against CREATE INDEX, 10,000 random seeks against indexed lookups, key-number and
// relative-position jumps against ORDER BY ... LIMIT 1 OFFSET n, opening a table and reading its
// first 50 records in natural and in index order, opening it for one seek and 50 records, single
// record updates (exclusive and shared opens) against autocommit UPDATEs, and batched appends
// against one insert transaction. Ratios are engine time / SQLite time.
// Usage: bench_index [records] [directory]   (default 1000000 records in a temporary directory)
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/index.h"

using namespace bde;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// sqlite3_step reports success as SQLITE_DONE or SQLITE_ROW, so both count as success along with
// SQLITE_OK. Any other code prints the connection's message and ends the process with status 1.
void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The surname is picked by (i * 31) % 8: i = 1 gives 7, so NameOf(1) is "Dahl 7919". Both sides
// make rows and search keys from this function, so a key for any i in 1..n names a row that was
// written.
std::string NameOf(long i) {
    static const char* first[] = {"Smith", "Jones", "Brown", "Miller", "Adams", "Olsen", "Berg", "Dahl"};
    return std::string(first[(i * 31) % 8]) + " " + std::to_string((i * 7919) % 1000003);
}

void Row(long i, std::string& name, long& qty, std::string& city) {
    name = NameOf(i);
    // For example, i = 1 gives qty 4729. City is "Lisboa" whenever i is not a multiple of 3, i.e.
    // two rows in three.
    qty = (i * 104729) % 100000;
    city = i % 3 ? "Lisboa" : "Oslo";
}

void Report(const char* what, double ours, double theirs) {
    // A non-positive SQLite time marks a test with no SQLite counterpart, and dashes are printed
    // instead of a time and ratio. Otherwise the ratio is engine / SQLite, so above 1 means the
    // engine was slower.
    if (theirs <= 0) {
        std::printf("%-44s %10.4f s %12s %9s\n", what, ours, "-", "-");
        return;
    }
    std::printf("%-44s %10.4f s %10.4f s %8.2fx\n", what, ours, theirs, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
    long n = benchutil::RecordCount(argc, argv);
    const std::string dir = benchutil::WorkDir(argc, argv, "index");
    const std::string dbf = dir + "/t.dbf", db = dir + "/t.sqlite";
    // Line buffering makes each result appear as soon as it is printed, even when output is piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%ld records in %s\n%-44s %12s %12s %9s\n", n, dir.c_str(), "", "engine", "sqlite", "ratio");

    // ---- batched appends: one batch (the header count once) against one transaction
    TDbfTable::Create(dbf, {{"NAME", 'C', 20}, {"CITY", 'C', 15}, {"QTY", 'N', 8}, {"AMOUNT", 'N', 10, 2}}, {.Replace = true});
    std::string name, city;
    long qty;
    double ours, theirs;
    {
        auto t = TDbfTable::Open(dbf, {.Exclusive = true});
        TDbfRecord rec(t);
        auto c = Clock::now();
        t->BeginBatch();
        for (long i = 1; i <= n; ++i) {
            Row(i, name, qty, city);
            rec.Clear();
            rec.SetText(0, name);
            rec.SetText(1, city);
            rec.SetNumber(2, double(qty));
            // AMOUNT is qty / 7 on both sides, e.g. qty 4729 gives 675.57 in a 10,2 field.
            rec.SetNumber(3, double(qty) / 7);
            t->Post(rec);
        }
        t->EndBatch();
        // The time is taken before the block ends, so closing the table is not included.
        ours = Since(c);
    }
    ::unlink(db.c_str());
    sqlite3* s = nullptr;
    Check(sqlite3_open(db.c_str(), &s), s, "open");
    {
        auto c = Clock::now();
        // synchronous=OFF plus the open BEGIN put all inserts in one transaction, committed below.
        // Table creation falls inside the timed span.
        Check(sqlite3_exec(s, "PRAGMA synchronous=OFF; CREATE TABLE t(name TEXT, city TEXT, qty INTEGER, amount REAL); BEGIN",
                           nullptr, nullptr, nullptr), s, "create");
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(s, "INSERT INTO t VALUES(?,?,?,?)", -1, &st, nullptr), s, "prepare");
        for (long i = 1; i <= n; ++i) {
            Row(i, name, qty, city);
            // SQLITE_TRANSIENT makes SQLite copy the text, since name and city are overwritten for
            // the next row.
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, city.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 3, qty);
            sqlite3_bind_double(st, 4, double(qty) / 7);
            Check(sqlite3_step(st), s, "insert");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Check(sqlite3_exec(s, "COMMIT", nullptr, nullptr, nullptr), s, "commit");
        theirs = Since(c);
    }
    Report("batched append", ours, theirs);

    // ---- index builds: the best of three of each, alternating, against a busy machine's noise
    {
        auto t = TDbfTable::Open(dbf, {.Exclusive = true});
        auto build = [&](const char* field, const char* sqlName, const char* what) {
            TIndexTagDef d;
            d.Name = field;
            d.Expression = field;
            // The bests start huge so the first round always sets them.
            double best = 1e9, bestSql = 1e9;
            for (int round = 0; round < 3; ++round) {
                // From the second round on, the previous tag and index are dropped so each build
                // starts from nothing. Both stay after round 3, and later sections rely on the
                // NAME tag and the pack keeps both.
                if (round) {
                    t->DropTag(field);
                    Check(sqlite3_exec(s, ("DROP INDEX " + std::string(sqlName)).c_str(), nullptr, nullptr, nullptr), s, "drop");
                }
                auto c = Clock::now();
                t->AddTag(d);
                best = std::min(best, Since(c));
                c = Clock::now();
                Check(sqlite3_exec(s, ("CREATE INDEX " + std::string(sqlName) + " ON t(" + field + ")").c_str(), nullptr, nullptr,
                                   nullptr), s, "index");
                bestSql = std::min(bestSql, Since(c));
            }
            Report(what, best, bestSql);
        };
        build("NAME", "tn", "index build, character field");
        build("QTY", "tq", "index build, numeric field");
    }

    // ---- opening and the first 50 records
    {
        auto c = Clock::now();
        // The open is inside the timed span, matching the SQLite side, which also opens a new
        // connection.
        auto t = TDbfTable::Open(dbf, {.ReadOnly = true});
        TDbfCursor cur(t);
        TDbfRecord rec(t);
        int got = 0;
        // got is bumped after each Next, so at most 50 records are read. The 50th record is
        // followed by one more Next call.
        for (DBIResult r = cur.First(); r == DBIERR_NONE && got < 50; r = cur.Next(), ++got) cur.GetRecord(rec);
        ours = Since(c);
        c = Clock::now();
        sqlite3* s2 = nullptr;
        sqlite3_open(db.c_str(), &s2);
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(s2, "SELECT * FROM t LIMIT 50", -1, &st, nullptr), s2, "prepare");
        // Steps through the rows without reading columns.
        while (sqlite3_step(st) == SQLITE_ROW) {
        }
        sqlite3_finalize(st);
        sqlite3_close(s2);
        theirs = Since(c);
        Report("open + first 50 records, natural order", ours, theirs);
        c = Clock::now();
        auto t2 = TDbfTable::Open(dbf, {.ReadOnly = true});
        TDbfCursor cur2(t2);
        cur2.SetOrder(t2->FindTag("NAME"));
        TDbfRecord rec2(t2);
        got = 0;
        for (DBIResult r = cur2.First(); r == DBIERR_NONE && got < 50; r = cur2.Next(), ++got) cur2.GetRecord(rec2);
        ours = Since(c);
        c = Clock::now();
        sqlite3_open(db.c_str(), &s2);
        Check(sqlite3_prepare_v2(s2, "SELECT * FROM t ORDER BY name LIMIT 50", -1, &st, nullptr), s2, "prepare");
        while (sqlite3_step(st) == SQLITE_ROW) {
        }
        sqlite3_finalize(st);
        sqlite3_close(s2);
        theirs = Since(c);
        Report("open + first 50 records, index order", ours, theirs);
    }

    // ---- seeks and jumps
    {
        auto t = TDbfTable::Open(dbf, {.ReadOnly = true});
        TDbfCursor cur(t);
        cur.SetOrder(t->FindTag("NAME"));
        TDbfRecord rec(t);
        std::mt19937 rng(5);
        std::vector<long> picks(10000);
        // The fixed seed gives the same picks each run, all in 1..n.
        for (long& p : picks) p = 1 + long(rng() % uint32_t(n));
        auto c = Clock::now();
        long found = 0;
        for (long p : picks) {
            // The key is converted to the tag's encoded form before seeking. Only exact hits are
            // read and counted.
            std::string key = cur.GetOrder()->EncodeText(NameOf(p));
            if (cur.Seek(key, TDbfCursor::TSeekMode::Exact) == DBIERR_NONE) {
                cur.GetRecord(rec);
                ++found;
            }
        }
        ours = Since(c);
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(s, "SELECT * FROM t WHERE name = ? LIMIT 1", -1, &st, nullptr), s, "prepare");
        c = Clock::now();
        long found2 = 0;
        for (long p : picks) {
            std::string k = NameOf(p);
            sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) ++found2;
            sqlite3_reset(st);
        }
        theirs = Since(c);
        sqlite3_finalize(st);
        Report("10,000 random seeks (with the record)", ours, theirs);
        // Microseconds per seek: ours / 10000 * 1e6.
        const double perSeek = ours / 10000 * 1e6;
        if (found != found2) std::printf("  (found %ld against %ld)\n", found, found2);

        // Key-number jumps: SQLite has no key numbers; OFFSET walks the index, so it gets 100
        // jumps and its time is scaled to 10,000.
        const int sqliteJumps = n > 2000000 ? 20 : 100;
        c = Clock::now();
        for (long p : picks) {
            // Goes to the p-th key in NAME order. The SQLite side uses OFFSET p - 1 because OFFSET
            // counts from zero, e.g. p = 1 gives OFFSET 0.
            cur.SetToKeyNumber(uint32_t(p));
            cur.GetRecord(rec);
        }
        ours = Since(c);
        Check(sqlite3_prepare_v2(s, "SELECT * FROM t ORDER BY name LIMIT 1 OFFSET ?", -1, &st, nullptr), s, "prepare");
        c = Clock::now();
        for (int i = 0; i < sqliteJumps; ++i) {
            sqlite3_bind_int64(st, 1, picks[size_t(i)] - 1);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        // The factor is 10000 / 100 = 100, or 10000 / 20 = 500 when n exceeds 2,000,000.
        theirs = Since(c) * (10000.0 / sqliteJumps);
        sqlite3_finalize(st);
        Report("10,000 key-number jumps (sqlite: OFFSET)", ours, theirs);
        const double perJump = ours / 10000 * 1e6;
        c = Clock::now();
        double sum = 0;
        for (long p : picks) {
            // p / n is in (0, 1], e.g. p = 250000 with n = 1000000 asks for 0.25. The read-back
            // positions are summed for the mean printed below.
            cur.SetRelativePosition(double(p) / double(n));
            sum += cur.GetRelativePosition();
        }
        ours = Since(c);
        // Passing 0 prints dashes, since SQLite has no counterpart here.
        Report("10,000 relative-position jumps + reads", ours, 0);
        std::printf("  per seek %.2f us, per key-number jump %.2f us, per relative jump %.2f us (mean position %.3f)\n", perSeek,
                    perJump, ours / 10000 * 1e6, sum / 10000);
    }

    // ---- an open followed by one seek and the 50 records from there in index order
    {
        std::mt19937 rng(9);
        const int kOpens = 200;
        auto c = Clock::now();
        long got = 0;
        for (int i = 0; i < kOpens; ++i) {
            auto t = TDbfTable::Open(dbf, {.ReadOnly = true});
            TDbfCursor cur(t);
            cur.SetOrder(t->FindTag("NAME"));
            TDbfRecord rec(t);
            std::string key = cur.GetOrder()->EncodeText(NameOf(1 + long(rng() % uint32_t(n))));
            int k = 0;
            // A soft seek that returns DBIERR_RECNOTFOUND still lets the loop read up to 50
            // records, matching SQLite's name >= ? query.
            for (DBIResult r = cur.Seek(key, TDbfCursor::TSeekMode::Soft); (r == DBIERR_NONE || r == DBIERR_RECNOTFOUND) && k < 50;
                 r = cur.Next(), ++k) {
                cur.GetRecord(rec);
                ++got;
            }
        }
        ours = Since(c);
        // Reseeding with 9 gives SQLite the same sequence of keys the engine used.
        rng.seed(9);
        c = Clock::now();
        long got2 = 0;
        for (int i = 0; i < kOpens; ++i) {
            sqlite3* s2 = nullptr;
            sqlite3_open(db.c_str(), &s2);
            sqlite3_stmt* st = nullptr;
            Check(sqlite3_prepare_v2(s2, "SELECT * FROM t WHERE name >= ? ORDER BY name LIMIT 50", -1, &st, nullptr), s2, "prepare");
            std::string k = NameOf(1 + long(rng() % uint32_t(n)));
            sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) ++got2;
            sqlite3_finalize(st);
            sqlite3_close(s2);
        }
        theirs = Since(c);
        Report("200 x (open + seek + 50 records, index order)", ours, theirs);
        if (got != got2) std::printf("  (read %ld against %ld)\n", got, got2);
    }

    // ---- single-record updates of an indexed table: an exclusive open (index written at the
    // close) and a shared one (the pages each update touches written at once), against
    // autocommit UPDATEs
    for (bool exclusive : {true, false}) {
        const int kUpdates = 200;
        // A new generator per run picks other records. Reseeding at the SQLite step repeats the
        // same row and name draws in the same order.
        const unsigned seed = exclusive ? 11 : 12;  // other records and keys in each run
        std::mt19937 rng(seed);
        auto c = Clock::now();
        double closing;
        {
            auto t = TDbfTable::Open(dbf, {.Exclusive = exclusive});
            {
                TDbfRecord rec(t);
                for (int i = 0; i < kUpdates; ++i) {
                    // Record numbers are 1..n, while new names come from NameOf(0..n-1), since no
                    // 1 is added there.
                    rec.Load(1 + uint32_t(rng() % uint32_t(n)));
                    rec.SetText(0, NameOf(long(rng() % uint32_t(n))));
                    t->Post(rec);
                }
            }
            auto cl = Clock::now();
            t.reset();
            // The close is timed alone, but ours still spans open, updates and close.
            closing = Since(cl);
        }
        ours = Since(c);
        rng.seed(seed);
        sqlite3_stmt* st = nullptr;
        // rowid matches the record number because the table was filled in one pass into a new
        // file, with rowids starting at 1.
        Check(sqlite3_prepare_v2(s, "UPDATE t SET name = ? WHERE rowid = ?", -1, &st, nullptr), s, "prepare");
        c = Clock::now();
        for (int i = 0; i < kUpdates; ++i) {
            long row = 1 + long(rng() % uint32_t(n));
            std::string k = NameOf(long(rng() % uint32_t(n)));
            sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, row);
            // With no BEGIN open, each UPDATE commits by itself.
            Check(sqlite3_step(st), s, "update");
            sqlite3_reset(st);
        }
        theirs = Since(c);
        sqlite3_finalize(st);
        Report(exclusive ? "200 single-record updates, exclusive + close" : "200 single-record updates, shared open", ours, theirs);
        std::printf("  per update %.3f ms (open and close included; the close took %.4f s)\n", ours / kUpdates * 1e3, closing);
    }

    // ---- pack after deleting 10 %, with both tags maintained
    {
        auto t = TDbfTable::Open(dbf, {.Exclusive = true});
        auto c = Clock::now();
        t->BeginBatch();
        // Marks records 1, 11, 21, ... as deleted, one in ten (100,000 of 1,000,000). SQLite's
        // rowid % 10 = 1 deletes the same rows.
        for (long i = 1; i <= n; i += 10) t->SetDeleted(uint32_t(i), true);
        t->EndBatch();
        const double deleting = Since(c);
        c = Clock::now();
        t->Pack();
        ours = Since(c);
        c = Clock::now();
        Check(sqlite3_exec(s, "DELETE FROM t WHERE rowid % 10 = 1; VACUUM", nullptr, nullptr, nullptr), s, "vacuum");
        theirs = Since(c);
        Report("pack after deleting 10 % (two tags)", ours, theirs);
        std::printf("  (deleting 10 %% in one batch: %.4f s; sqlite's time includes its DELETE)\n", deleting);
    }
    sqlite3_close(s);
    // With no directory argument the work directory is the temporary one, so its files are
    // removed. A given directory keeps them.
    if (argc <= 2) {
        for (const char* f : {"/t.dbf", "/t.mdx", "/t.sqlite"}) ::unlink((dir + f).c_str());
        ::rmdir(dir.c_str());
    }
    return 0;
}
