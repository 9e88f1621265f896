#include "bde/cursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bde {

uint32_t TDbfBlob::Read(uint32_t offset, uint32_t length, void* out) const {
    if (offset >= bytes_.size()) return 0;
    uint32_t n = std::min<uint32_t>(length, uint32_t(bytes_.size() - offset));
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
}

TDbfCursor::TDbfCursor(std::shared_ptr<TDbfTable> table) : table_(std::move(table)) {
    scratch_.resize(table_->RecordLength());
}

// Whether record n is shown: it is read into b where the answer needs it, and always when copy.
inline bool TDbfCursor::Shown(uint32_t n, uint8_t* b, bool copy) {
    if (showDeleted_ && !filter_) {
        if (copy) table_->ReadRecord(n, b);
        return true;
    }
    table_->ReadRecord(n, b);
    if (!showDeleted_ && b[0] == '*') return false;
    return !filter_ || filter_(b, n);
}

bool TDbfCursor::Visible(uint32_t n) { return Shown(n, scratch_.data(), false); }

uint32_t TDbfCursor::PeekAhead(uint8_t* records, uint32_t* recNos, uint32_t max) {
    if (!ReadsAhead() || state_ == TState::Eof) return 0;
    const size_t size = table_->RecordLength();
    const uint32_t count = table_->RecordCount();
    uint32_t n = state_ == TState::Bof ? 1 : cur_ + 1, got = 0;
    while (got < max && n <= count) {
        // A run of records as the file holds them, the hidden ones then squeezed out.
        uint8_t* run = records + size_t(got) * size;
        const uint32_t k = table_->ReadRecords(n, std::min(max - got, count - n + 1), run);
        for (uint32_t i = 0; i < k; ++i, ++n) {
            uint8_t* rec = run + size_t(i) * size;
            if (!showDeleted_ && rec[0] == '*') continue;
            uint8_t* to = records + size_t(got) * size;
            if (to != rec) std::memmove(to, rec, size);
            recNos[got++] = n;
        }
    }
    return got;
}

// An ordered step tests records of its own: the one it lands on is read for the caller after.
DBIResult TDbfCursor::Landed(DBIResult r, uint8_t* record) {
    if (r == DBIERR_NONE && record) table_->ReadRecord(cur_, record);
    return r;
}

void TDbfCursor::SetToBegin() {
    state_ = TState::Bof;
    cur_ = 0;
}

void TDbfCursor::SetToEnd() {
    if (!table_->Exclusive()) table_->Refresh();
    state_ = TState::Eof;
    cur_ = table_->RecordCount() + 1;
}

DBIResult TDbfCursor::First() {
    if (!table_->Exclusive()) table_->Refresh();
    SetToBegin();
    return Next();
}

DBIResult TDbfCursor::Last() {
    SetToEnd();
    return Prior();
}

DBIResult TDbfCursor::Next(uint8_t* record) {
    if (order_ || flipped_) {
        if (state_ == TState::Eof) return DBIERR_EOF;
        return Landed(StepOrdered(1, state_ == TState::Bof), record);
    }
    if (state_ == TState::Eof) return DBIERR_EOF;
    uint32_t n = state_ == TState::Bof ? 1 : cur_ + 1;
    uint8_t* const b = record ? record : scratch_.data();
    for (;;) {
        for (; n <= table_->RecordCount(); ++n)
            if (Shown(n, b, record)) {
                cur_ = n;
                state_ = TState::On;
                return DBIERR_NONE;
            }
        // Another process may have appended since the count was read.
        if (table_->Exclusive() || table_->Refresh() < n) break;
    }
    state_ = TState::Eof;
    cur_ = table_->RecordCount() + 1;
    return DBIERR_EOF;
}

DBIResult TDbfCursor::Prior(uint8_t* record) {
    if (order_ || flipped_) {
        if (state_ == TState::Bof) return DBIERR_BOF;
        return Landed(StepOrdered(-1, state_ == TState::Eof), record);
    }
    if (state_ == TState::Bof) return DBIERR_BOF;
    uint32_t n = std::min(cur_, table_->RecordCount() + 1);
    uint8_t* const b = record ? record : scratch_.data();
    while (n > 1) {
        --n;
        if (Shown(n, b, record)) {
            cur_ = n;
            state_ = TState::On;
            return DBIERR_NONE;
        }
    }
    SetToBegin();
    return DBIERR_BOF;
}

