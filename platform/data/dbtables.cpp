// Datasets over the table engine and the dBase cursor behind them.
#include "data/dbtables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <map>
#include <unordered_map>

#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/dbi.h"
#include "bde/paradox.h"
#include "bde/expr.h"
#include "data/session.h"
#include "rtl/sysutils.h"

namespace vcl {

// Connects the dataset classes to dBase and Paradox table files. TBDEDataSet drives an abstract
// TDataCursor for navigation, bookmarks, field values, editing and filters. TDBDataSet ties each
// open to a session database, and TTable adds table files, indexes, key searches, ranges and
// master-detail restriction. TDbfDataCursor and TPxDataCursor each own a facade database and
// cursor opened by OpenFacadeCursor, and they attach the cursor handle to a process-wide table so
// the handle leads back to them. Records pass as raw record-length buffers and are decoded or
// encoded through per-cursor scratch and edit records. An edit starts with InitRecord or
// BeginEdit, runs SetField, and ends with Post or CancelEdit.
DBV_IMPLEMENT_CLASS(TBDEDataSet)
DBV_IMPLEMENT_CLASS(TDBDataSet)
DBV_PUBLISHED(TTable) {
    // Each entry pairs a published name with its getter and setter; the trailing argument, where
    // one is given, is the property's default value.
    b.Bool("Active", &TTable::GetActive, &TTable::SetActive, false);
    b.Bool("AutoCalcFields", &TTable::GetAutoCalcFields, &TTable::SetAutoCalcFields, true);
    b.String("DatabaseName", &TTable::GetDatabaseName, &TTable::SetDatabaseName);
    b.Bool("Exclusive", &TTable::GetExclusive, &TTable::SetExclusive, false);
    b.String("Filter", &TTable::GetFilter, &TTable::SetFilter);
    b.Bool("Filtered", &TTable::GetFiltered, &TTable::SetFiltered, false);
    b.Set("FilterOptions", "TFilterOptions", &TTable::GetFilterOptions, &TTable::SetFilterOptions, TFilterOptions{});
    b.String("IndexFieldNames", &TTable::GetIndexFieldNames, &TTable::SetIndexFieldNames);
    b.String("IndexName", &TTable::GetIndexName, &TTable::SetIndexName);
    b.String("MasterFields", &TTable::GetMasterFields, &TTable::SetMasterFields);
    b.Component("MasterSource", &TTable::GetMasterSource, &TTable::SetMasterSource);
    b.Bool("ReadOnly", &TTable::GetReadOnly, &TTable::SetReadOnly, false);
    b.String("TableName", &TTable::GetTableName, &TTable::SetTableName);
    b.Enum("TableType", &TTable::GetTableType, &TTable::SetTableType, ttDefault);
    // The eighteen notify events share one event type, so they are registered from one list of
    // name and member pairs; the error and filter events, which have their own types, follow one
    // by one.
    for (auto [name, member] : {std::pair{"BeforeOpen", &TDataSet::BeforeOpen}, {"AfterOpen", &TDataSet::AfterOpen},
                                {"BeforeClose", &TDataSet::BeforeClose}, {"AfterClose", &TDataSet::AfterClose},
                                {"BeforeInsert", &TDataSet::BeforeInsert}, {"AfterInsert", &TDataSet::AfterInsert},
                                {"BeforeEdit", &TDataSet::BeforeEdit}, {"AfterEdit", &TDataSet::AfterEdit},
                                {"BeforePost", &TDataSet::BeforePost}, {"AfterPost", &TDataSet::AfterPost},
                                {"BeforeCancel", &TDataSet::BeforeCancel}, {"AfterCancel", &TDataSet::AfterCancel},
                                {"BeforeDelete", &TDataSet::BeforeDelete}, {"AfterDelete", &TDataSet::AfterDelete},
                                {"BeforeScroll", &TDataSet::BeforeScroll}, {"AfterScroll", &TDataSet::AfterScroll},
                                {"OnCalcFields", &TDataSet::OnCalcFields}, {"OnNewRecord", &TDataSet::OnNewRecord}})
        b.Event(name, "TDataSetNotifyEvent", member);
    b.Event("OnDeleteError", "TDataSetErrorEvent", &TDataSet::OnDeleteError);
    b.Event("OnEditError", "TDataSetErrorEvent", &TDataSet::OnEditError);
    b.Event("OnFilterRecord", "TFilterRecordEvent", &TDataSet::OnFilterRecord);
    b.Event("OnPostError", "TDataSetErrorEvent", &TDataSet::OnPostError);
}

// ---- handles ----

namespace {
// Cursors by handle. Ids come from the engine facade's pool, so a dataset cursor of any kind
// and a facade cursor never share a handle.
struct THandleTable {
    // Maps a handle to its dataset cursor. Entries come either from Register, which uses a pool
    // id, or from Attach, which uses a facade cursor's own handle.
    std::unordered_map<int32_t, TDataCursor*> map;
    // Only ids recorded here are handed back to the pool by Unregister; attached handles are left
    // to whoever opened them.
    std::unordered_map<int32_t, bool> owned;  // ids this table took from the pool
};
// A function-local static, so the table is built on first use whatever the order of static
// initialisation.
THandleTable& Handles() {
    static THandleTable t;
    return t;
}
}  // namespace

// Takes a fresh id from the facade pool, maps it to the cursor and marks it owned, so Unregister
// returns it to the pool later.
int32_t TCursorHandles::Register(TDataCursor* cursor) {
    int32_t h = int32_t(bde::DbiNewHandle());
    Handles().map[h] = cursor;
    Handles().owned[h] = true;
    return h;
}
// Maps an existing facade cursor handle to its dataset cursor without marking it owned; a second
// call for the same handle replaces the mapping.
void TCursorHandles::Attach(int32_t handle, TDataCursor* cursor) { Handles().map[handle] = cursor; }
void TCursorHandles::Unregister(int32_t handle) {
    THandleTable& t = Handles();
    t.map.erase(handle);
    // erase answers 1 only for ids that Register took, so only those go back to the pool; an
    // unknown or attached handle is simply dropped from the map.
    if (t.owned.erase(handle)) bde::DbiFreeHandle(uint32_t(handle));
}
// Answers null for a handle that was never registered or has already been unregistered.
TDataCursor* TCursorHandles::Find(int32_t handle) {
    auto it = Handles().map.find(handle);
    return it == Handles().map.end() ? nullptr : it->second;
}

// The default bookmark is the four-byte record number in native byte order; the Paradox cursor
// overrides this group with the facade's own bookmarks.
void TDataCursor::GetBookmark(char* out) {
    uint32_t n = RecNo();
    std::memcpy(out, &n, sizeof n);
}
// The number is read back with memcpy, so the bookmark bytes need no alignment, and the result
// code is whatever SetToRecNo answers.
int TDataCursor::SetToBookmark(const char* bookmark) {
    uint32_t n;
    std::memcpy(&n, bookmark, sizeof n);
    return SetToRecNo(n);
}
// Orders bookmarks by record number: 3 against 7 gives -1, 7 against 3 gives 1, and 7 against 7
// gives 0.
int TDataCursor::CompareBookmarks(const char* a, const char* b) {
    uint32_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : x > y ? 1 : 0;
}

// These are the defaults for a cursor without indexes: there are no index definitions, only the
// empty order is accepted, and every key operation raises a database error.
void TDataCursor::GetIndexDefs(TIndexDefs& defs) { defs.Clear(); }
void TDataCursor::SetOrder(const std::string& name) {
    // An empty name means the natural order, which is accepted; any other name fails.
    if (!name.empty()) DatabaseError("Index '" + name + "' not found");
}
void TDataCursor::AddIndex(const std::string&, const std::string&, TIndexOptions) {
    DatabaseError("This table has no indexes");
}
void TDataCursor::DeleteIndex(const std::string& name) { DatabaseError("Index '" + name + "' not found"); }
int TDataCursor::SeekKey(const std::vector<Variant>&, bool) { DatabaseError("No index is active"); }
void TDataCursor::SetKeyRange(const std::vector<Variant>&, const std::vector<Variant>&, bool) {
    DatabaseError("No index is active");
}

// ---- the dBase cursor ----

namespace {

// Numeric fields without decimals narrow by width, so the widest value fits the integer type.
// Length 4 at most (9999) gives ftSmallint, length 9 at most (999999999) gives ftInteger, and
// wider fields or any decimals give ftFloat.
TFieldType FieldTypeOf(const bde::TDbfFieldDesc& d) {
    switch (d.Kind) {
        case bde::TDbfFieldKind::Character: return ftString;
        case bde::TDbfFieldKind::Numeric:
            if (d.Decimals == 0 && d.Length < 5) return ftSmallint;
            if (d.Decimals == 0 && d.Length < 10) return ftInteger;
            return ftFloat;
        case bde::TDbfFieldKind::Float: return ftFloat;
        case bde::TDbfFieldKind::Date: return ftDate;
        case bde::TDbfFieldKind::Logical: return ftBoolean;
        case bde::TDbfFieldKind::Memo:
            // Binary memos become ftGraphic for type 'G' and ftBlob for any other type; text memos
            // are ftMemo.
            if (d.BinaryData) return d.Type == 'G' ? ftGraphic : ftBlob;
            return ftMemo;
        default: return ftBytes;
    }
}

// A dataset filter compiled against a dBase or Paradox record: whole texts compared ('AB*' asks
// for a prefix), bracketed field names, and a logical result.
template <class TTableFile>
std::shared_ptr<bde::TExpr> CompileFilter(const std::string& text, TFilterOptions options, TTableFile& table) {
    // The filter options map straight onto the compiler's options. foCaseInsensitive turns on
    // case-insensitive comparison, and partial comparison stays on unless foNoPartialCompare is
    // set. Brackets always name fields, and Exact is always set.
    bde::TExprOptions o;
    o.CaseInsensitive = options.Contains(foCaseInsensitive);
    o.PartialCompare = !options.Contains(foNoPartialCompare);
    o.BracketsAreNames = true;
    o.Exact = true;
    std::shared_ptr<bde::TExpr> e = bde::TExpr::Compile(text, table, o);
    // A filter must yield a truth value. A lone [NAME] on a character field compiles, but it is
    // refused here with an expression error.
    if (e->GetResultType().Type != bde::TExprType::Logical)
        throw bde::EExprError(1, "Type mismatch in filter expression: the result must be Logical");
    return e;
}

// The dataset side of a facade cursor: navigation, record reads, deletion, filters, deleted
// records, counts and index maintenance go through the facade's calls on the cursor handle;
// typed field values, editing, seeks and ranges use the engine cursor beneath it.
class TDbfDataCursor : public TDataCursor {
public:
    // Takes ownership of the database and cursor handles, which the destructor closes. table_ and
    // cursor_ come from the engine cursor behind the handle, and cursor_ is a reference, so that
    // engine cursor has to outlive this object. The dataset handle is the facade handle itself,
    // attached rather than registered.
    TDbfDataCursor(bde::hDBIDb db, bde::hDBICur cur)
        : db_(db), h_(cur), table_(bde::DbiDbfCursor(cur)->TablePtr()), cursor_(*bde::DbiDbfCursor(cur)),
          scratch_(table_), edit_(table_) {
        handle_ = int32_t(h_);
        TCursorHandles::Attach(handle_, this);
    }
    ~TDbfDataCursor() override {
        // The handle is unmapped first, so the table no longer leads to this object when the
        // facade cursor and then its database are closed.
        TCursorHandles::Unregister(handle_);
        bde::DbiCloseCursor(h_);
        bde::DbiCloseDatabase(db_);
    }

    int32_t Handle() const override { return handle_; }
    int RecordSize() const override { return table_->RecordLength(); }

    void GetFieldDefs(TFieldDefs& defs) override {
        defs.Clear();
        // Hidden engine fields are skipped. Only string and byte fields carry a size, and float
        // fields carry their width as the precision.
        for (const auto& d : table_->Fields()) {
            if (d.Hidden) continue;
            TFieldType t = FieldTypeOf(d);
            int size = t == ftString || t == ftBytes ? d.Length : 0;
            defs.Add(d.Name, t, size);
            TFieldDef& def = defs[defs.Count() - 1];
            // FieldNo is the field's position in the whole table plus one, not its position among
            // the defs: with a hidden first field, the first visible field gets FieldNo 2.
            def.FieldNo = table_->FieldIndex(d.Name) + 1;
            if (t == ftFloat) def.Precision = d.Length;
        }
    }

    void SetToBegin() override { cursor_.SetToBegin(); }
    void SetToEnd() override { cursor_.SetToEnd(); }

