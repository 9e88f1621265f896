// Lookup controls: a key field of one dataset chosen from the records of another. The list
// comes from ListSource (KeyField names the key, ListField the shown fields, ";"-separated);
// DataSource / DataField name the field that holds the key. Bound to a lookup field, the
// control takes the lookup dataset, keys and result field from the field itself and writes
// the field's key field. Without a DataSource the control only holds KeyValue.
#pragma once
#include <string>
#include <vector>

#include "data/db.h"
#include "controls/controls.h"

namespace vcl {

class TLookupListLink;
class TLookupDataLink;

class TDBLookupControl : public TCustomControl {
    DBV_CLASS(TDBLookupControl, TCustomControl)
public:
    explicit TDBLookupControl(TComponent* AOwner);
    ~TDBLookupControl() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TDataSource* GetDataSource() const;
    void SetDataSource(TDataSource* v);
    const std::string& GetDataField() const { return dataFieldName_; }
    void SetDataField(const std::string& v);
    TDataSource* GetListSource() const { return listSource_; }
    void SetListSource(TDataSource* v);
    // The names as set; bound to a lookup field, the field's own are used instead.
    const std::string& GetKeyField() const { return keyFieldName_; }
    void SetKeyField(const std::string& v);
    const std::string& GetListField() const { return listFieldName_; }
    void SetListField(const std::string& v);
    // Which of the list fields the control shows (or searches) when there are several.
    int GetListFieldIndex() const { return listFieldIndex_; }
    void SetListFieldIndex(int v);
    bool GetReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    // The key of the chosen record (null when none).
    const Variant& GetKeyValue() const { return keyValue_; }
    void SetKeyValue(const Variant& v);

    // The bound field (the lookup field itself in lookup mode), the field the key is written
    // to, and the list dataset's key and shown fields (null while the list is inactive).
    TField* GetField() const { return dataField_; }
    TField* GetMasterField() const { return masterField_; }
    TField* GetKeyFieldObject() const { return keyField_; }
    TField* GetListFieldObject() const { return listField_; }
    const std::vector<TField*>& ListFields() const { return listFields_; }
    bool ListActive() const { return listActive_; }
    TDataSet* ListDataSet() const;
    TDataLink* DataLink() const;
    // Typed characters search the shown list field for the first record starting with them
    // (case ignored); a pause of a second starts a new search. A character that finds nothing
    // beeps and is dropped.
    void SearchKey(char Key);


protected:
    friend class TLookupListLink;
    friend class TLookupDataLink;
    // The effective key and list field names (the lookup field's in lookup mode).
    std::string EffectiveKeyField() const;
    std::string EffectiveListField() const;
    bool LookupMode() const { return lookupMode_; }
    // Whether the user may choose now (the list is active, not read-only, and either no data
    // source or a key field that can be modified).
    virtual bool CanModify() const;
    // The user chose key v: written to the master field (asking for edit mode) or, unbound,
    // taken as the KeyValue; then Click.
    void SelectKeyValue(const Variant& v);
    // The record the list dataset stands on, chosen.
    void SelectCurrent();
    // Moves the list dataset to the key's record; false when there is none.
    bool LocateKey();
    // The shown text of the key's record, without moving the list dataset.
    std::string KeyText() const;
    // The list link's window of records: its size, its count and the active one in it.
    void SetListBufferCount(int n);
    int ListRecordCount() const;
    // The source the list link reads (the lookup field's dataset through one of the control's
    // own in lookup mode).
    TDataSource* ListLinkSource() const;
    int ListActiveRecord() const;
    void SetListActiveRecord(int i);

