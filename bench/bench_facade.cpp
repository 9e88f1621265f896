// The call facade's per-call overhead over the engine cursor it stands on: the same work done
// through handles (DbiGetNextRecord, DbiSetToRecordNo, DbiGetRecordCount ...) and directly on a
// TDbfCursor over the same open table, side by side in one run, alternating, best of eleven
// rounds; ratios reported.
// Usage: bench_facade [records] [directory]   (default 200000 records in a temporary directory)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/dbi.h"

using namespace bde;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(const std::function<void()>& f) {
    auto t = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Best of eleven rounds, the two sides alternating so that both see the same machine state.
// Returns the per-call times (direct, facade) in nanoseconds.
std::pair<double, double> Compare(const char* what, long calls, const std::function<void()>& direct,
                                  const std::function<void()>& facade) {
    double d = 1e30, f = 1e30;
    for (int i = 0; i < 11; ++i) {
        d = std::min(d, Seconds(direct));
        f = std::min(f, Seconds(facade));
    }
    std::printf("%-34s direct %8.1f ns/call   facade %8.1f ns/call   facade/direct %.3f (%+.1f %%)\n", what,
                d * 1e9 / double(calls), f * 1e9 / double(calls), f / d, (f / d - 1) * 100);
    return {d * 1e9 / double(calls), f * 1e9 / double(calls)};
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 200000;
    const std::string dir = benchutil::WorkDir(argc, argv, "facade");
    const std::string path = dir + "/bench.dbf";
    TDbfCreateOptions co;
    co.Replace = true;
    TDbfTable::Create(path, {{"ID", 'N', 9}, {"NAME", 'C', 30}, {"CITY", 'C', 20}, {"AMOUNT", 'N', 12, 2}, {"D", 'D'}}, co);
    {
        auto t = TDbfTable::Open(path, {.Exclusive = true});
        t->BeginBatch();
        TDbfRecord r(t);
        for (long i = 1; i <= n; ++i) {
            r.Clear();
            r.SetNumber(0, double(i));
            r.SetText(1, "Customer " + std::to_string(i * 7919 % 1000003));
            r.SetText(2, i % 2 ? "Lisboa" : "Oslo");
            r.SetNumber(3, double(i % 1000) * 1.25);
            r.SetDate(4, {2000 + int(i % 20), 1 + int(i % 12), 1 + int(i % 28)});
            t->Post(r);
        }
        t->EndBatch();
    }
    std::printf("facade overhead, %ld records of %s\n", n, path.c_str());

    // Both sides work on the one open table beneath the facade cursor (same file, same
    // read-ahead): the difference is the call layer alone.
    hDBIDb db = 0;
    hDBICur cur = 0;
    Check(DbiOpenDatabase(0, dir, db));
    Check(DbiOpenTable(db, "bench.dbf", szDBASE, "", dbiREADONLY, dbiOPENEXCL, cur));
    std::shared_ptr<TDbfTable> table = DbiDbfCursor(cur)->TablePtr();
    TDbfCursor direct(table);
    std::vector<uint8_t> buf(table->RecordLength());
    volatile uint32_t sink = 0;

    auto scan = Compare("scan forward, record into buffer", n,
            [&] {
                direct.SetToBegin();
                while (direct.Next() == DBIERR_NONE) {
                    table->ReadRecord(direct.RecNo(), buf.data());
                    sink = sink + buf[1];
                }
            },
            [&] {
                DbiSetToBegin(cur);
                while (DbiGetNextRecord(cur, dbiNOLOCK, buf.data(), nullptr) == DBIERR_NONE) sink = sink + buf[1];
            });
    Compare("scan backward, record into buffer", n,
            [&] {
                direct.SetToEnd();
                while (direct.Prior() == DBIERR_NONE) {
                    table->ReadRecord(direct.RecNo(), buf.data());
                    sink = sink + buf[1];
                }
            },
            [&] {
                DbiSetToEnd(cur);
                while (DbiGetPriorRecord(cur, dbiNOLOCK, buf.data(), nullptr) == DBIERR_NONE) sink = sink + buf[1];
            });
    std::vector<uint32_t> targets(size_t(std::min<long>(n, 100000)));
    std::mt19937 rng(7);
    for (uint32_t& x : targets) x = 1 + uint32_t(rng() % uint32_t(n));
    Compare("set to record number + read", long(targets.size()),
            [&] {
                for (uint32_t x : targets) {
                    direct.SetToRecordNo(x);
                    table->ReadRecord(direct.RecNo(), buf.data());
                    sink = sink + buf[1];
                }
            },
            [&] {
                for (uint32_t x : targets) {
                    DbiSetToRecordNo(cur, x);
                    DbiGetRecord(cur, dbiNOLOCK, buf.data(), nullptr);
                    sink = sink + buf[1];
                }
            });
    Compare("set to record number", long(targets.size()),
            [&] {
                for (uint32_t x : targets) {
                    direct.SetToRecordNo(x);
                    sink = sink + direct.RecNo();
                }
            },
            [&] {
                for (uint32_t x : targets) {
                    DbiSetToRecordNo(cur, x);
                    sink = sink + x;
                }
            });
    const long counts = 1000000;
    auto count = Compare("record count (header)", counts,
            [&] {
                for (long i = 0; i < counts; ++i) sink = sink + direct.RecordCount();
            },
            [&] {
                uint32_t c = 0;
                for (long i = 0; i < counts; ++i) {
                    DbiGetRecordCount(cur, c);
                    sink = sink + c;
                }
            });
    // The record count does almost nothing beneath the call, so its difference is the facade's
    // own cost per call (handle lookup, error guard); set against one step of a forward scan:
    const double perCall = std::max(0.0, count.second - count.first);
    std::printf("facade's own cost per call %.1f ns = %.1f %% of a forward step through the engine (%.1f ns)\n", perCall,
                perCall * 100 / scan.first, scan.first);
    DbiCloseDatabase(db);
    return sink == 0xFFFFFFFF ? 1 : 0;
}
