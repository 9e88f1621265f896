// `dbv sql DIR STATEMENT` as a user runs it: result tables, counts of changed rows, and errors on
// standard error with their place and a non-zero status.
#include "bde_test_util.h"
#include "support/paths.h"

using bdetest::Quote;
using bdetest::RunResult;
using bdetest::TempDir;

namespace {

// Path of the dbv executable in the build directory, worked out once when the test program starts
// and shared by every test here.
const std::string kDbv = dbvtest::BuildDir() + "/bin/dbv";

// Sets the statement inside shell double quotes and appends `more` after it, so options such as
// `--param` reach dbv as separate arguments.
RunResult Sql(const TempDir& dir, const std::string& statement, const std::string& more = "") {
    return bdetest::Run(kDbv + " sql " + Quote(dir.Path()) + " \"" + statement + "\" " + more);
}
RunResult SqlErr(const TempDir& dir, const std::string& statement) {
    // The redirections apply left to right: standard error first joins the captured output, then
    // standard output goes to /dev/null, so Out holds only what dbv writes to standard error.
    return bdetest::Run(kDbv + " sql " + Quote(dir.Path()) + " \"" + statement + "\" 2>&1 >/dev/null");
}

}  // namespace

TEST(DbvSql, RunsStatementsAndPrintsTables) {
    TempDir dir;
    // The C++ text `\\\"` becomes `\"` in the command line, which the shell turns into a plain
    // quote, so dbv gets the quoted name "CUST.DBF"; later statements reach it as CUST or cust.
    RunResult r = Sql(dir, "CREATE TABLE \\\"CUST.DBF\\\" ( NAME  CHAR(20), AGE  NUMERIC(3,0), BORN  DATE)");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "");
    r = Sql(dir, "INSERT INTO CUST VALUES ('Anna', 34, '1990-02-03'), ('Zoë', 7, NULL), ('Bo', NULL, '2001-01-01')");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "3 rows affected\n");
    // Each column is as wide as its widest header or value: AGE is four wide because of NULL, and
    // numbers are right-aligned. Zoë is padded as three characters, not by its bytes.
    r = Sql(dir, "SELECT NAME, AGE, BORN FROM cust ORDER BY NAME");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out,
              "NAME | AGE  | BORN\n"
              "-----+------+-----------\n"
              "Anna |   34 | 1990-02-03\n"
              "Bo   | NULL | 2001-01-01\n"
              "Zoë  |    7 | NULL\n"
              "(3 rows)\n");
    // With a bound to 10, only Anna's 34 passes: Zoë's 7 is smaller and Bo's NULL compares as no
    // match.
    r = Sql(dir, "SELECT COUNT(*) AS N FROM CUST WHERE AGE > :a", "--param a=10");
    EXPECT_EQ(r.Out, "N\n-\n1\n(1 row)\n");
    r = Sql(dir, "UPDATE CUST SET AGE = 1 WHERE NAME = :n", "--param n=Bo");
    EXPECT_EQ(r.Out, "1 row affected\n");
    // Bo's AGE is 1 after the update, so AGE < 5 matches Bo alone; Zoë's 7 does not.
    r = Sql(dir, "DELETE FROM CUST WHERE AGE < :n", "--param n=5");
    EXPECT_EQ(r.Out, "1 row affected\n");
}

TEST(DbvSql, ErrorsShowWhereAndFail) {
    TempDir dir;
    ASSERT_EQ(Sql(dir, "CREATE TABLE T (NAME CHAR(10))").Status, 0);
    // "FROM T WHERE " is 13 characters, so AGX starts at column 14, and the caret line is two
    // spaces of indent plus 13.
    RunResult r = SqlErr(dir, "SELECT NAME\nFROM T WHERE AGX > 1");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out,
              "dbv: Unknown column AGX at line 2, column 14\n"
              "  FROM T WHERE AGX > 1\n"
              "               ^\n");
    // After the shell, the statement's AGE starts at column 40: 13 for "CREATE TABLE ", 7 for the
    // quoted name, then " ( NAME  CHAR(20), ".
    r = SqlErr(dir, "CREATE TABLE \\\"A.DBF\\\" ( NAME  CHAR(20), AGE)");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out.substr(0, r.Out.find('\n')), "dbv: Column AGE has no type at line 1, column 40");
    r = SqlErr(dir, "CREATE TABLE \\\"A.DB\\\" ( NAME  VARCHAR(20))");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out.substr(0, r.Out.find('\n')), "dbv: Unknown column type VARCHAR at line 1, column 29");
    // With no statement argument the status is 2, not the 1 that a failing statement gives.
    r = bdetest::Run(kDbv + " sql " + Quote(dir.Path()) + " 2>&1");
    EXPECT_EQ(r.Status, 2);
}

TEST(DbvSql, ParadoxTables) {
    TempDir dir;
    RunResult r = Sql(dir, "CREATE TABLE \\\"CUST.DB\\\" ( ID  INTEGER, NAME  CHAR(20), SEEN  TIMESTAMP, PRIMARY KEY (ID))");
    ASSERT_EQ(r.Status, 0) << r.Out;
    r = Sql(dir, "INSERT INTO \\\"cust.db\\\" VALUES (2, 'Zoë', '2024-05-06 07:08:09'), (1, 'Anna', NULL)");
    EXPECT_EQ(r.Out, "2 rows affected\n");
    // The rows come back in ID order without ORDER BY, although they were inserted as 2, then 1.
    r = Sql(dir, "SELECT * FROM \\\"CUST.DB\\\" WHERE ID >= :id", "--param id=1");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out,
              "ID | NAME | SEEN\n"
              "---+------+--------------------\n"
              " 1 | Anna | NULL\n"
              " 2 | Zoë  | 2024-05-06 07:08:09\n"
              "(2 rows)\n");
    // The key 1 is already there, so the insert fails.
    r = SqlErr(dir, "INSERT INTO \\\"CUST.DB\\\" VALUES (1, 'again', NULL)");
    EXPECT_EQ(r.Status, 1);
}
