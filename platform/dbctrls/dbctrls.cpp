/*
 * Implements the data-aware controls, each tying a control to one dataset field through a
 * TFieldDataLink made by MakeLink in its constructor. DataChange copies the field into the control
 * under a loading flag, so the control's change handlers do not count that as a user edit. User
 * input first asks the link for edit mode, then calls Modified; the link's update callback copies
 * the control back into the field, as on exit through UpdateOnExit. TDBMemo and TDBRichEdit share
 * TMemoFieldBinding to defer loading blobs, and TDBImage defers pictures likewise. Each control
 * detaches its link in BeforeDestruction.
 */
#include "dbctrls/dbctrls.h"

#include <algorithm>

#include "classes/streams.h"
#include "graphics/clipbrd.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

// ---- shared plumbing ----

namespace dbctrls_detail {

// The returned link owns nothing of the control; callbacks passed as nullptr stay empty, so that
// event is not handled.
TOwned<TFieldDataLink> MakeLink(TComponent* control, TNotifyEvent dataChange, TNotifyEvent editingChange,
                                TNotifyEvent updateData, TNotifyEvent activeChange) {
    auto link = MakeOwned<TFieldDataLink>();
    link->SetControl(control);
    link->OnDataChange = std::move(dataChange);
    link->OnEditingChange = std::move(editingChange);
    link->OnUpdateData = std::move(updateData);
    link->OnActiveChange = std::move(activeChange);
    return link;
}

// Replies to CM_GETDATALINK with the link's address in Result and reports true; for any other
// message it returns false so the caller hands it to the base Dispatch.
bool AnswerDataLink(TMessage& M, TDataLink* link) {
    if (M.Msg != CM_GETDATALINK) return false;
    M.Result = reinterpret_cast<LRESULT>(link);
    return true;
}

// Callbacks are cleared before the data source is dropped, so a notification raised while
// unhooking reaches no handler of the control being destroyed. A null link is ignored.
void DetachLink(TFieldDataLink* link) {
    if (!link) return;
    link->OnDataChange = link->OnEditingChange = link->OnUpdateData = link->OnActiveChange = nullptr;
    link->SetDataSource(nullptr);
}

// Control characters (below 32, such as backspace or Escape) always pass, as does any character
// when there is no field; otherwise the field decides, and a refused character beeps and returns
// false so the caller drops the key.
bool AcceptFieldChar(TField* field, char ch) {
    if (static_cast<unsigned char>(ch) < 32 || !field || field->IsValidChar(ch)) return true;
    MessageBeep(0);
    return false;
}

}  // namespace dbctrls_detail

using namespace dbctrls_detail;

