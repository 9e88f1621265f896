// The local SQL's Paradox driver: CREATE TABLE types to Paradox fields (with an optional primary
// key), rows read and written through TPxTable, and key ranges served by the primary key or by an
// ascending secondary index whose first field is the column.
//
// Values: alpha, memos and formatted memos are text; short, long, autoincrement, number,
// currency and BCD are numbers; dates are dates; logical fields booleans. Times and timestamps
// are text in the fixed forms HH:MM:SS[.mmm] and YYYY-MM-DD HH:MM:SS[.mmm], which compare and
// sort as the values do; binary blobs (binary, OLE, graphic) and bytes fields are hex digits.
//
// Row ids: a Paradox record has no stable number (a deletion moves the later records up, a key
// change moves the record), so a row id handed out by a scan is the record's primary key in a
// keyed table (found again by key) and the sequence number at the scan in an unkeyed one (moved
// back by the deletions this open made since).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "bde/paradox.h"
#include "bde/sql_internal.h"

namespace bde::sql {

namespace {

namespace fs = std::filesystem;

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

bool IsNumeric(TPxFieldType t) {
    switch (t) {
        case TPxFieldType::Short:
        case TPxFieldType::Long:
        case TPxFieldType::AutoInc:
        case TPxFieldType::Number:
        case TPxFieldType::Currency:
        case TPxFieldType::Bcd: return true;
        default: return false;
    }
}

TSqlType TypeOfField(TPxFieldType t) {
    if (IsNumeric(t)) return TSqlType::Number;
    if (t == TPxFieldType::Date) return TSqlType::Date;
    if (t == TPxFieldType::Logical) return TSqlType::Boolean;
    return TSqlType::Text;
}

// Reads field of r into out, reusing its storage.
void ReadField(const TPxRecord& r, const TPxFieldDesc& f, int field, TSqlValue& out) {
    if (!f.Known) RaiseError(DBIERR_NOTSUPPORTED, "Field " + f.Name + " has a type this engine does not read");
    if (r.IsNull(field)) {
        out.Type = TSqlType::Null;
        return;
    }
    switch (f.Type) {
        case TPxFieldType::Short:
        case TPxFieldType::Long:
        case TPxFieldType::AutoInc: {
            auto n = r.GetInteger(field);
            out.Type = n ? TSqlType::Number : TSqlType::Null;
            if (n) out.Number = double(*n);
            return;
        }
        case TPxFieldType::Number:
        case TPxFieldType::Currency:
        case TPxFieldType::Bcd: {
            auto n = r.GetNumber(field);
            out.Type = n ? TSqlType::Number : TSqlType::Null;
            if (n) out.Number = *n;
            return;
        }
        case TPxFieldType::Date: {
            auto d = r.GetDate(field);
            out.Type = d ? TSqlType::Date : TSqlType::Null;
            if (d) out.Julian = JulianOfDate(d->Year, d->Month, d->Day);
            return;
        }
        case TPxFieldType::Logical: {
            auto l = r.GetLogical(field);
            out.Type = l ? TSqlType::Boolean : TSqlType::Null;
            if (l) out.Boolean = *l;
            return;
        }
        default: {
            // Alpha, time, timestamp, memos (their text), binary blobs and bytes (hex).
            out.Text = r.GetText(field);
            out.Type = out.Text.empty() ? TSqlType::Null : TSqlType::Text;
            return;
        }
    }
}

// Writes v into field of r; raises DBIERR_INVALIDFLDXFORM for a value of another kind.
void WriteField(TPxRecord& r, const TPxFieldDesc& f, int field, const TSqlValue& v) {
    switch (v.Type) {
        case TSqlType::Null: r.SetNull(field); return;
        case TSqlType::Text:
            if (f.Type == TPxFieldType::Memo || f.Type == TPxFieldType::FmtMemo) r.SetMemo(field, v.Text);
            else if (TypeOfField(f.Type) == TSqlType::Text) r.SetText(field, v.Text);
            else break;
            return;
        case TSqlType::Number:
            if (!IsNumeric(f.Type)) break;
            r.SetNumber(field, v.Number);
            return;
        case TSqlType::Date:
            if (f.Type == TPxFieldType::Date) r.SetDate(field, DateOfJulian(v.Julian));
            else if (f.Type == TPxFieldType::Timestamp) r.SetTimestamp(field, DateOfJulian(v.Julian), 0);
            else break;
            return;
        case TSqlType::Boolean:
            if (f.Type != TPxFieldType::Logical) break;
            r.SetLogical(field, v.Boolean);
            return;
    }
    RaiseError(DBIERR_INVALIDFLDXFORM, "Field " + f.Name + " cannot hold this value");
}

bool SameValue(const TSqlValue& a, const TSqlValue& b) {
    if (a.Type != b.Type) return false;
    switch (a.Type) {
        case TSqlType::Null: return true;
        case TSqlType::Number: return a.Number == b.Number;
        case TSqlType::Text: return a.Text == b.Text;
        case TSqlType::Date: return a.Julian == b.Julian;
        case TSqlType::Boolean: return a.Boolean == b.Boolean;
    }
    return false;
}

class TPxSqlTable final : public ITable {
public:
    explicit TPxSqlTable(std::shared_ptr<TPxTable> table)
        : table_(std::move(table)), rec_(table_), edit_(table_), scratch_(table_) {
        for (const TPxFieldDesc& f : table_->Fields())
            columns_.push_back({f.Name, TypeOfField(f.Type), PxIsBlobType(f.Type)});
        keyed_ = table_->KeyFieldCount() > 0;
    }

