// Local SQL over a directory of dBase tables: the CREATE TABLE dialect of the create-table
// dialog, changes, SELECT results checked against SQLite on the same data, index use, and
// errors with their positions.
#include <sqlite3.h>

#include <cmath>
#include <random>

#include "bde_test_util.h"

#include "bde/index.h"
#include "bde/sql.h"

using namespace bde;
using bdetest::TempDir;

namespace {

// The error a statement raises (code and position), or code 0.
struct TErr {
    int Code = 0, Offset = -1, Line = 0, Column = 0;
    std::string Message;
};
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
    TSqlDatabase db(dir.Path() + "/");
    db.Execute("CREATE TABLE \"CUST.DBF\" ( NAME  CHAR(20), AGE  NUMERIC(3,0))");
    auto t = TDbfTable::Open(dir / "CUST.DBF");
    ASSERT_EQ(t->FieldCount(), 2);
    EXPECT_EQ(t->Fields()[0].Name, "NAME");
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
    std::string create = "CREATE TABLE \"ALL.DBF\" (", insert = "INSERT INTO \"ALL.DBF\" VALUES (";
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string name = "F" + std::to_string(i);
        create += " " + name + "  " + cases[i].Text + (i + 1 < std::size(cases) ? "," : ")");
        insert += std::string(i ? ", " : "") + cases[i].Value;
        TSqlDbfType m = SqlTypeToDbf(cases[i].Text);
        EXPECT_EQ(m.Type, cases[i].Type) << cases[i].Text;
    }
    db.Execute(create);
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
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(r.Rows[0][i].ToString(), cases[i].Back) << cases[i].Text;
}

// Statements that must be refused, each with its code and where it points.
TEST(Sql, ErrorsCarryCodeAndPosition) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    db.Execute("CREATE TABLE T (NAME CHAR(10), AGE INTEGER, BORN DATE)");
    struct TCase {
        const char* Sql;
        int Code;
        int Line, Column;
    };
    const TCase cases[] = {
        // A dialog row of an unknown type contributes its bare name: the statement must fail.
        {"CREATE TABLE \"A.DBF\" ( NAME  CHAR(20), AGE)", DBIERR_SQLSYNTAX, 1, 40},
        {"CREATE TABLE \"A.DBF\" ( NAME  VARCHAR(20))", DBIERR_INVALIDFLDTYPE, 1, 30},
        {"CREATE TABLE \"A.DBF\" ( NAME  CHAR(300))", DBIERR_INVALIDFLDTYPE, 1, 30},
        {"CREATE TABLE \"A.DBF\" ( N  NUMERIC(5,4))", DBIERR_INVALIDFLDTYPE, 1, 27},
        {"CREATE TABLE \"A.DBF\" ( LONGER_THAN_10  CHAR(2))", DBIERR_INVALIDFIELDNAME, 1, 24},
        {"CREATE TABLE \"A.DBF\" ( X  CHAR(2), x  DATE)", DBIERR_NAMENOTUNIQUE, 1, 36},
        {"CREATE TABLE \"A.DBF\" ( X  BLOB(10,9))", DBIERR_INVALIDFLDTYPE, 1, 27},
        {"CREATE TABLE \"A.DB\" ( X  CHAR(2))", DBIERR_NOTSUPPORTED, 1, 14},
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
    std::string parens = "SELECT N FROM T WHERE " + std::string(100000, '(') + "1" + std::string(100000, ')') + " = 1";
    EXPECT_EQ(ErrorOf(db, parens).Code, DBIERR_SQLSYNTAX);
    std::string chain = "SELECT N FROM T WHERE N = 1";
    for (int i = 0; i < 100000; ++i) chain += " OR N = 1";
    EXPECT_EQ(ErrorOf(db, chain).Code, DBIERR_SQLSYNTAX);
    std::string nots = "SELECT N FROM T WHERE ";
    for (int i = 0; i < 100000; ++i) nots += "NOT ";
    EXPECT_EQ(ErrorOf(db, nots + "N = 1").Code, DBIERR_SQLSYNTAX);
    // A long flat IN list is fine.
    std::string in = "SELECT N FROM T WHERE N IN (0";
    for (int i = 0; i < 20000; ++i) in += ", 1";
    EXPECT_EQ(db.Execute(in + ")").Rows.size(), 1u);
}

// ---------------------------------------------------------------- against SQLite

