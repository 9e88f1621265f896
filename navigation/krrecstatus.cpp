/*
 * Implements three status controls bound to a data source: TkrDBState shows the dataset's state as
 * one line of its StateStrings, TkrDBRecordPos shows the current record number and the record
 * count, and TkrDBStatusPanel hosts one of each as children and shows the table name between them.
 * Each control owns a small data-link subclass that forwards link events to its owner's DataChange
 * or UpdateCaption through an owner_ pointer. The panel hands its data source, text offset and
 * several properties down to both children. The DBV_PUBLISHED blocks list the streamed properties,
 * and RegisterRecStatusClasses registers the three controls.
 */
#include "navigation/krrecstatus.h"

#include "classes/lists.h"
#include "controls/forms.h"
#include "data/dbtables.h"
#include "engine/krutils.h"

namespace dbv {

using namespace vcl;

// Default state names, looked up by the integer value of the dataset's state; index 0 is also used
// when no source is attached.
const char* const aStates[9] = {"Inactive",   "Browse",     "Edit",   "Insert", "Set Key",
                                "Calculating Fields", "Update New", "Update Old", "Filter"};

namespace {

// Clears first, so refilling an existing list never appends a second copy of the nine names.
void FillDefaults(TStrings* s) {
    s->Clear();
    for (const char* line : aStates) s->Add(line);
}

// An index outside the list yields an empty string: with the nine defaults, index 9 or -1 gives
// "".
std::string LineOf(const TStrings* s, int i) { return i >= 0 && i < s->GetCount() ? s->Get(i) : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------------------------

void TkrDBStateDataLink::EditingChanged() {
    // Editing and activation changes both recompute the caption; owner_ may be null, so each
    // forward checks it.
    if (owner_) owner_->DataChange();
}
void TkrDBStateDataLink::ActiveChanged() {
    if (owner_) owner_->DataChange();
}

TkrDBState::TkrDBState(TComponent* AOwner) : TkrCustomPanel(AOwner) {
    dataLink_ = Create<TkrDBStateDataLink>(this);
    // The string list must exist before DataChange runs at the end of the constructor, since
    // DataChange reads it.
    strings_ = Create<TStringList>();
    FillDefaults(strings_);
    SetBevelInner(bvLowered);
    SetTextStyle(tsRecessed);
    SetBounds(GetLeft(), GetTop(), 100, 25);
    TControlStyle style = GetControlStyle();
    style.Exclude(csAcceptsControls);
    SetControlStyle(style);
    // At design time on a form, the first data source found on the owner is bound automatically.
    if (IsDesigning() && dynamic_cast<TCustomForm*>(AOwner)) SetDataSource(krFirstDataSource(AOwner));
    DataChange();
}

TkrDBState::~TkrDBState() {
    // Detached before freeing so the source no longer calls into this link.
    dataLink_->Detach();
    dataLink_->Free();
    strings_->Free();
}

void TkrDBState::Loaded() {
    inherited::Loaded();
    DataChange();
}

void TkrDBState::Notification(TComponent* AComponent, TOperation Operation) {
    inherited::Notification(AComponent, Operation);
    // When the bound source is removed, the binding is cleared so the link stops referring to the
    // freed source.
    if (Operation == opRemove && dataLink_ && AComponent == GetDataSource()) SetDataSource(nullptr);
}

TDataSource* TkrDBState::GetDataSource() const { return dataLink_->GetDataSource(); }

void TkrDBState::SetDataSource(TDataSource* Value) {
    // Rebinding the same source returns early, so free notification is not registered twice.
    if (Value == dataLink_->GetDataSource()) return;
    if (TDataSource* old = dataLink_->GetDataSource()) old->RemoveFreeNotification(this);
    dataLink_->SetDataSource(Value);
    if (Value) Value->FreeNotification(this);
    // While loading, the refresh waits for Loaded, which calls DataChange once streaming is done.
    if (!IsLoading()) DataChange();
}

void TkrDBState::InitStateStrings() { FillDefaults(strings_); }

TStrings* TkrDBState::GetStateStrings() const { return strings_; }

std::string TkrDBState::StateText(int Ordinal) const { return LineOf(strings_, Ordinal); }

void TkrDBState::SetStateStrings(TStrings* Value) {
    // A null list restores the nine defaults instead of leaving the list empty.
    if (Value) strings_->Assign(Value);
    else InitStateStrings();
    // Sets the caption directly without going through DataChange, so OnChange does not fire here.
    if (TDataSource* ds = GetDataSource()) SetCaption(StateText(int(ds->GetState())));
}

void TkrDBState::DataChange() {
    // A list emptied by the user is refilled, so the state is still named rather than blank.
    if (strings_->GetCount() == 0) InitStateStrings();
    TDataSource* ds = dataLink_ ? dataLink_->GetDataSource() : nullptr;
    // A state the list has no line for shows nothing: this runs inside the dataset's own state
    // change, which an error here would break.
    const std::string text = StateText(ds ? int(ds->GetState()) : 0);
    // OnChange fires only when the shown text changes: Browse to Edit fires once, a second Browse
    // notification does nothing.
    if (text == lastText_) return;
    lastText_ = text;
    SetCaption(text);
    if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------------------

void TkrRecPosDataLink::EditingChanged() {
    if (owner_) owner_->DataChange();
}
void TkrRecPosDataLink::DataSetChanged() {
    if (owner_) owner_->DataChange();
}
void TkrRecPosDataLink::ActiveChanged() {
    if (owner_) owner_->DataChange();
}

TkrDBRecordPos::TkrDBRecordPos(TComponent* AOwner) : TkrCustomPanel(AOwner) {
    dataLink_ = Create<TkrRecPosDataLink>(this);
    SetAlignment(ptaCenter);
    SetTextStyle(tsRecessed);
    SetBevelInner(bvLowered);
    SetBounds(GetLeft(), GetTop(), 100, 25);
    TControlStyle style = GetControlStyle();
    style.Exclude(csAcceptsControls);
    SetControlStyle(style);
    if (IsDesigning() && dynamic_cast<TCustomForm*>(AOwner)) SetDataSource(krFirstDataSource(AOwner));
    RefreshCaption();
}

TkrDBRecordPos::~TkrDBRecordPos() {
    dataLink_->Detach();
    dataLink_->Free();
}

void TkrDBRecordPos::Loaded() {
    inherited::Loaded();
    DataChange();
}

void TkrDBRecordPos::Notification(TComponent* AComponent, TOperation Operation) {
    inherited::Notification(AComponent, Operation);
    if (Operation == opRemove && dataLink_ && AComponent == GetDataSource()) SetDataSource(nullptr);
}

TDataSource* TkrDBRecordPos::GetDataSource() const { return dataLink_->GetDataSource(); }

void TkrDBRecordPos::SetDataSource(TDataSource* Value) {
    if (Value == dataLink_->GetDataSource()) return;
    if (TDataSource* old = dataLink_->GetDataSource()) old->RemoveFreeNotification(this);
    dataLink_->SetDataSource(Value);
    if (Value) Value->FreeNotification(this);
    if (!IsLoading()) DataChange();
}

void TkrDBRecordPos::SetSeparator(const std::string& Value) {
    separator_ = Value;
    RefreshCaption();
}

void TkrDBRecordPos::SetShowRecNo(bool Value) {
    showRecNo_ = Value;
    RefreshCaption();
}

void TkrDBRecordPos::SetShowRecCount(bool Value) {
    showRecCount_ = Value;
    RefreshCaption();
}

void TkrDBRecordPos::DataChange() {
    // Both a source and its dataset are needed; otherwise both numbers read 0.
    if (dataLink_ && dataLink_->GetDataSource() && dataLink_->GetDataSet()) {
        RefreshRecordCount();
    } else {
        recNo_ = recCount_ = 0;
    }
    RefreshCaption();
}

void TkrDBRecordPos::RefreshRecordCount() {
    TDataSet* ds = dataLink_->GetDataSet();
    if (ds && ds->GetActive()) {
        // An empty dataset gets record number 0 without asking the dataset for a position.
        recCount_ = ds->GetRecordCount();
        recNo_ = recCount_ == 0 ? 0 : ThisRecNo();
    } else {
        recNo_ = recCount_ = 0;
    }
    RefreshCaption();
}

int TkrDBRecordPos::ThisRecNo() {
    TDataSet* ds = dataLink_->GetDataSet();
    // BDE datasets get their position from krGetRecNo; any other dataset uses its own GetRecNo.
    if (auto* bde = dynamic_cast<TBDEDataSet*>(ds)) return krGetRecNo(bde);
    return ds ? ds->GetRecNo() : 0;
}

void TkrDBRecordPos::RefreshCaption() {
    std::string s;
    // With separator "of", record 3 of 10 shows "3 of 10"; with ShowRecNo off it shows " of 10",
    // and with both off an empty caption.
    if (showRecNo_) s = std::to_string(recNo_);
    if (showRecCount_) s += " " + separator_ + " " + std::to_string(recCount_);
    SetCaption(s);
    // Unlike TkrDBState, OnChange fires on every refresh, even when the text is unchanged.
    if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------------------

void TkrStatusDataLink::ActiveChanged() {
    // Only activation is watched; the table name cannot change while the dataset stays active.
    if (owner_) owner_->UpdateCaption();
}

TkrDBStatusPanel::TkrDBStatusPanel(TComponent* AOwner) : TkrCustomDBPanel(AOwner) {
    link_ = Create<TkrStatusDataLink>(this);
    // By default the bare table name is shown, without extension or path.
    showTableName_ = true;
    showTableExt_ = showTablePath_ = false;
    SetBevelInner(bvLowered);
    SetBounds(GetLeft(), GetTop(), 427, 29);
    SetAlign(alBottom);
    SetCaption("");
    strings_ = Create<TStringList>();
    krState = Create<TkrDBState>(this);
    krState->SetParent(this);
    // The panel keeps its own copy of the state names, starting from the child's defaults.
    strings_->Assign(krState->GetStateStrings());
    krRecPos = Create<TkrDBRecordPos>(this);
    krRecPos->SetParent(this);
    TControlStyle style = GetControlStyle();
    style.Exclude(csAcceptsControls);
    SetControlStyle(style);
    if (IsDesigning() && dynamic_cast<TCustomForm*>(AOwner)) SetDataSource(krFirstDataSource(AOwner));
}

void TkrDBStatusPanel::BeforeDestruction() {
    link_->Detach();
    inherited::BeforeDestruction();
    // Nulled so that UpdateCaption and SetTextOffset, which check these pointers, return early
    // during teardown.
    krState = nullptr;  // owned by the panel: freed with its children
    krRecPos = nullptr;
}

TkrDBStatusPanel::~TkrDBStatusPanel() {
    link_->Free();
    strings_->Free();
}

void TkrDBStatusPanel::CreateWindowHandle(const TCreateParams& Params) {
    inherited::CreateWindowHandle(Params);
    // Marks that a canvas is available; until then UpdateCaption sets the text without fitting it.
    windowCreated_ = true;
    // Bounds are set before the alignment, so the state box docks left and the position box docks
    // right at these sizes.
    krState->SetBounds(2, 2, 100, 25);
    krState->SetAlign(alLeft);
    krRecPos->SetBounds(325, 2, 100, 25);
    krRecPos->SetAlign(alRight);
    UpdateCaption();
}

void TkrDBStatusPanel::WMSize(TMessage& M) {
    inherited::WMSize(M);
    UpdateCaption();
}

TDataSource* TkrDBStatusPanel::GetDataSource() const { return link_->GetDataSource(); }

void TkrDBStatusPanel::SetDataSource(TDataSource* Value) {
    // The panel's own link, the inherited source and both children all get the same source, then
    // the caption is rebuilt.
    link_->SetDataSource(Value);
    inherited::SetDataSource(Value);
    krState->SetDataSource(Value);
    krRecPos->SetDataSource(Value);
    UpdateCaption();
}

std::string TkrDBStatusPanel::GetStatusCaption() {
    // Returns the stored user caption, not the table name that may currently be displayed.
    UpdateCaption();
    return caption_;
}

void TkrDBStatusPanel::SetStatusCaption(const std::string& Value) {
    caption_ = Value;
    UpdateCaption();
}

void TkrDBStatusPanel::SetShowTableName(bool Value) {
    showTableName_ = Value;
    // Turning the name off also turns the extension off, since the extension is never shown alone.
    if (!Value) showTableExt_ = false;
    UpdateCaption();
}

void TkrDBStatusPanel::SetShowTableExt(bool Value) {
    showTableExt_ = Value;
    // Turning the extension on forces the name on, keeping the same pairing from the other side.
    if (Value) showTableName_ = true;
    UpdateCaption();
}

void TkrDBStatusPanel::SetShowTablePath(bool Value) {
    showTablePath_ = Value;
    UpdateCaption();
}

TStrings* TkrDBStatusPanel::GetStateStrings() const { return strings_; }

void TkrDBStatusPanel::SetStateStrings(TStrings* Value) {
    // Assigning the panel's own list to itself would be a no-op, so it returns early.
    if (Value == strings_) return;
    if (Value) strings_->Assign(Value);
    else FillDefaults(strings_);
    krState->SetStateStrings(strings_);
    TDataSource* ds = GetDataSource();
    krState->SetCaption(krState->StateText(ds && ds->GetDataSet() ? int(ds->GetState()) : 0));
    Invalidate();
}

std::string TkrDBStatusPanel::GetStateCaption() const { return krState->GetCaption(); }

void TkrDBStatusPanel::SetStateCaption(const std::string& Value) {
    // An empty value is ignored, so a streamed empty StateCaption leaves the state text as it is.
    if (!Value.empty()) krState->SetCaption(Value);
}

std::string TkrDBStatusPanel::GetRecPosCaption() const { return krRecPos->GetCaption(); }
void TkrDBStatusPanel::SetRecPosCaption(const std::string& Value) { krRecPos->SetCaption(Value); }
std::string TkrDBStatusPanel::GetSeparator() const { return krRecPos->GetSeparator(); }
void TkrDBStatusPanel::SetSeparator(const std::string& Value) { krRecPos->SetSeparator(Value); }
bool TkrDBStatusPanel::GetShowRecCount() const { return krRecPos->GetShowRecCount(); }
void TkrDBStatusPanel::SetShowRecCount(bool Value) { krRecPos->SetShowRecCount(Value); }
TTextStyle TkrDBStatusPanel::GetStateTextStyle() const { return krState->GetTextStyle(); }
void TkrDBStatusPanel::SetStateTextStyle(TTextStyle Value) { krState->SetTextStyle(Value); }
TTextStyle TkrDBStatusPanel::GetRecPosTextStyle() const { return krRecPos->GetTextStyle(); }
void TkrDBStatusPanel::SetRecPosTextStyle(TTextStyle Value) { krRecPos->SetTextStyle(Value); }

void TkrDBStatusPanel::SetTextOffset(int Value) {
    inherited::SetTextOffset(Value);
    if (krState) krState->SetTextOffset(Value);
    if (krRecPos) krRecPos->SetTextOffset(Value);
}

void TkrDBStatusPanel::UpdateCaption() {
    if (!link_ || !krState || !krRecPos) return;
    auto* t = dynamic_cast<TTable*>(link_->GetDataSet());
    // Anything other than a named TTable shows the user caption instead of a table name.
    if (!t || t->GetTableName().empty()) {
        SetCaption(caption_);
        Invalidate();
        return;
    }
    std::string full;
    GetFullTableName(t, full);
    // The name is whatever follows the last slash or backslash, so both separator styles are
    // handled.
    const size_t sep = full.find_last_of("/\\");
    const std::string name = sep == std::string::npos ? full : full.substr(sep + 1);
    auto noExt = [](const std::string& s) {
        const size_t dot = s.find_last_of('.');
        const size_t slash = s.find_last_of("/\\");
        // The extension is stripped only when the last dot lies in the final component:
        // "C:\data.v2\cust" keeps its text whole, "C:\data\cust.db" becomes "C:\data\cust".
        return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? s : s.substr(0, dot);
    };
    std::string text;
    // For "C:\data\cust.db" the cases give, in order, "C:\data\cust.db", "cust.db",
    // "C:\data\cust", "cust", and "C:\data\" for the path alone; with no separator in the name,
    // the path alone is empty.
    if (showTablePath_ && showTableExt_) text = full;
    else if (showTableExt_) text = name;
    else if (showTableName_ && showTablePath_) text = noExt(full);
    else if (showTableName_) text = noExt(name);
    else if (showTablePath_) text = sep == std::string::npos ? std::string() : full.substr(0, sep + 1);
    else {
        // With every flag off the user caption is shown.
        SetCaption(caption_);
        Invalidate();
        return;
    }
    if (!text.empty() && windowCreated_) {
        // Fitted between the two children, 10 pixels from each, with the middle of the path
        // replaced by an ellipsis when it is too wide.
        if (text.size() > 255) text.resize(255);
        // The usable width runs from 10 pixels past the state box's width to 10 pixels before the
        // position box's left edge.
        TRect r{krState->GetWidth() + 10, 0, krRecPos->GetLeft() - 10, GetHeight()};
        TCanvas* c = GetCanvas();
        c->SetFont(GetFont());
        std::string fitted;
        // DT_MODIFYSTRING writes the shortened text into fitted, which then replaces the caption
        // text.
        c->DrawText(text, r, DT_SINGLELINE | DT_CALCRECT | DT_PATH_ELLIPSIS | DT_MODIFYSTRING, &fitted);
        text = fitted;
    }
    SetCaption(text);
    Invalidate();
}

// ---------------------------------------------------------------------------------------------

namespace {
// Platform properties shared by the state and position controls; the panel publishes its own
// longer list.
#define KR_STATUS_PLATFORM_PROPS                                                                \
    "Align", "BevelInner", "BevelOuter", "BevelWidth", "BorderStyle", "BorderWidth", "Color",    \
        "Ctl3D", "Enabled", "Font", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint", \
        "PopupMenu", "ShowHint", "Visible", "OnResize", "OnClick", "OnDblClick", "OnMouseDown",   \
        "OnMouseMove", "OnMouseUp", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnStartDrag"
#define KR_STATUS_OWN_PROPS                                                                      \
    "About", "AllowDrag", "AllowResize", "AlwaysOnTopDuringDrag", "Alignment", "HighlightColor", \
        "ShadowColor", "TextOffset", "TextStyle", "OnComponentDragging",                        \
        "OnComponentPositionChanged", "OnSizeChanged"
}  // namespace

DBV_PUBLISHED(TkrDBState) {
    b.Publish({KR_STATUS_PLATFORM_PROPS, KR_STATUS_OWN_PROPS});
    b.Component("DataSource", &TkrDBState::GetDataSource, &TkrDBState::SetDataSource);
    b.Object("StateStrings", &TkrDBState::GetStateStrings, &TkrDBState::SetStateStrings);
    b.Event("OnChange", "TNotifyEvent", &TkrDBState::OnChange);
}

DBV_PUBLISHED(TkrDBRecordPos) {
    b.Publish({KR_STATUS_PLATFORM_PROPS, KR_STATUS_OWN_PROPS});
    b.Component("DataSource", &TkrDBRecordPos::GetDataSource, &TkrDBRecordPos::SetDataSource);
    // Stored even when it equals the default, so the separator always streams.
    b.String("Separator", &TkrDBRecordPos::GetSeparator, &TkrDBRecordPos::SetSeparator).AlwaysStored();
    b.Bool("ShowRecNo", &TkrDBRecordPos::GetShowRecNo, &TkrDBRecordPos::SetShowRecNo, true);
    b.Bool("ShowRecCount", &TkrDBRecordPos::GetShowRecCount, &TkrDBRecordPos::SetShowRecCount, true);
    b.Event("OnChange", "TNotifyEvent", &TkrDBRecordPos::OnChange);
}

DBV_PUBLISHED(TkrDBStatusPanel) {
    b.Publish({"Align", "BevelInner", "BevelOuter", "BevelWidth", "BorderStyle", "BorderWidth",
               "Color", "Ctl3D", "DragCursor", "Enabled", "Font", "Locked", "ParentColor",
               "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder",
               "TabStop", "Visible", "OnResize", "About", "AllowDrag", "AllowResize",
               "AlwaysOnTopDuringDrag", "Avoidance", "HighlightColor", "ShadowColor", "TextOffset",
               "TextStyle", "IniAutoLoad", "IniAutoSave", "IniFileName", "OnComponentDragging",
               "OnComponentPositionChanged", "OnSizeChanged", "DataSource"});
    // Caption streams through the status caption accessors, so the user text is kept apart from
    // the table name shown.
    b.String("Caption", &TkrDBStatusPanel::GetStatusCaption, &TkrDBStatusPanel::SetStatusCaption);
    b.Bool("ShowTableName", &TkrDBStatusPanel::GetShowTableName, &TkrDBStatusPanel::SetShowTableName, true);
    b.Bool("ShowTableExt", &TkrDBStatusPanel::GetShowTableExt, &TkrDBStatusPanel::SetShowTableExt, false);
    b.Bool("ShowTablePath", &TkrDBStatusPanel::GetShowTablePath, &TkrDBStatusPanel::SetShowTablePath, false);
    b.Object("StateStrings", &TkrDBStatusPanel::GetStateStrings, &TkrDBStatusPanel::SetStateStrings);
    b.String("StateCaption", &TkrDBStatusPanel::GetStateCaption, &TkrDBStatusPanel::SetStateCaption);
    b.String("RecPosCaption", &TkrDBStatusPanel::GetRecPosCaption, &TkrDBStatusPanel::SetRecPosCaption);
    b.String("Separator", &TkrDBStatusPanel::GetSeparator, &TkrDBStatusPanel::SetSeparator);
    b.Bool("ShowRecCount", &TkrDBStatusPanel::GetShowRecCount, &TkrDBStatusPanel::SetShowRecCount, true);
    b.Enum("StateTextStyle", &TkrDBStatusPanel::GetStateTextStyle, &TkrDBStatusPanel::SetStateTextStyle, tsRecessed);
    b.Enum("RecPosTextStyle", &TkrDBStatusPanel::GetRecPosTextStyle, &TkrDBStatusPanel::SetRecPosTextStyle, tsRecessed);
}

// The link classes get class support here but are not registered with the two streaming lists
// below.
DBV_IMPLEMENT_CLASS(TkrDBStateDataLink)
DBV_IMPLEMENT_CLASS(TkrRecPosDataLink)
DBV_IMPLEMENT_CLASS(TkrStatusDataLink)

void RegisterRecStatusClasses() {
    RegisterClasses({&TkrDBState::StaticClass(), &TkrDBRecordPos::StaticClass(),
                     &TkrDBStatusPanel::StaticClass()});
}

}  // namespace dbv
