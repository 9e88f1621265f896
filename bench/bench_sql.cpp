// Local SQL beside SQLite on the same data: point and range SELECTs whose WHERE an index tag
// serves, a grouped count over the whole table, and an UPDATE of a few rows found through the
// index; then the same rows in a Paradox table keyed on ID with a secondary index on QTY.
// Ratios are engine time / SQLite time (below 1: the engine is faster).
// Usage: bench_sql [records] [directory]   (default 1000000 records in a temporary directory)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_util.h"
#include "bde/dbftable.h"
#include "bde/index.h"
#include "bde/paradox.h"
#include "bde/sql.h"

using namespace bde;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void Report(const std::string& what, double ours, double theirs, long rows) {
    std::printf("%-54s %10.4f s %10.4f s %8.2fx  (%ld rows)\n", what.c_str(), ours, theirs, ours / theirs, rows);
}

const char* kCities[] = {"Oslo", "Lisboa", "Turku", "Porto", "Bergen"};

// Runs a statement n times with :q from qs; returns the rows seen.
template <class F>
long RunOurs(TSqlStatement& st, int n, F param) {
    long rows = 0;
    for (int i = 0; i < n; ++i) {
        TSqlParams p;
        param(p, i);
        TSqlResult r = st.Execute(p);
        rows += long(r.HasRows ? r.Rows.size() : r.RowsAffected);
    }
    return rows;
}

