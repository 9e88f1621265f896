// Local SQL over a directory of dBase tables: the CREATE TABLE dialect of the create-table
// dialog, changes, SELECT results checked against SQLite on the same data, index use, and
// errors with their positions.
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>

#include "bde_test_util.h"

#include "bde/dbi.h"
#include "bde/index.h"
#include "bde/paradox.h"
#include "bde/sql.h"
#include "rtl/sysutils.h"

using namespace bde;
using bdetest::TempDir;

namespace {

// The error a statement raises (code and position), or code 0.
struct TErr {
    // Code 0 with Offset -1 and Line and Column 0 means the statement succeeded.
    int Code = 0, Offset = -1, Line = 0, Column = 0;
    std::string Message;
};
// Catches only ESqlError, so any other exception still fails the test. Returns a default TErr when
// Execute succeeds.
TErr ErrorOf(TSqlDatabase& db, const std::string& sql, const TSqlParams& params = {}) {
    try {
        db.Execute(sql, params);
    } catch (const ESqlError& e) {
        return {e.ErrorCode(), e.GetOffset(), e.GetLine(), e.GetColumn(), e.what()};
    }
    return {};
}

}  // namespace

// The statement exactly as the create-table dialog builds it: two blanks between each name and
// its type, the file name quoted, the table type from the extension.
TEST(Sql, CreateTableInTheDialogsDialect) {
    TempDir dir;
    // The directory is given with a trailing slash here and without one elsewhere; both forms are
    // used.
    TSqlDatabase db(dir.Path() + "/");
    // The .DBF extension picks a dBase table, and the names are separated from their types by two
    // blanks.
    db.Execute("CREATE TABLE \"CUST.DBF\" ( NAME  CHAR(20), AGE  NUMERIC(3,0))");
    auto t = TDbfTable::Open(dir / "CUST.DBF");
    ASSERT_EQ(t->FieldCount(), 2);
    EXPECT_EQ(t->Fields()[0].Name, "NAME");
    // CHAR(20) maps to type 'C' with length 20, and NUMERIC(3,0) to 'N' with length 3 and no
    // decimals.
    EXPECT_EQ(t->Fields()[0].Type, 'C');
    EXPECT_EQ(t->Fields()[0].Length, 20);
    EXPECT_EQ(t->Fields()[1].Type, 'N');
    EXPECT_EQ(t->Fields()[1].Length, 3);
    EXPECT_EQ(t->Fields()[1].Decimals, 0);
    // Creating it again is refused; the table is untouched.
    EXPECT_EQ(ErrorOf(db, "CREATE TABLE \"CUST.DBF\" ( X  CHAR(1))").Code, DBIERR_FILEEXISTS);
    EXPECT_EQ(TDbfTable::Open(dir / "CUST.DBF")->FieldCount(), 2);
}

// Every type text the dialog writes makes a table the engine opens, with the mapped field, and
// each column takes a value and gives it back.
TEST(Sql, EveryDialogTypeMakesAUsableTable) {
    struct TCase {
        const char* Text;
        char Type;
        int Length, Decimals;
        const char* Value;   // an SQL literal
        const char* Back;    // its ToString() read back
    };
    // Several texts share a dBase type. INTEGER, SMALLINT, AUTOINC, BCD and CURRENCY all become
    // 'N' with their own width, while TIME and TIMESTAMP are stored as 'C' text of 8 and 19
    // characters. Each BLOB subtype from 1 to 5 becomes 'M'.
    const TCase cases[] = {
        {"CHAR(12)", 'C', 12, 0, "'Zoë'", "Zoë"},
        {"AUTOINC", 'N', 11, 0, "41", "41"},
        {"BLOB(10,1)", 'M', 10, 0, "'memo text'", "memo text"},
        {"BLOB(10,2)", 'M', 10, 0, "'bin'", "bin"},
        {"BLOB(10,3)", 'M', 10, 0, "'fmt'", "fmt"},
        {"BLOB(10,4)", 'M', 10, 0, "'ole'", "ole"},
        {"BLOB(10,5)", 'M', 10, 0, "'gfx'", "gfx"},
        {"BCD(12,2)", 'N', 12, 2, "-12.5", "-12.5"},
        {"BOOLEAN", 'L', 1, 0, "TRUE", "TRUE"},
        {"BYTES(6)", 'C', 6, 0, "'abc'", "abc"},
        {"CURRENCY", 'N', 20, 4, "1234.5678", "1234.5678"},
        {"DATE", 'D', 8, 0, "'2024-02-29'", "2024-02-29"},
        {"FLOAT(20,0)", 'F', 20, 0, "1e12", "1000000000000"},
        {"INTEGER", 'N', 11, 0, "-2147483648", "-2147483648"},
        {"NUMERIC(8,3)", 'N', 8, 3, "3.125", "3.125"},
        {"SMALLINT", 'N', 6, 0, "-32768", "-32768"},
        {"TIME", 'C', 8, 0, "'13:45:00'", "13:45:00"},
        {"TIMESTAMP", 'C', 19, 0, "'2024-02-29 13:45:00'", "2024-02-29 13:45:00"},
    };
    TempDir dir;
    TSqlDatabase db(dir.Path());
    // One pass builds the CREATE with columns F0 to F17 and the INSERT with the values in the same
    // order.
    std::string create = "CREATE TABLE \"ALL.DBF\" (", insert = "INSERT INTO \"ALL.DBF\" VALUES (";
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string name = "F" + std::to_string(i);
        // A comma follows every column but the last, which gets the closing parenthesis instead (i
        // + 1 == 18 for F17).
        create += " " + name + "  " + cases[i].Text + (i + 1 < std::size(cases) ? "," : ")");
        insert += std::string(i ? ", " : "") + cases[i].Value;
        // SqlTypeToDbf is checked on its own as well, before any table exists.
        TSqlDbfType m = SqlTypeToDbf(cases[i].Text);
        EXPECT_EQ(m.Type, cases[i].Type) << cases[i].Text;
    }
    db.Execute(create);
    // All 18 literals go into one row; RowsAffected must be 1.
    EXPECT_EQ(db.Execute(insert + ")").RowsAffected, 1u);

    auto t = TDbfTable::Open(dir / "ALL.DBF");
    ASSERT_EQ(size_t(t->FieldCount()), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TDbfFieldDesc& f = t->Fields()[i];
        EXPECT_EQ(f.Type, cases[i].Type) << cases[i].Text;
        EXPECT_EQ(f.Length, cases[i].Length) << cases[i].Text;
        EXPECT_EQ(f.Decimals, cases[i].Decimals) << cases[i].Text;
        EXPECT_NE(f.Kind, TDbfFieldKind::Unsupported) << cases[i].Text;
    }
    TSqlResult r = db.Execute("SELECT * FROM \"ALL.DBF\"");
    ASSERT_EQ(r.Rows.size(), 1u);
    // Each value is read back through ToString; FLOAT(20,0) turns 1e12 into the plain digits
    // "1000000000000".
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(r.Rows[0][i].ToString(), cases[i].Back) << cases[i].Text;
}

