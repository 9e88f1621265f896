// Tables the local SQL keeps open between statements: what other opens change is seen, drops and
// index changes are not blocked by the database's own opens, the number kept is bounded, and a
// failed statement keeps nothing half-done open.
#include <filesystem>
#include <optional>

#include "bde_test_util.h"

#include "bde/dbftable.h"
#include "bde/paradox.h"
#include "bde/sql.h"

using namespace bde;
using bdetest::TempDir;

namespace {

// Whether the table can be opened exclusively now (no other open holds it).
bool OpensExclusively(const std::string& path) {
    try {
        std::string ext = std::filesystem::path(path).extension().string();
        if (ext == ".db" || ext == ".DB") TPxTable::Open(path, {.Exclusive = true});
        else TDbfTable::Open(path, {.Exclusive = true});
        return true;
    } catch (const vcl::EDBEngineError&) {
        return false;
    }
}

std::vector<std::string> Column(const TSqlResult& r, size_t c = 0) {
    std::vector<std::string> out;
    for (const auto& row : r.Rows) out.push_back(row[c].ToString());
    return out;
}

}  // namespace

// A second database on the directory (another open of each table) inserts, changes an indexed
// value and deletes between two statements of the first: the first database's kept opens see
// every change, through the index ranges too.
TEST(SqlKeptTables, OtherWritersAreSeen) {
    for (const char* file : {"PEOPLE.DBF", "PEOPLE.DB"}) {
        SCOPED_TRACE(file);
        const bool px = std::string(file).ends_with(".DB");
        const std::string t = std::string("\"") + file + "\"";
        TempDir dir;
        TSqlDatabase db(dir.Path()), other(dir.Path());
        db.Execute("CREATE TABLE " + t + " (ID INTEGER, NAME CHAR(10), QTY INTEGER" + (px ? ", PRIMARY KEY (ID))" : ")"));
        if (!px) db.Execute("CREATE INDEX ID ON " + t + " (ID)");
        db.Execute("CREATE INDEX NAME ON " + t + " (NAME)");
        db.Execute("INSERT INTO " + t + " VALUES (1, 'ann', 10), (2, 'bob', 20), (3, 'cid', 30)");
        const std::string byName = "SELECT ID FROM " + t + " WHERE NAME >= 'b' AND NAME < 'd' ORDER BY ID";
        const std::string byId = "SELECT NAME FROM " + t + " WHERE ID = 4";
        EXPECT_EQ(Column(db.Execute(byName)), (std::vector<std::string>{"2", "3"}));
        EXPECT_TRUE(db.Execute(byId).Rows.empty());

        other.Execute("INSERT INTO " + t + " VALUES (4, 'dan', 40)");
        other.Execute("UPDATE " + t + " SET NAME = 'abe' WHERE ID = 3");
        other.Execute("DELETE FROM " + t + " WHERE ID = 1");
        TSqlResult r = db.Execute(byName);
        EXPECT_TRUE(r.UsedIndex);
        EXPECT_EQ(Column(r), (std::vector<std::string>{"2"}));
        r = db.Execute(byId);
        EXPECT_TRUE(r.UsedIndex);
        EXPECT_EQ(Column(r), (std::vector<std::string>{"dan"}));
        EXPECT_EQ(Column(db.Execute("SELECT ID, NAME FROM " + t + " ORDER BY NAME"), 1),
                  (std::vector<std::string>{"abe", "bob", "dan"}));

        // And the other way: the first database's kept write open changes, the other's kept
        // read open sees it.
        EXPECT_EQ(Column(other.Execute("SELECT QTY FROM " + t + " WHERE ID = 2")), (std::vector<std::string>{"20"}));
        db.Execute("UPDATE " + t + " SET QTY = QTY + 1 WHERE NAME = 'bob'");
        db.Execute("INSERT INTO " + t + " VALUES (5, 'bob', 50)");
        EXPECT_EQ(Column(other.Execute("SELECT QTY FROM " + t + " WHERE NAME = 'bob' ORDER BY QTY")),
                  (std::vector<std::string>{"21", "50"}));
        EXPECT_EQ(Column(db.Execute("SELECT SUM(QTY) FROM " + t)), (std::vector<std::string>{"141"}));
    }
}

