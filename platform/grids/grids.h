// The grid base: TCustomGrid (cells in rows and columns, fixed rows and columns, scrolling,
// selection, sizing and moving of rows and columns, the in-place editor), TInplaceEdit (the
// mask edit the grid edits a cell with), TDrawGrid (the grid with its events) and
// TStringGrid (a grid that keeps a text and an object per cell).
//
// Descendants (the data grid, the calendar) replace single steps of the grid, so every step
// is a protected virtual member and the state those steps work on is protected. The in-place
// editor is reached by the grid only through its virtual members, so a descendant editor can
// forward each of them to another editor.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "classes/filer.h"
#include "classes/lists.h"
#include "controls/controls.h"
#include "rtl/exceptions.h"
#include "stdctrls/mask.h"
#include "stdctrls/memo.h"  // TScrollStyle

namespace vcl {

// Raised for an invalid cell index or an impossible grid operation.
DBV_DECLARE_EXCEPTION(EInvalidGridOperation, Exception);

DBV_ENUM(TGridOption, goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect,
         goDrawFocusSelected, goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing,
         goTabs, goRowSelect, goAlwaysShowEditor, goThumbTracking);
using TGridOptions = TSet<TGridOption>;
DBV_ENUM(TGridDrawStateItem, gdSelected, gdFocused, gdFixed);
using TGridDrawState = TSet<TGridDrawStateItem>;
// What a mouse press started: nothing, a range selection, sizing a row or a column, moving a
// row or a column.
DBV_ENUM(TGridState, gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving,
         gsColMoving);

// A cell: X is the column, Y the row.
struct TGridCoord {
    int X = 0, Y = 0;
    bool operator==(const TGridCoord&) const = default;
};
// A block of cells, corners included.
struct TGridRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    TGridCoord TopLeft() const { return {Left, Top}; }
    TGridCoord BottomRight() const { return {Right, Bottom}; }
    bool operator==(const TGridRect&) const = default;
};

// Where the cells of one axis lie in the client area, as the painting and the hit tests see
// it. Positions are client pixels along the axis.
struct TGridAxisDrawInfo {
    int EffectiveLineWidth = 0;  // the line width when lines of this axis are drawn, else 0
    int FixedBoundary = 0;  // end of the fixed cells (their lines included)
    int GridBoundary = 0;  // end of the last visible cell (its line included)
    int GridExtent = 0;  // the client extent
    int LastFullVisibleCell = 0;  // the last scrollable cell shown whole
    int FullVisBoundary = 0;  // end of that cell (its line included)
    int FixedCellCount = 0;
    int FirstGridCell = 0;  // the first scrollable cell shown (LeftCol / TopRow)
    int GridCellCount = 0;  // ColCount / RowCount
    std::function<int(int Index)> GetExtent;  // width or height of a cell
};
struct TGridDrawInfo {
    TGridAxisDrawInfo Horz, Vert;
};

class TCustomGrid;

using TSelectCellEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TDrawCellEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;
using TMovedEvent = std::function<void(TObject* Sender, int FromIndex, int ToIndex)>;
using TGetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, std::string& Value)>;
using TSetEditEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, const std::string& Value)>;

// ---------------------------------------------------------------------------------------------
// The editor the grid shows over the current cell. The grid reaches it only through the
// virtual members below (placement, visibility, focus, selection, text, mask, length limit and
// font), so a descendant can forward any of them to another control.
class TInplaceEdit : public TCustomMaskEdit {
    DBV_CLASS(TInplaceEdit, TCustomMaskEdit)
public:
    explicit TInplaceEdit(TComponent* AOwner);

    // The grid the editor works for (the owner when it is a grid).
    virtual TCustomGrid* GetGrid() const { return grid_; }
    virtual void SetGrid(TCustomGrid* AGrid) { grid_ = AGrid; }

    // Collapses the selection to the end of the text.
    virtual void Deselect();
    // Hides the editor (the focus goes back to the grid when the editor had it).
    virtual void Hide();
    void Invalidate() override;
    // Places the editor over Loc and shows it (Move repaints, UpdateLoc does not).
    virtual void Move(const TRect& Loc);
    virtual void UpdateLoc(const TRect& Loc);
    // True when the editor already sits at Loc.
    virtual bool PosEqual(const TRect& Loc) const;
    void SetFocus() override;
    virtual bool Focused() const;
    virtual bool Visible() const;
    virtual void SelectAll();

