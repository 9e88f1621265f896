// TDataSet: states, the record-buffer window, navigation, editing, bookmarks and searching.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "data/db.h"
#include "rtl/sysutils.h"

namespace vcl {

// Keeps a dataset's cursor, its state and a sliding window of record buffers in step, and tells
// attached data sources about every change. The window is a ring of slots: bufferCount_ visible
// records plus one spare at place bufferCount_, with head_ as the ring's start. GetNextRecord and
// GetPriorRecord read from the cursor into the spare and rotate it in, and First, Last, MoveBy and
// Resync are built on them. currentRecord_ holds the window place the cursor stands on, or -1 when
// that is unknown, so SetCurrentRecord moves the cursor only when needed. Edit, Insert, Append,
// Post, Cancel and Delete wrap the Internal* hooks with Before/After events and finish with a
// Resync.
DBV_IMPLEMENT_CLASS(TDataSet)

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {}

TDataSet::~TDataSet() = default;

// Tears down in a fixed order: close first (IsDestroying suppresses the close events), then detach
// each data source, then cut every field loose from the dataset before the list is cleared.
void TDataSet::BeforeDestruction() {
    if (!IsDestroying()) Destroying();
    try {
        SetActive(false);
    } catch (...) {
        // Freeing never fails because an edit could not be posted: the pending edit is dropped.
    }
    while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
    // Iterates a copy of the list, so the loop is unaffected by anything that changes fields_;
    // clearing dataSet_ keeps each field from reaching the dataset once it is gone.
    for (TField* f : std::vector<TField*>(fields_.List())) f->dataSet_ = nullptr;
    fields_.Clear();
    inherited::BeforeDestruction();
}

void TDataSet::InactiveError() { DatabaseError("Cannot perform this operation on a closed dataset"); }
void TDataSet::CheckInactive() const {
    if (state_ != dsInactive) DatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::SetReadOnly(bool v) {
    readOnly_ = v;
}

// ---- open and close ----

void TDataSet::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
    // Only fields whose owner is Root are passed to Proc; fields owned by anything else are left
    // out.
    for (TField* f : fields_.List())
        if (f->Owner() == Root) Proc(f);
}

// While loading, SetActive only records the request in streamedActive_. The flag is cleared before
// SetActive(true) so that this call really opens.
void TDataSet::Loaded() {
    inherited::Loaded();
    if (streamedActive_) {
        streamedActive_ = false;
        SetActive(true);
    }
}

// Open means any state but dsInactive, and asking for the current state returns at once. Opening
// runs BeforeOpen, the cursor and buffers, the first window, dsBrowse, AfterOpen, then AfterScroll
// if there are records; any failure closes everything and rethrows. Closing skips its events while
// destroying.
void TDataSet::SetActive(bool v) {
    if (v == (state_ != dsInactive)) return;
    if (IsLoading()) {
        streamedActive_ = v;
        return;
    }
    if (v) {
        Do(BeforeOpen);
        // opening_ stays set for the cursor open and the first read; while it is set, AddField
        // accepts fields even though the dataset counts as open.
        opening_ = true;
        try {
            OpenCursorAndBuffers();
            // The first window is read before the state changes, so links that become
            // active already see the first records.
            ClearBuffers();
            InternalFirst();
            GetNextRecords();
            // After opening bof_ is always true, and eof_ is true only when the first read found
            // nothing, so IsEmpty is true for an empty result.
            bof_ = true;
            eof_ = recordCount_ == 0;
        } catch (...) {
            opening_ = false;
            CloseAll();
            throw;
        }
        opening_ = false;
        SetState(dsBrowse);
        Do(AfterOpen);
        if (!IsEmpty()) Do(AfterScroll);
    } else {
        if (!IsDestroying()) Do(BeforeClose);
        // The state goes inactive before CloseAll, so links that receive deUpdateState stop
        // reading records before their buffers are freed.
        SetState(dsInactive);
        CloseAll();
        if (!IsDestroying()) Do(AfterClose);
    }
}

// With no fields defined, default fields are created from fieldDefs_, and CloseAll frees them
// again; persistent fields are kept and bound by name. Each non-data field gets the next calc
// index (0, 1, 2, ...), which addresses every slot's Calc vector.
void TDataSet::OpenCursorAndBuffers() {
    InternalOpen();
    if (fields_.Count() == 0) {
        CreateFields();
        defaultFields_ = true;
    } else {
        defaultFields_ = false;
    }
    calcFieldCount_ = 0;
    for (TField* f : fields_.List()) {
        if (f->GetFieldKind() != fkData) f->SetCalcIndex(calcFieldCount_++);
        else {
            // Persistent fields bind to the definition of the same name.
            int i = fieldDefs_.IndexOf(f->GetFieldName());
            if (i < 0) DatabaseError("Field '" + f->GetFieldName() + "' not found");
            f->SetFieldNoInternal(fieldDefs_[i].FieldNo);
        }
    }
    // bufferCount_ is reset to 0 so SetBufferCount takes its grow path and allocates every slot.
    // For example, two sources wanting 1 and 5 buffers give 5 visible slots plus the spare.
    bufferCount_ = 0;
    SetBufferCount(std::max(1, [&] {
        int n = 1;
        for (TDataSource* ds : dataSources_) n = std::max(n, ds->MaxBufferCount());
        return n;
    }()));
}

// Used both for Close and for a failed open. It frees every slot, the spare included, empties the
// window, closes the cursor only if it is open, and frees default fields.
void TDataSet::CloseAll() {
    for (TSlot* s : slots_) {
        FreeRecordBuffer(s->Data);
        delete s;
    }
    slots_.clear();
    head_ = 0;
    bufferCount_ = recordCount_ = activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = eof_ = true;
    if (IsCursorOpen()) InternalClose();
    if (defaultFields_) DestroyDefaultFields();
    defaultFields_ = false;
}

void TDataSet::DestroyDefaultFields() {
    // Iterates a copy because Remove changes fields_ during the loop.
    for (TField* f : std::vector<TField*>(fields_.List())) {
        fields_.Remove(f);
        f->dataSet_ = nullptr;
        f->Free();
    }
}

void TDataSet::CreateFields() {
    for (int i = 0; i < fieldDefs_.Count(); ++i) fieldDefs_[i].CreateField(this, this);
}

TRecordBuffer TDataSet::AllocRecordBuffer() {
    // Allocates one zeroed byte more than GetBufferSize. A calloc failure is raised as
    // EOutOfMemory.
    auto* b = static_cast<char*>(std::calloc(size_t(GetBufferSize()) + 1, 1));
    if (!b) throw EOutOfMemory("Out of memory");
    return b;
}

// Takes the pointer by reference and nulls it, so a freed slot cannot be freed again.
void TDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    std::free(buffer);
    buffer = nullptr;
}

