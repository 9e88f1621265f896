// Data grid timings: repainting a 1920 x 1080 grid (40 rows x 10 columns shown) over dBase
// tables of 1,000 and 1,000,000 records, and scrolling it by a page; beside them the same
// screenful painted by a string grid (the grid base with its cells in memory), as the peer.
// Painting reads the buffer window only, so the data grid's times should not grow with the
// table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "backend/headless.h"
#include "bde/dbftable.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "data/dbtables.h"
#include "dbctrls/dbgrids.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 10, kRows = 40;

// wide.dbf with `records` records: five text and five number fields.
std::string MakeTable(long records) {
    static std::map<long, std::string> made;
    if (auto it = made.find(records); it != made.end()) return it->second;
    std::string tmpl = "/tmp/bench-dbgrid-XXXXXX";
    std::string dir = mkdtemp(tmpl.data());
    std::vector<bde::TDbfFieldDef> fields;
    for (int i = 0; i < kColumns; ++i)
        fields.push_back({"F" + std::to_string(i), i % 2 ? 'N' : 'C', i % 2 ? 9 : 12});
    fs::path file = fs::path(dir) / "wide.dbf";
    bde::TDbfTable::Create(file, fields);
    auto t = bde::TDbfTable::Open(file, {.Exclusive = true});
    char text[32];
    for (long r = 1; r <= records; ++r) {
        bde::TDbfRecord rec(t);
        for (int i = 0; i < kColumns; ++i) {
            if (i % 2) {
                rec.SetNumber(i, double(r * (i + 1) % 1000003));
            } else {
                std::snprintf(text, sizeof text, "R%ld-%d", r, i);
                rec.SetText(i, text);
            }
        }
        t->Post(rec);
    }
    made[records] = dir;
    return dir;
}

// A borderless 1920 x 1080 form whose client area is filled by the grid.
struct TBenchScreen {
    testing::THeadlessSession session;
    TForm* form = nullptr;
    TBenchScreen() {
        // The headless screen of the tests is 1024 x 768; these grids need a full-HD one.
        win::SetSystemMetrics(win::SM_CXSCREEN, 1920);
        win::SetSystemMetrics(win::SM_CYSCREEN, 1080);
        form = Create<TForm>(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 1920, 1080);
    }
    ~TBenchScreen() {
        form->Free();
    }
    template <class G>
    G* Grid() {
        auto* g = Create<G>(form);
        g->SetParent(form);
        g->SetAlign(alClient);
        return g;
    }
};

// The font height at which the grid shows 40 data rows.
void FitFortyRows(TCustomGrid* g) {
    for (int h = -12; h >= -30; --h) {
        g->GetFont()->SetHeight(h);
        Application->ProcessMessages();
        if (g->GetVisibleRowCount() <= kRows) return;
    }
}

struct TDataScreen : TBenchScreen {
    TTable* table = Create<TTable>(form);
    TDataSource* source = Create<TDataSource>(form);
    TDBGrid* grid;
    explicit TDataScreen(long records) {
        table->SetDatabaseName(MakeTable(records));
        table->SetTableName("wide.dbf");
        table->Open();
        source->SetDataSet(table);
        grid = Grid<TDBGrid>();
        grid->SetDataSource(source);
        for (int i = 0; i < kColumns; ++i) grid->GetColumns()->Add()->SetFieldName("F" + std::to_string(i));
        form->Show();
        FitFortyRows(grid);
    }
};

void Report(benchmark::State& st, TCustomGrid* g, long records) {
    st.counters["rows"] = g->GetVisibleRowCount();
    st.counters["cols"] = g->GetVisibleColCount();
    st.counters["records"] = double(records);
    st.counters["w"] = g->GetWidth();
    st.counters["h"] = g->GetHeight();
}

}  // namespace

static void BM_DBGridRepaint(benchmark::State& st) {
    TDataScreen s(st.range(0));
    s.table->MoveBy(int(st.range(0) / 2));  // somewhere in the middle
    Application->ProcessMessages();
    long cells = 0;
    s.grid->OnDrawColumnCell = [&](TObject*, const TRect&, int, TColumn*, TGridDrawState) { ++cells; };
    for (auto _ : st) {
        s.grid->Invalidate();
        s.grid->Update();
    }
    st.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
    Report(st, s.grid, st.range(0));
}
BENCHMARK(BM_DBGridRepaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

static void BM_DBGridPageScroll(benchmark::State& st) {
    TDataScreen s(st.range(0));
    s.grid->SetFocus();
    for (auto _ : st) {
        // A page down as the key does it: the dataset moves, the grid scrolls and repaints.
        if (s.table->GetEOF()) {
            st.PauseTiming();
            s.table->First();
            Application->ProcessMessages();
            st.ResumeTiming();
        }
        testing::PressKey(win::VK_NEXT);
        s.grid->Update();
    }
    Report(st, s.grid, st.range(0));
}
BENCHMARK(BM_DBGridPageScroll)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

static void BM_StringGridRepaint(benchmark::State& st) {
    TBenchScreen s;
    auto* g = s.Grid<TStringGrid>();
    g->SetColCount(kColumns + 1);
    g->SetRowCount(kRows + 1);
    g->SetDefaultColWidth(140);
    g->SetDefaultRowHeight((1080 - 4) / (kRows + 1) - 1);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) g->SetCells(c, r, "R" + std::to_string(r) + "-" + std::to_string(c));
    s.form->Show();
    Application->ProcessMessages();
    for (auto _ : st) {
        g->Invalidate();
        g->Update();
    }
    Report(st, g, 0);
}
BENCHMARK(BM_StringGridRepaint)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
