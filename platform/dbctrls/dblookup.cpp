/*
 * Data-aware lookup controls that show and choose a key value. The base control keeps two links:
 * one to the dataset holding the key, where the master field takes the key, and one to the list
 * dataset, whose key field and list fields give the choices. Link notifications rebind the fields
 * (BindDataField, BindListFields), re-read the key through SetKeyValue and then call the virtual
 * KeyValueChanged. A user's choice goes through SelectKeyValue, which edits the master field and
 * then calls Click. When the bound field is a lookup field, the control lists that field's lookup
 * dataset through lookupSource_ and writes the field's key field. The list box paints the list
 * link's buffer window, the pop-up list is an unowned top-level list box, and the combo box drops
 * that pop-up with the mouse captured.
 */
#include "dbctrls/dblookup.h"

#include <algorithm>
#include <climits>

#include "controls/forms.h"
#include "rtl/clock.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

namespace {
// The height of a line of text in a font, measured on a bitmap of its own (not a control's
// canvas, which may be in the middle of a paint).
int FontLineHeight(TFont* font) {
    // The canvas belongs to a fresh bitmap that exists only for this call, so measuring changes no
    // state of any control's canvas.
    TOwned<TBitmap> b = MakeOwned<TBitmap>();
    b->GetCanvas()->GetFont()->Assign(font);
    return b->GetCanvas()->TextHeight("Wg");
}
}  // namespace

// The link to the dataset holding the key: follows the bound field (or, for a lookup field,
// its key field) as records change.
class TLookupDataLink : public TDataLink {
    DBV_CLASS(TLookupDataLink, TDataLink)
public:
    TLookupDataLink() = default;
    // Back pointer to the control, cleared in BeforeDestruction; every handler checks it before
    // forwarding.
    TDBLookupControl* Control = nullptr;

protected:
    // A dataset that opens with a field the control cannot use leaves the control unbound
    // rather than failing the open; setting such a field name raises.
    void ActiveChanged() override {
        if (Control) Control->BindDataField(false);
    }
    // A layout change may add or drop fields, so it rebinds just as an open or close does.
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField* field) override {
        // A null field means the whole record changed. Otherwise only a change to the master (key)
        // field or to the shown data field re-reads the key; edits to other fields are ignored.
        if (Control && (!field || field == Control->masterField_ || field == Control->dataField_))
            Control->DataLinkRecordChanged();
    }
};

// The link to the list dataset: a window of records for the list box to show.
class TLookupListLink : public TDataLink {
    DBV_CLASS(TLookupListLink, TDataLink)
public:
    TLookupListLink() = default;
    TDBLookupControl* Control = nullptr;

protected:
    void ActiveChanged() override {
        // The list side rebinds quietly: bad names leave the list inactive instead of raising from
        // inside a notification.
        if (Control) Control->BindListFields(false);
    }
    void LayoutChanged() override { ActiveChanged(); }
    void DataSetChanged() override {
        // Hook for descendants; the list box repaints, and the combo re-reads its text.
        if (Control) Control->ListLinkDataChanged();
    }
};

DBV_IMPLEMENT_CLASS(TLookupDataLink)
DBV_IMPLEMENT_CLASS(TLookupListLink)

// ---- TDBLookupControl ----

DBV_PUBLISHED(TDBLookupControl) {
    // Registered as protected; each descendant publishes the ones it shows (see the Publish calls
    // below).
    b.Protected();
    b.Component("DataSource", &TDBLookupControl::GetDataSource, &TDBLookupControl::SetDataSource);
    b.String("DataField", &TDBLookupControl::GetDataField, &TDBLookupControl::SetDataField);
    b.Component("ListSource", &TDBLookupControl::GetListSource, &TDBLookupControl::SetListSource);
    b.String("KeyField", &TDBLookupControl::GetKeyField, &TDBLookupControl::SetKeyField);
    b.String("ListField", &TDBLookupControl::GetListField, &TDBLookupControl::SetListField);
    b.Int("ListFieldIndex", &TDBLookupControl::GetListFieldIndex, &TDBLookupControl::SetListFieldIndex, 0);
    b.Bool("ReadOnly", &TDBLookupControl::GetReadOnly, &TDBLookupControl::SetReadOnly, false);
}

TDBLookupControl::TDBLookupControl(TComponent* AOwner) : TCustomControl(AOwner) {
    // Both links are owned by the control and point back to it, so dataset notifications reach the
    // bind and refresh steps.
    dataLink_ = MakeOwned<TLookupDataLink>();
    dataLink_->Control = this;
    listLink_ = MakeOwned<TLookupListLink>();
    listLink_->Control = this;
    // Source for the lookup dataset of a lookup field; it has no dataset until lookup mode begins.
    lookupSource_ = MakeOwned<TDataSource>(nullptr);
    // A choice runs Click itself; a press on the control is no click of its own.
    SetControlStyle(TControlStyle{csOpaque, csCaptureMouse, csDoubleClicks});
    SetParentColor(false);
    SetColor(clWindow);
    SetTabStop(true);
}

TDBLookupControl::~TDBLookupControl() = default;

// Detaching both sources and dropping the free notification means neither the sources nor the list
// source's destruction can call back into a half-destroyed control.
void TDBLookupControl::BeforeDestruction() {
    // No notification reaches a control on its way out.
    dataLink_->Control = nullptr;
    listLink_->Control = nullptr;
    dataLink_->SetDataSource(nullptr);
    listLink_->SetDataSource(nullptr);
    if (listSource_) listSource_->RemoveFreeNotification(this);
    listSource_ = nullptr;
    TCustomControl::BeforeDestruction();
}