    // Both directions are Step with the record number thrown away.
    int Next(char* record) override {
        uint32_t n;
        return Step(true, record, n);
    }
    int Prior(char* record) override {
        uint32_t n;
        return Step(false, record, n);
    }
    // The facade's step without a lock is the engine cursor's step and a read of the record it
    // lands on (the facade's filters live in the engine cursor): taken directly, since a scroll
    // makes this call for every record. Failures answer the engine's code as the facade would.
    int Step(bool forward, char* record, uint32_t& recNo) override {
        recNo = 0;
        try {
            auto* into = reinterpret_cast<uint8_t*>(record);
            // Only forward steps can be served from the read-ahead run; a backward step always
            // goes to the engine cursor.
            if (forward && FromAhead(into, recNo)) return 0;
            int r = forward ? cursor_.Next(into) : cursor_.Prior(into);
            // A nonzero code, such as the end of the table, passes through with recNo left at 0.
            if (r) return r;
            recNo = cursor_.RecNo();
            return 0;
        } catch (const EDBEngineError& e) {
            recNo = 0;
            // An engine error without a code is reported as DBIERR_INTERNAL, so a failure never
            // reads as 0, which means success.
            return e.ErrorCode() ? e.ErrorCode() : bde::DBIERR_INTERNAL;
        }
    }
    int Current(char* record) override {
        // Answers for the record the cursor stands on without moving it. Off a record, it answers
        // BOF or EOF by the side the cursor is on. A record marked deleted ('*' in its first byte)
        // is refused unless deleted records are shown, and a record failing the dataset's test is
        // reported as not found.
        if (!cursor_.OnRecord()) return cursor_.Bof() ? bde::DBIERR_BOF : bde::DBIERR_EOF;
        Read(record);
        if (record[0] == '*' && !cursor_.GetShowDeleted()) return bde::DBIERR_KEYORRECDELETED;
        if (test_ && !test_(record)) return bde::DBIERR_RECNOTFOUND;
        return 0;
    }
    uint32_t RecNo() const override { return cursor_.RecNo(); }
    // A record the cursor does not show (hidden, filtered out, outside the order or its
    // range) is refused and the cursor stays where it was.
    int SetToRecNo(uint32_t recNo) override { return bde::DbiSetToRecordNo(h_, recNo); }
    uint32_t RecordCount(bool exact) override {
        // With no order and no demand for an exact count, the engine's plain count is returned
        // directly and the cache is not used.
        if (!cursor_.GetOrder() && !exact) {
            uint32_t n = 0;
            bde::DbiGetRecordCount(h_, n);
            return n;
        }
        // Counting visible records walks the table; the count is kept until the records or
        // what the cursor shows (order, range, filter, deleted records) change.
        if (!table_->Exclusive()) table_->Refresh();
        // The cached count is used only if nothing here has invalidated it and the table's
        // generation is still the one it was counted at. Any write that changes the generation
        // forces a recount.
        if (countValid_ && countGeneration_ == table_->Generation()) return count_;
        count_ = CountVisible(exact);
        countGeneration_ = table_->Generation();
        countValid_ = true;
        return count_;
    }
    uint32_t CountVisible(bool exact) {
        // An order shows its keys only (a range, a FOR condition, one per unique key).
        uint32_t n = 0;
        // With an order, or when exactness is asked for, the engine counts the visible records;
        // otherwise its plain count is taken. Check raises on an error code.
        if (cursor_.GetOrder() || exact) bde::Check(bde::DbiGetExactRecordCount(h_, n));
        else bde::Check(bde::DbiGetRecordCount(h_, n));
        return n;
    }
    bool GetShowDeleted() const override { return cursor_.GetShowDeleted(); }
    void SetShowDeleted(bool v) override {
        // The setting goes through the facade's soft-delete property, so the engine cursor changes
        // what it shows. The cached count is dropped because deleted records now count
        // differently.
        bde::Check(bde::DbiSetProp(h_, bde::curSOFTDELETEON, v ? 1 : 0));
        countValid_ = false;
    }

    std::shared_ptr<bde::TExpr> Compile(const std::string& text, TFilterOptions options) {
        return CompileFilter(text, options, *table_);
    }
    void CheckFilter(const std::string& text, TFilterOptions options) override {
        // Compiles only to validate: blank text always passes, and bad text throws the compiler's
        // error.
        if (!Trim(text).empty()) Compile(text, options);
    }
    void SetFilter(const std::string& text, TFilterOptions options, TRecordTest extra) override {
        countValid_ = false;
        std::shared_ptr<bde::TExpr> e;
        // The text is compiled before the old filter is dropped, so a bad expression throws while
        // the previous engine filter is still in place.
        if (!Trim(text).empty()) e = Compile(text, options);
        if (filter_) {
            bde::DbiDropFilter(h_, filter_);
            filter_ = 0;
        }
        // With neither an expression nor an extra test, no engine filter remains and Current stops
        // testing records.
        if (!e && !extra) {
            test_ = nullptr;
            keep_ = nullptr;
            return;
        }
        // test_ serves Current, which has only the record bytes. keep_ serves the engine filter,
        // which also passes the record number on to the expression.
        test_ = [e, extra](const char* rec) {
            // recNo is not known to the extra test; the expression gets the cursor's.
            if (e && !e->Matches(reinterpret_cast<const uint8_t*>(rec), 0)) return false;
            return !extra || extra(rec);
        };
        keep_ = [e, extra](const uint8_t* rec, uint32_t recNo) {
            if (e && !e->Matches(rec, recNo)) return false;
            return !extra || extra(reinterpret_cast<const char*>(rec));
        };
        // Registers Keep with this object's address as its context value; filter_ receives the id
        // that the next SetFilter drops.
        bde::Check(bde::DbiAddFilter(h_, &TDbfDataCursor::Keep, reinterpret_cast<uintptr_t>(this), filter_));
    }
    static int Keep(uintptr_t self, const uint8_t* rec, uint32_t recNo) {
        // Turns the stored keep_ test into the engine's answer of 1 or 0.
        return reinterpret_cast<TDbfDataCursor*>(self)->keep_(rec, recNo) ? 1 : 0;
    }

    bool GetField(int fieldNo, const char* record, Variant& value) override {
        const bde::TDbfRecord* src;
        // While editing, the buffer handed out by InitRecord or BeginEdit is read through edit_
        // directly. Any other buffer is copied into scratch_, so it must hold at least RecordSize
        // bytes.
        if (editing_ && record == editBuffer_) {
            src = &edit_;
        } else {
            std::memcpy(scratch_.Data(), record, scratch_.Size());
            src = &scratch_;
        }
        int i = fieldNo - 1;
        // at throws std::out_of_range for a field number outside the table; FieldNo 0 becomes
        // index -1 and fails here.
        const bde::TDbfFieldDesc& d = table_->Fields().at(size_t(i));
        value = Variant{};
        // A memo is null when its text is empty, so an empty memo and a missing one read the same.
        if (d.Kind == bde::TDbfFieldKind::Memo) {
            std::string s = src->GetMemo(i);
            if (!s.empty()) value = std::move(s);
            return !VarIsNull(value);
        }
        // Null is checked before the type switch. Each typed getter may still come back empty, and
        // that is reported as null too.
        if (src->IsNull(i)) return false;
        switch (d.Kind) {
            case bde::TDbfFieldKind::Character: value = src->GetText(i); break;
            case bde::TDbfFieldKind::Numeric:
            case bde::TDbfFieldKind::Float: {
                auto n = src->GetNumber(i);
                if (!n) return false;
                TFieldType t = FieldTypeOf(d);
                // Integer-mapped numbers are rounded with llround, which rounds halves away from
                // zero: 2.5 gives 3 and -2.5 gives -3.
                if (t == ftSmallint || t == ftInteger) value = int64_t(std::llround(*n));
                else value = *n;
                break;
            }
            case bde::TDbfFieldKind::Date: {
                auto dt = src->GetDate(i);
                if (!dt) return false;
                // Dates become the double day number from EncodeDate, which is the form SetField
                // expects to get back.
                value = double(EncodeDate(dt->Year, dt->Month, dt->Day));
                break;
            }
            case bde::TDbfFieldKind::Logical: {
                auto b = src->GetLogical(i);
                if (!b) return false;
                value = *b;
                break;
            }
            default: value = src->GetRaw(i); break;
        }
        return true;
    }

    void InitRecord(char* record) override {
        // edit_ is rebuilt blank for the table and copied into the dataset's buffer. That buffer
        // is remembered, so GetField reads it through edit_ until Post or CancelEdit.
        edit_ = bde::TDbfRecord(table_);
        edit_.MakeNew();
        std::memcpy(record, edit_.Data(), edit_.Size());
        editing_ = true;
        editBuffer_ = record;
    }
    void BeginEdit(char* record) override {
        // Needs the cursor on a record; the stored record is loaded fresh by its number instead of
        // from the buffer's bytes.
        if (!cursor_.OnRecord()) bde::RaiseError(bde::DBIERR_NOCURRREC, "No current record");
        edit_ = bde::TDbfRecord(table_);
        edit_.Load(cursor_.RecNo());
        std::memcpy(record, edit_.Data(), edit_.Size());
        editing_ = true;
        editBuffer_ = record;
    }
    void SetField(int fieldNo, const Variant& value, char* record) override {
        // Writes through edit_ and then copies the whole record into the buffer, so the buffer
        // mirrors edit_ after every call. It relies on an edit having been begun by InitRecord or
        // BeginEdit.
        int i = fieldNo - 1;
        const bde::TDbfFieldDesc& d = table_->Fields().at(size_t(i));
        if (VarIsNull(value)) {
            // A null memo is stored as empty text, which GetField reads back as null.
            if (d.Kind == bde::TDbfFieldKind::Memo) edit_.SetMemo(i, "");
            else edit_.SetNull(i);
        } else {
            switch (d.Kind) {
                case bde::TDbfFieldKind::Character: edit_.SetText(i, VarToStr(value)); break;
                case bde::TDbfFieldKind::Numeric:
                case bde::TDbfFieldKind::Float: {
                    double x = 0;
                    // A number is taken from an integer, a double or a boolean (true as 1) before
                    // falling back to parsing the value's text.
                    if (auto* n = std::get_if<int64_t>(&value)) x = double(*n);
                    else if (auto* f = std::get_if<double>(&value)) x = *f;
                    else if (auto* b = std::get_if<bool>(&value)) x = *b;
                    else x = StrToFloat(VarToStr(value));
                    edit_.SetNumber(i, x);
                    break;
                }
                case bde::TDbfFieldKind::Date: {
                    int y, m, dd;
                    // std::get throws bad_variant_access unless a date arrives as a double day
                    // number; a logical field likewise needs a bool.
                    DecodeDate(std::get<double>(value), y, m, dd);
                    edit_.SetDate(i, bde::TDbfDate{y, m, dd});
                    break;
                }
                case bde::TDbfFieldKind::Logical: edit_.SetLogical(i, std::get<bool>(value)); break;
                case bde::TDbfFieldKind::Memo: edit_.SetMemo(i, VarToStr(value)); break;
                // Other field kinds, such as raw bytes, cannot be written and raise
                // DBIERR_NOTSUPPORTED.
                default: bde::RaiseError(bde::DBIERR_NOTSUPPORTED, "Field '" + d.Name + "' cannot be written");
            }
        }
        std::memcpy(record, edit_.Data(), edit_.Size());
    }
    void Post(bool insert) override {
        // An insert appends edit_. An edit rewrites the current record under a write lock taken
        // through the facade.
        if (insert) {
            cursor_.Append(edit_);
        } else {
            // The record's lock for the write: refused while another cursor holds it.
            bde::Check(bde::DbiGetRecord(h_, bde::dbiWRITELOCK, nullptr, nullptr));
            // The lock is released on both paths, so a failing Modify leaves no record locked.
            try {
                cursor_.Modify(edit_);
            } catch (...) {
                bde::DbiRelRecordLock(h_, false);
                throw;
            }
            bde::DbiRelRecordLock(h_, false);
        }
        // The edit bookkeeping is cleared only after a successful write. A post that throws leaves
        // the edit open, so it can be retried or cancelled.
        editing_ = false;
        editBuffer_ = nullptr;
    }
    void CancelEdit() override {
        // Drops only the bookkeeping; edit_ keeps its contents until the next InitRecord or
        // BeginEdit rebuilds it.
        editing_ = false;
        editBuffer_ = nullptr;
    }
    bool Editing() const override { return editing_; }
    void Delete() override { bde::Check(bde::DbiDeleteRecord(h_, nullptr)); }
    void Refresh() override {
        // The count cache is dropped explicitly, since it would otherwise wait for a change of
        // generation.
        cursor_.Refresh();
        countValid_ = false;
    }
    void Empty() override {
        // The count is marked stale before the facade empties the table, so even a failed call
        // leaves no stale count behind.
        countValid_ = false;
        bde::Check(bde::DbiEmptyTable(0, h_, {}, {}));
    }