    // The text, the mask, the length limit and the font the grid sets and reads.
    virtual std::string GetText() const;
    virtual void SetText(const std::string& Value);
    virtual std::string GetEditMask() const;
    virtual void SetEditMask(const std::string& Value);
    virtual int GetMaxLength() const;
    virtual void SetMaxLength(int Value);
    virtual TFont* GetFont() const;
    virtual void SetFont(TFont* Value);

    // Takes the text, mask and length limit of the grid's current cell.
    virtual void UpdateContents();

protected:
    // The editor's bounds changed: the text rectangle follows.
    virtual void BoundsChanged();
    // Places the editor; an empty Loc hides it.
    virtual void InternalMove(const TRect& Loc, bool Redraw);
    // Ends an open drop-down or capture (focus loss or a cancel-mode notification).
    virtual void CloseEditorMode();

    // Every change of the text reaches the grid's SetEditText (through UpdateText) while the
    // editor is open on a cell.
    void Change() override;
    void CreateParams(TCreateParams& Params) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    bool EditCanModify() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void KeyUp(uint16_t& Key, TShiftState Shift) override;
    void DblClick() override;
    void WMGetDlgCode(TMessage& M) override;
    // Taking the focus makes the grid the form's focused control, so the grid keeps being
    // the active control while its editor types.
    void WMSetFocus(TMessage& M) override;
    void WMKillFocus(TMessage& M) override;
    void CMCancelMode(TMessage& M) override;
    // A press soon after the last one is a double click (the first press of a double click
    // on a cell may have gone to the grid, which then showed the editor).
    void WMLButtonDown(TMessage& M) override;

    // The grid's steps an editor forwards keys and questions to.
    void GridKeyDown(uint16_t& Key, TShiftState Shift);
    void GridKeyPress(char& Key);
    void GridKeyUp(uint16_t& Key, TShiftState Shift);
    void GridDblClick();
    bool GridCanEditModify();
    bool GridCanEditAcceptKey(char Key);

    TCustomGrid* grid_ = nullptr;
    uint32_t clickTime_ = 0;  // the tick of the last left press (double clicks)
};

// ---------------------------------------------------------------------------------------------
class TCustomGrid : public TCustomControl {
    DBV_CLASS(TCustomGrid, TCustomControl)
public:
    explicit TCustomGrid(TComponent* AOwner);
    ~TCustomGrid() override;
    void BeforeDestruction() override;

    // ---- geometry ----
    int GetColCount() const { return colCount_; }
    void SetColCount(int Value);
    // Setting fewer than one row keeps one row (fixed rows shrink to fit).
    int GetRowCount() const { return rowCount_; }
    void SetRowCount(int Value);
    int GetFixedCols() const { return fixedCols_; }
    void SetFixedCols(int Value);
    int GetFixedRows() const { return fixedRows_; }
    void SetFixedRows(int Value);
    // The current cell. Setting moves it through SelectCell, which may refuse.
    int GetCol() const { return current_.X; }
    void SetCol(int Value);
    int GetRow() const { return current_.Y; }
    void SetRow(int Value);
    // The first scrollable row and column shown.
    int GetTopRow() const { return topLeft_.Y; }
    void SetTopRow(int Value);
    int GetLeftCol() const { return topLeft_.X; }
    void SetLeftCol(int Value);
    // Scrollable rows and columns shown whole.
    int GetVisibleRowCount() const;
    int GetVisibleColCount() const;
    int GetDefaultColWidth() const { return defaultColWidth_; }
    // Sets the width of every column.
    void SetDefaultColWidth(int Value);
    int GetDefaultRowHeight() const { return defaultRowHeight_; }
    // Sets the height of every row.
    void SetDefaultRowHeight(int Value);
    int GetColWidths(int Index) const;
    void SetColWidths(int Index, int Value);
    int GetRowHeights(int Index) const;
    void SetRowHeights(int Index, int Value);
    int GetGridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int Value);
    // Width and height of the cells shown (lines included), at most the client size.
    int GetGridWidth() const;
    int GetGridHeight() const;
    TColor GetFixedColor() const { return fixedColor_; }
    void SetFixedColor(TColor Value);
    TBorderStyle GetBorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle Value);
    TScrollStyle GetScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle Value);
    TGridOptions GetOptions() const { return options_; }
    void SetOptions(TGridOptions Value);
    bool GetDefaultDrawing() const { return defaultDrawing_; }
    void SetDefaultDrawing(bool Value) { defaultDrawing_ = Value; }
    // The selected block (anchor to current cell; whole rows with goRowSelect).
    TGridRect GetSelection() const;
    void SetSelection(const TGridRect& Value);
    bool GetTabStops(int Index) const;
    void SetTabStops(int Index, bool Value);

    // The rectangle of a cell in client coordinates; empty when the cell is not shown.
    TRect CellRect(int ACol, int ARow) const;
    // The cell at a client point; (-1, -1) outside the cells.
    TGridCoord MouseCoord(int X, int Y) const;
    void MouseToCell(int X, int Y, int& ACol, int& ARow) const;

    // ---- editing ----
    bool GetEditorMode() const { return editorMode_; }
    void SetEditorMode(bool Value);
    TInplaceEdit* GetInplaceEditor() const { return inplaceEdit_; }

    // ---- update lock ----
    // While locked the grid does not repaint; the last EndUpdate repaints once.
    void BeginUpdate();
    void EndUpdate();
    int UpdateLock() const { return updateLock_; }

    void DefineProperties(TFiler& Filer) override;
    void Loaded() override;