void TDBLookupControl::Dispatch(TMessage& M) {
    // The data link is answered, not the list link, so a caller that asks for the control's link
    // gets the one holding the key.
    if (M.Msg == CM_GETDATALINK) {
        M.Result = reinterpret_cast<LRESULT>(static_cast<TDataLink*>(dataLink_.get()));
        return;
    }
    TCustomControl::Dispatch(M);
}

void TDBLookupControl::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomControl::Notification(AComponent, Operation);
    // Freeing the list source clears the pointer and, outside lookup mode, detaches the list link.
    if (Operation == opRemove && AComponent == listSource_) SetListSource(nullptr);
}

TDataSource* TDBLookupControl::GetDataSource() const { return dataLink_->GetDataSource(); }
void TDBLookupControl::SetDataSource(TDataSource* v) { dataLink_->SetDataSource(v); }
TDataLink* TDBLookupControl::DataLink() const { return dataLink_.get(); }
TDataSet* TDBLookupControl::ListDataSet() const { return listLink_->GetDataSet(); }

// Binding with raise=true makes a bad name raise. The old name is then restored and rebound
// quietly, so the control stays consistent with the name it keeps. For example, setting a name the
// open dataset lacks raises, and DataField keeps its previous value.
void TDBLookupControl::SetDataField(const std::string& v) {
    if (dataFieldName_ == v) return;
    std::string old = dataFieldName_;
    dataFieldName_ = v;
    try {
        BindDataField(true);
    } catch (...) {
        dataFieldName_ = old;
        BindDataField(false);
        throw;
    }
}

// In lookup mode the list link stays on lookupSource_; the new source is only remembered and is
// taken up again when lookup mode ends.
void TDBLookupControl::SetListSource(TDataSource* v) {
    if (listSource_ == v) return;
    if (listSource_) listSource_->RemoveFreeNotification(this);
    listSource_ = v;
    if (v) v->FreeNotification(this);
    if (!lookupMode_) listLink_->SetDataSource(v);
}

// Same restore-on-failure pattern as SetDataField, applied to the list side.
void TDBLookupControl::SetKeyField(const std::string& v) {
    if (keyFieldName_ == v) return;
    std::string old = keyFieldName_;
    keyFieldName_ = v;
    try {
        BindListFields(true);
    } catch (...) {
        keyFieldName_ = old;
        BindListFields(false);
        throw;
    }
}

void TDBLookupControl::SetListField(const std::string& v) {
    if (listFieldName_ == v) return;
    std::string old = listFieldName_;
    listFieldName_ = v;
    try {
        BindListFields(true);
    } catch (...) {
        listFieldName_ = old;
        BindListFields(false);
        throw;
    }
}

// Negative values become 0; a value past the last list field is limited where it is used, in
// UpdateListFields.
void TDBLookupControl::SetListFieldIndex(int v) {
    if (v < 0) v = 0;
    if (listFieldIndex_ == v) return;
    listFieldIndex_ = v;
    UpdateListFields();
}

// CanModify also checks readOnly_, so choosing is refused even where the link would allow it.
void TDBLookupControl::SetReadOnly(bool v) {
    readOnly_ = v;
    dataLink_->SetReadOnly(v);
}

std::string TDBLookupControl::EffectiveKeyField() const {
    // lookupMode_ is set only while dataField_ is a lookup field, so the dereference sees a field.
    // The KeyField property is ignored in lookup mode.
    return lookupMode_ ? dataField_->GetLookupKeyFields() : keyFieldName_;
}

std::string TDBLookupControl::EffectiveListField() const {
    return lookupMode_ ? dataField_->GetLookupResultField() : listFieldName_;
}

// The bound field is found again whenever the data link opens, closes or changes its layout.
// A lookup field brings its own list: the control lists the lookup dataset through a source of
// its own and writes the field's key field.
void TDBLookupControl::BindDataField(bool raise) {
    // Only database errors are caught. When not raising, the control ends unbound: no fields,
    // lookup mode undone, the list link back on ListSource, the list rebound quietly and the key
    // re-read, which becomes Null while a data source is set.
    try {
        DataLinkActiveChanged();
    } catch (const EDatabaseError&) {
        if (raise) throw;
        dataField_ = masterField_ = nullptr;
        if (lookupMode_) {
            lookupMode_ = false;
            lookupSource_->SetDataSet(nullptr);
            listLink_->SetDataSource(listSource_);
        }
        BindListFields(false);
        DataLinkRecordChanged();
    }
}

// An inactive link or an empty name leaves both fields null. For a lookup field, the data field
// supplies the shown text, while the master field is the field named by its KeyFields; the master
// field holds the key.
void TDBLookupControl::DataLinkActiveChanged() {
    TField* field = nullptr;
    TField* master = nullptr;
    if (dataLink_->GetActive() && !dataFieldName_.empty()) {
        TDataSet* ds = dataLink_->GetDataSet();
        field = ds->FieldByName(dataFieldName_);
        master = field;
        if (field->GetLookup()) {
            // A lookup field without key fields or a lookup dataset raises here, before any state
            // is changed.
            if (field->GetKeyFields().empty() || !field->GetLookupDataSet())
                DatabaseError("Lookup information for field '" + field->GetFieldName() + "' is incomplete");
            master = ds->FieldByName(field->GetKeyFields());
        }
    }
    dataField_ = field;
    masterField_ = master;
    bool lookup = field && field->GetLookup();
    if (lookup) {
        // The dataset is set on lookupSource_ before the list link is moved to that source. The
        // list fields are then found in the lookup dataset, and any bad name raises to the caller.
        lookupSource_->SetDataSet(field->GetLookupDataSet());
        lookupMode_ = true;
        listLink_->SetDataSource(lookupSource_.get());
        BindListFields(true);
    } else if (lookupMode_) {
        lookupMode_ = false;
        lookupSource_->SetDataSet(nullptr);
        listLink_->SetDataSource(listSource_);
        BindListFields(false);
    }
    // Runs on every rebind, so the key always reflects the newly found master field.
    DataLinkRecordChanged();
}