// Statements that must be refused, each with its code and where it points.
TEST(Sql, ErrorsCarryCodeAndPosition) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    // A table whose NAME, AGE and BORN give the SELECT cases below a text, a number and a date to
    // misuse.
    db.Execute("CREATE TABLE T (NAME CHAR(10), AGE INTEGER, BORN DATE)");
    struct TCase {
        const char* Sql;
        int Code;
        int Line, Column;
    };
    // Line and Column are 1-based and point at the token that fails. In "CREATE TABLE \"A.DBF\" (
    // NAME  VARCHAR(20))" column 30 is the V of the type. In "SELECT NAME FROM T; SELECT" column
    // 21 is the second SELECT. In "DROP INDEX T.NOTAG" column 14 is the tag name. An empty
    // statement points at 1, 1. With the é before it counted as one character, € sits at column
    // 41.
    const TCase cases[] = {
        // A dialog row of an unknown type contributes its bare name: the statement must fail.
        {"CREATE TABLE \"A.DBF\" ( NAME  CHAR(20), AGE)", DBIERR_SQLSYNTAX, 1, 40},
        {"CREATE TABLE \"A.DBF\" ( NAME  VARCHAR(20))", DBIERR_INVALIDFLDTYPE, 1, 30},
        {"CREATE TABLE \"A.DBF\" ( NAME  CHAR(300))", DBIERR_INVALIDFLDTYPE, 1, 30},
        {"CREATE TABLE \"A.DBF\" ( N  NUMERIC(5,4))", DBIERR_INVALIDFLDTYPE, 1, 27},
        {"CREATE TABLE \"A.DBF\" ( LONGER_THAN_10  CHAR(2))", DBIERR_INVALIDFIELDNAME, 1, 24},
        {"CREATE TABLE \"A.DBF\" ( X  CHAR(2), x  DATE)", DBIERR_NAMENOTUNIQUE, 1, 36},
        {"CREATE TABLE \"A.DBF\" ( X  BLOB(10,9))", DBIERR_INVALIDFLDTYPE, 1, 27},
        {"CREATE TABLE \"A.DBF\" ( X  CHAR(2), PRIMARY KEY (X))", DBIERR_NOTSUPPORTED, 1, 49},
        {"CREATE TABLE \"A.TXT\" ( X  CHAR(2))", DBIERR_UNKNOWNTBLTYPE, 1, 14},
        {"SELECT NAME\nFROM T\nWHERE AGE >", DBIERR_SQLSYNTAX, 3, 12},
        {"SELECT NAME FROM T WHERE AGX > 1", DBIERR_SQLNAME, 1, 26},
        {"SELECT NAME FROM NOPE", DBIERR_NOSUCHFILE, 1, 18},
        {"SELECT NAME FROM T WHERE NAME > 1", DBIERR_SQLTYPE, 1, 33},
        {"SELECT NAME FROM T WHERE BORN = 'soon'", DBIERR_SQLTYPE, 1, 33},
        {"SELECT NAME FROM T WHERE AGE", DBIERR_SQLTYPE, 1, 26},
        {"SELECT NAME, COUNT(*) FROM T", DBIERR_SQLNAME, 1, 8},
        {"SELECT NAME FROM T WHERE COUNT(*) > 1", DBIERR_SQLSYNTAX, 1, 26},
        {"SELECT NAME FROM T WHERE AGE = :age", DBIERR_SQLPARAM, 1, 32},
        {"SELECT 'unterminated FROM T", DBIERR_SQLSYNTAX, 1, 8},
        {"SELECT NAME FROM T ORDER BY 3", DBIERR_SQLSYNTAX, 1, 29},
        {"UPDATE T SET AGE = 'x'", DBIERR_SQLTYPE, 1, 20},
        {"INSERT INTO T VALUES (1, 2)", DBIERR_SQLSYNTAX, 1, 23},
        {"INSERT INTO T (NAME) VALUES ('this is far too long')", DBIERR_INVALIDFLDXFORM, 1, 30},
        {"DROP INDEX T.NOTAG", DBIERR_NOSUCHINDEX, 1, 14},
        {"SELECT NAME FROM T; SELECT", DBIERR_SQLSYNTAX, 1, 21},
        {"SELECT NAME FROM \"../T\"", DBIERR_INVALIDPARAM, 1, 18},
        {"", DBIERR_SQLSYNTAX, 1, 1},
        {"SELECT NAME FROM T WHERE NAME = 'é' AND €", DBIERR_SQLSYNTAX, 1, 41},
    };
    // Each case is run through ErrorOf, and the code, line and column must all match.
    for (const TCase& c : cases) {
        TErr e = ErrorOf(db, c.Sql);
        EXPECT_EQ(e.Code, c.Code) << c.Sql << " -> " << e.Message;
        EXPECT_EQ(e.Line, c.Line) << c.Sql << " -> " << e.Message;
        EXPECT_EQ(e.Column, c.Column) << c.Sql << " -> " << e.Message;
    }
    // The message names the place, and the offset counts bytes.
    TErr e = ErrorOf(db, "SELECT NAME\nFROM T\nWHERE AGE >");
    EXPECT_EQ(e.Offset, 30);
    EXPECT_NE(e.Message.find("at line 3, column 12"), std::string::npos) << e.Message;
    // Nothing was created by the refused statements.
    EXPECT_FALSE(std::ifstream(dir / "A.DBF").good());
}

// Deeply nested or very long input is refused or handled without exhausting the stack.
TEST(Sql, DeepInputIsRefusedSafely) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    db.Execute("CREATE TABLE T (N INTEGER)");
    db.Execute("INSERT INTO T VALUES (1)");
    // 100000 nested parentheses must end in DBIERR_SQLSYNTAX, not a crash.
    std::string parens = "SELECT N FROM T WHERE " + std::string(100000, '(') + "1" + std::string(100000, ')') + " = 1";
    EXPECT_EQ(ErrorOf(db, parens).Code, DBIERR_SQLSYNTAX);
    std::string chain = "SELECT N FROM T WHERE N = 1";
    // A flat chain of 100001 comparisons joined by OR is refused as well, so length is limited and
    // not only nesting.
    for (int i = 0; i < 100000; ++i) chain += " OR N = 1";
    EXPECT_EQ(ErrorOf(db, chain).Code, DBIERR_SQLSYNTAX);
    std::string nots = "SELECT N FROM T WHERE ";
    // 100000 NOTs in a row are also refused with a syntax error.
    for (int i = 0; i < 100000; ++i) nots += "NOT ";
    EXPECT_EQ(ErrorOf(db, nots + "N = 1").Code, DBIERR_SQLSYNTAX);
    // A long flat IN list is fine.
    std::string in = "SELECT N FROM T WHERE N IN (0";
    // An IN list of 20001 values is accepted; the single row N = 1 matches.
    for (int i = 0; i < 20000; ++i) in += ", 1";
    EXPECT_EQ(db.Execute(in + ")").Rows.size(), 1u);
}

// ---------------------------------------------------------------- against SQLite

