// The library's engine operations beside the direct engine calls they wrap: a guarded
// krTableRecNo against selecting the table's area, calling kq_RecNo and selecting the previous
// area again by hand; krTableSeek against the same dataset steps around a hand-selected kq_Seek.
// Also the cost of isKQMLoaded once bound. Ratios are library time / direct time.
// Usage: bench_engine [records] [directory]   (default 20000 records in a temporary directory)
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <cstdio>
#include <string>
#include <vector>

#include "bde/dbftable.h"
#include "bde/index.h"
#include "bench_util.h"
#include "engine/kqmbind.h"
#include "engine/kqmops.h"
#include "kqm/kqtable.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string KeyOf(long i) {
    char key[16];
    std::snprintf(key, sizeof key, "K%09ld", (i * 7919) % 1000003);
    return key;
}

// Nanoseconds per iteration of one run of body(iterations).
template <class F>
double RunNs(long iterations, F& body) {
    auto t0 = Clock::now();
    body(iterations);
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / double(iterations);
}

// Best of several runs of body(iterations), in nanoseconds per iteration.
template <class F>
double NsPerCall(long iterations, F&& body) {
    double best = 1e300;
    for (int run = 0; run < 7; ++run) best = std::min(best, RunNs(iterations, body));
    return best;
}

// Two bodies timed in alternating runs (so a busy machine weighs on both alike); the best run
// of each.
template <class A, class B>
std::pair<double, double> Side(long iterations, A&& a, B&& b) {
    double bestA = 1e300, bestB = 1e300;
    for (int run = 0; run < 9; ++run) {
        bestA = std::min(bestA, RunNs(iterations, a));
        bestB = std::min(bestB, RunNs(iterations, b));
    }
    return {bestA, bestB};
}

void Report(const char* what, double ours, double theirs) {
    std::printf("%-44s %10.1f ns %10.1f ns %8.2fx\n", what, ours, theirs, ours / theirs);
}

volatile long sink;

}  // namespace

int main(int argc, char** argv) {
    long n = argc > 1 ? benchutil::RecordCount(argc, argv) : 20000;
    const std::string dir = benchutil::WorkDir(argc, argv, "engine");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!dlopen((benchutil::ModuleDir() + "/libKQM32.so").c_str(), RTLD_NOW)) {
        std::fprintf(stderr, "cannot load the engine module: %s\n", dlerror());
        return 1;
    }
    const kqm::TKqApi& e = *kqm::TKqApi::Loaded();

    const std::string dbf = dir + "/keys.dbf";
    bde::TDbfTable::Create(dbf, {{"KEY", 'C', 10}, {"QTY", 'N', 8}}, {.Replace = true});
    {
        auto t = bde::TDbfTable::Open(dbf, {.Exclusive = true});
        bde::TDbfRecord rec(t);
        t->BeginBatch();
        for (long i = 0; i < n; ++i) {
            rec.Clear();
            rec.SetText(0, KeyOf(i));
            rec.SetNumber(1, double(i));
            t->Post(rec);
        }
        t->EndBatch();
        t->AddTag({"KEY", "KEY", "", false, false});
    }
    std::printf("engine operations, %ld records\n", n);
    std::printf("%-44s %13s %13s %9s\n", "", "library", "direct", "ratio");

    vcl::TOwned<vcl::TComponent> owner = vcl::MakeOwned<vcl::TComponent>(nullptr);
    auto* t = vcl::Create<kqm::TKqTable>(owner.get());
    t->SetDatabaseName(dir);
    t->SetTableName("keys.dbf");
    t->SetIndexName("KEY");
    t->Open();
    const uint16_t area = uint16_t(t->GetHandle());
    // Another table is current, so every operation selects and restores for real.
    e.kq_Select(uint16_t(area + 1));
    e.kq_Use(dbf.c_str(), "OTHER", 0);
    t->First();

    dbv::isKQMLoaded();
    double bound = NsPerCall(100000000, [](long k) {
        for (long i = 0; i < k; ++i) {
            bool loaded = dbv::isKQMLoaded();
            // The flag is read again on every pass, as it is by separate operations.
            asm volatile("" : : "r"(loaded) : "memory");
        }
    });
    std::printf("%-44s %10.2f ns\n", "isKQMLoaded, bound", bound);

    const long recnoCalls = 1000000;
    auto guarded = [&](long k) {
        long c = 0;
        for (long i = 0; i < k; ++i) c += dbv::krTableRecNo(t);
        sink = c;
    };
    auto direct = [&](long k) {
        long c = 0;
        for (long i = 0; i < k; ++i) {
            uint16_t prev = e.kq_Select(area);
            c += e.kq_RecNo();
            e.kq_Select(prev);
        }
        sink = c;
    };
    // The guard's own engine calls made by hand: the in-use test before selecting and the alias
    // test before selecting the previous area again.
    auto byHand = [&](long k) {
        long c = 0;
        for (long i = 0; i < k; ++i) {
            uint16_t prev = 0;
            if (e.kq_SysProp(KQ_PROP_AREA_IN_USE, area)) prev = e.kq_Select(area);
            c += e.kq_RecNo();
            const char* alias = e.kq_Alias(prev);
            if (alias && *alias) e.kq_Select(prev);
        }
        sink = c;
    };
    auto bare = [&](long k) {
        uint16_t prev = e.kq_Select(area);
        long c = 0;
        for (long i = 0; i < k; ++i) c += e.kq_RecNo();
        e.kq_Select(prev);
        sink = c;
    };
    auto [g1, d1] = Side(recnoCalls, guarded, byHand);
    Report("krTableRecNo vs the guard's calls by hand", g1, d1);
    auto [g2, d2] = Side(recnoCalls, guarded, direct);
    Report("krTableRecNo vs select + kq_RecNo + restore", g2, d2);
    auto [g3, d3] = Side(recnoCalls, guarded, bare);
    Report("krTableRecNo vs kq_RecNo alone", g3, d3);

    std::vector<std::string> keys;
    for (long i = 0; i < 4096; ++i) keys.push_back(KeyOf((i * 104729) % n));
    const long seeks = 5000;
    auto seekGuarded = [&](long k) {
        long c = 0;
        for (long i = 0; i < k; ++i) c += dbv::krTableSeek(keys[size_t(i) & 4095].c_str(), t);
        sink = c;
    };
    auto seekDirect = [&](long k) {
        long c = 0;
        for (long i = 0; i < k; ++i) {
            t->CheckBrowseMode();
            t->UpdateCursorPos();
            uint16_t prev = e.kq_Select(area);
            c += e.kq_Seek(keys[size_t(i) & 4095].c_str());
            e.kq_Select(prev);
            t->Refresh();
        }
        sink = c;
    };
    auto [s1, s2] = Side(seeks, seekGuarded, seekDirect);
    Report("krTableSeek vs dataset steps + kq_Seek", s1, s2);
    return 0;
}