DBIResult TDbfCursor::SetToRecordNo(uint32_t n) {
    if (n < 1) {
        SetToBegin();
        return DBIERR_BOF;
    }
    if (n > table_->RecordCount() && !table_->Exclusive()) table_->Refresh();
    if (n > table_->RecordCount()) {
        state_ = TState::Eof;
        cur_ = table_->RecordCount() + 1;
        return DBIERR_EOF;
    }
    if (!Visible(n)) return DBIERR_KEYORRECDELETED;
    cur_ = n;
    state_ = TState::On;
    if (order_ && Paged()) {
        // In the order only when the tag holds the record's entry (a unique tag holds one record
        // per key; a FOR condition may refuse it).
        offOrder_ = !order_->KeyOfRecord(n, curKey_) || !WalkToEntry(n);
    } else if (order_) {
        pos_ = order_->PositionOfRecord(n);
        offOrder_ = pos_ >= order_->KeyCount();
        if (!offOrder_) curKey_ = order_->KeyAt(pos_);
    }
    return DBIERR_NONE;
}

DBIResult TDbfCursor::GetRecord(TDbfRecord& into) {
    if (state_ == TState::Bof) return DBIERR_BOF;
    if (state_ == TState::Eof) return DBIERR_EOF;
    into.Load(cur_);
    return DBIERR_NONE;
}

uint32_t TDbfCursor::RecordCount() {
    if (!table_->Exclusive()) table_->Refresh();
    return table_->RecordCount();
}

uint32_t TDbfCursor::ExactRecordCount() {
    uint32_t total = RecordCount();
    if (showDeleted_ && !filter_) return total;
    uint32_t n = 0;
    for (uint32_t i = 1; i <= total; ++i)
        if (Visible(i)) ++n;
    return n;
}

void TDbfCursor::RequireRecord() const {
    if (state_ != TState::On) RaiseError(DBIERR_NOCURRREC, "No current record");
}

void TDbfCursor::Append(TDbfRecord& record) {
    record.MakeNew();
    uint32_t n = table_->Post(record);
    cur_ = n;
    state_ = TState::On;
}

void TDbfCursor::Modify(TDbfRecord& record) {
    RequireRecord();
    if (record.RecNo() != cur_)
        RaiseError(DBIERR_INVALIDPARAM, "The record buffer does not hold the current record");
    table_->Post(record);
}

void TDbfCursor::Delete() {
    RequireRecord();
    table_->SetDeleted(cur_, true);
}

void TDbfCursor::Undelete() {
    RequireRecord();
    table_->SetDeleted(cur_, false);
}

// ====================================================================== order

void TDbfCursor::SetOrder(std::shared_ptr<TIndexTag> tag) {
    if (tag) tag->CheckUsable();  // a damaged index is reported here, not at the first move
    walk_.walk.reset();
    if (tag) walk_.walk = std::make_unique<TIndexPageWalk>(tag);
    offOrder_ = false;
    order_ = std::move(tag);
    flipped_ = false;
    low_ = high_ = {};
    SetToBegin();
}

void TDbfCursor::SetRange(const TKeyBound& low, const TKeyBound& high) {
    if (!order_ && (low.Present || high.Present)) RaiseError(DBIERR_INVALIDPARAM, "A key range needs an order");
    low_ = low;
    high_ = high;
    SetToBegin();
}

void TDbfCursor::Bounds(uint32_t& begin, uint32_t& end) {
    if (!order_) {
        begin = 1;
        end = table_->RecordCount() + 1;
        return;
    }
    uint32_t count = order_->KeyCount();
    begin = 0;
    end = count;
    // Tag order runs from low to high values, or from high to low for a descending tag.
    const bool desc = order_->GetDef().Descending;
    const TKeyBound& first = desc ? high_ : low_;
    const TKeyBound& last = desc ? low_ : high_;
    if (first.Present)
        begin = first.Inclusive ? order_->LowerBound(first.Key, first.Partial) : order_->UpperBound(first.Key, first.Partial);
    if (last.Present)
        end = last.Inclusive ? order_->UpperBound(last.Key, last.Partial) : order_->LowerBound(last.Key, last.Partial);
    if (end < begin) end = begin;
}