    const std::vector<TColumnInfo>& Columns() const override { return columns_; }
    int ColumnIndex(std::string_view name) const override { return table_->FieldIndex(name); }
    uint64_t RowCount() const override { return table_->RecordCount(); }
    void BeginStatement() override {
        if (!table_->Exclusive()) table_->Refresh();
        keys_.clear();
        deleted_.clear();
    }

    bool StartScan(const TKeyRange* range, std::string* tagName) override {
        cur_ = &rec_;
        ordered_ = false;
        at_ = 0;
        count_ = table_->RecordCount();
        if (!range) return true;
        int order = OrderFor(range->Column);
        if (order == kNoOrder) return false;
        uint32_t lo = 0, hi = 0;
        if (!Ranks(order, *range, lo, hi)) return false;
        if (order == -1) {
            // Key order is the records' own order: the ranks are sequence numbers.
            at_ = lo - 1;
            count_ = std::max(lo, hi) - 1;
        } else {
            const TPxOrder& o = table_->Order(order);
            seqs_.assign(o.Seq.begin() + ptrdiff_t(lo - 1), o.Seq.begin() + ptrdiff_t(std::max(lo, hi) - 1));
            ordered_ = true;
            count_ = uint32_t(seqs_.size());
        }
        if (tagName) *tagName = order == -1 ? "PRIMARY" : table_->Indexes()[size_t(order)].Def.Name;
        return true;
    }

    bool Next() override {
        if (at_ >= count_) return false;
        const uint32_t seq = ordered_ ? seqs_[at_] : at_ + 1;
        ++at_;
        rec_.Load(seq);
        return true;
    }

    uint64_t RowId() const override {
        if (!keyed_) return cur_->SeqNo();
        keys_.emplace_back(reinterpret_cast<const char*>(cur_->Data()), table_->KeyLength());
        return keys_.size() - 1;
    }

    void Read(int column, TSqlValue& out) override {
        ReadField(*cur_, table_->Fields()[size_t(column)], column, out);
    }

    void New() override {
        edit_.Clear();
        cur_ = &edit_;
    }
    void Load(uint64_t rowId) override {
        edit_.Load(SeqOf(rowId));
        cur_ = &edit_;
    }
    void Write(int column, const TSqlValue& v) override {
        WriteField(edit_, table_->Fields()[size_t(column)], column, v);
    }
    void Post() override { table_->Post(edit_); }
    void Delete(uint64_t rowId) override {
        table_->DeleteRecord(SeqOf(rowId));
        if (!keyed_) deleted_.insert(std::upper_bound(deleted_.begin(), deleted_.end(), rowId), rowId);
    }
    void BeginBatch() override { table_->BeginBatch(); }
    void EndBatch() override { table_->EndBatch(); }

private:
    static constexpr int kNoOrder = -2;

