// The grid base: the current cell only moves where SelectCell agrees (mouse, keys, code),
// row and column extents, painting only the cells in view, scroll bars that follow the view,
// keyboard navigation with Tab, editing through the in-place editor (also an editor that
// forwards every step to another editor), moving rows, and the string grid's cells.
#include <map>
#include <set>
#include <utility>

#include "grids/grids.h"
#include "platform/controls/controls_test_util.h"

using namespace vcl;
using namespace win;

namespace {

// A string grid that exposes its protected steps and records what it was asked.
class TTestGrid : public TStringGrid {
    DBV_LOCAL_CLASS(TTestGrid, TStringGrid)
public:
    explicit TTestGrid(TComponent* AOwner) : TStringGrid(AOwner) {}
    std::set<std::pair<int, int>> refused;  // cells SelectCell refuses
    std::vector<std::pair<int, int>> asked;  // cells SelectCell was asked about
    std::vector<std::pair<int, int>> drawn;  // cells DrawCell painted
    int rowHeightsChanged = 0;
    std::function<TInplaceEdit*(TTestGrid*)> editorFactory;

    using TCustomGrid::MoveColRow;
    using TCustomGrid::ShowEditor;
    using TCustomGrid::HideEditor;
    using TCustomGrid::InvalidateEditor;
    using TCustomGrid::MoveRow;
    using TCustomGrid::MoveColumn;

protected:
    bool SelectCell(int ACol, int ARow) override {
        asked.push_back({ACol, ARow});
        if (refused.count({ACol, ARow})) return false;
        return TStringGrid::SelectCell(ACol, ARow);
    }
    void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) override {
        drawn.push_back({ACol, ARow});
        TStringGrid::DrawCell(ACol, ARow, ARect, AState);
    }
    void RowHeightsChanged() override {
        ++rowHeightsChanged;
        TStringGrid::RowHeightsChanged();
    }
    TInplaceEdit* CreateEditor() override {
        return editorFactory ? editorFactory(this) : TStringGrid::CreateEditor();
    }
};

struct GridTest : WinTest {
    TForm* form = nullptr;
    TTestGrid* grid = nullptr;
    void SetUp() override {
        form = NewForm(500, 400);
        grid = Add<TTestGrid>(form, 10, 10, 340, 200);
        form->Show();
        Application->ProcessMessages();
        grid->SetFocus();
        Application->ProcessMessages();
    }
    // Client point in the middle of a shown cell.
    TPoint Mid(int col, int row) const {
        TRect r = grid->CellRect(col, row);
        return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    void ClickCell(int col, int row) {
        TPoint p = Mid(col, row);
        vt::Click(grid, p.X, p.Y);
    }
    TGridCoord Cur() const { return {grid->GetCol(), grid->GetRow()}; }
    std::set<int> DrawnRows() const {
        std::set<int> rows;
        for (auto& c : grid->drawn) rows.insert(c.second);
        return rows;
    }
};

}  // namespace

TEST_F(GridTest, SelectCellGatesEveryMoveOfTheCurrentCell) {
    grid->refused = {{2, 1}, {1, 2}};
    ASSERT_EQ(Cur(), (TGridCoord{1, 1}));
    // The mouse: a refused cell stays unselected; an allowed one becomes current.
    ClickCell(2, 1);
    EXPECT_EQ(Cur(), (TGridCoord{1, 1}));
    EXPECT_EQ(grid->asked.back(), (std::pair{2, 1}));
    int clicks = 0;
    grid->OnClick = [&](TObject*) { ++clicks; };
    ClickCell(3, 1);
    EXPECT_EQ(Cur(), (TGridCoord{3, 1}));
    EXPECT_EQ(clicks, 1);
    // The keyboard: Left asks about (2, 1) and is refused; Down asks about (3, 2).
    vt::PressKey(VK_LEFT);
    EXPECT_EQ(Cur(), (TGridCoord{3, 1}));
    EXPECT_EQ(grid->asked.back(), (std::pair{2, 1}));
    // Code: Col, Row and MoveColRow go through the same gate.
    grid->SetCol(1);
    grid->SetRow(2);
    EXPECT_EQ(Cur(), (TGridCoord{1, 1}));  // (1, 1) allowed, then (1, 2) refused
    grid->MoveColRow(1, 2, true, false);
    EXPECT_EQ(Cur(), (TGridCoord{1, 1}));
    grid->MoveColRow(4, 3, true, false);
    EXPECT_EQ(Cur(), (TGridCoord{4, 3}));
    // A cell outside the grid is an error, not a silent move.
    EXPECT_THROW(grid->SetCol(9), EInvalidGridOperation);
    // Fixed cells are never offered: a click on them selects nothing.
    size_t before = grid->asked.size();
    ClickCell(0, 2);
    EXPECT_EQ(grid->asked.size(), before);
    EXPECT_EQ(Cur(), (TGridCoord{4, 3}));
}