namespace {

// A result value in a form both engines give: null, number or text (dates as YYYY-MM-DD,
// booleans as 1 and 0, as SQLite holds them).
struct TCell {
    int Kind = 0;  // 0 null, 1 number, 2 text
    double Number = 0;
    std::string Text;
    bool operator<(const TCell& o) const {
        if (Kind != o.Kind) return Kind < o.Kind;
        if (Kind == 1) return Number < o.Number;
        return Text < o.Text;
    }
};
using TRows = std::vector<std::vector<TCell>>;

bool SameCell(const TCell& a, const TCell& b) {
    if (a.Kind != b.Kind) return false;
    if (a.Kind == 1) return std::fabs(a.Number - b.Number) <= 1e-9 * std::max(1.0, std::fabs(a.Number));
    return a.Text == b.Text;
}

std::string Show(const TRows& rows) {
    std::string s;
    for (size_t i = 0; i < rows.size() && i < 8; ++i) {
        for (auto& c : rows[i]) s += (c.Kind == 0 ? "NULL" : c.Kind == 1 ? std::to_string(c.Number) : "'" + c.Text + "'") + " ";
        s += "\n";
    }
    return s + "(" + std::to_string(rows.size()) + " rows)";
}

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
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << "sqlite: " << (err ? err : "?") << " in " << sql;
            sqlite3_free(err);
        }
    }
    TRows Query(const std::string& sql) {
        TRows out;
        sqlite3_stmt* st = nullptr;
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
                    case SQLITE_FLOAT: row.push_back({1, sqlite3_column_double(st, i), {}}); break;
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

// The same people in a dBase table (through SQL INSERT with parameters) and in SQLite.
struct TPeople {
    TempDir Dir;
    TSqlDatabase Db{Dir.Path()};
    TLite Lite;

    explicit TPeople(int count) {
        Db.Execute("CREATE TABLE \"PEOPLE.DBF\" ( ID  INTEGER, NAME  CHAR(20), CITY  CHAR(12), AGE  SMALLINT, "
                   "PAY  NUMERIC(10,2), BORN  DATE, ACTIVE  BOOLEAN)");
        Lite.Exec("CREATE TABLE PEOPLE (ID INTEGER, NAME TEXT, CITY TEXT, AGE INTEGER, PAY REAL, BORN TEXT, ACTIVE INTEGER)");
        static const char* names[] = {"Anna", "anna", "Björn", "Émile", "Zoë", "Carl", "Cecil", "Ann", "Annabel",
                                      "Bo", "€uro", "Åsa", "carl", "Dee", "O'Hara", "Anna-Lena"};
        static const char* cities[] = {"Oslo", "Bergen", "Malmö", "Århus", "Turku", "Oulu"};
        std::mt19937 rng(7);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        TSqlStatement ins = Db.Prepare(
            "INSERT INTO PEOPLE (ID, NAME, CITY, AGE, PAY, BORN, ACTIVE) VALUES (:id, :name, :city, :age, :pay, :born, :active)");
        for (int i = 1; i <= count; ++i) {
            TSqlParams p;
            p["id"] = TSqlValue::Of(i);
            p["name"] = pick(20) == 0 ? TSqlValue::Null() : TSqlValue::Of(names[pick(int(std::size(names)))]);
            p["city"] = TSqlValue::Of(cities[pick(int(std::size(cities)))]);
            p["age"] = pick(15) == 0 ? TSqlValue::Null() : TSqlValue::Of(18 + pick(60));
            p["pay"] = TSqlValue::Of(double(pick(1000000)) / 100.0 - 2000.0);
            p["born"] = pick(12) == 0 ? TSqlValue::Null() : TSqlValue::OfDate(1940 + pick(70), 1 + pick(12), 1 + pick(28));
            p["active"] = TSqlValue::OfBool(pick(2) == 0);
            ins.Execute(p);
            std::string row = "INSERT INTO PEOPLE VALUES (" + std::to_string(i);
            for (const char* k : {"name", "city", "age", "pay", "born"})
                row += ", " + (p[k].IsNull() ? std::string("NULL")
                               : p[k].Type == TSqlType::Number ? p[k].ToString()
                                                               : "'" + Escape(p[k].ToString()) + "'");
            row += std::string(", ") + (p["active"].Boolean ? "1" : "0") + ")";
            Lite.Exec(row);
        }
    }
    static std::string Escape(const std::string& s) {
        std::string o;
        for (char c : s) o += c == '\'' ? std::string("''") : std::string(1, c);
        return o;
    }

    // Runs a query in both; ordered queries must agree row by row, others as sets of rows.
    void Compare(const std::string& sql, bool ordered) {
        TRows mine = FromEngine(Db.Execute(sql));
        TRows theirs = Lite.Query(sql);
        if (!ordered) {
            std::sort(mine.begin(), mine.end());
            std::sort(theirs.begin(), theirs.end());
        }
        bool same = mine.size() == theirs.size();
        for (size_t i = 0; same && i < mine.size(); ++i) {
            same = mine[i].size() == theirs[i].size();
            for (size_t j = 0; same && j < mine[i].size(); ++j) same = SameCell(mine[i][j], theirs[i][j]);
        }
        EXPECT_TRUE(same) << sql << "\nengine:\n" << Show(mine) << "\nsqlite:\n" << Show(theirs);
    }
};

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
    TPeople people(3000);
    for (const char* q : kQueries) people.Compare(q, std::string(q).find("ORDER BY") != std::string::npos);
    // The same answers with index tags on the compared columns.
    for (const char* tag : {"NAME", "AGE", "BORN", "CITY"})
        people.Db.Execute(std::string("CREATE INDEX ") + tag + " ON PEOPLE (" + tag + ")");
    people.Db.Execute("CREATE INDEX PAYD ON PEOPLE (PAY DESC)");
    for (const char* q : kQueries) people.Compare(q, std::string(q).find("ORDER BY") != std::string::npos);
}