namespace {

// A result value in a form both engines give: null, number or text (dates as YYYY-MM-DD,
// booleans as 1 and 0, as SQLite holds them).
struct TCell {
    // Kind is compared first, so a sort puts nulls before numbers and numbers before text.
    int Kind = 0;  // 0 null, 1 number, 2 text
    double Number = 0;
    std::string Text;
    // Used by std::sort in Compare; rows, which are vectors of cells, then compare
    // lexicographically through it.
    bool operator<(const TCell& o) const {
        if (Kind != o.Kind) return Kind < o.Kind;
        if (Kind == 1) return Number < o.Number;
        return Text < o.Text;
    }
};
using TRows = std::vector<std::vector<TCell>>;

bool SameCell(const TCell& a, const TCell& b) {
    if (a.Kind != b.Kind) return false;
    // The tolerance is relative, 1e-9 times the magnitude with a floor of 1. For 1234.5678 the two
    // values may differ by about 1.2e-6, while near zero the limit is 1e-9. This absorbs rounding
    // differences in SUM and AVG.
    if (a.Kind == 1) return std::fabs(a.Number - b.Number) <= 1e-9 * std::max(1.0, std::fabs(a.Number));
    return a.Text == b.Text;
}

// Prints at most the first 8 rows, then the total row count, for failure messages.
std::string Show(const TRows& rows) {
    std::string s;
    for (size_t i = 0; i < rows.size() && i < 8; ++i) {
        for (auto& c : rows[i]) s += (c.Kind == 0 ? "NULL" : c.Kind == 1 ? std::to_string(c.Number) : "'" + c.Text + "'") + " ";
        s += "\n";
    }
    return s + "(" + std::to_string(rows.size()) + " rows)";
}

// Numbers stay numbers and booleans become 1.0 or 0.0 to match SQLite's integers. Other non-null
// values become text through ToString, and nulls keep Kind 0.
TRows FromEngine(const TSqlResult& r) {
    TRows out;
    for (auto& row : r.Rows) {
        std::vector<TCell> cells;
        for (auto& v : row) {
            TCell c;
            if (v.Type == TSqlType::Number) c = {1, v.Number, {}};
            else if (v.Type == TSqlType::Boolean) c = {1, v.Boolean ? 1.0 : 0.0, {}};
            else if (!v.IsNull()) c = {2, 0, v.ToString()};
            cells.push_back(c);
        }
        out.push_back(std::move(cells));
    }
    return out;
}

class TLite {
public:
    TLite() {
        sqlite3_open(":memory:", &db_);
        Exec("PRAGMA case_sensitive_like = ON");
    }
    ~TLite() { sqlite3_close(db_); }
    void Exec(const std::string& sql) {
        char* err = nullptr;
        // A failure is recorded without stopping the test, and SQLite's message buffer is
        // released.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << "sqlite: " << (err ? err : "?") << " in " << sql;
            sqlite3_free(err);
        }
    }
    TRows Query(const std::string& sql) {
        TRows out;
        sqlite3_stmt* st = nullptr;
        // A statement SQLite cannot prepare is recorded as a failure and gives no rows.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "sqlite: " << sqlite3_errmsg(db_) << " in " << sql;
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<TCell> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                switch (sqlite3_column_type(st, i)) {
                    case SQLITE_NULL: row.push_back({}); break;
                    case SQLITE_INTEGER:
                    // Integer and real columns are both read as double, so 30 and 30.0 compare
                    // equal to the engine's numbers.
                    case SQLITE_FLOAT: row.push_back({1, sqlite3_column_double(st, i), {}}); break;
                    // The default branch covers text and blob; both are read as text.
                    default: row.push_back({2, 0, reinterpret_cast<const char*>(sqlite3_column_text(st, i))}); break;
                }
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// The same people in a dBase table, or a Paradox table keyed on ID (through SQL INSERT with
// parameters), and in SQLite. Statements name the table PEOPLE; the Paradox side runs them on
// "PEOPLE.DB".
struct TPeople {
    // The member order matters: Dir is built before Db, which takes Dir.Path(), because members
    // are initialized in the order they are declared.
    TempDir Dir;
    TSqlDatabase Db{Dir.Path()};
    TLite Lite;
    bool Paradox = false;

    explicit TPeople(int count, bool paradox = false) : Paradox(paradox) {
        // Only the Paradox table gets PRIMARY KEY (ID); the dBase create refuses a key clause with
        // DBIERR_NOTSUPPORTED.
        Db.Execute(std::string("CREATE TABLE \"") + (paradox ? "PEOPLE.DB" : "PEOPLE.DBF") +
                   "\" ( ID  INTEGER, NAME  CHAR(20), CITY  CHAR(12), AGE  SMALLINT, "
                   "PAY  NUMERIC(10,2), BORN  DATE, ACTIVE  BOOLEAN" + (paradox ? ", PRIMARY KEY (ID))" : ")"));
        // The SQLite mirror keeps PAY as REAL, BORN as TEXT and ACTIVE as INTEGER, the forms TCell
        // compares.
        Lite.Exec("CREATE TABLE PEOPLE (ID INTEGER, NAME TEXT, CITY TEXT, AGE INTEGER, PAY REAL, BORN TEXT, ACTIVE INTEGER)");
        // The names mix cases ("Anna" and "anna"), accented and non-Latin characters, an
        // apostrophe, and prefixes of one another, to test ordering and LIKE.
        static const char* names[] = {"Anna", "anna", "Björn", "Émile", "Zoë", "Carl", "Cecil", "Ann", "Annabel",
                                      "Bo", "€uro", "Åsa", "carl", "Dee", "O'Hara", "Anna-Lena"};
        static const char* cities[] = {"Oslo", "Bergen", "Malmö", "Århus", "Turku", "Oulu"};
        // A fixed seed gives the same rows on every run, and both engines receive the same values.
        std::mt19937 rng(7);
        // pick(n) returns a value from 0 to n-1; the rows depend on the order in which it is
        // called.
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        // One prepared INSERT with named parameters, executed once per row. Sql() puts the Paradox
        // file name in place of PEOPLE.
        TSqlStatement ins = Db.Prepare(Sql(
            "INSERT INTO PEOPLE (ID, NAME, CITY, AGE, PAY, BORN, ACTIVE) VALUES (:id, :name, :city, :age, :pay, :born, :active)"));
        for (int i = 1; i <= count; ++i) {
            TSqlParams p;
            p["id"] = TSqlValue::Of(i);
            // About one name in 20 is null, one age in 15 and one birth date in 12, so the NULL
            // paths get exercised.
            p["name"] = pick(20) == 0 ? TSqlValue::Null() : TSqlValue::Of(names[pick(int(std::size(names)))]);
            p["city"] = TSqlValue::Of(cities[pick(int(std::size(cities)))]);
            p["age"] = pick(15) == 0 ? TSqlValue::Null() : TSqlValue::Of(18 + pick(60));
            // Cents from 0 to 999999 become pay from -2000.00 to 7999.99.
            p["pay"] = TSqlValue::Of(double(pick(1000000)) / 100.0 - 2000.0);
            // Years run from 1940 to 2009, and days stop at 28 so that every month is valid.
            p["born"] = pick(12) == 0 ? TSqlValue::Null() : TSqlValue::OfDate(1940 + pick(70), 1 + pick(12), 1 + pick(28));
            p["active"] = TSqlValue::OfBool(pick(2) == 0);
            ins.Execute(p);
            // The same values are written into the SQLite row as literals: numbers through
            // ToString, and texts and dates quoted and escaped.
            std::string row = "INSERT INTO PEOPLE VALUES (" + std::to_string(i);
            for (const char* k : {"name", "city", "age", "pay", "born"})
                row += ", " + (p[k].IsNull() ? std::string("NULL")
                               : p[k].Type == TSqlType::Number ? p[k].ToString()
                                                               : "'" + Escape(p[k].ToString()) + "'");
            // ACTIVE goes to SQLite as 1 or 0.
            row += std::string(", ") + (p["active"].Boolean ? "1" : "0") + ")";
            Lite.Exec(row);
        }
    }
    // Doubles each single quote, so O'Hara becomes O''Hara inside the literal.
    static std::string Escape(const std::string& s) {
        std::string o;
        for (char c : s) o += c == '\'' ? std::string("''") : std::string(1, c);
        return o;
    }

    // The statement for the engine: the Paradox table's file name for PEOPLE.
    std::string Sql(std::string sql) const {
        if (!Paradox) return sql;
        // Replaces each " PEOPLE" (7 characters) with the quoted file name. The search resumes one
        // past the match, and the inserted PEOPLE follows a quote, not a blank, so it is never
        // matched again. For example, "FROM PEOPLE p" becomes FROM "PEOPLE.DB" p.
        for (size_t at = sql.find(" PEOPLE"); at != std::string::npos; at = sql.find(" PEOPLE", at + 1))
            sql.replace(at, 7, " \"PEOPLE.DB\"");
        return sql;
    }
    // Sends a statement to the engine in the table's dialect; SQLite always gets the plain text.
    TSqlResult Run(const std::string& sql) { return Db.Execute(Sql(sql)); }

    // Runs a query in both; ordered queries must agree row by row, others as sets of rows.
    void Compare(const std::string& sql, bool ordered) {
        TRows mine = FromEngine(Run(sql));
        TRows theirs = Lite.Query(sql);
        if (!ordered) {
            // Unordered results are sorted on both sides first, so only the set of rows counts.
            std::sort(mine.begin(), mine.end());
            std::sort(theirs.begin(), theirs.end());
        }
        // The rows must match in number, then in width, then cell by cell through SameCell.
        bool same = mine.size() == theirs.size();
        for (size_t i = 0; same && i < mine.size(); ++i) {
            same = mine[i].size() == theirs[i].size();
            for (size_t j = 0; same && j < mine[i].size(); ++j) same = SameCell(mine[i][j], theirs[i][j]);
        }
        EXPECT_TRUE(same) << sql << "\nengine:\n" << Show(mine) << "\nsqlite:\n" << Show(theirs);
    }
};

// The queries cover text ranges with case and accents, LIKE, BETWEEN, NULL inside IN, dates
// compared as text, arithmetic and functions, ORDER BY by alias and by position, and aggregates.
// The filter AGE > 200 matches no row, so COUNT is 0 and the other aggregates are null. GROUP BY
// with HAVING, DISTINCT and a table alias are covered too.
const char* kQueries[] = {
    "SELECT * FROM PEOPLE",
    "SELECT ID, NAME FROM PEOPLE WHERE NAME = 'Anna'",
    "SELECT ID FROM PEOPLE WHERE NAME = 'Émile'",
    "SELECT ID, NAME FROM PEOPLE WHERE NAME >= 'Anna' AND NAME < 'Carl'",
    "SELECT ID, NAME FROM PEOPLE WHERE NAME > 'Zo'",
    "SELECT ID, NAME FROM PEOPLE WHERE NAME <= 'Bo'",
    "SELECT ID, NAME FROM PEOPLE WHERE NAME LIKE 'Ann%'",
    "SELECT ID, NAME FROM PEOPLE WHERE NAME LIKE 'A_n%' AND NOT NAME LIKE '%a'",
    "SELECT ID, NAME FROM PEOPLE WHERE NAME BETWEEN 'B' AND 'D'",
    "SELECT ID, AGE FROM PEOPLE WHERE AGE = 30",
    "SELECT ID, AGE FROM PEOPLE WHERE AGE > 70 OR AGE < 20",
    "SELECT ID, AGE FROM PEOPLE WHERE 40 <= AGE AND AGE <= 45 AND CITY <> 'Oslo'",
    "SELECT ID, AGE FROM PEOPLE WHERE AGE BETWEEN 30 AND 33",
    "SELECT ID FROM PEOPLE WHERE AGE NOT BETWEEN 20 AND 75",
    "SELECT ID FROM PEOPLE WHERE AGE IS NULL",
    "SELECT ID FROM PEOPLE WHERE NAME IS NOT NULL AND BORN IS NULL",
    "SELECT ID FROM PEOPLE WHERE AGE IN (20, 30, NULL) OR CITY IN ('Oulu')",
    "SELECT ID FROM PEOPLE WHERE AGE NOT IN (20, 30)",
    "SELECT ID, BORN FROM PEOPLE WHERE BORN >= '1990-01-01' AND BORN < '1991-01-01'",
    "SELECT ID, BORN FROM PEOPLE WHERE BORN = '1975-06-15' OR BORN > '2009-06-01'",
    "SELECT ID, PAY FROM PEOPLE WHERE PAY < 0 AND ACTIVE = TRUE",
    "SELECT ID, PAY * 2 + 1, -PAY, PAY / 4 FROM PEOPLE WHERE ID < 50",
    "SELECT ID, NAME || '/' || CITY, UPPER(NAME), LOWER(CITY), LENGTH(NAME) FROM PEOPLE WHERE ID < 100",
    "SELECT ID, ABS(PAY) FROM PEOPLE WHERE ABS(PAY) < 100",
    "SELECT NAME, ID FROM PEOPLE ORDER BY NAME, ID",
    "SELECT NAME, ID FROM PEOPLE ORDER BY NAME DESC, ID DESC",
    "SELECT ID, AGE AS A FROM PEOPLE ORDER BY A, 1",
    "SELECT ID FROM PEOPLE ORDER BY BORN DESC, PAY, ID",
    "SELECT ID FROM PEOPLE WHERE CITY = 'Malmö' ORDER BY AGE * -1, ID",
    "SELECT COUNT(*), COUNT(NAME), SUM(AGE), MIN(AGE), MAX(AGE), AVG(PAY) FROM PEOPLE",
    "SELECT COUNT(*), SUM(AGE), MIN(NAME), MAX(BORN) FROM PEOPLE WHERE AGE > 200",
    "SELECT CITY, COUNT(*), SUM(PAY), MIN(BORN), MAX(NAME), AVG(AGE) FROM PEOPLE GROUP BY CITY",
    "SELECT CITY, ACTIVE, COUNT(*) FROM PEOPLE GROUP BY CITY, ACTIVE ORDER BY CITY, ACTIVE",
    "SELECT NAME, COUNT(*) AS N FROM PEOPLE GROUP BY NAME HAVING COUNT(*) > 30 ORDER BY N DESC, NAME",
    "SELECT AGE, COUNT(*) FROM PEOPLE WHERE AGE < 25 GROUP BY AGE ORDER BY 2 DESC, 1",
    "SELECT UPPER(NAME), SUM(PAY) FROM PEOPLE GROUP BY UPPER(NAME) ORDER BY 1",
    "SELECT CITY FROM PEOPLE GROUP BY CITY HAVING MAX(AGE) - MIN(AGE) > 50 ORDER BY SUM(PAY)",
    "SELECT DISTINCT CITY FROM PEOPLE ORDER BY CITY",
    "SELECT DISTINCT NAME, ACTIVE FROM PEOPLE WHERE AGE > 60",
    "SELECT p.ID FROM PEOPLE p WHERE p.NAME = 'Bo' ORDER BY p.ID",
};

}  // namespace

TEST(Sql, SelectAgreesWithSqlite) {
    // 3000 rows; each query runs once on a plain table and once after tags are added.
    TPeople people(3000);
    // A query counts as ordered when its text holds "ORDER BY"; then rows must agree position by
    // position.
    for (const char* q : kQueries) people.Compare(q, std::string(q).find("ORDER BY") != std::string::npos);
    // The same answers with index tags on the compared columns.
    for (const char* tag : {"NAME", "AGE", "BORN", "CITY"})
        people.Db.Execute(std::string("CREATE INDEX ") + tag + " ON PEOPLE (" + tag + ")");
    // A descending tag, so a reversed key order is in play as well.
    people.Db.Execute("CREATE INDEX PAYD ON PEOPLE (PAY DESC)");
    for (const char* q : kQueries) people.Compare(q, std::string(q).find("ORDER BY") != std::string::npos);
}

// A WHERE the index can serve reads only the range; the answer is the same either way.
TEST(Sql, IndexedWhereUsesATag) {
    TPeople people(2000);
    // The quoted file name and the bare PEOPLE both name the same table.
    people.Db.Execute("CREATE INDEX BYNAME ON \"PEOPLE.DBF\" (NAME)");
    people.Db.Execute("CREATE INDEX BYAGE ON PEOPLE (AGE DESC)");
    // A unique tag on ID; the ID = 7 case below expects it to go unused.
    people.Db.Execute("CREATE UNIQUE INDEX UID ON PEOPLE (ID)");
    struct TCase {
        const char* Sql;
        const char* Tag;  // "" when no tag can serve it
    };
    // The expected tag for each WHERE, or "" when the whole table must be read. The answer is
    // checked against SQLite in both cases.
    const TCase cases[] = {
        {"SELECT ID FROM PEOPLE WHERE NAME = 'Zoë'", "BYNAME"},
        {"SELECT ID FROM PEOPLE WHERE NAME LIKE 'Ann%' AND ACTIVE", "BYNAME"},
        {"SELECT ID FROM PEOPLE WHERE NAME > 'B' AND NAME < 'C'", "BYNAME"},
        {"SELECT ID FROM PEOPLE WHERE AGE BETWEEN 20 AND 22", "BYAGE"},
        {"SELECT ID FROM PEOPLE WHERE CITY = 'Oslo' AND 60 < AGE", "BYAGE"},
        {"SELECT COUNT(*) FROM PEOPLE WHERE AGE = 44", "BYAGE"},
        // An equality is preferred to a one-sided range.
        {"SELECT ID FROM PEOPLE WHERE AGE > 20 AND NAME = 'Bo'", "BYNAME"},
        // Non-ASCII bounds of < and > cannot be trusted to the code page's byte order.
        {"SELECT ID FROM PEOPLE WHERE NAME > 'Å'", ""},
        {"SELECT ID FROM PEOPLE WHERE NAME <> 'Bo'", ""},
        {"SELECT ID FROM PEOPLE WHERE NAME = 'Bo' OR AGE = 3", ""},
        {"SELECT ID FROM PEOPLE WHERE NAME LIKE '%o'", ""},
        // A unique tag holds one record per key only.
        {"SELECT ID FROM PEOPLE WHERE ID = 7", ""},
    };
    for (const TCase& c : cases) {
        TSqlResult r = people.Db.Execute(c.Sql);
        // *c.Tag is 0 only for "", so UsedIndex must be false exactly for those cases.
        EXPECT_EQ(r.UsedIndex, *c.Tag != 0) << c.Sql;
        if (*c.Tag) {
            EXPECT_EQ(r.IndexTag, c.Tag) << c.Sql;
        }
        // Whichever path was taken, the rows must match SQLite as a set.
        people.Compare(c.Sql, false);
    }
    // The tag is chosen from the statement, with parameters as constants.
    TSqlResult r = people.Db.Execute("SELECT ID FROM PEOPLE WHERE AGE = :a", {{"A", TSqlValue::Of(30)}});
    EXPECT_TRUE(r.UsedIndex);
    // The row count must match SQLite with the literal 30 in place of the parameter.
    EXPECT_EQ(FromEngine(r).size(), people.Lite.Query("SELECT ID FROM PEOPLE WHERE AGE = 30").size());
}

// Values stored with control characters, trailing blanks and characters of the upper half sit
// at the edges of the key ranges; ranges must still hold every matching row.
TEST(Sql, KeyRangesKeepEdgeValues) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    // S is CHAR(8) and N is NUMERIC(8,2); each inserted row fills only one of them.
    db.Execute("CREATE TABLE T (S CHAR(8), N NUMERIC(8,2))");
    // "abc " with its trailing blank is stored like "abc"; the check further down expects two rows
    // equal to "abc".
    const char* values[] = {"abc", "abc\x01", "ab", "abd", "abc ", "ab\x7f", "abcé", "b", "a", "€"};
    for (const char* v : values) db.Execute("INSERT INTO T (S) VALUES (:v)", {{"v", TSqlValue::Of(v)}});
    // Four rows with only N set, so the S queries also meet null S values.
    db.Execute("INSERT INTO T (N) VALUES (-0.5), (0), (0.5), (1234.25)");
    // ids returns the first column as sorted text, so the order from a scan and from a tag cannot
    // differ.
    auto ids = [&](const std::string& sql) {
        std::vector<std::string> out;
        for (auto& row : db.Execute(sql).Rows) out.push_back(row[0].ToString());
        std::sort(out.begin(), out.end());
        return out;
    };
    const char* queries[] = {
        "SELECT S FROM T WHERE S >= 'abc'", "SELECT S FROM T WHERE S > 'abc'",  "SELECT S FROM T WHERE S <= 'abc'",
        "SELECT S FROM T WHERE S < 'abd'",  "SELECT S FROM T WHERE S = 'abc'",  "SELECT S FROM T WHERE S LIKE 'ab%'",
        "SELECT S FROM T WHERE S = 'abcé'", "SELECT S FROM T WHERE S BETWEEN 'a' AND 'ab'",
        "SELECT S FROM T WHERE S > 'ab' AND S < 'b'", "SELECT N FROM T WHERE N > -0.5", "SELECT N FROM T WHERE N <= 0",
    };
    std::vector<std::vector<std::string>> before;
    // The answers are taken before any index exists; each query must give exactly the same rows
    // once the two indexes are built.
    for (const char* q : queries) before.push_back(ids(q));
    db.Execute("CREATE INDEX S ON T (S)");
    db.Execute("CREATE INDEX N ON T (N)");
    for (size_t i = 0; i < std::size(queries); ++i) EXPECT_EQ(ids(queries[i]), before[i]) << queries[i];
    EXPECT_EQ(ids("SELECT S FROM T WHERE S = 'abc'"), (std::vector<std::string>{"abc", "abc"}));
    // N > -0.5 leaves 0, 0.5 and 1234.25. The bound -0.5 itself is excluded, and the null N of the
    // S rows is excluded too.
    EXPECT_EQ(ids("SELECT N FROM T WHERE N > -0.5").size(), 3u);
}

