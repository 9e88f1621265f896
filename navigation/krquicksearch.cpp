/*
 * A data-aware mask edit bound to one field that doubles as an incremental search box. Printable
 * keys make the dataset locate a record whose field starts with the typed text, ignoring case.
 * Keys typed within RefreshInterval milliseconds of each other extend that text. With AllowAppend,
 * a miss inserts a new record holding the text instead. A field data link drives DataChange,
 * EditingChange and UpdateData, and the box stays read-only except while the link edits. A button
 * strip at the right edge is painted and tracked by the mouse, and every mouse event also goes to
 * a sizing helper for dragging and resizing.
 */
#include "navigation/krquicksearch.h"

#include <algorithm>

#include "controls/forms.h"
#include "data/db.h"
#include "engine/krutils.h"
#include "graphics/graphics.h"
#include "rtl/clock.h"
#include "rtl/sysutils.h"

namespace dbv {

using namespace vcl;

namespace {

// Runs f with flag set, restoring it on every path.
template <class F>
void With(bool& flag, F&& f) {
    // Restoring the saved value rather than clearing it lets calls nest: an inner With on a flag
    // already set leaves it set.
    const bool old = flag;
    flag = true;
    try {
        f();
    } catch (...) {
        flag = old;
        throw;
    }
    flag = old;
}

// Both states mean an unposted change, which ProcessSearchKey cancels on backspace and which
// blocks a new Insert.
bool Editing(TDataSet* ds) { return ds->GetState() == dsEdit || ds->GetState() == dsInsert; }

}  // namespace

DBV_PUBLISHED(TkrDBQuickSearch) {
    b.Bool("TabStop", &TkrDBQuickSearch::GetTabStop, &TkrDBQuickSearch::SetTabStop, true);
    b.Component("DataSource", &TkrDBQuickSearch::GetDataSource, &TkrDBQuickSearch::SetDataSource);
    b.String("DataField", &TkrDBQuickSearch::GetDataField, &TkrDBQuickSearch::SetDataField);
    b.Bool("ReadOnly", &TkrDBQuickSearch::GetReadOnly, &TkrDBQuickSearch::SetReadOnly, false);
    // RefreshInterval is the pause, in tick-count milliseconds, after which ProcessSearchKey
    // starts a new search instead of extending the old one.
    b.Int("RefreshInterval", &TkrDBQuickSearch::GetRefreshInterval, &TkrDBQuickSearch::SetRefreshInterval, 2000);
    b.Bool("AllowAppend", &TkrDBQuickSearch::GetAllowAppend, &TkrDBQuickSearch::SetAllowAppend, false);
    b.Bool("AllowDrag", &TkrDBQuickSearch::GetAllowDrag, &TkrDBQuickSearch::SetAllowDrag, false);
    b.Bool("AllowResize", &TkrDBQuickSearch::GetAllowResize, &TkrDBQuickSearch::SetAllowResize, false);
    b.Bool("AlwaysOnTopDuringDrag", &TkrDBQuickSearch::GetAlwaysOnTopDuringDrag,
           &TkrDBQuickSearch::SetAlwaysOnTopDuringDrag, true);
    b.Bool("Avoidance", &TkrDBQuickSearch::GetAvoidance, &TkrDBQuickSearch::SetAvoidance, false);
    b.Bool("IniAutoLoad", &TkrDBQuickSearch::GetIniAutoLoad, &TkrDBQuickSearch::SetIniAutoLoad, false);
    b.Bool("IniAutoSave", &TkrDBQuickSearch::GetIniAutoSave, &TkrDBQuickSearch::SetIniAutoSave, false);
    b.String("IniFileName", &TkrDBQuickSearch::GetIniFileName, &TkrDBQuickSearch::SetIniFileName);
    b.Event("OnComponentDragging", "TComponentDragEvent", &TkrDBQuickSearch::OnComponentDragging);
    b.Event("OnComponentPositionChanged", "TComponentDragEvent", &TkrDBQuickSearch::OnComponentPositionChanged);
    b.Event("OnResize", "TComponentResizeEvent", &TkrDBQuickSearch::OnResize);
    b.Event("OnSizeChanged", "TNotifyEvent", &TkrDBQuickSearch::OnSizeChanged);
    b.Publish({"AutoSize", "Align", "BorderStyle", "CharCase", "Color", "Ctl3D", "DragCursor", "DragMode",
               "Enabled", "Font", "MaxLength", "ParentColor", "ParentCtl3D", "ParentFont",
               "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "Visible", "OnChange",
               "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter",
               "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove",
               "OnMouseUp", "OnStartDrag"});
}

TkrDBQuickSearch::TkrDBQuickSearch(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
    dataLink_ = Create<TFieldDataLink>();
    dataLink_->SetControl(this);
    dataLink_->OnDataChange = [this](TObject*) { DataChange(); };
    dataLink_->OnEditingChange = [this](TObject*) { EditingChange(); };
    dataLink_->OnUpdateData = [this](TObject*) { UpdateData(); };
    // The text changes only while the link edits.
    TCustomEdit::SetReadOnly(true);
    // The strip is as wide as a vertical scroll bar.
    buttonWidth_ = win::GetSystemMetrics(win::SM_CXVSCROLL);
    // Only at design time and only on a form: the box binds to the data source krFirstDataSource
    // returns for the owner.
    if (IsDesigning() && dynamic_cast<TCustomForm*>(AOwner)) SetDataSource(krFirstDataSource(AOwner));
}

TkrDBQuickSearch::~TkrDBQuickSearch() { dataLink_->Free(); }

void TkrDBQuickSearch::BeforeDestruction() {
    // Saved before the link is detached, while the field is still reachable.
    if (iniAutoSave_ && !iniFileName_.empty()) SaveToIni(iniFileName_);
    // No notification reaches a box being torn down.
    dataLink_->OnDataChange = dataLink_->OnEditingChange = dataLink_->OnUpdateData = nullptr;
    dataLink_->SetDataSource(nullptr);
    inherited::BeforeDestruction();
}

void TkrDBQuickSearch::Loaded() {
    // Run after the inherited Loaded, so the streamed properties, IniFileName among them, are in
    // place before the ini values are applied over them.
    inherited::Loaded();
    if (iniAutoLoad_ && !iniFileName_.empty()) LoadFromIni(iniFileName_);
}

bool TkrDBQuickSearch::LoadFromIni(const std::string& FileName) { return krLoadFromIni(this, FileName); }
bool TkrDBQuickSearch::SaveToIni(const std::string& FileName) { return krSaveToIni(this, FileName); }
void TkrDBQuickSearch::SetIniFileName(const std::string& Value) { krSetINIFileName(Value, iniFileName_); }

// ---- the link ----

TDataSource* TkrDBQuickSearch::GetDataSource() const { return dataLink_->GetDataSource(); }

void TkrDBQuickSearch::SetDataSource(TDataSource* Value) {
    if (Value == dataLink_->GetDataSource()) return;
    // Free notification follows the source, so Notification can unbind the box when the bound
    // source is destroyed.
    if (TDataSource* old = dataLink_->GetDataSource()) old->RemoveFreeNotification(this);
    dataLink_->SetDataSource(Value);
    if (Value) Value->FreeNotification(this);
}

const std::string& TkrDBQuickSearch::GetDataField() const { return dataLink_->GetFieldName(); }
void TkrDBQuickSearch::SetDataField(const std::string& Value) { dataLink_->SetFieldName(Value); }
TField* TkrDBQuickSearch::GetField() const { return dataLink_->GetField(); }
bool TkrDBQuickSearch::GetReadOnly() const { return dataLink_->GetReadOnly(); }
void TkrDBQuickSearch::SetReadOnly(bool Value) { dataLink_->SetReadOnly(Value); }

void TkrDBQuickSearch::Notification(TComponent* AComponent, TOperation Operation) {
    inherited::Notification(AComponent, Operation);
    // Unbinding here keeps the link from holding a source that is being freed.
    if (Operation == opRemove && dataLink_ && AComponent == dataLink_->GetDataSource()) SetDataSource(nullptr);
}

std::string TkrDBQuickSearch::GetEditMask() const {
    // The box's own mask wins, then the field's mask, then none.
    if (!editMask_.empty()) return editMask_;
    if (TField* f = GetField()) return f->GetEditMask();
    return {};
}

void TkrDBQuickSearch::SetEditMask(const std::string& Value) {
    editMask_ = Value;
    // Resetting the link refreshes the box from the field, so the new mask is applied at once.
    dataLink_->Reset();
}

void TkrDBQuickSearch::DataChange() {
    // Run under loading_, so Change does not report these programmatic text changes to the link as
    // user edits.
    With(loading_, [&] {
        TField* f = GetField();
        if (!f) {
            TCustomMaskEdit::SetEditMask("");
            SetMaxLength(0);
            // Unbound, the box is cleared; at design time it shows its own name instead.
            SetText(IsDesigning() ? GetName() : std::string());
            SetModified(false);
            return;
        }
        if (f->GetAlignment() != alignment_) {
            alignment_ = f->GetAlignment();
            Invalidate();
        }
        // The edit text (under the mask) while it can be edited; otherwise the display text,
        // which need not fit the mask.
        const bool editText = focused_ && dataLink_->GetCanModify();
        TCustomMaskEdit::SetEditMask(editText ? GetEditMask() : std::string());
        // Unmasked string fields are limited to the field size (a 30-character field allows 30),
        // and 0 lifts the limit for other types.
        if (!IsMasked()) SetMaxLength(f->GetDataType() == ftString ? f->GetSize() : 0);
        if (editText) SetText(f->GetText());
        else SetEditText(f->GetDisplayText());
        SetModified(false);
    });
}

// The text becomes editable only while the link is in edit mode.
void TkrDBQuickSearch::EditingChange() { TCustomEdit::SetReadOnly(!dataLink_->GetEditing()); }

void TkrDBQuickSearch::UpdateData() {
    // ValidateEdit raises on text that breaks the mask, so the field is not written then.
    ValidateEdit();
    GetField()->SetText(GetText());
}

// Typing into the box first asks the link to start an edit; a false result refuses the change.
bool TkrDBQuickSearch::EditCanModify() { return dataLink_->Edit(); }

void TkrDBQuickSearch::Reset() {
    dataLink_->Reset();
    SelectAll();
}

void TkrDBQuickSearch::Change() {
    // Only user changes, not those made under loading_, mark the link modified.
    if (!loading_) dataLink_->Modified();
    inherited::Change();
}

// ---- typing and searching ----

void TkrDBQuickSearch::KeyPress(char& Key) {
    // The user's OnKeyPress runs first and may zero the key to swallow it.
    TWinControl::KeyPress(Key);  // OnKeyPress
    if (!Key) return;
    const unsigned char ch = static_cast<unsigned char>(Key);
    TField* f = GetField();
    // A printable character the field rejects beeps and is dropped; control characters pass on.
    if (ch >= 32 && f && !f->IsValidChar(Key)) {
        win::MessageBeep(0);
        Key = 0;
        return;
    }
    // Escape restores the field's value and selects it, without touching the search.
    if (ch == 27) {
        dataLink_->Reset();
        SelectAll();
        Key = 0;
        return;
    }
    // Backspace, paste and cut edit the field. A printable character is a search key: the
    // search decides what becomes of it, and an edit begun for it would only be posted again,
    // unchanged, by the search's move.
    if (ch == 8 || ch == 22 || ch == 24) dataLink_->Edit();
    // False means the search consumed the key, either typing into an appended record or refusing
    // it.
    if (!ProcessSearchKey(Key)) {
        Key = 0;
        return;
    }
    // Backspace has emptied the box already.
    if (ch == 8 && f) Key = 0;
    // What is left goes into the text only while the field is being edited.
    if (!Key || TCustomEdit::GetReadOnly()) return;
    // The handler is set aside so the mask edit's KeyPress does not fire OnKeyPress a second time;
    // it is restored on every path.
    TKeyPressEvent handler = std::move(OnKeyPress);
    OnKeyPress = nullptr;
    try {
        TCustomMaskEdit::KeyPress(Key);
    } catch (...) {
        OnKeyPress = std::move(handler);
        throw;
    }
    OnKeyPress = std::move(handler);
}

// Returns true to let the key go on, false when it is consumed here.
bool TkrDBQuickSearch::ProcessSearchKey(char Key) {
    TField* f = GetField();
    if (!f) return true;
    TDataSet* ds = f->GetDataSet();
    const unsigned char ch = static_cast<unsigned char>(Key);
    // Backspace and escape cancel any pending edit or insert and restart the search. After typing
    // "ab", a backspace empties the whole box, not just the last character.
    if (ch == 8 || ch == 27) {
        if (Editing(ds)) ds->Cancel();
        appending_ = false;
        searchText_.clear();
        With(loading_, [&] { SetText(""); });
        lastKeyTime_ = GetTickCount();
        return true;
    }
    // Other control characters, such as paste and cut, pass untouched.
    if (ch < 32) return true;
    const uint32_t now = GetTickCount();
    if (appending_ && ds->GetState() == dsInsert) {
        // The record this box inserted is still open: typing goes on into its text (a search
        // now would post the record with the text typed so far).
        searchText_ += Key;
        lastKeyTime_ = now;
        SetText(searchText_);
        SetSelStart(int(GetEditText().size()));
        SetSelLength(0);
        return false;
    }
    appending_ = false;
    // Unsigned difference: right across the wrap of the tick count.
    if (now - lastKeyTime_ > uint32_t(std::max(refreshInterval_, 0))) searchText_.clear();
    lastKeyTime_ = now;
    const std::string newText = searchText_ + Key;
    // On a hit the dataset moves, and DataChange refreshes the shown text.
    if (ds->Locate(f->GetFieldName(), Variant(newText), TLocateOptions{loCaseInsensitive, loPartialKey})) {
        searchText_ = newText;
        const int typed = int(newText.size());
        const int shown = int(GetEditText().size());
        // This selects the untyped tail: typing "ab" when "Abbott" is shown gives a start of 2 and
        // a length of 4.
        SetSelStart(std::min(typed, shown));
        SetSelLength(std::max(0, shown - typed));
        return true;
    }
    // On a miss without append, searchText_ keeps its old value, so the unmatched key is not
    // remembered.
    if (!allowAppend_) return true;
    // While a record is already being edited, a miss is refused without a new insert.
    if (!Editing(ds)) {
        try {
            ds->Insert();
            SetText(newText);
            SetSelStart(int(GetEditText().size()));
            SetSelLength(0);
            searchText_ = newText;
            // Appending is remembered only if the insert really left the dataset in insert state.
            appending_ = ds->GetState() == dsInsert;
        } catch (...) {
            // The table takes no new record (read-only, refused by a handler): the key is
            // refused.
            win::MessageBeep(0);
        }
    }
    return false;
}

// ---- focus ----

void TkrDBQuickSearch::CMEnter(TMessage& M) {
    // focused_ is set before Reset, so DataChange picks the edit text and mask; a non-left
    // alignment needs a repaint because the unfocused drawing differs.
    focused_ = true;
    if (alignment_ != taLeftJustify) Invalidate();
    dataLink_->Reset();
    inherited::CMEnter(M);
}

void TkrDBQuickSearch::CMExit(TMessage& M) {
    try {
        // Pending text is written to the field before focus leaves. On failure, focus returns and
        // the exception passes on with focused_ still set.
        dataLink_->UpdateRecord();
    } catch (...) {
        // The value stays to be corrected or abandoned.
        SelectAll();
        if (CanFocus()) SetFocus();
        throw;
    }
    focused_ = false;
    dataLink_->Reset();
    if (alignment_ != taLeftJustify) Invalidate();
    // The mask was checked by the update.
    TCustomEdit::CMExit(M);
}

// ---- painting and the button strip ----

void TkrDBQuickSearch::CreateWindowHandle(const TCreateParams& Params) {
    inherited::CreateWindowHandle(Params);
    PlaceEditRect();
}

void TkrDBQuickSearch::WMSize(TMessage& M) {
    inherited::WMSize(M);
    PlaceEditRect();
}

void TkrDBQuickSearch::PlaceEditRect() {
    // The edit rect is first returned to its default, then its right side is narrowed to leave the
    // strip plus one pixel. With a client width of 120 and a strip of 17, Right is at most 102,
    // and it never goes below Left.
    if (!HandleAllocated()) return;
    SetEditRect(TRect(), false);
    TRect r = GetEditRect();
    r.Right = std::max(r.Left, std::min(r.Right, GetClientWidth() - buttonWidth_ - 1));
    SetEditRect(r, false);
}

bool TkrDBQuickSearch::InButton(int X, int Y) const {
    // The strip is the last buttonWidth_ columns of the client area.
    return X >= GetClientWidth() - buttonWidth_ && X < GetClientWidth() && Y >= 0 && Y < GetClientHeight();
}

void TkrDBQuickSearch::SetPressed(bool Value) {
    if (pressed_ == Value) return;
    pressed_ = Value;
    Invalidate();
}

void TkrDBQuickSearch::PaintWindow(HDC dc) {
    TField* f = GetField();
    // The box draws itself only when a field is bound, the box is unfocused and the alignment is
    // not left; otherwise the edit paints and only the strip is added.
    const bool own = f && !focused_ && alignment_ != taLeftJustify;
    if (!own) inherited::PaintWindow(dc);
    auto* cc = static_cast<TControlCanvas*>(EditCanvas());
    cc->AttachDC(dc);
    try {
        if (own) {
            // Unfocused, the display text takes the field's alignment (numbers to the right).
            PaintBackground(cc, GetClientRect());
            TRect r = GetEditRect();
            cc->GetFont()->Assign(GetFont());
            if (!GetEnabled()) cc->GetFont()->SetColor(clGrayText);
            std::string text = f->GetDisplayText();
            if (GetCharCase() == ecUpperCase) text = UpperCase(text);
            else if (GetCharCase() == ecLowerCase) text = LowerCase(text);
            const int w = cc->TextWidth(text);
            // With Left at 2, Right at 100 and a width of 40, right alignment gives 60 and
            // centring gives 2+(98-40)/2=31. The max below keeps a too-wide text starting at Left.
            const int x = alignment_ == taRightJustify ? r.Right - w : r.Left + (r.Width() - w) / 2;
            cc->IntersectClipRect(r);
            cc->GetBrush()->SetStyle(bsClear);
            cc->TextOut(std::max(r.Left, x), PosToPoint(0).Y, text);
            cc->ResetClipRect();
        }
        TRect b(GetClientWidth() - buttonWidth_, 0, GetClientWidth(), GetClientHeight());
        cc->GetBrush()->SetStyle(bsSolid);
        cc->GetBrush()->SetColor(clBtnFace);
        cc->FillRect(b);
        cc->DrawEdge(b, pressed_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    } catch (...) {
        // The canvas is detached on every path, so it never keeps the paint DC.
        cc->AttachDC(nullptr);
        throw;
    }
    cc->AttachDC(nullptr);
}

// ---- mouse: the button strip, then the platform, then dragging and sizing ----

void TkrDBQuickSearch::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // A left press inside the strip starts tracking; the platform and the sizing helper still see
    // the press.
    if (Button == mbLeft && InButton(X, Y)) {
        tracking_ = true;
        SetPressed(true);
    }
    inherited::MouseDown(Button, Shift, X, Y);
    sizing_.Down(this, X, Y);
}

void TkrDBQuickSearch::MouseMove(TShiftState Shift, int X, int Y) {
    // The pressed look follows the pointer while the button is held; a release anywhere ends
    // tracking.
    if (tracking_) SetPressed(InButton(X, Y));
    inherited::MouseMove(Shift, X, Y);
    sizing_.Move(
        this, X, Y, [this](int DX, int DY) { MoveRelative(DX, DY); }, krEventStep(OnResize, this),
        krEventStep(OnComponentDragging, this));
}

void TkrDBQuickSearch::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (tracking_) {
        tracking_ = false;
        SetPressed(false);
    }
    inherited::MouseUp(Button, Shift, X, Y);
    sizing_.Up(this, krEventStep(OnSizeChanged, this), krEventStep(OnComponentPositionChanged, this));
}

void TkrDBQuickSearch::WndProc(TMessage& Message) {
    if (Message.Msg == win::CM_GETDATALINK) {
        // Answering with the link pointer lets other code find the field link of this box.
        Message.Result = win::LRESULT(dataLink_);
        return;
    }
    inherited::WndProc(Message);
}

void RegisterQuickSearchClasses() { RegisterClasses({&TkrDBQuickSearch::StaticClass()}); }

}  // namespace dbv