    void GetIndexDefs(TIndexDefs& defs) override {
        defs.Clear();
        // Lists every tag of every index file the table has.
        for (const auto& file : table_->IndexFiles())
            for (const auto& tag : file->Tags()) {
                const bde::TIndexTagDef& d = tag->GetDef();
                TIndexOptions o;
                if (d.Unique) o.Include(ixUnique);
                if (d.Descending) o.Include(ixDescending);
                // A key of one plain field names it; anything else is an expression key.
                std::string expr = Trim(d.Expression);
                // A key whose trimmed text is not a field name, such as LAST+FIRST or UPPER(NAME),
                // is listed as an expression index with its text. A plain field key is listed
                // under the field's declared name.
                int field = table_->FieldIndex(expr);
                if (field >= 0) {
                    defs.Add(d.Name, table_->Fields()[size_t(field)].Name, o);
                } else {
                    o.Include(ixExpression);
                    defs.Add(d.Name, d.Expression, o);
                }
            }
    }
    void SetOrder(const std::string& name) override {
        // An empty name returns to the natural order. An unknown tag raises before the current
        // order is touched. Any call stales the count.
        countValid_ = false;
        if (name.empty()) {
            cursor_.SetOrder(nullptr);
            return;
        }
        std::shared_ptr<bde::TIndexTag> tag = table_->FindTag(name);
        if (!tag) DatabaseError("Index '" + name + "' not found");
        cursor_.SetOrder(tag);
    }
    // Empty while the cursor is in natural order; KeySize is then 0 too.
    std::string GetOrder() const override { return cursor_.GetOrder() ? cursor_.GetOrder()->GetName() : std::string(); }
    int KeySize() const override { return cursor_.GetOrder() ? cursor_.GetOrder()->GetKeyLength() : 0; }
    void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options) override {
        bde::TIndexTagDef d;
        d.Name = name;
        // The key expression is either the text as given with ixExpression, or the field names
        // joined with '+', so 'LAST;FIRST' gives LAST+FIRST.
        if (options.Contains(ixExpression)) {
            d.Expression = fields;
        } else {
            // Several fields make a key of their texts joined (Character fields only).
            std::vector<std::string> names = SplitFieldNames(fields);
            if (names.empty()) DatabaseError("Index '" + name + "' needs a field");
            for (size_t i = 0; i < names.size(); ++i) {
                if (table_->FieldIndex(names[i]) < 0) DatabaseError("Field '" + names[i] + "' not found");
                d.Expression += (i ? "+" : "") + names[i];
            }
        }
        // Every tag is described to the facade as an expression index, even one on a single field.
        bde::IDXDesc x;
        CopyText(x.szTagName, sizeof x.szTagName, d.Name);
        CopyText(x.szKeyExp, sizeof x.szKeyExp, d.Expression);
        x.bExpIdx = true;
        x.bUnique = options.Contains(ixUnique);
        x.bDescending = options.Contains(ixDescending);
        x.bCaseInsensitive = options.Contains(ixCaseInsensitive);
        // CopyText cuts text to fit its buffer, so the lengths are checked after copying but
        // before the facade call. A name or key that did not fit raises instead of creating a tag
        // under a cut-off name.
        if (d.Name.size() >= sizeof x.szTagName || d.Expression.size() >= sizeof x.szKeyExp)
            DatabaseError("Index name or key too long: " + name);
        bde::Check(bde::DbiAddIndex(0, h_, {}, {}, x));
        countValid_ = false;
    }
    void DeleteIndex(const std::string& name) override {
        if (!table_->FindTag(name)) DatabaseError("Index '" + name + "' not found");
        bde::Check(bde::DbiDeleteIndex(0, h_, {}, {}, name));
        countValid_ = false;
    }

    // The key bytes of values for the current tag. Character keys of several values pad every
    // value but the last to its field's length (keys of joined fields).
    std::string Key(const std::vector<Variant>& values, bool& partial) {
        // Requires an active order. A null value contributes empty text. With the values SMITH and
        // JO on a LAST+FIRST tag where LAST is 10 long, the key text is SMITH padded to 10 and
        // then JO. The key is marked partial because the last value is not padded.
        const auto& tag = cursor_.GetOrder();
        if (!tag) DatabaseError("No index is active");
        partial = false;
        if (values.empty()) return {};
        switch (tag->GetKeyType()) {
            case bde::TKeyType::Character: {
                std::string text;
                std::vector<std::string> parts = SplitExpressionFields(tag->GetDef().Expression);
                for (size_t i = 0; i < values.size(); ++i) {
                    std::string v = VarIsNull(values[i]) ? std::string() : VarToStr(values[i]);
                    if (i + 1 < values.size()) {
                        // Every value but the last needs its term to be a plain field, so that its
                        // width is known.
                        int f = i < parts.size() ? table_->FieldIndex(parts[i]) : -1;
                        if (f < 0) DatabaseError("The index key has fewer fields than the values given");
                        v.resize(table_->Fields()[size_t(f)].Length, ' ');
                    }
                    text += v;
                }
                // Character keys are always partial, because the last value may be shorter than
                // its field.
                partial = true;
                return tag->EncodeText(text);
            }
            case bde::TKeyType::Numeric: {
                // Numeric and date keys use only the first value. A number becomes text with up to
                // ten significant digits, so 42 gives '42', before the tag encodes it.
                const Variant& v = values[0];
                double x = 0;
                if (auto* n = std::get_if<int64_t>(&v)) x = double(*n);
                else if (auto* f = std::get_if<double>(&v)) x = *f;
                else x = StrToFloat(VarToStr(v));
                char b[64];
                std::snprintf(b, sizeof b, "%.10g", x);
                return tag->EncodeText(b);
            }
            case bde::TKeyType::Date: {
                const Variant& v = values[0];
                // A date given as a day number becomes text of a four-digit year, a two-digit
                // month and a two-digit day; any other value is passed as its text.
                if (auto* f = std::get_if<double>(&v)) {
                    int y, m, d;
                    DecodeDate(*f, y, m, d);
                    char b[16];
                    std::snprintf(b, sizeof b, "%04d%02d%02d", y, m, d);
                    return tag->EncodeText(b);
                }
                return tag->EncodeText(VarToStr(v));
            }
        }
        return {};
    }
    // The plain field names of a key expression "A+B+C" (empty entries for other terms).
    static std::vector<std::string> SplitExpressionFields(const std::string& expr) {
        // Splits on every '+' and trims each term as written: 'LAST + FIRST' gives LAST and FIRST,
        // 'UPPER(A)+B' gives UPPER(A) and B, and text without '+' gives one entry. Key then looks
        // each term up as a field name.
        std::vector<std::string> out;
        size_t start = 0;
        for (;;) {
            size_t p = expr.find('+', start);
            out.push_back(Trim(expr.substr(start, p == std::string::npos ? std::string::npos : p - start)));
            if (p == std::string::npos) break;
            start = p + 1;
        }
        return out;
    }
    int SeekKey(const std::vector<Variant>& values, bool nearest) override {
        bool partial;
        std::string key = Key(values, partial);
        // A nearest search passes the key as built, possibly shorter than the tag's key, as a soft
        // seek.
        if (nearest) return cursor_.Seek(key, bde::TDbfCursor::TSeekMode::Soft);
        const auto& tag = cursor_.GetOrder();
        // An exact Character key is the whole key, blank-padded.
        if (tag->GetKeyType() == bde::TKeyType::Character && int(key.size()) < tag->GetKeyLength())
            key.resize(size_t(tag->GetKeyLength()), ' ');
        // The engine's code is returned as it is; TTable treats DBIERR_EOF from a nearest seek as
        // a move to the last record.
        return cursor_.Seek(key, bde::TDbfCursor::TSeekMode::Exact);
    }
    void SetKeyRange(const std::vector<Variant>& low, const std::vector<Variant>& high, bool exact) override {
        bde::TDbfCursor::TKeyBound lo, hi;
        // An empty vector leaves that end open, with Present false, so two empty vectors clear the
        // range. With exact, a partial character bound is padded to the full key length, so only
        // that whole key falls in range, as a master-detail range needs.
        auto bound = [&](const std::vector<Variant>& values, bde::TDbfCursor::TKeyBound& b) {
            if (values.empty()) return;
            b.Present = true;
            b.Key = Key(values, b.Partial);
            if (exact && b.Partial) {
                b.Partial = false;
                b.Key.resize(size_t(cursor_.GetOrder()->GetKeyLength()), ' ');
            }
        };
        bound(low, lo);
        bound(high, hi);
        cursor_.SetRange(lo, hi);
        // The range changes which records are visible, so the count must be redone.
        countValid_ = false;
    }

private:
    // Forward steps in natural order without a filter are served from records read ahead in
    // runs: the engine cursor is placed on each as it is served, so every other call finds it
    // where a step would have left it. The run holds while the cursor stands where the last
    // served record left it, shows deleted records as it did, and the table is unchanged.
    bool FromAhead(uint8_t* into, uint32_t& recNo) {
        if (!cursor_.ReadsAhead()) return false;
        size_t size = recordLength_;
        // A new run is read when the old one is used up, when something else moved the cursor,
        // when the table's generation changed, or when the deleted-records setting flipped.
        if (aheadPos_ == aheadCount_ || cursor_.After() != aheadAfter_ || aheadGeneration_ != table_->Generation() ||
            aheadShowDeleted_ != cursor_.GetShowDeleted()) {
            // The buffers are sized once, at the first run: 4096 bytes of records, clamped to
            // between 1 and 64 records. A 100-byte record gives 40 per run, and a 10000-byte
            // record still gets 1.
            if (ahead_.empty()) {
                size = recordLength_ = table_->RecordLength();
                const uint32_t n = std::clamp<uint32_t>(uint32_t(kAheadBytes / size), 1, 64);
                ahead_.resize(n * size);
                aheadRecs_.resize(n);
            }
            aheadAfter_ = cursor_.After();
            aheadCount_ = cursor_.PeekAhead(ahead_.data(), aheadRecs_.data(), uint32_t(aheadRecs_.size()));
            aheadPos_ = 0;
            aheadGeneration_ = table_->Generation();
            aheadShowDeleted_ = cursor_.GetShowDeleted();
            if (aheadCount_ == 0) return false;  // the end: the step finds out (and looks for appends)
        }
        std::memcpy(into, ahead_.data() + aheadPos_ * size, size);
        recNo = aheadRecs_[aheadPos_++];
        cursor_.Place(recNo);
        // Recording where the cursor now stands lets the next call see that the run is still in
        // line.
        aheadAfter_ = recNo;
        return true;
    }
    static constexpr size_t kAheadBytes = 4096;
    size_t recordLength_ = 0;  // the table's, once the first run is read
    std::vector<uint8_t> ahead_;
    std::vector<uint32_t> aheadRecs_;
    // aheadPos_ is the next record to serve in the run; aheadCount_ is how many records the last
    // peek returned.
    size_t aheadPos_ = 0, aheadCount_ = 0;
    // The cursor position the run continues from; a different After() means some other call moved
    // the cursor.
    uint32_t aheadAfter_ = 0;
    uint64_t aheadGeneration_ = 0;
    bool aheadShowDeleted_ = false;

    void Read(char* record) {
        // Reads the bytes of the record the cursor stands on, with no deleted or filter check;
        // Current applies those checks afterwards.
        table_->ReadRecord(cursor_.RecNo(), reinterpret_cast<uint8_t*>(record));
    }
    static void CopyText(char* dest, size_t size, const std::string& text) {
        // Zero-fills the whole field and copies at most size - 1 bytes, so the text is always
        // NUL-terminated.
        std::memset(dest, 0, size);
        std::memcpy(dest, text.data(), std::min(size - 1, text.size()));
    }

    bde::hDBIDb db_;
    bde::hDBICur h_;
    bde::hDBIFilter filter_ = 0;
    std::function<bool(const uint8_t*, uint32_t)> keep_;
    std::shared_ptr<bde::TDbfTable> table_;
    bde::TDbfCursor& cursor_;
    // scratch_ decodes the buffers handed to GetField; edit_ holds the record being inserted or
    // edited.
    bde::TDbfRecord scratch_, edit_;
    // The combined expression and extra test used by Current; empty when no filter is set.
    TRecordTest test_;
    int32_t handle_ = 0;
    bool editing_ = false;
    // The dataset buffer tied to edit_; it is only compared by address, never read through.
    const char* editBuffer_ = nullptr;
    uint32_t count_ = 0;  // RecordCount's last walk, while countValid_ and the generation hold
    uint64_t countGeneration_ = 0;
    // Cleared by every call that changes which records the cursor shows.
    bool countValid_ = false;
};

}  // namespace

