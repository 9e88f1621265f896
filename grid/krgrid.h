// The library's data grid: the platform's data grid with a second column collection of
// per-field settings (check boxes and LEDs, pictures, memo text, lookups), grey deleted
// records, title cells that act as ordering buttons with sort arrows, and a 100-step vertical
// scroll bar that places the thumb by record numbers or engine order positions.
#pragma once
#include <functional>
#include <string>

#include "dbctrls/dbgrids.h"
#include "engine/krtypes.h"
#include "graphics/imglist.h"

namespace vcl {
class TTable;
}

namespace dbv {

// The image set of a check-box column.
DBV_ENUM(TkrCheckBoxImageType, cbiCheckBox, cbiLED, cbiOther);

class TkrCustomDBGrid;

// The library's settings of one grid column, bound to the grid's column by field name (case
// ignored), not by position.
class TVantorColumn : public vcl::TColumn {
    DBV_CLASS(TVantorColumn, vcl::TColumn)
public:
    explicit TVantorColumn(vcl::TCollection* Collection);
    ~TVantorColumn() override;
    // The platform column's values, then (from another entry) every stored setting; the
    // run-time sort arrow is not copied.
    void Assign(vcl::TPersistent* Source) override;

    // Texts that long are cut.
    static constexpr size_t kValueCapacity = 64, kDataTypeCapacity = 10;

    // Header arrow: -1 none, 0 up, 1 down. Run-time state, never stored.
    int SortArrow = -1;

    TkrCheckBoxImageType GetCheckBoxType() const { return checkBoxType_; }
    // Also sets the three image indexes: 0, 1, 2 for LEDs, else 4, 5, 6.
    void SetCheckBoxType(TkrCheckBoxImageType Value);
    int GetOnImageIndex() const { return onImage_; }
    int GetOffImageIndex() const { return offImage_; }
    int GetGrayImageIndex() const { return grayImage_; }
    // ';'-separated field texts that count as checked / unchecked.
    const std::string& GetCheckOnValue() const { return checkOn_; }
    void SetCheckOnValue(const std::string& Value) { checkOn_ = Value.substr(0, kValueCapacity); }
    const std::string& GetCheckOffValue() const { return checkOff_; }
    void SetCheckOffValue(const std::string& Value) { checkOff_ = Value.substr(0, kValueCapacity); }
    const std::string& GetDataType() const { return dataType_; }
    void SetDataType(const std::string& Value) { dataType_ = Value.substr(0, kDataTypeCapacity); }
    const std::string& GetBoundFieldName() const { return boundFieldName_; }
    void SetBoundFieldName(const std::string& Value) { boundFieldName_ = Value; }
    TkrGridColType GetColType() const { return colType_; }
    void SetColType(TkrGridColType Value) { colType_ = Value; }
    bool GetGraphicCenter() const { return graphicCenter_; }
    void SetGraphicCenter(bool Value) { graphicCenter_ = Value; }
    bool GetGraphicStretch() const { return graphicStretch_; }
    void SetGraphicStretch(bool Value) { graphicStretch_ = Value; }
    vcl::TStringList* GetStoredPickList() const { return storedPickList_; }
    bool GetRichEdit() const { return richEdit_; }
    void SetRichEdit(bool Value) { richEdit_ = Value; }
    bool GetWantTabs() const { return wantTabs_; }
    void SetWantTabs(bool Value) { wantTabs_ = Value; }
    const std::string& GetLookupSource() const { return lookupSource_; }
    void SetLookupSource(const std::string& Value) { lookupSource_ = Value; }
    const std::string& GetLookupDisplay() const { return lookupDisplay_; }
    void SetLookupDisplay(const std::string& Value) { lookupDisplay_ = Value; }
    const std::string& GetLookupField() const { return lookupField_; }
    void SetLookupField(const std::string& Value) { lookupField_ = Value; }

private:
    TkrCheckBoxImageType checkBoxType_ = cbiCheckBox;
    std::string checkOff_;
    int onImage_ = 4, offImage_ = 5, grayImage_ = 6;
    std::string checkOn_, dataType_, boundFieldName_;
    TkrGridColType colType_ = ctStandard;
    bool graphicCenter_ = false, graphicStretch_ = false;
    vcl::TStringList* storedPickList_;
    bool richEdit_ = false, wantTabs_ = false;
    std::string lookupSource_, lookupDisplay_, lookupField_;
};

// The grid's entries; the grid is referenced, not owned.
class TVantorColumnsList : public vcl::TCollection {
    DBV_CLASS(TVantorColumnsList, vcl::TCollection)
public:
    TVantorColumnsList(TkrCustomDBGrid* Grid, const vcl::TClassInfo& ItemClass);
    vcl::TPersistent* GetOwner() const override;
    TkrCustomDBGrid* GetGrid() const { return grid_; }