protected:
    friend class TInplaceEdit;

    // ---- the steps descendants replace ----
    // Paints one cell; the grid has filled it with its look (fixed, selected or plain colour,
    // font colour set) when DefaultDrawing is on.
    virtual void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState);
    // Asked before any cell becomes current (mouse, keys and code alike); false refuses.
    virtual bool SelectCell(int ACol, int ARow);
    virtual void ColumnMoved(int FromIndex, int ToIndex);
    virtual void RowMoved(int FromIndex, int ToIndex);
    virtual void ColWidthsChanged();
    virtual void RowHeightsChanged();
    virtual void TopLeftChanged();
    // The column or row count changed (the old counts given).
    virtual void SizeChanged(int OldColCount, int OldRowCount);
    // Whether a drag that moves a column or row may start, and where it ends.
    virtual bool BeginColumnDrag(int& Origin, int& Destination, TPoint MousePt);
    virtual bool CheckColumnDrag(int& Origin, int& Destination, TPoint MousePt);
    virtual bool EndColumnDrag(int& Origin, int& Destination, TPoint MousePt);
    virtual bool BeginRowDrag(int& Origin, int& Destination, TPoint MousePt);
    virtual bool CheckRowDrag(int& Origin, int& Destination, TPoint MousePt);
    virtual bool EndRowDrag(int& Origin, int& Destination, TPoint MousePt);

    // ---- editor steps ----
    virtual TInplaceEdit* CreateEditor();
    virtual bool CanEditAcceptKey(char Key);
    virtual bool CanGridAcceptKey(uint16_t Key, TShiftState Shift);
    virtual bool CanEditModify();
    virtual bool CanEditShow();
    virtual std::string GetEditText(int ACol, int ARow);
    virtual void SetEditText(int ACol, int ARow, const std::string& Value);
    virtual std::string GetEditMask(int ACol, int ARow);
    // 0: no limit.
    virtual int GetEditLimit();
    // Creates the editor when needed, fills it and shows it over the current cell.
    virtual void ShowEditor();
    // Shows the editor and passes Ch to it as a typed character.
    virtual void ShowEditorChar(char Ch);
    virtual void HideEditor();
    // Reloads the editor's contents from the current cell.
    virtual void InvalidateEditor();
    // Places or hides the editor after the current cell moved.
    virtual void UpdateEdit();
    // Writes the editor's text back (SetEditText) and hides it.
    virtual void HideEdit();
    // The text of the current cell was edited: passes it on through SetEditText.
    virtual void UpdateText();

    // ---- moving the current cell ----
    // Moves the current cell through SelectCell (refused: nothing changes). MoveAnchor also
    // moves the anchor of the selection; Show scrolls the cell into view.
    virtual void MoveColRow(int ACol, int ARow, bool MoveAnchor, bool Show);
    virtual void MoveCurrent(int ACol, int ARow, bool MoveAnchor, bool Show);
    // MoveCurrent with the editor following and Click.
    virtual void FocusCell(int ACol, int ARow, bool MoveAnchor);
    virtual void MoveAnchor(const TGridCoord& NewAnchor);
    virtual void MoveTopLeft(int ALeft, int ATop);
    virtual void ClampInView(const TGridCoord& Coord);
    virtual void SelectionMoved(const TGridRect& OldSel);
    virtual void MoveColumn(int FromIndex, int ToIndex);
    virtual void MoveRow(int FromIndex, int ToIndex);
    virtual void ChangeSize(int NewColCount, int NewRowCount);

    // ---- layout and hit tests ----
    virtual void CalcDrawInfo(TGridDrawInfo& DrawInfo) const;
    // Draw info for a client area of the given size.
    virtual void CalcDrawInfoXY(TGridDrawInfo& DrawInfo, int UseWidth, int UseHeight) const;
    virtual void CalcFixedInfo(TGridDrawInfo& DrawInfo) const;
    virtual TGridCoord CalcCoordFromPoint(int X, int Y, const TGridDrawInfo& DrawInfo) const;
    // Whether (X, Y) lies on a column or row border that may be dragged: State becomes
    // gsColSizing or gsRowSizing with the index of the cell before the border, its position
    // and the offset of the point from it; gsNormal otherwise.
    virtual void CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos,
                                 int& SizingOfs, TGridDrawInfo& FixedInfo);
    virtual TRect BoxRect(int ALeft, int ATop, int ARight, int ABottom) const;
    // The top-left cell that shows the last row and column at the bottom right.
    virtual TGridCoord CalcMaxTopLeft(const TGridCoord& Coord, const TGridDrawInfo& DrawInfo) const;

    // ---- scrolling ----
    virtual void UpdateScrollRange();
    virtual void UpdateScrollPos();
    virtual void ModifyScrollBar(int ScrollBar, int ScrollCode, int Pos);
    // Moves the pixels of the scrollable area after TopLeft changed by (DX, DY) cells.
    virtual void ScrollData(int DX, int DY);
    virtual void TopLeftMoved(const TGridCoord& OldTopLeft);

    // ---- invalidation ----
    virtual void InvalidateCell(int ACol, int ARow);
    virtual void InvalidateCol(int ACol);
    virtual void InvalidateRow(int ARow);
    virtual void InvalidateGridRect(const TGridRect& ARect);
    virtual void InvalidateGrid();

    // ---- painting pieces ----
    virtual void DrawSizingLine(const TGridDrawInfo& DrawInfo);
    virtual void DrawMove();
    // Paints the cells of one block of the grid (fixed or scrollable rows and columns).
    virtual void DrawCells(int ACol, int ARow, int StartX, int StartY, int StopX, int StopY,
                           TColor Color, TGridDrawState IncludeDrawState);
    // The grid is the active control of its form (or has no form).
    virtual bool IsActiveControl();
    // The new size of the row or column being sized.
    virtual int ResizeLine(const TGridAxisDrawInfo& AxisInfo);

    // ---- platform steps ----
    void Paint() override;
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DoExit() override;
    bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
    bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
    void WMSize(TMessage& M) override;
    void WMVScroll(TMessage& M) override;
    void WMHScroll(TMessage& M) override;
    void WMGetDlgCode(TMessage& M) override;
    void WMSetCursor(TMessage& M) override;
    void WMSetFocus(TMessage& M) override;
    void WMKillFocus(TMessage& M) override;
    void WMChar(TMessage& M) override;
    void CMCancelMode(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void CMCtl3DChanged(TMessage& M) override;
    void Dispatch(TMessage& M) override;
    // The timer that scrolls while a selection or a move is dragged past the edge.
    virtual void WMTimer(TMessage& M);

    // The column widths and row heights as form-file lists.
    virtual void ReadColWidths(TReader& Reader);
    virtual void WriteColWidths(TWriter& Writer);
    virtual void ReadRowHeights(TReader& Reader);
    virtual void WriteRowHeights(TWriter& Writer);

    // ---- state ----
    int colCount_ = 5, rowCount_ = 5, fixedCols_ = 1, fixedRows_ = 1;
    int defaultColWidth_ = 64, defaultRowHeight_ = 24, gridLineWidth_ = 1;
    // Per-cell extents; empty while every cell has the default.
    std::vector<int> colWidths_, rowHeights_;
    std::vector<bool> tabStops_;  // empty: every column is a tab stop
    TColor fixedColor_ = clBtnFace;
    TBorderStyle borderStyle_ = bsSingle;
    TScrollStyle scrollBars_ = ssBoth;
    TGridOptions options_{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine,
                          goRangeSelect};
    bool defaultDrawing_ = true;
    TGridCoord current_{1, 1}, anchor_{1, 1}, topLeft_{1, 1};
    TGridState gridState_ = gsNormal;
    // Sizing: the row or column sized, the line position and the point's offset from it.
    int sizingIndex_ = 0, sizingPos_ = 0, sizingOfs_ = 0;
    // Moving: the row or column dragged and where it would go.
    int moveIndex_ = 0, movePos_ = 0;
    TPoint hitTest_;  // where the mouse was pressed
    TInplaceEdit* inplaceEdit_ = nullptr;
    bool editorMode_ = false;
    bool inplaceCol_ = false;  // editor shown for a cell (when the cell changes it follows)
    int inplaceEditCol_ = -1, inplaceEditRow_ = -1;  // the cell the editor was filled from
    bool canEditModify_ = true;
    int updateLock_ = 0;
    bool updatePending_ = false;  // something changed while locked
    bool timerRunning_ = false;
    bool sizing_ = false;  // the scroll range is being updated after a size change
};

