// The stand-in engine beside the table engine it stands on: the same table walked, sought,
// positioned and counted through the module's C entry points (an xBase work area) and through
// the engine's cursor directly, and read whole through the engine's dataset and through the
// platform's TTable. Ratios are module time / direct time (the cost of the interface).
// Usage: bench_kqm [records] [directory]   (default 200000 records in a temporary directory)
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "bench_util.h"
#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/expr.h"
#include "bde/index.h"
#include "kqm/kqtable.h"

using Clock = std::chrono::steady_clock;

namespace {

// Seconds from t to now as a double, on the steady clock so that changes to the wall clock can't
// skew a timing.
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One result row: the label, the module time, the direct time and their quotient. A ratio above 1
// means the module path took longer.
void Report(const char* what, double ours, double theirs) {
    std::printf("%-40s %10.4f s %10.4f s %8.2fx\n", what, ours, theirs, ours / theirs);
}

// A name that depends only on i: one of eight surnames picked by (i*31)%8, then (i*7919)%1000003.
// For example, i=1 gives first[7] and 7919, which is "Dahl 7919".
std::string NameOf(long i) {
    static const char* first[] = {"Smith", "Jones", "Brown", "Miller", "Adams", "Olsen", "Berg", "Dahl"};
    return std::string(first[(i * 31) % 8]) + " " + std::to_string((i * 7919) % 1000003);
}

}  // namespace

