// A small SQL over the tables of one database directory: CREATE/DROP TABLE, CREATE/DROP INDEX,
// INSERT, UPDATE and DELETE with WHERE, and SELECT over one table (column list or *, WHERE,
// GROUP BY, HAVING, ORDER BY, COUNT/SUM/MIN/MAX/AVG, parameters :name).
//
// A statement is parsed once into a tree; each execution binds it to the table (resolving
// columns, checking types, substituting parameters) and evaluates the bound tree per record
// without parsing. A WHERE whose conjuncts compare a column with constants uses an index tag on
// that column as a key range when the table has one; the whole WHERE is still applied to the
// records the range yields.
//
// Table names are file names in the directory ("CUST.DBF", CUST, "cust"): case is ignored when
// looking up, and a name without an extension means a dBase table (.dbf). Errors raise ESqlError
// (an vcl::EDBEngineError) carrying the engine's error code and the position in the statement.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bde/errors.h"

namespace bde {

// Raised for every failure of a statement: syntax (DBIERR_SQLSYNTAX), unknown names, type
// mismatches, missing parameters, and engine errors met while executing, with the position of
// the part of the statement concerned (offset 0-based in bytes, line and column 1-based).
class ESqlError : public vcl::EDBEngineError {
public:
    ESqlError(DBIResult code, const std::string& message, int offset, int line, int column);
    int GetOffset() const noexcept { return offset_; }
    int GetLine() const noexcept { return line_; }
    int GetColumn() const noexcept { return column_; }
    // The message without the position suffix.
    const std::string& GetReason() const noexcept { return reason_; }

private:
    std::string reason_;
    int offset_, line_, column_;
};

enum class TSqlType { Null, Number, Text, Date, Boolean };

// A value of a statement or a result: numbers are doubles, text UTF-8, dates julian day numbers.
struct TSqlValue {
    TSqlType Type = TSqlType::Null;
    double Number = 0;
    std::string Text;
    int32_t Julian = 0;
    bool Boolean = false;

    static TSqlValue Null() { return {}; }
    static TSqlValue Of(double n) { TSqlValue v; v.Type = TSqlType::Number; v.Number = n; return v; }
    static TSqlValue Of(int n) { return Of(double(n)); }
    static TSqlValue Of(std::string s) { TSqlValue v; v.Type = TSqlType::Text; v.Text = std::move(s); return v; }
    static TSqlValue Of(const char* s) { return Of(std::string(s)); }
    static TSqlValue OfBool(bool b) { TSqlValue v; v.Type = TSqlType::Boolean; v.Boolean = b; return v; }
    static TSqlValue OfDate(int year, int month, int day);
    bool IsNull() const { return Type == TSqlType::Null; }
    // Display text: numbers without trailing zeros (integers without a point), dates
    // YYYY-MM-DD, booleans TRUE/FALSE, "" for null.
    std::string ToString() const;
};

// Parameter values by name (without the colon; names compare ignoring ASCII case).
struct TSqlNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using TSqlParams = std::map<std::string, TSqlValue, TSqlNameLess>;

struct TSqlResult {
    bool HasRows = false;        // a SELECT (even with no rows)
    std::vector<std::string> Columns;
    std::vector<std::vector<TSqlValue>> Rows;
    bool IsChange = false;       // an INSERT, UPDATE or DELETE
    uint64_t RowsAffected = 0;   // by the change
    bool UsedIndex = false;      // the WHERE was served by an index key range
    std::string IndexTag;        // the tag used
    // A SELECT without aggregates, GROUP BY or DISTINCT: the table file, the table row each
    // result row came from (dBase: its record number) and the table column of each result
    // column (-1 for a computed one), so that rows can be changed in the table.
    std::string TablePath;
    std::vector<uint64_t> RowIds;
    std::vector<int> SourceColumns;
};

class TSqlStatement;
namespace sql {
class TTableCache;
}

// Progress of a long statement: percent (0..100) and a text; false stops the statement.
using TProgressCallback = std::function<bool(int percent, const std::string& message)>;

// A database: a directory of tables. The tables its statements open stay open (shared, up to 16,
// the least recently used closed first) for later statements, which see what other opens
// changed meanwhile; DROP TABLE, CREATE TABLE and CREATE/DROP INDEX close them first, a failed
// statement closes the one it used, and the database closes them all when it goes. While kept
// open, a table cannot be opened exclusively elsewhere: CloseTables lets them go.
class TSqlDatabase {
public:
    explicit TSqlDatabase(std::string directory);
    TSqlDatabase(TSqlDatabase&&) noexcept;
    TSqlDatabase& operator=(TSqlDatabase&&) noexcept;
    ~TSqlDatabase();
    // Closes the tables kept open (the next statement opens its table again).
    void CloseTables();
    const std::string& GetDirectory() const { return directory_; }
    // Called by the statements run or prepared here while they scan, change rows or build an
    // index; a false answer stops the statement with DBIERR_USERABORT (see TSqlStatement).
    void SetProgress(TProgressCallback progress) { progress_ = std::move(progress); }
    // Parses and runs one statement (a trailing ';' is allowed).
    TSqlResult Execute(std::string_view sql, const TSqlParams& params = {});
    // Parses a statement for repeated execution.
    TSqlStatement Prepare(std::string_view sql);

private:
    std::string directory_;
    TProgressCallback progress_;
    std::shared_ptr<sql::TTableCache> tables_;
};

// A parsed statement bound to its database.
class TSqlStatement {
public:
    TSqlStatement(TSqlStatement&&) noexcept;
    TSqlStatement& operator=(TSqlStatement&&) noexcept;
    ~TSqlStatement();
    // The parameter names in order of first appearance.
    std::vector<std::string> GetParamNames() const;
    // Progress and cancelling: a cancel while rows are read (SELECT, the search of UPDATE and
    // DELETE) or before an index is built changes nothing. A cancel while INSERT, UPDATE or
    // DELETE write rows stops between two rows: the rows done stay done (each one whole, the
    // indexes current) and the error's message says how many.
    void SetProgress(TProgressCallback progress);
    TSqlResult Execute(const TSqlParams& params = {});

    struct TImpl;

private:
    friend class TSqlDatabase;
    explicit TSqlStatement(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> impl_;
};

// The dBase field a CREATE TABLE type text produces (for tools and tests): type letter, length
// and decimals. Raises ESqlError for a type text that is not one of the dialect's.
struct TSqlDbfType {
    char Type = 'C';
    int Length = 0;
    int Decimals = 0;
};
TSqlDbfType SqlTypeToDbf(std::string_view typeText);

}  // namespace bde