// ---------------------------------------------------------------------------------------------
// A grid whose cells the program paints (OnDrawCell) and whose steps raise events.
class TDrawGrid : public TCustomGrid {
    DBV_CLASS(TDrawGrid, TCustomGrid)
public:
    explicit TDrawGrid(TComponent* AOwner) : TCustomGrid(AOwner) {}

    TMovedEvent OnColumnMoved;
    TDrawCellEvent OnDrawCell;
    TGetEditEvent OnGetEditMask;
    TGetEditEvent OnGetEditText;
    TMovedEvent OnRowMoved;
    TSelectCellEvent OnSelectCell;
    TSetEditEvent OnSetEditText;
    TNotifyEvent OnTopLeftChanged;

protected:
    void ColumnMoved(int FromIndex, int ToIndex) override;
    void RowMoved(int FromIndex, int ToIndex) override;
    void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) override;
    bool SelectCell(int ACol, int ARow) override;
    std::string GetEditMask(int ACol, int ARow) override;
    std::string GetEditText(int ACol, int ARow) override;
    void SetEditText(int ACol, int ARow, const std::string& Value) override;
    void TopLeftChanged() override;
};

// ---------------------------------------------------------------------------------------------
class TStringGrid;

// One row or column of a string grid as a string list: it reads and writes the cells, and
// cannot grow or shrink (Insert and Delete raise EInvalidGridOperation).
class TStringGridStrings : public TStrings {
    DBV_CLASS(TStringGridStrings, TStrings)
public:
    TStringGridStrings(TStringGrid* AGrid, bool AIsCol, int AIndex);
    int GetCount() const override;
    std::string Get(int Index) const override;
    void Put(int Index, const std::string& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    // Empties the cells of the row or column.
    void Clear() override;
    // Sets the cells from the first lines of Source (the rest empty).
    void Assign(TPersistent* Source) override;
    int Add(const std::string& S) override;

private:
    TStringGrid* grid_;
    bool isCol_;
    int index_;
};

// A grid that keeps a text and an object (not owned) per cell and draws the texts. The cells
// move with moved rows and columns and survive changes of the counts where they still fit.
class TStringGrid : public TDrawGrid {
    DBV_CLASS(TStringGrid, TDrawGrid)
public:
    explicit TStringGrid(TComponent* AOwner);
    ~TStringGrid() override;

