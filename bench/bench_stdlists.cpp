// List control timings: filling a list box (plain and sorted), painting a screenful of rows,
// and a combo box's drop-down opened and closed.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/headless.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "stdctrls/lists.h"

using namespace vcl;

namespace {
std::string Name(int i) { return "Customer " + std::to_string((i * 7919) % 100003); }
}  // namespace

static void BM_ListBoxFill(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    auto* lb = Create<TListBox>(f);
    lb->SetParent(f);
    lb->SetSorted(st.range(1) != 0);
    f->Show();
    for (auto _ : st) {
        lb->GetItems()->Clear();
        for (int i = 0; i < st.range(0); ++i) lb->GetItems()->Add(Name(i));
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
    f->Free();
}
BENCHMARK(BM_ListBoxFill)->Args({10000, 0})->Args({10000, 1});

static void BM_ListBoxPaint(benchmark::State& st) {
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
BENCHMARK(BM_ListBoxPaint);

static void BM_ComboDropDown(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    auto* cb = Create<TComboBox>(f);
    cb->SetParent(f);
    cb->SetStyle(csDropDownList);
    for (int i = 0; i < 1000; ++i) cb->GetItems()->Add(Name(i));
    f->Show();
    for (auto _ : st) {
        cb->SetDroppedDown(true);
        Application->ProcessMessages();
        cb->SetDroppedDown(false);
    }
    f->Free();
}
BENCHMARK(BM_ComboDropDown);

BENCHMARK_MAIN();
