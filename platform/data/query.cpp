// The query dataset: statements of the engine's local SQL, SELECT results held in memory.
#include "data/query.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "bde/dbi.h"
#include "bde/expr.h"
#include "bde/sql.h"
#include "rtl/sysutils.h"

namespace vcl {

DBV_PUBLISHED(TQuery) {
    b.Bool("Active", &TQuery::GetActive, &TQuery::SetActive, false);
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

// The rows of a SELECT as a cursor. A record buffer holds a blank deletion byte and the row's
// index; field values are read from the rows.
class TResultCursor : public TDataCursor {
public:
    explicit TResultCursor(bde::TSqlResult result) : result_(std::move(result)) {
        handle_ = TCursorHandles::Register(this);
        const size_t columns = result_.Columns.size();
        types_.assign(columns, ftString);
        sizes_.assign(columns, 1);
        for (size_t c = 0; c < columns; ++c) {
            bool integral = true, any = false;
            bde::TSqlType type = bde::TSqlType::Null;
            for (const auto& row : result_.Rows) {
                const bde::TSqlValue& v = row[c];
                if (v.IsNull()) continue;
                if (!any) type = v.Type, any = true;
                if (v.Type == bde::TSqlType::Text) sizes_[c] = std::max(sizes_[c], int(v.Text.size()));
                if (v.Type == bde::TSqlType::Number &&
                    (v.Number != std::floor(v.Number) || std::fabs(v.Number) > 2147483647.0))
                    integral = false;
            }
            switch (type) {
                case bde::TSqlType::Number: types_[c] = integral ? ftInteger : ftFloat; break;
                case bde::TSqlType::Date: types_[c] = ftDate; break;
                case bde::TSqlType::Boolean: types_[c] = ftBoolean; break;
                default: types_[c] = ftString; break;
            }
        }
    }
    ~TResultCursor() override { TCursorHandles::Unregister(handle_); }

    int32_t Handle() const override { return handle_; }
    int RecordSize() const override { return 1 + int(sizeof(uint32_t)); }
    void GetFieldDefs(TFieldDefs& defs) override {
        defs.Clear();
        for (size_t c = 0; c < result_.Columns.size(); ++c) {
            defs.Add(result_.Columns[c], types_[c], types_[c] == ftString ? sizes_[c] : 0);
            defs[defs.Count() - 1].FieldNo = int(c) + 1;
        }
    }
    void SetToBegin() override { pos_ = -1; }
    void SetToEnd() override { pos_ = Rows(); }
    int Next(char* record) override {
        while (pos_ < Rows()) {
            ++pos_;
            if (pos_ < Rows() && Shown(pos_, record)) return 0;
        }
        return 8706;  // past the end
    }
    int Prior(char* record) override {
        while (pos_ >= 0) {
            --pos_;
            if (pos_ >= 0 && Shown(pos_, record)) return 0;
        }
        return 8705;  // before the beginning
    }
    int Current(char* record) override {
        if (pos_ < 0 || pos_ >= Rows() || !Shown(pos_, record)) return 8705;
        return 0;
    }
    uint32_t RecNo() const override { return pos_ >= 0 && pos_ < Rows() ? uint32_t(pos_ + 1) : 0; }
    int SetToRecNo(uint32_t recNo) override {
        if (recNo < 1 || recNo > uint32_t(Rows())) return recNo < 1 ? 8705 : 8706;
        pos_ = int(recNo) - 1;
        return 0;
    }
    uint32_t RecordCount(bool exact) override {
        if (!exact || !test_) return uint32_t(Rows());
        std::vector<char> record(static_cast<size_t>(RecordSize()));
        uint32_t n = 0;
        for (int i = 0; i < Rows(); ++i) n += Shown(i, record.data()) ? 1 : 0;
        return n;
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
    bool GetField(int fieldNo, const char* record, Variant& value) override {
        uint32_t row;
        std::memcpy(&row, record + 1, sizeof row);
        value = Variant{};
        if (row >= result_.Rows.size() || fieldNo < 1 || size_t(fieldNo) > result_.Columns.size()) return false;
        const bde::TSqlValue& v = result_.Rows[row][size_t(fieldNo - 1)];
        switch (v.Type) {
            case bde::TSqlType::Null: return false;
            case bde::TSqlType::Text: value = v.Text; break;
            case bde::TSqlType::Boolean: value = v.Boolean; break;
            case bde::TSqlType::Date: value = double(v.Julian - JulianOfDateTimeZero()); break;
            case bde::TSqlType::Number:
                if (types_[size_t(fieldNo - 1)] == ftInteger) value = int64_t(v.Number);
                else value = v.Number;
                break;
        }
        return true;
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
    int Rows() const { return int(result_.Rows.size()); }
    bool Shown(int row, char* record) {
        record[0] = ' ';
        uint32_t r = uint32_t(row);
        std::memcpy(record + 1, &r, sizeof r);
        return !test_ || test_(record);
    }
    bde::TSqlResult result_;
    std::vector<TFieldType> types_;
    std::vector<int> sizes_;
    TRecordTest test_;
    int32_t handle_ = 0;
    int pos_ = -1;
};

}  // namespace

// ---- TQuery ----

TQuery::TQuery(TComponent* AOwner) : TDBDataSet(AOwner), sql_(MakeOwned<TStringList>()) {
    sql_->OnChange = [this](TObject*) { SQLChanged(); };
}

TQuery::~TQuery() = default;

std::string TQuery::Text() const {
    std::string text;
    for (int i = 0; i < sql_->GetCount(); ++i) text += (i ? " " : "") + sql_->Get(i);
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

std::unique_ptr<TDataCursor> TQuery::CreateCursor() {
    Prepare();
    bde::TSqlParams values;
    for (int i = 0; i < params_.Count(); ++i) values[params_.Items(i).GetName()] = ToSql(params_.Items(i));
    statement_->SetProgress(bde::DbiSessionProgress());  // the session's registered callback
    bde::TSqlResult r = statement_->Execute(values);
    if (!r.HasRows) {
        rowsAffected_ = r.IsChange ? int(r.RowsAffected) : -1;
        DatabaseError("Error creating cursor handle");
    }
    rowsAffected_ = -1;
    return std::make_unique<TResultCursor>(std::move(r));
}

}  // namespace vcl
