// The local SQL's dBase driver: CREATE TABLE types to dBase fields, rows read and written
// through the table engine, and key ranges served by index tags on single fields.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/expr.h"
#include "bde/index.h"
#include "bde/sql_internal.h"

namespace bde::sql {

namespace {

namespace fs = std::filesystem;

// Returns the extension with its dot, lowered byte by byte, so "CUST.DBF" gives ".dbf" and a name
// without one gives an empty string.
std::string LowerExt(const std::string& path) {
    std::string e = fs::path(path).extension().string();
    for (char& c : e) c = char(std::tolower(uint8_t(c)));
    return e;
}

// Equal length first, then byte-wise comparison through toupper, so only differences of letter
// case are ignored.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

// The file beside path whose name matches path's with another extension, ignoring case;
// empty when there is none.
std::string SiblingNoCase(const std::string& path, std::string_view ext) {
    // The wanted name is the stem plus the given extension, compared case-insensitively against
    // each entry of the directory, so "cust.dbf" finds "CUST.MDX".
    fs::path p(path);
    std::string want = p.stem().string() + std::string(ext);
    std::error_code ec;
    // A bare file name has no parent path, so the current directory is searched; the error_code
    // overload makes an unreadable directory yield no entries and an empty answer.
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (SameNoCase(e.path().filename().string(), want)) return e.path().string();
    return {};
}

// Only numeric, float, date and logical fields get their own SQL type; character, memo and any
// other kind read as text.
TSqlType TypeOfField(const TDbfFieldDesc& f) {
    switch (f.Kind) {
        case TDbfFieldKind::Numeric:
        case TDbfFieldKind::Float: return TSqlType::Number;
        case TDbfFieldKind::Date: return TSqlType::Date;
        case TDbfFieldKind::Logical: return TSqlType::Boolean;
        default: return TSqlType::Text;
    }
}

class TDbfSqlTable final : public ITable {
public:
    // Hidden fields are left out of the SQL columns, and fieldOf_ maps each column back to its
    // field: with fields A, H (hidden) and B the columns are A and B and fieldOf_ is {0, 2}.
    TDbfSqlTable(std::shared_ptr<TDbfTable> table)
        : table_(std::move(table)), cursor_(table_), rec_(table_), edit_(table_) {
        for (int i = 0; i < table_->FieldCount(); ++i) {
            const TDbfFieldDesc& f = table_->Fields()[size_t(i)];
            if (f.Hidden) continue;
            columns_.push_back({f.Name, TypeOfField(f), f.Kind == TDbfFieldKind::Memo});
            fieldOf_.push_back(i);
        }
    }

    const std::vector<TColumnInfo>& Columns() const override { return columns_; }
    int ColumnIndex(std::string_view name) const override {
        for (size_t i = 0; i < columns_.size(); ++i)
            if (SameNoCase(columns_[i].Name, name)) return int(i);
        return -1;
    }

    uint64_t RowCount() const override { return table_->RecordCount(); }
    void BeginStatement() override {
        // A table shared with other opens is reread at each statement so that it sees their
        // changes; an exclusive open cannot have been changed elsewhere.
        if (!table_->Exclusive()) table_->Refresh();
    }

    bool StartScan(const TKeyRange* range, std::string* tagName) override {
        // Reads during a scan come from rec_, which Next fills; New and Load switch cur_ to edit_
        // instead.
        cur_ = &rec_;
        cursor_.SetOrder(nullptr);
        if (range) {
            std::shared_ptr<TIndexTag> tag = TagFor(range->Column);
            // False means the range is not served: no usable tag, or bounds it cannot express; the
            // cursor is left in record order.
            if (!tag) return false;
            TDbfCursor::TKeyBound low, high;
            try {
                if (!Bounds(*tag, *range, low, high)) return false;
                cursor_.SetOrder(tag);
                cursor_.SetRange(low, high);
            } catch (const vcl::EDBEngineError&) {
                // A bound the key cannot hold (a character outside the code page, a damaged
                // index): the whole table is read instead.
                cursor_.SetOrder(nullptr);
                return false;
            }
            if (tagName) *tagName = tag->GetName();
        }
        cursor_.SetToBegin();
        return true;
    }

    bool Next() override {
        // Any result other than DBIERR_NONE ends the scan, so the end of the table or range and an
        // engine error both return false.
        if (cursor_.Next() != DBIERR_NONE) return false;
        cursor_.GetRecord(rec_);
        return true;
    }
    // Taken from whichever record cur_ points at, so after Load it is the loaded record's number.
    uint64_t RowId() const override { return cur_->RecNo(); }
    bool RowIdsAreRecordNumbers() const override { return true; }

