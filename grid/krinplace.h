// The library grid's in-place editors. TkrEditorSelector is the editor TkrCustomDBGrid shows
// over a cell: per column it is a plain edit, an edit with an ellipsis button, a drop-down of
// the column's pick list, the platform's lookup list of a lookup field, or a list of another
// data source's records (a ctLookup entry); for memo columns it hands the cell to an in-place
// memo (TkrGridMemo).
#pragma once
#include <string>

#include "dbctrls/dbgrids.h"
#include "engine/krtypes.h"
#include "stdctrls/memo.h"

namespace dbv {

class TkrCustomDBGrid;
class TkrInplaceEdit;
class TVantorColumn;
enum TkrCheckBoxImageType : int;

// The look and drop-down of the editor: plain, ellipsis button, the column's pick list, the
// lookup field's list, the list of a ctLookup entry.
DBV_ENUM(TEditStyle, esSimple, esEllipsis, esPickList, esDataList, esSimpleDataList);

// The pop-up pick list. Typed characters search the items by their beginning (up to 32
// characters; a pause of more than two seconds starts a new search); a release of the left
// button closes the editor's list, taking the item when the release lies inside the list.
class TkrPopupListBox : public vcl::TPopupListbox {
    DBV_CLASS(TkrPopupListBox, vcl::TPopupListbox)
public:
    explicit TkrPopupListBox(vcl::TComponent* AOwner);
    const std::string& GetSearchText() const { return searchText_; }
};

// The pop-up list of a ctLookup column: the display texts of the records of LookupSource's
// dataset in Items and, parallel to them, the key texts in KeyValues.
class TkrPopupLookupListBox : public TkrPopupListBox {
    DBV_CLASS(TkrPopupLookupListBox, TkrPopupListBox)
public:
    explicit TkrPopupLookupListBox(vcl::TComponent* AOwner);
    ~TkrPopupLookupListBox() override;

    vcl::TDataSource* GetLookupSource() const { return keyLink_->GetDataSource(); }
    void SetLookupSource(vcl::TDataSource* Value);
    const std::string& GetLookupField() const { return keyLink_->GetFieldName(); }
    void SetLookupField(const std::string& Value) { keyLink_->SetFieldName(Value); }
    const std::string& GetLookupDisplay() const { return displayLink_->GetFieldName(); }
    void SetLookupDisplay(const std::string& Value) { displayLink_->SetFieldName(Value); }
    vcl::TStringList* GetKeyValues() const { return keyValues_; }
    // Reads every record from the first to the end (the dataset is left at its end). A
    // missing display field leaves Items empty, a missing key field KeyValues.
    void FillList();

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

private:
    vcl::TFieldDataLink* keyLink_;
    vcl::TFieldDataLink* displayLink_;
    vcl::TStringList* keyValues_;
};

// The editor with its drop-down machinery: the base data grid editor (its button strip,
// mouse tracking, key routing and the lookup field's list) with the library's style rule,
// the ctLookup list and the placement by the font's height.
class TkrInplaceEdit : public vcl::TDBGridInplaceEdit {
    DBV_CLASS(TkrInplaceEdit, vcl::TDBGridInplaceEdit)
public:
    explicit TkrInplaceEdit(vcl::TComponent* AOwner);

    TEditStyle GetEditStyle() const { return style_; }
    virtual void SetEditStyle(TEditStyle Value);
    TkrPopupListBox* GetPickList() const { return static_cast<TkrPopupListBox*>(pickList_); }
    TkrPopupLookupListBox* GetLookupList() const { return lookupList_; }

    // Chooses the style for the grid's current cell, then takes the cell's text.
    void UpdateContents() override;
    void DropDown() override;
    // Hides the list; with Accept the chosen value is written into the field (errors of the
    // field propagate, the list is closed already).
    void CloseUp(bool Accept) override;

    // Placement: an empty rectangle hides the editor; otherwise the editor sits at the top of
    // Loc with its width, as high as the font's text plus 4 (at most Loc's height).
    virtual void IMove(const vcl::TRect& Loc, bool Redraw) { InternalMove(Loc, Redraw); }
    bool PosEqual(const vcl::TRect& Loc) const override;

    // Copies of the current column's settings.
    const std::string& GetCheckOnValue() const { return checkOn_; }
    virtual void SetCheckOnValue(const std::string& Value) { checkOn_ = Value; }
    const std::string& GetCheckOffValue() const { return checkOff_; }
    virtual void SetCheckOffValue(const std::string& Value) { checkOff_ = Value; }
    TkrCheckBoxImageType GetCheckBoxType() const { return checkBoxType_; }
    void SetCheckBoxType(TkrCheckBoxImageType Value) { checkBoxType_ = Value; }
    const std::string& GetDataField() const { return dataField_; }
    virtual void SetDataField(const std::string& Value) { dataField_ = Value; }
    vcl::TDataSource* GetDataSource() const { return dataSource_; }
    virtual void SetDataSource(vcl::TDataSource* Value) { dataSource_ = Value; }
    int GetDataCol() const { return dataCol_; }
    virtual void SetDataCol(int Value) { dataCol_ = Value; }
    bool GetMemoWantTabs() const { return memoWantTabs_; }
    virtual void SetMemoWantTabs(bool Value) { memoWantTabs_ = Value; }
    // The lookup settings of the ctLookup entry the style rule found last.
    const std::string& GetLookupField() const { return lookupField_; }
    const std::string& GetLookupDisplay() const { return lookupDisplay_; }

protected:
    void SetEditStyle(vcl::TEditStyle Value) override;
    void InternalMove(const vcl::TRect& Loc, bool Redraw) override;
    void WMSetCursor(vcl::TMessage& M) override;
    TkrCustomDBGrid* KrGrid() const;
    // The column of the current cell and its entry (null when none).
    vcl::TColumn* CurrentColumn() const;
    // Tells the selector the column kind the style rule found (ctCheckBox, ctLookup, ctMemo,
    // or ctStandard for any other column).
    virtual void ColTypeFound(TkrGridColType Kind, TVantorColumn* Entry);
    // The TDataSource of the grid's owner named Name (case ignored); null for none.
    vcl::TDataSource* FormDataSource(const std::string& Name) const;
    int EditorHeight(int CellHeight) const;

