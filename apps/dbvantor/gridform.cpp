// The grid base on a form: a string grid with headings, sizable and movable columns and
// in-place editing, and a draw grid whose cells the program paints.
#include <string>

#include "controls/forms.h"
#include "grids/grids.h"
#include "showcase.h"

using namespace vcl;

namespace {

// The tables folder argument goes unused; both grids hold their own data.
TForm* MakeGridForm(TComponent* owner, const std::string&) {
    auto* f = Create<TForm>(owner);
    f->SetCaption("Grids");
    f->SetBounds(80, 80, 560, 420);

    auto* sg = Create<TStringGrid>(f);
    sg->SetParent(f);
    sg->SetBounds(8, 8, 536, 220);
    sg->SetColCount(6);
    sg->SetRowCount(40);
    sg->SetDefaultRowHeight(20);
    sg->SetColWidths(0, 36);
    // These options are added to the grid's current set, not put in place of it.
    sg->SetOptions(sg->GetOptions() + TGridOptions{goColSizing, goColMoving, goEditing, goTabs});
    const char* heads[] = {"", "Item", "Kind", "Stock", "Price", "Supplier"};
    const char* kinds[] = {"Tool", "Part", "Paint", "Seal"};
    const char* suppliers[] = {"North Works", "Kettle & Sons", "Baywater", "Lindqvist"};
    for (int c = 0; c < 6; ++c) sg->SetCells(c, 0, heads[c]);
    for (int r = 1; r < 40; ++r) {
        sg->SetCells(0, r, std::to_string(r));
        // Row 1 gives "Article 1007", stock 37 and price "16.11" (3 + 13 and 10 + 1).
        sg->SetCells(1, r, "Article " + std::to_string(1000 + r * 7));
        sg->SetCells(2, r, kinds[r % 4]);
        sg->SetCells(3, r, std::to_string((r * 37) % 120));
        sg->SetCells(4, r, std::to_string(3 + (r * 13) % 90) + "." + std::to_string(10 + r % 90));
        sg->SetCells(5, r, suppliers[(r * 3) % 4]);
    }
    sg->SetColWidths(1, 110);
    sg->SetColWidths(5, 120);
    // The cursor starts at row 3, column 2.
    sg->SetRow(3);
    sg->SetCol(2);

    // A month-like draw grid: the program paints the cells, and weekends cannot be selected.
    auto* dg = Create<TDrawGrid>(f);
    dg->SetParent(f);
    dg->SetBounds(8, 236, 300, 140);
    dg->SetColCount(7);
    dg->SetRowCount(6);
    dg->SetFixedCols(0);
    dg->SetDefaultColWidth(40);
    dg->SetDefaultRowHeight(22);
    dg->SetScrollBars(ssNone);
    dg->SetOptions(dg->GetOptions() - TGridOptions{goRangeSelect} +
                   TGridOptions{goDrawFocusSelected});
    // Columns 5 and 6 (Sa, Su) refuse selection.
    dg->OnSelectCell = [](TObject*, int c, int, bool& can) { can = c < 5; };
    dg->OnDrawCell = [dg](TObject*, int c, int r, TRect rect, TGridDrawState) {
        static const char* days[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
        // Row 0 holds the day names. A day is (r-1)*7+c+1, so row 2, column 3 is day 11.
        std::string t = r == 0 ? days[c] : std::to_string((r - 1) * 7 + c + 1);
        // Days past 30, for example row 5, column 2 (31), are left blank.
        if (r > 0 && (r - 1) * 7 + c + 1 > 30) t.clear();
        TCanvas* cv = dg->GetCanvas();
        // Only weekend numbers turn grey; the headings keep the normal font colour.
        if (r > 0 && c >= 5) cv->GetFont()->SetColor(clGrayText);
        int w = cv->TextWidth(t), h = cv->TextHeight(t);
        // The text is centred in the cell: with a 40-wide cell and 14-wide text, it starts at
        // rect.Left + 13.
        cv->TextRect(rect, rect.Left + (rect.Width() - w) / 2, rect.Top + (rect.Height() - h) / 2,
                     t);
    };
    dg->SetCol(2);
    dg->SetRow(3);
    return f;
}

// Registers the form for the View menu under the name "grids".
TShowcaseEntry entry("&Grids", "grids", 30, MakeGridForm);

}  // namespace