    virtual void KeyValueChanged() { Invalidate(); }
    virtual void ListLinkDataChanged() { Invalidate(); }
    virtual void UpdateListFields();
    virtual void DataLinkRecordChanged();
    virtual void DataLinkActiveChanged();
    void WMGetDlgCode(TMessage& M) override;
    void WMKillFocus(TMessage& M) override;
    void WMSetFocus(TMessage& M) override;

private:
    void ListLinkActiveChanged();
    // Finds the bound field, or the list's key and shown fields, again; unknown names raise
    // when raise is set, and otherwise leave the control without them.
    void BindDataField(bool raise);
    void BindListFields(bool raise);
    TOwned<TLookupDataLink> dataLink_;
    TOwned<TLookupListLink> listLink_;
    TOwned<TDataSource> lookupSource_;  // the lookup field's dataset, in lookup mode
    TDataSource* listSource_ = nullptr;
    std::string dataFieldName_, keyFieldName_, listFieldName_;
    TField* dataField_ = nullptr;
    TField* masterField_ = nullptr;
    TField* keyField_ = nullptr;
    TField* listField_ = nullptr;
    std::vector<TField*> listFields_;
    int listFieldIndex_ = 0;
    Variant keyValue_;
    std::string searchText_;
    uint32_t searchTick_ = 0;
    bool readOnly_ = false, listActive_ = false, lookupMode_ = false;
};

// ---------------------------------------------------------------------------------------------
// A list of RowCount records of the list dataset around the chosen one; the chosen record is
// highlighted. Clicks and the arrow, page, Home and End keys choose. When the records do not
// all fit, a vertical bar scrolls the list (without choosing): its thumb stands at the top,
// the middle or the bottom as the list dataset does.
class TDBLookupListBox : public TDBLookupControl {
    DBV_CLASS(TDBLookupListBox, TDBLookupControl)
public:
    explicit TDBLookupListBox(TComponent* AOwner);
    int GetRowCount() const { return rowCount_; }
    void SetRowCount(int v);
    int ItemHeight() const;
    TBorderStyle GetBorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    // The shown text of row i of the window (empty past the records).
    std::string RowText(int row) const;
    int RowsShown() const { return ListRecordCount(); }
    // The row of the window that holds the chosen key, -1 when none does.
    int SelectedRow() const;

protected:
    void CreateParams(TCreateParams& Params) override;
    void Paint() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void KeyValueChanged() override;
    void ListLinkDataChanged() override;
    void UpdateListFields() override;
    void CreateWindowHandle(const TCreateParams& Params) override;
    void WMSize(TMessage& M) override;
    void WMVScroll(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    // Chooses the record in row (of the window), as the user's choice.
    void SelectRow(int row);
    // Whether a press and a drag over the rows choose as they go (the pop-up list).
    bool tracking_ = false;

private:
    void UpdateHeight();
    void UpdateScrollBar();
    int rowCount_ = 7;
    mutable int itemHeight_ = -1;  // measured from the font on first use
    TBorderStyle borderStyle_ = bsSingle;
};

// ---------------------------------------------------------------------------------------------
// The pop-up list a lookup combo box or a grid drops down: a lookup list box in a top-level
// pop-up window that never takes the focus. The owner places and shows it (ShowAt), holds the
// mouse capture for it while it is open, and takes KeyValue on OnMouseUp; a press outside
// the list reaches OnOutsidePress. Keys reach it as WM_KEYDOWN from the owner.
class TPopupDataList : public TDBLookupListBox {
    DBV_CLASS(TPopupDataList, TDBLookupListBox)
public:
    explicit TPopupDataList(TComponent* AOwner);
    bool CanFocus() const override { return false; }
    // Shows the list at screen bounds, above every window, without activating it.
    void ShowAt(const TRect& screenBounds);
    void HidePopup();
    TNotifyEvent OnOutsidePress;

protected:
    void CreateParams(TCreateParams& Params) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
};

// ---------------------------------------------------------------------------------------------
// A box showing the chosen record's text, with a button that drops down the list
// (DropDownRows records, DropDownWidth wide or the box's width). Alt+Down or F4 open and close
// the list; Enter takes the highlighted record, Escape leaves the choice as it was; closed, the
// arrow keys choose the record before or after.
class TDBLookupComboBox : public TDBLookupControl {
    DBV_CLASS(TDBLookupComboBox, TDBLookupControl)
public:
    explicit TDBLookupComboBox(TComponent* AOwner);
    ~TDBLookupComboBox() override;
    void BeforeDestruction() override;
    int GetDropDownRows() const { return dropDownRows_; }
    void SetDropDownRows(int v) { dropDownRows_ = v < 1 ? 1 : v; }
    int GetDropDownWidth() const { return dropDownWidth_; }
    void SetDropDownWidth(int v) { dropDownWidth_ = v < 0 ? 0 : v; }
    bool GetListVisible() const { return listVisible_; }
    // The text shown for the chosen key.
    const std::string& GetText() const { return text_; }
    void DropDown();
    void CloseUp(bool Accept);
    TPopupDataList* PopupList() const { return list_; }

    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;

protected:
    void Paint() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyValueChanged() override;
    void ListLinkDataChanged() override;
    void UpdateListFields() override;
    void WMKillFocus(TMessage& M) override;
    void CMCancelMode(TMessage& M) override;
    void CMWantSpecialKey(TMessage& M) override;

private:
    TRect ButtonRect() const;
    TPopupDataList* list_ = nullptr;
    std::string text_;
    int dropDownRows_ = 7, dropDownWidth_ = 0;
    bool listVisible_ = false;
};

}  // namespace vcl