    TVantorColumn* Add() { return static_cast<TVantorColumn*>(vcl::TCollection::Add()); }
    // The first entry bound to FieldName (case ignored); -1 / null when there is none.
    int ColumnOf(const std::string& FieldName) const;
    TVantorColumn* ReturnColumnOf(const std::string& FieldName) const;
    TVantorColumn* GetVantorColumn(int Index) const { return ItemAs<TVantorColumn>(Index); }
    // Copies Value into the existing entry.
    void SetVantorColumn(int Index, TVantorColumn* Value) { GetVantorColumn(Index)->Assign(Value); }
    // Replaces the entries by copies of Source's.
    void AssignList(const TVantorColumnsList* Source);

private:
    TkrCustomDBGrid* grid_;
};

// Raised for a title click; when assigned it replaces the built-in ordering.
using TkrHeaderClickEvent = std::function<void(vcl::TObject* Sender, vcl::TColumn* AValue)>;
using TGenericEvent = std::function<void()>;

class TkrDBMetaGrid;
class TkrInplaceEdit;
class TkrEditorSelector;
class TkrGridMemo;

class TkrCustomDBGrid : public vcl::TCustomDBGrid {
    DBV_CLASS(TkrCustomDBGrid, vcl::TCustomDBGrid)
    // Stores the entries of its inner grid in its own form-file entry.
    friend class TkrDBMetaGrid;
    // The editors ask the grid's editing steps and forward keys to it.
    friend class TkrInplaceEdit;
    friend class TkrEditorSelector;
    friend class TkrGridMemo;

public:
    explicit TkrCustomDBGrid(vcl::TComponent* AOwner);
    ~TkrCustomDBGrid() override;
    void AfterConstruction() override;

    // ---- column model ----
    TVantorColumnsList* GetVantorColumnsList() const { return vantorColumns_; }
    void SetVantorColumnsList(TVantorColumnsList* Value) { vantorColumns_->AssignList(Value); }
    const std::string& GetVantorColumns() const { return vantorColumnsText_; }
    void SetVantorColumns(const std::string& Value) { vantorColumnsText_ = Value; }
    bool GetCheckBoxColumnActive() const { return checkBoxColumnActive_; }
    void SetCheckBoxColumnActive(bool Value) { checkBoxColumnActive_ = Value; }
    // The entry of a grid column (by its field's name); null for none.
    TVantorColumn* EntryOf(vcl::TColumn* Column) const;

    // ---- look ----
    bool GetAutoBlob() const { return autoBlob_; }
    void SetAutoBlob(bool Value);
    bool GetGrayDeleted() const { return grayDeleted_; }
    void SetGrayDeleted(bool Value);
    bool GetHeaderClick() const { return headerClick_; }
    void SetHeaderClick(bool Value);
    int GetRowHeight() const { return GetDefaultRowHeight(); }
    void SetRowHeight(int Value);
    int GetTitleHeight() const;
    void SetTitleHeight(int Value);
    TkrAboutInfo GetAbout() const { return aiDBVantorComponents; }
    void SetAbout(TkrAboutInfo) {}
    // The grid's check images (0..3 LEDs, 4..6 check boxes) and title arrows (0 up, 1 down).
    vcl::TImageList* GetCheckImages() const { return checkImages_; }
    vcl::TImageList* GetArrowImages() const { return arrowImages_; }
    // The dataset's active record is marked deleted (its buffer starts with '*').
    bool RecDeleted() const;