namespace {
// Runs f with flag set, clearing it on every path.
template <class F>
void With(bool& flag, F f) {
    // The earlier value is restored instead of false, so a nested With on the same flag leaves the
    // outer one still set.
    bool old = flag;
    flag = true;
    try {
        f();
    } catch (...) {
        flag = old;
        throw;
    }
    flag = old;
}

// Writes the control's pending change when it loses the focus; on an error the focus stays
// (and the error goes on to the caller), so the value can be corrected or abandoned.
void UpdateOnExit(TWinControl* control, TFieldDataLink* link, const std::function<void()>& onError = nullptr) {
    // onError runs before the focus is taken back, so TDBEdit's select-all lands on the control
    // the user returns to.
    try {
        link->UpdateRecord();
    } catch (...) {
        if (onError) onError();
        if (control->CanFocus()) control->SetFocus();
        throw;
    }
}

// "A;B;C" -> its first element, and whether text is one of the elements (case ignored).
std::string FirstOf(const std::string& list) { return list.substr(0, list.find(';')); }
// Items are trimmed and compared ignoring case: list "True; T" with text "t" matches the second
// item. A list without ';' is one item, and an empty list matches an empty or blank text.
bool ListHas(const std::string& list, const std::string& text) {
    size_t start = 0;
    for (;;) {
        size_t end = list.find(';', start);
        std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (SameText(Trim(item), Trim(text))) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}
}  // namespace

// ---- the memo and rich edit's shared link handling ----

TOwned<TFieldDataLink> TMemoFieldBinding::Bind(TCustomMemo* control, TFieldStep read, TFieldStep write) {
    // The link goes back to the control, which owns it; link_ is only a view. No active-change
    // callback is set. The control starts read-only until the field is both loaded and being
    // edited.
    control_ = control;
    read_ = std::move(read);
    write_ = std::move(write);
    auto link = MakeLink(
        control, [this](TObject*) { DataChange(); }, [this](TObject*) { EditingChange(); },
        [this](TObject*) { write_(link_->GetField()); });
    link_ = link.get();
    control->SetReadOnly(true);
    return link;
}

// Returns true only when AutoDisplay has just been switched on, telling the control to load now;
// switching it off loads nothing.
bool TMemoFieldBinding::SetAutoDisplay(bool v) {
    if (autoDisplay_ == v) return false;
    autoDisplay_ = v;
    return v;
}

// Does nothing once loaded or with no field; reading under loading_ keeps Changed from calling
// Modified for text that came from the field.
void TMemoFieldBinding::Load() {
    TField* f = link_->GetField();
    if (loaded_ || !f) return;
    With(loading_, [&] { read_(f); });
    loaded_ = true;
    EditingChange();
}

// Any field that is not a blob, or a blob with AutoDisplay on, loads at once; so does a blob being
// edited that was already loaded, keeping the user's view. Otherwise the control shows
// "(DisplayName)" and stays unloaded until Enter or a double click.
void TMemoFieldBinding::DataChange() {
    TField* f = link_->GetField();
    With(loading_, [&] {
        if (!f) {
            control_->SetText(control_->IsDesigning() ? control_->GetName() : std::string());
            loaded_ = false;
        } else if (!f->IsBlob() || autoDisplay_ || (link_->GetEditing() && loaded_)) {
            loaded_ = false;
            Load();
        } else {
            control_->SetText("(" + f->GetDisplayName() + ")");
            loaded_ = false;
        }
    });
    EditingChange();
}

// Typing is allowed only when the link edits and the value is loaded, so the "(Name)" placeholder
// of an unloaded blob can never be written back.
void TMemoFieldBinding::EditingChange() { control_->SetReadOnly(!(link_->GetEditing() && loaded_)); }

void TMemoFieldBinding::Changed() {
    if (!loading_) link_->Modified();
}

// Delete and Shift+Insert change the text without a KeyPress, so edit mode is asked for here.
void TMemoFieldBinding::KeyDown(uint16_t Key, TShiftState Shift) {
    if (loaded_ && (Key == VK_DELETE || (Key == VK_INSERT && Shift.Contains(ssShift)))) link_->Edit();
}

// Returns whether the base KeyPress may see the key. Before loading, Enter loads and is swallowed;
// other keys pass to a control that is still read-only.
bool TMemoFieldBinding::KeyPress(char& Key) {
    if (!loaded_) {
        if (Key == 13) {
            Load();
            Key = 0;
        }
        return true;
    }
    unsigned char ch = static_cast<unsigned char>(Key);
    if (ch == 27) {
        // Escape goes to the OnKeyPress handler alone; unless that takes the key, the field's
        // value comes back.
        if (control_->OnKeyPress) control_->OnKeyPress(control_, Key);
        if (Key) link_->Reset();
        Key = 0;
        return false;
    }
    // Codes that change the text: backspace 8, Ctrl+V 22, Ctrl+X 24, Tab with WantTabs, line feed
    // or Enter with WantReturns, and printable characters; Ctrl+C (3) only copies and needs no
    // edit mode.
    bool modifies = ch == 8 || ch == 22 || ch == 24 || (ch == 9 && control_->GetWantTabs()) ||
                    ((ch == 10 || ch == 13) && control_->GetWantReturns()) || ch >= 32;
    if (modifies) link_->Edit();
    return true;
}

// Unloaded, the double click loads and is consumed (false); once loaded it goes on to the base.
bool TMemoFieldBinding::DblClick() {
    if (loaded_) return true;
    Load();
    return false;
}

// Cut and paste change the text outside KeyPress, so edit mode is asked before them.
void TMemoFieldBinding::BeforeClipboardChange() {
    if (loaded_) link_->Edit();
}

// Every data control publishes the same DataSource and DataField pair through its own getters and
// setters.
#define DBV_PUBLISH_LINK(T)                                                \
    b.Component("DataSource", &T::GetDataSource, &T::SetDataSource);       \
    b.String("DataField", &T::GetDataField, &T::SetDataField)

// ---- TDBText ----

DBV_PUBLISHED(TDBText) {
    // Color defaults to clBtnFace and is stored only when IsColorStored says so.
    DBV_PUBLISH_LINK(TDBText);
    ColorProp(b, "Color", &TDBText::GetColor, &TDBText::SetColor, clBtnFace)
        .StoredIf(&TDBText::IsColorStored);
    b.Publish({"Align", "Alignment", "AutoSize", "Font", "ParentColor", "ParentFont",
               "ParentShowHint", "ShowHint", "Transparent", "Visible", "WordWrap", "OnClick",
               "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

// Only data changes matter to a label; AutoSize is off by default and ShowAccelChar off so an '&'
// in the data shows as written.
TDBText::TDBText(TComponent* AOwner) : TCustomLabel(AOwner) {
    dataLink_ = MakeLink(this, [this](TObject*) { DataChange(); });
    SetAutoSize(false);
    SetShowAccelChar(false);
}

TDBText::~TDBText() = default;

// The link is detached before the label's own teardown, so no data notification arrives during it.
void TDBText::BeforeDestruction() {
    DetachLink(dataLink_.get());
    TCustomLabel::BeforeDestruction();
}

void TDBText::Dispatch(TMessage& M) {
    if (!AnswerDataLink(M, dataLink_.get())) TCustomLabel::Dispatch(M);
}

// The field's display text; at design time without a field the name stands in, so the label
// can be seen on the form.
std::string TDBText::GetLabelText() const {
    if (TField* f = dataLink_->GetField()) return f->GetDisplayText();
    if (IsDesigning()) return GetName();
    return {};
}

// AdjustBounds re-measures for the new text when the label sizes itself; Invalidate repaints
// either way.
void TDBText::DataChange() {
    AdjustBounds();
    Invalidate();
}

// ---- TDBEdit ----

DBV_PUBLISHED(TDBEdit) {
    DBV_PUBLISH_LINK(TDBEdit);
    b.Bool("ReadOnly", &TDBEdit::GetReadOnly, &TDBEdit::SetReadOnly, false);
    b.Publish({"Anchors", "AutoSelect", "AutoSize", "BorderStyle", "CharCase", "Color",
               "Constraints", "Ctl3D", "DragCursor", "DragMode", "Enabled", "Font", "MaxLength",
               "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint", "PasswordChar",
               "PopupMenu", "ShowHint", "TabOrder", "TabStop", "Visible", "OnChange", "OnClick",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit",
               "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp",
               "OnStartDrag"});
}

// The link gets all three callbacks: data, editing state and the update that writes the text back.
TDBEdit::TDBEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
    dataLink_ = MakeLink(
        this, [this](TObject*) { DataChange(); }, [this](TObject*) { EditingChange(); },
        [this](TObject*) { UpdateData(); });
    // The text can be changed only while the link edits (typing asks for that first).
    TCustomEdit::SetReadOnly(true);
}

TDBEdit::~TDBEdit() = default;

void TDBEdit::BeforeDestruction() {
    DetachLink(dataLink_.get());
    TCustomMaskEdit::BeforeDestruction();
}

void TDBEdit::Dispatch(TMessage& M) {
    if (!AnswerDataLink(M, dataLink_.get())) TCustomMaskEdit::Dispatch(M);
}

// With focus on a modifiable link the field's edit mask and edit text are used; otherwise no mask
// and the display text. A string field of size 20 limits typing to 20 characters, other types to 0
// (no limit). SetModified(false) keeps the loaded value from counting as a user change.
void TDBEdit::DataChange() {
    With(loading_, [&] {
        TField* f = dataLink_->GetField();
        if (!f) {
            SetEditMask("");
            SetText(IsDesigning() ? GetName() : std::string());
            SetMaxLength(0);
            return;
        }
        bool editText = focused_ && dataLink_->GetCanModify();
        SetEditMask(editText ? f->GetEditMask() : std::string());
        // A string field limits typing to its size (a mask sets its own length).
        if (!IsMasked()) SetMaxLength(f->GetDataType() == ftString ? f->GetSize() : 0);
        if (editText) SetText(f->GetText());
        else SetEditText(f->GetDisplayText());
        SetModified(false);
    });
}

// The edit becomes writable exactly while the link is in edit mode.
void TDBEdit::EditingChange() { TCustomEdit::SetReadOnly(!dataLink_->GetEditing()); }

// The mask is validated before anything is written; if ValidateEdit raises, the field keeps its
// value and UpdateOnExit holds the focus.
void TDBEdit::UpdateData() {
    ValidateEdit();
    dataLink_->GetField()->SetText(GetText());
}

// Reset re-reads the field, so DataChange switches between edit and display form when focus enters
// or leaves.
void TDBEdit::SetFocused(bool v) {
    if (focused_ == v) return;
    focused_ = v;
    dataLink_->Reset();
}

// The mask edit asks this before a change; the answer is whether the link could enter edit mode.
bool TDBEdit::EditCanModify() { return dataLink_->Edit(); }

// The field's value comes back and is selected, ready to be typed over.
void TDBEdit::Reset() {
    dataLink_->Reset();
    SelectAll();
}

// Skipped while loading, so only user changes mark the link modified.
void TDBEdit::Change() {
    if (!loading_) dataLink_->Modified();
    TCustomMaskEdit::Change();
}

// Escape goes to TWinControl::KeyPress, giving the OnKeyPress handler its say without the mask
// edit's own Escape handling; if the handler clears the key, nothing is reset.
void TDBEdit::KeyPress(char& Key) {
    if (!AcceptFieldChar(dataLink_->GetField(), Key)) {
        Key = 0;
        return;
    }
    if (Key == 27) {
        // Escape abandons the change: the field's value again.
        TWinControl::KeyPress(Key);
        if (!Key) return;
        Reset();
        Key = 0;
        return;
    }
    TCustomMaskEdit::KeyPress(Key);
}

// The focus flag is set before the base runs, so the re-read field shows its edit form when the
// base enters.
void TDBEdit::CMEnter(TMessage& M) {
    SetFocused(true);
    TCustomMaskEdit::CMEnter(M);
}

// If the update raises, SetFocused(false) is never reached, so the control keeps focus and its
// edit form.
void TDBEdit::CMExit(TMessage& M) {
    UpdateOnExit(this, dataLink_.get(), [this] { SelectAll(); });
    SetFocused(false);
    // The mask was checked by the update; the plain edit's exit remains.
    TCustomEdit::CMExit(M);
}

// Unfocused right- or center-aligned text is drawn by hand; focused, left-aligned or password text
// uses the base painting. In a rect from 0 to 100 with text 40 wide, right gives x 60 and center x
// 30; std::max keeps the start visible when the text is wider than the rect.
void TDBEdit::PaintWindow(HDC dc) {
    TField* f = dataLink_->GetField();
    TAlignment a = f ? f->GetAlignment() : taLeftJustify;
    if (focused_ || a == taLeftJustify || GetPasswordChar()) {
        TCustomMaskEdit::PaintWindow(dc);
        return;
    }
    auto* cc = static_cast<TControlCanvas*>(EditCanvas());
    cc->AttachDC(dc);
    try {
        PaintBackground(cc, GetClientRect());
        TRect r = GetEditRect();
        int y = PosToPoint(0).Y;
        cc->GetFont()->Assign(GetFont());
        if (!GetEnabled()) cc->GetFont()->SetColor(clGrayText);
        std::string text = GetEditText();
        int w = cc->TextWidth(text);
        int x = a == taRightJustify ? r.Right - w : r.Left + (r.Width() - w) / 2;
        cc->IntersectClipRect(r);
        cc->GetBrush()->SetStyle(bsClear);
        cc->TextOut(std::max(r.Left, x), y, text);
    } catch (...) {
        // The canvas is released from the DC on the error path too, then the error goes on.
        cc->AttachDC(nullptr);
        throw;
    }
    cc->AttachDC(nullptr);
}

// ---- TDBMemo ----

DBV_PUBLISHED(TDBMemo) {
    DBV_PUBLISH_LINK(TDBMemo);
    b.Bool("ReadOnly", &TDBMemo::GetReadOnly, &TDBMemo::SetReadOnly, false);
    // AutoDisplay is published with default true, so blobs load as soon as the record changes.
    b.Bool("AutoDisplay", &TDBMemo::GetAutoDisplay, &TDBMemo::SetAutoDisplay, true);
    b.Publish({"Align", "Alignment", "Anchors", "BorderStyle", "Color", "Constraints", "Ctl3D",
               "DragCursor", "DragMode", "Enabled", "Font", "MaxLength", "ParentColor",
               "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu", "ScrollBars",
               "ShowHint", "TabOrder", "TabStop", "Visible", "WantReturns", "WantTabs",
               "WordWrap", "OnChange", "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
               "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag"});
}

TDBMemo::TDBMemo(TComponent* AOwner) : TCustomMemo(AOwner) {
    // The memo supplies how to read and write the field; the shared binding handles loading, edit
    // mode and read-only state.
    dataLink_ = memo_.Bind(this, [this](TField* f) { ReadField(f); }, [this](TField* f) { WriteField(f); });
}

TDBMemo::~TDBMemo() = default;

void TDBMemo::BeforeDestruction() {
    DetachLink(dataLink_.get());
    TCustomMemo::BeforeDestruction();
}

void TDBMemo::Dispatch(TMessage& M) {
    if (!AnswerDataLink(M, dataLink_.get())) TCustomMemo::Dispatch(M);
}

// Loads at once when AutoDisplay is switched on.
void TDBMemo::SetAutoDisplay(bool v) {
    if (memo_.SetAutoDisplay(v)) LoadMemo();
}

// A blob is read as its raw string; other fields give edit text while focused on a modifiable
// link, display text otherwise.
void TDBMemo::ReadField(TField* field) {
    if (field->IsBlob()) SetText(field->GetAsString());
    else SetText(focused_ && dataLink_->GetCanModify() ? field->GetText() : field->GetDisplayText());
}

void TDBMemo::WriteField(TField* field) { field->SetAsString(GetText()); }

// Only blobs are loaded here; other fields are always loaded by the binding's DataChange.
void TDBMemo::LoadMemo() {
    TField* f = dataLink_->GetField();
    if (f && f->IsBlob()) memo_.Load();
}

// A blob is not reset on focus changes, which would otherwise reload it and lose nothing but time.
void TDBMemo::SetFocused(bool v) {
    if (focused_ == v) return;
    focused_ = v;
    // A text field shows its edit text while focused; a blob reads the same either way.
    TField* f = dataLink_->GetField();
    if (f && !f->IsBlob()) dataLink_->Reset();
}

// The binding marks the link modified unless the change came from loading.
void TDBMemo::Change() {
    memo_.Changed();
    TCustomMemo::Change();
}

void TDBMemo::KeyDown(uint16_t& Key, TShiftState Shift) {
    memo_.KeyDown(Key, Shift);
    TCustomMemo::KeyDown(Key, Shift);
}

// Characters are checked against the field only after loading, so Enter still reaches the binding
// to load an unloaded blob.
void TDBMemo::KeyPress(char& Key) {
    if (memo_.Loaded() && !AcceptFieldChar(dataLink_->GetField(), Key)) {
        Key = 0;
        return;
    }
    // The binding decides whether the memo's own KeyPress sees the key; Escape never does.
    if (memo_.KeyPress(Key)) TCustomMemo::KeyPress(Key);
}

// A double click on an unloaded memo loads it instead of reaching the base.
void TDBMemo::DblClick() {
    if (memo_.DblClick()) TCustomMemo::DblClick();
}

// Edit mode is asked for before the text is cut.
void TDBMemo::WMCut(TMessage& M) {
    memo_.BeforeClipboardChange();
    TCustomMemo::WMCut(M);
}

// Edit mode is asked for before the text is pasted.
void TDBMemo::WMPaste(TMessage& M) {
    memo_.BeforeClipboardChange();
    TCustomMemo::WMPaste(M);
}

// The focus flag changes before the base entry so the text form is updated first.
void TDBMemo::CMEnter(TMessage& M) {
    SetFocused(true);
    TCustomMemo::CMEnter(M);
}

// If the update raises, the focus flag stays set along with the focus.
void TDBMemo::CMExit(TMessage& M) {
    UpdateOnExit(this, dataLink_.get());
    SetFocused(false);
    TCustomMemo::CMExit(M);
}

// ---- TDBRichEdit ----

DBV_PUBLISHED(TDBRichEdit) {
    DBV_PUBLISH_LINK(TDBRichEdit);
    b.Bool("ReadOnly", &TDBRichEdit::GetReadOnly, &TDBRichEdit::SetReadOnly, false);
    b.Bool("AutoDisplay", &TDBRichEdit::GetAutoDisplay, &TDBRichEdit::SetAutoDisplay, true);
    b.Publish({"Align", "Alignment", "Anchors", "BorderStyle", "Color", "Constraints", "Ctl3D",
               "DragCursor", "DragMode", "Enabled", "Font", "MaxLength", "ParentColor",
               "ParentCtl3D", "ParentFont", "ParentShowHint", "PlainText", "PopupMenu",
               "ScrollBars", "ShowHint", "TabOrder", "TabStop", "Visible", "WantReturns",
               "WantTabs", "WordWrap", "OnChange", "OnClick", "OnDblClick", "OnEnter", "OnExit",
               "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

TDBRichEdit::TDBRichEdit(TComponent* AOwner) : TCustomRichEdit(AOwner) {
    // The rich edit shares the memo's binding, with its own read and write steps.
    dataLink_ = memo_.Bind(this, [this](TField* f) { ReadField(f); }, [this](TField* f) { WriteField(f); });
}

TDBRichEdit::~TDBRichEdit() = default;

void TDBRichEdit::BeforeDestruction() {
    DetachLink(dataLink_.get());
    TCustomRichEdit::BeforeDestruction();
}

void TDBRichEdit::Dispatch(TMessage& M) {
    if (!AnswerDataLink(M, dataLink_.get())) TCustomRichEdit::Dispatch(M);
}

// Loads at once when AutoDisplay is switched on.
void TDBRichEdit::SetAutoDisplay(bool v) {
    if (memo_.SetAutoDisplay(v)) LoadMemo();
}

// Unlike TDBMemo there is no blob check: a field that is not a blob was already loaded by
// DataChange, so Load returns at once.
void TDBRichEdit::LoadMemo() { memo_.Load(); }

void TDBRichEdit::ReadField(TField* f) {
    if (f->IsBlob()) {
        // Rich text as RTF unless PlainText; bytes that are not RTF load as plain text.
        TStringStream s(f->GetAsString());
        GetLines()->LoadFromStream(s);
    } else {
        // A field that is not a blob shows its edit text, focused or not.
        SetText(f->GetText());
    }
}

// A blob is saved through the lines' stream, so it is written in the same form LoadFromStream
// reads; other fields store the plain text.
void TDBRichEdit::WriteField(TField* f) {
    if (f->IsBlob()) {
        TStringStream s;
        GetLines()->SaveToStream(s);
        f->SetAsString(s.DataString());
    } else {
        f->SetAsString(GetText());
    }
}

void TDBRichEdit::Change() {
    memo_.Changed();
    TCustomRichEdit::Change();
}

void TDBRichEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    memo_.KeyDown(Key, Shift);
    TCustomRichEdit::KeyDown(Key, Shift);
}

// No field character check here, unlike TDBMemo; the binding alone decides.
void TDBRichEdit::KeyPress(char& Key) {
    if (memo_.KeyPress(Key)) TCustomRichEdit::KeyPress(Key);
}

void TDBRichEdit::DblClick() {
    if (memo_.DblClick()) TCustomRichEdit::DblClick();
}

void TDBRichEdit::WMCut(TMessage& M) {
    memo_.BeforeClipboardChange();
    TCustomRichEdit::WMCut(M);
}

void TDBRichEdit::WMPaste(TMessage& M) {
    memo_.BeforeClipboardChange();
    TCustomRichEdit::WMPaste(M);
}

// The rich edit keeps no focus flag, so only the update runs before the base exit.
void TDBRichEdit::CMExit(TMessage& M) {
    UpdateOnExit(this, dataLink_.get());
    TCustomRichEdit::CMExit(M);
}

// ---- TDBCheckBox ----

DBV_PUBLISHED(TDBCheckBox) {
    DBV_PUBLISH_LINK(TDBCheckBox);
    b.Bool("ReadOnly", &TDBCheckBox::GetReadOnly, &TDBCheckBox::SetReadOnly, false);
    b.String("ValueChecked", &TDBCheckBox::GetValueChecked, &TDBCheckBox::SetValueChecked);
    b.String("ValueUnchecked", &TDBCheckBox::GetValueUnchecked, &TDBCheckBox::SetValueUnchecked);
    b.Publish({"Alignment", "AllowGrayed", "Anchors", "Caption", "Color", "Constraints", "Ctl3D",
               "DragCursor", "DragMode", "Enabled", "Font", "ParentColor", "ParentCtl3D",
               "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "TabStop",
               "Visible", "OnClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter",
               "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove",
               "OnMouseUp", "OnStartDrag"});
}

TDBCheckBox::TDBCheckBox(TComponent* AOwner) : TCustomCheckBox(AOwner) {
    // No editing-change callback: the box's state does not depend on edit mode, only Toggle asks
    // for it.
    dataLink_ = MakeLink(this, [this](TObject*) { DataChange(); }, nullptr, [this](TObject*) { UpdateData(); });
    SetState(cbUnchecked);
}

TDBCheckBox::~TDBCheckBox() = default;

void TDBCheckBox::BeforeDestruction() {
    DetachLink(dataLink_.get());
    TCustomCheckBox::BeforeDestruction();
}

void TDBCheckBox::Dispatch(TMessage& M) {
    if (!AnswerDataLink(M, dataLink_.get())) TCustomCheckBox::Dispatch(M);
}

// The shown state is worked out again with the new list.
void TDBCheckBox::SetValueChecked(const std::string& v) {
    valueChecked_ = v;
    DataChange();
}

void TDBCheckBox::SetValueUnchecked(const std::string& v) {
    valueUnchecked_ = v;
    DataChange();
}

// Null or no field is grayed; a boolean field maps directly. Other fields compare their text with
// the lists: ValueChecked "Yes;Y" and text "y" gives checked, and text in neither list gives
// grayed.
TCheckBoxState TDBCheckBox::FieldState() const {
    TField* f = dataLink_->GetField();
    if (!f || f->IsNull()) return cbGrayed;
    if (f->GetDataType() == ftBoolean) return f->GetAsBoolean() ? cbChecked : cbUnchecked;
    std::string text = f->GetText();
    if (ListHas(valueChecked_, text)) return cbChecked;
    if (ListHas(valueUnchecked_, text)) return cbUnchecked;
    return cbGrayed;
}

// Without a field the box shows unchecked, not grayed.
void TDBCheckBox::DataChange() { SetState(dataLink_->GetField() ? FieldState() : cbUnchecked); }

// Grayed clears the field; otherwise the first list item is written, so ValueUnchecked "No;N"
// stores "No".
void TDBCheckBox::UpdateData() {
    TField* f = dataLink_->GetField();
    if (GetState() == cbGrayed) f->Clear();
    else if (f->GetDataType() == ftBoolean) f->SetAsBoolean(GetChecked());
    else f->SetText(FirstOf(GetChecked() ? valueChecked_ : valueUnchecked_));
}

// A click changes the box only when the link can edit; the field is written on the update.
void TDBCheckBox::Toggle() {
    if (!dataLink_->Edit()) return;
    TCustomCheckBox::Toggle();
    // Marked modified after the toggle, so the update writes the new state.
    dataLink_->Modified();
}

// After the base has handled the key, Escape brings back the field's state and is consumed.
void TDBCheckBox::KeyPress(char& Key) {
    TCustomCheckBox::KeyPress(Key);
    if (Key == 27) {
        dataLink_->Reset();
        Key = 0;
    }
}

void TDBCheckBox::CMExit(TMessage& M) {
    UpdateOnExit(this, dataLink_.get());
    TCustomCheckBox::CMExit(M);
}

// ---- TDBRadioGroup ----

DBV_PUBLISHED(TDBRadioGroup) {
    DBV_PUBLISH_LINK(TDBRadioGroup);
    b.Bool("ReadOnly", &TDBRadioGroup::GetReadOnly, &TDBRadioGroup::SetReadOnly, false);
    b.Object("Values", &TDBRadioGroup::GetValues, &TDBRadioGroup::SetValues);
    b.Event("OnChange", "TNotifyEvent", &TDBRadioGroup::OnChange);
    b.Publish({"Align", "Anchors", "Caption", "Color", "Columns", "Constraints", "Ctl3D",
               "DragCursor", "DragMode", "Enabled", "Font", "Items", "ParentColor",
               "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint",
               "TabOrder", "TabStop", "Visible", "OnClick", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnStartDrag"});
}

TDBRadioGroup::TDBRadioGroup(TComponent* AOwner) : TCustomRadioGroup(AOwner) {
    // Values holds the stored value of each button; an empty entry falls back to the caption.
    dataLink_ = MakeLink(this, [this](TObject*) { DataChange(); }, nullptr, [this](TObject*) { UpdateData(); });
    values_ = MakeOwned<TStringList>();
}

TDBRadioGroup::~TDBRadioGroup() = default;

void TDBRadioGroup::BeforeDestruction() {
    DetachLink(dataLink_.get());
    TCustomRadioGroup::BeforeDestruction();
}

void TDBRadioGroup::Dispatch(TMessage& M) {
    if (!AnswerDataLink(M, dataLink_.get())) TCustomRadioGroup::Dispatch(M);
}

void TDBRadioGroup::SetValues(TStrings* v) {
    values_->Assign(v);
    DataChange();
}

// Items "Male;Female" with Values "M" gives "M" for button 0 and "Female" for button 1; an index
// past both lists gives "".
std::string TDBRadioGroup::ButtonValue(int index) const {
    if (index < values_->GetCount() && !values_->Get(index).empty()) return values_->Get(index);
    if (index < GetItems()->GetCount()) return GetItems()->Get(index);
    return {};
}

void TDBRadioGroup::SetValue(const std::string& v) {
    // Skipped only when the value is unchanged and the selected button still carries it.
    if (value_ == v && GetItemIndex() >= 0 && ButtonValue(GetItemIndex()) == v) return;
    value_ = v;
    int index = -1;
    // The first button with that value is chosen; none matching leaves index -1, so no button is
    // selected.
    for (int i = 0; i < GetItems()->GetCount(); ++i)
        if (ButtonValue(i) == v) {
            index = i;
            break;
        }
    // inSetValue_ makes Click ignore the selection change made here, so a value from the field is
    // not taken as a user choice.
    With(inSetValue_, [&] { SetItemIndex(index); });
    // OnChange fires for every value set that got past the check, whether from the field or from a
    // click.
    if (OnChange) OnChange(this);
}

void TDBRadioGroup::DataChange() {
    TField* f = dataLink_->GetField();
    SetValue(f ? f->GetText() : std::string());
}

// The value last set, not the button captions, goes into the field.
void TDBRadioGroup::UpdateData() { dataLink_->GetField()->SetText(value_); }

// The base group asks this before a choice; the answer is whether the link entered edit mode.
bool TDBRadioGroup::CanModify() { return dataLink_->Edit(); }

void TDBRadioGroup::Click() {
    if (inSetValue_) return;
    TCustomRadioGroup::Click();
    // A user click takes the chosen button's value and marks the link modified only if it is
    // editing.
    if (GetItemIndex() >= 0) SetValue(ButtonValue(GetItemIndex()));
    if (dataLink_->GetEditing()) dataLink_->Modified();
}

void TDBRadioGroup::KeyPress(char& Key) {
    TCustomRadioGroup::KeyPress(Key);
    // Backspace and space need edit mode; without it the key is dropped. Escape brings back the
    // field's value and is consumed.
    if (Key == 8 || Key == 32) {
        if (!dataLink_->Edit()) Key = 0;
    } else if (Key == 27) {
        dataLink_->Reset();
        Key = 0;
    }
}

// ---- TDBListBox ----

DBV_PUBLISHED(TDBListBox) {
    DBV_PUBLISH_LINK(TDBListBox);
    b.Bool("ReadOnly", &TDBListBox::GetReadOnly, &TDBListBox::SetReadOnly, false);
    b.Publish({"Align", "Anchors", "BorderStyle", "Color", "Constraints", "Ctl3D", "DragCursor",
               "DragMode", "Enabled", "Font", "ItemHeight", "Items", "ParentColor",
               "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint", "Style",
               "TabOrder", "TabStop", "Visible", "OnClick", "OnDblClick", "OnDragDrop",
               "OnDragOver", "OnDrawItem", "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown",
               "OnKeyPress", "OnKeyUp", "OnMeasureItem", "OnMouseDown", "OnMouseMove",
               "OnMouseUp", "OnStartDrag"});
}

TDBListBox::TDBListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
    // The list gives a choice among its items; data changes select and updates write back.
    dataLink_ = MakeLink(this, [this](TObject*) { DataChange(); }, nullptr, [this](TObject*) { UpdateData(); });
}

TDBListBox::~TDBListBox() = default;

void TDBListBox::BeforeDestruction() {
    DetachLink(dataLink_.get());
    TCustomListBox::BeforeDestruction();
}

void TDBListBox::Dispatch(TMessage& M) {
    if (!AnswerDataLink(M, dataLink_.get())) TCustomListBox::Dispatch(M);
}

void TDBListBox::DataChange() {
    TField* f = dataLink_->GetField();
    // The item equal to the field's text is selected, by IndexOf's rules; text not in the list
    // leaves nothing selected.
    SetItemIndex(f ? GetItems()->IndexOf(f->GetText()) : -1);
}

void TDBListBox::UpdateData() {
    int i = GetItemIndex();
    // No selection writes an empty text.
    dataLink_->GetField()->SetText(i >= 0 ? GetItems()->Get(i) : std::string());
}

void TDBListBox::Click() {
    // Without edit mode the click is dropped, so OnClick and the modified mark never happen.
    if (!dataLink_->Edit()) return;
    TCustomListBox::Click();
    dataLink_->Modified();
}

// The keys and clicks that move the selection need edit mode first; without it they do
// nothing, so the list keeps showing the field's value.
void TDBListBox::KeyDown(uint16_t& Key, TShiftState Shift) {
    switch (Key) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (!dataLink_->Edit()) Key = 0;
            break;
        default: break;
    }
    TCustomListBox::KeyDown(Key, Shift);
}

// Printable characters, which can move the selection by search, need edit mode; Escape resets the
// value but still goes on to the base.
void TDBListBox::KeyPress(char& Key) {
    unsigned char ch = static_cast<unsigned char>(Key);
    if (ch >= 32) {
        if (!dataLink_->Edit()) Key = 0;
    } else if (ch == 27) {
        dataLink_->Reset();
    }
    TCustomListBox::KeyPress(Key);
}

// A left click without edit mode only focuses the list, so the selection cannot move.
void TDBListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft && !dataLink_->Edit()) {
        if (CanFocus()) SetFocus();
        return;
    }
    TCustomListBox::MouseDown(Button, Shift, X, Y);
}

// The selected item is written when the list loses focus; an error keeps it there.
void TDBListBox::CMExit(TMessage& M) {
    UpdateOnExit(this, dataLink_.get());
    TCustomListBox::CMExit(M);
}

// ---- TDBComboBox ----

DBV_PUBLISHED(TDBComboBox) {
    DBV_PUBLISH_LINK(TDBComboBox);
    b.Bool("ReadOnly", &TDBComboBox::GetReadOnly, &TDBComboBox::SetReadOnly, false);
    b.Publish({"Style", "Anchors", "Color", "Constraints", "Ctl3D", "DragCursor", "DragMode",
               "DropDownCount", "Enabled", "Font", "ItemHeight", "Items", "MaxLength",
               "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu",
               "ShowHint", "Sorted", "TabOrder", "TabStop", "Visible", "OnChange", "OnClick",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnDrawItem", "OnDropDown",
               "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
               "OnMeasureItem", "OnStartDrag"});
}

TDBComboBox::TDBComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {
    // Data changes show the text; updates write the current text back.
    dataLink_ = MakeLink(this, [this](TObject*) { DataChange(); }, nullptr, [this](TObject*) { UpdateData(); });
}

TDBComboBox::~TDBComboBox() = default;

void TDBComboBox::BeforeDestruction() {
    DetachLink(dataLink_.get());
    TCustomComboBox::BeforeDestruction();
}

void TDBComboBox::Dispatch(TMessage& M) {
    if (!AnswerDataLink(M, dataLink_.get())) TCustomComboBox::Dispatch(M);
}

void TDBComboBox::DataChange() {
    // An open list of the edit style keeps what the user is choosing, and a change the user
    // just made stays while the dataset enters edit mode for it.
    if (changing_ || (GetStyle() == csDropDown && GetDroppedDown())) return;
    TField* f = dataLink_->GetField();
    // Without a field the design-time name fills the box, as in the other controls.
    std::string text = f ? f->GetText() : IsDesigning() ? GetName() : std::string();
    With(loading_, [&] {
        // Edit styles take the text; list styles select the first item equal to it, case included,
        // or nothing (-1).
        if (GetStyle() == csDropDown || GetStyle() == csSimple) {
            SetText(text);
        } else {
            int i = -1;
            for (int k = 0; k < GetItems()->GetCount() && i < 0; ++k)
                if (GetItems()->Get(k) == text) i = k;
            SetItemIndex(i);
        }
    });
}

// Writes whatever the box shows, typed or chosen.
void TDBComboBox::UpdateData() { dataLink_->GetField()->SetText(GetText()); }

// A user's change needs edit mode; when the link cannot edit, the field's value comes back.
void TDBComboBox::Change() {
    if (loading_) return;
    bool editing = false;
    // changing_ is set while Edit runs, so the DataChange it may cause does not overwrite the
    // user's text.
    With(changing_, [&] { editing = dataLink_->Edit(); });
    if (!editing) {
        dataLink_->Reset();
        return;
    }
    TCustomComboBox::Change();
    dataLink_->Modified();
}

void TDBComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
    // In list styles the arrow and paging keys change the choice while the list is closed, so they
    // need edit mode; Alt combinations pass because they open or close the list.
    bool listStyle = GetStyle() != csDropDown && GetStyle() != csSimple;
    if (listStyle && (Key == VK_UP || Key == VK_DOWN || Key == VK_PRIOR || Key == VK_NEXT ||
                      Key == VK_HOME || Key == VK_END) &&
        !GetDroppedDown() && !Shift.Contains(ssAlt) && !dataLink_->Edit())
        Key = 0;
    TCustomComboBox::KeyDown(Key, Shift);
}

void TDBComboBox::KeyPress(char& Key) {
    if (!AcceptFieldChar(dataLink_->GetField(), Key)) {
        Key = 0;
        return;
    }
    // Escape with the list open goes to the base to close it; with the list closed it brings back
    // the field's value.
    if (Key == 27 && !GetDroppedDown()) {
        dataLink_->Reset();
        Key = 0;
        return;
    }
    TCustomComboBox::KeyPress(Key);
}

void TDBComboBox::DropDown() {
    // Choosing from the list needs edit mode: a combo that cannot edit does not open.
    if (!dataLink_->Edit()) return;
    TCustomComboBox::DropDown();
}

void TDBComboBox::CMExit(TMessage& M) {
    // The text is written when the box loses focus; an error keeps it there.
    UpdateOnExit(this, dataLink_.get());
    TCustomComboBox::CMExit(M);
}

// ---- TDBImage ----

DBV_PUBLISHED(TDBImage) {
    DBV_PUBLISH_LINK(TDBImage);
    b.Bool("ReadOnly", &TDBImage::GetReadOnly, &TDBImage::SetReadOnly, false);
    b.Bool("AutoDisplay", &TDBImage::GetAutoDisplay, &TDBImage::SetAutoDisplay, true);
    b.Bool("Center", &TDBImage::GetCenter, &TDBImage::SetCenter, true);
    b.Bool("Stretch", &TDBImage::GetStretch, &TDBImage::SetStretch, false);
    b.Enum("BorderStyle", &TDBImage::GetBorderStyle, &TDBImage::SetBorderStyle, bsSingle);
    b.Publish({"Align", "Anchors", "Color", "Constraints", "Ctl3D", "DragCursor", "DragMode",
               "Enabled", "Font", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
               "PopupMenu", "ShowHint", "TabOrder", "TabStop", "Visible", "OnClick",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit",
               "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp",
               "OnStartDrag"});
}

TDBImage::TDBImage(TComponent* AOwner) : TCustomControl(AOwner) {
    // The picture's change handler routes every new picture, loaded or assigned, through
    // PictureChanged.
    dataLink_ = MakeLink(this, [this](TObject*) { DataChange(); }, nullptr, [this](TObject*) { UpdateData(); });
    picture_ = MakeOwned<TPicture>();
    picture_->OnChange = [this](TObject*) { PictureChanged(); };
    SetControlStyle(GetControlStyle() + TControlStyle{csOpaque, csReplicatable, csFramed});
    SetParentColor(false);
    SetColor(clWindow);
    // A 105 by 105 box with a window color and a tab stop by default.
    UpdateBoundsRect(Rect(0, 0, 105, 105));
    SetTabStop(true);
}

TDBImage::~TDBImage() = default;

// The picture's handler is cleared too, so tearing down the picture does not call back into the
// control.
void TDBImage::BeforeDestruction() {
    DetachLink(dataLink_.get());
    if (picture_) picture_->OnChange = nullptr;
    TCustomControl::BeforeDestruction();
}

void TDBImage::Dispatch(TMessage& M) {
    if (!AnswerDataLink(M, dataLink_.get())) TCustomControl::Dispatch(M);
}

// A single border is a client edge with Ctl3D, else a plain border; the style is only read when
// the window is made, hence RecreateWnd in SetBorderStyle.
void TDBImage::CreateParams(TCreateParams& P) {
    TCustomControl::CreateParams(P);
    if (borderStyle_ == bsSingle) {
        if (GetCtl3D()) P.ExStyle |= WS_EX_CLIENTEDGE;
        else P.Style |= WS_BORDER;
    }
}

// Switching AutoDisplay on loads at once; off leaves the current picture.
void TDBImage::SetAutoDisplay(bool v) {
    if (autoDisplay_ == v) return;
    autoDisplay_ = v;
    if (v) LoadPicture();
}

void TDBImage::SetCenter(bool v) {
    if (center_ == v) return;
    center_ = v;
    Invalidate();
}

void TDBImage::SetStretch(bool v) {
    if (stretch_ == v) return;
    stretch_ = v;
    Invalidate();
}

void TDBImage::SetBorderStyle(TBorderStyle v) {
    if (borderStyle_ == v) return;
    borderStyle_ = v;
    RecreateWnd();
}

// Only blob fields load, once per record; empty bytes give an empty picture. Loading under
// loading_ keeps PictureChanged from treating it as a user change.
void TDBImage::LoadPicture() {
    TField* f = dataLink_->GetField();
    if (pictureLoaded_ || !f || !f->IsBlob()) return;
    loadError_.clear();
    With(loading_, [&] {
        std::string bytes = f->GetAsString();
        if (bytes.empty()) {
            picture_->Assign(nullptr);
            return;
        }
        try {
            picture_->LoadFromBytes(bytes.data(), bytes.size());
        } catch (const Exception& e) {
            // Bytes that are no picture stay in the field untouched; the control says why
            // it shows nothing.
            picture_->Assign(nullptr);
            loadError_ = e.what();
        }
    });
    // Set even after a failed load, so Paint shows the error text rather than the field label.
    pictureLoaded_ = true;
    Invalidate();
}

// keepPicture_ skips the reset while PictureChanged puts the dataset into edit mode, so the new
// picture is not replaced by the field's old one.
void TDBImage::DataChange() {
    if (keepPicture_) return;
    With(loading_, [&] { picture_->Assign(nullptr); });
    pictureLoaded_ = false;
    loadError_.clear();
    if (autoDisplay_) LoadPicture();
    Invalidate();
}

// No picture or an empty one clears the field; otherwise the graphic's own saved bytes are stored.
void TDBImage::UpdateData() {
    TField* f = dataLink_->GetField();
    TGraphic* g = picture_->GetGraphic();
    if (!g || g->GetEmpty()) {
        f->Clear();
        return;
    }
    TStringStream s;
    g->SaveToStream(s);
    f->SetAsString(s.DataString());
}

// A new picture from the user or from code is a change of the value: it asks for edit mode
// (keeping the new picture while the dataset enters it). A link that cannot edit shows the
// field's picture again.
void TDBImage::PictureChanged() {
    if (loading_) return;
    pictureLoaded_ = true;
    loadError_.clear();
    if (dataLink_->GetField()) {
        bool editing = false;
        With(keepPicture_, [&] { editing = dataLink_->Edit(); });
        if (editing) {
            dataLink_->Modified();
        } else {
            pictureLoaded_ = false;
            DataChange();
        }
    }
    Invalidate();
}

// Copies only when there is a graphic.
void TDBImage::CopyToClipboard() {
    if (picture_->GetGraphic()) Clipboard()->Assign(picture_.get());
}

// Clearing the picture goes through PictureChanged, which marks the link modified; without a field
// no edit mode is needed.
void TDBImage::CutToClipboard() {
    if (!picture_->GetGraphic()) return;
    if (dataLink_->GetField() && !dataLink_->Edit()) return;
    CopyToClipboard();
    picture_->Assign(nullptr);
}

// Pasting also passes through PictureChanged, which marks the change.
void TDBImage::PasteFromClipboard() {
    if (!Clipboard()->GetGraphic()) return;
    if (dataLink_->GetField() && !dataLink_->Edit()) return;
    picture_->Assign(Clipboard());
}

void TDBImage::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    TGraphic* g = picture_->GetGraphic();
    if (g && !g->GetEmpty()) {
        TRect dest;
        if (stretch_) {
            dest = r;
        } else {
            int w = g->GetWidth(), h = g->GetHeight();
            // Centered in a 105-wide client, a 65-wide picture gets left 20; a picture larger than
            // the client gets a negative offset and is cropped evenly. Without Center it sits at
            // the top-left.
            int left = center_ ? (r.Width() - w) / 2 : 0, top = center_ ? (r.Height() - h) / 2 : 0;
            dest = Bounds(left, top, w, h);
        }
        if (stretch_) c->StretchDraw(dest, g);
        else c->Draw(dest.Left, dest.Top, g);
    } else if (TField* f = dataLink_->GetField(); f || IsDesigning()) {
        // Not loaded yet, or bytes that are no picture: say so in the middle.
        std::string text;
        // A load error wins; otherwise an unloaded picture shows the field label, or the name at
        // design time; a loaded empty picture shows nothing.
        if (!loadError_.empty()) text = "(" + loadError_ + ")";
        else if (!pictureLoaded_) text = "(" + (f ? f->GetDisplayLabel() : GetName()) + ")";
        if (!text.empty()) {
            c->SetFont(GetFont());
            c->GetBrush()->SetStyle(bsClear);
            c->DrawText(text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    if (Focused()) {
        TRect fr = r;
        // The focus rectangle sits one pixel inside the client area.
        InflateRect(fr, -1, -1);
        c->DrawFocusRect(fr);
    }
}

void TDBImage::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    // The shift state must match exactly, so Ctrl+Shift+Insert is none of these; a handled key is
    // cleared, others return untouched.
    if (Key == VK_INSERT && Shift == TShiftState{ssShift}) PasteFromClipboard();
    else if (Key == VK_INSERT && Shift == TShiftState{ssCtrl}) CopyToClipboard();
    else if (Key == VK_DELETE && Shift == TShiftState{ssShift}) CutToClipboard();
    else return;
    Key = 0;
}

void TDBImage::KeyPress(char& Key) {
    TCustomControl::KeyPress(Key);
    // Ctrl+C (3) copies, Ctrl+V (22) pastes, Ctrl+X (24) cuts, Enter loads and Escape brings back
    // the field's picture; handled keys are cleared.
    switch (Key) {
        case 3: CopyToClipboard(); break;
        case 22: PasteFromClipboard(); break;
        case 24: CutToClipboard(); break;
        case 13: LoadPicture(); break;
        case 27: dataLink_->Reset(); break;
        default: return;
    }
    Key = 0;
}

void TDBImage::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // A click takes the focus so the keyboard commands reach this control.
    if (GetTabStop() && CanFocus() && !Focused()) SetFocus();
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TDBImage::DblClick() {
    LoadPicture();
    TCustomControl::DblClick();
}

// Asks the dialog to deliver arrow keys and characters here instead of using them for navigation.
void TDBImage::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TDBImage::CMExit(TMessage& M) {
    // The picture is written on leaving; an error keeps the focus, and the repaint removes the
    // focus rectangle.
    UpdateOnExit(this, dataLink_.get());
    Invalidate();
    TCustomControl::CMExit(M);
}

}  // namespace vcl