    // The record a row id names now.
    uint32_t SeqOf(uint64_t rowId) {
        if (keyed_) {
            if (rowId >= keys_.size()) RaiseError(DBIERR_INVALIDPARAM, "Unknown row");
            uint32_t seq = table_->FindKey(reinterpret_cast<const uint8_t*>(keys_[size_t(rowId)].data()));
            if (seq == 0) RaiseError(DBIERR_RECMOVED, "The record was removed by another user");
            return seq;
        }
        auto before = std::lower_bound(deleted_.begin(), deleted_.end(), rowId) - deleted_.begin();
        return uint32_t(rowId - uint64_t(before));
    }

    // The primary key (-1) or the first ascending secondary index whose key starts with the
    // column; kNoOrder when none.
    int OrderFor(int column) const {
        if (keyed_ && table_->KeyFieldsOf(-1).front() == column) return -1;
        const auto& ix = table_->Indexes();
        for (size_t i = 0; i < ix.size(); ++i)
            if (!ix[i].Def.Descending && !ix[i].Def.Fields.empty() && ix[i].Def.Fields.front() == column) return int(i);
        return kNoOrder;
    }

    // The stored bytes of v in the field, when the field holds v exactly (a bound the field would
    // round or refuse cannot bound its keys); prefix: the text's bytes without padding.
    bool Encode(int field, const TSqlValue& v, bool prefix, std::string& key) {
        if (v.IsNull()) return false;
        const TPxFieldDesc& f = table_->Fields()[size_t(field)];
        scratch_.Clear();
        try {
            WriteField(scratch_, f, field, v);
            TSqlValue back;
            ReadField(scratch_, f, field, back);
            if (prefix ? back.Type != TSqlType::Text || back.Text != v.Text : !SameValue(back, v)) return false;
        } catch (const vcl::EDBEngineError&) {
            return false;
        }
        key = scratch_.GetRaw(field);
        if (prefix)
            while (!key.empty() && key.back() == '\0') key.pop_back();
        return true;
    }

    // Ranks [lo, hi) of the order that hold every row the range selects. Alpha keys are the code
    // page's bytes while the statement compares UTF-8 text: equality and prefixes hold for any
    // text, < and > only for printable ASCII bounds, where both orders agree.
    bool Ranks(int order, const TKeyRange& r, uint32_t& lo, uint32_t& hi) {
        const TPxFieldDesc& f = table_->Fields()[size_t(r.Column)];
        if (f.Type == TPxFieldType::Alpha && !r.Prefix) {
            const bool equality = r.HasLow && r.HasHigh && r.Low.Text == r.High.Text;
            auto printable = [](const TSqlValue& v) {
                return std::all_of(v.Text.begin(), v.Text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
            };
            if (!equality && ((r.HasLow && !printable(r.Low)) || (r.HasHigh && !printable(r.High)))) return false;
        }
        std::string low, high;
        if (r.Prefix) {
            if (!Encode(r.Column, r.Low, true, low)) return false;
        } else if ((r.HasLow && !Encode(r.Column, r.Low, false, low)) || (r.HasHigh && !Encode(r.Column, r.High, false, high))) {
            return false;
        }
        // The primary key is searched in the records themselves (a binary search over the
        // sequence numbers); a secondary index's order is built from the table.
        const TPxOrder* o = order == -1 ? nullptr : &table_->Order(order);
        const uint32_t count = o ? o->Count() : table_->RecordCount();
        auto bound = [&](const std::string& key, bool upper) { return o ? (upper ? o->UpperBound(key) : o->LowerBound(key)) : KeyBound(key, upper); };
        if (r.Prefix) {
            lo = bound(low, false);
            hi = bound(low, true);
            return true;
        }
        lo = !r.HasLow ? 1 : bound(low, !r.LowInclusive);
        hi = !r.HasHigh ? count + 1 : bound(high, r.HighInclusive);
        return true;
    }

    // The first sequence number whose record's key is not before key (upper: is after key),
    // comparing over key's length; RecordCount() + 1 when none.
    uint32_t KeyBound(const std::string& key, bool upper) {
        std::vector<uint8_t>& buf = keyBuf_;
        buf.resize(table_->RecordLength());
        uint32_t lo = 1, hi = table_->RecordCount() + 1;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            table_->ReadRecord(mid, buf.data());
            const int c = std::memcmp(buf.data(), key.data(), key.size());
            if (upper ? c <= 0 : c < 0) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }

    std::shared_ptr<TPxTable> table_;
    TPxRecord rec_, edit_, scratch_;
    TPxRecord* cur_ = &rec_;
    std::vector<TColumnInfo> columns_;
    bool keyed_ = false;
    bool ordered_ = false;
    uint32_t at_ = 0, count_ = 0;
    std::vector<uint32_t> seqs_;
    std::vector<uint8_t> keyBuf_;
    mutable std::vector<std::string> keys_;  // row ids of a keyed table: the keys
    std::vector<uint64_t> deleted_;          // row ids of an unkeyed table deleted, sorted
};

class TPxDriver final : public IDriver {
public:
    void CheckColumn(const TColumnSpec& c, bool typeOnly) override {
        if (typeOnly) {
            PxFieldOf(c.TypeName, c.TypeArgs);
            return;
        }
        if (c.Name.empty() || c.Name.size() > 25 || c.Name.front() == ' ')
            RaiseError(DBIERR_INVALIDFIELDNAME, "Invalid Paradox column name '" + PrintableText(c.Name) +
                                                    "' (1 to 25 characters, not starting with a blank)");
        for (char ch : c.Name)
            if (uint8_t(ch) < 0x20)
                RaiseError(DBIERR_INVALIDFIELDNAME, "Column name '" + PrintableText(c.Name) + "' has a control character");
    }