// ---- buffers ----

void TDataSet::SetBufferCount(int n) {
    if (n == bufferCount_) return;
    // Resizing works on the slots in window order.
    UnwindRing();
    if (n > bufferCount_) {
        // Grow: the spare slot stays last.
        size_t old = slots_.size();
        slots_.resize(size_t(n) + 1);
        for (size_t i = old; i < slots_.size(); ++i) {
            slots_[i] = new TSlot;
            slots_[i]->Data = AllocRecordBuffer();
            slots_[i]->Calc.assign(size_t(calcFieldCount_), Variant{});
        }
        bufferCount_ = n;
        // After growing in browse state, the window is filled after its last record and then
        // before its first. Records read in front move activeRecord_ and every link's firstRecord_
        // down by that count.
        if (recordCount_ > 0 && state_ == dsBrowse) {
            GetNextRecords();
            int added = GetPriorRecords();
            activeRecord_ += added;
            ShiftLinks(added);
        }
    } else {
        // Shrink: keep the active record inside the window by dropping records in front of it.
        int drop = std::max(0, activeRecord_ - (n - 1));
        // Each step carries the window's first slot to the last place, behind the spare.
        for (int i = 0; i < drop; ++i) MoveBuffer(0, int(slots_.size()) - 1);
        // Unwinds again because a first-to-last move only turns head_, and the resize below must
        // cut the tail in window order.
        UnwindRing();
        recordCount_ = std::max(0, recordCount_ - drop);
        activeRecord_ -= drop;
        if (currentRecord_ >= 0) currentRecord_ = currentRecord_ - drop;
        if (recordCount_ > n) recordCount_ = n;
        if (currentRecord_ < 0 || currentRecord_ >= recordCount_) currentRecord_ = -1;
        // Slots past place n are freed; the dropped records were moved to the end, so they are the
        // ones released.
        for (size_t i = size_t(n) + 1; i < slots_.size(); ++i) {
            FreeRecordBuffer(slots_[i]->Data);
            delete slots_[i];
        }
        slots_.resize(size_t(n) + 1);
        bufferCount_ = n;
        ShiftLinks(-drop);
    }
}

// Records added in front of the window (or dropped from it) move every link's window with them.
void TDataSet::ShiftLinks(int by) {
    if (by == 0) return;
    for (TDataSource* ds : dataSources_)
        for (TDataLink* l : ds->Links()) {
            l->firstRecord_ = std::max(0, l->firstRecord_ + by);
            int last = l->firstRecord_ + l->bufferCount_ - 1;
            if (activeRecord_ > last) l->firstRecord_ = activeRecord_ - l->bufferCount_ + 1;
            if (activeRecord_ < l->firstRecord_) l->firstRecord_ = activeRecord_;
        }
}

// Does nothing while closed, since opening sizes the window in OpenCursorAndBuffers. The window
// has at least one buffer, or the largest MaxBufferCount among the sources.
void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen() || state_ == dsInactive) return;
    int n = 1;
    for (TDataSource* ds : dataSources_) n = std::max(n, ds->MaxBufferCount());
    SetBufferCount(n);
}

// Puts the slots in window order from the vector's start.
void TDataSet::UnwindRing() {
    // After the rotate, window place i is slots_[i], and the spare is the last element.
    if (head_ == 0) return;
    std::rotate(slots_.begin(), slots_.begin() + long(head_), slots_.end());
    head_ = 0;
}

// Moves the slot at window place from to place to, the ones between shifting by one. The slots
// are a ring: a scroll step of a full window (the first slot to the end, or the last to the
// front) only turns the ring's start, whatever the window's size.
void TDataSet::ShiftSlot(int from, int to) {
    // n counts the spare, so place n-1 is the spare. Moves other than the two ring turns copy the
    // slots in between one place along; for example, moving from 4 to 1 shifts places 1..3 to 2..4
    // and puts the moved slot at 1.
    const int n = int(slots_.size());
    if (from == to) return;
    if (from == 0 && to == n - 1) {
        head_ = head_ + 1 == size_t(n) ? 0 : head_ + 1;
        return;
    }
    if (from == n - 1 && to == 0) {
        head_ = head_ == 0 ? size_t(n) - 1 : head_ - 1;
        return;
    }
    TSlot* moved = Slot(from);
    if (from < to)
        for (int i = from; i < to; ++i) SlotRef(i) = Slot(i + 1);
    else
        for (int i = from; i > to; --i) SlotRef(i) = Slot(i - 1);
    SlotRef(to) = moved;
}

