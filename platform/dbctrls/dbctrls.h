// Data-aware controls: each shows one field of the current record through a TFieldDataLink.
// They read the field when the record changes, mark the link modified when the user changes
// the value, write the value back when the dataset asks its links for their data (before a
// post, or when the control loses the focus), ask for edit mode before the user's first
// change, and refuse changes while the link cannot modify the field.
#pragma once
#include <functional>
#include <string>

#include "data/db.h"
#include "stdctrls/checks.h"
#include "stdctrls/lists.h"
#include "stdctrls/mask.h"
#include "stdctrls/memo.h"
#include "stdctrls/richedit.h"
#include "stdctrls/stdctrls.h"

namespace vcl {

// The members every field-bound control offers over its link (DataSource, DataField, Field,
// the link itself). The link's events are wired by the control's constructor.
#define DBV_FIELD_LINK_MEMBERS                                                             \
public:                                                                                    \
    TDataSource* GetDataSource() const { return dataLink_->GetDataSource(); }              \
    void SetDataSource(TDataSource* v) { dataLink_->SetDataSource(v); }                    \
    const std::string& GetDataField() const { return dataLink_->GetFieldName(); }          \
    void SetDataField(const std::string& v) { dataLink_->SetFieldName(v); }                \
    TField* GetField() const { return dataLink_->GetField(); }                             \
    TFieldDataLink* DataLink() const { return dataLink_.get(); }                           \
                                                                                           \
private:                                                                                   \
    TOwned<TFieldDataLink> dataLink_;

namespace dbctrls_detail {
// Creates a link for control with its events; answers CM_GETDATALINK; detaches a link before
// its control goes (so no event reaches a control being destroyed).
TOwned<TFieldDataLink> MakeLink(TComponent* control, TNotifyEvent dataChange,
                                TNotifyEvent editingChange = nullptr, TNotifyEvent updateData = nullptr,
                                TNotifyEvent activeChange = nullptr);
bool AnswerDataLink(TMessage& M, TDataLink* link);
void DetachLink(TFieldDataLink* link);
// Whether a typed character may go into the field (beeps when not).
bool AcceptFieldChar(TField* field, char ch);

// The link handling a memo and a rich edit share. A blob field is loaded on request unless
// AutoDisplay is on (until then the control shows the field's name in parentheses); the text
// can be changed only while the link edits a loaded field; the keys, clipboard commands and
// typing that change the text ask for edit mode first; Escape abandons the change. The control
// says how a field's value is shown (read) and how its text is stored (write).
class TMemoFieldBinding {
public:
    using TFieldStep = std::function<void(TField*)>;
    TMemoFieldBinding() = default;
    TMemoFieldBinding(const TMemoFieldBinding&) = delete;
    TMemoFieldBinding& operator=(const TMemoFieldBinding&) = delete;
    // Creates the control's link with its events coming here; the control starts read-only.
    TOwned<TFieldDataLink> Bind(TCustomMemo* control, TFieldStep read, TFieldStep write);
    bool AutoDisplay() const { return autoDisplay_; }
    // True when AutoDisplay was just turned on (the control then loads its field).
    bool SetAutoDisplay(bool v);
    bool Loaded() const { return loaded_; }
    // Reads the field into the control unless it is loaded already.
    void Load();
    // The control's text changed: marks the link modified unless the field is being loaded.
    void Changed();
    // Delete and Shift+Insert change a loaded text: they ask for edit mode.
    void KeyDown(uint16_t Key, TShiftState Shift);
    // Enter loads a field not loaded yet; on a loaded field Escape abandons the change and the
    // keys that change the text ask for edit mode. False when the key was dealt with here (the
    // control's own key step is then left out).
    bool KeyPress(char& Key);
    // A double click loads a field not loaded yet: false then (the control's own step is left
    // out).
    bool DblClick();
    // Cut and paste change a loaded text: they ask for edit mode.
    void BeforeClipboardChange();

private:
    void DataChange();
    void EditingChange();
    TCustomMemo* control_ = nullptr;
    TFieldDataLink* link_ = nullptr;
    TFieldStep read_, write_;
    bool autoDisplay_ = true, loaded_ = false, loading_ = false;
};
}  // namespace dbctrls_detail

// ---------------------------------------------------------------------------------------------
// A label that shows the display text of a field.
class TDBText : public TCustomLabel {
    DBV_CLASS(TDBText, TCustomLabel)
    DBV_FIELD_LINK_MEMBERS
public:
    explicit TDBText(TComponent* AOwner);
    ~TDBText() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;

protected:
    std::string GetLabelText() const override;

private:
    void DataChange();
};

// ---------------------------------------------------------------------------------------------
// An edit on the mask edit: with the focus (and a field it may change) it shows the field's
// edit text under the field's EditMask; without, the display text. Typing asks for edit mode;
// Escape shows the field's value again; leaving the edit (or a post) writes the text.
class TDBEdit : public TCustomMaskEdit {
    DBV_CLASS(TDBEdit, TCustomMaskEdit)
    DBV_FIELD_LINK_MEMBERS
public:
    explicit TDBEdit(TComponent* AOwner);
    ~TDBEdit() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    // ReadOnly is the link's: a read-only edit never changes its field.
    bool GetReadOnly() const { return dataLink_->GetReadOnly(); }
    void SetReadOnly(bool v) { dataLink_->SetReadOnly(v); }

protected:
    bool EditCanModify() override;
    void Reset() override;
    void Change() override;
    void KeyPress(char& Key) override;
    void CMEnter(TMessage& M) override;
    void CMExit(TMessage& M) override;
    // Unfocused, the display text takes the field's alignment (numbers to the right).
    void PaintWindow(HDC dc) override;

private:
    void DataChange();
    void EditingChange();
    void UpdateData();
    void SetFocused(bool v);
    bool focused_ = false, loading_ = false;
};

// ---------------------------------------------------------------------------------------------
// A memo on a memo (blob) or text field. With AutoDisplay off, a blob is loaded only on a
// double click or Enter (until then the memo shows the field name in parentheses).
class TDBMemo : public TCustomMemo {
    DBV_CLASS(TDBMemo, TCustomMemo)
    DBV_FIELD_LINK_MEMBERS
public:
    explicit TDBMemo(TComponent* AOwner);
    ~TDBMemo() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    bool GetReadOnly() const { return dataLink_->GetReadOnly(); }
    void SetReadOnly(bool v) { dataLink_->SetReadOnly(v); }
    bool GetAutoDisplay() const { return memo_.AutoDisplay(); }
    void SetAutoDisplay(bool v);
    // Reads a blob field into the memo (a blob shown only on request).
    void LoadMemo();
    bool MemoLoaded() const { return memo_.Loaded(); }

protected:
    // The field's value as the memo shows it, and the memo's text stored in the field.
    virtual void ReadField(TField* field);
    virtual void WriteField(TField* field);
    void Change() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void DblClick() override;
    void WMCut(TMessage& M) override;
    void WMPaste(TMessage& M) override;
    void CMEnter(TMessage& M) override;
    void CMExit(TMessage& M) override;

private:
    void SetFocused(bool v);
    dbctrls_detail::TMemoFieldBinding memo_;
    bool focused_ = false;
};

// ---------------------------------------------------------------------------------------------
// A rich edit on a blob field holding rich text (loaded and saved as RTF unless PlainText), or
// on a text field as plain text. Typed changes mark the link; code that only changes the
// formatting asks for edit mode first and then marks the link itself (DataLink()->Modified()).
class TDBRichEdit : public TCustomRichEdit {
    DBV_CLASS(TDBRichEdit, TCustomRichEdit)
    DBV_FIELD_LINK_MEMBERS
public:
    explicit TDBRichEdit(TComponent* AOwner);
    ~TDBRichEdit() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    bool GetReadOnly() const { return dataLink_->GetReadOnly(); }
    void SetReadOnly(bool v) { dataLink_->SetReadOnly(v); }
    bool GetAutoDisplay() const { return memo_.AutoDisplay(); }
    void SetAutoDisplay(bool v);
    void LoadMemo();
    bool MemoLoaded() const { return memo_.Loaded(); }

protected:
    void Change() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void DblClick() override;
    void WMCut(TMessage& M) override;
    void WMPaste(TMessage& M) override;
    void CMExit(TMessage& M) override;

private:
    // A blob as rich text (or plain, see PlainText), a text field as plain text.
    void ReadField(TField* field);
    void WriteField(TField* field);
    dbctrls_detail::TMemoFieldBinding memo_;
};

// ---------------------------------------------------------------------------------------------
// A check box on a Boolean field, or on a field whose text is one of ValueChecked or
// ValueUnchecked (each a ";"-list of accepted texts, case ignored; the first is written).
// A null field, or any other text, shows grayed.
class TDBCheckBox : public TCustomCheckBox {
    DBV_CLASS(TDBCheckBox, TCustomCheckBox)
    DBV_FIELD_LINK_MEMBERS
public:
    explicit TDBCheckBox(TComponent* AOwner);
    ~TDBCheckBox() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    bool GetReadOnly() const { return dataLink_->GetReadOnly(); }
    void SetReadOnly(bool v) { dataLink_->SetReadOnly(v); }
    const std::string& GetValueChecked() const { return valueChecked_; }
    void SetValueChecked(const std::string& v);
    const std::string& GetValueUnchecked() const { return valueUnchecked_; }
    void SetValueUnchecked(const std::string& v);

protected:
    void Toggle() override;
    void KeyPress(char& Key) override;
    void CMExit(TMessage& M) override;

private:
    void DataChange();
    void UpdateData();
    TCheckBoxState FieldState() const;
    std::string valueChecked_ = "True", valueUnchecked_ = "False";
};

// ---------------------------------------------------------------------------------------------
// A radio group whose choice is the field's text: item i stands for Values[i] when that is
// given and not empty, for its caption Items[i] otherwise. A text no item stands for checks
// none. Value is the text of the present choice.
class TDBRadioGroup : public TCustomRadioGroup {
    DBV_CLASS(TDBRadioGroup, TCustomRadioGroup)
    DBV_FIELD_LINK_MEMBERS
public:
    explicit TDBRadioGroup(TComponent* AOwner);
    ~TDBRadioGroup() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    bool GetReadOnly() const { return dataLink_->GetReadOnly(); }
    void SetReadOnly(bool v) { dataLink_->SetReadOnly(v); }
    TStrings* GetValues() const { return values_.get(); }
    void SetValues(TStrings* v);
    const std::string& GetValue() const { return value_; }
    void SetValue(const std::string& v);