TEST_F(GridTest, OnSelectCellGatesTheDrawGrid) {
    auto* dg = Add<TDrawGrid>(form, 10, 220, 300, 120);
    dg->OnSelectCell = [](TObject*, int c, int, bool& can) { can = c != 3; };
    dg->SetCol(3);
    EXPECT_EQ(dg->GetCol(), 1);
    dg->SetCol(4);
    EXPECT_EQ(dg->GetCol(), 4);
}

TEST_F(GridTest, DefaultRowHeightResetsEveryRow) {
    grid->SetRowHeights(2, 40);
    grid->SetRowHeights(4, 11);
    EXPECT_EQ(grid->GetRowHeights(2), 40);
    EXPECT_EQ(grid->GetRowHeights(3), 24);
    grid->rowHeightsChanged = 0;
    // Also when the default stays the same, every row takes it again.
    grid->SetDefaultRowHeight(24);
    for (int r = 0; r < grid->GetRowCount(); ++r) EXPECT_EQ(grid->GetRowHeights(r), 24) << r;
    EXPECT_EQ(grid->rowHeightsChanged, 1);
    grid->SetRowHeights(0, 17);
    grid->SetDefaultRowHeight(30);
    for (int r = 0; r < grid->GetRowCount(); ++r) EXPECT_EQ(grid->GetRowHeights(r), 30) << r;
    // Rows added later take the default; cell rectangles follow the heights (lines of 1).
    grid->SetRowCount(8);
    EXPECT_EQ(grid->GetRowHeights(7), 30);
    EXPECT_EQ(grid->CellRect(1, 1), Rect(65, 31, 129, 61));
    // Column widths: the default resets them as well.
    grid->SetColWidths(1, 100);
    EXPECT_EQ(grid->CellRect(2, 1).Left, 166);
    grid->SetDefaultColWidth(50);
    EXPECT_EQ(grid->GetColWidths(1), 50);
}

TEST_F(GridTest, DraggingAColumnBorderInTheFixedRowSizesTheColumn) {
    grid->SetOptions(grid->GetOptions() + TGridOptions{goColSizing, goRowSizing});
    TRect c1 = grid->CellRect(1, 0);
    // The pointer shows the split over the border, and the arrow elsewhere.
    vt::MouseMove(grid, c1.Right, 5);
    EXPECT_EQ(backend.LastCursor(), crHSplit);
    vt::MouseMove(grid, c1.Right - 20, 5);
    EXPECT_NE(backend.LastCursor(), crHSplit);
    // Grab the line right of column 1 in the title row, drag it 30 pixels right.
    vt::MouseDown(grid, mbLeft, c1.Right, 5);
    vt::MouseMove(grid, c1.Right + 30, 5, {ssLeft});
    vt::MouseUp(grid, mbLeft, c1.Right + 30, 5);
    EXPECT_EQ(grid->GetColWidths(1), 94);
    EXPECT_EQ(grid->GetColWidths(2), 64);
    EXPECT_EQ(Cur(), (TGridCoord{1, 1}));  // sizing selects no cell
    // Rows are sized in the fixed column.
    TRect r1 = grid->CellRect(0, 1);
    vt::MouseDown(grid, mbLeft, 5, r1.Bottom);
    vt::MouseUp(grid, mbLeft, 5, r1.Bottom - 10);
    EXPECT_EQ(grid->GetRowHeights(1), 14);
    // The same press on a data cell's border without the options selects the cell.
    grid->SetOptions(grid->GetOptions() - TGridOptions{goColSizing, goRowSizing});
    vt::Click(grid, c1.Right - 1, Mid(1, 2).Y);
    EXPECT_EQ(Cur(), (TGridCoord{1, 2}));
    EXPECT_EQ(grid->GetColWidths(1), 94);
}