// INSERT, UPDATE and DELETE change the same rows as in SQLite, report how many, and keep the
// indexes current.
TEST(Sql, ChangesAgreeWithSqlite) {
    TPeople people(1500);
    people.Db.Execute("CREATE INDEX AGE ON PEOPLE (AGE)");
    people.Db.Execute("CREATE INDEX NAME ON PEOPLE (NAME)");
    struct TCase {
        const char* Sql;
        const char* Lite;  // null: the same text
    };
    // The changes run in sequence on each other's results. AGE + 100 lifts ages 30 to 40 to 130 to
    // 140, and the next AGE > 135 then nulls those that started at 36 to 40.
    const TCase changes[] = {
        {"UPDATE PEOPLE SET AGE = AGE + 100 WHERE AGE BETWEEN 30 AND 40", nullptr},
        {"UPDATE PEOPLE SET NAME = 'Renamed', PAY = PAY * 2 WHERE NAME LIKE 'C%'", nullptr},
        {"UPDATE PEOPLE SET AGE = NULL WHERE AGE > 135", nullptr},
        {"UPDATE PEOPLE SET BORN = '2000-01-01', ACTIVE = FALSE WHERE ID IN (3, 4, 5)", "UPDATE PEOPLE SET BORN = '2000-01-01', ACTIVE = 0 WHERE ID IN (3, 4, 5)"},
        {"DELETE FROM PEOPLE WHERE NAME = 'Bo' OR AGE < 21", nullptr},
        {"DELETE FROM PEOPLE WHERE PAY > 7000", nullptr},
        {"INSERT INTO PEOPLE (ID, NAME, AGE) VALUES (9001, 'New', 50), (9002, 'Newer', NULL)", nullptr},
        // Every value of SET is computed from the row as it was.
        {"UPDATE PEOPLE SET AGE = ID, ID = AGE WHERE ID < 10", nullptr},
    };
    for (const TCase& c : changes) {
        TSqlResult r = people.Db.Execute(c.Sql);
        // Lite is the SQLite text when the statement differs; there ACTIVE takes 0 instead of
        // FALSE.
        people.Lite.Exec(c.Lite ? c.Lite : c.Sql);
        // SQLite's changes() gives the rows touched by the last statement; it must equal the
        // engine's RowsAffected.
        TRows count = people.Lite.Query("SELECT changes()");
        EXPECT_EQ(double(r.RowsAffected), count.at(0).at(0).Number) << c.Sql;
        // The whole table is compared after each change, so an error is caught at the statement
        // that caused it.
        people.Compare("SELECT * FROM PEOPLE", false);
    }
    people.Compare("SELECT ID, AGE FROM PEOPLE WHERE AGE > 130", false);
    people.Compare("SELECT ID FROM PEOPLE WHERE NAME = 'Renamed'", false);
    // The NAME tag still serves the query after the updates and deletes.
    EXPECT_TRUE(people.Db.Execute("SELECT ID FROM PEOPLE WHERE NAME = 'Renamed'").UsedIndex);
    // The tags still match the table after the changes.
    auto t = TDbfTable::Open(people.Dir / "PEOPLE.DBF");
    // The dBase table still has its production index after the changes, and CheckStructure is run
    // on it.
    ASSERT_NE(t->ProductionIndex(), nullptr);
    t->ProductionIndex()->CheckStructure();
}