long StepAll(sqlite3_stmt* st) {
    long rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++rows;
    sqlite3_reset(st);
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    long n = benchutil::RecordCount(argc, argv);
    const std::string dir = benchutil::WorkDir(argc, argv, "sql");
    const std::string dbf = dir + "/PEOPLE.DBF", sdb = dir + "/people.sqlite";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // The same rows in both: ID, NAME, CITY, QTY, with tags/indexes on ID and QTY.
    TDbfTable::Create(dbf, {{"ID", 'N', 9}, {"NAME", 'C', 20}, {"CITY", 'C', 12}, {"QTY", 'N', 8}}, {.Replace = true});
    ::unlink(sdb.c_str());
    sqlite3* s = nullptr;
    Check(sqlite3_open(sdb.c_str(), &s), s, "open");
    Check(sqlite3_exec(s, "PRAGMA synchronous=OFF; CREATE TABLE people(id INTEGER, name TEXT, city TEXT, qty INTEGER); BEGIN",
                       nullptr, nullptr, nullptr), s, "create");
    {
        auto t = TDbfTable::Open(dbf, {.Exclusive = true});
        TDbfRecord rec(t);
        sqlite3_stmt* ins = nullptr;
        Check(sqlite3_prepare_v2(s, "INSERT INTO people VALUES(?,?,?,?)", -1, &ins, nullptr), s, "prepare");
        t->BeginBatch();
        for (long i = 1; i <= n; ++i) {
            std::string name = "N" + std::to_string((i * 7919) % 1000003);
            const char* city = kCities[i % 5];
            long qty = (i * 104729) % 100000;
            rec.Clear();
            rec.SetNumber(0, double(i));
            rec.SetText(1, name);
            rec.SetText(2, city);
            rec.SetNumber(3, double(qty));
            t->Post(rec);
            sqlite3_bind_int64(ins, 1, i);
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, city, -1, SQLITE_STATIC);
            sqlite3_bind_int64(ins, 4, qty);
            Check(sqlite3_step(ins), s, "insert");
            sqlite3_reset(ins);
        }
        t->EndBatch();
        sqlite3_finalize(ins);
        Check(sqlite3_exec(s, "COMMIT; CREATE INDEX pid ON people(id); CREATE INDEX pqty ON people(qty)", nullptr,
                           nullptr, nullptr), s, "index");
    }
    TSqlDatabase db(dir);
    db.Execute("CREATE INDEX ID ON PEOPLE (ID)");
    db.Execute("CREATE INDEX QTY ON PEOPLE (QTY)");
    std::printf("%ld records in %s\n%-54s %12s %12s %9s\n", n, dir.c_str(), "", "engine", "sqlite", "ratio");

    std::mt19937 rng(7);
    const int kPoint = 10000, kRange = 1000;
    std::vector<long> keys(kPoint);
    for (long& k : keys) k = long(rng() % uint32_t(n)) + 1;
    // The four measurements on one engine table (by its name in the statements).
    auto measure = [&](const std::string& table, const std::string& prefix) {

        // Point lookups on an indexed field.
        {
            TSqlStatement st = db.Prepare("SELECT * FROM " + table + " WHERE ID = :q");
            if (!st.Execute({{"q", TSqlValue::Of(1)}}).UsedIndex) std::fprintf(stderr, "warning: no index used on %s\n", table.c_str());
            auto c = Clock::now();
            long rows = RunOurs(st, kPoint, [&](TSqlParams& p, int i) { p["q"] = TSqlValue::Of(double(keys[i])); });
            double ours = Since(c);
            sqlite3_stmt* q = nullptr;
            Check(sqlite3_prepare_v2(s, "SELECT * FROM people WHERE id = ?", -1, &q, nullptr), s, "prepare");
            c = Clock::now();
            long theirs_rows = 0;
            for (int i = 0; i < kPoint; ++i) {
                sqlite3_bind_int64(q, 1, keys[i]);
                theirs_rows += StepAll(q);
            }
            double theirs = Since(c);
            sqlite3_finalize(q);
            if (rows != theirs_rows) std::fprintf(stderr, "row counts differ: %ld vs %ld\n", rows, theirs_rows);
            Report(prefix + "10,000 SELECT * WHERE ID = :q (indexed)", ours, theirs, rows);
        }
        // Narrow ranges on an indexed numeric field.
        {
            TSqlStatement st = db.Prepare("SELECT ID, NAME FROM " + table + " WHERE QTY BETWEEN :lo AND :hi");
            auto c = Clock::now();
            long rows = RunOurs(st, kRange, [&](TSqlParams& p, int i) {
                p["lo"] = TSqlValue::Of(double(keys[i] % 100000));
                p["hi"] = TSqlValue::Of(double(keys[i] % 100000 + 20));
            });
            double ours = Since(c);
            sqlite3_stmt* q = nullptr;
            Check(sqlite3_prepare_v2(s, "SELECT id, name FROM people WHERE qty BETWEEN ? AND ?", -1, &q, nullptr), s, "prepare");
            c = Clock::now();
            long theirs_rows = 0;
            for (int i = 0; i < kRange; ++i) {
                sqlite3_bind_int64(q, 1, keys[i] % 100000);
                sqlite3_bind_int64(q, 2, keys[i] % 100000 + 20);
                theirs_rows += StepAll(q);
            }
            double theirs = Since(c);
            sqlite3_finalize(q);
            if (rows != theirs_rows) std::fprintf(stderr, "row counts differ: %ld vs %ld\n", rows, theirs_rows);
            Report(prefix + "1,000 SELECT ... WHERE QTY BETWEEN (indexed)", ours, theirs, rows);
        }
        // A grouped count over the whole table (no index can serve it).
        {
            auto c = Clock::now();
            TSqlResult r = db.Execute("SELECT CITY, COUNT(*) FROM " + table + " WHERE QTY > 5000 GROUP BY CITY ORDER BY CITY");
            double ours = Since(c);
            sqlite3_stmt* q = nullptr;
            Check(sqlite3_prepare_v2(s, "SELECT city, count(*) FROM people WHERE qty > 5000 GROUP BY city ORDER BY city", -1,
                                     &q, nullptr), s, "prepare");
            c = Clock::now();
            long theirs_rows = StepAll(q);
            double theirs = Since(c);
            sqlite3_finalize(q);
            Report(prefix + "SELECT CITY, COUNT(*) ... GROUP BY (full scan)", ours, theirs, long(r.Rows.size() + 0 * theirs_rows));
        }
        // Updates of single rows found through the index.
        {
            const int kUpd = 200;
            TSqlStatement st = db.Prepare("UPDATE " + table + " SET QTY = QTY + 1 WHERE ID = :q");
            auto c = Clock::now();
            long rows = RunOurs(st, kUpd, [&](TSqlParams& p, int i) { p["q"] = TSqlValue::Of(double(keys[i])); });
            double ours = Since(c);
            sqlite3_stmt* q = nullptr;
            Check(sqlite3_prepare_v2(s, "UPDATE people SET qty = qty + 1 WHERE id = ?", -1, &q, nullptr), s, "prepare");
            c = Clock::now();
            for (int i = 0; i < kUpd; ++i) {
                sqlite3_bind_int64(q, 1, keys[i]);
                Check(sqlite3_step(q), s, "update");
                sqlite3_reset(q);
            }
            double theirs = Since(c);
            sqlite3_finalize(q);
            Report(prefix + "200 UPDATE ... WHERE ID = :q (autocommit)", ours, theirs, rows);
            // SQLite's rows back as they were, for the next engine table's comparison.
            Check(sqlite3_prepare_v2(s, "UPDATE people SET qty = qty - 1 WHERE id = ?", -1, &q, nullptr), s, "prepare");
            for (int i = 0; i < kUpd; ++i) {
                sqlite3_bind_int64(q, 1, keys[i]);
                Check(sqlite3_step(q), s, "update");
                sqlite3_reset(q);
            }
            sqlite3_finalize(q);
        }
    };
    measure("PEOPLE", "dBase ");

    // The same rows in a Paradox table keyed on ID, with a secondary index on QTY.
    {
        const std::string px = dir + "/PEOPLE.DB";
        TPxCreateOptions o;
        o.KeyFields = 1;
        o.Replace = true;
        TPxTable::Create(px, {{"ID", TPxFieldType::Long}, {"NAME", TPxFieldType::Alpha, 20}, {"CITY", TPxFieldType::Alpha, 12},
                              {"QTY", TPxFieldType::Long}}, o);
        auto t = TPxTable::Open(px, {.Exclusive = true});
        TPxRecord rec(t);
        for (long i = 1; i <= n; ++i) {
            rec.Clear();
            rec.SetInteger(0, i);
            rec.SetText(1, "N" + std::to_string((i * 7919) % 1000003));
            rec.SetText(2, kCities[i % 5]);
            rec.SetInteger(3, (i * 104729) % 100000);
            t->Post(rec);
        }
    }
    db.Execute("CREATE INDEX QTY ON \"PEOPLE.DB\" (QTY)");
    measure("\"PEOPLE.DB\"", "Paradox ");
    sqlite3_close(s);
    return 0;
}