void TDBLookupControl::DataLinkRecordChanged() {
    // With no data source the control is unbound, and the value from SelectKeyValue or SetKeyValue
    // stands.
    if (masterField_) SetKeyValue(masterField_->GetValue());
    else if (!dataLink_->GetDataSource()) return;  // unbound: KeyValue stays as set
    else SetKeyValue(Variant{});
}

// Finds the key and list fields of the list dataset; names that are not fields of an active
// list raise, and the control keeps no half-found fields.
void TDBLookupControl::BindListFields(bool raise) {
    try {
        ListLinkActiveChanged();
    } catch (const EDatabaseError&) {
        if (raise) throw;
        // After a failure the list is inactive, so CanModify is false and KeyText is empty.
        listActive_ = false;
        keyField_ = listField_ = nullptr;
        listFields_.clear();
        UpdateListFields();
        KeyValueChanged();
    }
}

void TDBLookupControl::ListLinkActiveChanged() {
    // Cleared first, so a name that raises partway leaves no half-found fields.
    listActive_ = false;
    keyField_ = listField_ = nullptr;
    listFields_.clear();
    TDataSet* ds = listLink_->GetActive() ? listLink_->GetDataSet() : nullptr;
    if (ds) {
        std::string keyName = EffectiveKeyField(), listName = EffectiveListField();
        // An empty key name leaves the list inactive even when the dataset is open.
        if (!keyName.empty()) {
            TField* key = ds->FieldByName(keyName);
            std::vector<TField*> shown;
            for (const std::string& n : SplitFieldNames(listName)) shown.push_back(ds->FieldByName(n));
            // With no list fields named, the key field is shown as its own text.
            if (shown.empty()) shown.push_back(key);
            keyField_ = key;
            listFields_ = std::move(shown);
            listActive_ = true;
        }
    }
    // Descendants refresh through these two virtual calls on both success and rebinding to
    // nothing.
    UpdateListFields();
    KeyValueChanged();
}

void TDBLookupControl::UpdateListFields() {
    // An index past the end selects the last field: index 5 with 2 fields gives min(5, 1) = 1.
    listField_ = listFields_.empty() ? nullptr : listFields_[size_t(std::min<int>(listFieldIndex_, int(listFields_.size()) - 1))];
    Invalidate();
}

void TDBLookupControl::SetKeyValue(const Variant& v) {
    // The extra nullness test makes a switch between Null and a value always count as a change.
    // KeyValueChanged runs only when something changed.
    if (VarEquals(keyValue_, v) && VarIsNull(keyValue_) == VarIsNull(v)) return;
    keyValue_ = v;
    KeyValueChanged();
}

bool TDBLookupControl::CanModify() const {
    // An unbound control (no data source) may always choose. A bound one needs a master field that
    // can be modified, so a data source with no field gives false.
    if (!listActive_ || readOnly_) return false;
    if (!dataLink_->GetDataSource()) return true;
    return masterField_ && masterField_->GetCanModify();
}

void TDBLookupControl::SelectKeyValue(const Variant& v) {
    if (masterField_) {
        // The field is written only if the link could put the dataset into edit.
        if (dataLink_->Edit()) masterField_->SetValue(v);
        // The field may have taken the value in another form (or refused it).
        SetKeyValue(masterField_->GetValue());
    } else {
        SetKeyValue(v);
    }
    Invalidate();
    // A choice fires Click; a press on the control does not (see the control style).
    Click();
}

void TDBLookupControl::SelectCurrent() {
    // The chosen record is wherever the list dataset's cursor stands.
    if (keyField_) SelectKeyValue(keyField_->GetValue());
}

bool TDBLookupControl::LocateKey() {
    // Moves the list dataset's cursor to the chosen key. It gives false when the list is inactive,
    // the key is Null, or Locate finds nothing.
    if (!listActive_ || VarIsNull(keyValue_)) return false;
    return ListDataSet()->Locate(EffectiveKeyField(), keyValue_, {});
}

void TDBLookupControl::SearchKey(char Key) {
    unsigned char ch = static_cast<unsigned char>(Key);
    // Only printable keys search, and only on a string list field of a modifiable control.
    if (ch < 32 || !CanModify() || !listField_ || listField_->GetDataType() != ftString) return;
    uint32_t now = GetTickCount();
    // Keys within 1000 ms extend the search, and a longer pause starts it over. Unsigned
    // subtraction keeps the gap right when the tick count wraps. For example, typing "a" then "b"
    // within a second searches "ab" as a case-insensitive prefix; on no match it beeps and the
    // text stays "a".
    if (now - searchTick_ > 1000) searchText_.clear();
    searchTick_ = now;
    std::string wanted = searchText_ + Key;
    if (ListDataSet()->Locate(listField_->GetFieldName(), Variant(wanted), {loCaseInsensitive, loPartialKey})) {
        searchText_ = wanted;
        SelectCurrent();
    } else {
        MessageBeep(0);
    }
}