    TEditStyle style_ = esSimple;
    TkrPopupLookupListBox* lookupList_ = nullptr;
    std::string checkOn_, checkOff_, dataField_, lookupField_, lookupDisplay_;
    TkrCheckBoxImageType checkBoxType_{};
    int dataCol_ = 0;
    vcl::TDataSource* dataSource_ = nullptr;
    bool memoWantTabs_ = false;
};

// The in-place memo of a memo column: Enter breaks the line, plain Up and Down move inside
// the text; the keys that leave the cell or act on the record go to the grid.
class TkrGridMemo : public vcl::TMemo {
    DBV_CLASS(TkrGridMemo, vcl::TMemo)
public:
    TkrGridMemo(vcl::TComponent* AOwner, TkrCustomDBGrid* AGrid);

    TkrCustomDBGrid* GetGrid() const { return grid_; }
    void SetGrid(TkrCustomDBGrid* Value) { grid_ = Value; }
    const std::string& GetDataField() const { return dataField_; }
    void SetDataField(const std::string& Value) { dataField_ = Value; }
    // The grid's data column whose memo field the memo edits.
    int GetDataCol() const { return dataCol_; }
    void SetDataCol(int Value) { dataCol_ = Value; }

    // Loads the lines from the memo field of column DataCol (not modified afterwards).
    void LoadFromField();
    // Writes modified lines into the memo field when the grid allows the change.
    void MemoUpdate();
    // The memo field of column DataCol (null when that column shows no memo field).
    vcl::TField* MemoField() const;

    void Hide();
    void Invalidate() override;
    bool PosEqual(const vcl::TRect& Loc) const { return GetBoundsRect() == Loc; }
    void Move(const vcl::TRect& Loc) { InternalMove(Loc, true); }
    void UpdateLoc(const vcl::TRect& Loc) { InternalMove(Loc, false); }
    // The memo covers the whole of Loc; an empty Loc hides it.
    void InternalMove(const vcl::TRect& Loc, bool Redraw);
    bool Visible() const;
    void SetFocus() override;
    void Deselect();

protected:
    void KeyDown(uint16_t& Key, vcl::TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void KeyUp(uint16_t& Key, vcl::TShiftState Shift) override;
    void DblClick() override;
    void WMSetFocus(vcl::TMessage& M) override;
    void WMLButtonDown(vcl::TMessage& M) override;
    void WMGetDlgCode(vcl::TMessage& M) override;
    bool GridCanModify();

private:
    TkrCustomDBGrid* grid_;
    std::string dataField_;
    int dataCol_ = 0;
    uint32_t clickTime_ = 0;
};

// The editor the grid uses: itself, or its memo for a memo column. The grid's calls reach the
// active one; the base grid's own editor is kept (parented, hidden) and not used.
class TkrEditorSelector : public TkrInplaceEdit {
    DBV_CLASS(TkrEditorSelector, TkrInplaceEdit)
public:
    TkrEditorSelector(vcl::TComponent* AOwner, vcl::TInplaceEdit* BaseEditor);

    TkrGridColType GetColType() const { return colType_; }
    // Makes the editor fit a column kind: a check-box column takes no typing help, a pick
    // list or lookup column drops down its list, a memo column is edited by the memo.
    virtual void SetColType(TkrGridColType Kind);
    TkrGridMemo* GetMemo() const { return memo_; }
    vcl::TInplaceEdit* GetBaseEditor() const { return baseEditor_; }
    bool MemoActive() const { return memoActive_; }
    // Hides whichever of the two editors is not active.
    void HideAllBut();
    win::HWND GetActiveHandle();
    // Sends a message to the active editor.
    win::LRESULT SendMessage(win::UINT Msg, win::WPARAM W = 0, win::LPARAM L = 0);

    void SetParent(vcl::TWinControl* AParent) override;
    void Deselect() override;
    void Hide() override;
    void Invalidate() override;
    void Move(const vcl::TRect& Loc) override;
    void IMove(const vcl::TRect& Loc, bool Redraw) override;
    void UpdateLoc(const vcl::TRect& Loc) override;
    bool PosEqual(const vcl::TRect& Loc) const override;
    void SetFocus() override;
    bool Focused() const override;
    bool Visible() const override;
    void SelectAll() override;
    std::string GetText() const override;
    void SetText(const std::string& Value) override;
    void SetEditMask(const std::string& Value) override;
    void SetMaxLength(int Value) override;
    void SetFont(vcl::TFont* Value) override;
    void SetDataField(const std::string& Value) override;
    void SetDataCol(int Value) override;
    void SetMemoWantTabs(bool Value) override;
    void SetGrid(vcl::TCustomGrid* AGrid) override;

protected:
    void ColTypeFound(TkrGridColType Kind, TVantorColumn* Entry) override;

private:
    vcl::TInplaceEdit* baseEditor_;
    TkrGridMemo* memo_ = nullptr;
    bool memoActive_ = false;
    TkrGridColType colType_ = ctStandard;
};

}  // namespace dbv