namespace {

// A Paradox table through a facade cursor: records by their place in the table (key order for
// keyed tables), no deletion marks, no filter expressions (OnFilterRecord and master-detail
// tests only), no indexes beyond the key order.
class TPxDataCursor : public TDataCursor {
public:
    TPxDataCursor(bde::hDBIDb db, bde::hDBICur cur)
        : db_(db), h_(cur), table_(bde::DbiPxTable(cur)->shared_from_this()), edit_(table_), scratch_(table_) {
        mark_.assign(bde::PxBookmarkSize(*table_), '\0');
        TCursorHandles::Attach(int32_t(h_), this);
    }
    ~TPxDataCursor() override {
        // The handle is unmapped before the facade cursor and then its database are closed.
        TCursorHandles::Unregister(int32_t(h_));
        bde::DbiCloseCursor(h_);
        bde::DbiCloseDatabase(db_);
    }

    int32_t Handle() const override { return int32_t(h_); }
    int RecordSize() const override { return table_->RecordLength(); }

    static TFieldType TypeOf(bde::TPxFieldType t) {
        using bde::TPxFieldType;
        // Maps each Paradox type one to one; any value outside the listed ones answers ftUnknown.
        switch (t) {
            case TPxFieldType::Alpha: return ftString;
            case TPxFieldType::Short: return ftSmallint;
            case TPxFieldType::Long: return ftInteger;
            case TPxFieldType::AutoInc: return ftAutoInc;
            case TPxFieldType::Number: return ftFloat;
            case TPxFieldType::Currency: return ftCurrency;
            case TPxFieldType::Bcd: return ftBCD;
            case TPxFieldType::Date: return ftDate;
            case TPxFieldType::Time: return ftTime;
            case TPxFieldType::Timestamp: return ftDateTime;
            case TPxFieldType::Logical: return ftBoolean;
            case TPxFieldType::Memo: return ftMemo;
            case TPxFieldType::FmtMemo: return ftFmtMemo;
            case TPxFieldType::Graphic: return ftGraphic;
            case TPxFieldType::Ole: return ftParadoxOle;
            case TPxFieldType::Blob: return ftBlob;
            case TPxFieldType::Bytes: return ftBytes;
        }
        return ftUnknown;
    }

    void GetFieldDefs(TFieldDefs& defs) override {
        defs.Clear();
        int no = 0;
        // Every field is listed and FieldNo is simply its position. Fields of an unknown type are
        // exposed as bytes.
        for (const auto& d : table_->Fields()) {
            ++no;
            TFieldType t = d.Known ? TypeOf(d.Type) : ftBytes;
            // Size is the byte size for strings, the length for bytes and the decimal count for
            // BCD; other types carry 0.
            int size = t == ftString ? d.SizeByte : t == ftBytes ? d.Length : t == ftBCD ? d.Decimals : 0;
            defs.Add(d.Name, t, size);
            defs[defs.Count() - 1].FieldNo = no;
        }
    }

    void SetToBegin() override { bde::DbiSetToBegin(h_); }
    void SetToEnd() override { bde::DbiSetToEnd(h_); }
    // Steps go straight to the facade without a lock; an engine filter added by SetFilter decides
    // which records they land on.
    int Next(char* record) override { return bde::DbiGetNextRecord(h_, bde::dbiNOLOCK, Bytes(record), nullptr); }
    int Prior(char* record) override { return bde::DbiGetPriorRecord(h_, bde::dbiNOLOCK, Bytes(record), nullptr); }
    int Current(char* record) override {
        int r = bde::DbiGetRecord(h_, bde::dbiNOLOCK, Bytes(record), nullptr);
        // The record read is checked against test_ as well, so a record the dataset's test refuses
        // is reported as not found.
        if (r == 0 && test_ && !test_(record)) return bde::DBIERR_RECNOTFOUND;
        return r;
    }
    uint32_t RecNo() const override {
        uint32_t n = 0;
        // The record's place is the first four bytes of the facade bookmark; the answer is 0 when
        // no bookmark can be had.
        if (bde::DbiGetBookMark(h_, Bytes(mark_.data())) == bde::DBIERR_NONE) std::memcpy(&n, mark_.data(), sizeof n);
        return n;
    }
    // The record at that place in the table.
    int SetToRecNo(uint32_t recNo) override {
        if (!table_->Exclusive()) table_->Refresh();
        // Numbers outside 1 to RecordCount answer BOF or EOF without touching the cursor: 0 gives
        // BOF, and RecordCount + 1 gives EOF.
        if (recNo < 1) return bde::DBIERR_BOF;
        if (recNo > table_->RecordCount()) return bde::DBIERR_EOF;
        std::vector<uint8_t> rec(table_->RecordLength());
        table_->ReadRecord(recNo, rec.data());
        // A bookmark is built in the facade's layout: the number in the first four bytes, then the
        // record's leading bytes as its identity, filling out the bookmark size.
        std::string bm(mark_.size(), '\0');
        std::memcpy(bm.data(), &recNo, sizeof recNo);
        std::memcpy(bm.data() + sizeof recNo, rec.data(), bm.size() - sizeof recNo);
        return bde::DbiSetToBookMark(h_, Bytes(bm.data()));
    }

    // Bookmarks are the facade's: the record's place and its key (or, without a key, the
    // record itself), so a record found again where it has moved. A key or record this
    // dataset changed by an edit is followed to its new value.
    bool BookmarkIsRecNo() const override { return false; }
    // Records come in key order: the primary key is the current index.
    int KeySize() const override { return table_->KeyFieldCount() > 0 ? table_->KeyLength() : 0; }
    int BookmarkSize() const override { return int(mark_.size()); }
    void GetBookmark(char* out) override {
        // A failed bookmark read zero-fills the output rather than leaving bytes from before.
        if (bde::DbiGetBookMark(h_, Bytes(out)) != bde::DBIERR_NONE) std::memset(out, 0, mark_.size());
    }
    // The place is the bookmark's start.
    uint32_t RecNoAndBookmark(char* bookmark) override {
        GetBookmark(bookmark);
        uint32_t n;
        std::memcpy(&n, bookmark, sizeof n);
        return n;
    }
    int SetToBookmark(const char* bookmark) override {
        // The bookmark's identity is first followed through edits made here, so a bookmark taken
        // before a key change still finds the record.
        std::string bm = Followed(bookmark);
        return bde::DbiSetToBookMark(h_, Bytes(bm.data()));
    }
    int CompareBookmarks(const char* a, const char* b) override {
        // Both sides are followed first. The facade's answer is returned, or 0 if the facade
        // leaves cmp untouched.
        std::string x = Followed(a), y = Followed(b);
        int cmp = 0;
        bde::DbiCompareBookMarks(h_, Bytes(x.data()), Bytes(y.data()), cmp);
        return cmp;
    }
    uint32_t RecordCount(bool exact) override {
        uint32_t n = 0;
        // An exact count is asked for only when a test filters the records. Otherwise the facade's
        // plain count serves; its error code is not checked, and n then stays 0.
        if (exact && test_) bde::Check(bde::DbiGetExactRecordCount(h_, n));
        else bde::DbiGetRecordCount(h_, n);
        return n;
    }
    // No deletion marks exist, so this always answers false, while SetShowDeleted still passes the
    // setting to the facade.
    bool GetShowDeleted() const override { return false; }
    void SetShowDeleted(bool v) override { bde::Check(bde::DbiSetProp(h_, bde::curSOFTDELETEON, v ? 1 : 0)); }

    // The expression compiled against the Paradox record, with the same options as for dBase
    // tables.
    std::shared_ptr<bde::TExpr> Compile(const std::string& text, TFilterOptions options) {
        return CompileFilter(text, options, *table_);
    }
    void CheckFilter(const std::string& text, TFilterOptions options) override {
        if (!Trim(text).empty()) Compile(text, options);
    }
    void SetFilter(const std::string& text, TFilterOptions options, TRecordTest extra) override {
        std::shared_ptr<bde::TExpr> e;
        // The same order as for dBase: compiling first means a bad expression leaves the old
        // filter in place. test_ is cleared before the check, so no filter means no test in
        // Current.
        if (!Trim(text).empty()) e = Compile(text, options);
        if (filter_) {
            bde::DbiDropFilter(h_, filter_);
            filter_ = 0;
        }
        test_ = nullptr;
        if (!e && !extra) return;
        test_ = [e, extra](const char* rec) {
            if (e && !e->Matches(reinterpret_cast<const uint8_t*>(rec), 0)) return false;
            return !extra || extra(rec);
        };
        bde::Check(bde::DbiAddFilter(h_, &TPxDataCursor::Keep, reinterpret_cast<uintptr_t>(this), filter_));
    }
    static int Keep(uintptr_t self, const uint8_t* rec, uint32_t) {
        // Ignores the record number; the expression inside test_ is matched with number 0.
        return reinterpret_cast<TPxDataCursor*>(self)->test_(reinterpret_cast<const char*>(rec)) ? 1 : 0;
    }

    bool GetField(int fieldNo, const char* record, Variant& value) override {
        const bde::TPxRecord* src;
        if (editing_ && record == editBuffer_) {
            src = &edit_;
        } else {
            std::memcpy(scratch_.Data(), record, scratch_.Size());
            src = &scratch_;
        }
        int i = fieldNo - 1;
        const bde::TPxFieldDesc& d = table_->Fields().at(size_t(i));
        value = Variant{};
        using bde::TPxFieldType;
        // Memo and formatted memo fields read as text, other blob types as raw bytes; an empty
        // value reads as null.
        if (bde::PxIsBlobType(d.Type)) {
            std::string b = d.Type == TPxFieldType::Memo || d.Type == TPxFieldType::FmtMemo ? src->GetMemo(i) : src->GetBlob(i);
            if (!b.empty()) value = std::move(b);
            return !VarIsNull(value);
        }
        if (src->IsNull(i)) return false;
        switch (d.Type) {
            case TPxFieldType::Alpha: value = src->GetText(i); break;
            case TPxFieldType::Short:
            case TPxFieldType::Long:
            // value_or turns a non-null field that the getter cannot decode into 0, 0.0 or false,
            // not null.
            case TPxFieldType::AutoInc: value = int64_t(src->GetInteger(i).value_or(0)); break;
            case TPxFieldType::Number:
            case TPxFieldType::Currency:
            case TPxFieldType::Bcd: value = src->GetNumber(i).value_or(0.0); break;
            case TPxFieldType::Date: {
                auto dt = src->GetDate(i);
                if (!dt) return false;
                value = double(EncodeDate(dt->Year, dt->Month, dt->Day));
                break;
            }
            // Times are milliseconds since midnight divided by the milliseconds in a day: 43200000
            // gives 0.5.
            case TPxFieldType::Time: value = double(src->GetTimeMs(i).value_or(0)) / 86400000.0; break;
            case TPxFieldType::Timestamp: {
                auto dt = src->GetDate(i);
                if (!dt) return false;
                // A timestamp is the date's day number plus the time fraction; a missing time part
                // counts as midnight.
                value = double(EncodeDate(dt->Year, dt->Month, dt->Day)) + double(src->GetTimeMs(i).value_or(0)) / 86400000.0;
                break;
            }
            case TPxFieldType::Logical: value = src->GetLogical(i).value_or(false); break;
            default: value = src->GetRaw(i); break;
        }
        return true;
    }

    void InitRecord(char* record) override {
        // A freshly built TPxRecord serves as the blank record, with no separate make-new step.
        edit_ = bde::TPxRecord(table_);
        std::memcpy(record, edit_.Data(), edit_.Size());
        editing_ = true;
        editBuffer_ = record;
    }
    void BeginEdit(char* record) override {
        uint32_t at = RecNo();
        // The place comes from the current bookmark, and 0 means there is no current record.
        if (!at) bde::RaiseError(bde::DBIERR_NOCURRREC, "No current record");
        edit_ = bde::TPxRecord(table_);
        edit_.Load(at);
        std::memcpy(record, edit_.Data(), edit_.Size());
        editing_ = true;
        editBuffer_ = record;
    }
    void SetField(int fieldNo, const Variant& value, char* record) override {
        PutValue(edit_, fieldNo - 1, value);
        std::memcpy(record, edit_.Data(), edit_.Size());
    }
    // A dataset value into field i of a record.
    void PutValue(bde::TPxRecord& edit_, int i, const Variant& value) {
        // Shared by SetField and KeyTexts, so a search value is converted exactly as a stored
        // value would be.
        const bde::TPxFieldDesc& d = table_->Fields().at(size_t(i));
        using bde::TPxFieldType;
        if (VarIsNull(value)) {
            edit_.SetNull(i);
        } else if (bde::PxIsBlobType(d.Type)) {
            if (d.Type == TPxFieldType::Memo || d.Type == TPxFieldType::FmtMemo) edit_.SetMemo(i, VarToStr(value));
            else edit_.SetBlob(i, VarToStr(value));
        } else {
            switch (d.Type) {
                case TPxFieldType::Short:
                case TPxFieldType::Long:
                // Integer fields are rounded from any numeric form; Number parses text, so '12'
                // stores 12.
                case TPxFieldType::AutoInc: edit_.SetInteger(i, std::llround(Number(value))); break;
                case TPxFieldType::Number:
                case TPxFieldType::Currency:
                case TPxFieldType::Bcd: edit_.SetNumber(i, Number(value)); break;
                case TPxFieldType::Date:
                case TPxFieldType::Timestamp: {
                    double v = std::get<double>(value);
                    int y, m, dd;
                    DecodeDate(v, y, m, dd);
                    if (d.Type == TPxFieldType::Date) {
                        edit_.SetDate(i, bde::TDbfDate{y, m, dd});
                    } else {
                        // The fraction of the day becomes milliseconds: 0.75 gives 64800000.
                        double frac = v - std::floor(v);
                        edit_.SetTimestamp(i, bde::TDbfDate{y, m, dd}, int32_t(std::llround(frac * 86400000.0)));
                    }
                    break;
                }
                case TPxFieldType::Time: {
                    double v = std::get<double>(value);
                    edit_.SetTimeMs(i, int32_t(std::llround((v - std::floor(v)) * 86400000.0)));
                    break;
                }
                case TPxFieldType::Logical: edit_.SetLogical(i, std::get<bool>(value)); break;
                // Alpha fields and any other fixed field type take the value's text.
                default: edit_.SetText(i, VarToStr(value)); break;
            }
        }
    }

