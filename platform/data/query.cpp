// The query dataset: statements of the engine's local SQL, SELECT results held in memory.
#include "data/query.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>

#include "bde/dbi.h"
#include "bde/expr.h"
#include "bde/sql.h"
#include "rtl/sysutils.h"

namespace vcl {

DBV_PUBLISHED(TQuery) {
    b.Bool("Active", &TQuery::GetActive, &TQuery::SetActive, false);
    b.Bool("AutoCalcFields", &TQuery::GetAutoCalcFields, &TQuery::SetAutoCalcFields, true);
    b.String("DatabaseName", &TQuery::GetDatabaseName, &TQuery::SetDatabaseName);
    b.String("Filter", &TQuery::GetFilter, &TQuery::SetFilter);
    b.Bool("Filtered", &TQuery::GetFiltered, &TQuery::SetFiltered, false);
    b.Bool("RequestLive", &TQuery::GetRequestLive, &TQuery::SetRequestLive, false);
    b.Object("SQL", &TQuery::GetSQL, &TQuery::SetSQL);
    b.Enum("UpdateMode", &TQuery::GetUpdateMode, &TQuery::SetUpdateMode, upWhereAll);
    b.Event("OnFilterRecord", "TFilterRecordEvent", &TDataSet::OnFilterRecord);
}

// ---- parameters ----

void TParam::SetValue(const Variant& v) {
    value_ = v;
    if (dataType_ != ftUnknown) return;
    if (std::holds_alternative<std::string>(v)) dataType_ = ftString;
    else if (std::holds_alternative<int64_t>(v)) dataType_ = ftInteger;
    else if (std::holds_alternative<double>(v)) dataType_ = ftFloat;
    else if (std::holds_alternative<bool>(v)) dataType_ = ftBoolean;
}

TParam* TParams::FindParam(const std::string& name) const {
    for (const auto& p : items_)
        if (SameText(p->GetName(), name)) return p.get();
    return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) const {
    TParam* p = FindParam(name);
    if (!p) DatabaseError("Parameter '" + name + "' not found");
    return *p;
}

TParam& TParams::CreateParam(TFieldType type, const std::string& name, TParamType paramType) {
    items_.push_back(std::make_unique<TParam>(name));
    items_.back()->SetDataType(type);
    items_.back()->SetParamType(paramType);
    return *items_.back();
}

std::vector<std::string> ScanParamNames(const std::string& sql) {
    std::vector<std::string> names;
    char quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (c != ':' || i + 1 >= sql.size()) continue;
        size_t j = i + 1;
        while (j < sql.size() && (std::isalnum(uint8_t(sql[j])) || sql[j] == '_')) ++j;
        if (j == i + 1) continue;
        std::string name = sql.substr(i + 1, j - i - 1);
        bool seen = false;
        for (const std::string& n : names) seen = seen || SameText(n, name);
        if (!seen) names.push_back(name);
        i = j - 1;
    }
    return names;
}