TEST(Sql, ParametersAndPreparedStatements) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    db.Execute("CREATE TABLE T (NAME CHAR(10), BORN DATE)");
    // The names come back in order of appearance and with the case they were written in.
    TSqlStatement ins = db.Prepare("INSERT INTO T VALUES (:Name, :born)");
    EXPECT_EQ(ins.GetParamNames(), (std::vector<std::string>{"Name", "born"}));
    // "name" and "BORN" bind to :Name and :born; matching ignores case.
    ins.Execute({{"name", TSqlValue::Of("Ann")}, {"BORN", TSqlValue::OfDate(1990, 5, 6)}});
    ins.Execute({{"name", TSqlValue::Of("Bo")}, {"BORN", TSqlValue::Null()}});
    TSqlStatement sel = db.Prepare("SELECT NAME FROM T WHERE BORN = :d OR NAME = :n");
    // NAME = NULL matches nothing, so only Ann's row passes, through BORN.
    EXPECT_EQ(sel.Execute({{"d", TSqlValue::OfDate(1990, 5, 6)}, {"n", TSqlValue::Null()}}).Rows.size(), 1u);
    // With a null date, only "Bo" matches, through NAME.
    EXPECT_EQ(sel.Execute({{"d", TSqlValue::Null()}, {"n", TSqlValue::Of("Bo")}}).Rows.size(), 1u);
    // A text parameter compared with a date must be a date; a number cannot be.
    EXPECT_EQ(sel.Execute({{"d", TSqlValue::Of("1990-05-06")}, {"n", TSqlValue::Of("x")}}).Rows.size(), 1u);
    TErr e;
    try {
        // The type is checked when the statement executes, since it depends on the value bound.
        sel.Execute({{"d", TSqlValue::Of(5)}, {"n", TSqlValue::Of("x")}});
    } catch (const ESqlError& x) {
        e = {x.ErrorCode(), x.GetOffset(), x.GetLine(), x.GetColumn(), x.what()};
    }
    EXPECT_EQ(e.Code, DBIERR_SQLTYPE);
    // Column 33 is the parameter :d in "BORN = :d".
    EXPECT_EQ(e.Column, 33);
}

TEST(Sql, DropTableAndIndex) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    // The file is "Notes.dbf", yet notes, NOTES and "NOTES.DBF" below all reach it.
    db.Execute("CREATE TABLE \"Notes.dbf\" (TITLE CHAR(10), BODY BLOB(10,1))");
    db.Execute("INSERT INTO notes VALUES ('a', 'text')");
    db.Execute("CREATE INDEX TITLE ON NOTES (TITLE)");
    // A tag name already in use is refused even when the column is different.
    EXPECT_EQ(ErrorOf(db, "CREATE INDEX TITLE ON NOTES (BODY)").Code, DBIERR_NAMENOTUNIQUE);
    EXPECT_EQ(ErrorOf(db, "CREATE INDEX X ON NOTES (NOPE)").Code, DBIERR_SQLNAME);
    EXPECT_TRUE(db.Execute("SELECT TITLE FROM NOTES WHERE TITLE = 'a'").UsedIndex);
    // Two forms of DROP INDEX: table.tag here, and tag ON table below.
    db.Execute("DROP INDEX NOTES.TITLE");
    EXPECT_FALSE(db.Execute("SELECT TITLE FROM NOTES WHERE TITLE = 'a'").UsedIndex);
    db.Execute("CREATE INDEX T2 ON NOTES (TITLE)");
    db.Execute("DROP INDEX T2 ON \"NOTES.DBF\"");
    // A table open elsewhere is not pulled away.
    {
        // While this handle holds the table open, DROP TABLE must fail; the handle is released
        // when the block ends.
        auto open = TDbfTable::Open(dir / "Notes.dbf");
        EXPECT_NE(ErrorOf(db, "DROP TABLE NOTES").Code, 0);
    }
    db.Execute("DROP TABLE \"NOTES.DBF\"");
    EXPECT_EQ(ErrorOf(db, "SELECT * FROM NOTES").Code, DBIERR_NOSUCHFILE);
    // Dropping the table also removes its memo and index files, checked in both letter cases.
    EXPECT_FALSE(std::ifstream(dir / "Notes.dbt").good());
    EXPECT_FALSE(std::ifstream(dir / "Notes.mdx").good());
    EXPECT_FALSE(std::ifstream(dir / "NOTES.MDX").good());
}

// ---------------------------------------------------------------- Paradox tables

