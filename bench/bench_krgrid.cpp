// The library's data grid beside the platform's: repainting a screenful (30 rows, a check-box
// column among text and number columns) and stepping the thumb of the 100-step scroll bar over
// dBase tables of 1,000 and 100,000 records in natural order. The peer is the platform's data
// grid on the same table (its thumb peer moves the table by record number from code).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "backend/headless.h"
#include "bde/dbftable.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "data/dbtables.h"
#include "dbctrls/dbgrids.h"
#include "grid/krgrid.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

// flags.dbf with `records` records: NAME C(12), QTY N(8), ACTIVE L, NOTE C(20).
std::string MakeTable(long records) {
    static std::map<long, std::string> made;
    if (auto it = made.find(records); it != made.end()) return it->second;
    std::string tmpl = "/tmp/bench-krgrid-XXXXXX";
    std::string dir = mkdtemp(tmpl.data());
    fs::path file = fs::path(dir) / "flags.dbf";
    bde::TDbfTable::Create(file, {{"NAME", 'C', 12, 0}, {"QTY", 'N', 8, 0}, {"ACTIVE", 'L', 0, 0}, {"NOTE", 'C', 20, 0}});
    auto t = bde::TDbfTable::Open(file, {.Exclusive = true});
    char text[24];
    for (long r = 1; r <= records; ++r) {
        bde::TDbfRecord rec(t);
        std::snprintf(text, sizeof text, "N%ld", r);
        rec.SetText(0, text);
        rec.SetNumber(1, double(r % 9973));
        rec.SetLogical(2, r % 3 != 0);
        rec.SetText(3, "a note");
        t->Post(rec);
    }
    made[records] = dir;
    return dir;
}

struct TScreen {
    testing::THeadlessSession session;
    TForm* form = Create<TForm>(nullptr);
    TTable* table = Create<TTable>(form);
    TDataSource* source = Create<TDataSource>(form);
    TCustomDBGrid* grid = nullptr;
    TScreen(long records, bool library) {
        form->SetBounds(0, 0, 800, 600);
        table->SetDatabaseName(MakeTable(records));
        table->SetTableName("flags.dbf");
        table->Open();
        source->SetDataSet(table);
        if (library) {
            auto* g = Create<dbv::TkrDBGrid>(form);
            g->SetParent(form);
            g->SetDataSource(source);
            g->GetVantorColumnsList()->ReturnColumnOf("ACTIVE")->SetColType(dbv::ctCheckBox);
            grid = g;
        } else {
            auto* g = Create<TDBGrid>(form);
            g->SetParent(form);
            g->SetDataSource(source);
            grid = g;
        }
        grid->SetAlign(alClient);
        form->Show();
        Application->ProcessMessages();
        table->MoveBy(int(records / 2));
        Application->ProcessMessages();
    }
    ~TScreen() { form->Free(); }
};

void Repaint(benchmark::State& st, bool library) {
    TScreen s(st.range(0), library);
    for (auto _ : st) {
        s.grid->Invalidate();
        s.grid->Update();
    }
    st.counters["rows"] = s.grid->GetVisibleRowCount();
}

// Thumb releases at 10, 20, ... 90: the dataset moves there and the bar is placed again. The
// platform's grid has no such thumb; its peer moves the table by record number from code.
void ThumbSteps(benchmark::State& st, bool library) {
    TScreen s(st.range(0), library);
    s.grid->SetFocus();
    int pos = 10;
    for (auto _ : st) {
        if (library)
            s.grid->Perform(win::WM_VSCROLL, win::SB_THUMBPOSITION, pos);  // the position rides in LParam
        else
            s.table->SetRecNo(int(st.range(0) * pos / 100));
        s.grid->Update();
        pos = pos >= 90 ? 10 : pos + 10;
    }
    // Where the last step left the table, in percent (a check that the steps moved it).
    st.counters["at%"] = 100.0 * s.table->GetRecNo() / double(st.range(0));
}

}  // namespace

static void BM_LibraryGridRepaint(benchmark::State& st) { Repaint(st, true); }
static void BM_PlatformGridRepaint(benchmark::State& st) { Repaint(st, false); }
static void BM_LibraryGridThumb(benchmark::State& st) { ThumbSteps(st, true); }
static void BM_PlatformGridThumb(benchmark::State& st) { ThumbSteps(st, false); }
BENCHMARK(BM_LibraryGridRepaint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatformGridRepaint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryGridThumb)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatformGridThumb)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