TEST_F(GridTest, PaintsOnlyTheCellsInView) {
    grid->SetColCount(100);
    grid->SetRowCount(1000);
    Application->ProcessMessages();
    int visRows = grid->GetVisibleRowCount(), visCols = grid->GetVisibleColCount();
    ASSERT_GT(visRows, 3);
    ASSERT_GT(visCols, 2);
    grid->drawn.clear();
    vt::PaintLog(grid);
    // The fixed row and column plus the rows and columns shown (the last ones partly).
    std::set<int> rows = DrawnRows(), cols;
    for (auto& c : grid->drawn) cols.insert(c.first);
    EXPECT_EQ(*rows.begin(), 0);
    EXPECT_LE(*rows.rbegin(), visRows + 1);
    EXPECT_GE(*rows.rbegin(), visRows);
    EXPECT_LE(*cols.rbegin(), visCols + 1);
    EXPECT_LE(grid->drawn.size(), size_t((visRows + 2) * (visCols + 2)));
    // A page down shows the next page; the rows painted are that page's.
    grid->SetFocus();
    Application->ProcessMessages();
    grid->drawn.clear();
    vt::PressKey(VK_NEXT);
    int top = grid->GetTopRow();
    EXPECT_EQ(top, 1 + visRows);
    rows = DrawnRows();
    rows.erase(0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(*rows.begin(), top);
    EXPECT_LE(*rows.rbegin(), top + visRows);
    // One line down moves the pixels: only the row that comes into view is painted, plus
    // the old and new current cells.
    grid->drawn.clear();
    vt::ScrollBarClick(grid, SB_VERT, SB_LINEDOWN);
    Application->ProcessMessages();
    EXPECT_EQ(grid->GetTopRow(), top + 1);
    rows = DrawnRows();
    rows.erase(0);
    EXPECT_TRUE(rows.count(top + visRows)) << "the newly uncovered row is painted";
    EXPECT_LE(rows.size(), 3u);
}

TEST_F(GridTest, ScrollBarsFollowTheView) {
    HWND h = grid->GetHandle();
    // Everything fits: no bars.
    EXPECT_FALSE(IsScrollBarShown(h, SB_VERT));
    EXPECT_FALSE(IsScrollBarShown(h, SB_HORZ));
    grid->SetRowCount(50);
    grid->SetColCount(20);
    Application->ProcessMessages();
    ASSERT_TRUE(IsScrollBarShown(h, SB_VERT));
    ASSERT_TRUE(IsScrollBarShown(h, SB_HORZ));
    int mn = 0, mx = 0;
    GetScrollRange(h, SB_VERT, mn, mx);
    EXPECT_EQ(mn, 1);
    // The last position shows the last row at the bottom.
    int vis = grid->GetVisibleRowCount();
    EXPECT_EQ(mx, 50 - vis);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 1);
    // Moving the current cell past the bottom scrolls, and the thumb follows.
    grid->SetFocus();
    vt::PressKey(VK_END, {ssCtrl});
    EXPECT_EQ(Cur(), (TGridCoord{19, 49}));
    EXPECT_EQ(grid->GetTopRow(), mx);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), mx);
    vt::PressKey(VK_HOME, {ssCtrl});
    EXPECT_EQ(grid->GetTopRow(), 1);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 1);
    // The bar moves the view (not the current cell).
    vt::ScrollBarClick(grid, SB_VERT, SB_PAGEDOWN);
    EXPECT_EQ(grid->GetTopRow(), 1 + vis);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 1 + vis);
    EXPECT_EQ(Cur(), (TGridCoord{1, 1}));
    // Without thumb tracking the view moves when the thumb is let go; with it, as it moves.
    std::vector<int> tops;
    grid->OnTopLeftChanged = [&](TObject*) { tops.push_back(grid->GetTopRow()); };
    vt::DragScrollThumb(grid, SB_VERT, 20, 3);
    EXPECT_EQ(grid->GetTopRow(), 20);
    EXPECT_EQ(tops, std::vector<int>{20});
    grid->SetOptions(grid->GetOptions() + TGridOptions{goThumbTracking});
    tops.clear();
    vt::DragScrollThumb(grid, SB_VERT, 25, 3);
    EXPECT_EQ(grid->GetTopRow(), 25);
    EXPECT_GE(tops.size(), 2u);
    grid->OnTopLeftChanged = nullptr;
    // Fewer rows shrink the range and pull the view back.
    grid->SetRowCount(12);
    Application->ProcessMessages();
    GetScrollRange(h, SB_VERT, mn, mx);
    EXPECT_EQ(grid->GetTopRow(), mx);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), mx);
    // The wheel moves the current row.
    grid->SetFocus();
    int row = grid->GetRow();
    vt::MouseWheel(-WHEEL_DELTA);
    EXPECT_EQ(grid->GetRow(), row + 1);
    vt::MouseWheel(WHEEL_DELTA);
    EXPECT_EQ(grid->GetRow(), row);
    // ScrollBars ssNone: no bars at all.
    grid->SetScrollBars(ssNone);
    EXPECT_FALSE(IsScrollBarShown(h, SB_VERT));
    EXPECT_FALSE(IsScrollBarShown(h, SB_HORZ));
}