    void Read(int column, TSqlValue& out) override {
        const int field = fieldOf_[size_t(column)];
        const TDbfFieldDesc& f = table_->Fields()[size_t(field)];
        const TDbfRecord& r = *cur_;
        switch (f.Kind) {
            case TDbfFieldKind::Character: {
                std::string_view raw(reinterpret_cast<const char*>(r.Data() + f.Offset), f.Length);
                while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.remove_suffix(1);
                if (raw.empty()) {
                    out.Type = TSqlType::Null;
                    return;
                }
                out.Type = TSqlType::Text;
                // Pure ASCII bytes are the same in any code page and UTF-8, so they are copied
                // directly; other text goes through the record's conversion.
                bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return uint8_t(c) < 0x80; });
                if (ascii) out.Text.assign(raw);  // reuses the value's storage
                else out.Text = r.GetText(field);
                return;
            }
            case TDbfFieldKind::Numeric:
            case TDbfFieldKind::Float: {
                auto n = r.GetNumber(field);
                // An empty optional (a blank numeric field) becomes a SQL null.
                out.Type = n ? TSqlType::Number : TSqlType::Null;
                if (n) out.Number = *n;
                return;
            }
            case TDbfFieldKind::Date: {
                auto d = r.GetDate(field);
                out.Type = d ? TSqlType::Date : TSqlType::Null;
                // Dates are stored in the value as julian day numbers, matching TSqlValue.
                if (d) out.Julian = JulianOfDate(d->Year, d->Month, d->Day);
                return;
            }
            case TDbfFieldKind::Logical: {
                auto l = r.GetLogical(field);
                out.Type = l ? TSqlType::Boolean : TSqlType::Null;
                if (l) out.Boolean = *l;
                return;
            }
            case TDbfFieldKind::Memo: {
                out.Text = r.GetMemo(field);
                // An empty memo reads as null, like a blank character field.
                out.Type = out.Text.empty() ? TSqlType::Null : TSqlType::Text;
                return;
            }
            case TDbfFieldKind::Unsupported: break;
        }
        // Reached only for a field kind that no case above returns from, such as Unsupported; the
        // field's own problem text is preferred when present.
        RaiseError(DBIERR_NOTSUPPORTED, f.Problem.empty() ? "Field " + f.Name + " cannot be read" : f.Problem);
    }

    void New() override {
        // Rows are built in edit_: call New or Load, then Write each column, then Post.
        edit_.Clear();
        cur_ = &edit_;
    }
    void Load(uint64_t rowId) override {
        // Row ids are dBase record numbers, so they are narrowed to the engine's 32-bit record
        // number.
        edit_.Load(uint32_t(rowId));
        cur_ = &edit_;
    }
    void Write(int column, const TSqlValue& v) override {
        const int field = fieldOf_[size_t(column)];
        const TDbfFieldDesc& f = table_->Fields()[size_t(field)];
        // No conversion is made between types: a mismatch breaks out of the switch to the error
        // below, so a Number into a character field or Text into a date field raises
        // DBIERR_INVALIDFLDXFORM.
        switch (v.Type) {
            case TSqlType::Null: edit_.SetNull(field); return;
            case TSqlType::Text:
                if (f.Kind == TDbfFieldKind::Memo) edit_.SetMemo(field, v.Text);
                else if (f.Kind == TDbfFieldKind::Character) edit_.SetText(field, v.Text);
                else break;
                return;
            case TSqlType::Number:
                if (f.Kind != TDbfFieldKind::Numeric && f.Kind != TDbfFieldKind::Float) break;
                edit_.SetNumber(field, v.Number);
                return;
            case TSqlType::Date: {
                if (f.Kind != TDbfFieldKind::Date) break;
                edit_.SetDate(field, DateOfJulian(v.Julian));
                return;
            }
            case TSqlType::Boolean:
                if (f.Kind != TDbfFieldKind::Logical) break;
                edit_.SetLogical(field, v.Boolean);
                return;
        }
        RaiseError(DBIERR_INVALIDFLDXFORM, "Field " + f.Name + " cannot hold this value");
    }
    void Post() override { table_->Post(edit_); }
    // Only the record's deleted flag is set; the record keeps its number.
    void Delete(uint64_t rowId) override { table_->SetDeleted(uint32_t(rowId), true); }
    void BeginBatch() override { table_->BeginBatch(); }
    void EndBatch() override { table_->EndBatch(); }

private:
    // A tag whose key is exactly the column's field, holding every record (no FOR condition, not
    // unique, since those leave records out), in a usable index file.
    std::shared_ptr<TIndexTag> TagFor(int column) const {
        // The field name is found through fieldOf_, since column numbers skip hidden fields.
        const std::string& name = table_->Fields()[size_t(fieldOf_[size_t(column)])].Name;
        for (const auto& file : table_->IndexFiles()) {
            // Index files the engine reports a problem with are skipped entirely.
            if (!file->GetProblem().empty()) continue;
            for (const auto& tag : file->Tags()) {
                const TIndexTagDef& d = tag->GetDef();
                std::string_view e = d.Expression;
                while (!e.empty() && e.front() == ' ') e.remove_prefix(1);
                while (!e.empty() && e.back() == ' ') e.remove_suffix(1);
                // The tag expression, with surrounding blanks trimmed, must equal the field name
                // ignoring case: " name " serves NAME, but an expression such as a function of
                // NAME or two joined fields never matches.
                if (!d.Unique && d.ForCondition.empty() && SameNoCase(e, name)) return tag;
            }
        }
        return nullptr;
    }