    std::string GetCells(int ACol, int ARow) const;
    void SetCells(int ACol, int ARow, const std::string& Value);
    TObject* GetObjects(int ACol, int ARow) const;
    void SetObjects(int ACol, int ARow, TObject* Value);
    // A row or column as a string list (owned by the grid, valid while the index exists).
    TStrings* GetCols(int Index);
    void SetCols(int Index, TStrings* Value);
    TStrings* GetRows(int Index);
    void SetRows(int Index, TStrings* Value);

protected:
    void ColumnMoved(int FromIndex, int ToIndex) override;
    void RowMoved(int FromIndex, int ToIndex) override;
    // Draws the cell's text at (2, 2) inside the cell after OnDrawCell has had its say.
    void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) override;
    std::string GetEditText(int ACol, int ARow) override;
    void SetEditText(int ACol, int ARow, const std::string& Value) override;
    void SizeChanged(int OldColCount, int OldRowCount) override;

    struct TCell {
        std::string Text;
        TObject* Object = nullptr;
    };
    // The cell storage, row by row (each row ColCount cells).
    std::vector<std::vector<TCell>> cells_;
    std::vector<TStringGridStrings*> colLists_, rowLists_;  // created on demand
    void CheckCell(int ACol, int ARow) const;

private:
    friend class TStringGridStrings;
    TStringGridStrings* ListFor(std::vector<TStringGridStrings*>& lists, bool isCol, int Index);
};

}  // namespace vcl