TEST_F(GridTest, TabMovesAcrossTabStopsAndWrapsRows) {
    grid->SetOptions(grid->GetOptions() + TGridOptions{goTabs});
    grid->SetTabStops(3, false);
    grid->SetCol(2);
    vt::PressKey(VK_TAB);
    EXPECT_EQ(Cur(), (TGridCoord{4, 1}));  // column 3 is skipped
    vt::PressKey(VK_TAB);
    EXPECT_EQ(Cur(), (TGridCoord{1, 2}));  // past the last column: next row
    vt::PressKey(VK_TAB, {ssShift});
    EXPECT_EQ(Cur(), (TGridCoord{4, 1}));
    // Without goTabs the form takes Tab: the grid's cell stays.
    grid->SetOptions(grid->GetOptions() - TGridOptions{goTabs});
    auto* other = Add<TEdit>(form, 320, 10, 80, 20);
    vt::PressKey(VK_TAB);
    EXPECT_EQ(Cur(), (TGridCoord{4, 1}));
    EXPECT_TRUE(other->Focused());
}

TEST_F(GridTest, EditingWritesTheEditorTextIntoTheCell) {
    grid->SetOptions(grid->GetOptions() + TGridOptions{goEditing});
    grid->SetCells(2, 1, "old");
    grid->SetCol(2);
    // Typing on a cell opens the editor with the character typed.
    vt::TypeText("x");
    TInplaceEdit* ed = grid->GetInplaceEditor();
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(ed->Visible());
    EXPECT_TRUE(grid->GetEditorMode());
    EXPECT_EQ(ed->GetBoundsRect(), grid->CellRect(2, 1));
    vt::TypeText("yz");
    EXPECT_EQ(ed->GetText(), "xyz");
    int exits = 0;
    grid->OnExit = [&](TObject*) { ++exits; };
    // Leaving the cell writes the text back and hides the editor.
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(grid->GetCells(2, 1), "xyz");
    EXPECT_EQ(Cur(), (TGridCoord{2, 2}));
    EXPECT_FALSE(ed->Visible());
    EXPECT_TRUE(grid->Focused());
    EXPECT_EQ(exits, 0);  // the focus went from the editor straight back to the grid
    grid->OnExit = nullptr;
    // F2 opens the editor on the cell's text; Enter closes it again.
    grid->SetCells(2, 2, "abc");
    vt::PressKey(VK_F2);
    EXPECT_TRUE(ed->Visible());
    EXPECT_EQ(ed->GetText(), "abc");
    std::vector<std::string> edits;
    grid->OnSetEditText = [&](TObject*, int, int, const std::string& v) { edits.push_back(v); };
    vt::PressKey(VK_END);
    vt::TypeText("de");
    // Each change reaches the cell as it is typed.
    EXPECT_EQ(grid->GetCells(2, 2), "abcde");
    EXPECT_EQ(edits, (std::vector<std::string>{"abcd", "abcde"}));
    vt::PressKey(VK_BACK);
    vt::TypeText("\r");
    EXPECT_FALSE(ed->Visible());
    EXPECT_EQ(grid->GetCells(2, 2), "abcd");
    grid->OnSetEditText = nullptr;
    // A click on the current cell opens the editor.
    ClickCell(2, 2);
    EXPECT_TRUE(ed->Visible());
    // Row selection never edits.
    grid->HideEditor();
    grid->SetOptions(grid->GetOptions() + TGridOptions{goRowSelect});
    vt::TypeText("q");
    EXPECT_FALSE(ed->Visible());
}