    // Key bounds for the range. Character keys are the stored bytes padded with blanks and
    // compared as bytes; the statement compares UTF-8 text. Bounds are therefore taken as
    // prefixes (inclusive), which hold every value the statement can select: for equality and
    // LIKE prefixes always, for < and > only with printable ASCII bounds, where byte order of
    // the code page and of UTF-8 agree.
    static bool Bounds(TIndexTag& tag, const TKeyRange& r, TDbfCursor::TKeyBound& low, TDbfCursor::TKeyBound& high) {
        auto encode = [&](const TSqlValue& v, TDbfCursor::TKeyBound& b, bool inclusive) {
            b.Present = true;
            b.Inclusive = inclusive;
            TExprValue x;
            if (v.Type == TSqlType::Number) {
                x.Type = TExprType::Numeric;
                x.Number = v.Number;
                b.Key = tag.EncodeValue(x);
            } else if (v.Type == TSqlType::Date) {
                x.Type = TExprType::Date;
                x.Julian = v.Julian;
                b.Key = tag.EncodeValue(x);
            } else {
                b.Key = tag.EncodeText(v.Text);
                b.Partial = true;
                b.Inclusive = true;
            }
        };
        // The requested value type follows the tag's key type; any key that is neither character
        // nor numeric is treated as a date key.
        const TSqlType want = tag.GetKeyType() == TKeyType::Character ? TSqlType::Text
                              : tag.GetKeyType() == TKeyType::Numeric ? TSqlType::Number
                                                                      : TSqlType::Date;
        // A bound of another type than the key (a number against a character tag) cannot be
        // encoded, so the range is refused.
        if ((r.HasLow && r.Low.Type != want) || (r.HasHigh && r.High.Type != want)) return false;
        if (want == TSqlType::Text) {
            const bool equality = r.Prefix || (r.HasLow && r.HasHigh && r.Low.Text == r.High.Text);
            // A prefix range uses Low for both ends, each partial and inclusive: LIKE 'AB%' covers
            // keys "AB   " and "ABC  " alike.
            if (r.Prefix) {
                encode(r.Low, low, true);
                encode(r.Low, high, true);
                return true;
            }
            // A character range that is not equality is only kept when every byte of each bound is
            // printable ASCII (0x20 to 0x7E); a bound like 'É' returns false because its UTF-8
            // bytes are outside that range.
            if (!equality) {
                auto printable = [](const std::string& s) {
                    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
                };
                if ((r.HasLow && !printable(r.Low.Text)) || (r.HasHigh && !printable(r.High.Text))) return false;
            }
        }
        // Text bounds are forced inclusive inside encode, so > 'B' still yields key 'B'; the WHERE
        // applied afterwards drops such rows.
        if (r.HasLow) encode(r.Low, low, r.LowInclusive);
        if (r.HasHigh) encode(r.High, high, r.HighInclusive);
        return true;
    }

    // The cursor walks the table or the tag's range; rec_ receives the records it reaches, edit_
    // holds the row being written, and cur_ chooses which of the two Read and RowId use.
    std::shared_ptr<TDbfTable> table_;
    TDbfCursor cursor_;
    TDbfRecord rec_, edit_;
    TDbfRecord* cur_ = &rec_;
    std::vector<TColumnInfo> columns_;
    std::vector<int> fieldOf_;
};

