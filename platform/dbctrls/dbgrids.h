// The data grid: a grid that shows the records of a dataset, one row per record of the
// dataset's buffer window and one column per field (the default columns) or per column the
// user made (customised columns). Painting reads every row through the link's ActiveRecord, so
// the dataset never moves while the grid paints; scrolling moves the dataset and the grid
// follows through its data link.
//
// The library's own grid derives from TCustomDBGrid and replaces single steps of it, so every
// step and piece of state a descendant touches is protected (and the steps virtual).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "data/db.h"
#include "dbctrls/dbgrid_columns.h"
#include "grids/grids.h"
#include "stdctrls/lists.h"

namespace vcl {

class TCustomDBGrid;
class TPopupDataList;

DBV_ENUM(TDBGridOption, dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize,
         dgColLines, dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete,
         dgCancelOnExit, dgMultiSelect);
using TDBGridOptions = TSet<TDBGridOption>;

using TDrawDataCellEvent =
    std::function<void(TObject* Sender, const TRect& Rect, TField* Field, TGridDrawState State)>;
using TDrawColumnCellEvent = std::function<void(TObject* Sender, const TRect& Rect, int DataCol,
                                                TColumn* Column, TGridDrawState State)>;
using TDBGridClickEvent = std::function<void(TColumn* Column)>;

// The grid's link to its data source. It forwards the dataset's notifications to the grid and
// remembers whether the editor's text was changed since the record was read.
class TGridDataLink : public TDataLink {
    DBV_CLASS(TGridDataLink, TDataLink)
public:
    explicit TGridDataLink(TCustomDBGrid* AGrid = nullptr);
    TCustomDBGrid* GetGrid() const { return grid_; }
    bool GetModified() const { return modified_; }
    // The editor's text differs from the field now.
    void Modified() { modified_ = true; }
    // Escape: a changed editor takes the field's text again; otherwise the record's edit or
    // insert is cancelled.
    void Reset();

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int Distance) override;
    void FocusControl(TField** Field) override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* Field) override;
    void UpdateData() override;

    friend class TCustomDBGrid;
    TCustomDBGrid* grid_;
    bool modified_ = false, inUpdateData_ = false;
};

// The rows selected in a multi-select grid, kept as bookmarks in the dataset's order.
class TBookmarkList {
public:
    explicit TBookmarkList(TCustomDBGrid* AGrid) : grid_(AGrid) {}
    TBookmarkList(const TBookmarkList&) = delete;
    TBookmarkList& operator=(const TBookmarkList&) = delete;

    int Count() const { return int(list_.size()); }
    const TBookmark& Items(int Index) const { return list_.at(size_t(Index)); }
    // Whether the dataset's current record is selected; setting selects or deselects it.
    bool GetCurrentRowSelected() const;
    void SetCurrentRowSelected(bool Value);
    void Clear();
    // Deletes the selected records from the dataset.
    void Delete();
    // Binary search; Index is where the bookmark is or would go.
    bool Find(const TBookmark& Item, int& Index) const;
    int IndexOf(const TBookmark& Item) const;
    // Drops bookmarks of records that are gone; true when any was dropped.
    bool Refresh();
    // Whether the record in the given buffer row of the grid's window is selected.
    bool RowSelected(int ActiveRecord) const;

private:
    TBookmark CurrentRow() const;
    int Compare(const TBookmark& a, const TBookmark& b) const;
    void Changed();
    TCustomDBGrid* grid_;
    std::vector<TBookmark> list_;
};

// A pop-up list of texts the grid's editor drops down for a column's pick list.
class TPopupListbox : public TCustomListBox {
    DBV_CLASS(TPopupListbox, TCustomListBox)
public:
    explicit TPopupListbox(TComponent* AOwner);
    bool CanFocus() const override { return false; }
    // Called when a release inside the list picks an item (the editor closes the list).
    std::function<void(bool Accept)> OnCloseUp;

protected:
    void CreateParams(TCreateParams& Params) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyPress(char& Key) override;

