// Paradox tables beside dBase tables in the same run, on the same rows: append (exclusive and
// shared opens), append in scattered key order to a keyed table, a full scan of every field
// with the memos, an expression filter over every record, building an index on the name and
// searching it, and inserts into a table with a secondary index (one by one and in a batch).
// About ten fields, 100 bytes a record, a memo on every tenth record.
// Usage: bench_paradox [records] [directory]   (default 1000000 records in a temporary directory)
//        bench_paradox upkeep [records] [inserts] [directory]
//   upkeep: the cost of one keyed insert into a table that already holds that many records,
//   without and with a secondary index (each insert on its own, not batched).
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/expr.h"
#include "bde/index.h"
#include "bde/paradox.h"
#include "bench_util.h"

using namespace bde;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Returns the file size in bytes, or 0 when stat fails, so a memo file that doesn't exist adds
// nothing to the printed sizes.
long long FileSizeOf(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

// One generated row, reused for every record. Each char array holds its field width plus a
// terminator: NAME 20, CITY 15, CODE 6.
struct Row {
    long id;
    char name[21], city[16], code[7];
    double amount;
    int qty;
    TDbfDate born;
    bool active;
    double rate;
    std::string notes;
};

// Several city names carry non-ASCII letters, so the text fields hold more than plain ASCII.
const char* kCities[] = {"Berlin", "Lisboa", "Kraków", "Genève", "Zürich", "Oslo", "Praha", "Sevilla"};

// Every value is derived from i alone, so the dBase and Paradox tables get identical rows. For
// i=10: name "Customer 79190", city kCities[2], code "K00010", amount 10*1.25-5000=-4987.5, qty
// 10, born 1950-11-11, active (10%3 is 1), rate 10/7, and notes with 1+10%7=4 repetitions.
void MakeRow(long i, Row& r) {
    r.id = i;
    std::snprintf(r.name, sizeof r.name, "Customer %ld", i * 7919 % 1000003);
    std::snprintf(r.city, sizeof r.city, "%s", kCities[i % 8]);
    std::snprintf(r.code, sizeof r.code, "K%05ld", i % 100000);
    r.amount = double(i % 100000) * 1.25 - 5000;
    r.qty = int(i % 997);
    r.born = {1940 + int(i % 60), 1 + int(i % 12), 1 + int(i % 28)};
    r.active = i % 3 != 0;
    r.rate = double(i % 10000) / 7.0;
    // The Row is reused, so notes are cleared first. Only ids divisible by 10 get a memo.
    r.notes.clear();
    if (i % 10 == 0) {
        r.notes = "Order history of customer " + std::to_string(i) + ": ";
        for (int k = 0; k < 1 + int(i % 7); ++k) r.notes += "delivered on time, paid in full; ";
    }
}

// Timing starts after Create and includes the open, every Post and the reset that destroys the
// table. Any work the table does when it closes is therefore counted.
double DbfAppend(const std::string& path, long n) {
    TDbfTable::Create(path, {{"ID", 'N', 8}, {"NAME", 'C', 20}, {"CITY", 'C', 15}, {"CODE", 'C', 6}, {"AMOUNT", 'N', 12, 2},
                             {"QTY", 'N', 6}, {"BORN", 'D'}, {"ACTIVE", 'L'}, {"RATE", 'F', 10, 4}, {"NOTES", 'M'}, {"PAD", 'C', 3}},
                      {.Replace = true});
    auto t0 = Clock::now();
    auto t = TDbfTable::Open(path, {.Exclusive = true});
    TDbfRecord rec(t);
    Row r;
    for (long i = 1; i <= n; ++i) {
        MakeRow(i, r);
        rec.Clear();
        rec.SetNumber(0, double(r.id));
        rec.SetText(1, r.name);
        rec.SetText(2, r.city);
        rec.SetText(3, r.code);
        rec.SetNumber(4, r.amount);
        rec.SetNumber(5, r.qty);
        rec.SetDate(6, r.born);
        rec.SetLogical(7, r.active);
        rec.SetNumber(8, r.rate);
        // Nine records in ten leave the memo unset, which is why the scans test IsNull(9) before
        // reading it.
        if (!r.notes.empty()) rec.SetMemo(9, r.notes);
        t->Post(rec);
    }
    t.reset();
    return Since(t0);
}

// Walks every record through a cursor in natural order and reads every field. The checksum mixes
// the numbers, the day, the active flag and the total text bytes, so every read contributes to a
// value that is later printed.
double DbfScan(const std::string& path, double& checksum) {
    auto t0 = Clock::now();
    auto t = TDbfTable::Open(path, {.ReadOnly = true});
    TDbfCursor c(t);
    TDbfRecord rec(t);
    size_t textBytes = 0;
    checksum = 0;
    c.SetToBegin();
    while (c.Next() == DBIERR_NONE) {
        c.GetRecord(rec);
        checksum += *rec.GetNumber(0) + *rec.GetNumber(4) + *rec.GetNumber(5) + *rec.GetNumber(8);
        textBytes += rec.GetText(1).size() + rec.GetText(2).size() + rec.GetText(3).size();
        checksum += rec.GetDate(6)->Day + (*rec.GetLogical(7) ? 1 : 0);
        if (!rec.IsNull(9)) textBytes += rec.GetMemo(9).size();
    }
    checksum += double(textBytes);
    return Since(t0);
}

// Unkeyed: ids arrive in order; keyed: the table is keyed on the id and ids arrive scattered (a
// stride through the range).
double PxAppend(const std::string& path, long n, bool exclusive, bool keyed) {
    // When keyed, KeyFields=1 makes Id the key. Timing starts after Create, as in DbfAppend.
    TPxTable::Create(path, {{"Id", TPxFieldType::Long}, {"Name", TPxFieldType::Alpha, 20}, {"City", TPxFieldType::Alpha, 15},
                            {"Code", TPxFieldType::Alpha, 6}, {"Amount", TPxFieldType::Currency}, {"Qty", TPxFieldType::Short},
                            {"Born", TPxFieldType::Date}, {"Active", TPxFieldType::Logical}, {"Rate", TPxFieldType::Number},
                            {"Notes", TPxFieldType::Memo, 1}, {"Pad", TPxFieldType::Alpha, 3}},
                     {.KeyFields = keyed ? 1 : 0, .Replace = true});
    auto t0 = Clock::now();
    // A non-exclusive open is the shared case, which the report labels as taking a write lock per
    // record.
    auto t = TPxTable::Open(path, {.Exclusive = exclusive});
    TPxRecord rec(t);
    Row r;
    for (long i = 1; i <= n; ++i) {
        // Keyed ids are 1+(i*7919)%n. Because 7919 is prime, this visits every id in 1..n once
        // unless n is a multiple of 7919. For n=10, 7919%10=9, so the ids come as 10, 9, 8, ...,
        // 1.
        long id = keyed ? 1 + (i * 7919) % n : i;
        MakeRow(id, r);
        rec.Clear();
        rec.SetInteger(0, r.id);
        rec.SetText(1, r.name);
        rec.SetText(2, r.city);
        rec.SetText(3, r.code);
        rec.SetNumber(4, r.amount);
        rec.SetInteger(5, r.qty);
        rec.SetDate(6, r.born);
        rec.SetLogical(7, r.active);
        rec.SetNumber(8, r.rate);
        if (!r.notes.empty()) rec.SetMemo(9, r.notes);
        t->Post(rec);
    }
    t.reset();
    return Since(t0);
}

// Reads record numbers 1..RecordCount through Load with no cursor, touching the same fields as
// DbfScan. The two checksums are therefore built the same way.
double PxScan(const std::string& path, double& checksum) {
    auto t0 = Clock::now();
    auto t = TPxTable::Open(path, {.ReadOnly = true});
    TPxRecord rec(t);
    size_t textBytes = 0;
    checksum = 0;
    for (uint32_t s = 1; s <= t->RecordCount(); ++s) {
        rec.Load(s);
        checksum += *rec.GetNumber(0) + *rec.GetNumber(4) + *rec.GetNumber(5) + *rec.GetNumber(8);
        textBytes += rec.GetText(1).size() + rec.GetText(2).size() + rec.GetText(3).size();
        checksum += rec.GetDate(6)->Day + (*rec.GetLogical(7) ? 1 : 0);
        if (!rec.IsNull(9)) textBytes += rec.GetMemo(9).size();
    }
    checksum += double(textBytes);
    return Since(t0);
}

// Records an expression filter keeps, the expression compiled once against the table.
const char* kFilter = "QTY > 500 .AND. ACTIVE .AND. NAME >= 'Customer 5'";

// TTable: TDbfTable or TPxTable.
template <class TTable>
double Filter(const std::string& path, long& kept) {
    // Timing includes opening the table and compiling the expression, not only the per-record
    // tests.
    auto t0 = Clock::now();
    auto t = TTable::Open(path, {.ReadOnly = true});
    auto e = TExpr::Compile(kFilter, *t);
    // One raw record buffer is reused. ReadRecord fills it by record number, and Matches evaluates
    // the compiled filter on those bytes.
    std::vector<uint8_t> rec(t->RecordLength());
    kept = 0;
    for (uint32_t s = 1; s <= t->RecordCount(); ++s) {
        t->ReadRecord(s, rec.data());
        if (e->Matches(rec.data(), s)) ++kept;
    }
    return Since(t0);
}

// An index on the name: built, then `seeks` searches for names spread over the range.
double DbfIndex(const std::string& path, long seeks, double& seekSeconds, long& found) {
    // Returns the build time (open plus AddTag). The seek time goes out through seekSeconds.
    auto t0 = Clock::now();
    auto t = TDbfTable::Open(path, {.Exclusive = true});
    TIndexTagDef def;
    def.Name = "BYNAME";
    def.Expression = "NAME";
    t->AddTag(def);
    double build = Since(t0);
    auto t1 = Clock::now();
    TDbfCursor c(t);
    c.SetOrder(t->FindTag("BYNAME"));
    found = 0;
    char name[32];
    for (long i = 0; i < seeks; ++i) {
        // Names use MakeRow's formula for i=0..seeks-1. The found counts of both engines are
        // printed side by side in the ratios.
        std::snprintf(name, sizeof name, "Customer %ld", (i * 7919) % 1000003);
        if (c.Seek(c.GetOrder()->EncodeText(name), TDbfCursor::TSeekMode::Partial) == DBIERR_NONE) ++found;
    }
    seekSeconds = Since(t1);
    return build;
}

double PxIndex(const std::string& path, long seeks, double& seekSeconds, long& found) {
    auto t0 = Clock::now();
    auto t = TPxTable::Open(path, {.Exclusive = true});
    // An index on field 1 (Name). AddIndex returns its number, and Order gives that index's sorted
    // view used for the searches.
    int index = t->AddIndex({.Fields = {1}});
    const TPxOrder& order = t->Order(index);
    double build = Since(t0);
    auto t1 = Clock::now();
    found = 0;
    char name[32];
    for (long i = 0; i < seeks; ++i) {
        // snprintf's return is the name's length. The longest, "Customer " plus seven digits, fits
        // in 32 bytes.
        int n = std::snprintf(name, sizeof name, "Customer %ld", (i * 7919) % 1000003);
        // LowerBound gives the first position whose key is not below the name. A position above
        // Count is treated as past every key, and only an equal Compare counts as found.
        uint32_t r = order.LowerBound(std::string_view(name, size_t(n)));
        if (r <= order.Count() && order.Compare(r, std::string_view(name, size_t(n))) == 0) ++found;
    }
    seekSeconds = Since(t1);
    return build;
}

// Inserts into a keyed table that has a secondary index on the name (and a cursor-free open):
// each insert rewrites the index's changed blocks; in a batch they are written once.
double PxIndexedInsert(const std::string& path, long n, bool batch) {
    // Create replaces the table, and the unlink loop removes index files of either letter case.
    // The second call on the same path therefore starts with no index files.
    TPxTable::Create(path, {{"Id", TPxFieldType::Long}, {"Name", TPxFieldType::Alpha, 20}, {"Qty", TPxFieldType::Short}},
                     {.KeyFields = 1, .Replace = true});
    for (const char* ext : {".X02", ".Y02", ".x02", ".y02"}) ::unlink((path.substr(0, path.size() - 3) + ext).c_str());
    auto t = TPxTable::Open(path, {.Exclusive = true});
    // The index is added to the empty table before the clock starts, so only index upkeep during
    // the inserts is timed.
    t->AddIndex({.Fields = {1}});
    auto t0 = Clock::now();
    // EndBatch lies inside the timing, so the deferred block writes are counted in the batch
    // figure.
    if (batch) t->BeginBatch();
    TPxRecord rec(t);
    Row r;
    for (long i = 1; i <= n; ++i) {
        // The same scattered ids as the keyed PxAppend, so the inserts land throughout the key
        // range.
        long id = 1 + (i * 7919) % n;
        MakeRow(id, r);
        rec.Clear();
        rec.SetInteger(0, id);
        rec.SetText(1, r.name);
        rec.SetInteger(2, r.qty);
        t->Post(rec);
    }
    if (batch) t->EndBatch();
    return Since(t0);
}

// A keyed table of n records (even ids, appended in key order), then `inserts` odd ids spread
// over the range inserted one by one into a copy without and a copy with an index on the name.
int Upkeep(long n, long inserts, const std::string& dir) {
    const std::string base = dir + "/base.db";
    TPxTable::Create(base, {{"Id", TPxFieldType::Long}, {"Name", TPxFieldType::Alpha, 20}, {"Qty", TPxFieldType::Short}},
                     {.KeyFields = 1, .Replace = true});
    Row r;
    auto t0 = Clock::now();
    {
        auto t = TPxTable::Open(base, {.Exclusive = true});
        TPxRecord rec(t);
        // Even ids 2, 4, ..., 2n, posted in key order. The table closes at the end of the block,
        // before it is copied.
        for (long i = 1; i <= n; ++i) {
            MakeRow(i, r);
            rec.Clear();
            rec.SetInteger(0, 2 * i);
            rec.SetText(1, r.name);
            rec.SetInteger(2, r.qty);
            t->Post(rec);
        }
    }
    const double fill = Since(t0);
    // Makes a fresh copy of base.db and base.px under a new name. Old files are removed first,
    // because copy_file with default options reports an error when the target already exists.
    auto insertInto = [&](const std::string& name, bool indexed, double& setup) {
        namespace fs = std::filesystem;
        const std::string path = dir + "/" + name + ".db";
        for (const char* ext : {".db", ".px", ".x02", ".y02", ".X02", ".Y02"}) ::unlink((dir + "/" + name + ext).c_str());
        fs::copy_file(base, path);
        fs::copy_file(dir + "/base.px", dir + "/" + name + ".px");
        auto s0 = Clock::now();
        auto t = TPxTable::Open(path, {.Exclusive = true});
        // Only the indexed copy gets a Name index, and only if none exists yet. setup covers the
        // open and the index build.
        if (indexed && t->Indexes().empty()) t->AddIndex({.Fields = {1}});
        setup = Since(s0);
        TPxRecord rec(t);
        auto t1 = Clock::now();
        for (long k = 0; k < inserts; ++k) {
            // (k*7919)%n lies in 0..n-1, so the id is odd, in 1..2n-1, and falls between two
            // stored even keys. For k=1 and n=200000, the id 15839 goes between 15838 and 15840.
            long id = 1 + 2 * ((k * 7919) % n);  // odd: between two existing keys
            MakeRow(id, r);
            rec.Clear();
            rec.SetInteger(0, id);
            rec.SetText(1, r.name);
            rec.SetInteger(2, r.qty);
            t->Post(rec);
        }
        return Since(t1);
    };
    double setupPlain = 0, setupIndexed = 0;
    const double plain = insertInto("plain", false, setupPlain);
    const double indexed = insertInto("indexed", true, setupIndexed);
    // A second open of the indexed table: what checking the index files at open costs.
    auto o0 = Clock::now();
    // The returned table is a temporary destroyed at the end of this statement, so the reopen time
    // includes closing it again.
    TPxTable::Open(dir + "/indexed.db", {.Exclusive = true});
    const double reopen = Since(o0);
    auto us = [&](double sec, long count) { return sec / double(count) * 1e6; };
    std::printf("records %ld, inserts %ld, directory %s\n", n, inserts, dir.c_str());
    std::printf("  %-48s %10.3f s\n", "fill (keyed appends in key order)", fill);
    std::printf("  %-48s %10.1f us/insert\n", "keyed insert, no secondary index", us(plain, inserts));
    std::printf("  %-48s %10.1f us/insert\n", "keyed insert, one secondary index", us(indexed, inserts));
    std::printf("  %-48s %10.2f\n", "ratio (with / without)", indexed / plain);
    // Both setups include an open, so their difference leaves the cost of building the index.
    std::printf("  %-48s %10.3f s\n", "build the secondary index", setupIndexed - setupPlain);
    std::printf("  %-48s %10.3f s\n", "reopen (index files checked)", reopen);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "upkeep") == 0) {
        // Defaults are 200000 records and 500 inserts. The max(1L, ...) below keeps both at 1 or
        // more, so the modulus by n and the per-insert division never see zero.
        const long n = argc > 2 ? std::atol(argv[2]) : 200000;
        const long inserts = argc > 3 ? std::atol(argv[3]) : 500;
        // A count of 1 keeps WorkDir from reading the upkeep arguments. The directory is removed
        // at the end only when none was given.
        const std::string dir = argc > 4 ? std::string(argv[4]) : benchutil::WorkDir(1, argv, "paradox-upkeep");
        int rc = Upkeep(std::max(1L, n), std::max(1L, inserts), dir);
        if (argc <= 4) std::filesystem::remove_all(dir);
        return rc;
    }
    long n = benchutil::RecordCount(argc, argv);
    const std::string dir = benchutil::WorkDir(argc, argv, "paradox");
    const std::string dbf = dir + "/bench.dbf", db = dir + "/bench.db", shared = dir + "/shared.db", keyed = dir + "/keyed.db";
    // The keyed scattered append uses a tenth of the records, at least one.
    const long nKeyed = std::max(1L, n / 10);
    std::printf("records: %ld (about 100 bytes each, a memo on every tenth), directory %s\n", n, dir.c_str());
    double dApp = DbfAppend(dbf, n);
    double pApp = PxAppend(db, n, true, false);
    double pAppS = PxAppend(shared, n, false, false);
    double pAppK = PxAppend(keyed, nKeyed, true, true);
    double dSum = 0, pSum = 0;
    double dScan = DbfScan(dbf, dSum);
    double pScan = PxScan(db, pSum);
    double kSum = 0;
    double kScan = PxScan(keyed, kSum);
    long dKept = 0, pKept = 0;
    double dFilter = Filter<TDbfTable>(dbf, dKept);
    double pFilter = Filter<TPxTable>(db, pKept);
    // Seeks are capped at 100000 and at the record count.
    const long seeks = std::min(n, 100000L);
    double dSeek = 0, pSeek = 0;
    long dFound = 0, pFound = 0;
    double dIndex = DbfIndex(dbf, seeks, dSeek, dFound);
    double pIndex = PxIndex(db, seeks, pSeek, pFound);
    // Indexed inserts use 1% of n, capped at 5000 and at least 1. For n=1000000 that is 5000; for
    // n=200000 it is 2000.
    const long nIndexed = std::max(1L, std::min(n / 100, 5000L));
    // Both runs use the same path; PxIndexedInsert recreates the table and removes the index files
    // each time.
    double pIns = PxIndexedInsert(dir + "/indexed.db", nIndexed, false);
    double pInsBatch = PxIndexedInsert(dir + "/indexed.db", nIndexed, true);
    // The baseline is a keyed PxAppend of the same number of records and the same scattered ids,
    // with no secondary index.
    double pInsPlain = PxAppend(dir + "/plain.db", nIndexed, true, true);
    auto us = [&](double s, long count) { return s / double(count) * 1e6; };
    std::printf("\n%-56s %10s %12s\n", "", "seconds", "us/record");
    std::printf("%-56s %10.3f %12.3f\n", "dBase append (exclusive open)", dApp, us(dApp, n));
    std::printf("%-56s %10.3f %12.3f\n", "Paradox append (exclusive open)", pApp, us(pApp, n));
    std::printf("%-56s %10.3f %12.3f\n", "Paradox append (shared open, write lock per record)", pAppS, us(pAppS, n));
    std::printf("%-56s %10.3f %12.3f\n", ("Paradox keyed insert, scattered keys (" + std::to_string(nKeyed) + ")").c_str(), pAppK,
                us(pAppK, nKeyed));
    std::printf("%-56s %10.3f %12.3f\n", "dBase full scan (all fields, memos)", dScan, us(dScan, n));
    std::printf("%-56s %10.3f %12.3f\n", "Paradox full scan (all fields, blobs)", pScan, us(pScan, n));
    std::printf("%-56s %10.3f %12.3f\n", "Paradox keyed table scan (key order)", kScan, us(kScan, nKeyed));
    std::printf("%-56s %10.3f %12.3f\n", "dBase expression filter over every record", dFilter, us(dFilter, n));
    std::printf("%-56s %10.3f %12.3f\n", "Paradox expression filter over every record", pFilter, us(pFilter, n));
    std::printf("%-56s %10.3f %12.3f\n", "dBase index on NAME (tag build)", dIndex, us(dIndex, n));
    std::printf("%-56s %10.3f %12.3f\n", "Paradox secondary index on Name (files and order)", pIndex, us(pIndex, n));
    std::printf("%-56s %10.3f %12.3f\n", ("dBase seek on NAME (" + std::to_string(seeks) + ")").c_str(), dSeek, us(dSeek, seeks));
    std::printf("%-56s %10.3f %12.3f\n", ("Paradox search of the Name order (" + std::to_string(seeks) + ")").c_str(), pSeek,
                us(pSeek, seeks));
    std::printf("%-56s %10.3f %12.3f\n", ("Paradox keyed insert, no secondary (" + std::to_string(nIndexed) + ")").c_str(), pInsPlain,
                us(pInsPlain, nIndexed));
    std::printf("%-56s %10.3f %12.3f\n", ("Paradox keyed insert, one secondary (" + std::to_string(nIndexed) + ")").c_str(), pIns,
                us(pIns, nIndexed));
    std::printf("%-56s %10.3f %12.3f\n", "  the same in one batch", pInsBatch, us(pInsBatch, nIndexed));
    std::printf("\nratios (Paradox / dBase time; below 1 means Paradox is faster)\n");
    std::printf("  append:  %6.2f\n", pApp / dApp);
    std::printf("  scan:    %6.2f\n", pScan / dScan);
    std::printf("  filter:  %6.2f   (kept %ld and %ld)\n", pFilter / dFilter, pKept, dKept);
    std::printf("  index:   %6.2f\n", pIndex / dIndex);
    std::printf("  search:  %6.2f   (found %ld and %ld)\n", pSeek / dSeek, pFound, dFound);
    std::printf("secondary index upkeep: %.1fx the plain insert one by one, %.1fx in a batch\n", pIns / pInsPlain,
                pInsBatch / pInsPlain);
    std::printf("  file sizes: .dbf+.dbt %.1f MB, .db+.mb %.1f MB\n", double(FileSizeOf(dbf) + FileSizeOf(dir + "/bench.dbt")) / 1e6,
                double(FileSizeOf(db) + FileSizeOf(dir + "/bench.mb")) / 1e6);
    // The checksums give the scans' reads a use, and they are printed only when one of them is
    // zero.
    if (dSum == 0 || pSum == 0) std::printf("(checksums: %g %g)\n", dSum, pSum);
    // The working directory is removed only when no directory argument was given. The path is
    // wrapped in single quotes for the shell.
    if (argc <= 2) {
        std::string rm = "rm -rf '" + dir + "'";
        if (std::system(rm.c_str()) != 0) return 1;
    }
    return 0;
}
