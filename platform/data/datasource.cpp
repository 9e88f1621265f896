// Data sources and data links: how a dataset's events reach controls.
#include <algorithm>

#include "data/db.h"

namespace vcl {

DBV_PUBLISHED(TDataSource) {
    b.Bool("AutoEdit", &TDataSource::GetAutoEdit, &TDataSource::SetAutoEdit, true);
    b.Component("DataSet", &TDataSource::GetDataSet, &TDataSource::SetDataSet);
    b.Bool("Enabled", &TDataSource::GetEnabled, &TDataSource::SetEnabled, true);
    b.Event("OnStateChange", "TNotifyEvent", &TDataSource::OnStateChange);
    b.Event("OnUpdateData", "TNotifyEvent", &TDataSource::OnUpdateData);
}
DBV_IMPLEMENT_CLASS(TDataLink)
DBV_IMPLEMENT_CLASS(TFieldDataLink)

// ---- TDataSource ----

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}
TDataSource::~TDataSource() = default;

// Destroying marks the source so that UpdateState skips its own events during teardown. Each
// SetDataSource(nullptr) reaches RemoveLink, which erases that link from links_, so the loop
// always shrinks the list and ends.
void TDataSource::BeforeDestruction() {
    if (!IsDestroying()) Destroying();
    // The links forget this source: their DataSource reads null afterwards.
    while (!links_.empty()) links_.back()->SetDataSource(nullptr);
    // Detaching the dataset last runs UpdateState with no links left, and IsDestroying keeps
    // OnStateChange and OnDataChange silent.
    SetDataSet(nullptr);
    inherited::BeforeDestruction();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
    inherited::Notification(AComponent, Operation);
    // The FreeNotification taken in SetDataSet brings the dataset's removal here, so dataSet_ is
    // cleared before it can dangle.
    if (Operation == opRemove && AComponent == dataSet_) SetDataSet(nullptr);
}

// The old dataset loses both the data source and its free notification before the new one gains
// them, keeping each registration paired with its removal.
void TDataSource::SetDataSet(TDataSet* ds) {
    if (ds == dataSet_) return;
    if (dataSet_) {
        dataSet_->RemoveDataSource(this);
        dataSet_->RemoveFreeNotification(this);
        // The links let go of the old dataset before they take the new one, so a switch
        // between two open datasets reaches them as inactive, then active.
        dataSet_ = nullptr;
        UpdateState();
    }
    dataSet_ = ds;
    if (ds) {
        ds->FreeNotification(this);
        ds->AddDataSource(this);
    }
    UpdateState();
}

void TDataSource::SetEnabled(bool v) {
    if (enabled_ == v) return;
    enabled_ = v;
    UpdateState();
}