// Every type text of the dialog makes a Paradox table that opens with the mapped field, and each
// column takes a value and gives it back typed.
TEST(SqlParadox, EveryDialogTypeMakesAUsableTable) {
    struct TCase {
        const char* Text;
        TPxFieldType Type;
        const char* Value;  // an SQL literal
        const char* Back;   // its ToString() read back
        TSqlType As;
    };
    // Unlike dBase: AUTOINC given NULL reads back 1, and binary fields take hex text and return it
    // in capitals ('00ff10' becomes 00FF10). A memo longer than the 10 bytes in the record comes
    // back whole. OLE accepts BLOB(0,4), while the memo's BLOB(0,1) is refused in the create-error
    // test.
    const TCase cases[] = {
        {"CHAR(12)", TPxFieldType::Alpha, "'Zoë'", "Zoë", TSqlType::Text},
        {"AUTOINC", TPxFieldType::AutoInc, "NULL", "1", TSqlType::Number},
        {"BLOB(10,1)", TPxFieldType::Memo, "'a memo longer than the ten bytes kept in the record'",
         "a memo longer than the ten bytes kept in the record", TSqlType::Text},
        {"BLOB(10,2)", TPxFieldType::Blob, "'00ff10'", "00FF10", TSqlType::Text},
        {"BLOB(10,3)", TPxFieldType::FmtMemo, "'fmt'", "fmt", TSqlType::Text},
        {"BLOB(0,4)", TPxFieldType::Ole, "'0102'", "0102", TSqlType::Text},
        {"BLOB(10,5)", TPxFieldType::Graphic, "'ABCD'", "ABCD", TSqlType::Text},
        {"BCD(12,2)", TPxFieldType::Bcd, "-12.5", "-12.5", TSqlType::Number},
        {"BOOLEAN", TPxFieldType::Logical, "FALSE", "FALSE", TSqlType::Boolean},
        {"BYTES(3)", TPxFieldType::Bytes, "'616263'", "616263", TSqlType::Text},
        {"CURRENCY", TPxFieldType::Currency, "1234.5678", "1234.5678", TSqlType::Number},
        {"DATE", TPxFieldType::Date, "'2024-02-29'", "2024-02-29", TSqlType::Date},
        {"FLOAT(20,0)", TPxFieldType::Number, "1e12", "1000000000000", TSqlType::Number},
        {"INTEGER", TPxFieldType::Long, "-2147483647", "-2147483647", TSqlType::Number},
        {"NUMERIC(8,3)", TPxFieldType::Number, "3.125", "3.125", TSqlType::Number},
        {"SMALLINT", TPxFieldType::Short, "-32767", "-32767", TSqlType::Number},
        {"TIME", TPxFieldType::Time, "'13:45:00'", "13:45:00", TSqlType::Text},
        {"TIMESTAMP", TPxFieldType::Timestamp, "'2024-02-29 13:45:00.250'", "2024-02-29 13:45:00.250", TSqlType::Text},
    };
    TempDir dir;
    TSqlDatabase db(dir.Path() + "/");
    std::string create = "CREATE TABLE \"ALL.DB\" (", insert = "INSERT INTO \"ALL.DB\" VALUES (";
    for (size_t i = 0; i < std::size(cases); ++i) {
        create += " F" + std::to_string(i) + "  " + cases[i].Text + (i + 1 < std::size(cases) ? "," : ")");
        insert += std::string(i ? ", " : "") + cases[i].Value;
    }
    db.Execute(create);
    EXPECT_EQ(db.Execute(insert + ")").RowsAffected, 1u);
    {
        // The handle is released at the end of the block, before the statements below run.
        auto t = TPxTable::Open(dir / "ALL.DB");
        ASSERT_EQ(size_t(t->FieldCount()), std::size(cases));
        // With no PRIMARY KEY clause the table has no key fields.
        EXPECT_EQ(t->KeyFieldCount(), 0);
        for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(t->Fields()[i].Type, cases[i].Type) << cases[i].Text;
        // Field 7 is the BCD(12,2) column.
        EXPECT_EQ(t->Fields()[7].Decimals, 2);
        EXPECT_EQ(t->RecordCount(), 1u);
    }
    TSqlResult r = db.Execute("SELECT * FROM \"ALL.DB\"");
    ASSERT_EQ(r.Rows.size(), 1u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(r.Rows[0][i].ToString(), cases[i].Back) << cases[i].Text;
        // TIME and TIMESTAMP come back as Text, DATE as Date and BOOLEAN as Boolean.
        EXPECT_EQ(r.Rows[0][i].Type, cases[i].As) << cases[i].Text;
    }
    // Typed comparisons: times and timestamps compare as their fixed-width text; a timestamp
    // written as a bare date is its midnight.
    EXPECT_EQ(db.Execute("SELECT F0 FROM \"ALL.DB\" WHERE F16 > '09:00:00' AND F17 < '2024-03-01' AND F11 = '2024-02-29'").Rows.size(), 1u);
    // F8 goes from FALSE to TRUE, F17 gets a bare date, and the AUTOINC F1 is set to 7 directly.
    db.Execute("UPDATE \"ALL.DB\" SET F17 = '2024-02-29', F8 = NOT F8, F1 = 7");
    r = db.Execute("SELECT F17, F8, F1 FROM \"ALL.DB\"");
    EXPECT_EQ(r.Rows.at(0)[0].ToString(), "2024-02-29 00:00:00");
    EXPECT_EQ(r.Rows.at(0)[1].ToString(), "TRUE");
    EXPECT_EQ(r.Rows.at(0)[2].ToString(), "7");
}

TEST(SqlParadox, CreateErrorsAreClear) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    struct TCase {
        const char* Sql;
        int Code;
        int Column;
    };
    // The columns are one less than in the dBase cases because ".DB" is one character shorter. The
    // key on B alone, the second field, fails at the B in the key list (column 60). A memo in the
    // key fails at the memo's name.
    const TCase cases[] = {
        {"CREATE TABLE \"A.DB\" ( NAME  VARCHAR(20))", DBIERR_INVALIDFLDTYPE, 29},
        {"CREATE TABLE \"A.DB\" ( NAME  CHAR(256))", DBIERR_INVALIDFLDTYPE, 29},
        {"CREATE TABLE \"A.DB\" ( M  BLOB(0,1))", DBIERR_INVALIDFLDTYPE, 26},
        {"CREATE TABLE \"A.DB\" ( M  BLOB(10,6))", DBIERR_INVALIDFLDTYPE, 26},
        {"CREATE TABLE \"A.DB\" ( M  BCD(40,2))", DBIERR_INVALIDFLDTYPE, 26},
        {"CREATE TABLE \"A.DB\" ( M  DATE(2))", DBIERR_INVALIDFLDTYPE, 26},
        {"CREATE TABLE \"A.DB\" ( A_NAME_LONGER_THAN_25_CHARS  CHAR(2))", DBIERR_INVALIDFIELDNAME, 23},
        {"CREATE TABLE \"A.DB\" ( A  CHAR(2), B  INTEGER, PRIMARY KEY (B))", DBIERR_INVALIDPARAM, 60},
        {"CREATE TABLE \"A.DB\" ( A  CHAR(2), PRIMARY KEY (C))", DBIERR_SQLNAME, 48},
        {"CREATE TABLE \"A.DB\" ( A  BLOB(10,1), PRIMARY KEY (A))", DBIERR_INVALIDFLDTYPE, 51},
    };
    for (const TCase& c : cases) {
        TErr e = ErrorOf(db, c.Sql);
        EXPECT_EQ(e.Code, c.Code) << c.Sql << ": " << e.Message;
        EXPECT_EQ(e.Column, c.Column) << c.Sql;
        // Every refused CREATE leaves no A.DB behind.
        EXPECT_FALSE(std::ifstream(dir / "A.DB").good()) << c.Sql;
    }
    // A key of two fields, A then B.
    db.Execute("CREATE TABLE \"K.DB\" ( A  CHAR(2), B  INTEGER, C  DATE, PRIMARY KEY (A, B))");
    EXPECT_EQ(TPxTable::Open(dir / "K.DB")->KeyFieldCount(), 2);
    // A unique secondary index is refused on Paradox tables.
    EXPECT_EQ(ErrorOf(db, "CREATE UNIQUE INDEX U ON \"K.DB\" (C)").Code, DBIERR_NOTSUPPORTED);
    db.Execute("CREATE INDEX C ON \"K.DB\" (C)");
    // ('x', 1) twice in one INSERT: the second row breaks the key, and the statement fails with
    // DBIERR_KEYVIOL.
    EXPECT_EQ(ErrorOf(db, "INSERT INTO \"K.DB\" VALUES ('x', 1, '2020-01-01'), ('x', 1, NULL)").Code, DBIERR_KEYVIOL);
    // The row before the violation stays, and the secondary index holds it.
    EXPECT_EQ(db.Execute("SELECT COUNT(*) FROM \"K.DB\"").Rows.at(0)[0].ToString(), "1");
    auto k = TPxTable::Open(dir / "K.DB");
    // OpenReport must list nothing; the first entry is shown if it does.
    EXPECT_TRUE(k->OpenReport().empty()) << k->OpenReport().at(0);
    EXPECT_EQ(k->Order(0).Count(), 1u);
}

TEST(SqlParadox, SelectAgreesWithSqlite) {
    // The same queries on a Paradox table keyed on ID; Compare sends them through Sql().
    TPeople people(3000, true);
    for (const char* q : kQueries) people.Compare(q, std::string(q).find("ORDER BY") != std::string::npos);
    // The same answers through the secondary indexes.
    for (const char* ix : {"NAME", "AGE", "BORN", "CITY"})
        people.Run(std::string("CREATE INDEX ") + ix + " ON PEOPLE (" + ix + ")");
    // Every secondary index, the descending PAYD too, goes through the Paradox CREATE INDEX path.
    people.Run("CREATE INDEX PAYD ON PEOPLE (PAY DESC)");
    for (const char* q : kQueries) people.Compare(q, std::string(q).find("ORDER BY") != std::string::npos);
}