namespace {
// An editor that shows nothing itself: every step the grid takes goes to another editor.
class TForwardingEdit : public TInplaceEdit {
    DBV_LOCAL_CLASS(TForwardingEdit, TInplaceEdit)
public:
    explicit TForwardingEdit(TComponent* AOwner) : TInplaceEdit(AOwner) {}
    TInplaceEdit* target = nullptr;
    std::vector<std::string> calls;

    void Deselect() override { Log("Deselect"), target->Deselect(); }
    void Hide() override { Log("Hide"), target->Hide(); }
    void Invalidate() override { Log("Invalidate"), target->Invalidate(); }
    void Move(const TRect& Loc) override { Log("Move"), target->Move(Loc); }
    void UpdateLoc(const TRect& Loc) override { Log("UpdateLoc"), target->UpdateLoc(Loc); }
    bool PosEqual(const TRect& Loc) const override { return target->PosEqual(Loc); }
    void SetFocus() override { Log("SetFocus"), target->SetFocus(); }
    bool Focused() const override { return target->Focused(); }
    bool Visible() const override { return target->Visible(); }
    void SelectAll() override { Log("SelectAll"), target->SelectAll(); }
    std::string GetText() const override { return target->GetText(); }
    void SetText(const std::string& v) override { Log("SetText"), target->SetText(v); }
    std::string GetEditMask() const override { return target->GetEditMask(); }
    void SetEditMask(const std::string& v) override { Log("SetEditMask"), target->SetEditMask(v); }
    int GetMaxLength() const override { return target->GetMaxLength(); }
    void SetMaxLength(int v) override { Log("SetMaxLength"), target->SetMaxLength(v); }
    TFont* GetFont() const override { return target->GetFont(); }
    void SetFont(TFont* v) override { Log("SetFont"), target->SetFont(v); }

private:
    void Log(const char* s) { calls.push_back(s); }
};

// A grid whose edit mask and limit come from the cell's column.
class TMaskGrid : public TTestGrid {
    DBV_LOCAL_CLASS(TMaskGrid, TTestGrid)
public:
    explicit TMaskGrid(TComponent* AOwner) : TTestGrid(AOwner) {}

protected:
    std::string GetEditMask(int ACol, int) override { return ACol == 3 ? "000;1;_" : ""; }
    int GetEditLimit() override { return 5; }
};
}  // namespace

TEST_F(GridTest, AnEditorCanForwardEveryStepToAnotherEditor) {
    auto* mg = Add<TMaskGrid>(form, 10, 220, 300, 150);
    TForwardingEdit* fwd = nullptr;
    TInplaceEdit* inner = nullptr;
    mg->editorFactory = [&](TTestGrid* g) {
        fwd = Create<TForwardingEdit>(g);
        inner = Create<TInplaceEdit>(g);
        inner->SetParent(g);
        fwd->target = inner;
        return fwd;
    };
    mg->SetOptions(mg->GetOptions() + TGridOptions{goEditing});
    mg->SetCells(3, 2, "12");
    mg->SetFocus();
    mg->MoveColRow(3, 2, true, true);
    vt::PressKey(VK_F2);
    ASSERT_NE(fwd, nullptr);
    EXPECT_EQ(mg->GetInplaceEditor(), fwd);
    // The forwarding editor stays hidden; the other one shows the cell, masked and limited.
    EXPECT_FALSE(fwd->GetVisible());
    EXPECT_TRUE(inner->Visible());
    EXPECT_TRUE(inner->Focused());
    EXPECT_EQ(inner->GetBoundsRect(), mg->CellRect(3, 2));
    EXPECT_EQ(inner->GetEditMask(), "000;1;_");
    EXPECT_EQ(inner->GetText(), "12");
    EXPECT_EQ(inner->GetMaxLength(), 5);
    for (const char* step : {"SetText", "SetEditMask", "SetMaxLength", "SelectAll", "Move"})
        EXPECT_NE(std::find(fwd->calls.begin(), fwd->calls.end(), step), fwd->calls.end())
            << step;
    // The grid stays the form's active control while the other editor types.
    EXPECT_EQ(form->GetActiveControl(), mg);
    // F2 leaves the caret at the end; the mask takes digits from the start.
    vt::PressKey(VK_HOME);
    vt::TypeText("456");
    EXPECT_EQ(inner->GetText(), "456");
    // Keys the editor does not handle go to the grid: Down moves to the next row, the text
    // is read back through the forwarding editor and the other editor is hidden.
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(mg->GetCells(3, 2), "456");
    EXPECT_EQ(mg->GetRow(), 3);
    EXPECT_FALSE(inner->Visible());
    EXPECT_EQ(fwd->calls.back(), "Hide");
    EXPECT_TRUE(mg->Focused());
    // Column 2 has no mask: the forwarded mask is cleared.
    mg->SetCol(2);
    mg->ShowEditor();
    EXPECT_EQ(inner->GetEditMask(), "");
    EXPECT_TRUE(inner->Visible());
    // The font follows the grid's through the forwarding editor.
    fwd->calls.clear();
    TFont f;
    f.SetSize(14);
    mg->SetFont(&f);
    EXPECT_EQ(inner->GetFont()->GetSize(), 14);
    EXPECT_EQ(fwd->calls.front(), "SetFont");
}