    // ---- indexes: the primary key and the secondary indexes ----
    void GetIndexDefs(TIndexDefs& defs) override {
        defs.Clear();
        auto names = [&](const std::vector<int>& fields) {
            std::string out;
            for (int f : fields) out += (out.empty() ? "" : ";") + table_->Fields()[size_t(f)].Name;
            return out;
        };
        // The primary key, when the table has one, is listed under an empty name with ixPrimary
        // and ixUnique, its fields joined by ';' as in A;B.
        if (table_->KeyFieldCount()) defs.Add("", names(table_->KeyFieldsOf(-1)), TIndexOptions{ixPrimary, ixUnique});
        for (const bde::TPxIndexInfo& i : table_->Indexes()) {
            TIndexOptions o;
            // Secondary indexes carry only ixDescending, and only when the index is descending.
            if (i.Def.Descending) o.Include(ixDescending);
            defs.Add(i.Def.Name, names(i.Def.Fields), o);
        }
    }
    void SetOrder(const std::string& name) override {
        // An empty name switches to the primary order. After any switch the cursor goes back to
        // the start, so the previous position is not kept.
        if (!name.empty() && table_->FindIndex(name) < 0) DatabaseError("Index '" + name + "' not found");
        bde::Check(bde::DbiSwitchToIndex(h_, name));
        bde::Check(bde::DbiSetToBegin(h_));
    }
    std::string GetOrder() const override {
        std::string name;
        // The facade's result code is not checked here, so the name stays empty if the call fails.
        bde::DbiGetIndexName(h_, name);
        return name;
    }
    void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options) override {
        // Only plain secondary indexes can be made: expression, unique and primary options are
        // refused before anything changes.
        if (options.Contains(ixExpression)) DatabaseError("Paradox indexes are on fields, not expressions: " + name);
        if (options.Contains(ixUnique) || options.Contains(ixPrimary))
            DatabaseError("A Paradox secondary index cannot be unique or primary: " + name);
        bde::IDXDesc x;
        if (name.size() >= sizeof x.szName) DatabaseError("Index name too long: " + name);
        std::memcpy(x.szName, name.data(), name.size());
        x.bDescending = options.Contains(ixDescending);
        x.bCaseInsensitive = options.Contains(ixCaseInsensitive);
        std::vector<std::string> names = SplitFieldNames(fields);
        // A key takes 1 to 16 fields, each stored as its 1-based field number.
        if (names.empty() || names.size() > 16) DatabaseError("Index '" + name + "' needs 1 to 16 fields");
        for (const std::string& n : names) {
            int f = table_->FieldIndex(Trim(n));
            if (f < 0) DatabaseError("Field '" + n + "' not found");
            x.aiKeyFld[x.iFldsInKey++] = uint16_t(f + 1);
        }
        bde::Check(bde::DbiAddIndex(0, h_, {}, {}, x));
    }
    void DeleteIndex(const std::string& name) override {
        if (table_->FindIndex(name) < 0) DatabaseError("Index '" + name + "' not found");
        bde::Check(bde::DbiDeleteIndex(0, h_, {}, {}, name));
    }
    // Values for the current order's first key fields as the engine's texts.
    std::vector<std::string> KeyTexts(const std::vector<Variant>& values) {
        std::string order = GetOrder();
        // An index number of -1 asks for the primary key's fields when no secondary order is set.
        std::vector<int> fields = table_->KeyFieldsOf(order.empty() ? -1 : table_->FindIndex(order));
        if (fields.empty()) DatabaseError("No index is active");
        if (values.size() > fields.size()) DatabaseError("The index key has fewer fields than the values given");
        std::vector<std::string> out;
        bde::TPxRecord r(table_);
        // Each value goes to the order's field in the same position and is converted through a
        // scratch record into that field's text form. A null value gives empty text.
        for (size_t i = 0; i < values.size(); ++i) {
            if (VarIsNull(values[i])) {
                out.emplace_back();
                continue;
            }
            PutValue(r, fields[i], values[i]);
            out.push_back(r.GetText(fields[i]));
        }
        return out;
    }
    int SeekKey(const std::vector<Variant>& values, bool nearest) override {
        // Exact: whole field values; nearest: the first key at or after the values, the last
        // text one over its own length.
        return bde::DbiSetToKeyValues(h_, nearest ? bde::keySEARCHGEQ : bde::keySEARCHEQ, KeyTexts(values), nearest);
    }
    void SetKeyRange(const std::vector<Variant>& low, const std::vector<Variant>& high, bool exact) override {
        // KeyTexts runs first, so an inactive order raises even when the range is only being
        // cleared.
        std::vector<std::string> lo = KeyTexts(low), hi = KeyTexts(high);
        if (low.empty() && high.empty()) {
            bde::Check(bde::DbiResetRange(h_));
        } else {
            // Both ends are inclusive; a missing side passes null for an open end, and the
            // trailing flag is set when exact is not.
            bde::Check(bde::DbiSetRangeValues(h_, low.empty() ? nullptr : &lo, true, high.empty() ? nullptr : &hi, true, !exact));
        }
        // After any range change the cursor returns to the start.
        bde::Check(bde::DbiSetToBegin(h_));
    }

    void Post(bool insert) override {
        std::string before(mark_.size(), '\0');
        // For an edit, the record is write-locked and its bookmark kept before writing; an insert
        // starts from an empty identity.
        if (!insert) {
            bde::Check(bde::DbiGetRecord(h_, bde::dbiWRITELOCK, nullptr, nullptr));
            bde::Check(bde::DbiGetBookMark(h_, Bytes(before.data())));
        }
        uint32_t seq;
        try {
            seq = table_->Post(edit_);
        } catch (...) {
            if (!insert) bde::DbiRelRecordLock(h_, false);
            throw;
        }
        if (!insert) bde::DbiRelRecordLock(h_, false);
        // The table's Post answers the record's place, and the cursor is moved there, since a
        // keyed record can change its place in key order.
        SetToRecNo(seq);
        editing_ = false;
        editBuffer_ = nullptr;
        std::string after(mark_.size(), '\0');
        // Records the identity change from old to new, so older bookmarks follow the record; if no
        // bookmark can be read after the move, nothing is recorded.
        if (bde::DbiGetBookMark(h_, Bytes(after.data())) == bde::DBIERR_NONE)
            Moved(insert ? std::string() : Ident(before.data()), Ident(after.data()));
    }
    void CancelEdit() override {
        editing_ = false;
        editBuffer_ = nullptr;
    }
    bool Editing() const override { return editing_; }
    void Delete() override { bde::Check(bde::DbiDeleteRecord(h_, nullptr)); }
    // Reloads the table only; there is no count cache to drop.
    void Refresh() override { table_->Refresh(); }
    void Empty() override { bde::Check(bde::DbiEmptyTable(0, h_, {}, {})); }

private:
    static uint8_t* Bytes(char* p) { return reinterpret_cast<uint8_t*>(p); }
    static const uint8_t* Bytes(const char* p) { return reinterpret_cast<const uint8_t*>(p); }
    // The part of a bookmark after the place: key bytes, or the record without a key.
    std::string Ident(const char* bookmark) const {
        return std::string(bookmark + sizeof(uint32_t), mark_.size() - sizeof(uint32_t));
    }
    // A bookmark with its identity followed through this dataset's edits.
    std::string Followed(const char* bookmark) const {
        std::string bm(bookmark, mark_.size());
        auto it = moved_.find(Ident(bookmark));
        if (it != moved_.end()) bm.replace(sizeof(uint32_t), std::string::npos, it->second);
        return bm;
    }
    // A post changed identity from (empty for a new record) to: bookmarks of from now find the
    // record under to, and to names a record of its own again.
    void Moved(const std::string& from, const std::string& to) {
        // An edit from K1 to K2 stores K1 to K2. A later edit from K2 to K3 rewrites that entry to
        // K1 to K3 and adds K2 to K3, so both older bookmarks reach the record. Erasing the new
        // identity first stops a chain from looping when a record returns to an earlier identity.
        moved_.erase(to);
        if (from.empty() || from == to) return;
        for (auto& [old, now] : moved_)
            if (now == from) now = to;
        moved_[from] = to;
    }
    static double Number(const Variant& v) {
        // Integer, double and bool (true as 1) convert directly; anything else goes through its
        // text.
        if (auto* n = std::get_if<int64_t>(&v)) return double(*n);
        if (auto* f = std::get_if<double>(&v)) return *f;
        if (auto* b = std::get_if<bool>(&v)) return *b;
        return StrToFloat(VarToStr(v));
    }
    bde::hDBIDb db_;
    bde::hDBICur h_;
    bde::hDBIFilter filter_ = 0;
    std::shared_ptr<bde::TPxTable> table_;
    bde::TPxRecord edit_, scratch_;
    TRecordTest test_;
    bool editing_ = false;
    const char* editBuffer_ = nullptr;
    mutable std::string mark_;  // a bookmark's room
    // The identity after a post, keyed by the identity before it; consulted by Followed.
    std::map<std::string, std::string> moved_;
};

}  // namespace

// Opens a facade database on the table's directory and a cursor of the given type on it.
static std::pair<bde::hDBIDb, bde::hDBICur> OpenFacadeCursor(const std::string& path, const char* type, bool readOnly,
                                                             bool exclusive) {
    // An empty directory becomes './', and a directory that IsDirectoryName does not accept is
    // prefixed with './'.
    std::string dir = ExtractFileDir(path);
    if (dir.empty() || !IsDirectoryName(dir)) dir = dir.empty() ? "./" : "./" + dir;
    bde::hDBIDb db = 0;
    bde::Check(bde::DbiOpenDatabase(0, dir, db));
    bde::hDBICur cur = 0;
    bde::DBIResult r = bde::DbiOpenTable(db, ExtractFileName(path), type, "", readOnly ? bde::dbiREADONLY : bde::dbiREADWRITE,
                                         exclusive ? bde::dbiOPENEXCL : bde::dbiOPENSHARED, cur);
    // On failure the database is closed before throwing. The facade's stored message is used only
    // when its code matches the open's result; otherwise the code's standard text is used.
    if (r) {
        bde::DBIResult code;
        std::string message;
        bde::DbiGetErrorInfo(code, message);
        bde::DbiCloseDatabase(db);
        throw EDBEngineError(r, code == r ? message : bde::ErrorText(r));
    }
    return {db, cur};
}

std::unique_ptr<TDataCursor> OpenPxCursor(const std::string& path, bool readOnly, bool exclusive) {
    // The Paradox and dBase opens differ only in the driver name and the class that takes over the
    // two handles.
    auto [db, cur] = OpenFacadeCursor(path, bde::szPARADOX, readOnly, exclusive);
    return std::make_unique<TPxDataCursor>(db, cur);
}

std::unique_ptr<TDataCursor> OpenDbfCursor(const std::string& path, bool readOnly, bool exclusive) {
    auto [db, cur] = OpenFacadeCursor(path, bde::szDBASE, readOnly, exclusive);
    return std::make_unique<TDbfDataCursor>(db, cur);
}

// ---- TBDEDataSet ----

TBDEDataSet::TBDEDataSet(TComponent* AOwner) : TDataSet(AOwner) {}
TBDEDataSet::~TBDEDataSet() = default;