// A WHERE on the primary key or on the first field of an ascending secondary index reads only
// its key range; the answer is the same either way.
TEST(SqlParadox, KeyRangesOfPrimaryAndSecondaryIndexes) {
    TPeople people(2000, true);
    people.Run("CREATE INDEX NAME ON PEOPLE (NAME)");
    // A two-field index; its range comes from its first field, AGE.
    people.Run("CREATE INDEX AGEPAY ON PEOPLE (AGE, PAY)");
    // A descending index; the BORN = case expects it to go unused.
    people.Run("CREATE INDEX BORND ON PEOPLE (BORN DESC)");
    struct TCase {
        const char* Sql;
        const char* Index;  // "" when none serves it
    };
    // "PRIMARY" names the key index. ID = 7.5 cannot match an INTEGER exactly, and 1e10 is beyond
    // its range, so those read the whole table.
    const TCase cases[] = {
        {"SELECT ID FROM PEOPLE WHERE ID = 7", "PRIMARY"},
        {"SELECT ID FROM PEOPLE WHERE ID BETWEEN 100 AND 120", "PRIMARY"},
        {"SELECT ID FROM PEOPLE WHERE ID > 1990 AND ACTIVE", "PRIMARY"},
        {"SELECT ID FROM PEOPLE WHERE ID < 3", "PRIMARY"},
        {"SELECT NAME FROM PEOPLE WHERE NAME = 'Zoë'", "NAME"},
        {"SELECT NAME FROM PEOPLE WHERE NAME LIKE 'Ann%'", "NAME"},
        {"SELECT NAME FROM PEOPLE WHERE NAME >= 'B' AND NAME < 'C'", "NAME"},
        {"SELECT ID FROM PEOPLE WHERE AGE BETWEEN 20 AND 22", "AGEPAY"},
        {"SELECT ID FROM PEOPLE WHERE AGE > 70", "AGEPAY"},
        // A bound the field cannot hold exactly, a bound outside the code page's order, a
        // descending index, a condition no range expresses: the whole table is read.
        {"SELECT ID FROM PEOPLE WHERE ID = 7.5", ""},
        {"SELECT ID FROM PEOPLE WHERE ID < 1e10", ""},
        {"SELECT NAME FROM PEOPLE WHERE NAME > 'Å'", ""},
        {"SELECT ID FROM PEOPLE WHERE BORN = '1975-06-15'", ""},
        {"SELECT ID FROM PEOPLE WHERE NAME = 'Bo' OR AGE = 3", ""},
    };
    for (const TCase& c : cases) {
        TSqlResult r = people.Run(c.Sql);
        EXPECT_EQ(r.UsedIndex, *c.Index != 0) << c.Sql;
        if (*c.Index) {
            EXPECT_EQ(r.IndexTag, c.Index) << c.Sql;
        }
        people.Compare(c.Sql, false);
    }
    // :id is left unbound, so the statement fails with DBIERR_SQLPARAM.
    EXPECT_EQ(ErrorOf(people.Db, people.Sql("SELECT ID FROM PEOPLE WHERE ID = :id")).Code, DBIERR_SQLPARAM);
    // With 42 bound, the primary key serves the query; IDs are 1 to 2000, so one row comes back.
    TSqlResult r = people.Db.Execute(people.Sql("SELECT NAME FROM PEOPLE WHERE ID = :id"), {{"id", TSqlValue::Of(42)}});
    EXPECT_TRUE(r.UsedIndex);
    EXPECT_EQ(r.Rows.size(), 1u);
    // A key of an alpha and a number field: ranges on its first field, text bounds at the edges.
    TSqlDatabase& db = people.Db;
    // A key of an alpha field and a number field, so a text range applies to the first field only.
    db.Execute("CREATE TABLE \"K.DB\" (A CHAR(6), B INTEGER, PRIMARY KEY (A, B))");
    const char* values[] = {"abc", "ab", "abd", "ab\x7f", "abcé", "b", "a", "€", "ab c", "B", "abc"};
    int b = 0;
    // b runs from 1 to 11, so the two "abc" rows differ by B (1 and 11) and the key stays unique.
    for (const char* v : values) db.Execute("INSERT INTO \"K.DB\" VALUES (:a, :b)", {{"a", TSqlValue::Of(v)}, {"b", TSqlValue::Of(++b)}});
    // A row with a null A, which no text condition should return.
    db.Execute("INSERT INTO \"K.DB\" VALUES (NULL, 99)");
    // bs checks the expected UsedIndex, then returns the B values as sorted text.
    auto bs = [&](const std::string& where, bool indexed) {
        TSqlResult res = db.Execute("SELECT B FROM \"K.DB\" WHERE " + where);
        EXPECT_EQ(res.UsedIndex, indexed) << where;
        std::vector<std::string> out;
        for (auto& row : res.Rows) out.push_back(row[0].ToString());
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const char* w : {"A = 'abc'", "A >= 'abc'", "A > 'abc'", "A <= 'abc'", "A < 'abd'", "A LIKE 'ab%'", "A = 'abcé'",
                          "A BETWEEN 'a' AND 'ab'", "A > 'ab' AND A < 'b'", "A < 'z'", "A = 'zz'"}) {
        // The same condition the index cannot serve: A || '' is no column.
        std::string plain = w;
        // Replaces the first A with an expression, so "A >= 'abc'" becomes "A || '' >= 'abc'",
        // which no index can serve.
        plain.replace(0, 1, "A || ''");
        // For two-sided conditions the second A is replaced too. "A > 'ab' AND A < 'b'" becomes "A
        // || '' > 'ab' AND A || '' < 'b'". The BETWEEN case holds " AND 'ab'" and is left alone.
        if (std::string(w).find(" AND A") != std::string::npos) plain.replace(plain.find(" AND A") + 5, 1, "A || ''");
        EXPECT_EQ(bs(w, true), bs(plain, false)) << w;
    }
    // 'abc' is the first and the last value, so its B values are 1 and 11; as text they sort to
    // "1", "11".
    EXPECT_EQ(bs("A = 'abc'", true), (std::vector<std::string>{"1", "11"}));
}

// INSERT, UPDATE and DELETE change the same rows as in SQLite, in a keyed table (rows found
// again by key, also after a key change moves them) and in an unkeyed one (deletions move the
// later records up), and leave the secondary indexes current.
TEST(SqlParadox, ChangesAgreeWithSqlite) {
    // The same changes run on a keyed table and on one copied into a table without a key.
    for (bool keyed : {true, false}) {
        TPeople people(1500, true);
        if (!keyed) {
            // The same rows in a table without a key.
            people.Run("CREATE TABLE \"P2.DB\" ( ID  INTEGER, NAME  CHAR(20), CITY  CHAR(12), AGE  SMALLINT, "
                       "PAY  NUMERIC(10,2), BORN  DATE, ACTIVE  BOOLEAN)");
            auto from = TPxTable::Open(people.Dir / "PEOPLE.DB");
            auto to = TPxTable::Open(people.Dir / "P2.DB");
            // Records are copied one by one by record number, from 1 to RecordCount.
            std::vector<uint8_t> buf(from->RecordLength());
            for (uint32_t i = 1; i <= from->RecordCount(); ++i) {
                from->ReadRecord(i, buf.data());
                to->InsertRecord(buf.data());
            }
            // Both handles are released first: DROP TABLE fails while the table is open elsewhere.
            from.reset();
            to.reset();
            people.Db.Execute("DROP TABLE \"PEOPLE.DB\"");
            std::filesystem::rename(people.Dir / "P2.DB", people.Dir / "PEOPLE.DB");
            // After the rename, PEOPLE.DB opens without a key.
            EXPECT_EQ(TPxTable::Open(people.Dir / "PEOPLE.DB")->KeyFieldCount(), 0);
        }
        people.Run("CREATE INDEX AGE ON PEOPLE (AGE)");
        people.Run("CREATE INDEX BYNAME ON PEOPLE (NAME, CITY)");
        // ID + 10000 moves keyed rows elsewhere in the key order. The next DELETE then reaches
        // some of the moved rows through ID > 10200.
        const char* changes[] = {
            "UPDATE PEOPLE SET AGE = AGE + 100 WHERE AGE BETWEEN 30 AND 40",
            "UPDATE PEOPLE SET NAME = 'Renamed', PAY = PAY * 2 WHERE NAME LIKE 'C%'",
            "DELETE FROM PEOPLE WHERE NAME = 'Bo' OR AGE < 21",
            "UPDATE PEOPLE SET ID = ID + 10000 WHERE ID < 300 AND AGE > 50",
            "DELETE FROM PEOPLE WHERE PAY > 7000 OR ID > 10200",
            "UPDATE PEOPLE SET AGE = NULL WHERE ID BETWEEN 600 AND 700",
            "INSERT INTO PEOPLE (ID, NAME, AGE) VALUES (9001, 'New', 50), (9002, 'Newer', NULL)",
            "DELETE FROM PEOPLE WHERE ID > 1000 AND ID < 1400",
        };
        for (const char* c : changes) {
            TSqlResult r = people.Run(c);
            people.Lite.Exec(c);
            // SQLite's changes() is compared with RowsAffected for each change, labeled keyed or
            // unkeyed.
            TRows count = people.Lite.Query("SELECT changes()");
            EXPECT_EQ(double(r.RowsAffected), count.at(0).at(0).Number) << c << (keyed ? " keyed" : " unkeyed");
            people.Compare("SELECT * FROM PEOPLE", false);
        }
        people.Compare("SELECT ID, AGE FROM PEOPLE WHERE AGE > 130", false);
        people.Compare("SELECT ID FROM PEOPLE WHERE NAME = 'Renamed'", false);
        EXPECT_TRUE(people.Run("SELECT ID FROM PEOPLE WHERE NAME = 'Renamed'").UsedIndex);
        // The index files match the table: a writable open finds nothing to rebuild.
        auto t = TPxTable::Open(people.Dir / "PEOPLE.DB");
        // OpenReport must be empty; otherwise its first entry is shown.
        EXPECT_TRUE(t->OpenReport().empty()) << (t->OpenReport().empty() ? "" : t->OpenReport()[0]);
        // The two secondary indexes created above are still there.
        EXPECT_EQ(t->Indexes().size(), 2u);
    }
}