// Unlike ShiftSlot, it keeps currentRecord_ on the same buffer. Example: moving from 4 to 1 with
// currentRecord_ 2 gives 3, because place 2's buffer moved to place 3.
void TDataSet::MoveBuffer(int from, int to) {
    if (from == to) return;
    ShiftSlot(from, to);
    // The cursor's record follows its buffer.
    if (currentRecord_ >= 0) {
        if (currentRecord_ == from) currentRecord_ = to;
        else if (from < to && currentRecord_ > from && currentRecord_ <= to) --currentRecord_;
        else if (from > to && currentRecord_ >= to && currentRecord_ < from) ++currentRecord_;
    }
}

// Marks the window empty without freeing slots; the slot contents stay but are no longer counted.
void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = eof_ = true;
}

// Makes a one-record window at place 0 with the cursor on it. The caller must already have put
// that record's data in slot 0.
void TDataSet::ActivateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = eof_ = false;
}

// Moves the cursor by the buffer's bookmark flag. A real or inserted record is found by its own
// data; a BOF or EOF placeholder sends the cursor to that end.
void TDataSet::SetCurrentRecord(int index) {
    if (currentRecord_ == index) return;
    TRecordBuffer b = Slot(index)->Data;
    switch (GetBookmarkFlag(b)) {
        case bfCurrent:
        case bfInserted: InternalSetToRecord(b); break;
        case bfBOF: InternalFirst(); break;
        case bfEOF: InternalLast(); break;
    }
    currentRecord_ = index;
}

// Skips an empty window, where no slot holds a record.
void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Reads the record after the window's last into the spare, first putting the cursor on that last
// record. If there is room, the spare rotates into place recordCount_; if the window is full, the
// ring turns. At the end it returns false with the cursor back on the last record.
inline bool TDataSet::GetNextRecord() {
    if (recordCount_ > 0 && currentRecord_ != recordCount_ - 1) SetCurrentRecord(recordCount_ - 1);
    int spare = bufferCount_;
    TGetResult r = GetRecord(Slot(spare)->Data, gmNext, true);
    if (r != grOK) {
        // The cursor went past the last buffered record.
        currentRecord_ = -1;
        if (recordCount_ > 0) SetCurrentRecord(recordCount_ - 1);
        return false;
    }
    // The cursor's record is set just below, so the slots move without tracking it.
    if (recordCount_ == 0) ActivateBuffers(), ShiftSlot(spare, 0);
    else if (recordCount_ < bufferCount_) ShiftSlot(spare, recordCount_), ++recordCount_;
    else head_ = Physical(1);  // a full window: the first record leaves, the new one (in the spare) takes the end
    // The cursor now stands on the new record, at the window's last place.
    currentRecord_ = recordCount_ - 1;
    if (calcFieldCount_ > 0) GetCalcFields(currentRecord_);
    return true;
}

// Mirrors GetNextRecord at the front: it reads the record before place 0 into the spare and makes
// it place 0, with the same failure handling.
bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0 && currentRecord_ != 0) SetCurrentRecord(0);
    int spare = bufferCount_;
    TGetResult r = GetRecord(Slot(spare)->Data, gmPrior, true);
    if (r != grOK) {
        currentRecord_ = -1;
        if (recordCount_ > 0) SetCurrentRecord(0);
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
        ShiftSlot(spare, 0);
    } else if (recordCount_ == bufferCount_) {
        head_ = Physical(bufferCount_);  // a full window: the new record (in the spare) leads, the last becomes the spare
    } else {
        ShiftSlot(spare, 0);
        if (recordCount_ < bufferCount_) ++recordCount_;
    }
    currentRecord_ = 0;
    if (calcFieldCount_ > 0) GetCalcFields(0);
    return true;
}

// Reads only while the window has room, so on a full window it reads nothing. Returns how many
// records were added.
int TDataSet::GetNextRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
    return n;
}

// Each record read in front pushes the others down one place, so callers add this count to
// activeRecord_.
int TDataSet::GetPriorRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
    return n;
}

// Field reads go to the buffer of the current state: the slot being calculated, the filter scratch
// record or the active slot. A closed dataset and an empty browse window return null.
TRecordBuffer TDataSet::GetActiveRecBuf() const {
    switch (state_) {
        case dsCalcFields: return calcBuffer_;
        case dsFilter: return filterBuffer_;
        case dsInactive: return nullptr;
        default:
            if (recordCount_ == 0 && state_ == dsBrowse) return nullptr;
            return ActiveBuffer();
    }
}

// Calculated values are kept per window slot, outside the record buffer. dsCalcFields addresses
// the slot being calculated and other states address the active record. Filter reads and fields
// with a negative CalcIndex get null. The Calc vector grows on demand if calcFieldCount_ rose
// after the slot was made.
Variant* TDataSet::CalcSlotValue(TField* field) {
    int i = field->CalcIndex();
    if (i < 0) return nullptr;
    int slot = state_ == dsCalcFields ? calcSlot_ : activeRecord_;
    if (state_ == dsFilter || slot < 0 || slot >= int(slots_.size())) return nullptr;
    auto& calc = Slot(slot)->Calc;
    if (calc.size() < size_t(calcFieldCount_)) calc.resize(size_t(calcFieldCount_));
    return &calc[size_t(i)];
}

// Out-of-range indexes are ignored; with an empty window only 0 is accepted.
void TDataSet::SetActiveRecordInternal(int i) {
    if (i >= 0 && i < std::max(1, recordCount_)) activeRecord_ = i;
}