// The database's own kept opens do not block what needs the table alone (index changes, drops,
// a table made anew under the same name); another database's kept opens do, until it closes
// them.
TEST(SqlKeptTables, DropsAndIndexChangesCloseTheKeptOpens) {
    for (const char* file : {"T.DBF", "T.DB"}) {
        SCOPED_TRACE(file);
        const std::string t = std::string("\"") + file + "\"";
        TempDir dir;
        TSqlDatabase db(dir.Path());
        db.Execute("CREATE TABLE " + t + " (A INTEGER, B CHAR(5))");
        db.Execute("INSERT INTO " + t + " VALUES (1, 'x')");
        db.Execute("SELECT * FROM " + t);  // read and write opens kept
        EXPECT_FALSE(OpensExclusively(dir / file));
        db.Execute("CREATE INDEX B ON " + t + " (B)");
        EXPECT_EQ(db.Execute("SELECT A FROM " + t + " WHERE B = 'x'").IndexTag, "B");
        db.Execute("DROP INDEX " + t + ".B");
        EXPECT_FALSE(db.Execute("SELECT A FROM " + t + " WHERE B = 'x'").UsedIndex);
        db.Execute("DROP TABLE " + t);
        db.Execute("CREATE TABLE " + t + " (C CHAR(3))");
        db.Execute("INSERT INTO " + t + " VALUES ('new')");
        TSqlResult r = db.Execute("SELECT * FROM " + t);
        EXPECT_EQ(r.Columns, (std::vector<std::string>{"C"}));
        EXPECT_EQ(Column(r), (std::vector<std::string>{"new"}));

        TSqlDatabase other(dir.Path());
        EXPECT_NE([&] {
            try {
                other.Execute("DROP TABLE " + t);
            } catch (const ESqlError& e) {
                return e.ErrorCode();
            }
            return DBIResult(0);
        }(), 0);
        db.CloseTables();
        other.Execute("DROP TABLE " + t);
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}

// At most 16 tables stay open, the least recently used closed first; the database closes the
// rest when it goes, and a statement that outlives its database opens its table for itself.
TEST(SqlKeptTables, BoundedAndClosedWithTheDatabase) {
    TempDir dir;
    auto name = [](int i) { return "T" + std::to_string(i) + ".DBF"; };
    std::optional<TSqlStatement> late;
    {
        TSqlDatabase db(dir.Path());
        for (int i = 0; i < 17; ++i) {
            db.Execute("CREATE TABLE \"" + name(i) + "\" (A INTEGER)");
            db.Execute("INSERT INTO \"" + name(i) + "\" VALUES (" + std::to_string(i) + ")");
        }
        // Each INSERT kept a write open: the 17th closed T0's.
        EXPECT_TRUE(OpensExclusively(dir / name(0)));
        EXPECT_FALSE(OpensExclusively(dir / name(1)));
        EXPECT_FALSE(OpensExclusively(dir / name(16)));
        // T1's open used again becomes recent: the next new open closes T2's, not T1's.
        db.Execute("INSERT INTO T1 VALUES (100)");
        db.Execute("SELECT * FROM T0");
        EXPECT_FALSE(OpensExclusively(dir / name(0)));
        EXPECT_FALSE(OpensExclusively(dir / name(1)));
        EXPECT_TRUE(OpensExclusively(dir / name(2)));
        EXPECT_FALSE(OpensExclusively(dir / name(3)));
        late = db.Prepare("SELECT A FROM T16");
    }
    for (int i = 0; i < 17; ++i) EXPECT_TRUE(OpensExclusively(dir / name(i))) << i;
    EXPECT_EQ(Column(late->Execute()), (std::vector<std::string>{"16"}));
    EXPECT_TRUE(OpensExclusively(dir / name(16)));
}

// A statement that fails after its table was opened (a bad column, a key violation part way
// through) or while opening it (a damaged file) leaves no open behind: the table opens
// exclusively at once and the next statement works on what the files hold.
TEST(SqlKeptTables, FailedStatementsKeepNoOpen) {
    TempDir dir;
    const std::string path = dir / "K.DB";
    TSqlDatabase(dir.Path()).Execute("CREATE TABLE \"K.DB\" (ID INTEGER, V CHAR(5), PRIMARY KEY (ID))");
    struct TCase {
        const char* Warm;  // a statement that leaves the open of the same mode kept
        const char* Sql;
        int Code;
    };
    for (const TCase& c : {TCase{"SELECT * FROM \"K.DB\"", "SELECT NOPE FROM \"K.DB\"", DBIERR_SQLNAME},
                           TCase{"INSERT INTO \"K.DB\" VALUES (1, 'a')", "INSERT INTO \"K.DB\" VALUES (2, 'b'), (1, 'dup')", DBIERR_KEYVIOL},
                           TCase{"UPDATE \"K.DB\" SET V = 'x' WHERE ID = 1", "UPDATE \"K.DB\" SET V = 'zz' WHERE NOPE = 1", DBIERR_SQLNAME}}) {
        SCOPED_TRACE(c.Sql);
        TSqlDatabase db(dir.Path());
        db.Execute(c.Warm);
        EXPECT_FALSE(OpensExclusively(path));
        try {
            db.Execute(c.Sql);
            ADD_FAILURE() << "no error";
        } catch (const ESqlError& e) {
            EXPECT_EQ(e.ErrorCode(), c.Code);
        }
        EXPECT_TRUE(OpensExclusively(path));
    }
    // The key violation stopped after its first row: that row stays, whole and found by key.
    TSqlDatabase db(dir.Path());
    EXPECT_EQ(Column(db.Execute("SELECT V FROM \"K.DB\" ORDER BY ID")), (std::vector<std::string>{"x", "b"}));
    EXPECT_EQ(Column(db.Execute("SELECT V FROM \"K.DB\" WHERE ID = 2")), (std::vector<std::string>{"b"}));

    // A file that does not open as a table: the failure keeps nothing, and once the file is a
    // table the same database reads it.
    bdetest::WriteFile(dir / "BAD.DBF", std::string(40, '\x7f'));
    EXPECT_ANY_THROW(db.Execute("SELECT * FROM BAD"));
    std::filesystem::remove(dir / "BAD.DBF");
    db.Execute("CREATE TABLE BAD (A INTEGER)");
    db.Execute("INSERT INTO BAD VALUES (7)");
    EXPECT_EQ(Column(db.Execute("SELECT A FROM BAD")), (std::vector<std::string>{"7"}));
}