    void CreateTable(const std::string& path, const std::vector<TColumnSpec>& columns,
                     const std::vector<std::string>& primaryKey) override {
        std::vector<TPxFieldDef> defs;
        for (const TColumnSpec& c : columns) {
            TPxFieldDef d = PxFieldOf(c.TypeName, c.TypeArgs);
            d.Name = c.Name;
            defs.push_back(std::move(d));
        }
        // A Paradox key is the leading fields of the record, in order.
        for (size_t i = 0; i < primaryKey.size(); ++i) {
            if (i >= defs.size() || !SameNoCase(defs[i].Name, primaryKey[i]))
                RaiseError(DBIERR_INVALIDPARAM, "The primary key of a Paradox table is its first columns in order; " +
                                                    PrintableText(primaryKey[i]) + " is not column " + std::to_string(i + 1));
            if (PxIsBlobType(defs[i].Type) || defs[i].Type == TPxFieldType::Bytes)
                RaiseError(DBIERR_INVALIDFLDTYPE, "Column " + defs[i].Name + " cannot be part of a key");
        }
        TPxCreateOptions o;
        o.KeyFields = int(primaryKey.size());
        TPxTable::Create(path, defs, o);
    }

    void DropTable(const std::string& path) override {
        // Exclusive open first: a table in use elsewhere is refused, not pulled away. The table
        // file goes last, so that a failure leaves a table that still opens (and rebuilds what
        // is missing) rather than orphaned companions.
        std::vector<std::string> files;
        {
            auto t = TPxTable::Open(path, {.Exclusive = true});
            files = t->CompanionFiles();
        }
        std::stable_partition(files.begin(), files.end(), [&](const std::string& f) { return f != path; });
        for (const std::string& f : files) {
            std::error_code ec;
            fs::remove(f, ec);
            if (ec) RaiseError(DBIERR_FILENOACCESS, "Cannot remove " + f + ": " + ec.message());
        }
    }

    std::unique_ptr<ITable> Open(const std::string& path, bool write, bool exclusive) override {
        TPxOpenOptions o;
        o.ReadOnly = !write;
        o.Exclusive = exclusive;
        return std::make_unique<TPxSqlTable>(TPxTable::Open(path, o));
    }