// Works only in browse state with a record. The cursor is put on the active record first, so
// gmCurrent reads that record.
bool TDataSet::GetCurrentRecord(char* buffer) {
    if (recordCount_ == 0 || state_ != dsBrowse) return false;
    UpdateCursorPos();
    // The caller's buffer holds RecordSize bytes: the record is read into a whole buffer
    // (record plus the dataset's own trailer) and only the record is copied out.
    TRecordBuffer tmp = AllocRecordBuffer();
    bool ok = false;
    // tmp is freed on both paths; the catch frees it before rethrowing.
    try {
        ok = GetRecord(tmp, gmCurrent, false) == grOK;
        if (ok) std::memcpy(buffer, tmp, size_t(GetRecordSizeValue()));
    } catch (...) {
        FreeRecordBuffer(tmp);
        throw;
    }
    FreeRecordBuffer(tmp);
    return ok;
}

// ---- state and events ----

void TDataSet::SetState(TDataSetState v) {
    if (state_ == v) return;
    state_ = v;
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

// Returns the old state for RestoreState; sends no event and leaves modified_ as it is.
TDataSetState TDataSet::SetTempState(TDataSetState v) {
    TDataSetState old = state_;
    state_ = v;
    return old;
}

void TDataSet::RestoreState(TDataSetState v) { state_ = v; }

// A data field's change marks the record modified_ and, in edit or insert, recalculates the
// calculated fields. The event is then passed to the sources unless controls are disabled.
void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
    switch (event) {
        case deFieldChange: {
            // For deFieldChange, info carries the TField pointer.
            auto* f = reinterpret_cast<TField*>(info);
            if (f && f->GetFieldKind() == fkData && state_ != dsSetKey) {
                // A changed data field recalculates the record's calculated fields.
                if (autoCalcFields_ && HasCalcFields() && (state_ == dsEdit || state_ == dsInsert)) GetCalcFields(activeRecord_);
                modified_ = true;
            }
            if (f) f->Change();
            break;
        }
        case dePropertyChange:
        case deFieldListChange: break;
        default: break;
    }
    if (disableCount_ > 0) {
        // While controls are disabled only the inactive state and the writes of pending edits
        // reach the links; a layout change is remembered for EnableControls.
        if (event == deUpdateRecord || (event == deUpdateState && state_ == dsInactive)) NotifySources(event, info);
        else if (event == deLayoutChange || (event == deUpdateState && state_ == dsInactive)) enableEvent_ = deLayoutChange;
        return;
    }
    NotifySources(event, info);
}

// The per-step events skip DataEvent's dispatch; what each source and link receives, and in
// which order, is what DataEvent delivers.
inline void TDataSet::CheckBrowseModeEvent() {
    if (disableCount_ > 0) return;
    if (dataSources_.size() == 1) {
        dataSources_[0]->CheckBrowseModeEvent();
        return;
    }
    NotifySources(deCheckBrowseMode, 0);
}

inline void TDataSet::ScrollEvent(int distance) {
    if (disableCount_ > 0) return;
    if (dataSources_.size() == 1) {
        dataSources_[0]->ScrollEvent(distance);
        return;
    }
    NotifySources(deDataSetScroll, distance);
}

void TDataSet::NotifySources(TDataEvent event, intptr_t info) {
    // A source that detaches itself in its handler does not make the next one miss the event.
    if (dataSources_.size() == 1) {
        dataSources_[0]->DataEvent(event, info);  // the common case, on every scroll step
        return;
    }
    for (size_t i = 0; i < dataSources_.size();) {
        TDataSource* ds = dataSources_[i];
        ds->DataEvent(event, info);
        // Advances only if the same source is still at i. Example: with sources A, B and C, if A
        // detaches while handling the event, B moves to index 0 and is handled next.
        if (i < dataSources_.size() && dataSources_[i] == ds) ++i;
    }
}

// Calls nest by count. The first call records the state and sets the pending event to
// deDataSetChange, so the final EnableControls refreshes the links once.
void TDataSet::DisableControls() {
    if (disableCount_++ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
}

// Extra calls are ignored. The last call sends deUpdateState if the state changed in the meantime,
// then the remembered event unless the dataset was or is inactive.
void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0) {
        if (state_ != disableState_) NotifySources(deUpdateState, 0);
        if (disableState_ != dsInactive && state_ != dsInactive) NotifySources(enableEvent_, 0);
    }
}

// Each added or removed source resizes the window to the largest MaxBufferCount among the sources,
// at least 1.
void TDataSet::AddDataSource(TDataSource* ds) {
    dataSources_.push_back(ds);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* ds) {
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), ds), dataSources_.end());
    UpdateBufferCount();
}

// A field already in the list is ignored. An open dataset accepts new fields only while opening.
void TDataSet::AddField(TField* f) {
    if (fields_.IndexOf(f) >= 0) return;
    if (state_ != dsInactive && !opening_) DatabaseError("Cannot perform this operation on an open dataset");
    fields_.Add(f);
    f->dataSet_ = this;
}

void TDataSet::RemoveField(TField* f) {
    fields_.Remove(f);
    f->dataSet_ = nullptr;
}

// ---- navigation ----