namespace {

int32_t JulianOfDateTimeZero() {
    static const int32_t base = bde::JulianOfDate(1899, 12, 30);
    return base;
}

bde::TSqlValue ToSql(const TParam& p) {
    const Variant& v = p.GetValue();
    if (VarIsNull(v)) return bde::TSqlValue::Null();
    if (auto* s = std::get_if<std::string>(&v)) return bde::TSqlValue::Of(*s);
    if (auto* b = std::get_if<bool>(&v)) return bde::TSqlValue::OfBool(*b);
    double n = std::holds_alternative<int64_t>(v) ? double(std::get<int64_t>(v)) : std::get<double>(v);
    if (p.GetDataType() == ftDate || p.GetDataType() == ftDateTime) {
        int y, m, d;
        DecodeDate(TDateTime(n), y, m, d);
        return bde::TSqlValue::OfDate(y, m, d);
    }
    return bde::TSqlValue::Of(n);
}

// The field types of a result's columns, from their values: whole numbers up to 32 bits make
// integer fields, text the longest value's size.
struct TResultTypes {
    std::vector<TFieldType> Types;
    std::vector<int> Sizes;
    TResultTypes() = default;
    explicit TResultTypes(const bde::TSqlResult& result) {
        const size_t columns = result.Columns.size();
        Types.assign(columns, ftString);
        Sizes.assign(columns, 1);
        for (size_t c = 0; c < columns; ++c) {
            bool integral = true, any = false;
            bde::TSqlType type = bde::TSqlType::Null;
            for (const auto& row : result.Rows) {
                const bde::TSqlValue& v = row[c];
                if (v.IsNull()) continue;
                if (!any) type = v.Type, any = true;
                if (v.Type == bde::TSqlType::Text) Sizes[c] = std::max(Sizes[c], int(v.Text.size()));
                if (v.Type == bde::TSqlType::Number &&
                    (v.Number != std::floor(v.Number) || std::fabs(v.Number) > 2147483647.0))
                    integral = false;
            }
            switch (type) {
                case bde::TSqlType::Number: Types[c] = integral ? ftInteger : ftFloat; break;
                case bde::TSqlType::Date: Types[c] = ftDate; break;
                case bde::TSqlType::Boolean: Types[c] = ftBoolean; break;
                default: Types[c] = ftString; break;
            }
        }
    }
};

// A result value as a field value of the column's type; false for null.
bool ValueOf(const bde::TSqlValue& v, TFieldType type, Variant& value) {
    value = Variant{};
    switch (v.Type) {
        case bde::TSqlType::Null: return false;
        case bde::TSqlType::Text: value = v.Text; break;
        case bde::TSqlType::Boolean: value = v.Boolean; break;
        case bde::TSqlType::Date: value = double(v.Julian - JulianOfDateTimeZero()); break;
        case bde::TSqlType::Number:
            if (type == ftInteger) value = int64_t(v.Number);
            else value = v.Number;
            break;
    }
    return true;
}

// The rows of a SELECT as a cursor. A record buffer holds a blank deletion byte and the row's
// index; field values are read from the rows.
// The rows of a query result as a cursor: moving, record numbers (places in the result) and
// the OnFilterRecord test; a result has no filter text and no deleted rows.
class TRowsCursor : public TDataCursor {
public:
    TRowsCursor() { handle_ = TCursorHandles::Register(this); }
    ~TRowsCursor() override { TCursorHandles::Unregister(handle_); }

    int32_t Handle() const override { return handle_; }
    void SetToBegin() override { pos_ = -1; }
    void SetToEnd() override { pos_ = Rows(); }
    int Next(char* record) override {
        while (pos_ < Rows()) {
            ++pos_;
            if (pos_ < Rows() && Shown(pos_, record)) return 0;
        }
        return bde::DBIERR_EOF;
    }
    int Prior(char* record) override {
        while (pos_ >= 0) {
            --pos_;
            if (pos_ >= 0 && Shown(pos_, record)) return 0;
        }
        return bde::DBIERR_BOF;
    }
    uint32_t RecNo() const override { return pos_ >= 0 && pos_ < Rows() ? uint32_t(pos_ + 1) : 0; }
    int SetToRecNo(uint32_t recNo) override {
        if (recNo < 1 || recNo > uint32_t(Rows())) return recNo < 1 ? bde::DBIERR_BOF : bde::DBIERR_EOF;
        pos_ = int(recNo) - 1;
        return 0;
    }
    bool GetShowDeleted() const override { return false; }
    void SetShowDeleted(bool) override {}
    void SetFilter(const std::string& text, TFilterOptions options, TRecordTest extra) override {
        CheckFilter(text, options);
        test_ = std::move(extra);
    }
    void CheckFilter(const std::string& text, TFilterOptions) override {
        if (!Trim(text).empty())
            DatabaseError("A query result is filtered with OnFilterRecord or the WHERE clause, not a filter text");
    }

protected:
    virtual int Rows() const = 0;
    // Puts the row into record and tells whether it is shown.
    virtual bool Shown(int row, char* record) = 0;
    uint32_t CountShown() {
        std::vector<char> record(static_cast<size_t>(RecordSize()));
        uint32_t n = 0;
        for (int i = 0; i < Rows(); ++i) n += Shown(i, record.data()) ? 1 : 0;
        return n;
    }
    TRecordTest test_;
    int pos_ = -1;

private:
    int32_t handle_ = 0;
};

class TResultCursor : public TRowsCursor {
public:
    explicit TResultCursor(bde::TSqlResult result) : result_(std::move(result)), types_(result_) {}