    void CreateIndex(const std::string& path, const std::string& name, const std::vector<std::string>& columns,
                     bool unique, bool descending, const TProgressCallback& progress) override {
        if (unique)
            RaiseError(DBIERR_NOTSUPPORTED, "Secondary indexes of Paradox tables cannot be unique (the primary key is)");
        auto t = TPxTable::Open(path, {.Exclusive = true});
        TPxIndexDef d;
        d.Name = name;
        d.Descending = descending;
        for (const std::string& c : columns) {
            int f = t->FieldIndex(c);
            if (f < 0) RaiseError(DBIERR_INVALIDFIELDNAME, "Unknown column " + c);
            d.Fields.push_back(f);
        }
        if (t->FindIndex(name) >= 0) RaiseError(DBIERR_NAMENOTUNIQUE, "The table already has an index " + name);
        // The index is built in one step: the callback may stop it before, not during.
        if (progress && !progress(0, "Creating index " + name)) RaiseError(DBIERR_USERABORT, "Operation cancelled");
        t->AddIndex(d);
        if (progress) progress(100, "Created index " + name);
    }

    void DropIndex(const std::string& path, const std::string& name) override {
        auto t = TPxTable::Open(path, {.Exclusive = true});
        t->DropIndex(name);
    }
};

}  // namespace

TPxFieldDef PxFieldOf(const std::string& type, const std::vector<int>& a) {
    auto args = [&](size_t lo, size_t hi) {
        if (a.size() < lo || a.size() > hi)
            RaiseError(DBIERR_INVALIDFLDTYPE, "Type " + type + " takes " +
                                                  (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
                                                  " argument" + (hi == 1 ? "" : "s"));
    };
    auto within = [&](int v, int lo, int hi, const char* what) {
        if (v < lo || v > hi)
            RaiseError(DBIERR_INVALIDFLDTYPE, std::string(what) + " of " + type + " is " + std::to_string(lo) + " to " +
                                                  std::to_string(hi) + ", not " + std::to_string(v));
    };
    TPxFieldDef d;
    auto plain = [&](TPxFieldType t) {
        args(0, 0);
        d.Type = t;
        return d;
    };
    if (type == "CHAR" || type == "BYTES") {
        args(1, 1);
        within(a[0], 1, 255, "The length");
        d.Type = type == "CHAR" ? TPxFieldType::Alpha : TPxFieldType::Bytes;
        d.Size = a[0];
        return d;
    }
    if (type == "BLOB") {
        args(2, 2);
        within(a[1], 1, 5, "The subtype");
        static constexpr TPxFieldType kinds[] = {TPxFieldType::Memo, TPxFieldType::Blob, TPxFieldType::FmtMemo,
                                                 TPxFieldType::Ole, TPxFieldType::Graphic};
        d.Type = kinds[a[1] - 1];
        within(a[0], d.Type == TPxFieldType::Memo ? 1 : 0, 240, "The size kept in the record");
        d.Size = a[0];
        return d;
    }
    if (type == "BCD") {
        args(0, 2);
        if (!a.empty()) within(a[0], 0, 32, "The precision");
        if (a.size() > 1) within(a[1], 0, a[0] == 0 ? 32 : a[0], "The scale");
        d.Type = TPxFieldType::Bcd;
        d.Size = a.size() > 1 ? a[1] : 0;
        return d;
    }
    if (type == "NUMERIC" || type == "FLOAT") {
        args(0, 2);
        for (int v : a) within(v, 0, 32, "A size");
        d.Type = TPxFieldType::Number;
        return d;
    }
    if (type == "AUTOINC") return plain(TPxFieldType::AutoInc);
    if (type == "INTEGER") return plain(TPxFieldType::Long);
    if (type == "SMALLINT") return plain(TPxFieldType::Short);
    if (type == "CURRENCY") return plain(TPxFieldType::Currency);
    if (type == "BOOLEAN") return plain(TPxFieldType::Logical);
    if (type == "DATE") return plain(TPxFieldType::Date);
    if (type == "TIME") return plain(TPxFieldType::Time);
    if (type == "TIMESTAMP") return plain(TPxFieldType::Timestamp);
    RaiseError(DBIERR_INVALIDFLDTYPE, "Unknown column type " + PrintableText(type));
}

IDriver& ParadoxDriver() {
    static TPxDriver px;
    return px;
}

}  // namespace bde::sql