std::string TDBLookupControl::KeyText() const {
    // A lookup field produces its own text, so the lookup dataset is not searched here.
    if (lookupMode_ && dataField_) return dataField_->GetDisplayText();
    if (!listActive_ || VarIsNull(keyValue_) || !listField_) return {};
    // Looks up the key in the list dataset and returns the shown list field's value as a string.
    return VarToStr(ListDataSet()->Lookup(EffectiveKeyField(), {keyValue_}, listField_->GetFieldName()));
}

// Thin wrappers over the list link for descendants. ListRecordCount is 0 while the list is
// inactive, so loops over rows do nothing.
void TDBLookupControl::SetListBufferCount(int n) { listLink_->SetBufferCount(n); }
TDataSource* TDBLookupControl::ListLinkSource() const { return listLink_->GetDataSource(); }
int TDBLookupControl::ListRecordCount() const { return listActive_ ? listLink_->GetRecordCount() : 0; }
int TDBLookupControl::ListActiveRecord() const { return listLink_->GetActiveRecord(); }
void TDBLookupControl::SetListActiveRecord(int i) { listLink_->SetActiveRecord(i); }

// Asks for arrow and character keys so dialog navigation does not take them from the control.
void TDBLookupControl::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

// Painting depends on Focused(), so both focus changes repaint.
void TDBLookupControl::WMKillFocus(TMessage& M) {
    TCustomControl::WMKillFocus(M);
    Invalidate();
}

void TDBLookupControl::WMSetFocus(TMessage& M) {
    TCustomControl::WMSetFocus(M);
    Invalidate();
}

// ---- TDBLookupListBox ----

DBV_PUBLISHED(TDBLookupListBox) {
    // Publishes the base's protected properties and the inherited control properties, then adds
    // its own.
    b.Publish({"DataSource", "DataField", "ListSource", "KeyField", "ListField", "ListFieldIndex",
               "ReadOnly", "Align", "Anchors", "Color", "Constraints", "Ctl3D", "DragCursor",
               "DragMode", "Enabled", "Font", "ParentColor", "ParentCtl3D", "ParentFont",
               "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "TabStop", "Visible",
               "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter",
               "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove",
               "OnMouseUp", "OnStartDrag"});
    b.Int("RowCount", &TDBLookupListBox::GetRowCount, &TDBLookupListBox::SetRowCount, 7);
    b.Enum("BorderStyle", &TDBLookupListBox::GetBorderStyle, &TDBLookupListBox::SetBorderStyle, bsSingle);
}

TDBLookupListBox::TDBLookupListBox(TComponent* AOwner) : TDBLookupControl(AOwner) {
    // One buffered record per shown row; the height is then snapped to whole rows.
    SetListBufferCount(rowCount_);
    UpdateBoundsRect(Rect(0, 0, 121, 97));
    UpdateHeight();
}

void TDBLookupListBox::CreateParams(TCreateParams& P) {
    TDBLookupControl::CreateParams(P);
    // A 3D look gets a client edge; otherwise a plain window border.
    if (borderStyle_ == bsSingle) {
        if (GetCtl3D()) P.ExStyle |= WS_EX_CLIENTEDGE;
        else P.Style |= WS_BORDER;
    }
}

int TDBLookupListBox::ItemHeight() const {
    // Cached per font (reset in CMFontChanged): the line height plus 2 pixels.
    if (itemHeight_ < 0) itemHeight_ = FontLineHeight(GetFont()) + 2;
    return itemHeight_;
}

void TDBLookupListBox::SetRowCount(int v) {
    // Limited to 1..100. The buffer count follows, so the link fetches exactly the rows shown.
    v = std::clamp(v, 1, 100);
    if (rowCount_ == v) return;
    rowCount_ = v;
    SetListBufferCount(v);
    UpdateHeight();
    Invalidate();
}

void TDBLookupListBox::SetBorderStyle(TBorderStyle v) {
    if (borderStyle_ == v) return;
    borderStyle_ = v;
    // The border is part of the window's creation parameters, so the window is rebuilt.
    RecreateWnd();
    UpdateHeight();
}

// The height shows whole rows: RowCount of them plus the frame.
void TDBLookupListBox::UpdateHeight() {
    // Skipped while loading; the frame and row properties may not all have been read yet.
    if (IsLoading()) return;
    TRect nc = borderStyle_ == bsSingle ? CalcFrameInsets(GetCtl3D() ? 0 : WS_BORDER, GetCtl3D() ? WS_EX_CLIENTEDGE : 0)
                                        : TRect{};
    // For example, 7 rows of 15 pixels and insets of 2 at top and bottom give 7*15 + 4 = 109.
    int h = rowCount_ * ItemHeight() + nc.Top + nc.Bottom;
    if (h != GetHeight()) SetBounds(GetLeft(), GetTop(), GetWidth(), h);
}

void TDBLookupListBox::WMSize(TMessage& M) {
    TDBLookupControl::WMSize(M);
    UpdateScrollBar();
    Invalidate();
}

void TDBLookupListBox::CMFontChanged(TMessage& M) {
    // Cleared before the base handles the font, so UpdateHeight measures the new font.
    itemHeight_ = -1;
    TDBLookupControl::CMFontChanged(M);
    UpdateHeight();
}

std::string TDBLookupListBox::RowText(int row) const {
    // Rows outside the link's window and a list without fields give empty text.
    if (row < 0 || row >= ListRecordCount() || ListFields().empty()) return {};
    auto* self = const_cast<TDBLookupListBox*>(this);
    int active = ListActiveRecord();
    // Only the link's active record moves, not the dataset cursor; it is restored before
    // returning. With two fields the text reads "first | second".
    self->SetListActiveRecord(row);
    std::string text;
    if (ListFields().size() == 1 || GetListFieldObject() == nullptr) {
        text = GetListFieldObject() ? GetListFieldObject()->GetDisplayText() : std::string();
    } else {
        for (size_t i = 0; i < ListFields().size(); ++i) {
            if (i) text += " | ";
            text += ListFields()[i]->GetDisplayText();
        }
    }
    self->SetListActiveRecord(active);
    return text;
}