    int RecordSize() const override { return 1 + int(sizeof(uint32_t)); }
    void GetFieldDefs(TFieldDefs& defs) override {
        defs.Clear();
        for (size_t c = 0; c < result_.Columns.size(); ++c) {
            defs.Add(result_.Columns[c], types_.Types[c], types_.Types[c] == ftString ? types_.Sizes[c] : 0);
            defs[defs.Count() - 1].FieldNo = int(c) + 1;
        }
    }
    int Current(char* record) override {
        if (pos_ < 0 || pos_ >= Rows() || !Shown(pos_, record)) return 8705;
        return 0;
    }
    uint32_t RecordCount(bool exact) override { return !exact || !test_ ? uint32_t(Rows()) : CountShown(); }
    bool GetField(int fieldNo, const char* record, Variant& value) override {
        uint32_t row;
        std::memcpy(&row, record + 1, sizeof row);
        value = Variant{};
        if (row >= result_.Rows.size() || fieldNo < 1 || size_t(fieldNo) > result_.Columns.size()) return false;
        return ValueOf(result_.Rows[row][size_t(fieldNo - 1)], types_.Types[size_t(fieldNo - 1)], value);
    }
    void InitRecord(char*) override { ReadOnlyError(); }
    void BeginEdit(char*) override { ReadOnlyError(); }
    void SetField(int, const Variant&, char*) override { ReadOnlyError(); }
    void Post(bool) override { ReadOnlyError(); }
    void CancelEdit() override {}
    bool Editing() const override { return false; }
    void Delete() override { ReadOnlyError(); }
    void Refresh() override {}
    void Empty() override { ReadOnlyError(); }

private:
    [[noreturn]] static void ReadOnlyError() { DatabaseError("Cannot modify a read-only dataset"); }
    int Rows() const override { return int(result_.Rows.size()); }
    bool Shown(int row, char* record) override {
        record[0] = ' ';
        uint32_t r = uint32_t(row);
        std::memcpy(record + 1, &r, sizeof r);
        return !test_ || test_(record);
    }
    bde::TSqlResult result_;
    TResultTypes types_;
};

// A live result: each row stands for a record of the table, whose current values it shows
// (computed columns show the values of the SELECT). Edits, inserts and deletes go to the table
// through a cursor of its own; the rows stay those of the SELECT until the query runs again
// (an edited row that no longer matches the WHERE stays), with inserted rows where they were
// posted and deleted ones gone. A record buffer holds the table record, then the row's index.
// Bookmarks are the table's record numbers, so they survive rows coming and going.
class TLiveCursor : public TRowsCursor {
public:
    using TRerun = std::function<bde::TSqlResult()>;
    TLiveCursor(bde::TSqlResult result, std::unique_ptr<TDataCursor> table, TRerun rerun)
        : table_(std::move(table)), rerun_(std::move(rerun)) {
        recordSize_ = table_->RecordSize();
        Take(std::move(result));
    }

    // The table column behind each result column (-1: computed, read-only).
    const std::vector<int>& SourceColumns() const { return source_; }

