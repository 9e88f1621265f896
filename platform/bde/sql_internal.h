// Inside the local SQL: the parsed statement tree and the interface through which statements
// reach a table, so that each table format (dBase now) plugs in as one driver.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bde/sql.h"

namespace bde {
struct TPxFieldDef;
}

namespace bde::sql {

// ---------------------------------------------------------------- parsed statements

enum class TAstKind { Literal, Column, Param, Unary, Binary, IsNull, Between, In, Like, Func, Aggregate };

// Operators of Unary and Binary nodes.
enum class TOp { Neg, Not, Add, Sub, Mul, Div, Concat, Eq, Ne, Lt, Le, Gt, Ge, And, Or };

enum class TAggFunc { Count, Sum, Min, Max, Avg };

struct TAst {
    TAstKind Kind = TAstKind::Literal;
    int Pos = 0, End = 0;     // byte range in the statement
    TOp Op = TOp::Eq;
    TAggFunc Agg = TAggFunc::Count;
    bool Not = false;         // NOT BETWEEN / NOT IN / NOT LIKE / IS NOT NULL
    bool Star = false;        // COUNT(*)
    int Height = 1;           // of the subtree (bounded, so that recursion over it is safe)
    std::string Name;         // column, parameter or function name
    TSqlValue Value;          // literal
    std::vector<std::unique_ptr<TAst>> Args;
};
using TAstPtr = std::unique_ptr<TAst>;

struct TNamePos {
    std::string Name;
    int Pos = 0;
};

struct TColumnDefAst {
    TNamePos Name;
    std::string TypeName;  // upper case
    int TypePos = 0, TypeEnd = 0;
    std::vector<int> TypeArgs;
};

struct TSelectItem {
    TAstPtr Expr;             // null for *
    std::string Alias;
    int Pos = 0;
};

struct TOrderItem {
    TAstPtr Expr;
    bool Desc = false;
};

enum class TStmtKind { CreateTable, DropTable, CreateIndex, DropIndex, Insert, Update, Delete, Select };

struct TStmt {
    TStmtKind Kind = TStmtKind::Select;
    std::string Text;  // the statement, for positions
    TNamePos Table;
    std::string TableAlias;  // SELECT ... FROM t alias
    // CREATE TABLE
    std::vector<TColumnDefAst> ColumnDefs;
    // CREATE/DROP INDEX
    TNamePos Index;
    bool Unique = false, Descending = false;
    std::vector<TNamePos> IndexColumns;
    // INSERT
    std::vector<TNamePos> InsertColumns;
    std::vector<std::vector<TAstPtr>> InsertRows;
    // CREATE TABLE ... PRIMARY KEY (columns)
    std::vector<TNamePos> PrimaryKey;
    // UPDATE
    std::vector<std::pair<TNamePos, TAstPtr>> Sets;
    // SELECT, UPDATE, DELETE
    TAstPtr Where;
    bool Distinct = false;
    std::vector<TSelectItem> Items;
    std::vector<TAstPtr> GroupBy;
    TAstPtr Having;
    std::vector<TOrderItem> OrderBy;
    std::vector<std::string> ParamNames;
};

// Parses one statement; raises ESqlError (DBIERR_SQLSYNTAX) with the position.
std::unique_ptr<TStmt> Parse(std::string_view text);

// Raises ESqlError at a byte offset of text.
[[noreturn]] void Fail(std::string_view text, int offset, DBIResult code, const std::string& message);

// ---------------------------------------------------------------- table drivers

struct TColumnInfo {
    std::string Name;
    TSqlType Type = TSqlType::Text;
    bool Memo = false;
};

// A key range over one column, as the statement's WHERE bounds it (a superset of the rows it
// selects is fine: the WHERE is applied again to each row).
struct TKeyRange {
    int Column = -1;
    bool HasLow = false, HasHigh = false;
    bool LowInclusive = true, HighInclusive = true;
    bool Prefix = false;  // text: the values starting with Low's text (High unset)
    TSqlValue Low, High;
};

// One open table. Rows are read in a scan; writes go through an edit buffer.
class ITable {
public:
    virtual ~ITable() = default;
    virtual const std::vector<TColumnInfo>& Columns() const = 0;
    virtual int ColumnIndex(std::string_view name) const = 0;  // ignoring case; -1 when absent
    virtual uint64_t RowCount() const = 0;  // rows (and deleted ones) a whole scan visits, for progress
    // Called before each statement on an open kept between statements: takes in what other
    // opens changed since (rows, count, indexes) and forgets the previous statement's row ids.
    virtual void BeginStatement() = 0;

    // Starts a scan: the whole table, or the rows of an index key range on range->Column.
    // Returns false (and scans nothing) when no index can serve the range; tagName then names
    // nothing.
    virtual bool StartScan(const TKeyRange* range, std::string* tagName) = 0;
    virtual bool Next() = 0;  // to the next row; false at the end
    virtual uint64_t RowId() const = 0;
    // True when a row id is the table's record number, which stays the record's while the table
    // lives (dBase), so that results may report it; Paradox row ids hold only for one statement.
    virtual bool RowIdsAreRecordNumbers() const { return false; }
    // Reads a column of the current row (or of the edit buffer) into out, reusing its storage.
    virtual void Read(int column, TSqlValue& out) = 0;

    // Writes: a new blank row, or the row with the id loaded for change; then values; then post.
    virtual void New() = 0;
    virtual void Load(uint64_t rowId) = 0;
    virtual void Write(int column, const TSqlValue& value) = 0;
    virtual void Post() = 0;
    virtual void Delete(uint64_t rowId) = 0;
    virtual void BeginBatch() = 0;
    virtual void EndBatch() = 0;
};

struct TColumnSpec {
    std::string Name;
    std::string TypeName;  // upper case, as written
    std::vector<int> TypeArgs;
};

class IDriver {
public:
    virtual ~IDriver() = default;
    // Checks one column of CREATE TABLE (name and type); raises vcl::EDBEngineError.
    virtual void CheckColumn(const TColumnSpec& column, bool typeOnly) = 0;
    // primaryKey: the key's columns (empty for none).
    virtual void CreateTable(const std::string& path, const std::vector<TColumnSpec>& columns,
                             const std::vector<std::string>& primaryKey) = 0;
    virtual void DropTable(const std::string& path) = 0;
    virtual std::unique_ptr<ITable> Open(const std::string& path, bool write, bool exclusive) = 0;
    virtual void CreateIndex(const std::string& path, const std::string& name, const std::vector<std::string>& columns,
                             bool unique, bool descending, const TProgressCallback& progress) = 0;
    virtual void DropIndex(const std::string& path, const std::string& name) = 0;
};

// The driver of a table file by its extension (".dbf" and none: dBase, ".db": Paradox); raises
// DBIERR_UNKNOWNTBLTYPE for others.
IDriver& DriverFor(const std::string& path);
IDriver& ParadoxDriver();

// The dBase field of a CREATE TABLE type; raises vcl::EDBEngineError for an unknown type.
TSqlDbfType DbfTypeOf(const std::string& typeName, const std::vector<int>& args);
// The Paradox field (type and size, no name) of a CREATE TABLE type; raises vcl::EDBEngineError
// for an unknown type or arguments out of range.
TPxFieldDef PxFieldOf(const std::string& typeName, const std::vector<int>& args);

}  // namespace bde::sql