class TDbfDriver final : public IDriver {
public:
    void CheckColumn(const TColumnSpec& c, bool typeOnly) override {
        TSqlDbfType t = DbfTypeOf(c.TypeName, c.TypeArgs);
        // The engine's own checks of names, lengths and decimals, one field at a time.
        TDbfFieldDef d{c.Name, t.Type, t.Length, t.Decimals};
        // Only one of the two checks runs per call: typeOnly checks length and decimals, otherwise
        // only the name.
        if (typeOnly) CheckType(d);
        else CheckName(d);
    }

    void CreateTable(const std::string& path, const std::vector<TColumnSpec>& columns,
                     const std::vector<std::string>& primaryKey) override {
        // A PRIMARY KEY clause is refused rather than ignored.
        if (!primaryKey.empty())
            RaiseError(DBIERR_NOTSUPPORTED, "dBase tables have no primary key (CREATE INDEX makes an index)");
        std::vector<TDbfFieldDef> defs;
        for (const TColumnSpec& c : columns) {
            TSqlDbfType t = DbfTypeOf(c.TypeName, c.TypeArgs);
            defs.push_back({c.Name, t.Type, t.Length, t.Decimals});
        }
        TDbfTable::Create(path, defs);
    }

    void DropTable(const std::string& path) override {
        // Exclusive open first: a table in use elsewhere is refused, not pulled away.
        std::vector<std::string> files{path};
        {
            // Opened exclusively inside its own block, so the table is closed again before its
            // files are removed; the memo file path is collected while it is open.
            auto t = TDbfTable::Open(path, {.Exclusive = true});
            if (t->Memo()) files.push_back(t->MemoPath());
        }
        std::string mdx = SiblingNoCase(path, ".mdx");
        if (mdx.empty()) mdx = SiblingNoCase(path, ".MDX");
        if (!mdx.empty()) files.push_back(mdx);
        for (const std::string& f : files) {
            std::error_code ec;
            // Files are removed in order (table, memo, index); the first failure raises, and files
            // removed before it stay removed.
            fs::remove(f, ec);
            if (ec) RaiseError(DBIERR_FILENOACCESS, "Cannot remove " + f + ": " + ec.message());
        }
    }

    std::unique_ptr<ITable> Open(const std::string& path, bool write, bool exclusive) override {
        TDbfOpenOptions o;
        // A table opened without write access is read-only in the engine.
        o.ReadOnly = !write;
        o.Exclusive = exclusive;
        return std::make_unique<TDbfSqlTable>(TDbfTable::Open(path, o));
    }

    void CreateIndex(const std::string& path, const std::string& name, const std::vector<std::string>& columns,
                     bool unique, bool descending, const TProgressCallback& progress) override {
        // Building or dropping a tag needs the table exclusively, so the call fails while another
        // open holds it.
        auto t = TDbfTable::Open(path, {.Exclusive = true});
        TIndexTagDef d;
        d.Name = name;
        for (const std::string& c : columns) {
            int f = t->FieldIndex(c);
            if (f < 0) RaiseError(DBIERR_INVALIDFIELDNAME, "Unknown column " + c);
            if (columns.size() > 1 && t->Fields()[size_t(f)].Kind != TDbfFieldKind::Character)
                RaiseError(DBIERR_INVALIDPARAM, "An index over several columns needs character columns; " + c + " is not one");
            // Columns are joined with '+' in the order given: LAST and FIRST make "LAST+FIRST";
            // the join is why several columns must all be character fields.
            if (!d.Expression.empty()) d.Expression += "+";
            d.Expression += t->Fields()[size_t(f)].Name;
        }
        d.Unique = unique;
        d.Descending = descending;
        // Names are checked for duplicates before AddTag, so an existing tag is never replaced.
        if (t->FindTag(name)) RaiseError(DBIERR_NAMENOTUNIQUE, "The table already has an index " + name);
        t->AddTag(d, progress);
    }

