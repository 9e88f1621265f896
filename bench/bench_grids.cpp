// Grid timings on a 1920x1080 form: a full repaint of a string grid with every shown cell
// filled, a page scroll (key, view move and the repaint it causes), a one-row scroll with the
// scroll bar (pixels moved, one new row painted), and side by side a list box of the same size
// painting the same texts as one row each, as a peer on the same canvas.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/headless.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "grids/grids.h"
#include "stdctrls/lists.h"

using namespace vcl;

namespace {
constexpr int kCols = 40, kRows = 20000;

std::string CellText(int c, int r) { return "R" + std::to_string(r) + " C" + std::to_string(c); }

// A screen large enough for a form whose client area is 1920x1080.
TForm* NewScreenForm() {
    win::SetSystemMetrics(win::SM_CXSCREEN, 2048);
    win::SetSystemMetrics(win::SM_CYSCREEN, 1280);
    TForm* f = Create<TForm>(nullptr);
    f->SetBounds(0, 0, 1940, 1140);
    f->SetClientWidth(1920);
    f->SetClientHeight(1080);
    return f;
}

struct GridScreen {
    testing::THeadlessSession session;
    TForm* form = nullptr;
    TStringGrid* grid = nullptr;
    GridScreen() {
        form = NewScreenForm();
        grid = Create<TStringGrid>(form);
        grid->SetParent(form);
        grid->SetAlign(alClient);
        grid->SetColCount(kCols);
        grid->SetRowCount(kRows);
        grid->SetDefaultColWidth(90);
        grid->SetDefaultRowHeight(20);
        grid->SetOptions(grid->GetOptions() + TGridOptions{goRowSelect});
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) grid->SetCells(c, r, CellText(c, r));
        form->Show();
        Application->ProcessMessages();
        grid->SetFocus();
        Application->ProcessMessages();
    }
    ~GridScreen() { form->Free(); }
};
}  // namespace

static void BM_GridRepaint1080(benchmark::State& st) {
    GridScreen s;
    int cells = s.grid->GetVisibleColCount() * s.grid->GetVisibleRowCount();
    for (auto _ : st) {
        s.grid->Invalidate();
        s.grid->Update();
    }
    st.counters["cells_shown"] = cells;
    st.counters["grid_w"] = s.grid->GetWidth();
    st.counters["grid_h"] = s.grid->GetHeight();
}
BENCHMARK(BM_GridRepaint1080)->Unit(benchmark::kMillisecond);

static void BM_GridPageScroll1080(benchmark::State& st) {
    GridScreen s;
    bool down = true;
    for (auto _ : st) {
        // Down to near the end, then back up, one page per step.
        if (s.grid->GetRow() > kRows - 200) down = false;
        if (s.grid->GetRow() < 200) down = true;
        testing::PressKey(down ? win::VK_NEXT : win::VK_PRIOR);
    }
}
BENCHMARK(BM_GridPageScroll1080)->Unit(benchmark::kMillisecond);

static void BM_GridLineScroll1080(benchmark::State& st) {
    GridScreen s;
    int code = win::SB_LINEDOWN;
    for (auto _ : st) {
        if (s.grid->GetTopRow() > kRows - 200) code = win::SB_LINEUP;
        if (s.grid->GetTopRow() < 10) code = win::SB_LINEDOWN;
        s.grid->Perform(win::WM_VSCROLL, win::ScrollWParam(code, 0), 0);
        s.grid->Update();
    }
}
BENCHMARK(BM_GridLineScroll1080)->Unit(benchmark::kMillisecond);

// The peer: a list box over the same area showing one row per grid row, the row's texts
// joined.
static void BM_ListBoxRepaint1080(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = NewScreenForm();
    auto* lb = Create<TListBox>(f);
    lb->SetParent(f);
    lb->SetAlign(alClient);
    lb->GetItems()->BeginUpdate();
    for (int r = 0; r < 2000; ++r) {
        std::string line;
        for (int c = 0; c < 21; ++c) line += CellText(c, r) + "   ";
        lb->GetItems()->Add(line);
    }
    lb->GetItems()->EndUpdate();
    lb->SetItemIndex(5);
    f->Show();
    Application->ProcessMessages();
    for (auto _ : st) {
        lb->Invalidate();
        lb->Update();
    }
    f->Free();
}
BENCHMARK(BM_ListBoxRepaint1080)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
