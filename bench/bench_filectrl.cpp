// Outline and file-list timings, each beside a peer in the same run: building a 10,000-item
// outline against filling a list box with as many rows, painting a screenful of each, and
// reading a 5,000-file directory into the file list against a bare directory scan with a
// sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "backend/headless.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "rtl/sysutils.h"
#include "stdctrls/filectrl.h"
#include "stdctrls/lists.h"
#include "stdctrls/outline.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {
// The number part is (i * 7919) % 100003, so labels do not follow i in order: i = 1 gives "Field
// 7919", i = 13 gives 102947 % 100003 = 2944, "Field 2944".
std::string Name(int i) { return "Field " + std::to_string((i * 7919) % 100003); }

// Sessions > databases > tables > fields, 10,000 items in all.
void BuildTree(TOutline* ol) {
    ol->BeginUpdate();
    // Clearing first makes every benchmark iteration rebuild the tree from empty instead of adding
    // to the previous one.
    ol->Clear();
    int n = 0;
    for (int s = 0; s < 4; ++s) {
        // Each AddChild returns the index that the next level is nested under; sessions are added
        // under index 0.
        int si = ol->AddChild(0, "Session " + std::to_string(s));
        ++n;
        for (int d = 0; d < 10; ++d) {
            int di = ol->AddChild(si, "Database " + std::to_string(d));
            ++n;
            for (int t = 0; t < 10; ++t) {
                int ti = ol->AddChild(di, "Table " + std::to_string(t));
                ++n;
                // Field labels take the running item count n, not f, so fields in different tables
                // get different labels.
                for (int f = 0; f < 22; ++f) ol->AddChild(ti, Name(n++));
            }
        }
    }
    ol->EndUpdate();
}

// The directory is made only once, on first call, by the static local's initializer, and both file
// benchmarks share it. main's cleanup also calls this, so if no file benchmark ran, the directory
// is created and then removed.
const std::string& FileDir() {
    static std::string dir = [] {
        // mkdtemp fills in the XXXXXX part of tmpl in place and returns that same buffer.
        char tmpl[] = "/tmp/bench-filectrl-XXXXXX";
        std::string d = mkdtemp(tmpl);
        for (int i = 0; i < 5000; ++i)
            std::ofstream(d + "/" + Name(i) + (i % 2 ? ".bmp" : ".txt")) << "x";
        return d;
    }();
    return dir;
}
}  // namespace

static void BM_OutlineBuild(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    auto* ol = Create<TOutline>(f);
    ol->SetParent(f);
    f->Show();
    for (auto _ : st) BuildTree(ol);
    // Multiplies the iteration count by the item count left after the last build.
    st.SetItemsProcessed(int64_t(st.iterations()) * ol->GetItemCount());
    f->Free();
}
BENCHMARK(BM_OutlineBuild);

static void BM_ListBoxFillPeer(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    auto* lb = Create<TListBox>(f);
    lb->SetParent(f);
    f->Show();
    for (auto _ : st) {
        lb->GetItems()->BeginUpdate();
        lb->GetItems()->Clear();
        for (int i = 0; i < 10000; ++i) lb->GetItems()->Add(Name(i));
        lb->GetItems()->EndUpdate();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * 10000);
    f->Free();
}
BENCHMARK(BM_ListBoxFillPeer);

// The outline is fully expanded and sized 300x600, the same bounds as the list-box peer, so both
// paint the same viewport.
static void BM_OutlinePaint(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    f->SetBounds(0, 0, 400, 700);
    auto* ol = Create<TOutline>(f);
    ol->SetParent(f);
    ol->SetBounds(0, 0, 300, 600);
    BuildTree(ol);
    ol->FullExpand();
    ol->SetSelectedItem(5000);
    f->Show();
    // DoNotOptimize keeps the paint log's size live, so the paint work cannot be dropped as
    // unused.
    for (auto _ : st) benchmark::DoNotOptimize(testing::PaintLog(ol).size());
    f->Free();
}
BENCHMARK(BM_OutlinePaint);

static void BM_ListBoxPaintPeer(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    f->SetBounds(0, 0, 400, 700);
    auto* lb = Create<TListBox>(f);
    lb->SetParent(f);
    lb->SetBounds(0, 0, 300, 600);
    for (int i = 0; i < 10000; ++i) lb->GetItems()->Add(Name(i));
    lb->SetItemIndex(5000);
    f->Show();
    for (auto _ : st) benchmark::DoNotOptimize(testing::PaintLog(lb).size());
    f->Free();
}
BENCHMARK(BM_ListBoxPaintPeer);

// Mask and directory are set before Show. Only the re-read is timed, and the "files" counter
// records the count after the last read.
static void BM_FileListRead(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    auto* fl = Create<TFileListBox>(f);
    fl->SetParent(f);
    fl->SetMask("*.bmp");
    fl->SetDirectory(FileDir());
    f->Show();
    for (auto _ : st) fl->ReadFileNames();
    st.counters["files"] = fl->GetItems()->GetCount();
    f->Free();
}
BENCHMARK(BM_FileListRead);

// This peer uses no control: the vector is rebuilt each iteration, filtered with the same
// MatchesMask and sorted with CompareText.
static void BM_DirectoryScanPeer(benchmark::State& st) {
    for (auto _ : st) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(FileDir())) {
            std::string n = e.path().filename().string();
            if (e.is_regular_file() && MatchesMask(n, "*.bmp")) names.push_back(n);
        }
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
        benchmark::DoNotOptimize(names.size());
    }
}
BENCHMARK(BM_DirectoryScanPeer);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after all benchmarks so the generated files outlive every run.
    fs::remove_all(FileDir());
    return 0;
}