    void DropIndex(const std::string& path, const std::string& name) override {
        auto t = TDbfTable::Open(path, {.Exclusive = true});
        if (!t->FindTag(name)) RaiseError(DBIERR_NOSUCHINDEX, "The table has no index " + name);
        t->DropTag(name);
    }

private:
    static void CheckName(const TDbfFieldDef& d) {
        std::string name;
        for (char c : d.Name) name += char(std::toupper(uint8_t(c)));
        // The uppercased name must be 1 to 10 characters, start with a letter and hold only
        // letters, digits and '_': "order_no1" passes, "1st" and "customer_name" fail.
        bool ok = !name.empty() && name.size() <= 10 && name[0] >= 'A' && name[0] <= 'Z';
        for (char c : name) ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        if (!ok)
            RaiseError(DBIERR_INVALIDFIELDNAME, "Invalid dBase column name '" + PrintableText(d.Name) +
                                                    "' (up to 10 letters, digits and '_', starting with a letter)");
    }
    static void CheckType(const TDbfFieldDef& d) {
        switch (d.Type) {
            case 'C':
                // Only character and numeric or float widths are checked; logical, date and memo
                // fields have fixed sizes from DbfTypeOf.
                if (d.Length < 1 || d.Length > 254) RaiseError(DBIERR_INVALIDFLDTYPE, "A character column is 1 to 254 bytes long");
                break;
            case 'N':
            case 'F':
                if (d.Length < 1 || d.Length > 20) RaiseError(DBIERR_INVALIDFLDTYPE, "A numeric column is 1 to 20 digits long");
                // Decimals must leave two places of the width, so width 5 allows 0 to 3 decimals
                // and width 2 allows none.
                if (d.Decimals < 0 || d.Decimals > 15 || (d.Decimals > 0 && d.Decimals > d.Length - 2))
                    RaiseError(DBIERR_INVALIDFLDTYPE, "Invalid number of decimals for a width of " + std::to_string(d.Length));
                break;
            default: break;
        }
    }
};

}  // namespace

TSqlDbfType DbfTypeOf(const std::string& type, const std::vector<int>& a) {
    // Raises when the count of type arguments lies outside lo..hi; the message names the allowed
    // count.
    auto args = [&](size_t lo, size_t hi) {
        if (a.size() < lo || a.size() > hi)
            RaiseError(DBIERR_INVALIDFLDTYPE, "Type " + type + " takes " +
                                                  (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
                                                  " argument" + (hi == 1 ? "" : "s"));
    };
    // Returns the argument at i, or dflt when fewer were given.
    auto arg = [&](size_t i, int dflt) { return i < a.size() ? a[i] : dflt; };
    // Type names are compared exactly, so they must arrive in upper case; CHAR(30) becomes a
    // character field of 30 bytes.
    if (type == "CHAR" || type == "BYTES") {
        args(1, 1);
        return {'C', a[0], 0};
    }
    if (type == "AUTOINC" || type == "INTEGER") {
        args(0, 0);
        // INTEGER and AUTOINC both become 11-digit numeric fields without decimals.
        return {'N', 11, 0};
    }
    if (type == "SMALLINT") {
        args(0, 0);
        return {'N', 6, 0};
    }
    if (type == "BLOB") {
        args(2, 2);
        // The second argument is the BLOB subtype, accepted from 1 to 5; every BLOB becomes the
        // same 10-byte memo field.
        if (a[1] < 1 || a[1] > 5)
            RaiseError(DBIERR_INVALIDFLDTYPE, "Unknown BLOB subtype " + std::to_string(a[1]) + " (1 to 5)");
        return {'M', 10, 0};
    }
    if (type == "BCD" || type == "NUMERIC") {
        args(1, 2);
        // A width of 0 stands for 20: NUMERIC(0,2) gives N 20.2, NUMERIC(8) gives N 8.0.
        return {'N', arg(0, 20) == 0 ? 20 : a[0], arg(1, 0)};
    }
    if (type == "FLOAT") {
        args(0, 2);
        return {'F', arg(0, 20) == 0 ? 20 : a[0], arg(1, 0)};
    }
    if (type == "CURRENCY") {
        args(0, 0);
        // CURRENCY is fixed at 20 digits with 4 decimals.
        return {'N', 20, 4};
    }
    if (type == "BOOLEAN") {
        args(0, 0);
        return {'L', 1, 0};
    }
    if (type == "DATE") {
        args(0, 0);
        return {'D', 8, 0};
    }
    if (type == "TIME") {
        args(0, 0);
        // TIME and TIMESTAMP are kept as text, 8 and 19 characters wide.
        return {'C', 8, 0};
    }
    if (type == "TIMESTAMP") {
        args(0, 0);
        return {'C', 19, 0};
    }
    // Every type not matched above ends here.
    RaiseError(DBIERR_INVALIDFLDTYPE, "Unknown column type " + PrintableText(type));
}

IDriver& DriverFor(const std::string& path) {
    // One dBase driver instance is shared by every lookup.
    static TDbfDriver dbf;
    // The extension decides the driver, case ignored: ".DBF" and ".dbf" both pick dBase, ".db"
    // picks Paradox, anything else raises DBIERR_UNKNOWNTBLTYPE.
    std::string ext = LowerExt(path);
    if (ext == ".dbf") return dbf;
    if (ext == ".db") return ParadoxDriver();
    RaiseError(DBIERR_UNKNOWNTBLTYPE, "Unknown table type '" + PrintableText(ext) + "' (expected .DBF or .DB)");
}

}  // namespace bde::sql
