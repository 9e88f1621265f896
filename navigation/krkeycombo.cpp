/*
 * Shows the indexes of the open table behind a data source as a drop-down list, and picking an
 * item makes that index the table's order. Table events reach TkrKeyDataLink, which refills the
 * list through PopulateList, empties it through Clear, or only moves the selection through
 * SelectCurrent. A user's pick goes through Change to SetIndexName. Two flags keep the two
 * directions apart: the link's populating_ makes Change ignore selections the code makes itself,
 * and the combo's busy_ keeps the link from refilling while Change is setting the index.
 * windowPending_ holds back filling on activation until CreateWindowHandle has run, and
 * CreateWindowHandle then fills the list itself.
 */
#include "navigation/krkeycombo.h"

#include "classes/lists.h"
#include "controls/forms.h"
#include "controls/msgbox.h"
#include "data/dbtables.h"
#include "engine/krutils.h"
#include "rtl/sysutils.h"

namespace dbv {

using namespace vcl;

// Registers the streamed and designer-visible properties with their defaults, for example TabStop
// true and Sorted false; a stored value equal to its default is not written.
DBV_PUBLISHED(TkrDBKeyCombo) {
    b.Bool("TabStop", &TkrDBKeyCombo::GetTabStop, &TkrDBKeyCombo::SetTabStop, true);
    b.Component("DataSource", &TkrDBKeyCombo::GetDataSource, &TkrDBKeyCombo::SetDataSource);
    b.Set("ShowDetails", "TShowDetails", &TkrDBKeyCombo::GetShowDetails, &TkrDBKeyCombo::SetShowDetails);
    b.Bool("Sorted", &TkrDBKeyCombo::GetSorted, &TkrDBKeyCombo::SetSorted, false);
    b.Bool("AllowDrag", &TkrDBKeyCombo::GetAllowDrag, &TkrDBKeyCombo::SetAllowDrag, false);
    b.Bool("AllowResize", &TkrDBKeyCombo::GetAllowResize, &TkrDBKeyCombo::SetAllowResize, false);
    b.Bool("Avoidance", &TkrDBKeyCombo::GetAvoidance, &TkrDBKeyCombo::SetAvoidance, false);
    b.Bool("AlwaysOnTopDuringDrag", &TkrDBKeyCombo::GetAlwaysOnTopDuringDrag,
           &TkrDBKeyCombo::SetAlwaysOnTopDuringDrag, true);
    b.Bool("IniAutoLoad", &TkrDBKeyCombo::GetIniAutoLoad, &TkrDBKeyCombo::SetIniAutoLoad, false);
    b.Bool("IniAutoSave", &TkrDBKeyCombo::GetIniAutoSave, &TkrDBKeyCombo::SetIniAutoSave, false);
    b.String("IniFileName", &TkrDBKeyCombo::GetIniFileName, &TkrDBKeyCombo::SetIniFileName);
    b.Event("OnComponentDragging", "TComponentDragEvent", &TkrDBKeyCombo::OnComponentDragging);
    b.Event("OnComponentPositionChanged", "TComponentDragEvent", &TkrDBKeyCombo::OnComponentPositionChanged);
    b.Event("OnResize", "TComponentResizeEvent", &TkrDBKeyCombo::OnResize);
    b.Event("OnSizeChanged", "TComponentResizeEvent", &TkrDBKeyCombo::OnSizeChanged);
    // The items are generated from the table, never stored.
    b.Publish({"Align", "Color", "Ctl3D", "DragMode", "DragCursor", "DropDownCount", "Enabled",
               "Font", "ItemHeight", "MaxLength", "ParentColor", "ParentCtl3D", "ParentFont",
               "ParentShowHint", "PopupMenu", "ShowHint", "Style", "TabOrder", "Visible",
               "OnChange", "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnDrawItem",
               "OnDropDown", "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress",
               "OnKeyUp", "OnMeasureItem"});
}

// ---- the link ----

void TkrKeyDataLink::Populate() {
    // owner_ is null after Detach, so events that arrive while the combo is being destroyed do
    // nothing.
    if (!owner_) return;
    if (GetActive()) {
        // While Change is setting IndexName, the dataset's own events must not rebuild the list
        // the user has just picked from.
        if (owner_->busy_) return;
        // PopulateList moves the item index, and Change would otherwise write that index back to
        // the table.
        populating_ = true;
        try {
            owner_->PopulateList();
        } catch (...) {
            // Cleared on failure as well, or every later user pick would be ignored by Change.
            populating_ = false;
            throw;
        }
        populating_ = false;
    } else {
        // The combo's own Clear also empties names_, so an inactive table leaves no items, no
        // names and no selection.
        owner_->Clear();
        owner_->SetItemIndex(-1);
    }
}

void TkrKeyDataLink::ActiveChanged() {
    TDataLink::ActiveChanged();
    // Until the window handle exists, filling is left to CreateWindowHandle.
    if (owner_ && !owner_->windowPending_) Populate();
}

void TkrKeyDataLink::CheckBrowseMode() {
    TDataLink::CheckBrowseMode();
    // Indexes added or dropped since the list was filled: fill it again.
    if (TTable* t = owner_ ? owner_->ActiveTable() : nullptr)
        if (!t->IndexDefs().GetUpdated()) Populate();
}

void TkrKeyDataLink::DataSetChanged() {
    TDataLink::DataSetChanged();
    if (!owner_ || owner_->busy_) return;
    TTable* t = owner_->ActiveTable();
    if (t && !t->IndexDefs().GetUpdated()) {
        Populate();
        return;
    }
    // Only the selection follows an IndexName set elsewhere; the flag stops Change from echoing it
    // back to the table.
    populating_ = true;
    owner_->SelectCurrent();
    populating_ = false;
}

// ---- the combo ----

TkrDBKeyCombo::TkrDBKeyCombo(TComponent* AOwner) : TCustomComboBox(AOwner) {
    // The link is freed explicitly in the destructor, after BeforeDestruction has detached it.
    dataLink_ = Create<TkrKeyDataLink>(this);
    // The user can only choose one of the listed indexes and cannot type free text.
    SetStyle(csDropDownList);
    if (IsDesigning() && dynamic_cast<TCustomForm*>(AOwner)) {
        // The first data source no other key combo of the form uses (the last one when all
        // are taken).
        SetDataSource(krUnusedDataSource(AOwner, this, [](TComponent* c) -> TDataSource* {
            auto* other = dynamic_cast<TkrDBKeyCombo*>(c);
            return other ? other->GetDataSource() : nullptr;
        }));
    }
}

TkrDBKeyCombo::~TkrDBKeyCombo() { dataLink_->Free(); }

void TkrDBKeyCombo::BeforeDestruction() {
    // Saved while the combo and its link are still complete.
    if (iniAutoSave_ && !iniFileName_.empty()) SaveToIni(iniFileName_);
    // Detached before the source is cleared, so the events caused by unlinking find no owner and
    // do not touch the half-destroyed combo.
    dataLink_->Detach();
    dataLink_->SetDataSource(nullptr);
    inherited::BeforeDestruction();
}

void TkrDBKeyCombo::Loaded() {
    inherited::Loaded();
    // The INI settings are applied before the first fill, so the list is built with them.
    if (iniAutoLoad_ && !iniFileName_.empty()) LoadFromIni(iniFileName_);
    PopulateList();
}

void TkrDBKeyCombo::CreateWindowHandle(const TCreateParams& Params) {
    inherited::CreateWindowHandle(Params);
    // From now on, ActiveChanged fills the list directly.
    windowPending_ = false;
    PopulateList();
}

bool TkrDBKeyCombo::LoadFromIni(const std::string& FileName) { return krLoadFromIni(this, FileName); }
bool TkrDBKeyCombo::SaveToIni(const std::string& FileName) { return krSaveToIni(this, FileName); }
void TkrDBKeyCombo::SetIniFileName(const std::string& Value) { krSetINIFileName(Value, iniFileName_); }

TDataSource* TkrDBKeyCombo::GetDataSource() const { return dataLink_->GetDataSource(); }

void TkrDBKeyCombo::SetDataSource(TDataSource* Value) {
    // A source with no dataset is accepted. Any other dataset type is refused, and the current
    // source and its free notification are left as they were.
    if (Value && Value->GetDataSet() && !dynamic_cast<TTable*>(Value->GetDataSet())) {
        MessageDlg("Can only be used with TTable objects.", mtWarning, TMsgDlgButtons{mbOK}, 0);
        return;
    }
    // Setting the same source again would remove and re-add the free notification for nothing.
    if (Value == dataLink_->GetDataSource()) return;
    // The free notification moves with the source, so Notification sees only the current one being
    // freed.
    if (TDataSource* old = dataLink_->GetDataSource()) old->RemoveFreeNotification(this);
    dataLink_->SetDataSource(Value);
    if (Value) Value->FreeNotification(this);
}

void TkrDBKeyCombo::Notification(TComponent* AComponent, TOperation Operation) {
    inherited::Notification(AComponent, Operation);
    // A source that is being freed is dropped, so the link stops referring to it.
    if (Operation == opRemove && dataLink_ && AComponent == dataLink_->GetDataSource()) SetDataSource(nullptr);
}

void TkrDBKeyCombo::SetShowDetails(TShowDetails Value) {
    // Only a repaint happens here; the item texts are built by PopulateList.
    showDetails_ = Value;
    Invalidate();
}

void TkrDBKeyCombo::SetSorted(bool Value) {
    // An unchanged value does not cause a refill.
    if (Value == GetSorted()) return;
    TCustomComboBox::SetSorted(Value);
    // The items moved: build them again, each with its own index name.
    if (ActiveTable()) PopulateList();
}

TTable* TkrDBKeyCombo::ActiveTable() const {
    // Null when the dataset is not a TTable or is closed; every caller treats null as nothing to
    // do.
    auto* t = dynamic_cast<TTable*>(dataLink_->GetDataSet());
    return t && t->GetActive() ? t : nullptr;
}

void TkrDBKeyCombo::Clear() {
    TCustomComboBox::Clear();
    // Items and names_ are emptied together so that positions stay paired.
    names_.clear();
}

void TkrDBKeyCombo::Refresh() {
    TCustomComboBox::Refresh();
    PopulateList();
}

void TkrDBKeyCombo::PopulateList() {
    TTable* t = ActiveTable();
    // With no open table, the current items are kept rather than cleared.
    if (!t) return;
    Clear();
    TIndexDefs& defs = t->IndexDefs();
    // Rereads the definitions, so the list shows the indexes the table has now.
    defs.Update();
    struct TEntry {
        std::string text, name;
        bool placed = false;
    };
    std::vector<TEntry> entries;
    // A Paradox table is always in the order of an index (its primary one has no name).
    if (!krIsParadox(t)) entries.push_back({"(None)", ""});
    for (int i = 0; i < defs.Count(); ++i) {
        const TIndexDef& d = defs[i];
        // For example, an unnamed index on field ID with doExpression set gives "Primary Index :
        // ID", and its name stays "".
        std::string text = d.Name.empty() ? "Primary Index" : d.Name;
        if (showDetails_.Contains(doExpression))
            text += " : " + (d.Options.Contains(ixExpression) ? d.Expression : d.Fields);
        const bool ci = d.Options.Contains(ixCaseInsensitive), unique = d.Options.Contains(ixUnique),
                   desc = d.Options.Contains(ixDescending);
        // For example, a case-insensitive descending index "ByName" with doOptions set gives
        // "ByName : [Case][Descend]".
        if (showDetails_.Contains(doOptions) && (ci || unique || desc)) {
            text += " : ";
            if (ci) text += "[Case]";
            if (unique) text += "[Unique]";
            if (desc) text += "[Descend]";
        }
        entries.push_back({text, d.Name});
    }
    TStrings* items = GetItems();
    // EndUpdate runs on both the normal and the failing path, so the list is never left locked.
    items->BeginUpdate();
    try {
        for (const TEntry& e : entries) items->Add(e.text);
    } catch (...) {
        items->EndUpdate();
        throw;
    }
    items->EndUpdate();
    // Each item gets the name of the entry it was made from, wherever sorting put it.
    names_.assign(size_t(items->GetCount()), std::string());
    // For each item position, the first entry with the same text that is not yet placed supplies
    // the name. Two equal texts therefore get two different entries. For example, entries
    // "(None)", "B", "A" sorted to "(None)", "A", "B" give names_ of "", A's name, B's name.
    for (int i = 0; i < items->GetCount(); ++i) {
        for (TEntry& e : entries) {
            if (e.placed || e.text != items->Get(i)) continue;
            e.placed = true;
            names_[size_t(i)] = e.name;
            break;
        }
    }
    SelectCurrent();
}

void TkrDBKeyCombo::SelectCurrent() {
    // An IndexName that is not in the list selects item 0, because orderNumberAt falls back to 0.
    if (TTable* t = ActiveTable()) SetItemIndex(orderNumberAt(t->GetIndexName()));
}

int TkrDBKeyCombo::orderNumberAt(const std::string& Name) const {
    // The case is ignored and the first matching position wins.
    for (size_t i = 0; i < names_.size(); ++i)
        if (SameText(names_[i], Name)) return int(i);
    return 0;
}

std::string TkrDBKeyCombo::orderNameAt(int Index) const {
    // No selection (-1) gives "", so Change then sets the table back to no index.
    return Index >= 0 && size_t(Index) < names_.size() ? names_[size_t(Index)] : std::string();
}

void TkrDBKeyCombo::Change() {
    // Selections made by the link while it fills or reselects are not sent to the table.
    if (dataLink_->Populating()) return;
    TTable* t = ActiveTable();
    if (!t) return;
    const std::string name = orderNameAt(GetItemIndex());
    // Raised so that the dataset events caused by the new order do not refill or reselect the
    // list.
    busy_ = true;
    try {
        t->SetIndexName(name);
    } catch (...) {
        // The table keeps its index: the combo shows it again and goes on following the table.
        busy_ = false;
        SelectCurrent();
        throw;
    }
    busy_ = false;
    // The inherited OnChange runs only after the table accepted the index.
    inherited::Change();
}

// ---- mouse: the platform first, then dragging and sizing ----

void TkrDBKeyCombo::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    inherited::MouseDown(Button, Shift, X, Y);
    // The sizing helper sees the press after the platform has handled it.
    sizing_.Down(this, X, Y);
}

void TkrDBKeyCombo::MouseMove(TShiftState Shift, int X, int Y) {
    inherited::MouseMove(Shift, X, Y);
    // Dragging moves the combo through MoveRelative. Resizing and dragging steps are reported
    // through OnResize and OnComponentDragging.
    sizing_.Move(
        this, X, Y, [this](int DX, int DY) { MoveRelative(DX, DY); }, krEventStep(OnResize, this),
        krEventStep(OnComponentDragging, this));
}

void TkrDBKeyCombo::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    inherited::MouseUp(Button, Shift, X, Y);
    sizing_.Up(this, krEventStep(OnSizeChanged, this), krEventStep(OnComponentPositionChanged, this));
}

void TkrDBKeyCombo::WndProc(TMessage& Message) {
    if (Message.Msg == win::CM_GETDATALINK) {
        // Hands out the link itself in the message result.
        Message.Result = win::LRESULT(dataLink_);
        return;
    }
    inherited::WndProc(Message);
}

DBV_IMPLEMENT_CLASS(TkrKeyDataLink)

void RegisterKeyComboClasses() { RegisterClasses({&TkrDBKeyCombo::StaticClass()}); }

}  // namespace dbv