TEST(SqlParadox, DropTableAndIndexes) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    db.Execute("CREATE TABLE \"Notes.db\" (ID INTEGER, TITLE CHAR(10), BODY BLOB(10,1), PRIMARY KEY (ID))");
    // The table is created as "Notes.db" and reached as "notes.DB", so file names match regardless
    // of case.
    db.Execute("INSERT INTO \"notes.DB\" VALUES (1, 'a', 'text')");
    db.Execute("CREATE INDEX TITLE ON \"NOTES.DB\" (TITLE)");
    db.Execute("CREATE INDEX BOTH ON \"NOTES.DB\" (TITLE, ID)");
    EXPECT_EQ(ErrorOf(db, "CREATE INDEX TITLE ON \"NOTES.DB\" (TITLE)").Code, DBIERR_NAMENOTUNIQUE);
    // A memo field cannot be indexed.
    EXPECT_EQ(ErrorOf(db, "CREATE INDEX B ON \"NOTES.DB\" (BODY)").Code, DBIERR_INVALIDFLDTYPE);
    EXPECT_EQ(ErrorOf(db, "DROP INDEX \"NOTES.DB\".NOPE").Code, DBIERR_NOSUCHINDEX);
    // The list counts the .DB file itself along with its companions.
    EXPECT_EQ(TPxTable::Open(dir / "Notes.db")->CompanionFiles().size(), 7u);  // .DB .MB .PX .X02 .Y02 .XG0 .YG0
    EXPECT_EQ(db.Execute("SELECT ID FROM \"NOTES.DB\" WHERE TITLE = 'a'").IndexTag, "TITLE");
    db.Execute("DROP INDEX \"NOTES.DB\".TITLE");
    // Once TITLE is dropped, BOTH, whose first field is TITLE, serves the same WHERE.
    EXPECT_EQ(db.Execute("SELECT ID FROM \"NOTES.DB\" WHERE TITLE = 'a'").IndexTag, "BOTH");
    // The list is taken before the drop, so the check after DROP TABLE can confirm that each of
    // these files is gone.
    std::vector<std::string> files = TPxTable::Open(dir / "Notes.db")->CompanionFiles();
    EXPECT_EQ(files.size(), 5u);
    {
        auto open = TPxTable::Open(dir / "Notes.db");
        // A second open handle makes DROP TABLE fail; once it closes, the drop goes through.
        EXPECT_NE(ErrorOf(db, "DROP TABLE \"NOTES.DB\"").Code, 0);
    }
    db.Execute("DROP TABLE \"NOTES.DB\"");
    for (const std::string& f : files) EXPECT_FALSE(std::ifstream(f).good()) << f;
    // Nothing of the table remains in the directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// ---------------------------------------------------------------- progress

namespace {

// The percents seen; answers stop at call StopAt (0-based; -1 never).
struct TProgressProbe {
    // The percents in the order they were reported.
    std::vector<int> Percents;
    int StopAt = -1;
    TProgressCallback Callback() {
        // The lambda captures this, so the probe must stay alive while a database holds its
        // callback.
        return [this](int percent, const std::string&) {
            Percents.push_back(percent);
            // With StopAt k, calls 0 to k-1 return true and call k returns false. With StopAt 0
            // the very first report stops the work, since Percents.size() - 1 is then 0.
            return StopAt < 0 || int(Percents.size()) - 1 < StopAt;
        };
    }
};

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    // File names mapped to full contents, so two snapshots are equal only if every byte is
    // unchanged.
    for (const auto& e : std::filesystem::directory_iterator(dir)) out[e.path().filename().string()] = bdetest::ReadFile(e.path().string());
    return out;
}

}  // namespace

// Long statements report progress; a stop while reading or before an index is built changes no
// file, a stop while writing keeps the rows written (whole, indexes current) and says how many.
TEST(SqlProgress, ReportsAndCancels) {
    // The same checks run on a Paradox table and on a dBase table.
    for (const char* table : {"\"BIG.DB\"", "\"BIG.DBF\""}) {
        const std::string t = table;
        TempDir dir;
        TSqlDatabase db(dir.Path());
        db.Execute("CREATE TABLE " + t + " (ID INTEGER, NAME CHAR(12))");
        std::string insert = "INSERT INTO " + t + " VALUES ";
        // A single INSERT of 10000 rows; the names repeat, n0 to n96, from i % 97.
        for (int i = 1; i <= 10000; ++i) insert += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'n" + std::to_string(i % 97) + "')";
        db.Execute(insert);
        // A NAME index, so the count after the cancelled update is also checked through it.
        db.Execute("CREATE INDEX NAME ON " + t + " (NAME)");

        // A whole scan: percents rise to 100.
        TProgressProbe count;
        db.SetProgress(count.Callback());
        EXPECT_EQ(db.Execute("SELECT COUNT(*) FROM " + t).Rows.at(0)[0].ToString(), "10000");
        // At least three reports, never decreasing, and the last one 100.
        ASSERT_GE(count.Percents.size(), 3u) << t;
        EXPECT_TRUE(std::is_sorted(count.Percents.begin(), count.Percents.end())) << t;
        EXPECT_EQ(count.Percents.back(), 100) << t;

        // Stops before anything is written: every file stays as it was.
        const auto before = Snapshot(dir.Path());
        for (const char* sql : {"UPDATE %T SET NAME = 'x'", "DELETE FROM %T WHERE ID > 10", "CREATE INDEX ID ON %T (ID)",
                                "INSERT INTO %T VALUES (1, 'a')", "SELECT * FROM %T"}) {
            std::string s = sql;
            // "%T" in each template is replaced by the table's quoted name.
            s.replace(s.find("%T"), 2, t);
            for (int stopAt : {0, 1}) {
                TProgressProbe stop;
                stop.StopAt = stopAt;
                db.SetProgress(stop.Callback());
                if (std::string(sql).rfind("INSERT", 0) == 0 && stopAt == 1) continue;  // one row: nothing after the start
                if (std::string(sql).rfind("CREATE", 0) == 0 && stopAt == 1 && t == "\"BIG.DB\"") continue;
                // A stop at the first or second report must fail with DBIERR_USERABORT and change
                // no file.
                EXPECT_EQ(ErrorOf(db, s).Code, DBIERR_USERABORT) << s << " " << stopAt;
                EXPECT_EQ(Snapshot(dir.Path()), before) << s << " " << stopAt;
            }
        }

        // A stop while rows are written: those written stay, and the message says how many.
        // The third report of the writes (before row 768) answers stop.
        db.SetProgress([calls = 0](int, const std::string& message) mutable {
            // Only reports whose message starts with "Updating" are counted. The first two return
            // true, and the third, when calls reaches 3, returns false.
            return message.rfind("Updating", 0) != 0 || ++calls < 3;
        });
        TErr e = ErrorOf(db, "UPDATE " + t + " SET NAME = 'changed' WHERE ID > 100");
        EXPECT_EQ(e.Code, DBIERR_USERABORT) << t;
        EXPECT_NE(e.Message.find("after 768 rows"), std::string::npos) << e.Message;
        // An empty callback turns progress off for the checks below.
        db.SetProgress({});
        EXPECT_EQ(db.Execute("SELECT COUNT(*) FROM " + t + " WHERE NAME = 'changed'").Rows.at(0)[0].ToString(), "768");
        // The same count again, now required to use the NAME index, which must hold exactly the
        // 768 changed rows.
        TSqlResult viaIndex = db.Execute("SELECT COUNT(*) FROM " + t + " WHERE NAME = 'changed'");
        EXPECT_TRUE(viaIndex.UsedIndex);
        EXPECT_EQ(viaIndex.Rows.at(0)[0].ToString(), "768");
    }
}

// The facade's registered callback reaches the statements of a database given it.
TEST(SqlProgress, SessionCallbackOfTheFacade) {
    struct TLog {
        int Calls = 0;
        bool Stop = false;
    } log;
    // client carries the TLog address given at registration; Stop decides between abort and
    // continue.
    auto fn = [](CBType, uintptr_t client, void*) {
        auto* l = reinterpret_cast<TLog*>(client);
        ++l->Calls;
        return l->Stop ? cbrABORT : cbrCONTINUE;
    };
    TempDir dir;
    // The system directory is set before DbiInit and cleared at the end of the test.
    vcl::SetSystemDirectory(dir / "sys");
    ASSERT_EQ(DbiInit(), DBIERR_NONE);
    // The client value is the address of log, so log must outlive the registration; it is cleared
    // before the test ends.
    ASSERT_EQ(DbiRegisterCallBack(0, cbGENPROGRESS, uintptr_t(&log), 0, nullptr, fn), DBIERR_NONE);
    TSqlDatabase db(dir.Path());
    // The progress callback of the session is taken here and handed to the SQL database.
    db.SetProgress(DbiSessionProgress());
    db.Execute("CREATE TABLE \"S.DB\" (ID INTEGER)");
    db.Execute("INSERT INTO \"S.DB\" VALUES (1), (2)");
    EXPECT_GT(log.Calls, 0);
    log.Stop = true;
    // With Stop set, the session callback answers abort, and the DELETE fails with
    // DBIERR_USERABORT.
    EXPECT_EQ(ErrorOf(db, "DELETE FROM \"S.DB\"").Code, DBIERR_USERABORT);
    EXPECT_EQ(DbiRegisterCallBack(0, cbGENPROGRESS, 0, 0, nullptr, nullptr), DBIERR_NONE);
    // The callback is fetched again after the registration is cleared, and the DELETE then
    // completes, removing both rows.
    db.SetProgress(DbiSessionProgress());
    EXPECT_EQ(db.Execute("DELETE FROM \"S.DB\"").RowsAffected, 2u);
    vcl::SetSystemDirectory("");
}