void TDataSet::First() {
    CheckBrowseMode();
    Do(BeforeScroll);
    ClearBuffers();
    try {
        InternalFirst();
        if (GetNextRecord()) {
            GetNextRecords();
        }
    } catch (...) {
        bof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    bof_ = true;
    eof_ = recordCount_ == 0;
    DataEvent(deDataSetChange, 0);
    Do(AfterScroll);
}

// Fills the window backward from the last record. Each record read in front raises activeRecord_,
// so the active record ends on the window's last place, with eof_ set.
void TDataSet::Last() {
    CheckBrowseMode();
    Do(BeforeScroll);
    ClearBuffers();
    try {
        InternalLast();
        if (GetPriorRecord()) {
            activeRecord_ += GetPriorRecords();
        }
    } catch (...) {
        eof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    eof_ = true;
    bof_ = recordCount_ == 0;
    DataEvent(deDataSetChange, 0);
    Do(AfterScroll);
}

// Moves inside the window where it can and reads past its ends otherwise, counting in scroll how
// far the window's contents moved. Returns the distance covered; for example, MoveBy(5) with only
// 3 records after the active one returns 3 and sets eof_.
int TDataSet::MoveBy(int distance) {
    // CheckBrowseMode, without its calls in the common case of a dataset in browse state.
    if (state_ == dsBrowse) {
        CheckBrowseModeEvent();
        if (state_ != dsBrowse) EndEditing();
    } else {
        CheckBrowseMode();
    }
    int result = 0;
    Do(BeforeScroll);
    // When already at the end in the asked direction, or when distance is 0, nothing moves and no
    // scroll event is sent, but BeforeScroll has still fired.
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = eof_ = false;
        int oldCount = recordCount_;
        int scroll = 0;
        try {
            while (distance > 0) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    // shift is 1 only when the window is full, because only then does a read push
                    // a record out. Forward reads move the contents up (scroll goes negative) and
                    // backward reads move them down.
                    int shift = recordCount_ < bufferCount_ ? 0 : 1;
                    if (GetNextRecord()) {
                        scroll -= shift;
                        activeRecord_ = recordCount_ - 1;
                    } else {
                        eof_ = true;
                        break;
                    }
                }
                --distance;
                ++result;
            }
            while (distance < 0) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    int shift = recordCount_ < bufferCount_ ? 0 : 1;
                    if (GetPriorRecord()) {
                        scroll += shift;
                        activeRecord_ = 0;
                    } else {
                        bof_ = true;
                        break;
                    }
                }
                ++distance;
                --result;
            }
        } catch (...) {
            if (recordCount_ != oldCount) DataEvent(deDataSetChange, 0);
            else DataEvent(deDataSetScroll, scroll);
            throw;
        }
        if (recordCount_ == 0) bof_ = eof_ = true;
        // A changed record count means the window grew rather than slid, so the links get a full
        // deDataSetChange instead of a scroll.
        if (recordCount_ != oldCount) DataEvent(deDataSetChange, 0);
        else ScrollEvent(scroll);
        Do(AfterScroll);
    }
    return result;
}

// An insert is never empty, even in a dataset with no records, because the new record is shown.
bool TDataSet::IsEmpty() const {
    return state_ != dsInsert && bof_ && eof_;
}

// Rebuilds the window around the cursor's record. The record is read into the spare and made place
// 0; up to count records are read before it, then the window is filled after it and topped up
// before it if the end left room. rmExact demands that exact record; otherwise the next or prior
// record stands in, and if none exists the window is emptied.
void TDataSet::Resync(TResyncModes mode) {
    int spare = bufferCount_;
    TRecordBuffer b = Slot(spare)->Data;
    if (mode.Contains(rmExact)) {
        CursorPosChanged();
        if (GetRecord(b, gmCurrent, true) != grOK) DatabaseError("Record not found or changed by another user");
    } else if (GetRecord(b, gmCurrent, false) != grOK && GetRecord(b, gmNext, false) != grOK &&
               GetRecord(b, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // Example: bufferCount_ 7 with rmCenter reads 3 records above, so the record lands at place 3.
    // Without rmCenter it keeps its old active place.
    int count = mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
    MoveBuffer(spare, 0);
    ActivateBuffers();
    GetCalcFields(0);
    try {
        while (count > 0 && GetPriorRecord()) {
            ++activeRecord_;
            --count;
        }
        GetNextRecords();
        activeRecord_ += GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    // A cursor that someone moved (CursorPosChanged) stays where it was put; otherwise it
    // is first brought to the active record.
    if (currentRecord_ >= 0) UpdateCursorPos();
    InternalRefresh();
    Resync(TResyncModes{});
}

// ---- editing ----

void TDataSet::CheckOperation(void (TDataSet::*op)(), const TDataSetErrorEvent& handler) {
    for (;;) {
        try {
            (this->*op)();
            return;
        } catch (EDatabaseError& e) {
            TDataAction action = daFail;
            if (handler) handler(this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) Abort();
        }
    }
}

// Does nothing if already editing, and an empty dataset inserts instead. Calculated fields are
// refreshed before the state becomes dsEdit.
void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
    Do(BeforeEdit);
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalEdit, OnEditError);
    GetCalcFields(activeRecord_);
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    Do(AfterEdit);
}

// Shared start of Insert and Append: settle any pending edit, refuse a dataset that cannot be
// modified, then fire BeforeInsert and BeforeScroll.
void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
    Do(BeforeInsert);
    Do(BeforeScroll);
}

// If OnNewRecord throws, the insert is undone by returning to browse and resyncing. modified_ is
// cleared after OnNewRecord, so values set there alone leave the record unmodified, and EndEditing
// would cancel it.
void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        SetState(dsBrowse);
        Resync(TResyncModes{});
        throw;
    }
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    Do(AfterInsert);
    Do(AfterScroll);
}

void TDataSet::DoOnNewRecord() { Do(OnNewRecord); }