int main(int argc, char** argv) {
    // With no arguments the run uses 200000 records instead of RecordCount's default.
    long n = argc > 1 ? benchutil::RecordCount(argc, argv) : 200000;
    const std::string dir = benchutil::WorkDir(argc, argv, "kqm");
    const std::string dbf = dir + "/t.dbf";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The module has to be loaded before TKqApi::Loaded() is read below. RTLD_NOW resolves every
    // symbol here, so a missing symbol fails at this point and not partway through the run.
    if (!dlopen((benchutil::ModuleDir() + "/libKQM32.so").c_str(), RTLD_NOW)) {
        std::fprintf(stderr, "cannot load the engine module: %s\n", dlerror());
        return 1;
    }
    const kqm::TKqApi& e = *kqm::TKqApi::Loaded();

    bde::TDbfTable::Create(dbf, {{"NAME", 'C', 20}, {"QTY", 'N', 8}}, {.Replace = true});
    {
        auto t = bde::TDbfTable::Open(dbf, {.Exclusive = true});
        bde::TDbfRecord rec(t);
        t->BeginBatch();
        for (long i = 1; i <= n; ++i) {
            rec.Clear();
            rec.SetText(0, NameOf(i));
            // QTY is (i*104729)%100000, so every value lies in 0..99999 and the filter "QTY <
            // 50000" keeps part of the table.
            rec.SetNumber(1, double((i * 104729) % 100000));
            t->Post(rec);
        }
        t->EndBatch();
        // The tag is added after EndBatch, so it is built once from all n records.
        t->AddTag({"NAME", "NAME", "", false, false});
    }
    std::printf("%ld records in %s\n%-40s %12s %12s %9s\n", n, dir.c_str(), "", "module", "direct", "ratio");

    auto table = bde::TDbfTable::Open(dbf);
    bde::TDbfCursor cur(table);
    cur.SetShowDeleted(true);  // as the module's areas show them by default
    // Work area 1 opens the same file under the alias "T", so the module and the direct cursor
    // read one table.
    e.kq_Select(1);
    e.kq_Use(dbf.c_str(), "T", 0);
    double ours, theirs;
    long sum = 0;

    // Order 0 is natural order on both sides and order 1 is the NAME tag on both, so each pass
    // compares like with like.
    for (int order : {0, 1}) {
        e.kq_SetOrder(order);
        cur.SetOrder(order ? table->FindTag("NAME") : nullptr);
        for (e.kq_GoTop(); !e.kq_Eof(); e.kq_Skip(1)) sum += e.kq_RecNo();  // warm both once
        for (cur.SetToBegin(); cur.Next() == bde::DBIERR_NONE;) sum += cur.RecNo();
        auto c = Clock::now();
        for (e.kq_GoTop(); !e.kq_Eof(); e.kq_Skip(1)) sum += e.kq_RecNo();
        ours = Since(c);
        c = Clock::now();
        // Next returns DBIERR_NONE while it lands on a record, and the loop ends at the first
        // other code.
        for (cur.SetToBegin(); cur.Next() == bde::DBIERR_NONE;) sum += cur.RecNo();
        theirs = Since(c);
        Report(order ? "walk, index order" : "walk, natural order", ours, theirs);
    }

    const int probes = 10000;
    std::mt19937 rng(7);
    std::vector<std::string> keys;
    // Keys come from record numbers 1..n through the same NameOf, so every probe names a stored
    // record. The fixed seed gives the same keys on every run.
    for (int i = 0; i < probes; ++i) keys.push_back(NameOf(long(rng() % uint32_t(n)) + 1));
    e.kq_SetOrder(1);
    e.kq_SetExact(1);
    auto tag = table->FindTag("NAME");
    auto c = Clock::now();
    for (const auto& k : keys) sum += e.kq_Seek(k.c_str());
    ours = Since(c);
    c = Clock::now();
    for (const auto& k : keys) {
        // The direct seek takes the tag's encoding padded with spaces to the full key length. An
        // Exact seek then compares against a key shaped like the stored fixed-length ones.
        std::string key = tag->EncodeText(k);
        key.resize(size_t(tag->GetKeyLength()), ' ');
        sum += cur.Seek(key, bde::TDbfCursor::TSeekMode::Exact) == bde::DBIERR_NONE;
    }
    theirs = Since(c);
    Report("10000 exact seeks", ours, theirs);

    c = Clock::now();
    // Both sides visit the same fractions: 0, 0.0001, and so on up to 0.9999.
    for (int i = 0; i < probes; ++i) {
        e.kq_OrderPosSet(double(i) / probes);
        sum += e.kq_RecNo();
    }
    ours = Since(c);
    c = Clock::now();
    for (int i = 0; i < probes; ++i) {
        cur.SetRelativePosition(double(i) / probes);
        sum += cur.RecNo();
    }
    theirs = Since(c);
    Report("10000 relative positions", ours, theirs);

    c = Clock::now();
    // The empty query clears the filter before kq_Close, and the time for clearing it is counted
    // in the module's figure.
    e.kq_Query("QTY < 50000");
    sum += e.kq_QueryRecCount();
    e.kq_Query("");
    ours = Since(c);
    c = Clock::now();
    {
        // The fresh cursor shows deleted records, so it counts the same records as the module's
        // area. Its scope closes it before the clock stops.
        bde::TDbfCursor walk(table);
        walk.SetShowDeleted(true);
        bde::SetCursorFilter(walk, bde::TExpr::Compile("QTY < 50000", *table));
        sum += walk.ExactRecordCount();
    }
    theirs = Since(c);
    Report("filtered count", ours, theirs);
    e.kq_Close();

    // Whole table through the datasets.
    vcl::TOwned<vcl::TComponent> owner = vcl::MakeOwned<vcl::TComponent>(nullptr);
    // The first pass times the engine's dataset into ours and the second times the platform's
    // TTable into theirs. Both are created with owner as their owner.
    for (bool engine : {true, false}) {
        vcl::TTable* t = engine ? vcl::Create<kqm::TKqTable>(owner.get()) : vcl::Create<vcl::TTable>(owner.get());
        t->SetDatabaseName(dir);
        t->SetTableName("t.dbf");
        auto start = Clock::now();
        t->Open();
        // The field is looked up once after Open, so the loop times only reading and moving.
        vcl::TField* f = t->FieldByName("QTY");
        for (; !t->GetEOF(); t->Next()) sum += f->GetAsInteger();
        t->Close();
        (engine ? ours : theirs) = Since(start);
    }
    Report("dataset read of every record", ours, theirs);
    // Printing sum gives every timed loop's result a use.
    std::printf("(checksum %ld)\n", sum);
    return 0;
}