int TDBLookupListBox::SelectedRow() const {
    // Searches only the buffered rows, so a key outside the window gives -1, as do Null and an
    // inactive list.
    if (!ListActive() || VarIsNull(GetKeyValue())) return -1;
    auto* self = const_cast<TDBLookupListBox*>(this);
    int active = ListActiveRecord(), found = -1;
    for (int r = 0; r < ListRecordCount() && found < 0; ++r) {
        self->SetListActiveRecord(r);
        if (VarEquals(GetKeyFieldObject()->GetValue(), GetKeyValue())) found = r;
    }
    self->SetListActiveRecord(active);
    return found;
}

void TDBLookupListBox::Paint() {
    TCanvas* c = GetCanvas();
    TRect client = GetClientRect();
    c->SetFont(GetFont());
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    // The whole client area is cleared first, so rows below the last record show the background.
    c->FillRect(client);
    int ih = ItemHeight();
    int selected = SelectedRow();
    int n = ListRecordCount();
    std::vector<TField*> fields = ListFields();
    int cols = std::max<int>(1, int(fields.size()));
    // The width is divided evenly, and the last column runs to the right edge. For example, 200
    // pixels and 3 fields give 66 each, with the last from 132 to 200.
    int colWidth = client.Width() / cols;
    int active = ListActiveRecord();
    for (int row = 0; row < n; ++row) {
        TRect r = Rect(0, row * ih, client.Width(), (row + 1) * ih);
        bool sel = row == selected;
        c->GetBrush()->SetColor(sel ? clHighlight : GetColor());
        c->GetFont()->SetColor(sel ? clHighlightText : GetFont()->GetColor());
        c->FillRect(r);
        // Each row is read by moving the link's active record; it is restored after the loop only
        // if any row moved it.
        SetListActiveRecord(row);
        // Several list fields: one column each, split by a line.
        for (int col = 0; col < cols && !fields.empty(); ++col) {
            TRect cell = Rect(r.Left + col * colWidth + 2, r.Top, col == cols - 1 ? r.Right : r.Left + (col + 1) * colWidth, r.Bottom);
            TField* f = fields[size_t(col)];
            uint32_t align = f->GetAlignment() == taRightJustify ? DT_RIGHT : f->GetAlignment() == taCenter ? DT_CENTER : DT_LEFT;
            c->GetBrush()->SetStyle(bsClear);
            c->DrawText(f->GetDisplayText(), cell, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            c->GetBrush()->SetStyle(bsSolid);
            if (col > 0) {
                c->GetPen()->SetColor(clBtnFace);
                c->MoveTo(cell.Left - 2, r.Top);
                c->LineTo(cell.Left - 2, r.Bottom);
            }
        }
        if (sel && Focused()) c->DrawFocusRect(r);
    }
    if (n > 0) SetListActiveRecord(active);
    // Rows may have switched the font colour to the highlight colour.
    c->GetFont()->SetColor(GetFont()->GetColor());
}

void TDBLookupListBox::KeyValueChanged() {
    // The list scrolls to show the chosen record.
    if (ListActive() && !VarIsNull(GetKeyValue()) && SelectedRow() < 0) LocateKey();
    UpdateScrollBar();
    Invalidate();
}

void TDBLookupListBox::UpdateListFields() {
    TDBLookupControl::UpdateListFields();
    UpdateScrollBar();
    Invalidate();
}

void TDBLookupListBox::ListLinkDataChanged() {
    UpdateScrollBar();
    Invalidate();
}

void TDBLookupListBox::CreateWindowHandle(const TCreateParams& Params) {
    TDBLookupControl::CreateWindowHandle(Params);
    // UpdateScrollBar does nothing without a handle, so the bar is set up as soon as one exists.
    UpdateScrollBar();
}

// Five positions: top, a page up, the middle, a page down, bottom; no bar when every record
// fits in the rows.
void TDBLookupListBox::UpdateScrollBar() {
    if (!HandleAllocated()) return;
    int pos = 0, max = 0;
    TDataSet* ds = ListActive() ? ListDataSet() : nullptr;
    // No bar for a window that is not full or for an empty dataset (BOF and EOF together). A known
    // record count of at most rowCount_ also hides it.
    if (ds && ListRecordCount() >= rowCount_ && !(ds->GetBOF() && ds->GetEOF())) {
        bool all = ds->GetRecordCount() >= 0 && ds->GetRecordCount() <= rowCount_;
        if (!all) {
            max = 4;
            // Positions 1 and 3 are never shown; they only serve as thumb targets. For example, a
            // cursor neither at BOF nor at EOF shows 2 on the range 0..4.
            if (!ds->GetBOF()) pos = ds->GetEOF() ? 4 : 2;
        }
    }
    SetScrollRange(GetHandle(), SB_VERT, 0, max, true);
    SetScrollPos(GetHandle(), SB_VERT, pos, true);
}

// The bar moves the list dataset (the window follows it); the choice stays.
void TDBLookupListBox::WMVScroll(TMessage& M) {
    TDataSet* ds = ListActive() ? ListDataSet() : nullptr;
    M.Result = 0;
    if (!ds) return;
    // Moves are counted from the active record so the cursor lands just outside the window. With 7
    // rows and active index 3: line up is MoveBy(-4), one above the top row; page up is
    // MoveBy(-9), six above the top, so the old top row becomes the last. Page down is MoveBy(9),
    // row 12, so the old bottom row becomes the top.
    int index = ListActiveRecord(), count = ListRecordCount();
    switch (TWMScroll(M).ScrollCode()) {
        case SB_LINEUP: ds->MoveBy(-index - 1); break;
        case SB_LINEDOWN: ds->MoveBy(count - index); break;
        case SB_PAGEUP: ds->MoveBy(-index - count + 1); break;
        case SB_PAGEDOWN: ds->MoveBy(count - index + count - 2); break;
        case SB_THUMBPOSITION:
            switch (TWMScroll(M).Pos()) {
                case 0: ds->First(); break;
                case 1: ds->MoveBy(-index - count + 1); break;
                case 3: ds->MoveBy(count - index + count - 2); break;
                case 4: ds->Last(); break;
                default: break;
            }
            break;
        case SB_TOP: ds->First(); break;
        case SB_BOTTOM: ds->Last(); break;
        default: break;
    }
    UpdateScrollBar();
    Invalidate();
}

void TDBLookupListBox::SelectRow(int row) {
    // Presses below the last record are ignored.
    if (row < 0 || row >= ListRecordCount()) return;
    // Moves the cursor by the distance from the active record to the row, then chooses that
    // record.
    ListDataSet()->MoveBy(row - ListActiveRecord());
    SelectCurrent();
}

void TDBLookupListBox::KeyDown(uint16_t& Key, TShiftState Shift) {
    // The base runs first; a key it zeroes is not handled here.
    TDBLookupControl::KeyDown(Key, Shift);
    if (!Key || !CanModify() || !ListActive()) return;
    int delta = 0;
    switch (Key) {
        case VK_UP:
        case VK_LEFT: delta = -1; break;
        case VK_DOWN:
        case VK_RIGHT: delta = 1; break;
        case VK_PRIOR: delta = -rowCount_; break;
        case VK_NEXT: delta = rowCount_; break;
        // INT_MIN and INT_MAX stand for First and Last, not for distances.
        case VK_HOME: delta = INT_MIN; break;
        case VK_END: delta = INT_MAX; break;
        default: return;
    }
    TDataSet* ds = ListDataSet();
    // From the chosen record (or, with none chosen, from the top of the list).
    if (!LocateKey()) {
        ds->First();
        // With no choice, going down starts at the top, and the first record counts as the first
        // step. For example, Down chooses the first record, not the second.
        if (delta > 0 && delta != INT_MAX) delta -= 1;
    }
    if (delta == INT_MIN) ds->First();
    else if (delta == INT_MAX) ds->Last();
    else if (delta) ds->MoveBy(delta);
    SelectCurrent();
    // Only handled keys are consumed; others returned earlier.
    Key = 0;
}

void TDBLookupListBox::KeyPress(char& Key) {
    TDBLookupControl::KeyPress(Key);
    if (static_cast<unsigned char>(Key) >= 32) {
        // Printable keys go to the incremental search and are consumed.
        SearchKey(Key);
        Key = 0;
    }
}

void TDBLookupListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        if (CanFocus() && !Focused()) SetFocus();
        if (CanModify()) {
            // The row is Y divided by the row height: Y = 40 with 15-pixel rows gives row 2.
            // Tracking starts for drag selection.
            SelectRow(Y / ItemHeight());
            tracking_ = true;
        }
    }
    TDBLookupControl::MouseDown(Button, Shift, X, Y);
}