void TDbfCursor::Relocate() {
    if (!order_ || state_ != TState::On) return;
    if (pos_ < order_->KeyCount() && order_->RecNoAt(pos_) == cur_) return;
    pos_ = order_->PositionOfRecord(cur_);
}

// Positions are tag positions in ordered mode and record numbers in natural order.
DBIResult TDbfCursor::StepOrdered(int direction, bool fromCrack) {
    if (fromCrack && !table_->Exclusive()) table_->Refresh();
    if (Paged()) {
        try {
            return StepPaged(direction, fromCrack);
        } catch (const vcl::EDBEngineError&) {
            // The walk found the file stale (a writer died in it): go on from the entries
            // built in memory.
            if (Paged()) throw;
        }
    }
    uint32_t begin, end;
    Bounds(begin, end);
    const int step = flipped_ ? -direction : direction;
    int64_t p;
    if (fromCrack) {
        p = step > 0 ? int64_t(begin) : int64_t(end) - 1;
    } else {
        Relocate();
        uint32_t at = order_ ? pos_ : cur_;
        p = int64_t(at) + step;
        // The current record left the order (its key changed out of the range or the FOR
        // condition): continue from where its key would be.
        if (order_ && pos_ >= order_->KeyCount()) p = step > 0 ? int64_t(end) : int64_t(begin) - 1;
    }
    for (; p >= int64_t(begin) && p < int64_t(end); p += step) {
        uint32_t rec = order_ ? order_->RecNoAt(uint32_t(p)) : uint32_t(p);
        if (Visible(rec)) {
            cur_ = rec;
            pos_ = uint32_t(p);
            state_ = TState::On;
            if (order_) Land(rec, order_->KeyAt(pos_));
            return DBIERR_NONE;
        }
    }
    if (direction > 0) {
        state_ = TState::Eof;
        cur_ = table_->RecordCount() + 1;
        return DBIERR_EOF;
    }
    SetToBegin();
    return DBIERR_BOF;
}

DBIResult TDbfCursor::Seek(std::string_view key, TSeekMode mode) {
    if (!order_) RaiseError(DBIERR_INVALIDPARAM, "A seek needs an order");
    if (!table_->Exclusive()) table_->Refresh();
    if (Paged()) {
        try {
            return SeekPaged(key, mode);
        } catch (const vcl::EDBEngineError&) {
            if (Paged()) throw;  // as for a step: a file found stale is answered from memory
        }
    }
    uint32_t begin, end;
    Bounds(begin, end);
    const bool partial = mode == TSeekMode::Partial || (mode == TSeekMode::Soft && order_->GetKeyType() == TKeyType::Character);
    uint32_t p = std::max(begin, order_->LowerBound(key, mode == TSeekMode::Partial));
    for (; p < end; ++p) {
        uint32_t rec = order_->RecNoAt(p);
        bool match = order_->Compare(order_->KeyAt(p), key, partial) == 0;
        if (!match && mode != TSeekMode::Soft) break;
        if (Visible(rec)) {
            cur_ = rec;
            pos_ = p;
            state_ = TState::On;
            Land(rec, order_->KeyAt(p));
            return match ? DBIERR_NONE : DBIERR_RECNOTFOUND;
        }
    }
    state_ = TState::Eof;
    cur_ = table_->RecordCount() + 1;
    return mode == TSeekMode::Soft ? DBIERR_EOF : DBIERR_RECNOTFOUND;
}

uint32_t TDbfCursor::LogicalIndex(uint32_t pos, uint32_t begin, uint32_t end) const {
    return flipped_ ? end - 1 - pos : pos - begin;
}

uint32_t TDbfCursor::GetKeyCount() {
    uint32_t begin, end;
    Bounds(begin, end);
    return end - begin;
}