// Initializes the buffer through InternalInitRecord, empties the calculated values of the slot
// holding it (found by comparing buffer pointers) and flags it as inserted.
void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    int slot = -1;
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i]->Data == buffer) slot = int(i);
    if (slot >= 0) slots_[size_t(slot)]->Calc.assign(size_t(calcFieldCount_), Variant{});  // a physical index
    SetBookmarkFlag(buffer, bfInserted);
}

// The spare slot is moved to the active place to hold the new record. The new record copies the
// old active record's bookmark, so Cancel can find its place; a current record's flag becomes
// bfInserted, and an end placeholder keeps its flag.
void TDataSet::Insert() {
    BeginInsertAppend();
    TBookmark old = recordCount_ > 0 ? GetBookmarkData(ActiveBuffer()) : TBookmark{};
    TBookmarkFlag oldFlag = recordCount_ > 0 ? GetBookmarkFlag(ActiveBuffer()) : bfBOF;
    UpdateCursorPos();
    // The new record takes the active position; the records below move down one buffer.
    MoveBuffer(bufferCount_, activeRecord_);
    // If the cursor's buffer was pushed into the spare place, it is no longer in the window.
    if (currentRecord_ >= bufferCount_) currentRecord_ = -1;
    TRecordBuffer b = ActiveBuffer();
    // With an empty window the new record goes to place 0.
    if (recordCount_ == 0) activeRecord_ = 0, b = Slot(0)->Data;
    InitRecord(b);
    if (recordCount_ == 0) {
        SetBookmarkFlag(b, bfBOF);
    } else {
        SetBookmarkData(b, old);
        SetBookmarkFlag(b, oldFlag == bfCurrent ? bfInserted : oldFlag);
    }
    // A full window keeps its count, because its last record was pushed into the spare place.
    if (recordCount_ < bufferCount_) ++recordCount_;
    InternalInsert();
    EndInsertAppend();
}

// Rebuilds the window with the new record, flagged bfEOF, at place 0 and the cursor at the last
// record. It then reads the records before it, so the new record ends on the window's last place.
void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    InternalLast();
    TRecordBuffer b = Slot(0)->Data;
    InitRecord(b);
    SetBookmarkFlag(b, bfEOF);
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
    activeRecord_ += GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

// deUpdateRecord lets links write pending control edits into the fields; DataEvent passes it on
// even while controls are disabled.
void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode");
    DataEvent(deUpdateRecord, 0);
}

// Stops at the first required, writable data field that is null: it focuses that field and raises.
void TDataSet::CheckRequiredFields() {
    for (TField* f : fields_.List())
        if (f->GetRequired() && !f->GetReadOnly() && f->GetFieldKind() == fkData && f->IsNull()) {
            f->FocusControl();
            DatabaseError("Field '" + f->GetDisplayName() + "' must have a value");
        }
}

// Post in dsSetKey only returns to browse. For an edit or insert, the links are told to finish,
// BeforePost fires and InternalPost runs with OnPostError handling; then the state returns to
// browse and a resync makes the window show the posted record.
void TDataSet::Post() {
    UpdateRecord();
    if (state_ == dsEdit || state_ == dsInsert) {
        DataEvent(deCheckBrowseMode, 0);
        Do(BeforePost);
        // For an edit the cursor must stand on the edited record; an insert has no cursor record
        // to set.
        if (state_ == dsEdit) UpdateCursorPos();
        CheckOperation(&TDataSet::InternalPost, OnPostError);
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync(TResyncModes{});
        Do(AfterPost);
    } else if (state_ == dsSetKey) {
        SetState(dsBrowse);
    }
}

// Ends an edit or insert without saving and resyncs. A key edit in dsSetKey returns to browse.
void TDataSet::Cancel() {
    if (state_ == dsEdit || state_ == dsInsert) {
        DataEvent(deCheckBrowseMode, 0);
        Do(BeforeCancel);
        bool wasEdit = state_ == dsEdit;
        if (wasEdit) UpdateCursorPos();
        InternalCancel();  // also for an insert: the cursor drops its new record
        FreeFieldBuffers();
        if (!wasEdit) {
            // The inserted buffer leaves the window; the cursor stands on the record it was
            // inserted before (or at an end).
            CursorPosChanged();
            // The inserted buffer carries the copied bookmark and flag, which put the cursor back
            // before Resync rebuilds the window around it.
            TRecordBuffer b = ActiveBuffer();
            TBookmarkFlag flag = GetBookmarkFlag(b);
            if (flag == bfEOF) InternalLast();
            else if (flag == bfBOF) InternalFirst();
            else InternalSetToRecord(b);
        }
        SetState(dsBrowse);
        Resync(TResyncModes{});
        Do(AfterCancel);
    } else if (state_ == dsSetKey) {
        InternalCancel();  // a key buffer goes back to what it held before
        SetState(dsBrowse);
    }
}

// Deleting an unposted insert or a key is just a Cancel. Otherwise the cursor is put on the active
// record, InternalDelete runs with OnDeleteError handling, and Resync rebuilds the window on
// whichever record the cursor is left on.
void TDataSet::Delete() {
    CheckActive();
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset");
    DataEvent(deCheckBrowseMode, 0);
    Do(BeforeDelete);
    Do(BeforeScroll);
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(TResyncModes{});
    Do(AfterDelete);
    Do(AfterScroll);
}

// Raises if the dataset is closed. Otherwise the links flush their edits (deCheckBrowseMode) and
// the pending edit is posted or cancelled, so that navigation starts from browse state.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    CheckBrowseModeEvent();
    EndEditing();
}

// Posts or cancels a pending edit (after the links had their say).
void TDataSet::EndEditing() {
    switch (state_) {
        case dsEdit:
        case dsInsert:
            UpdateRecord();
            if (modified_) Post();
            else Cancel();
            break;
        case dsSetKey: Post(); break;
        default: break;
    }
}