void TDBLookupListBox::MouseMove(TShiftState Shift, int X, int Y) {
    if (tracking_ && Shift.Contains(ssLeft) && Y >= 0 && Y < GetClientHeight() && X >= 0 && X < GetClientWidth()) {
        int row = Y / ItemHeight();
        // Choosing again only when the row differs avoids firing Click on every move.
        if (row != SelectedRow()) SelectRow(row);
    }
    // Tracking ends once the left button is no longer held.
    if (!Shift.Contains(ssLeft)) tracking_ = false;
    TDBLookupControl::MouseMove(Shift, X, Y);
}

// ---- TPopupDataList ----

DBV_IMPLEMENT_CLASS(TPopupDataList)

TPopupDataList::TPopupDataList(TComponent* AOwner) : TDBLookupListBox(AOwner) {
    // The pop-up style adds its own thin border in CreateParams; the list stays hidden until
    // ShowAt.
    SetBorderStyle(bsNone);
    SetTabStop(false);
    SetVisible(false);
}

void TPopupDataList::CreateParams(TCreateParams& P) {
    TDBLookupListBox::CreateParams(P);
    // Replaces the inherited styles: a top-level, topmost tool window with no parent.
    P.Style = WS_POPUP | WS_BORDER;
    P.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    P.ClassStyle |= CS_SAVEBITS;
    P.WndParent = 0;
}