    TNotifyEvent OnChange;

protected:
    bool CanModify() override;
    void Click() override;
    void KeyPress(char& Key) override;

private:
    void DataChange();
    void UpdateData();
    std::string ButtonValue(int index) const;
    TOwned<TStringList> values_;
    std::string value_;
    bool inSetValue_ = false;
};

// ---------------------------------------------------------------------------------------------
// A list box whose selected row is the field's text (none when no row has it).
class TDBListBox : public TCustomListBox {
    DBV_CLASS(TDBListBox, TCustomListBox)
    DBV_FIELD_LINK_MEMBERS
public:
    explicit TDBListBox(TComponent* AOwner);
    ~TDBListBox() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    bool GetReadOnly() const { return dataLink_->GetReadOnly(); }
    void SetReadOnly(bool v) { dataLink_->SetReadOnly(v); }

protected:
    void Click() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void CMExit(TMessage& M) override;

private:
    void DataChange();
    void UpdateData();
};

// ---------------------------------------------------------------------------------------------
// A combo box on a field's text: the edit styles show and take any text, the list styles
// choose the item with the field's text (none when no item has it).
class TDBComboBox : public TCustomComboBox {
    DBV_CLASS(TDBComboBox, TCustomComboBox)
    DBV_FIELD_LINK_MEMBERS
public:
    explicit TDBComboBox(TComponent* AOwner);
    ~TDBComboBox() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    bool GetReadOnly() const { return dataLink_->GetReadOnly(); }
    void SetReadOnly(bool v) { dataLink_->SetReadOnly(v); }

protected:
    void Change() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void DropDown() override;
    void CMExit(TMessage& M) override;

private:
    void DataChange();
    void UpdateData();
    bool loading_ = false, changing_ = false;
};

// ---------------------------------------------------------------------------------------------
// A picture from a blob field, centred or stretched. With AutoDisplay off it is loaded only on
// a double click or Enter. The clipboard keys (Ctrl+C/X/V, Ctrl+Ins, Shift+Del, Shift+Ins)
// copy, cut and paste the picture; a change asks for edit mode. A field whose bytes are not a
// picture shows an error note instead and is left as it is.
class TDBImage : public TCustomControl {
    DBV_CLASS(TDBImage, TCustomControl)
    DBV_FIELD_LINK_MEMBERS
public:
    explicit TDBImage(TComponent* AOwner);
    ~TDBImage() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    bool GetReadOnly() const { return dataLink_->GetReadOnly(); }
    void SetReadOnly(bool v) { dataLink_->SetReadOnly(v); }
    TPicture* GetPicture() const { return picture_.get(); }
    void SetPicture(TPicture* v) { picture_->Assign(v); }
    bool GetAutoDisplay() const { return autoDisplay_; }
    void SetAutoDisplay(bool v);
    bool GetCenter() const { return center_; }
    void SetCenter(bool v);
    bool GetStretch() const { return stretch_; }
    void SetStretch(bool v);
    TBorderStyle GetBorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    // The field's bytes as a picture (once per record unless the record changes).
    void LoadPicture();
    bool PictureLoaded() const { return pictureLoaded_; }
    // The message shown when the field's bytes are not a picture (empty otherwise).
    const std::string& LoadError() const { return loadError_; }
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

protected:
    void CreateParams(TCreateParams& Params) override;
    void Paint() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DblClick() override;
    void CMExit(TMessage& M) override;
    void WMGetDlgCode(TMessage& M) override;

private:
    void DataChange();
    void UpdateData();
    void PictureChanged();
    TOwned<TPicture> picture_;
    std::string loadError_;
    bool autoDisplay_ = true, center_ = true, stretch_ = false;
    bool pictureLoaded_ = false, loading_ = false, keepPicture_ = false;
    TBorderStyle borderStyle_ = bsSingle;
};

}  // namespace vcl

// The lookup controls and the navigator live in headers of their own; this one brings them too.
#include "dbctrls/dblookup.h"
#include "dbctrls/dbnav.h"