// ---- calculated fields ----

void TDataSet::GetCalcFields(int slot) {
    if (calcFieldCount_ == 0 || slot < 0) return;
    TDataSetState old = SetTempState(dsCalcFields);
    TRecordBuffer oldBuf = calcBuffer_;
    int oldSlot = calcSlot_;
    calcBuffer_ = Slot(slot)->Data;
    calcSlot_ = slot;
    try {
        CalculateFields(slot);
    } catch (...) {
        calcBuffer_ = oldBuf;
        calcSlot_ = oldSlot;
        RestoreState(old);
        throw;
    }
    calcBuffer_ = oldBuf;
    calcSlot_ = oldSlot;
    RestoreState(old);
}

// Starts from all-null calculated values, fills each lookup field by searching its lookup dataset
// with the values of its key fields, then runs OnCalcFields. A lookup is skipped when its dataset
// is missing or closed, or when any key value is null.
void TDataSet::CalculateFields(int slot) {
    auto& calc = Slot(slot)->Calc;
    calc.assign(size_t(calcFieldCount_), Variant{});
    for (TField* f : fields_.List()) {
        if (f->GetFieldKind() != fkLookup) continue;
        TDataSet* lds = f->GetLookupDataSet();
        if (!lds || !lds->GetActive()) continue;
        std::vector<Variant> keys;
        bool anyNull = false;
        for (const std::string& n : SplitFieldNames(f->GetKeyFields())) {
            Variant v = FieldByName(n)->GetValue();
            anyNull = anyNull || VarIsNull(v);
            keys.push_back(v);
        }
        if (anyNull || keys.empty()) continue;
        calc[size_t(f->CalcIndex())] = lds->Lookup(f->GetLookupKeyFields(), keys, f->GetLookupResultField());
    }
    Do(OnCalcFields);
}

// ---- bookmarks ----

TBookmark TDataSet::GetBookmark() {
    if (state_ == dsInactive || recordCount_ == 0) return {};
    TRecordBuffer b = ActiveBuffer();
    if (GetBookmarkFlag(b) != bfCurrent) return {};
    return GetBookmarkData(b);
}

// An empty bookmark is ignored. Otherwise the window is rebuilt with the record centered, and
// Resync raises if that exact record is not found.
void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    CheckBrowseMode();
    Do(BeforeScroll);
    InternalGotoBookmark(bookmark);
    Resync(TResyncModes{rmExact, rmCenter});
    Do(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }
// Compares bytes, then length, so a prefix sorts first and an empty bookmark sorts below any
// other. The result is always -1, 0 or 1.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    if (a.empty() && b.empty()) return 0;
    if (a.empty()) return -1;
    if (b.empty()) return 1;
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c == 0) c = int(a.size()) - int(b.size());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- searching ----

// Walks the cursor from the first record, reading each into a scratch buffer under the filter
// state, until matches answers true. The cursor stays on the match; the buffered window is
// not touched (the caller resyncs or puts the cursor back).
bool TDataSet::FindRecordWhere(const std::function<bool()>& matches) {
    // The temporary state and filterBuffer_ send every field read inside matches to the scratch
    // record. Both are restored and the scratch is freed on every path.
    TRecordBuffer scratch = AllocRecordBuffer();
    TDataSetState old = SetTempState(dsFilter);
    TRecordBuffer oldFilter = filterBuffer_;
    filterBuffer_ = scratch;
    bool found = false;
    try {
        CursorPosChanged();
        InternalFirst();
        while (GetRecord(scratch, gmNext, true) == grOK) {
            if (matches()) {
                found = true;
                break;
            }
        }
    } catch (...) {
        filterBuffer_ = oldFilter;
        RestoreState(old);
        FreeRecordBuffer(scratch);
        throw;
    }
    filterBuffer_ = oldFilter;
    RestoreState(old);
    FreeRecordBuffer(scratch);
    return found;
}

namespace {

// Null matches only null. Strings, blobs and string search values are compared as text, and
// loPartialKey cuts the field's text to the search length, so 'Smithson' matches 'Smith'. Other
// types are compared after Normalize converts the search value.
bool MatchValue(TField* f, const Variant& want, TLocateOptions options) {
    Variant have = f->GetValue();
    if (VarIsNull(want) || VarIsNull(have)) return VarIsNull(want) && VarIsNull(have);
    bool ci = options.Contains(loCaseInsensitive);
    if (f->GetDataType() == ftString || f->IsBlob() || std::holds_alternative<std::string>(want)) {
        std::string a = f->GetAsString(), b = VarToStr(want);
        if (options.Contains(loPartialKey)) a = a.substr(0, std::min(a.size(), b.size()));
        return ci ? SameText(a, b) : a == b;
    }
    return VarEquals(have, f->Normalize(want), ci);
}
}  // namespace

// Raises when the number of key fields and values differ. On a match the window is rebuilt
// centered on that record, and found_ always records the outcome.
bool TDataSet::Locate(const std::string& keyFields, const std::vector<Variant>& keyValues,
                      TLocateOptions options) {
    CheckBrowseMode();
    std::vector<TField*> fields;
    for (const std::string& n : SplitFieldNames(keyFields)) fields.push_back(FieldByName(n));
    if (fields.size() != keyValues.size()) DatabaseError("Wrong number of key values");
    UpdateCursorPos();
    bool ok = FindRecordWhere([&] {
        for (size_t i = 0; i < fields.size(); ++i)
            if (!MatchValue(fields[i], keyValues[i], options)) return false;
        return true;
    });
    found_ = ok;
    if (ok) {
        Do(BeforeScroll);
        Resync(TResyncModes{rmExact, rmCenter});
        Do(AfterScroll);
    } else {
        // Nothing matched: the dataset stays on its record.
        CursorPosChanged();
        UpdateCursorPos();
    }
    return ok;
}