void TPopupDataList::ShowAt(const TRect& r) {
    SetBounds(r.Left, r.Top, r.Width(), r.Height());
    HandleNeeded();
    // Shown without activation, so the focus stays with the control that dropped it. The position
    // and size come from SetBounds.
    SetWindowPos(GetHandle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    SetVisible(true);
    Invalidate();
}

void TPopupDataList::HidePopup() {
    // Releases the capture that DropDown gave it before hiding.
    if (GetCaptureControl() == this) SetCaptureControl(nullptr);
    SetVisible(false);
    if (HandleAllocated()) ShowWindow(GetHandle(), SW_HIDE);
}

void TPopupDataList::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TRect nc = NonClientInsets();
    // The test covers the whole window, frame included, in client coordinates; with a 1-pixel
    // border, X = -1 still counts as inside.
    bool inside = X >= -nc.Left && Y >= -nc.Top && X < GetWidth() - nc.Left && Y < GetHeight() - nc.Top;
    if (!inside) {
        // A press outside only reports; the owner decides, and the combo closes without accepting.
        if (OnOutsidePress) OnOutsidePress(this);
        return;
    }
    if (Button == mbLeft && X >= GetClientWidth() && Y >= 0 && Y < GetClientHeight()) {
        // The scroll bar beside the rows (the capture brings its presses here): arrows step
        // a record, the track a page.
        int arrow = GetSystemMetrics(SM_CYVSCROLL);
        // Arrow-sized ends step a record; the upper half of the track pages up and the lower half
        // pages down.
        int code = Y < arrow                          ? SB_LINEUP
                   : Y >= GetClientHeight() - arrow   ? SB_LINEDOWN
                   : Y < GetClientHeight() / 2        ? SB_PAGEUP
                                                      : SB_PAGEDOWN;
        Perform(WM_VSCROLL, ScrollWParam(code, 0), 0);
        return;
    }
    // The pop-up has no data source, so choosing only sets its own key; the combo reads it at
    // CloseUp.
    if (Button == mbLeft && CanModify() && PtInRect(GetClientRect(), TPoint{X, Y})) {
        SelectRow(Y / ItemHeight());
        tracking_ = true;
    }
    TDBLookupControl::MouseDown(Button, Shift, X, Y);
}

// ---- TDBLookupComboBox ----

DBV_PUBLISHED(TDBLookupComboBox) {
    b.Publish({"DataSource", "DataField", "ListSource", "KeyField", "ListField", "ListFieldIndex",
               "ReadOnly", "Anchors", "Color", "Constraints", "Ctl3D", "DragCursor", "DragMode",
               "Enabled", "Font", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
               "PopupMenu", "ShowHint", "TabOrder", "TabStop", "Visible", "OnClick",
               "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown",
               "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag"});
    b.Int("DropDownRows", &TDBLookupComboBox::GetDropDownRows, &TDBLookupComboBox::SetDropDownRows, 7);
    b.Int("DropDownWidth", &TDBLookupComboBox::GetDropDownWidth, &TDBLookupComboBox::SetDropDownWidth, 0);
    b.Event("OnDropDown", "TNotifyEvent", &TDBLookupComboBox::OnDropDown);
    b.Event("OnCloseUp", "TNotifyEvent", &TDBLookupComboBox::OnCloseUp);
}

TDBLookupComboBox::TDBLookupComboBox(TComponent* AOwner) : TDBLookupControl(AOwner) {
    // The height is one line of text plus 8 pixels.
    UpdateBoundsRect(Rect(0, 0, 145, FontLineHeight(GetFont()) + 8));
}

TDBLookupComboBox::~TDBLookupComboBox() = default;

void TDBLookupComboBox::BeforeDestruction() {
    // The pop-up has no owner, so it is released from capture and freed here, before the base
    // detaches the links.
    if (list_) {
        if (GetCaptureControl() == list_) SetCaptureControl(nullptr);
        FreeAndNil(list_);
    }
    TDBLookupControl::BeforeDestruction();
}

TRect TDBLookupComboBox::ButtonRect() const {
    int w = GetSystemMetrics(SM_CXVSCROLL);
    // The button is as wide as a vertical scroll bar, inset 2 pixels inside the sunken edge.
    return Rect(GetClientWidth() - w - 2, 2, GetClientWidth() - 2, GetClientHeight() - 2);
}

void TDBLookupComboBox::KeyValueChanged() {
    text_ = KeyText();
    Invalidate();
}

void TDBLookupComboBox::ListLinkDataChanged() {
    // A change in the list (another record's text, a new record) shows at once.
    if (!listVisible_) KeyValueChanged();
}

void TDBLookupComboBox::UpdateListFields() {
    TDBLookupControl::UpdateListFields();
    // No Invalidate is needed here; the base UpdateListFields already invalidates.
    text_ = KeyText();
}

void TDBLookupComboBox::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->SetFont(GetFont());
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetEnabled() ? GetColor() : clBtnFace);
    c->FillRect(r);
    c->DrawEdge(r, EDGE_SUNKEN, BF_RECT);
    TRect b = ButtonRect();
    TRect t = Rect(4, 3, b.Left - 2, r.Bottom - 3);
    // The focus highlight shows only while the list is closed.
    bool focused = Focused() && !listVisible_;
    if (focused) {
        c->GetBrush()->SetColor(clHighlight);
        c->FillRect(t);
        c->GetFont()->SetColor(clHighlightText);
    }
    c->GetBrush()->SetStyle(bsClear);
    c->DrawText(text_, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    c->GetBrush()->SetStyle(bsSolid);
    if (focused) c->DrawFocusRect(t);
    c->DrawFrameControl(b, DFC_SCROLL,
                        DFCS_SCROLLCOMBOBOX | (listVisible_ ? DFCS_PUSHED : 0) | (GetEnabled() && ListActive() ? 0 : DFCS_INACTIVE));
}

