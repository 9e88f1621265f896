// The library's data grid on large tables, beside a peer in the same run: the scroll-bar
// position rule, a thumb released at 73 %, a header click that switches the order, and a
// repaint of a screenful, over dBase tables in natural order, in the order of an .MDX tag, and
// opened as engine tables through the stand-in engine.
//
//   bench_krgrid [RECORDS ...]          (default 1000000 10000000)
//
// The tables are generated once into $DBV_BENCH_DATA (default /tmp/dbv-bench-krgrid), one
// folder per size, and reused by later runs; a table is regenerated only when its folder lacks
// the completion mark. 10,000,000 records take about 1 GB there.
//
// Peers: the position rule beside the raw cursor (or engine) calls that give the same figure;
// the thumb beside the platform's data grid moved from code to the record the thumb reached;
// the header click beside the platform's data grid whose table's IndexName is set from code;
// the repaint beside the platform's data grid. Times are milliseconds per operation.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "backend/headless.h"
#include "bde/dbftable.h"
#include "bde/index.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "data/dbtables.h"
#include "dbctrls/dbgrids.h"
#include "engine/kqmops.h"
#include "engine/krutils.h"
#include "grid/krgrid.h"
#include "kqm/kqapi.h"
#include "kqm/kqtable.h"

using namespace vcl;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// flags.dbf with `records` records: NAME C(12), QTY N(8), ACTIVE L, NOTE C(20), and a
// production .MDX with the tags NAME and QTY.
std::string MakeTable(long records) {
    const char* base = std::getenv("DBV_BENCH_DATA");
    fs::path dir = fs::path(base && *base ? base : "/tmp/dbv-bench-krgrid") / std::to_string(records);
    fs::path done = dir / "complete";
    if (fs::exists(done)) return dir.string();
    fs::create_directories(dir);
    fs::path file = dir / "flags.dbf";
    std::fprintf(stderr, "generating %ld records in %s ...\n", records, dir.c_str());
    auto start = Clock::now();
    bde::TDbfTable::Create(file, {{"NAME", 'C', 12, 0}, {"QTY", 'N', 8, 0}, {"ACTIVE", 'L', 0, 0}, {"NOTE", 'C', 20, 0}},
                           {.Replace = true});
    {
        auto t = bde::TDbfTable::Open(file, {.Exclusive = true});
        bde::TDbfRecord rec(t);
        char text[24];
        t->BeginBatch();
        for (long r = 1; r <= records; ++r) {
            rec.Clear();
            // Names in an order unlike the physical one, so the tag's order is a real shuffle.
            std::snprintf(text, sizeof text, "N%09ld", (r * 7919) % 1000000007);
            rec.SetText(0, text);
            rec.SetNumber(1, double(r % 9973));
            rec.SetLogical(2, r % 3 != 0);
            rec.SetText(3, "a note");
            t->Post(rec);
        }
        t->EndBatch();
        t->AddTag({"NAME", "NAME", "", false, false});
        t->AddTag({"QTY", "QTY", "", false, false});
    }
    std::ofstream(done) << records << "\n";
    std::fprintf(stderr, "  generated in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    return dir.string();
}

// Milliseconds per call of op: repeated until at least 0.2 s (or 2000 calls) have passed,
// after two calls that warm both states of an alternating operation.
double MsPerOp(const std::function<void()>& op) {
    op();
    op();
    long calls = 0;
    auto start = Clock::now();
    double elapsed = 0;
    do {
        op();
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.2 && calls < 2000);
    return elapsed * 1000 / double(calls);
}

void Report(const std::string& what, double ours, double peer) {
    std::printf("%-44s %10.4f ms %10.4f ms %8.2fx\n", what.c_str(), ours, peer, ours / peer);
}

// DBV_BENCH_ONLY=WORD runs only the sections whose name holds WORD (position, thumb, header,
// repaint), for profiling one of them.
bool Want(const char* section) {
    const char* only = std::getenv("DBV_BENCH_ONLY");
    return !only || !*only || std::string(section).find(only) != std::string::npos;
}

enum class TMode { Natural, Tag, Engine };
const char* ModeName(TMode m) { return m == TMode::Natural ? "natural" : m == TMode::Tag ? "tag" : "engine"; }

// The grids' protected bar update, reachable for timing.
class TLibraryGrid : public dbv::TkrDBGrid {
    DBV_CLASS(TLibraryGrid, dbv::TkrDBGrid)
public:
    using dbv::TkrDBGrid::TkrDBGrid;
    using dbv::TkrDBGrid::UpdateScrollBar;
};
DBV_IMPLEMENT_CLASS(TLibraryGrid)
class TPlatformGrid : public TDBGrid {
    DBV_CLASS(TPlatformGrid, TDBGrid)
public:
    using TDBGrid::TDBGrid;
    using TDBGrid::UpdateScrollBar;
};
DBV_IMPLEMENT_CLASS(TPlatformGrid)

// A form with one grid (the library's or the platform's) over the table in the given mode,
// the current record at the middle of the order.
struct TScreen {
    TForm* form = Create<TForm>(nullptr);
    TTable* table = nullptr;
    TDataSource* source = Create<TDataSource>(form);
    TCustomDBGrid* grid = nullptr;
    TLibraryGrid* library = nullptr;
    TPlatformGrid* platform = nullptr;
    TScreen(const std::string& dir, TMode mode, bool libraryGrid) {
        form->SetBounds(0, 0, 800, 600);
        table = mode == TMode::Engine ? Create<kqm::TKqTable>(form) : Create<TTable>(form);
        table->SetDatabaseName(dir);
        table->SetTableName("flags.dbf");
        table->Open();
        // The middle record by number; switching to the tag keeps the table on it.
        table->SetRecNo(int(dbv::krRecordCount(table) / 2));
        if (mode == TMode::Tag) table->SetIndexName("NAME");
        source->SetDataSet(table);
        if (libraryGrid) {
            library = Create<TLibraryGrid>(form);
            library->SetParent(form);
            library->SetDataSource(source);
            library->SetHeaderClick(true);
            library->GetVantorColumnsList()->ReturnColumnOf("ACTIVE")->SetColType(dbv::ctCheckBox);
            grid = library;
        } else {
            platform = Create<TPlatformGrid>(form);
            platform->SetParent(form);
            platform->SetDataSource(source);
            grid = platform;
        }
        grid->SetAlign(alClient);
        form->Show();
        Application->ProcessMessages();
    }
    ~TScreen() { form->Free(); }
};

void Run(long records, const std::string& dir) {
    std::printf("\n%ld records\n%-44s %13s %13s %9s\n", records, "", "library", "peer", "ratio");
    for (TMode mode : {TMode::Natural, TMode::Tag, TMode::Engine}) {
        const std::string m = ModeName(mode);
        double ours, peer;

        // The position rule at the middle record.
        if (Want("position")) {
            TScreen s(dir, mode, true);
            ours = MsPerOp([&] { s.library->UpdateScrollBar(); });
            TTable* t = s.table;
            if (mode == TMode::Natural) {
                peer = MsPerOp([&] {
                    volatile int pos = int(100.0 * t->Cursor()->RecNo() / double(t->Cursor()->RecordCount(false)));
                    (void)pos;
                });
            } else if (mode == TMode::Tag) {
                // The rule gives 49 in index order; the platform grid's bar update is the peer.
                TScreen p(dir, mode, false);
                peer = MsPerOp([&] { p.platform->UpdateScrollBar(); });
            } else {
                peer = MsPerOp([&] {
                    dbv::TKQMWorkArea guard(t);
                    volatile double pos = 100.0 * dbv::krRecNo() / double(dbv::krRecCount());
                    (void)pos;
                });
            }
            Report("position rule, " + m, ours, peer);
            if (mode == TMode::Engine) {
                s.table->SetIndexName("NAME");
                ours = MsPerOp([&] { s.library->UpdateScrollBar(); });
                peer = MsPerOp([&] {
                    dbv::TKQMWorkArea guard(t);
                    volatile double pos = dbv::krOrderPosGet();
                    (void)pos;
                });
                Report("position rule, engine tag", ours, peer);
                s.table->SetIndexName("");
            }
        }

        // A thumb released at 73 % (and at 27 %, so every release moves the table).
        if (Want("thumb")) {
            TScreen s(dir, mode, true);
            s.grid->SetFocus();
            std::vector<TBookmark> reached;
            for (int pos : {73, 27}) {
                s.grid->Perform(win::WM_VSCROLL, win::SB_THUMBPOSITION, pos);
                reached.push_back(s.table->GetBookmark());
            }
            int i = 0;
            ours = MsPerOp([&] {
                s.grid->Perform(win::WM_VSCROLL, win::SB_THUMBPOSITION, i++ % 2 ? 27 : 73);
                s.grid->Update();
            });
            TScreen p(dir, mode, false);
            int j = 0;
            peer = MsPerOp([&] {
                // In a tag's order the library's bar keeps the platform grid's thumb handling,
                // which moves nothing at 73 and 27: the peer is that handling itself.
                if (mode == TMode::Tag)
                    p.grid->Perform(win::WM_VSCROLL, win::SB_THUMBPOSITION, j++ % 2 ? 27 : 73);
                else
                    p.table->GotoBookmark(reached[size_t(j++ % 2)]);
                p.grid->Update();
            });
            Report("thumb to 73 %, " + m, ours, peer);
        }

        // A header click that switches the order between two tags (natural and tag modes
        // click the same columns, so the table's starting order is the only difference).
        if (mode != TMode::Tag && Want("header")) {
            TScreen s(dir, mode, true);
            TColumn* name = nullptr;
            TColumn* qty = nullptr;
            for (int c = 0; c < s.library->GetColumns()->GetCount(); ++c) {
                TColumn* col = s.library->GetColumns()->Items(c);
                if (col->GetFieldName() == "NAME") name = col;
                if (col->GetFieldName() == "QTY") qty = col;
            }
            // The first click on a table just opened reads its tag; the later ones switch
            // between orders already read.
            TScreen p(dir, mode, false);
            auto c = Clock::now();
            s.library->OrderByColumn(name);
            s.grid->Update();
            ours = std::chrono::duration<double, std::milli>(Clock::now() - c).count();
            c = Clock::now();
            p.table->SetIndexName("NAME");
            p.grid->Update();
            peer = std::chrono::duration<double, std::milli>(Clock::now() - c).count();
            Report(std::string("first header click, ") + (mode == TMode::Engine ? "engine" : "dBase"), ours, peer);
            int i = 0;
            ours = MsPerOp([&] {
                s.library->OrderByColumn(i++ % 2 ? name : qty);
                s.grid->Update();
            });
            int j = 0;
            peer = MsPerOp([&] {
                p.table->SetIndexName(j++ % 2 ? "NAME" : "QTY");
                p.grid->Update();
            });
            Report(std::string("header click, ") + (mode == TMode::Engine ? "engine" : "dBase"), ours, peer);
        }

        // A repaint of the screenful.
        if (Want("repaint")) {
            TScreen s(dir, mode, true);
            ours = MsPerOp([&] {
                s.grid->Invalidate();
                s.grid->Update();
            });
            TScreen p(dir, mode, false);
            peer = MsPerOp([&] {
                p.grid->Invalidate();
                p.grid->Update();
            });
            Report("repaint, " + m, ours, peer);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {1000000, 10000000};
    if (!dlopen((benchutil::ModuleDir() + "/libKQM32.so").c_str(), RTLD_NOW | RTLD_GLOBAL)) {
        std::fprintf(stderr, "cannot load the engine module: %s\n", dlerror());
        return 1;
    }
    testing::THeadlessSession session;
    for (long n : sizes) Run(n, MakeTable(n));
    return 0;
}