    int RecordSize() const override { return recordSize_ + int(sizeof(uint32_t)); }
    void GetFieldDefs(TFieldDefs& defs) override {
        // Table columns keep the table's field types; computed ones take the result's.
        TFieldDefs tableDefs;
        table_->GetFieldDefs(tableDefs);
        const TResultTypes& computed = types_;
        defs.Clear();
        for (size_t c = 0; c < columns_.size(); ++c) {
            int src = source_[c];
            int at = src >= 0 ? IndexOfFieldNo(tableDefs, src + 1) : -1;
            if (at >= 0) {
                const TFieldDef& d = tableDefs[at];
                defs.Add(columns_[c], d.DataType, d.Size);
                defs[defs.Count() - 1].Precision = d.Precision;
            } else {
                defs.Add(columns_[c], computed.Types[c], computed.Types[c] == ftString ? computed.Sizes[c] : 0);
            }
            defs[defs.Count() - 1].FieldNo = int(c) + 1;
        }
    }
    int Current(char* record) override {
        if (pos_ < 0 || pos_ >= Rows()) return pos_ < 0 ? bde::DBIERR_BOF : bde::DBIERR_EOF;
        return Shown(pos_, record) ? 0 : bde::DBIERR_RECNOTFOUND;
    }
    bool BookmarkIsRecNo() const override { return false; }
    void GetBookmark(char* out) override {
        uint32_t n = pos_ >= 0 && pos_ < Rows() ? rows_[size_t(pos_)] : 0;
        std::memcpy(out, &n, sizeof n);
    }
    int SetToBookmark(const char* bookmark) override {
        int row = RowOf(bookmark);
        if (row < 0) return bde::DBIERR_RECNOTFOUND;
        std::vector<char> record(static_cast<size_t>(RecordSize()));
        if (!Shown(row, record.data())) return bde::DBIERR_RECNOTFOUND;
        pos_ = row;
        return 0;
    }
    int CompareBookmarks(const char* a, const char* b) override {
        int x = RowOf(a), y = RowOf(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    uint32_t RecordCount(bool exact) override { return !exact && !test_ ? uint32_t(Rows()) : CountShown(); }
    bool GetField(int fieldNo, const char* record, Variant& value) override {
        value = Variant{};
        if (fieldNo < 1 || size_t(fieldNo) > columns_.size()) return false;
        int src = source_[size_t(fieldNo - 1)];
        if (src >= 0) return table_->GetField(src + 1, record, value);
        uint32_t row;
        std::memcpy(&row, record + recordSize_, sizeof row);
        if (row >= values_.size()) return false;
        return ValueOf(values_[row][size_t(fieldNo - 1)], types_.Types[size_t(fieldNo - 1)], value);
    }
    void InitRecord(char* record) override {
        table_->InitRecord(record);
        uint32_t none = UINT32_MAX;
        std::memcpy(record + recordSize_, &none, sizeof none);
    }
    void BeginEdit(char* record) override {
        PlaceTable();
        table_->BeginEdit(record);
        uint32_t row = uint32_t(pos_);
        std::memcpy(record + recordSize_, &row, sizeof row);
    }
    void SetField(int fieldNo, const Variant& value, char* record) override {
        int src = fieldNo >= 1 && size_t(fieldNo) <= columns_.size() ? source_[size_t(fieldNo - 1)] : -1;
        if (src < 0) DatabaseError("Field '" + (fieldNo >= 1 ? columns_[size_t(fieldNo - 1)] : std::string()) +
                                   "' cannot be modified");
        table_->SetField(src + 1, value, record);
    }
    void Post(bool insert) override {
        if (!insert) {
            PlaceTable();
            table_->Post(false);
            return;
        }
        // A new record takes the row where the dataset inserted it (at the end when appended).
        table_->Post(true);
        int at = std::clamp(pos_, 0, Rows());
        rows_.insert(rows_.begin() + at, table_->RecNo());
        values_.insert(values_.begin() + at, std::vector<bde::TSqlValue>(columns_.size()));
        pos_ = at;
    }
    void CancelEdit() override { table_->CancelEdit(); }
    bool Editing() const override { return table_->Editing(); }
    void Delete() override {
        PlaceTable();
        table_->Delete();
        // The row goes; the cursor stands on the one after it.
        rows_.erase(rows_.begin() + pos_);
        values_.erase(values_.begin() + pos_);
    }
    // Runs the statement again: the rows are what it selects now; the cursor keeps its record
    // when that is still among them.
    void Refresh() override {
        table_->Refresh();
        uint32_t at = pos_ >= 0 && pos_ < Rows() ? rows_[size_t(pos_)] : 0;
        Take(rerun_());
        auto it = std::find(rows_.begin(), rows_.end(), at);
        if (at && it != rows_.end()) pos_ = int(it - rows_.begin());
        else pos_ = std::min(pos_, Rows());
    }
    void Empty() override { DatabaseError("Cannot empty the table of a query"); }

private:
    void Take(bde::TSqlResult result) {
        columns_ = result.Columns;
        source_ = result.SourceColumns;
        rows_.assign(result.RowIds.begin(), result.RowIds.end());
        types_ = TResultTypes(result);
        values_ = std::move(result.Rows);
    }
    static int IndexOfFieldNo(const TFieldDefs& defs, int fieldNo) {
        for (int i = 0; i < defs.Count(); ++i)
            if (defs[i].FieldNo == fieldNo) return i;
        return -1;
    }
    int Rows() const override { return int(rows_.size()); }
    int RowOf(const char* bookmark) const {
        uint32_t n;
        std::memcpy(&n, bookmark, sizeof n);
        auto it = std::find(rows_.begin(), rows_.end(), n);
        return it == rows_.end() ? -1 : int(it - rows_.begin());
    }
    // Puts the table's cursor on the current row's record.
    void PlaceTable() {
        if (pos_ < 0 || pos_ >= Rows()) bde::RaiseError(bde::DBIERR_NOCURRREC, "No current record");
        if (int r = table_->SetToRecNo(rows_[size_t(pos_)])) bde::RaiseError(r, "The record is gone");
    }
    // Reads the row's record (false when it is gone or the filter rejects it).
    bool Shown(int row, char* record) override {
        if (table_->SetToRecNo(rows_[size_t(row)]) != 0 || table_->Current(record) != 0) return false;
        uint32_t r = uint32_t(row);
        std::memcpy(record + recordSize_, &r, sizeof r);
        return !test_ || test_(record);
    }

    std::unique_ptr<TDataCursor> table_;
    TRerun rerun_;
    TResultTypes types_;  // the computed columns' types
    std::vector<std::string> columns_;
    std::vector<int> source_;
    std::vector<uint32_t> rows_;                      // the table's record of each row
    std::vector<std::vector<bde::TSqlValue>> values_;  // the SELECT's values of each row
    int recordSize_ = 0;
};

}  // namespace

// ---- TQuery ----

TQuery::TQuery(TComponent* AOwner) : TDBDataSet(AOwner), sql_(MakeOwned<TStringList>()) {
    sql_->OnChange = [this](TObject*) { SQLChanged(); };
}

TQuery::~TQuery() = default;

std::string TQuery::Text() const {
    std::string text;
    for (int i = 0; i < sql_->GetCount(); ++i) {
        if (i) text += ' ';
        text += sql_->Get(i);
    }
    return text;
}

void TQuery::SQLChanged() {
    // A new text closes the query and is parsed again when it next runs.
    Close();
    UnPrepare();
    // Parameters keep the values of the names that stay.
    TParams old = std::move(params_);
    params_ = TParams();
    for (const std::string& name : ScanParamNames(Text())) {
        TParam& p = params_.CreateParam(ftUnknown, name, ptInput);
        if (TParam* was = old.FindParam(name)) {
            p.SetDataType(was->GetDataType());
            p.SetValue(was->GetValue());
        }
    }
}

std::string TQuery::PreparedDirectory() const { return DatabaseDirectory(); }

void TQuery::Prepare() {
    if (statement_ && statementDirectory_ == PreparedDirectory()) return;
    if (Trim(Text()).empty()) DatabaseError("No SQL statement available");
    std::string dir = PreparedDirectory();
    bde::TSqlDatabase db(dir);
    statement_ = std::make_unique<bde::TSqlStatement>(db.Prepare(Text()));
    statementDirectory_ = dir;
}

void TQuery::UnPrepare() {
    statement_.reset();
    statementDirectory_.clear();
}

void TQuery::SetPrepared(bool v) {
    if (v) Prepare();
    else UnPrepare();
}

void TQuery::SetRequestLive(bool v) {
    CheckInactive();
    requestLive_ = v;
}

void TQuery::CheckClosedFilter(const std::string& text, TFilterOptions) {
    if (!Trim(text).empty())
        DatabaseError("A query result is filtered with OnFilterRecord or the WHERE clause, not a filter text");
}

void TQuery::ExecSQL() {
    CheckInactive();
    Prepare();
    bde::TSqlParams values;
    for (int i = 0; i < params_.Count(); ++i) values[params_.Items(i).GetName()] = ToSql(params_.Items(i));
    statement_->SetProgress(bde::DbiSessionProgress());  // the session's registered callback
    bde::TSqlResult r = statement_->Execute(values);
    rowsAffected_ = r.IsChange ? int(r.RowsAffected) : -1;
}

bde::TSqlResult TQuery::Run() {
    Prepare();
    bde::TSqlParams values;
    for (int i = 0; i < params_.Count(); ++i) values[params_.Items(i).GetName()] = ToSql(params_.Items(i));
    statement_->SetProgress(bde::DbiSessionProgress());  // the session's registered callback
    return statement_->Execute(values);
}

std::unique_ptr<TDataCursor> TQuery::CreateCursor() {
    live_ = false;
    bde::TSqlResult r = Run();
    if (!r.HasRows) {
        rowsAffected_ = r.IsChange ? int(r.RowsAffected) : -1;
        DatabaseError("Error creating cursor handle");
    }
    rowsAffected_ = -1;
    // A live result needs rows that stand for records of one table (no aggregates, GROUP BY
    // or DISTINCT) and a table it may write; anything else is a read-only result.
    if (requestLive_ && !r.TablePath.empty()) {
        std::unique_ptr<TDataCursor> table;
        try {
            table = OpenDbfCursor(r.TablePath, false, false);
        } catch (const EDatabaseError&) {
        }
        if (table) {
            live_ = true;
            // The statement runs again on Refresh, with the parameters as they are then.
            return std::make_unique<TLiveCursor>(std::move(r), std::move(table), [this] {
                bde::TSqlResult again = Run();
                if (again.TablePath.empty()) DatabaseError("The query no longer selects the rows of one table");
                return again;
            });
        }
    }
    return std::make_unique<TResultCursor>(std::move(r));
}

void TQuery::CreateFields() {
    TDBDataSet::CreateFields();
    // Computed columns of a live result cannot be written.
    if (auto* live = dynamic_cast<TLiveCursor*>(Cursor()))
        for (size_t c = 0; c < live->SourceColumns().size(); ++c)
            if (live->SourceColumns()[c] < 0)
                if (TField* f = FindField(FieldDefs()[int(c)].Name)) f->SetReadOnly(true);
}

}  // namespace vcl