// A WHERE the index can serve reads only the range; the answer is the same either way.
TEST(Sql, IndexedWhereUsesATag) {
    TPeople people(2000);
    people.Db.Execute("CREATE INDEX BYNAME ON \"PEOPLE.DBF\" (NAME)");
    people.Db.Execute("CREATE INDEX BYAGE ON PEOPLE (AGE DESC)");
    people.Db.Execute("CREATE UNIQUE INDEX UID ON PEOPLE (ID)");
    struct TCase {
        const char* Sql;
        const char* Tag;  // "" when no tag can serve it
    };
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
        EXPECT_EQ(r.UsedIndex, *c.Tag != 0) << c.Sql;
        if (*c.Tag) {
            EXPECT_EQ(r.IndexTag, c.Tag) << c.Sql;
        }
        people.Compare(c.Sql, false);
    }
    // The tag is chosen from the statement, with parameters as constants.
    TSqlResult r = people.Db.Execute("SELECT ID FROM PEOPLE WHERE AGE = :a", {{"A", TSqlValue::Of(30)}});
    EXPECT_TRUE(r.UsedIndex);
    EXPECT_EQ(FromEngine(r).size(), people.Lite.Query("SELECT ID FROM PEOPLE WHERE AGE = 30").size());
}

// Values stored with control characters, trailing blanks and characters of the upper half sit
// at the edges of the key ranges; ranges must still hold every matching row.
TEST(Sql, KeyRangesKeepEdgeValues) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    db.Execute("CREATE TABLE T (S CHAR(8), N NUMERIC(8,2))");
    const char* values[] = {"abc", "abc\x01", "ab", "abd", "abc ", "ab\x7f", "abcé", "b", "a", "€"};
    for (const char* v : values) db.Execute("INSERT INTO T (S) VALUES (:v)", {{"v", TSqlValue::Of(v)}});
    db.Execute("INSERT INTO T (N) VALUES (-0.5), (0), (0.5), (1234.25)");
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
    for (const char* q : queries) before.push_back(ids(q));
    db.Execute("CREATE INDEX S ON T (S)");
    db.Execute("CREATE INDEX N ON T (N)");
    for (size_t i = 0; i < std::size(queries); ++i) EXPECT_EQ(ids(queries[i]), before[i]) << queries[i];
    EXPECT_EQ(ids("SELECT S FROM T WHERE S = 'abc'"), (std::vector<std::string>{"abc", "abc"}));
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
        people.Lite.Exec(c.Lite ? c.Lite : c.Sql);
        TRows count = people.Lite.Query("SELECT changes()");
        EXPECT_EQ(double(r.RowsAffected), count.at(0).at(0).Number) << c.Sql;
        people.Compare("SELECT * FROM PEOPLE", false);
    }
    people.Compare("SELECT ID, AGE FROM PEOPLE WHERE AGE > 130", false);
    people.Compare("SELECT ID FROM PEOPLE WHERE NAME = 'Renamed'", false);
    EXPECT_TRUE(people.Db.Execute("SELECT ID FROM PEOPLE WHERE NAME = 'Renamed'").UsedIndex);
    // The tags still match the table after the changes.
    auto t = TDbfTable::Open(people.Dir / "PEOPLE.DBF");
    ASSERT_NE(t->ProductionIndex(), nullptr);
    t->ProductionIndex()->CheckStructure();
}