TEST_F(GridTest, StringGridKeepsCellsAcrossCountChangesAndMoves) {
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) grid->SetCells(c, r, std::to_string(c) + "," + std::to_string(r));
    // Rows and columns as string lists read and write the cells.
    EXPECT_EQ(grid->GetRows(2)->GetCommaText(), "\"0,2\",\"1,2\",\"2,2\",\"3,2\",\"4,2\"");
    grid->GetCols(1)->Put(3, "x");
    EXPECT_EQ(grid->GetCells(1, 3), "x");
    TStringList src;
    src.SetCommaText("a,b");
    grid->SetRows(4, &src);
    EXPECT_EQ(grid->GetCells(0, 4), "a");
    EXPECT_EQ(grid->GetCells(2, 4), "");
    EXPECT_THROW(grid->GetCols(1)->Delete(0), EInvalidGridOperation);
    // Moving a row (the platform's drag in the fixed column) takes its cells along.
    grid->SetOptions(grid->GetOptions() + TGridOptions{goRowMoving});
    int from = -1, to = -1;
    grid->OnRowMoved = [&](TObject*, int f, int t) { from = f, to = t; };
    TPoint a = Mid(0, 1), b = Mid(0, 3);
    vt::MouseDown(grid, mbLeft, a.X, a.Y);
    vt::MouseMove(grid, b.X, b.Y, {ssLeft});
    vt::MouseUp(grid, mbLeft, b.X, b.Y);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 3);
    EXPECT_EQ(grid->GetCells(2, 3), "2,1");
    EXPECT_EQ(grid->GetCells(2, 1), "2,2");
    EXPECT_EQ(grid->GetCells(1, 2), "x");
    // Columns move by dragging their fixed cell, cells along.
    grid->SetOptions(grid->GetOptions() + TGridOptions{goColMoving});
    TPoint c1 = Mid(1, 0), c3 = Mid(3, 0);
    vt::MouseDown(grid, mbLeft, c1.X, c1.Y);
    vt::MouseMove(grid, c3.X, c3.Y, {ssLeft});
    vt::MouseUp(grid, mbLeft, c3.X, c3.Y);
    EXPECT_EQ(grid->GetRows(0)->GetCommaText(), "\"0,0\",\"2,0\",\"3,0\",\"1,0\",\"4,0\"");
    grid->MoveColumn(3, 1);
    // Fewer columns keep the cells that still fit; more columns come empty.
    grid->SetColCount(3);
    EXPECT_THROW(grid->GetCells(3, 0), EInvalidGridOperation);
    grid->SetColCount(5);
    EXPECT_EQ(grid->GetCells(2, 0), "2,0");
    EXPECT_EQ(grid->GetCells(3, 0), "");
    // A row count of 0 keeps one row; the fixed row gives way to it.
    grid->SetRowCount(0);
    EXPECT_EQ(grid->GetRowCount(), 1);
    EXPECT_EQ(grid->GetFixedRows(), 0);
    EXPECT_EQ(grid->GetCells(1, 0), "1,0");
    EXPECT_EQ(grid->GetRow(), 0);
    // Too many fixed rows is refused with an error.
    EXPECT_THROW(grid->SetFixedRows(1), EInvalidGridOperation);
}

