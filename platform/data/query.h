// TQuery: a dataset over the engine's local SQL on the tables of a database (a directory or an
// alias). SELECT results open as a read-only dataset held in memory; the other statements run
// with ExecSQL. A change of the SQL text closes the query and collects its parameters (":name"
// in the text) again.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "classes/lists.h"
#include "data/dbtables.h"

namespace bde {
class TSqlStatement;
struct TSqlResult;
}

namespace vcl {

DBV_ENUM(TParamType, ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult);
DBV_ENUM(TUpdateMode, upWhereAll, upWhereChanged, upWhereKeyOnly);

// One parameter of a statement: its name, type and value (null until set).
class TParam {
public:
    explicit TParam(std::string name) : name_(std::move(name)) {}
    const std::string& GetName() const { return name_; }
    TFieldType GetDataType() const { return dataType_; }
    void SetDataType(TFieldType v) { dataType_ = v; }
    TParamType GetParamType() const { return paramType_; }
    void SetParamType(TParamType v) { paramType_ = v; }
    const Variant& GetValue() const { return value_; }
    void SetValue(const Variant& v);
    bool IsNull() const { return VarIsNull(value_); }
    void Clear() { value_ = Variant{}; }
    std::string GetAsString() const { return VarToStr(value_); }
    void SetAsString(const std::string& v) { value_ = v, dataType_ = ftString; }
    void SetAsInteger(int v) { value_ = int64_t(v), dataType_ = ftInteger; }
    void SetAsFloat(double v) { value_ = v, dataType_ = ftFloat; }
    void SetAsBoolean(bool v) { value_ = v, dataType_ = ftBoolean; }
    void SetAsDate(TDateTime v) { value_ = double(v), dataType_ = ftDate; }

private:
    std::string name_;
    TFieldType dataType_ = ftUnknown;
    TParamType paramType_ = ptInput;
    Variant value_;
};

class TParams {
public:
    int Count() const { return int(items_.size()); }
    TParam& Items(int i) { return *items_.at(size_t(i)); }
    const TParam& Items(int i) const { return *items_.at(size_t(i)); }
    TParam* FindParam(const std::string& name) const;  // case ignored; null when none
    // Raises "Parameter 'X' not found".
    TParam& ParamByName(const std::string& name) const;
    TParam& CreateParam(TFieldType type, const std::string& name, TParamType paramType);
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TParam>> items_;
};

class TQuery : public TDBDataSet {
    DBV_CLASS(TQuery, TDBDataSet)
public:
    explicit TQuery(TComponent* AOwner);
    ~TQuery() override;

    TStrings* GetSQL() const { return sql_.get(); }
    void SetSQL(TStrings* v) { sql_->Assign(v); }
    TParams& Params() { return params_; }
    TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
    int GetParamCount() const { return params_.Count(); }
    // Parses the statement now, so that errors show before it runs; Open and ExecSQL prepare
    // on their own when needed.
    void Prepare();
    void UnPrepare();
    bool GetPrepared() const { return statement_ != nullptr; }
    void SetPrepared(bool v);
    // Runs a statement that returns no rows (or a SELECT, whose rows are dropped).
    void ExecSQL();
    // Records changed by the last INSERT, UPDATE or DELETE; -1 after any other statement.
    int GetRowsAffected() const { return rowsAffected_; }
    // With RequestLive, a SELECT of one table's rows (no aggregates, GROUP BY or DISTINCT)
    // opens live: edits, inserts and deletes go to the table; other results are read-only.
    bool GetRequestLive() const { return requestLive_; }
    void SetRequestLive(bool v);
    TUpdateMode GetUpdateMode() const { return updateMode_; }
    void SetUpdateMode(TUpdateMode v) { updateMode_ = v; }
    bool GetCanModify() const override { return live_ && Cursor() && TDBDataSet::GetCanModify(); }
    // The statement as one text, lines joined with blanks.
    std::string Text() const;

protected:
    std::unique_ptr<TDataCursor> CreateCursor() override;
    void CheckClosedFilter(const std::string& text, TFilterOptions options) override;
    void CreateFields() override;

private:
    void SQLChanged();
    bde::TSqlResult Run();
    std::string PreparedDirectory() const;
    TOwned<TStringList> sql_;
    TParams params_;
    std::unique_ptr<bde::TSqlStatement> statement_;
    std::string statementDirectory_;
    int rowsAffected_ = -1;
    bool requestLive_ = false, live_ = false;
    TUpdateMode updateMode_ = upWhereAll;
};

// The ":name" parameters of a statement text in order of first appearance (not inside quotes).
std::vector<std::string> ScanParamNames(const std::string& sql);

}  // namespace vcl