bool TDbfCursor::ShownByOrder() {
    if (state_ != TState::On) return false;
    if (!order_) return true;
    if (Paged()) return !offOrder_ && !BeforeFirstBound(curKey_) && !AfterLastBound(curKey_);
    return GetKeyNumber() != 0;
}

uint32_t TDbfCursor::GetKeyNumber() {
    if (state_ != TState::On) return 0;
    uint32_t begin, end;
    Bounds(begin, end);
    Relocate();
    uint32_t at = order_ ? pos_ : cur_;
    if (at < begin || at >= end) return 0;
    return LogicalIndex(at, begin, end) + 1;
}

DBIResult TDbfCursor::SetToKeyNumber(uint32_t n) {
    uint32_t begin, end;
    Bounds(begin, end);
    if (n < 1) {
        SetToBegin();
        return DBIERR_BOF;
    }
    if (n > end - begin) {
        state_ = TState::Eof;
        cur_ = table_->RecordCount() + 1;
        return DBIERR_EOF;
    }
    uint32_t at = flipped_ ? end - n : begin + n - 1;
    uint32_t rec = order_ ? order_->RecNoAt(at) : at;
    if (order_) Land(rec, order_->KeyAt(at));
    if (Visible(rec)) {
        cur_ = rec;
        pos_ = at;
        state_ = TState::On;
        return DBIERR_NONE;
    }
    // A hidden record: the next visible one in the walking direction, else the one before.
    cur_ = rec;
    pos_ = at;
    state_ = TState::On;
    DBIResult r = StepOrdered(1, false);
    if (r == DBIERR_EOF) {
        cur_ = rec;
        pos_ = at;
        state_ = TState::On;
        r = StepOrdered(-1, false);
    }
    return r;
}

double TDbfCursor::GetRelativePosition() {
    uint32_t count = GetKeyCount(), n = GetKeyNumber();
    if (n == 0) return state_ == TState::Eof ? 1.0 : 0.0;
    return count <= 1 ? 0.0 : double(n - 1) / double(count - 1);
}

DBIResult TDbfCursor::SetRelativePosition(double position) {
    uint32_t count = GetKeyCount();
    if (count == 0) {
        SetToBegin();
        return DBIERR_EOF;
    }
    double f = std::clamp(position, 0.0, 1.0);
    return SetToKeyNumber(uint32_t(std::llround(f * double(count - 1))) + 1);
}

// ---------------------------------------------------------------- ordered walks on the pages

void TDbfCursor::Land(uint32_t rec, std::string_view key) {
    cur_ = rec;
    curKey_.assign(key);
    offOrder_ = false;
}

// Bounds in tag order: the first is the low value, or the high one on a descending tag.
bool TDbfCursor::BeforeFirstBound(std::string_view key) const {
    const TKeyBound& b = order_->GetDef().Descending ? high_ : low_;
    if (!b.Present) return false;
    int c = order_->Compare(key, b.Key, b.Partial);
    return b.Inclusive ? c < 0 : c <= 0;
}

bool TDbfCursor::AfterLastBound(std::string_view key) const {
    const TKeyBound& b = order_->GetDef().Descending ? low_ : high_;
    if (!b.Present) return false;
    int c = order_->Compare(key, b.Key, b.Partial);
    return b.Inclusive ? c > 0 : c >= 0;
}

bool TDbfCursor::WalkToFirstBound() {
    const TKeyBound& b = order_->GetDef().Descending ? high_ : low_;
    if (!b.Present) return walk_.walk->First();
    return walk_.walk->Seek(b.Key, b.Partial, b.Inclusive ? 0 : UINT32_MAX);
}

bool TDbfCursor::WalkToLastBound() {
    const TKeyBound& b = order_->GetDef().Descending ? low_ : high_;
    if (!b.Present) return walk_.walk->Last();
    // The entry before the first one past the bound.
    if (walk_.walk->Seek(b.Key, b.Partial, b.Inclusive ? UINT32_MAX : 0)) return walk_.walk->Prior();
    return walk_.walk->Last();
}