TEST(Sql, ParametersAndPreparedStatements) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    db.Execute("CREATE TABLE T (NAME CHAR(10), BORN DATE)");
    TSqlStatement ins = db.Prepare("INSERT INTO T VALUES (:Name, :born)");
    EXPECT_EQ(ins.GetParamNames(), (std::vector<std::string>{"Name", "born"}));
    ins.Execute({{"name", TSqlValue::Of("Ann")}, {"BORN", TSqlValue::OfDate(1990, 5, 6)}});
    ins.Execute({{"name", TSqlValue::Of("Bo")}, {"BORN", TSqlValue::Null()}});
    TSqlStatement sel = db.Prepare("SELECT NAME FROM T WHERE BORN = :d OR NAME = :n");
    EXPECT_EQ(sel.Execute({{"d", TSqlValue::OfDate(1990, 5, 6)}, {"n", TSqlValue::Null()}}).Rows.size(), 1u);
    EXPECT_EQ(sel.Execute({{"d", TSqlValue::Null()}, {"n", TSqlValue::Of("Bo")}}).Rows.size(), 1u);
    // A text parameter compared with a date must be a date; a number cannot be.
    EXPECT_EQ(sel.Execute({{"d", TSqlValue::Of("1990-05-06")}, {"n", TSqlValue::Of("x")}}).Rows.size(), 1u);
    TErr e;
    try {
        sel.Execute({{"d", TSqlValue::Of(5)}, {"n", TSqlValue::Of("x")}});
    } catch (const ESqlError& x) {
        e = {x.ErrorCode(), x.GetOffset(), x.GetLine(), x.GetColumn(), x.what()};
    }
    EXPECT_EQ(e.Code, DBIERR_SQLTYPE);
    EXPECT_EQ(e.Column, 33);
}

TEST(Sql, DropTableAndIndex) {
    TempDir dir;
    TSqlDatabase db(dir.Path());
    db.Execute("CREATE TABLE \"Notes.dbf\" (TITLE CHAR(10), BODY BLOB(10,1))");
    db.Execute("INSERT INTO notes VALUES ('a', 'text')");
    db.Execute("CREATE INDEX TITLE ON NOTES (TITLE)");
    EXPECT_EQ(ErrorOf(db, "CREATE INDEX TITLE ON NOTES (BODY)").Code, DBIERR_NAMENOTUNIQUE);
    EXPECT_EQ(ErrorOf(db, "CREATE INDEX X ON NOTES (NOPE)").Code, DBIERR_SQLNAME);
    EXPECT_TRUE(db.Execute("SELECT TITLE FROM NOTES WHERE TITLE = 'a'").UsedIndex);
    db.Execute("DROP INDEX NOTES.TITLE");
    EXPECT_FALSE(db.Execute("SELECT TITLE FROM NOTES WHERE TITLE = 'a'").UsedIndex);
    db.Execute("CREATE INDEX T2 ON NOTES (TITLE)");
    db.Execute("DROP INDEX T2 ON \"NOTES.DBF\"");
    // A table open elsewhere is not pulled away.
    {
        auto open = TDbfTable::Open(dir / "Notes.dbf");
        EXPECT_NE(ErrorOf(db, "DROP TABLE NOTES").Code, 0);
    }
    db.Execute("DROP TABLE \"NOTES.DBF\"");
    EXPECT_EQ(ErrorOf(db, "SELECT * FROM NOTES").Code, DBIERR_NOSUCHFILE);
    EXPECT_FALSE(std::ifstream(dir / "Notes.dbt").good());
    EXPECT_FALSE(std::ifstream(dir / "Notes.mdx").good());
    EXPECT_FALSE(std::ifstream(dir / "NOTES.MDX").good());
}