    std::string searchText_;
    uint32_t searchTime_ = 0;
};

DBV_ENUM(TEditStyle, esSimple, esEllipsis, esPickList, esDataList);

// The data grid's editor: a plain edit, an edit with an ellipsis button, or an edit that drops
// down the column's pick list or, for a lookup field, the records of the lookup dataset.
class TDBGridInplaceEdit : public TInplaceEdit {
    DBV_CLASS(TDBGridInplaceEdit, TInplaceEdit)
public:
    explicit TDBGridInplaceEdit(TComponent* AOwner);
    ~TDBGridInplaceEdit() override;

    TEditStyle GetEditStyle() const { return editStyle_; }
    bool GetListVisible() const { return listVisible_; }
    // The list shown for the current style (null for esSimple and esEllipsis).
    TWinControl* GetActiveList() const { return activeList_; }
    TPopupListbox* GetPickList() const { return pickList_; }
    TPopupDataList* GetDataList() const { return dataList_; }
    int GetButtonWidth() const { return buttonWidth_; }

    void UpdateContents() override;
    void Hide() override;
    virtual void DropDown();
    virtual void CloseUp(bool Accept);

protected:
    virtual void SetEditStyle(TEditStyle Value);
    virtual void DoDropDownKeys(uint16_t& Key, TShiftState Shift);
    virtual void DoEditButtonClick();
    // The button strip at the right edge (empty for esSimple).
    TRect ButtonRect() const;
    bool OverButton(int X, int Y) const;
    void BoundsChanged() override;
    void CloseEditorMode() override;
    void PaintWindow(HDC dc) override;
    virtual void PaintButton(TCanvas* ACanvas);
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    TCustomDBGrid* DBGrid() const;
    void StopTracking();
    // The lookup drop-down of a lookup field: the list control, filling it for the field
    // (returns its height), the key chosen in it, and letting go of the lookup dataset.
    TWinControl* DataListControl();
    int PrepareDataList(TColumn* Column, TField* Field);
    bool TakeDataListValue(Variant& Key);
    void ReleaseDataList();

    TEditStyle editStyle_ = esSimple;
    int buttonWidth_;
    bool listVisible_ = false, tracking_ = false, pressed_ = false;
    TWinControl* activeList_ = nullptr;
    TPopupListbox* pickList_ = nullptr;
    TPopupDataList* dataList_ = nullptr;
    TDataSource* lookupSource_ = nullptr;
    TControlCanvas* canvas_;
};

// ---------------------------------------------------------------------------------------------
class TCustomDBGrid : public TCustomGrid {
    DBV_CLASS(TCustomDBGrid, TCustomGrid)
public:
    explicit TCustomDBGrid(TComponent* AOwner);
    ~TCustomDBGrid() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TDBGridColumns* GetColumns() const { return columns_; }
    void SetColumns(TDBGridColumns* Value) { columns_->Assign(Value); }
    TDataSource* GetDataSource() const { return dataLink_->GetDataSource(); }
    void SetDataSource(TDataSource* Value);
    TDBGridOptions GetOptions() const { return dbOptions_; }
    void SetOptions(TDBGridOptions Value);
    bool GetReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    TFont* GetTitleFont() const { return titleFont_; }
    void SetTitleFont(TFont* Value) { titleFont_->Assign(Value); }
    // The field of the current column (null when it shows none).
    TField* GetSelectedField() const;
    void SetSelectedField(TField* Value);
    // The current column as an index into Columns.
    int GetSelectedIndex() const;
    void SetSelectedIndex(int Value);
    TBookmarkList* GetSelectedRows() const { return bookmarks_; }
    // The fields of the visible columns, in column order.
    int GetFieldCount() const;
    TField* GetFields(int Index) const;
    // The data link (the library's grid reads its buffer window through it).
    TGridDataLink* GetDataLink() const { return dataLink_; }
    // The column / data column of a raw grid column and back (-1: not a data column).
    int RawToDataColumn(int ACol) const;
    int DataToRawColumn(int ACol) const;
    // Columns of the indicator (0 or 1) and rows of the title (0 or 1).
    int GetIndicatorOffset() const { return indicatorOffset_; }
    int GetTitleOffset() const { return titleOffset_; }
    // Whether the field can be shown (it belongs to the grid's dataset).
    bool ValidFieldIndex(int FieldIndex) const;