TEST_F(GridTest, FixedAndSelectedLooksAreSetBeforeDrawCell) {
    grid->SetOptions(grid->GetOptions() + TGridOptions{goRowSelect});
    grid->SetRow(2);
    struct Look {
        TColor brush, font;
    };
    std::map<std::pair<int, int>, Look> looks;
    grid->OnDrawCell = [&](TObject*, int c, int r, TRect, TGridDrawState) {
        looks[{c, r}] = {grid->GetCanvas()->GetBrush()->GetColor(),
                         grid->GetCanvas()->GetFont()->GetColor()};
    };
    vt::PaintLog(grid);
    auto at = [&](int c, int r) { return looks[std::pair{c, r}]; };
    EXPECT_EQ(at(0, 0).brush, clBtnFace);
    EXPECT_EQ(at(0, 2).brush, clBtnFace);
    EXPECT_EQ(at(1, 2).brush, clHighlight);
    EXPECT_EQ(at(3, 2).font, clHighlightText);
    EXPECT_EQ(at(1, 1).brush, clWindow);
}

TEST_F(GridTest, ExtentsRoundTripThroughTheFormFileAndUpdatesWaitForTheLock) {
    grid->SetName("Grid1");
    grid->SetColCount(7);
    grid->SetColWidths(6, 33);
    grid->SetRowHeights(2, 41);
    std::string text = ComponentToText(grid);
    EXPECT_NE(text.find("ColWidths"), std::string::npos);
    auto copy = MakeOwned<TTestGrid>(nullptr);
    copy->SetParent(form);
    ReadComponentFromText(text, copy.get());
    EXPECT_EQ(copy->GetColCount(), 7);
    EXPECT_EQ(copy->GetColWidths(6), 33);
    EXPECT_EQ(copy->GetColWidths(5), 64);
    EXPECT_EQ(copy->GetRowHeights(2), 41);
    // A grid with default extents writes neither list.
    EXPECT_EQ(ComponentToText(Add<TStringGrid>(form, 0, 0, 50, 50)).find("RowHeights"),
              std::string::npos);

    // Nothing is painted while the update lock is held; the last EndUpdate repaints.
    Application->ProcessMessages();
    grid->drawn.clear();
    grid->BeginUpdate();
    grid->BeginUpdate();
    grid->SetCells(2, 2, "changed");
    grid->SetRowHeights(1, 30);
    Application->ProcessMessages();
    EXPECT_TRUE(grid->drawn.empty());
    grid->EndUpdate();
    Application->ProcessMessages();
    EXPECT_TRUE(grid->drawn.empty());
    grid->EndUpdate();
    Application->ProcessMessages();
    EXPECT_FALSE(grid->drawn.empty());
}

TEST_F(GridTest, MouseDragSelectsARangeAndAlwaysShownEditorFollowsTheCell) {
    TPoint a = Mid(1, 1), b = Mid(3, 3);
    vt::MouseDown(grid, mbLeft, a.X, a.Y);
    vt::MouseMove(grid, b.X, b.Y, {ssLeft});
    vt::MouseUp(grid, mbLeft, b.X, b.Y);
    EXPECT_EQ(grid->GetSelection(), (TGridRect{1, 1, 3, 3}));
    EXPECT_EQ(Cur(), (TGridCoord{1, 1}));
    // Shift+arrow extends the block from the anchor; a plain arrow collapses it.
    vt::PressKey(VK_DOWN, {ssShift});
    EXPECT_EQ(grid->GetSelection(), (TGridRect{1, 2, 3, 3}));
    vt::PressKey(VK_RIGHT);
    EXPECT_EQ(grid->GetSelection(), (TGridRect{2, 2, 2, 2}));

    // Always-show-editor: the editor is open on every current cell, and Left/Right at the
    // ends of the text move between cells.
    grid->SetCells(2, 2, "ab");
    grid->SetCells(3, 2, "cd");
    grid->SetOptions(grid->GetOptions() + TGridOptions{goEditing, goAlwaysShowEditor});
    TInplaceEdit* ed = grid->GetInplaceEditor();
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(ed->Visible());
    EXPECT_EQ(ed->GetText(), "ab");
    vt::PressKey(VK_RIGHT);  // the whole text is selected: Right leaves the cell
    EXPECT_EQ(Cur(), (TGridCoord{3, 2}));
    EXPECT_TRUE(ed->Visible());
    EXPECT_EQ(ed->GetText(), "cd");
    EXPECT_EQ(ed->GetBoundsRect(), grid->CellRect(3, 2));
    // With the caret inside the text Left moves the caret; at the start it leaves the cell.
    ed->SetSelStart(1);
    ed->SetSelLength(0);
    vt::PressKey(VK_LEFT);
    EXPECT_EQ(Cur(), (TGridCoord{3, 2}));
    EXPECT_EQ(ed->GetSelStart(), 0);
    vt::PressKey(VK_LEFT);
    EXPECT_EQ(Cur(), (TGridCoord{2, 2}));
}