// A disabled source, or one with no dataset, reads inactive whatever the dataset's state: with
// enabled_ false and the dataset in dsEdit, s is dsInactive and every link goes inactive.
void TDataSource::UpdateState() {
    TDataSetState s = enabled_ && dataSet_ ? dataSet_->GetState() : dsInactive;
    // Links see the state change first (active, editing), then the source's own event.
    bool changed = s != state_;
    TDataSetState prior = state_;
    state_ = s;
    // The loop iterates over a copy because a link reacting to the change may detach itself and
    // alter links_ mid-loop.
    for (TDataLink* l : std::vector<TDataLink*>(links_)) l->UpdateState();
    // Links are updated even when the state is unchanged; only the source's own events are skipped
    // then, or while destroying.
    if (!changed || IsDestroying()) return;
    if (OnStateChange) OnStateChange(this);
    // Data appears when the source becomes active.
    if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::Edit() {
    // AutoEdit only starts an edit from browsing; in any other state, or with AutoEdit off,
    // nothing happens.
    if (autoEdit_ && state_ == dsBrowse && dataSet_) dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* ds) const { return dataSet_ == ds; }

void TDataSource::AddLink(TDataLink* link) {
    links_.push_back(link);
    // The dataset recomputes its buffers now that this link's BufferCount takes part in
    // MaxBufferCount; the link then takes the source's current state.
    if (dataSet_) dataSet_->UpdateBufferCount();
    link->UpdateState();
}

void TDataSource::RemoveLink(TDataLink* link) {
    // The erase-remove idiom drops every copy of the link, and a link not in the list is simply
    // left out.
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    // SetDataSource clears the link's source before calling here, so this UpdateState deactivates
    // the link before the buffers shrink.
    link->UpdateState();
    if (dataSet_) dataSet_->UpdateBufferCount();
}

int TDataSource::MaxBufferCount() const {
    // The result is at least 1: with no links it is 1, and links asking for 1 and 5 give 5.
    int n = 1;
    for (TDataLink* l : links_) n = std::max(n, l->GetBufferCount());
    return n;
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
    // deUpdateState is handled even while inactive, since it is how the source becomes active;
    // every other event is dropped until then.
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (state_ == dsInactive) return;
    // Links hear the event before the source's own OnDataChange and OnUpdateData.
    ForEachLink([&](TDataLink* l) { l->DataEvent(event, info); });
    switch (event) {
        case deFieldChange:
            // For deFieldChange, info carries the changed TField*; the other change events pass
            // null, meaning the whole record.
            if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
            break;
        case deRecordChange:
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange:
            if (OnDataChange) OnDataChange(this, nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(this);
            break;
        default: break;
    }
}

// ---- TDataLink ----

TDataLink::TDataLink() = default;
TDataLink::~TDataLink() = default;

void TDataLink::BeforeDestruction() {
    // Leaving the source first removes this link from its list, so the source keeps no pointer to
    // a freed link.
    SetDataSource(nullptr);
    inherited::BeforeDestruction();
}

void TDataLink::SetDataSource(TDataSource* ds) {
    if (ds == dataSource_) return;
    if (dataSource_) {
        TDataSource* old = dataSource_;
        // dataSource_ is cleared before RemoveLink, so the UpdateState that RemoveLink calls sees
        // no source.
        dataSource_ = nullptr;
        old->RemoveLink(this);
    }
    dataSource_ = ds;
    if (ds) ds->AddLink(this);
    else UpdateState();
}

TDataSet* TDataLink::GetDataSet() const { return dataSource_ ? dataSource_->GetDataSet() : nullptr; }

void TDataLink::UpdateState() {
    bool active = dataSource_ && dataSource_->GetState() != dsInactive;
    SetActive(active);
    // Editing needs an active link, an edit, insert or set-key state, and no ReadOnly; SetActive
    // runs first so ActiveChanged comes before EditingChanged.
    SetEditing(active && (dataSource_->GetState() == dsEdit || dataSource_->GetState() == dsInsert ||
                          dataSource_->GetState() == dsSetKey) && !readOnly_);
}

void TDataLink::SetActive(bool v) {
    if (active_ == v) return;
    active_ = v;
    if (v) {
        // The window starts where the dataset's buffers start, with the active record inside.
        TDataSet* ds = GetDataSet();
        firstRecord_ = 0;
        // The window ends on the active record: with bufferCount_ 3 and active record 4,
        // firstRecord_ becomes 2, covering records 2 to 4.
        if (ds && ds->GetActiveRecord() >= bufferCount_) firstRecord_ = ds->GetActiveRecord() - bufferCount_ + 1;
    } else {
        firstRecord_ = 0;
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool v) {
    if (editing_ == v) return;
    editing_ = v;
    EditingChanged();
}

void TDataLink::SetReadOnly(bool v) {
    if (readOnly_ == v) return;
    readOnly_ = v;
    // ReadOnly only affects editing, so recomputing the state just turns EditingChanged on or off.
    UpdateState();
}

int TDataLink::GetActiveRecord() const {
    TDataSet* ds = GetDataSet();
    if (!active_ || !ds || dataSource_->GetState() == dsSetKey) return 0;
    // The record is relative to this link's window: dataset record 4 with firstRecord_ 2 reads 2.
    // In dsSetKey it is always 0.
    return ds->GetActiveRecord() - firstRecord_;
}

void TDataLink::SetActiveRecord(int v) {
    TDataSet* ds = GetDataSet();
    if (!active_ || !ds || dataSource_->GetState() == dsSetKey) return;
    ds->SetActiveRecordInternal(v + firstRecord_);
}

void TDataLink::SetBufferCount(int v) {
    // Counts below 1 become 1, matching MaxBufferCount's floor.
    if (v < 1) v = 1;
    if (v == bufferCount_) return;
    bufferCount_ = v;
    if (TDataSet* ds = GetDataSet()) {
        ds->UpdateBufferCount();
        // Keep the dataset's active record inside this link's window.
        int active = ds->GetActiveRecord();
        if (active < firstRecord_) firstRecord_ = active;
        // With firstRecord_ 0, bufferCount_ 2 and active record 3, firstRecord_ becomes 2.
        if (active > firstRecord_ + bufferCount_ - 1) firstRecord_ = active - bufferCount_ + 1;
        // A window running past the buffered records is pulled back: 5 buffered, bufferCount_ 4,
        // firstRecord_ 3, active 3 gives max(0, min(3, 1)) = 1.
        if (firstRecord_ > 0 && firstRecord_ + bufferCount_ > ds->BufferedRecordCount())
            firstRecord_ = std::max(0, std::min(active, ds->BufferedRecordCount() - bufferCount_));
    }
}

int TDataLink::GetRecordCount() const {
    TDataSet* ds = GetDataSet();
    if (!active_ || !ds) return 0;
    int n = ds->BufferedRecordCount();
    // An insert into an empty dataset still shows its one new row.
    if (ds->GetState() == dsInsert && n == 0) n = 1;
    n -= firstRecord_;
    // With 5 buffered, firstRecord_ 2 and bufferCount_ 2, n is 3 and is clamped to 2.
    return std::clamp(n, 0, bufferCount_);
}

bool TDataLink::Edit() {
    if (!readOnly_ && dataSource_) dataSource_->Edit();
    // The result is editing_ as it stands after the attempt; ReadOnly or AutoEdit can leave it
    // false.
    return editing_;
}

void TDataLink::UpdateRecord() {
    // While UpdateData writes fields back, the field and record changes it raises skip
    // RecordChanged; updating_ is reset on an exception too.
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

int TDataLink::MoveBy(int distance) {
    TDataSet* ds = GetDataSet();
    // A link with no dataset moves nowhere and answers 0.
    return ds ? ds->MoveBy(distance) : 0;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    if (event == deCheckBrowseMode) {  // sent before every move: the shortest way
        CheckBrowseMode();
        return;
    }
    switch (event) {
        case deFieldChange:
        case deRecordChange:
            if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
            break;
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange: {
            // info is the dataset's buffer shift. With shift 0, firstRecord_ 0, bufferCount_ 3 and
            // active 4, count is 2 and firstRecord_ becomes 2.
            int count = FollowActiveRecord(int(info));
            if (event == deDataSetChange) DataSetChanged();
            else if (event == deDataSetScroll) DataSetScrolled(count);
            else LayoutChanged();
            break;
        }
        case deUpdateRecord: UpdateRecord(); break;
        // info carries a TField**, so a link can clear the request it served.
        case deFocusControl: FocusControl(reinterpret_cast<TField**>(info)); break;
        default: break;
    }
}

// ---- TFieldDataLink ----

void TFieldDataLink::SetFieldName(const std::string& v) {
    if (fieldName_ == v) return;
    std::string old = fieldName_;
    fieldName_ = v;
    // An unknown name raises in UpdateField; the old name is restored and rebound before the
    // exception goes on.
    try {
        UpdateField();
    } catch (...) {
        fieldName_ = old;
        UpdateField();
        throw;
    }
}

void TFieldDataLink::UpdateField() {
    TField* f = nullptr;
    // A field is looked up only while active; an inactive link or an empty name binds no field.
    if (GetActive() && !fieldName_.empty()) {
        TDataSet* ds = GetDataSet();
        f = ds->FieldByName(fieldName_);  // an unknown name raises here
    }
    SetField(f);
}

void TFieldDataLink::SetField(TField* f) {
    if (f == field_) return;
    field_ = f;
    // Rebinding re-evaluates editing and reloads the control's data.
    EditingChanged();
    RecordChanged(nullptr);
}

bool TFieldDataLink::GetCanModify() const { return !GetReadOnly() && field_ && field_->GetCanModify(); }

bool TFieldDataLink::Edit() {
    // A link without a modifiable field never starts the dataset editing.
    if (GetCanModify()) TDataLink::Edit();
    return editing_;
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLink::EditingChanged() {
    // This class's editing_ is the base's editing combined with GetCanModify. A change clears
    // modified_, dropping a pending edit, before OnEditingChange.
    bool v = TDataLink::GetEditing() && GetCanModify();
    if (editing_ == v) return;
    editing_ = v;
    modified_ = false;
    if (OnEditingChange) OnEditingChange(this);
}

namespace {
TFieldDataLink::TFocusHook& FocusHook() {
    // One function-local hook serves every link, built on first use.
    static TFieldDataLink::TFocusHook hook;
    return hook;
}
}  // namespace

void TFieldDataLink::SetFocusHook(TFocusHook hook) { FocusHook() = std::move(hook); }

// The first link whose control takes the focus clears the request, so no other link acts on it.
void TFieldDataLink::FocusControl(TField** field) {
    if (field && *field && *field == field_ && control_ && FocusHook() && FocusHook()(control_)) *field = nullptr;
}

// A layout change may replace the dataset's fields, so the field is looked up by name again.
void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
    // A null field means the whole record. modified_ is cleared after OnDataChange, so the freshly
    // loaded value does not count as an edit.
    if (field == nullptr || field == field_) {
        if (OnDataChange) OnDataChange(this);
        modified_ = false;
    }
}

void TFieldDataLink::UpdateData() {
    // Nothing is written unless the control marked a change. OnUpdateData needs a bound field, yet
    // modified_ is cleared either way.
    if (modified_) {
        if (field_ && OnUpdateData) OnUpdateData(this);
        modified_ = false;
    }
}

}  // namespace vcl