// Places the walk on the entry of record rec, whose key is curKey_; false when the tag has no
// such entry, the walk then standing where it would be. This engine's files keep equal keys in
// record order; another writer's may hold them in any order, so when the seek stops on an equal
// key of another record, all the entries of that key are looked through.
bool TDbfCursor::WalkToEntry(uint32_t rec) {
    TIndexPageWalk& w = *walk_.walk;
    bool on = w.Seek(curKey_, false, rec);
    if (on && w.RecNo() == rec) return true;
    if (!on || order_->Compare(w.Key(), curKey_) != 0) return false;
    for (bool at = w.Seek(curKey_, false, 0); at && order_->Compare(w.Key(), curKey_) == 0; at = w.Next())
        if (w.RecNo() == rec) return true;
    w.Seek(curKey_, false, rec);
    return false;
}

DBIResult TDbfCursor::StepPaged(int direction, bool fromCrack) {
    const int step = flipped_ ? -direction : direction;
    TIndexPageWalk& w = *walk_.walk;
    bool ok;
    if (fromCrack) {
        ok = step > 0 ? WalkToFirstBound() : WalkToLastBound();
    } else if (offOrder_) {
        ok = false;  // the current record has no entry: nothing follows it in the order
    } else if (w.On() && w.RecNo() == cur_) {
        ok = step > 0 ? w.Next() : w.Prior();
    } else {
        // Find the current entry again (the walk moved, or the file changed): by the record's
        // key as it is now (a write may have moved it), else, when it is gone, the walk stands
        // where its old key would be. Equal keys may lie in any record order.
        bool exact = false;
        std::string now;
        if (order_->KeyOfRecord(cur_, now) && now != curKey_) {
            std::string old = std::move(curKey_);
            curKey_ = now;
            exact = WalkToEntry(cur_);
            if (!exact) curKey_ = std::move(old);
        }
        if (!exact) exact = WalkToEntry(cur_);
        if (exact) ok = step > 0 ? w.Next() : w.Prior();
        else if (step > 0) ok = w.On();
        else ok = w.On() ? w.Prior() : w.Last();
    }
    // A walk placed again may stand outside the range: an entry past the far bound ends the
    // walk, one before the near bound is passed over.
    for (; ok; ok = step > 0 ? w.Next() : w.Prior()) {
        std::string_view key = w.Key();
        if (step > 0 ? AfterLastBound(key) : BeforeFirstBound(key)) break;
        if (step > 0 ? BeforeFirstBound(key) : AfterLastBound(key)) continue;
        const uint32_t rec = w.RecNo();
        if (Visible(rec)) {
            Land(rec, w.Key());
            state_ = TState::On;
            return DBIERR_NONE;
        }
    }
    if (direction > 0) {
        state_ = TState::Eof;
        cur_ = table_->RecordCount() + 1;
        return DBIERR_EOF;
    }
    SetToBegin();
    return DBIERR_BOF;
}

DBIResult TDbfCursor::SeekPaged(std::string_view key, TSeekMode mode) {
    TIndexPageWalk& w = *walk_.walk;
    const bool partial = mode == TSeekMode::Partial || (mode == TSeekMode::Soft && order_->GetKeyType() == TKeyType::Character);
    bool ok = w.Seek(key, mode == TSeekMode::Partial);
    if (ok && BeforeFirstBound(w.Key())) ok = WalkToFirstBound();
    for (; ok && !AfterLastBound(w.Key()); ok = w.Next()) {
        bool match = order_->Compare(w.Key(), key, partial) == 0;
        if (!match && mode != TSeekMode::Soft) break;
        const uint32_t rec = w.RecNo();
        if (Visible(rec)) {
            Land(rec, w.Key());
            state_ = TState::On;
            return match ? DBIERR_NONE : DBIERR_RECNOTFOUND;
        }
    }
    state_ = TState::Eof;
    cur_ = table_->RecordCount() + 1;
    return mode == TSeekMode::Soft ? DBIERR_EOF : DBIERR_RECNOTFOUND;
}

TDbfBlob TDbfCursor::OpenBlob(const TDbfRecord& record, int field) const { return TDbfBlob(record.GetMemoRaw(field)); }

}  // namespace bde