TEST_F(GridTest, ScrollingByLinesShowsTheSamePixelsAsAFullRepaint) {
    grid->SetColCount(30);
    grid->SetRowCount(60);
    for (int r = 0; r < 60; ++r)
        for (int c = 0; c < 30; ++c) grid->SetCells(c, r, std::to_string(c * 100 + r));
    Application->ProcessMessages();
    // Moved pixels plus the painted strips, vertically and horizontally, both ways; each
    // step is painted before the next, so only the uncovered strips are drawn.
    auto step = [&](UINT msg, int code) {
        grid->Perform(msg, ScrollWParam(code, 0), 0);
        grid->drawn.clear();
        Application->ProcessMessages();
        EXPECT_LE(grid->drawn.size(), 20u);  // a strip, not the ~48 cells in view
    };
    for (int code : {SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_LINEUP}) step(WM_VSCROLL, code);
    for (int code : {SB_LINEDOWN, SB_LINEDOWN, SB_LINEUP}) step(WM_HSCROLL, code);
    ASSERT_EQ(grid->GetTopRow(), 3);
    ASSERT_EQ(grid->GetLeftCol(), 2);
    std::unique_ptr<TBitmap> screen(RenderScreen());
    TPoint o = grid->ClientToScreen({0, 0});
    auto shown = CropBitmap(screen.get(), Bounds(o.X, o.Y, grid->GetClientWidth(),
                                                  grid->GetClientHeight()));
    std::unique_ptr<TBitmap> full(RenderControl(grid));
    ASSERT_EQ(full->GetWidth(), shown->GetWidth());
    ASSERT_EQ(full->GetHeight(), shown->GetHeight());
    int differing = 0;
    for (int y = 0; y < full->GetHeight(); ++y)
        for (int x = 0; x < full->GetWidth(); ++x)
            if (full->ScanLine(y)[x] != shown->ScanLine(y)[x]) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST_F(GridTest, AnOpenEditorsTextStaysWithItsCellWhenRowsMoveOrGo) {
    grid->SetOptions(grid->GetOptions() + TGridOptions{goEditing, goAlwaysShowEditor});
    for (int r = 0; r < 5; ++r) grid->SetCells(2, r, "r" + std::to_string(r));
    grid->MoveColRow(2, 2, true, true);
    TInplaceEdit* ed = grid->GetInplaceEditor();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ed->Visible());
    vt::TypeText("new");
    // Moving rows and columns under the editor: the text ends in the cell it was typed into,
    // and the cells that moved in keep theirs.
    grid->MoveRow(2, 4);
    EXPECT_EQ(grid->GetCells(2, 4), "new");
    EXPECT_EQ(grid->GetCells(2, 2), "r3");
    EXPECT_EQ(grid->GetCells(2, 3), "r4");
    EXPECT_EQ(grid->GetRow(), 4);
    grid->SetCells(1, 4, "left");
    grid->MoveColumn(2, 1);
    EXPECT_EQ(grid->GetCells(1, 4), "new");
    EXPECT_EQ(grid->GetCells(2, 4), "left");
    // The editor's row removed: nothing is written anywhere, and no error.
    grid->MoveColRow(1, 4, true, true);
    vt::TypeText("x");
    EXPECT_NO_THROW(grid->SetRowCount(3));
    EXPECT_EQ(grid->GetCells(1, 2), "r3");
    EXPECT_EQ(grid->GetRow(), 2);
    EXPECT_EQ(ed->GetText(), "r3");  // the editor now shows the current cell
}