    // The platform's painting of a data cell, for OnDrawColumnCell / OnDrawDataCell handlers.
    void DefaultDrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State);
    void DefaultDrawColumnCell(const TRect& Rect, int DataCol, TColumn* Column,
                               TGridDrawState State);

    // Runs the layout after a change of the columns, the fields or the options.
    void BeginLayout();
    void EndLayout();
    void LayoutChanged();

    TNotifyEvent OnColEnter, OnColExit;
    TDrawDataCellEvent OnDrawDataCell;
    TDrawColumnCellEvent OnDrawColumnCell;
    TNotifyEvent OnEditButtonClick;
    TDBGridClickEvent OnCellClick, OnTitleClick;
    TMovedEvent OnColumnMoved;

    bool IsColumnsStored() const;

    // ---- used by the columns ----
    TCanvas& MeasureCanvas() const;
    bool BuildingDefaultColumns() const { return buildingDefaults_ > 0; }
    void ColumnsChanged(TColumn* Column);
    void ColumnLookChanged(TColumn* Column);

protected:
    friend class TGridDataLink;
    friend class TBookmarkList;
    friend class TDBGridInplaceEdit;

    // ---- factories ----
    virtual TDBGridColumns* CreateColumns();
    virtual TGridDataLink* CreateDataLink();
    TInplaceEdit* CreateEditor() override;

    // ---- the data side ----
    // The link became active or inactive.
    virtual void LinkActive(bool Value);
    // The dataset changed as a whole (records, order, state).
    virtual void DataChanged();
    // The dataset scrolled by Distance records; the link calls this.
    virtual void Scroll(int Distance);
    virtual void EditingChanged();
    virtual void RecordChanged(TField* Field);
    // Writes the editor's text into the selected field.
    virtual void UpdateData();
    // Builds the default columns when the columns are in their default state.
    virtual void InternalLayout();
    // Column count, widths and tab stops from the columns; run whenever the columns are
    // rebuilt.
    virtual void SetColumnAttributes();
    // Row count and the link's buffer count from the visible rows.
    virtual void UpdateRowCount();
    virtual void InternalUpdateRowCount();
    // The current row follows the link's active record.
    virtual void UpdateActive();
    // The vertical scroll bar shows where the dataset stands.
    virtual void UpdateScrollBar();
    // The grid takes the focus when it may (false: it could not).
    virtual bool AcquireFocus();
    virtual void DeferLayout();
    // Whether a cell is painted selected.
    virtual bool HighlightCell(int DataCol, int DataRow, const std::string& Value,
                               TGridDrawState AState);
    virtual void ColEnter();
    virtual void ColExit();
    virtual void EditButtonClick();
    virtual void DrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State);
    virtual void DrawColumnCell(const TRect& Rect, int DataCol, TColumn* Column,
                                TGridDrawState State);
    // The indicator of a row: current (arrow, edit caret, insert star), multi-selected (dot).
    virtual void DrawIndicator(const TRect& ARect, int ARow);
    // The text-cell rule: the value inside the cell with the column's alignment.
    virtual void WriteText(TCanvas* ACanvas, const TRect& ARect, int DX, int DY,
                           const std::string& Text, TAlignment Alignment);
    virtual void TitleClick(TColumn* Column);
    virtual void CellClick(TColumn* Column);
    // Moves the current column to the data column (with ColExit / ColEnter around it).
    virtual void SelectDataColumn(int DataCol);
    // Deletes the current record (asking first when dgConfirmDelete is set).
    virtual void DeleteRecord();

    // ---- grid steps ----
    void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) override;
    bool SelectCell(int ACol, int ARow) override;
    void ColumnMoved(int FromIndex, int ToIndex) override;
    void ColWidthsChanged() override;
    void RowHeightsChanged() override;
    void TopLeftChanged() override;
    bool BeginColumnDrag(int& Origin, int& Destination, TPoint MousePt) override;
    bool CheckColumnDrag(int& Origin, int& Destination, TPoint MousePt) override;
    bool EndColumnDrag(int& Origin, int& Destination, TPoint MousePt) override;
    void CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos,
                         int& SizingOfs, TGridDrawInfo& FixedInfo) override;
    bool CanEditAcceptKey(char Key) override;
    bool CanEditModify() override;
    bool CanEditShow() override;
    std::string GetEditText(int ACol, int ARow) override;
    void SetEditText(int ACol, int ARow, const std::string& Value) override;
    std::string GetEditMask(int ACol, int ARow) override;
    int GetEditLimit() override;
    bool IsActiveControl() override;
    void UpdateScrollRange() override;
    void UpdateScrollPos() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
    bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
    bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
    void DoExit() override;
    void CreateWnd() override;
    void WMSize(TMessage& M) override;
    void WMVScroll(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void DefineProperties(TFiler& Filer) override;
    void Loaded() override;

    // Grid options the data-grid options map to.
    virtual void UpdateGridOptions();
    // Default row height from the font, title height from the title fonts.
    virtual void UpdateRowHeights();
    bool Updating() const { return UpdateLock() > 0; }
    virtual void TitleFontChanged();
    // Makes a raw grid column current (pending edits written, ColExit / ColEnter around it).
    virtual void MoveCol(int RawCol);
    virtual void ClearSelection();
    virtual void DoSelection(bool Select, int Direction);
    // Down and up by one record: down from the last record appends one when editing is
    // allowed; an untouched appended record is dropped again.
    virtual void NextRow(bool Select);
    virtual void PriorRow(bool Select);
    virtual void Tab(bool GoForward);
    // A lookup field whose key field the drop-down can write.
    bool LookupKeyWritable(TField* Field) const;
    // Writes the key picked in the lookup drop-down into the selected lookup field's key.
    virtual void WriteLookupKey(const Variant& Key);

    // ---- state ----
    TGridDataLink* dataLink_ = nullptr;
    TDBGridColumns* columns_ = nullptr;
    TBookmarkList* bookmarks_ = nullptr;
    TFont* titleFont_ = nullptr;
    TDBGridOptions dbOptions_{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                              dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit};
    bool readOnly_ = false;
    int indicatorOffset_ = 1, titleOffset_ = 1;
    int layoutLock_ = 0;
    bool layoutPending_ = false, inLayout_ = false, layoutFromDataset_ = false;
    int buildingDefaults_ = 0;
    // Columns shown, as indexes into Columns (hidden columns have no grid column).
    std::vector<int> visibleCols_;
    bool inColExit_ = false, selecting_ = false;
    // The text the editor shows, as read from or written by the editor.
    std::string editText_;
    // The selected row of the buffer window before the selection changed by Shift-moves.
    int selRowAnchor_ = -1;
    mutable TCanvas* measureCanvas_ = nullptr;
    bool updatingRowHeights_ = false, inRowCount_ = false;
    int wheelDelta_ = 0;
    bool columnMovedByMouse_ = false;
};

// The published data grid.
class TDBGrid : public TCustomDBGrid {
    DBV_CLASS(TDBGrid, TCustomDBGrid)
public:
    explicit TDBGrid(TComponent* AOwner) : TCustomDBGrid(AOwner) {}
};

}  // namespace vcl