void TBDEDataSet::InternalOpen() {
    // The record and bookmark sizes are read from the new cursor first; a record-number bookmark
    // is four bytes, whatever size the cursor reports. The saved ShowDeleted setting is pushed to
    // the cursor before field defs and the filter.
    cursor_ = CreateCursor();
    recordSize_ = cursor_->RecordSize();
    bookmarkIsRecNo_ = cursor_->BookmarkIsRecNo();
    bookmarkSize_ = bookmarkIsRecNo_ ? int(sizeof(uint32_t)) : cursor_->BookmarkSize();
    cursor_->SetShowDeleted(showDeleted_);
    InternalInitFieldDefs();
    try {
        // If the stored filter does not compile or cannot be added, the cursor is dropped, so the
        // dataset does not stay half open.
        ApplyFilter();
    } catch (...) {
        cursor_.reset();
        throw;
    }
}

void TBDEDataSet::InternalClose() {
    // Destroying the cursor closes its facade cursor and database.
    cursor_.reset();
}

void TBDEDataSet::InternalInitFieldDefs() {
    if (cursor_) cursor_->GetFieldDefs(FieldDefs());
}

void TBDEDataSet::InternalFirst() { cursor_->SetToBegin(); }
void TBDEDataSet::InternalLast() { cursor_->SetToEnd(); }

TGetResult TBDEDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    int r;
    uint32_t recNo = 0;
    // With facade bookmarks, the cursor's bookmark is stored in the buffer along with the record
    // and the number is read at the same time. With number bookmarks, a step reports the number
    // itself.
    if (!bookmarkIsRecNo_) {
        // The number and the cursor's own bookmark at once.
        r = mode == gmCurrent ? cursor_->Current(buffer) : mode == gmNext ? cursor_->Next(buffer) : cursor_->Prior(buffer);
        if (r == 0) recNo = cursor_->RecNoAndBookmark(BookmarkBytes(buffer));
    } else if (mode == gmCurrent) {
        r = cursor_->Current(buffer);
        if (r == 0) recNo = cursor_->RecNo();
    } else {
        r = cursor_->Step(mode == gmNext, buffer, recNo);
    }
    // The two ends are ordinary results. Other codes raise only when doCheck is set and the mode
    // is not gmCurrent; otherwise they give grError.
    if (r != 0) {
        if (r == bde::DBIERR_EOF) return grEOF;
        if (r == bde::DBIERR_BOF) return grBOF;
        if (doCheck && mode != gmCurrent) bde::RaiseError(r, "Cannot read the record");
        return grError;
    }
    TRecInfo& info = Info(buffer);
    // The number kept in the record's info is what SetToRecord, bookmarks and GetRecNo use later.
    info.RecNo = recNo;
    info.Flag = bfCurrent;
    return grOK;
}

void TBDEDataSet::InternalInitRecord(TRecordBuffer buffer) {
    cursor_->InitRecord(buffer);
    // RecNo 0 marks a record that is not yet in the table; SetToRecord skips such a buffer.
    Info(buffer).RecNo = 0;
}

void TBDEDataSet::InternalEdit() { cursor_->BeginEdit(ActiveBuffer()); }

void TBDEDataSet::InternalPost() {
    // Required fields are checked before the cursor writes anything; the dataset state tells an
    // insert from an edit.
    CheckRequiredFields();
    cursor_->Post(GetState() == dsInsert);
}

void TBDEDataSet::InternalCancel() { cursor_->CancelEdit(); }

void TBDEDataSet::InternalDelete() { cursor_->Delete(); }

void TBDEDataSet::InternalRefresh() { cursor_->Refresh(); }

void TBDEDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    uint32_t n = Info(buffer).RecNo;
    // A new record has no place to return to.
    if (!n) return;
    // By the bookmark where it is more than the number: the record may have moved.
    if (bookmarkIsRecNo_) cursor_->SetToRecNo(n);
    else cursor_->SetToBookmark(BookmarkBytes(buffer));
}

void TBDEDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
    // A bookmark that IsBookmark rejects, or one the cursor cannot reach, raises the same error.
    if (!IsBookmark(bookmark) || cursor_->SetToBookmark(bookmark.data()) != 0) DatabaseError("Record not found");
}

TBookmark TBDEDataSet::GetBookmarkData(TRecordBuffer buffer) const {
    uint32_t n = Info(buffer).RecNo;
    // Facade bookmarks come from the buffer's bookmark bytes. A record with number 0, or a cursor
    // using number bookmarks, yields the four-byte number.
    if (!bookmarkIsRecNo_ && n) return TBookmark(BookmarkBytes(buffer), size_t(bookmarkSize_));
    return TBookmark(reinterpret_cast<const char*>(&n), sizeof n);
}

void TBDEDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
    uint32_t n = 0;
    // The number is taken from the first four bytes either way. A facade bookmark is copied into
    // the buffer only when IsBookmark accepts it, and the number is cleared otherwise. A number
    // bookmark of any size other than four also clears it.
    if (data.size() >= sizeof n) std::memcpy(&n, data.data(), sizeof n);
    if (!bookmarkIsRecNo_) {
        if (IsBookmark(data)) std::memcpy(BookmarkBytes(buffer), data.data(), data.size());
        else n = 0;
    } else if (data.size() != sizeof n) {
        n = 0;
    }
    Info(buffer).RecNo = n;
}

TBookmarkFlag TBDEDataSet::GetBookmarkFlag(TRecordBuffer buffer) const { return TBookmarkFlag(Info(buffer).Flag); }
void TBDEDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { Info(buffer).Flag = uint8_t(flag); }

bool TBDEDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (!IsBookmark(bookmark)) return false;
    // The check actually moves the cursor, so the position is flagged as changed before the move.
    CursorPosChanged();
    return cursor_->SetToBookmark(bookmark.data()) == 0;
}

int TBDEDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    // Facade bookmarks go to the cursor. Pairs of four-byte numbers compare as numbers, which
    // works even with no cursor. Anything else falls to the base class.
    if (IsBookmark(a) && IsBookmark(b)) return cursor_->CompareBookmarks(a.data(), b.data());
    if (a.size() == sizeof(uint32_t) && b.size() == sizeof(uint32_t)) {
        uint32_t x, y;  // record numbers (a closed table)
        std::memcpy(&x, a.data(), sizeof x);
        std::memcpy(&y, b.data(), sizeof y);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return TDataSet::CompareBookmarks(a, b);
}

int TBDEDataSet::GetRecNo() const {
    // Answers -1 while closed, while inserting, or with no records buffered; otherwise the active
    // record's stored number.
    if (!cursor_ || GetState() == dsInsert || BufferedRecordCount() == 0) return -1;
    return int(Info(ActiveBuffer()).RecNo);
}

void TBDEDataSet::SetRecNo(int v) {
    CheckBrowseMode();
    // Values below 1 are taken as 1; a number the cursor refuses leaves the dataset where it was,
    // with no resync.
    if (cursor_->SetToRecNo(uint32_t(v < 1 ? 1 : v)) != 0) return;
    CursorPosChanged();
    Resync(TResyncModes{rmCenter});
}

int TBDEDataSet::GetRecordCount() const {
    CheckActive();
    // An exact count is asked for when filtering or when deleted records are hidden; only showing
    // deleted records without a filter takes the plain count.
    return int(cursor_->RecordCount(GetFiltered() || !showDeleted_));
}

void TBDEDataSet::SetShowDeleted(bool v) {
    // While open, the position is written back to the cursor before the setting changes, and then
    // the buffers are reread. While closed, the value is kept for the next open.
    if (showDeleted_ == v) return;
    showDeleted_ = v;
    if (cursor_) {
        CheckBrowseMode();
        UpdateCursorPos();
        cursor_->SetShowDeleted(v);
        Resync(TResyncModes{});
    }
}

bool TBDEDataSet::GetFieldData(TField* field, Variant& value) {
    // Fields of any kind other than fkData go to the base class. Data fields are decoded from the
    // active buffer and read as null when there is none.
    if (field->GetFieldKind() != fkData) return TDataSet::GetFieldData(field, value);
    TRecordBuffer b = GetActiveRecBuf();
    if (!b) {
        value = Variant{};
        return false;
    }
    return cursor_->GetField(field->GetFieldNo(), b, value);
}

void TBDEDataSet::SetFieldData(TField* field, const Variant& value) {
    if (field->GetFieldKind() != fkData) {
        TDataSet::SetFieldData(field, value);
        return;
    }
    TDataSetState st = GetState();
    // Writing a data field outside edit or insert state raises; the value is encoded into the
    // active buffer.
    if (st != dsEdit && st != dsInsert) DatabaseError("Dataset not in edit or insert mode");
    cursor_->SetField(field->GetFieldNo(), value, ActiveBuffer());
}

// The filter's expression is checked when Filter or Filtered is set, not when records are read.
void TBDEDataSet::SetFilter(const std::string& text) {
    // The text is checked only while filtering is on: bad text can be stored while Filtered is
    // false and is then checked when Filtered turns on. A closed table checks against the file
    // when it can be read.
    if (GetFiltered()) {
        if (cursor_) cursor_->CheckFilter(text, GetFilterOptions());
        else CheckClosedFilter(text, GetFilterOptions());
    }
    TDataSet::SetFilter(text);
}

void TBDEDataSet::SetFiltered(bool v) {
    // Only the switch from off to on checks, and it checks before the base class takes the change.
    if (v && !GetFiltered()) {
        if (cursor_) cursor_->CheckFilter(GetFilter(), GetFilterOptions());
        else CheckClosedFilter(GetFilter(), GetFilterOptions());
    }
    TDataSet::SetFiltered(v);
}

void TBDEDataSet::SetFilterOptions(TFilterOptions v) {
    // New options are checked against the current text before they are stored.
    if (GetFiltered()) {
        if (cursor_) cursor_->CheckFilter(GetFilter(), v);
        else CheckClosedFilter(GetFilter(), v);
    }
    TDataSet::SetFilterOptions(v);
}

void TBDEDataSet::FilterChanged() { ApplyFilter(); }

void TBDEDataSet::ApplyFilter() {
    if (!cursor_) return;
    // Three sources combine: the Filter text and OnFilterRecord, both only while Filtered, and the
    // dataset's own record condition, such as a master-detail test. The callback is built only
    // when one of the last two applies.
    bool user = GetFiltered() && bool(OnFilterRecord);
    bool own = HasRecordCondition();
    TDataCursor::TRecordTest extra;
    if (user || own) {
        extra = [this, user, own](const char* rec) {
            // Runs inside other reads (a search walks the cursor in the filter state too), so
            // the state and the record being read are put back afterwards.
            TDataSetState old = SetTempState(dsFilter);
            TRecordBuffer oldBuffer = FilterBuffer();
            SetFilterBuffer(const_cast<char*>(rec));
            bool accept = true;
            try {
                if (own) accept = RecordCondition();
                if (accept && user) OnFilterRecord(this, accept);
            } catch (...) {
                // The buffer and the state are restored on the exception path as well, in reverse
                // order of setting.
                SetFilterBuffer(oldBuffer);
                RestoreState(old);
                throw;
            }
            SetFilterBuffer(oldBuffer);
            RestoreState(old);
            return accept;
        };
    }
    // An unfiltered dataset passes empty text, so only the extra test, if any, is installed.
    cursor_->SetFilter(GetFiltered() ? GetFilter() : std::string(), GetFilterOptions(), extra);
}

// ---- TDBDataSet ----

TDBDataSet::TDBDataSet(TComponent* AOwner) : TBDEDataSet(AOwner) {}

void TDBDataSet::SetDatabaseName(const std::string& v) {
    // The database name can change only while the dataset is closed.
    CheckInactive();
    databaseName_ = v;
}

void TDBDataSet::SetSessionName(const std::string& v) {
    CheckInactive();
    sessionName_ = v;
}

// The session resolves the database name to the directory where table files are looked up.
std::string TDBDataSet::DatabaseDirectory() const { return Session()->DirectoryOf(databaseName_); }

int32_t TDBDataSet::GetDBHandle() const { return database_ ? database_->GetHandle() : 0; }

void TDBDataSet::InternalOpen() {
    // The dataset joins the database before its cursor opens. If that open throws, InternalClose
    // removes it and releases the database again.
    database_ = Session()->OpenDatabase(databaseName_);
    database_->AddDataSet(this);
    try {
        TBDEDataSet::InternalOpen();
    } catch (...) {
        InternalClose();
        throw;
    }
}

void TDBDataSet::InternalClose() {
    // The cursor closes before the database is released. database_ is cleared before the removal
    // calls, so a second close does nothing.
    TBDEDataSet::InternalClose();
    if (TDatabase* db = database_) {
        database_ = nullptr;
        db->RemoveDataSet(this);
        Session()->CloseDatabase(db);
    }
}

// ---- TTable ----

class TTableMasterLink : public TDataLink {
    DBV_CLASS(TTableMasterLink, TDataLink)
public:
    // Cleared in TTable::BeforeDestruction, so later link notices reach no table.
    TTable* Table = nullptr;

protected:
    void ActiveChanged() override {
        // The master opening or closing re-evaluates the detail's restriction.
        if (Table) Table->MasterChanged();
    }
    // Scrolls and data-set changes of the master funnel into this.
    void RecordChanged(TField* field) override {
        // Only whole-record changes in browse state count: a single field's change, or a change
        // while the master is editing, is ignored.
        if (Table && !field && GetDataSet()->GetState() == dsBrowse) Table->MasterChanged();
    }
};
DBV_IMPLEMENT_CLASS(TTableMasterLink)

