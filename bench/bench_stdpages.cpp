// Scroll box and page control timings, each beside a peer in the same run: scrolling a box of
// 300 edits by one line against moving the same 300 edits in a plain panel, and turning the
// pages of a page control (8 sheets of 30 edits) against showing and hiding 8 plain panels.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "backend/headless.h"
#include "controls/edit.h"
#include "controls/extctrls.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "stdctrls/pages.h"
#include "stdctrls/scrollbox.h"

using namespace vcl;

namespace {
constexpr int kRows = 300, kRowH = 24, kSheets = 8, kPerSheet = 30;

template <class T>
T* Place(TComponent* owner, TWinControl* parent, int l, int t, int w, int h) {
    T* c = Create<T>(owner);
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
}

void FillRows(TForm* f, TWinControl* parent, int count) {
    for (int i = 0; i < count; ++i)
        Place<TEdit>(f, parent, 8, 4 + i * kRowH, 200, 21)->SetText("Row " + std::to_string(i));
}
}  // namespace

static void BM_ScrollBoxScrollLine(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    f->SetBounds(0, 0, 400, 400);
    auto* box = Place<TScrollBox>(f, f, 0, 0, 300, 300);
    FillRows(f, box, kRows);
    f->Show();
    testing::ProcessMessages();
    bool down = true;
    for (auto _ : st) {
        box->GetVertScrollBar()->SetPosition(down ? kRowH : 0);
        down = !down;
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kRows);
    f->Free();
}
BENCHMARK(BM_ScrollBoxScrollLine);

static void BM_MoveChildrenPeer(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    f->SetBounds(0, 0, 400, 400);
    auto* panel = Place<TPanel>(f, f, 0, 0, 300, 300);
    FillRows(f, panel, kRows);
    f->Show();
    testing::ProcessMessages();
    bool down = true;
    for (auto _ : st) {
        int dy = down ? -kRowH : kRowH;
        panel->DisableAlign();
        for (TControl* c : panel->ControlList())
            c->SetBounds(c->GetLeft(), c->GetTop() + dy, c->GetWidth(), c->GetHeight());
        panel->EnableAlign();
        panel->Invalidate();
        down = !down;
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kRows);
    f->Free();
}
BENCHMARK(BM_MoveChildrenPeer);

static void BM_PageControlTurnPage(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    f->SetBounds(0, 0, 500, 400);
    auto* pc = Place<TPageControl>(f, f, 0, 0, 480, 360);
    for (int s = 0; s < kSheets; ++s) {
        auto* sheet = Create<TTabSheet>(f);
        sheet->SetCaption("Sheet " + std::to_string(s));
        sheet->SetPageControl(pc);
        FillRows(f, sheet, kPerSheet);
    }
    f->Show();
    testing::ProcessMessages();
    int i = 0;
    for (auto _ : st) pc->SetActivePageIndex(++i % kSheets);
    f->Free();
}
BENCHMARK(BM_PageControlTurnPage);

static void BM_ShowHidePanelsPeer(benchmark::State& st) {
    testing::THeadlessSession session;
    TForm* f = Create<TForm>(nullptr);
    f->SetBounds(0, 0, 500, 400);
    std::vector<TPanel*> panels;
    for (int s = 0; s < kSheets; ++s) {
        auto* p = Place<TPanel>(f, f, 0, 0, 480, 360);
        p->SetVisible(s == 0);
        FillRows(f, p, kPerSheet);
        panels.push_back(p);
    }
    f->Show();
    testing::ProcessMessages();
    int i = 0;
    for (auto _ : st) {
        TPanel* show = panels[size_t(++i % kSheets)];
        show->BringToFront();
        show->SetVisible(true);
        for (TPanel* p : panels)
            if (p != show) p->SetVisible(false);
    }
    f->Free();
}
BENCHMARK(BM_ShowHidePanelsPeer);

BENCHMARK_MAIN();