    // ---- scrolling ----
    virtual int HalcyraScroll();
    virtual int DefaultScroll();
    virtual int ParadoxScroll();

    // ---- ordering ----
    virtual void DoHeaderClick(vcl::TColumn* Column);
    virtual bool OrderByColumn(vcl::TColumn* Column);
    std::string OrderNameFromColumn(vcl::TColumn* Column);
    vcl::TColumn* FirstColumnOfOrder(const std::string& IndexName);
    void ClearArrows();
    bool GetArrowSyncEnabled() const { return arrowSync_; }

    TkrHeaderClickEvent OnHeaderClick;
    TGenericEvent OnColWidthsChanged;

    // Used by the arrow link: the dataset changed as a whole.
    void SyncArrows();

protected:
    virtual TVantorColumnsList* CreateVantorColumnsList();
    // Paints a title cell (true) or leaves the cell to the caller (false).
    virtual bool CheckColumnHeader(int ACol, int ARow, vcl::TRect ARect, vcl::TGridDrawState AState);
    virtual void CustomDBGridMouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    // Flips the check value of the selected field (Boolean, or the entry's first on / off text).
    virtual void ToggleCheckCell(TVantorColumn* Entry);

    void DrawCell(int ACol, int ARow, vcl::TRect ARect, vcl::TGridDrawState AState) override;
    void SetColumnAttributes() override;
    void ColumnMoved(int FromIndex, int ToIndex) override;
    void ColWidthsChanged() override;
    void DefineProperties(vcl::TFiler& Filer) override;
    // The stored title and row heights survive every relayout; a change of the grid's font
    // adopts the new natural row height, a change of the title font the new title height.
    void UpdateRowHeights() override;
    void CMFontChanged(vcl::TMessage& M) override;
    void TitleFontChanged() override;
    bool CanEditAcceptKey(char Key) override;
    // The library's editor (TkrEditorSelector); the base grid's editor is made too and kept
    // hidden.
    vcl::TInplaceEdit* CreateEditor() override;
    // A memo column edited by the in-place memo may be changed like a text column.
    bool CanEditModify() override;
    // A memo column edited by the in-place memo is written from the memo.
    void UpdateData() override;
    // Focus coming back from the in-place memo counts as coming from the editor.
    void WMSetFocus(vcl::TMessage& M) override;
    void ShowEditorChar(char Ch) override;
    void KeyDown(uint16_t& Key, vcl::TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    // The mouse events are raised first, once, for every button.
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void LinkActive(bool Value) override;
    void UpdateScrollBar() override;
    void Scroll(int Distance) override;
    void ColEnter() override;
    void WMVScroll(vcl::TMessage& M) override;

    void ReadColumns(vcl::TReader& Reader);
    void WriteColumns(vcl::TWriter& Writer);

    // The position rule of the 100-step bar; Thumb is its form inside thumb handling.
    void ApplyScrollPosition(bool Thumb);
    void ParadoxThumb(int Pos);
    void HalcyraThumb(int Pos);
    void dBaseThumb(int Pos);
    void DefaultThumb(int Pos);
    // The grid's table, when its dataset is one.
    vcl::TTable* GridTable() const;
    // The index whose key is FieldName (exact, then containing it); empty for none.
    std::string IndexForField(vcl::TTable* Table, const std::string& FieldName);

private:
    bool DrawMemoCell(const vcl::TRect& Rect, vcl::TField* Field);
    bool DrawPictureCell(const vcl::TRect& Rect, vcl::TField* Field, TVantorColumn* Entry);
    void DrawCheckCell(int ACol, const vcl::TRect& Rect, vcl::TField* Field, TVantorColumn* Entry);
    void WriteCellText(const vcl::TRect& Rect, const std::string& Text, vcl::TColumn* Column);
    void ShowEditorAfterScroll();
    struct TTitleFontHook;
    void ColumnTitleFontChanged(const vcl::TNotifyEvent& Previous, vcl::TObject* Sender);

    class TArrowLink;
    bool autoBlob_ = false, grayDeleted_ = false, headerClick_ = false;
    TArrowLink* arrowLink_ = nullptr;
    vcl::TImageList* checkImages_ = nullptr;
    vcl::TImageList* arrowImages_ = nullptr;
    // The title cell pressed (raw column), painted pressed, to be painted raised.
    int pressedCol_ = -1;
    bool headerPressed_ = false, headerPaintedPressed_ = false, headerPaintRaised_ = false;
    vcl::TPicture* picture_ = nullptr;
    vcl::TBitmap* workBitmap_ = nullptr;
    TVantorColumnsList* vantorColumns_ = nullptr;
    bool checkBoxColumnActive_ = false;
    int titleHeight_ = 17, rowHeight_ = 17;
    bool fontChanging_ = false, titleFontChanging_ = false;
    std::string vantorColumnsText_;
    bool arrowSync_ = true;

    // ---- layout kept in an INI file; moving and sizing by the end user at run time ----
public:
    // Bounds, columns (field name, width, title, colours) and row heights, each value in a
    // section of its own named after the grid. Loading a file that is nowhere returns false
    // and changes nothing; write errors while saving are raised to the caller.
    virtual bool LoadFromIni(const std::string& FileName);
    virtual bool SaveToIni(const std::string& FileName);
    // ".INI" is appended to a name without an extension.
    const std::string& GetIniFileName() const { return iniFileName_; }
    void SetIniFileName(const std::string& Value);
    bool GetIniAutoLoad() const { return iniAutoLoad_; }
    void SetIniAutoLoad(bool Value) { iniAutoLoad_ = Value; }
    bool GetIniAutoSave() const { return iniAutoSave_; }
    void SetIniAutoSave(bool Value) { iniAutoSave_ = Value; }
    bool GetAllowDrag() const { return allowDrag_; }
    void SetAllowDrag(bool Value) { allowDrag_ = Value; }
    bool GetAllowResize() const { return allowResize_; }
    void SetAllowResize(bool Value) { allowResize_ = Value; }
    bool GetAlwaysOnTopDuringDrag() const { return alwaysOnTop_; }
    void SetAlwaysOnTopDuringDrag(bool Value) { alwaysOnTop_ = Value; }
    // Moves the grid by DX, DY, kept inside its parent's client area.
    void MoveRelative(int DX, int DY);
    // Saves the layout when IniAutoSave is on; a failing save does not stop the destruction.
    void BeforeDestruction() override;

    TComponentDragEvent OnComponentDragging;
    TComponentDragEvent OnComponentPositionChanged;

protected:
    // Loads the layout when IniAutoLoad is on (not at design time).
    void Loaded() override;
    // The run-time drag and size steps of the mouse handlers; IniMouseDown runs after the
    // cell handling of a left press, IniMouseMove after the base move, IniMouseUp last.
    void IniMouseDown(int X, int Y);
    void IniMouseMove(int X, int Y);
    void IniMouseUp();
    // Raised at the end of a sizing that changed the size (not published).
    TComponentResizeEvent OnSizeChanged;

private:
    void RestoreSavedCursor();
    std::string iniFileName_;
    bool iniAutoLoad_ = false, iniAutoSave_ = false;
    bool allowDrag_ = false, allowResize_ = false, alwaysOnTop_ = true;
    int downX_ = 0, downY_ = 0, resizeDX_ = 0, resizeDY_ = 0;
    bool dragging_ = false, moved_ = false, resizing_ = false, sizeChanged_ = false;
    vcl::TCursor savedCursor_ = vcl::crDefault;
    bool cursorSaved_ = false;
};

// The published grid: when dropped on a form at design time it takes the first data source
// no other such grid of the form uses.
class TkrDBGrid : public TkrCustomDBGrid {
    DBV_CLASS(TkrDBGrid, TkrCustomDBGrid)
public:
    explicit TkrDBGrid(vcl::TComponent* AOwner) : TkrCustomDBGrid(AOwner) {}
    void AfterConstruction() override;
};

}  // namespace dbv