// Works like Locate but leaves the dataset where it is: the first exact match's result field is
// captured inside the search, and the cursor is then put back. With no match the result is a
// default Variant.
Variant TDataSet::Lookup(const std::string& keyFields, const std::vector<Variant>& keyValues,
                         const std::string& resultFields) {
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert) CheckBrowseMode();
    std::vector<TField*> fields;
    for (const std::string& n : SplitFieldNames(keyFields)) fields.push_back(FieldByName(n));
    if (fields.size() != keyValues.size()) DatabaseError("Wrong number of key values");
    TField* result = FieldByName(resultFields);
    Variant value;
    UpdateCursorPos();
    bool ok = FindRecordWhere([&] {
        for (size_t i = 0; i < fields.size(); ++i)
            if (!MatchValue(fields[i], keyValues[i], TLocateOptions{})) return false;
        value = result->GetValue();
        return true;
    });
    (void)ok;
    // The cursor goes back to the dataset's record; the window is unchanged.
    CursorPosChanged();
    UpdateCursorPos();
    return value;
}

// ---- field access ----

Variant TDataSet::GetFieldValues(std::string_view names) const { return FieldByName(names)->GetValue(); }
void TDataSet::SetFieldValues(std::string_view names, const Variant& v) { FieldByName(names)->SetValue(v); }

// Reports the names of the field objects if any exist. Otherwise it reports the field definitions,
// first loading them when the dataset is closed and has none.
void TDataSet::GetFieldNames(std::vector<std::string>& out) {
    out.clear();
    if (fields_.Count() > 0) {
        for (TField* f : fields_.List()) out.push_back(f->GetFieldName());
    } else {
        if (fieldDefs_.Count() == 0 && state_ == dsInactive) InternalInitFieldDefs();
        for (int i = 0; i < fieldDefs_.Count(); ++i) out.push_back(fieldDefs_[i].Name);
    }
}

// Only calculated values kept in slots are served here; any other field gives an empty Variant and
// false. true means a non-null value.
bool TDataSet::GetFieldData(TField* field, Variant& value) {
    if (Variant* v = CalcSlotValue(field)) {
        value = *v;
        return !VarIsNull(value);
    }
    value = Variant{};
    return false;
}

void TDataSet::SetFieldData(TField* field, const Variant& value) {
    if (Variant* v = CalcSlotValue(field)) *v = value;
}

// Blob data is the field's stored value, taken as text.
void TDataSet::GetBlobData(TField* field, std::string& out) {
    Variant v;
    GetFieldData(field, v);
    out = VarToStr(v);
}

void TDataSet::SetBlobData(TField* field, const std::string& data) { field->SetValue(data); }

std::unique_ptr<TBlobStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    return std::make_unique<TBlobStream>(field, mode);
}

// ---- filters ----

void TDataSet::SetFilter(const std::string& text) {
    filterText_ = text;
    if (state_ != dsInactive && filtered_) {
        FilterChanged();
        First();
    }
}

// Turning the filter on or off re-applies it on an open dataset and moves to the first record.
void TDataSet::SetFiltered(bool v) {
    if (filtered_ == v) return;
    filtered_ = v;
    if (state_ != dsInactive) {
        FilterChanged();
        First();
    }
}

void TDataSet::SetFilterOptions(TFilterOptions v) {
    filterOptions_ = v;
    if (state_ != dsInactive && filtered_) {
        FilterChanged();
        First();
    }
}

// ---- blob stream ----

TBlobStream::TBlobStream(TField* field, TBlobStreamMode mode) : field_(field), mode_(mode) {
    TDataSet* ds = field->GetDataSet();
    if (mode != bmRead) {
        if (field->GetReadOnly()) DatabaseError("Field '" + field->GetDisplayName() + "' cannot be modified");
        if (ds->GetState() != dsEdit && ds->GetState() != dsInsert)
            DatabaseError("Dataset not in edit or insert mode");
    }
    if (mode != bmWrite) data_ = field->GetAsString();
    else modified_ = true;
}

// Writes the text back only when it changed and the mode allows writing. An exception from
// SetAsString is caught here and does not leave the destructor.
TBlobStream::~TBlobStream() {
    if (modified_ && mode_ != bmRead) {
        try {
            field_->SetAsString(data_);
        } catch (...) {
        }
    }
}

// Reads from pos_, at most what remains: with 10 bytes held and pos_ at 8, asking for 5 returns 2.
int TBlobStream::Read(void* buffer, int count) {
    if (count <= 0 || pos_ >= int64_t(data_.size())) return 0;
    int n = int(std::min<int64_t>(count, int64_t(data_.size()) - pos_));
    std::memcpy(buffer, data_.data() + pos_, size_t(n));
    pos_ += n;
    return n;
}

// Writing past the end grows data_; if pos_ is beyond the end, the gap is filled with zero bytes.
int TBlobStream::Write(const void* buffer, int count) {
    if (mode_ == bmRead) throw EStreamError("Stream write error");
    if (count <= 0) return 0;
    if (size_t(pos_) + size_t(count) > data_.size()) data_.resize(size_t(pos_) + size_t(count));
    std::memcpy(data_.data() + pos_, buffer, size_t(count));
    pos_ += count;
    modified_ = true;
    return count;
}

}  // namespace vcl