void TDBLookupComboBox::DropDown() {
    // Nothing happens while the list is open, the list is inactive, or choosing is not allowed.
    if (listVisible_ || !ListActive() || !CanModify()) return;
    if (OnDropDown) OnDropDown(this);
    if (CanFocus() && !Focused()) SetFocus();
    // The pop-up is created once and reused. A left release inside its rows accepts, and a press
    // outside cancels.
    if (!list_) {
        list_ = Create<TPopupDataList>(nullptr);
        list_->OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState, int X, int Y) {
            if (Button == mbLeft && list_ && PtInRect(list_->GetClientRect(), TPoint{X, Y})) CloseUp(true);
        };
        list_->OnOutsidePress = [this](TObject*) { CloseUp(false); };
    }
    list_->SetColor(GetColor());
    list_->GetFont()->Assign(GetFont());
    // In lookup mode the pop-up list reads the lookup dataset through the combo's own source.
    list_->SetListSource(ListLinkSource());
    list_->SetKeyField(EffectiveKeyField());
    list_->SetListField(EffectiveListField());
    list_->SetListFieldIndex(GetListFieldIndex());
    int records = ListDataSet()->GetRecordCount();
    // A known count below the setting shortens the list: 3 records with 7 rows gives 3 rows.
    int rows = records > 0 ? std::min(dropDownRows_, records) : dropDownRows_;
    list_->SetRowCount(rows);
    list_->SetKeyValue(GetKeyValue());
    int w = std::max(dropDownWidth_, GetWidth());
    // The extra 2 pixels are for the pop-up's border.
    int h = rows * list_->ItemHeight() + 2;
    TPoint at = ClientToScreen({0, 0});
    at.X -= NonClientInsets().Left;
    at.Y += GetHeight() - NonClientInsets().Top;
    // When the list would pass the bottom of the screen, it is placed above the combo.
    if (at.Y + h > Screen->GetHeight()) at.Y = ClientToScreen({0, 0}).Y - NonClientInsets().Top - h;
    list_->ShowAt(Bounds(at.X, at.Y, w, h));
    listVisible_ = true;
    // Capture sends every press to the pop-up, so presses elsewhere reach its outside test.
    SetCaptureControl(list_);
    Invalidate();
}

void TDBLookupComboBox::CloseUp(bool Accept) {
    if (!listVisible_) return;
    // The key is read before the pop-up is detached from its source.
    Variant chosen = list_->GetKeyValue();
    list_->HidePopup();
    list_->SetListSource(nullptr);
    listVisible_ = false;
    Invalidate();
    // The choice is written only on accept and while still modifiable; OnCloseUp fires in both
    // cases.
    if (Accept && CanModify()) SelectKeyValue(chosen);
    if (OnCloseUp) OnCloseUp(this);
}

void TDBLookupComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
    TDBLookupControl::KeyDown(Key, Shift);
    if (!Key) return;
    bool alt = Shift.Contains(ssAlt);
    // F4 and Alt+Up/Down toggle the list; closing this way accepts.
    if (Key == VK_F4 || ((Key == VK_DOWN || Key == VK_UP) && alt)) {
        if (listVisible_) CloseUp(true);
        else DropDown();
        Key = 0;
        return;
    }
    if (listVisible_) {
        if (Key == VK_RETURN || Key == VK_ESCAPE) {
            CloseUp(Key == VK_RETURN);
            Key = 0;
            return;
        }
        // The moving keys move the highlight in the open list.
        uint16_t k = Key;
        // While the list is open, every other key goes to the pop-up's own key handling and is
        // consumed, moving only the pop-up's choice.
        list_->Perform(WM_KEYDOWN, k, 0);
        Key = 0;
        return;
    }
    int delta = 0;
    switch (Key) {
        case VK_UP: delta = -1; break;
        case VK_DOWN: delta = 1; break;
        case VK_PRIOR: delta = -dropDownRows_; break;
        case VK_NEXT: delta = dropDownRows_; break;
        case VK_HOME: delta = INT_MIN; break;
        case VK_END: delta = INT_MAX; break;
        default: return;
    }
    // Consumed before the CanModify test, so a read-only combo still swallows the moving keys.
    Key = 0;
    if (!CanModify()) return;
    TDataSet* ds = ListDataSet();
    if (!LocateKey()) {
        ds->First();
        // As in the list box: with no choice, going down starts at the first record.
        if (delta > 0 && delta != INT_MAX) --delta;
    }
    if (delta == INT_MIN) ds->First();
    else if (delta == INT_MAX) ds->Last();
    else if (delta) ds->MoveBy(delta);
    SelectCurrent();
}

void TDBLookupComboBox::KeyPress(char& Key) {
    TDBLookupControl::KeyPress(Key);
    if (static_cast<unsigned char>(Key) < 32) return;
    // With the list open the search moves its highlight; closed, it chooses at once.
    if (listVisible_) {
        list_->SearchKey(Key);
    } else {
        SearchKey(Key);
    }
    Key = 0;
}

void TDBLookupComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        // A left press toggles the list; pressing while it is open cancels.
        if (listVisible_) CloseUp(false);
        else DropDown();
    }
    TDBLookupControl::MouseDown(Button, Shift, X, Y);
}

void TDBLookupComboBox::WMKillFocus(TMessage& M) {
    // Losing focus closes an open list without accepting.
    CloseUp(false);
    TDBLookupControl::WMKillFocus(M);
}

void TDBLookupComboBox::CMCancelMode(TMessage& M) {
    CloseUp(false);
    TDBLookupControl::CMCancelMode(M);
}

void TDBLookupComboBox::CMWantSpecialKey(TMessage& M) {
    uint16_t k = uint16_t(M.WParam);
    // Claims Return and Escape only while the list is open, so they reach KeyDown to accept or
    // cancel.
    if ((k == VK_RETURN || k == VK_ESCAPE) && listVisible_) {
        M.Result = 1;
        return;
    }
    TDBLookupControl::CMWantSpecialKey(M);
}

}  // namespace vcl