TTable::TTable(TComponent* AOwner) : TDBDataSet(AOwner), masterLink_(MakeOwned<TTableMasterLink>()) {
    masterLink_->Table = this;
    // Index definitions come from the open cursor or, while the table is closed, from a temporary
    // read-only shared cursor on TableFileName that is closed again at once.
    indexDefs_.Reader = [this](TIndexDefs& defs) {
        if (Cursor()) {
            Cursor()->GetIndexDefs(defs);
        } else if (!tableName_.empty()) {
            OpenDbfCursor(TableFileName(), true, false)->GetIndexDefs(defs);
        }
    };
}

TTable::~TTable() = default;

void TTable::BeforeDestruction() {
    // The link is unhooked first, so clearing its data source cannot call MasterChanged on a table
    // being destroyed.
    masterLink_->Table = nullptr;
    masterLink_->SetDataSource(nullptr);
    inherited::BeforeDestruction();
}

TDataSource* TTable::GetMasterSource() const { return masterLink_->GetDataSource(); }

void TTable::SetMasterSource(TDataSource* v) {
    // Linking a table to a data source over the table itself is refused before anything changes.
    if (v && v->GetDataSet() == this) DatabaseError("Circular datalinks are not allowed");
    masterLink_->SetDataSource(v);
    MasterChanged();
}

void TTable::SetMasterFields(const std::string& v) {
    // On failure the old value is restored and reapplied before rethrowing, so a bad list leaves
    // the previous link working.
    std::string old = masterFields_;
    masterFields_ = v;
    try {
        MasterChanged();
    } catch (...) {
        masterFields_ = old;
        MasterChanged();
        throw;
    }
}

void TTable::SetIndexFieldNames(const std::string& v) {
    // Setting field names clears IndexName, because only one of the two picks the order. Both are
    // restored and reapplied if the change fails.
    std::string old = indexFieldNames_, oldName = indexName_;
    indexFieldNames_ = v;
    if (!v.empty()) indexName_.clear();
    try {
        ApplyOrder();
        MasterChanged();
    } catch (...) {
        indexFieldNames_ = old;
        indexName_ = oldName;
        ApplyOrder();
        MasterChanged();
        throw;
    }
}


void TTable::CaptureMasterValues() {
    // Starts from no restriction and restricts only when the detail has key fields, the link is
    // active with a dataset, and MasterFields is set. The counts must match: MasterFields ID
    // against IndexFieldNames CUSTID;DATE raises. The master values are read now and kept, so
    // later master edits are not seen until the next capture.
    masterValues_.clear();
    // The cached detail field pointers are dropped too, so RecordCondition looks them up again.
    detailFields_.clear();
    restricted_ = false;
    std::vector<std::string> d = DetailFieldNames();
    if (d.empty()) return;
    TDataSet* master = masterLink_->GetDataSet();
    if (!masterLink_->GetActive() || !master || masterFields_.empty()) return;
    std::vector<std::string> m = SplitFieldNames(masterFields_);
    if (m.size() != d.size())
        DatabaseError("MasterFields and the index fields of " + GetName() + " need the same number of fields");
    for (const std::string& n : m) masterValues_.push_back(master->FieldByName(n)->GetValue());
    restricted_ = true;
}

// The detail's key fields: IndexFieldNames, or the fields of the index IndexName names.
std::vector<std::string> TTable::DetailFieldNames() const {
    // IndexFieldNames wins over IndexName; with neither, the detail has no key fields and is never
    // restricted.
    if (!indexFieldNames_.empty()) return SplitFieldNames(indexFieldNames_);
    if (!indexName_.empty()) return OrderFields();
    return {};
}

// The record test applies only while restricting and no master range already does the work.
bool TTable::HasRecordCondition() const { return restricted_ && !masterRange_; }

bool TTable::GetExpIndex() const {
    // Finds the current order among the cursor's index definitions and answers whether it is an
    // expression key.
    if (!Cursor() || Cursor()->GetOrder().empty()) return false;
    TIndexDefs defs;
    Cursor()->GetIndexDefs(defs);
    int i = defs.IndexOf(Cursor()->GetOrder());
    return i >= 0 && defs[i].Options.Contains(ixExpression);
}

bool TTable::GetIsIndexField(const TField* field) const {
    for (const std::string& n : OrderFields())
        if (SameText(n, field->GetFieldName())) return true;
    return false;
}

std::vector<std::string> TTable::OrderFields() const {
    // Returns the field names of the current order, read from its index definition. ';' lists and
    // '+' expressions both split into trimmed names, so 'LAST + FIRST' gives LAST and FIRST. A
    // term like UPPER(NAME) comes back whole.
    std::vector<std::string> out;
    if (!Cursor() || Cursor()->GetOrder().empty()) return out;
    TIndexDefs defs;
    Cursor()->GetIndexDefs(defs);
    int i = defs.IndexOf(Cursor()->GetOrder());
    if (i < 0) return out;
    std::string fields = defs[i].Fields.empty() ? defs[i].Expression : defs[i].Fields;
    for (char& c : fields)
        if (c == '+') c = ';';
    for (const std::string& n : SplitFieldNames(fields)) out.push_back(Trim(n));
    return out;
}

// Restricts a detail to the master's values: through a range when the current index is keyed
// on the detail fields and every master value is known, else by a record test. A master range
// takes the place of a range of the detail's own.
void TTable::ApplyMaster() {
    bool wasRange = masterRange_;
    masterRange_ = false;
    if (restricted_ && Cursor()) {
        std::vector<std::string> key = OrderFields(), detail = DetailFieldNames();
        // A range needs the order's fields to equal the detail fields one for one, case ignored:
        // for example, order LAST+FIRST with IndexFieldNames LAST;FIRST. Any null master value
        // forces the record test instead.
        bool match = !key.empty() && key.size() == detail.size();
        for (size_t i = 0; match && i < key.size(); ++i) match = SameText(key[i], Trim(detail[i]));
        for (const Variant& v : masterValues_)
            if (VarIsNull(v)) match = false;
        masterRange_ = match;
    }
    // ApplyFilter runs after masterRange_ is settled, since HasRecordCondition reads it.
    ApplyFilter();
    if (masterRange_) {
        Cursor()->SetKeyRange(masterValues_, masterValues_, true);
        // A master range replaces any user range, so rangeApplied_ is cleared and CancelRange has
        // nothing of its own to lift.
        rangeApplied_ = false;
    } else if (wasRange && Cursor() && !Cursor()->GetOrder().empty()) {
        // When a master range goes away, the cursor's range is cleared, provided an order remains
        // to clear it on.
        Cursor()->SetKeyRange({}, {}, false);
    }
}

bool TTable::RecordCondition() {
    // Detail fields are looked up once per capture and cached.
    if (detailFields_.empty())
        for (const std::string& n : DetailFieldNames()) detailFields_.push_back(FieldByName(n));
    for (size_t i = 0; i < detailFields_.size() && i < masterValues_.size(); ++i) {
        Variant v = detailFields_[i]->GetValue();
        const Variant& want = masterValues_[i];
        // Null and empty text count as the same empty value: a null detail matches an empty master
        // string, but an empty value never matches a non-empty one.
        bool emptyV = VarIsNull(v) || (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty());
        bool emptyW = VarIsNull(want) || (std::holds_alternative<std::string>(want) && std::get<std::string>(want).empty());
        if (emptyV || emptyW) {
            if (emptyV != emptyW) return false;
            continue;
        }
        // Other values compare after the detail field normalizes the master value to its own form.
        if (!VarEquals(v, detailFields_[i]->Normalize(want))) return false;
    }
    return true;
}

void TTable::DoOnNewRecord() {
    // A new detail record gets the master values in its key fields before the user's OnNewRecord
    // runs, so it falls inside the restriction; null master values are skipped.
    if (restricted_) {
        std::vector<std::string> d = DetailFieldNames();
        for (size_t i = 0; i < d.size() && i < masterValues_.size(); ++i)
            if (!VarIsNull(masterValues_[i])) FieldByName(d[i])->SetValue(masterValues_[i]);
    }
    TDBDataSet::DoOnNewRecord();
}

void TTable::InternalOpen() {
    // Master values are captured twice. The first capture readies the record condition for the
    // ApplyFilter inside the open. The second comes after the order is set, because detail fields
    // named through IndexName are read from the cursor's index.
    CaptureMasterValues();
    TDBDataSet::InternalOpen();
    rangeApplied_ = false;
    masterRange_ = false;
    try {
        Cursor()->SetOrder(WantedOrder());
        CaptureMasterValues();
        ApplyMaster();
    } catch (...) {
        // A failure while setting the order or the restriction closes through the base classes,
        // which also releases the database.
        TDBDataSet::InternalClose();
        throw;
    }
}

void TTable::MasterChanged() {
    // Ignored while closed. Otherwise the master values are recaptured, the restriction is
    // reapplied, and the dataset moves to the first record.
    if (!GetActive() || GetState() == dsInactive) return;
    CheckBrowseMode();
    CaptureMasterValues();
    ApplyMaster();
    First();
}

void TTable::SetTableName(const std::string& v) {
    CheckInactive();
    tableName_ = v;
    // The field definitions belong to the old table, so they are cleared.
    FieldDefs().Clear();
}

void TTable::SetTableType(TTableType v) {
    CheckInactive();
    tableType_ = v;
}

void TTable::SetExclusive(bool v) {
    CheckInactive();
    exclusive_ = v;
}

void TTable::SetReadOnly(bool v) {
    CheckInactive();
    readOnly_ = v;
}

bool TTable::GetCanModify() const { return !readOnly_ && GetActive(); }

void TTable::SetIndexName(const std::string& v) {
    // A given name clears IndexFieldNames. On failure both names are put back and the exception
    // passes on.
    std::string old = indexName_, oldFields = indexFieldNames_;
    indexName_ = v;
    if (!v.empty()) indexFieldNames_.clear();
    try {
        ApplyOrder();
    } catch (...) {
        indexName_ = old;
        indexFieldNames_ = oldFields;
        throw;
    }
}

void TTable::GetIndexNames(std::vector<std::string>& out) {
    out.clear();
    // The definitions are reloaded through their reader before the names are listed.
    indexDefs_.Update();
    for (int i = 0; i < indexDefs_.Count(); ++i) out.push_back(indexDefs_[i].Name);
}

std::string TTable::WantedOrder() {
    if (!Cursor()) return {};
    if (!indexName_.empty()) return indexName_;
    if (indexFieldNames_.empty()) return {};
    // The tag keyed on exactly these fields; none keeps the natural order (master-detail then
    // restricts by a record test).
    TIndexDefs defs;
    Cursor()->GetIndexDefs(defs);
    std::string want = indexFieldNames_;
    // Spaces are ignored and ';' is matched as '+', case ignored, so LAST; FIRST finds a tag keyed
    // LAST+FIRST. Descending tags never match.
    for (char& c : want)
        if (c == ';') c = '+';
    for (int i = 0; i < defs.Count(); ++i) {
        const TIndexDef& d = defs[i];
        std::string key = d.Fields.empty() ? d.Expression : d.Fields;
        std::string flat;
        for (char c : key)
            if (c != ' ') flat += c == ';' ? '+' : c;
        std::string w;
        for (char c : want)
            if (c != ' ') w += c;
        if (SameText(flat, w) && !d.Options.Contains(ixDescending)) return d.Name;
    }
    return {};
}

void TTable::ApplyOrder() {
    // Remembers the current record by number, switches the order, and drops any user range. It
    // then reapplies the master restriction and returns to that record, or to the first record
    // when it is not visible under the new order.
    if (!Cursor() || GetState() == dsInactive) return;
    std::string name = WantedOrder();
    CheckBrowseMode();
    uint32_t rec = 0;
    if (BufferedRecordCount() > 0) {
        UpdateCursorPos();
        rec = Cursor()->RecNo();
    }
    Cursor()->SetOrder(name);
    rangeApplied_ = false;
    rangeLow_.clear();
    rangeHigh_.clear();
    masterRange_ = false;
    CaptureMasterValues();
    ApplyMaster();
    if (rec == 0 || Cursor()->SetToRecNo(rec) != 0) {
        First();
        return;
    }
    CursorPosChanged();
    Resync(TResyncModes{rmCenter});
}

// dBase index names are tag names; the production file's name may come with it.
static std::string TagName(const std::string& name) {
    // 'BYNAME.mdx' gives BYNAME; names of four characters or fewer are kept as they are.
    std::string n = name;
    if (n.size() > 4 && SameText(n.substr(n.size() - 4), ".MDX")) n.resize(n.size() - 4);
    return n;
}

void TTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options) {
    // On a closed table, a writable exclusive cursor is opened for the change and closed on
    // return. The cached index definitions are marked stale either way.
    if (Cursor()) {
        CheckBrowseMode();
        Cursor()->AddIndex(TagName(name), fields, options);
    } else {
        auto c = IsParadoxTable() ? OpenPxCursor(ParadoxFileName(), false, true) : OpenDbfCursor(TableFileName(), false, true);
        c->AddIndex(TagName(name), fields, options);
    }
    indexDefs_.SetUpdated(false);
}

void TTable::DeleteIndex(const std::string& name) {
    std::string tag = TagName(name);
    if (Cursor()) {
        CheckBrowseMode();
        // Whether the deleted tag was the current order is checked beforehand, since the order is
        // gone afterwards.
        bool current = SameText(Cursor()->GetOrder(), tag);
        Cursor()->DeleteIndex(tag);
        if (current) {
            // The cursor fell back to the natural order: find the current record again there
            // (IndexFieldNames stays, a restriction on it goes on by record test).
            if (SameText(indexName_, tag)) indexName_.clear();
            CursorPosChanged();
            ApplyOrder();
        }
    } else {
        auto c = IsParadoxTable() ? OpenPxCursor(ParadoxFileName(), false, true) : OpenDbfCursor(TableFileName(), false, true);
        c->DeleteIndex(tag);
        if (SameText(indexName_, tag)) indexName_.clear();
    }
    indexDefs_.SetUpdated(false);
}

// ---- key searches and ranges ----

void TTable::EnterKeyState(std::vector<Variant>& buffer, bool clear) {
    CheckBrowseMode();
    // Key editing needs an active order. The buffer holds one value per field and is reset when
    // asked or when the field count has changed. A copy is saved so that Cancel can restore it,
    // and editKey_ points at the buffer being edited.
    if (Cursor()->GetOrder().empty()) DatabaseError("No index is active on " + GetName());
    if (clear || buffer.size() != size_t(GetFieldCount())) buffer.assign(size_t(GetFieldCount()), Variant{});
    editKey_ = &buffer;
    savedKey_ = buffer;
    SetState(dsSetKey);
    DataEvent(deDataSetChange, 0);
}

void TTable::InternalCancel() {
    if (GetState() == dsSetKey) {
        // Cancelling key state puts the saved values back instead of cancelling a record edit.
        if (editKey_) *editKey_ = savedKey_;
        return;
    }
    TDBDataSet::InternalCancel();
}

// SetKey and SetRange start from a blank buffer; EditKey and EditRange keep the earlier values.
void TTable::SetKey() { EnterKeyState(keyBuffer_, true); }
void TTable::EditKey() { EnterKeyState(keyBuffer_, false); }
void TTable::SetRangeStart() { EnterKeyState(rangeLow_, true); }
void TTable::SetRangeEnd() { EnterKeyState(rangeHigh_, true); }
void TTable::EditRangeStart() { EnterKeyState(rangeLow_, false); }
void TTable::EditRangeEnd() { EnterKeyState(rangeHigh_, false); }

bool TTable::GetFieldData(TField* field, Variant& value) {
    // In key state, data fields read the key buffer by field index instead of the record.
    if (GetState() == dsSetKey && editKey_ && field->GetFieldKind() == fkData) {
        int i = field->GetIndex();
        value = i >= 0 && size_t(i) < editKey_->size() ? (*editKey_)[size_t(i)] : Variant{};
        return !VarIsNull(value);
    }
    return TDBDataSet::GetFieldData(field, value);
}

void TTable::SetFieldData(TField* field, const Variant& value) {
    // In key state, data field writes go into the key buffer by field index; an index outside the
    // buffer is ignored.
    if (GetState() == dsSetKey && editKey_ && field->GetFieldKind() == fkData) {
        int i = field->GetIndex();
        if (i >= 0 && size_t(i) < editKey_->size()) (*editKey_)[size_t(i)] = value;
        return;
    }
    TDBDataSet::SetFieldData(field, value);
}

// The key values of a buffer in the order of the current index's fields: the leading fields
// that have a value (an expression index takes the fields named in it).
std::vector<Variant> TTable::KeyValues(const std::vector<Variant>& buffer) const {
    std::vector<Variant> out;
    // Stops at the first order field that is missing or has no value: with order LAST+FIRST and
    // only FIRST set, nothing is returned.
    for (const std::string& n : OrderFields()) {
        TField* f = FindField(n);
        if (!f) break;
        int k = f->GetIndex();
        if (k < 0 || size_t(k) >= buffer.size() || VarIsNull(buffer[size_t(k)])) break;
        out.push_back(buffer[size_t(k)]);
    }
    return out;
}

void TTable::Seeked(int result) {
    // A seek past the last key ends on the last record; otherwise the dataset resyncs around the
    // cursor.
    if (result == bde::DBIERR_EOF) {
        Last();
        return;
    }
    CursorPosChanged();
    Resync(TResyncModes{rmCenter});
}

bool TTable::GotoKey() { return FindKey(KeyValues(keyBuffer_)); }

void TTable::GotoNearest() { FindNearest(KeyValues(keyBuffer_)); }

// Values go to the current index's fields in order.
bool TTable::FindKey(const std::vector<Variant>& values) {
    CheckBrowseMode();
    if (Cursor()->GetOrder().empty()) DatabaseError("No index is active on " + GetName());
    uint32_t rec = 0;
    // The position is taken beforehand, so a failed seek can put the cursor back.
    if (BufferedRecordCount() > 0) {
        UpdateCursorPos();
        rec = Cursor()->RecNo();
    }
    int r = Cursor()->SeekKey(values, false);
    if (r != 0) {
        // Not found: the dataset stays on its record.
        if (rec) Cursor()->SetToRecNo(rec);
        CursorPosChanged();
        return false;
    }
    Seeked(r);
    return true;
}

void TTable::FindNearest(const std::vector<Variant>& values) {
    CheckBrowseMode();
    if (Cursor()->GetOrder().empty()) DatabaseError("No index is active on " + GetName());
    // Any code other than EOF, including a failure, resyncs around wherever the cursor stands.
    Seeked(Cursor()->SeekKey(values, true));
}

void TTable::ApplyRange() {
    CheckBrowseMode();
    // The bounds come from the range buffers' leading filled key fields, and an empty buffer
    // leaves that end open.
    Cursor()->SetKeyRange(KeyValues(rangeLow_), KeyValues(rangeHigh_), false);
    rangeApplied_ = true;
    First();
}

void TTable::CancelRange() {
    CheckBrowseMode();
    // Does nothing unless ApplyRange or SetRange applied a range; a master range is not lifted
    // here.
    if (!rangeApplied_) return;
    Cursor()->SetKeyRange({}, {}, false);
    rangeApplied_ = false;
    First();
}

void TTable::SetRange(const std::vector<Variant>& low, const std::vector<Variant>& high) {
    CheckBrowseMode();
    if (Cursor()->GetOrder().empty()) DatabaseError("No index is active on " + GetName());
    Cursor()->SetKeyRange(low, high, false);
    rangeApplied_ = true;
    First();
}

std::string TTable::TableFileName() const {
    std::string dir = DatabaseDirectory();
    std::string name = tableName_;
    // A name starting with '/' or containing ':' is used as given; any other name goes under the
    // database directory.
    if (!name.empty() && (name[0] == '/' || name.find(':') != std::string::npos)) return name;
    return dir + "/" + name;
}

std::unique_ptr<TDataCursor> TTable::CreateCursor() {
    if (tableName_.empty()) DatabaseError("Missing TableName property");
    // ASCII tables are refused. Paradox is chosen by TableType or, with ttDefault, by a .DB
    // extension; everything else opens as dBase.
    if (tableType_ == ttASCII) DatabaseError("Table type not supported yet: " + tableName_);
    if (IsParadoxTable()) return OpenPxCursor(ParadoxFileName(), readOnly_, exclusive_);
    return OpenDbfCursor(TableFileName(), readOnly_, exclusive_);
}

void TTable::InternalInitFieldDefs() {
    if (Cursor()) {
        TBDEDataSet::InternalInitFieldDefs();
        return;
    }
    // While closed, the field definitions come from a temporary read-only shared open.
    auto c = IsParadoxTable() ? OpenPxCursor(ParadoxFileName(), true, false) : OpenDbfCursor(TableFileName(), true, false);
    c->GetFieldDefs(FieldDefs());
}

bool TTable::IsParadoxTable() const {
    return tableType_ == ttParadox || (tableType_ == ttDefault && SameText(ExtractFileExt(tableName_), ".DB"));
}

std::string TTable::ParadoxFileName() const {
    std::string path = TableFileName();
    // A path without an extension gets '.db'.
    return ExtractFileExt(path).empty() ? path + ".db" : path;
}

void TTable::CheckClosedFilter(const std::string& text, TFilterOptions options) {
    // The expression is checked against the table's fields when the file can be read now;
    // otherwise it is checked when the table opens.
    if (Trim(text).empty() || tableName_.empty()) return;
    std::unique_ptr<TDataCursor> c;
    try {
        c = IsParadoxTable() ? OpenPxCursor(ParadoxFileName(), true, false) : OpenDbfCursor(TableFileName(), true, false);
    } catch (const EDatabaseError&) {
        return;
    }
    c->CheckFilter(text, options);
}

// Looks for the file itself (ignoring case, with ".dbf" added to a name without extension),
// so a table that another open holds exclusively still exists.
bool TTable::Exists() const {
    if (GetActive()) return true;
    std::string path = TableFileName();
    std::string leaf = ExtractFileName(path);
    std::filesystem::path dir = ExtractFileDir(path);
    if (dir.empty()) dir = std::filesystem::current_path();
    std::error_code ec;
    // A missing directory sets ec and yields no entries, so the answer is false rather than an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (SameText(n, leaf) || (ExtractFileExt(leaf).empty() && SameText(n, leaf + ".dbf"))) return true;
    }
    return false;
}

void TTable::CreateTable() {
    CheckInactive();
    std::vector<bde::TDbfFieldDef> defs;
    // Builds dBase field definitions from FieldDefs with fixed widths. An integer is N of 9
    // digits, a float is N 20 wide with Size decimals or 4, and currency and BCD get 2 decimals. A
    // string without a Size is 20 characters. Any other type raises before anything is written.
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef& f = FieldDefs()[i];
        bde::TDbfFieldDef d;
        d.Name = f.Name;
        switch (f.DataType) {
            case ftString: d.Type = 'C'; d.Length = f.Size > 0 ? f.Size : 20; break;
            case ftSmallint: d.Type = 'N'; d.Length = 4; break;
            case ftWord: d.Type = 'N'; d.Length = 5; break;
            case ftInteger:
            case ftAutoInc: d.Type = 'N'; d.Length = 9; break;
            case ftFloat: d.Type = 'N'; d.Length = 20; d.Decimals = f.Size > 0 ? f.Size : 4; break;
            case ftCurrency:
            case ftBCD: d.Type = 'N'; d.Length = 20; d.Decimals = 2; break;
            case ftBoolean: d.Type = 'L'; break;
            case ftDate: d.Type = 'D'; break;
            case ftMemo:
            case ftFmtMemo: d.Type = 'M'; break;
            case ftBlob:
            case ftTypedBinary: d.Type = 'B'; break;
            case ftGraphic: d.Type = 'G'; break;
            default:
                DatabaseError("Field '" + f.Name + "': type " + FieldTypeName(f.DataType) +
                              " is not supported by dBase tables");
        }
        defs.push_back(d);
    }
    bde::TDbfCreateOptions o;
    // An existing file of the same name is replaced.
    o.Replace = true;
    bde::TDbfTable::Create(TableFileName(), defs, o);
}

void TTable::DeleteTable() {
    CheckInactive();
    std::string path = TableFileName();
    std::string actual;
    {
        // The table is opened to learn its actual file and memo paths and closed before anything
        // is removed. The memo is removed without a check; a table file that cannot be removed
        // raises.
        auto t = bde::TDbfTable::Open(path, bde::TDbfOpenOptions{true, true, 1252, false});
        actual = t->Path();
        std::string memo = t->MemoPath();
        t.reset();
        if (!memo.empty()) ::unlink(memo.c_str());
    }
    if (::unlink(actual.c_str()) != 0) DatabaseError("Cannot delete table " + path);
}

void TTable::EmptyTable() {
    // While active, the cursor empties the table and the dataset moves to the first record; while
    // closed, a temporary exclusive open does the emptying.
    if (GetActive()) {
        CheckBrowseMode();
        Cursor()->Empty();
        First();
        return;
    }
    auto c = OpenDbfCursor(TableFileName(), false, true);
    c->Empty();
}

}  // namespace vcl
