// The dbv tool, driven from outside as a user would: every command of this version, the CSV
// conventions, and errors that print one line and exit non-zero.
#include "bde_test_util.h"
#include "support/paths.h"

using bdetest::Quote;
using bdetest::RunResult;
using bdetest::TempDir;

namespace {

// Path of the built tool. Every helper below puts it in front of a command line that runs through
// a shell, so paths in the arguments must go through Quote and filters must carry their own
// quotes.
const std::string kDbv = dbvtest::BuildDir() + "/bin/dbv";

// Runs dbv with the arguments joined into one string and passes withStderr on to bdetest::Run
// unchanged.
RunResult Dbv(const std::string& args, bool withStderr = false) { return bdetest::Run(kDbv + " " + args, withStderr); }

// Standard error only, with the exit status.
RunResult DbvErr(const std::string& args) { return bdetest::Run(kDbv + " " + args + " 2>&1 >/dev/null"); }

// Input that covers the CSV conventions: a quoted value holding a newline and a comma, empty
// numeric, date and logical cells, a doubled quote inside a quoted name, non-ASCII names, and a
// last line ending in CRLF.
const char* kCsv =
    "NAME,AGE,PAY,BORN,OK,NOTES\n"
    "Anna,34,1200.5,1990-02-03,T,\"two\nlines, with comma\"\n"
    "Björn,,,,F,\n"
    "\"Zoë \"\"Z\"\"\",7,3,2019-12-31,,short\r\n";

// The same rows as the tool writes them back. PAY gains its two decimals (1200.5 becomes 1200.50,
// 3 becomes 3.00), the CRLF becomes a plain newline, and quotes stay only around values that need
// them.
const char* kExported =
    "NAME,AGE,PAY,BORN,OK,NOTES\n"
    "Anna,34,1200.50,1990-02-03,T,\"two\nlines, with comma\"\n"
    "Björn,,,,F,\n"
    "\"Zoë \"\"Z\"\"\",7,3.00,2019-12-31,,short\n";

}  // namespace

// Field specs read NAME:TYPE:LENGTH[:DECIMALS]. Later commands reach the table by its bare name or
// with .dbf added.
TEST(DbvTool, CreateImportExportRoundTrip) {
    TempDir dir;
    std::string t = Quote(dir / "people");
    ASSERT_EQ(Dbv("create " + t + " NAME:C:20 AGE:N:3:0 PAY:N:8:2 BORN:D OK:L NOTES:M").Status, 0);
    bdetest::WriteFile(dir / "in.csv", kCsv);
    ASSERT_EQ(Dbv("import-csv " + t + " " + Quote(dir / "in.csv")).Status, 0);
    auto out = Dbv("export-csv " + t);
    EXPECT_EQ(out.Status, 0);
    EXPECT_EQ(out.Out, kExported);
    // Exported text imports again to the same table contents.
    bdetest::WriteFile(dir / "again.csv", out.Out);
    // The copy is created with --level 3 and filled from the exported text. Getting kExported back
    // again shows that export and import undo each other for these values.
    ASSERT_EQ(Dbv("create " + Quote(dir / "copy") + " NAME:C:20 AGE:N:3:0 PAY:N:8:2 BORN:D OK:L NOTES:M --level 3").Status, 0);
    // Imports through the name with .dbf added, while the export on the next line uses the bare
    // name; both reach the same table.
    ASSERT_EQ(Dbv("import-csv " + Quote(dir / "copy.dbf") + " " + Quote(dir / "again.csv")).Status, 0);
    EXPECT_EQ(Dbv("export-csv " + Quote(dir / "copy")).Out, kExported);
}

TEST(DbvTool, InfoCountDeleteUndeletePackZap) {
    TempDir dir;
    std::string t = Quote(dir / "p.dbf");
    // Code page 1251 is set at create so the Cyrillic name and memo keep their text; info reports
    // it together with its language byte.
    ASSERT_EQ(Dbv("create " + t + " NAME:C:20 AGE:N:3:0 PAY:N:8:2 BORN:D OK:L NOTES:M --codepage 1251").Status, 0);
    // Only NAME and NOTES appear in the header. Fields with no column stay empty, and every export
    // below shows them as empty cells.
    bdetest::WriteFile(dir / "in.csv", "NAME,NOTES\nЖук,мемо\nb,\nc,x\n");
    ASSERT_EQ(Dbv("import-csv " + t + " " + Quote(dir / "in.csv")).Status, 0);
    auto info = Dbv("info " + t);
    EXPECT_EQ(info.Status, 0);
    // Each expected line only has to appear somewhere in the info output. On failure the message
    // shows the missing line and the whole output.
    for (const char* line : {"Version:     0x8B (dBase IV with memo)\n", "Records:     3\n",
                             "Code page:   1251 (language byte 0xC9)\n", "Indexes:     none\n",
                             "  PAY        N   8 2\n", "  NOTES      M  10\n"})
        EXPECT_NE(info.Out.find(line), std::string::npos) << line << info.Out;
    EXPECT_EQ(Dbv("count " + t).Out, "3\n");
    // delete only marks record 2. A plain count drops to 2, while count --deleted still sees all
    // 3.
    ASSERT_EQ(Dbv("delete " + t + " --recno 2").Status, 0);
    EXPECT_EQ(Dbv("count " + t).Out, "2\n");
    EXPECT_EQ(Dbv("count " + t + " --deleted").Out, "3\n");
    EXPECT_EQ(Dbv("export-csv " + t).Out, "NAME,AGE,PAY,BORN,OK,NOTES\nЖук,,,,,мемо\nc,,,,,x\n");
    EXPECT_EQ(Dbv("export-csv " + t + " --deleted").Out, "NAME,AGE,PAY,BORN,OK,NOTES\nЖук,,,,,мемо\nb,,,,,\nc,,,,,x\n");
    ASSERT_EQ(Dbv("undelete " + t + " --recno 2").Status, 0);
    EXPECT_EQ(Dbv("count " + t).Out, "3\n");
    // Marks record 1 so that pack removes it for good: count --deleted then gives 2, not 3.
    ASSERT_EQ(Dbv("delete " + t + " --recno 1").Status, 0);
    ASSERT_EQ(Dbv("pack " + t).Status, 0);
    EXPECT_EQ(Dbv("count " + t + " --deleted").Out, "2\n");
    EXPECT_EQ(Dbv("export-csv " + t).Out, "NAME,AGE,PAY,BORN,OK,NOTES\nb,,,,,\nc,,,,,x\n");
    // zap empties the table, so even count --deleted reports 0.
    ASSERT_EQ(Dbv("zap " + t).Status, 0);
    EXPECT_EQ(Dbv("count " + t + " --deleted").Out, "0\n");
}

TEST(DbvTool, FilterCountExportDeleteUndelete) {
    TempDir dir;
    std::string t = Quote(dir / "p.dbf");
    ASSERT_EQ(Dbv("create " + t + " NAME:C:20 AGE:N:3:0 PAY:N:8:2 BORN:D OK:L NOTES:M").Status, 0);
    bdetest::WriteFile(dir / "in.csv", kCsv);
    ASSERT_EQ(Dbv("import-csv " + t + " " + Quote(dir / "in.csv")).Status, 0);
    // AGE > 5 matches Anna (34) and Zoë (7). Björn's empty AGE does not match, which gives 2.
    EXPECT_EQ(Dbv("count " + t + " --filter 'AGE > 5'").Out, "2\n");
    // [NAME] = 'B*' matches Björn and the $ substring test matches Anna's two-line note, giving 2.
    EXPECT_EQ(Dbv("count " + t + " --filter \"[NAME] = 'B*' .OR. 'lines' $ NOTES\"").Out, "2\n");
    EXPECT_EQ(Dbv("export-csv " + t + " --filter 'YEAR(BORN) > 2000'").Out,
              "NAME,AGE,PAY,BORN,OK,NOTES\n\"Zoë \"\"Z\"\"\",7,3.00,2019-12-31,,short\n");
    // delete marks every matching record; the count and export then leave them out.
    ASSERT_EQ(Dbv("delete " + t + " --filter 'EMPTY(BORN) .OR. AGE < 10'").Status, 0);
    EXPECT_EQ(Dbv("count " + t).Out, "1\n");
    // With --deleted, the DELETED() function sees the marks and counts exactly the two records
    // just marked.
    EXPECT_EQ(Dbv("count " + t + " --deleted --filter 'DELETED()'").Out, "2\n");
    // Only Zoë has AGE 7, so only she comes back and the live count becomes 2.
    ASSERT_EQ(Dbv("undelete " + t + " --filter 'AGE = 7'").Status, 0);
    EXPECT_EQ(Dbv("count " + t).Out, "2\n");
    // Compares the first 32 characters: the 27-character header plus "Anna,". This checks that
    // Anna's row comes first without spelling out the rest of the output.
    EXPECT_EQ(Dbv("export-csv " + t + " --filter 'AGE > 0'").Out.substr(0, 32), "NAME,AGE,PAY,BORN,OK,NOTES\nAnna,");
    // A filter that does not compile names the column and exits 1, as other bad input does.
    auto bad = DbvErr("count " + t + " --filter 'AGE > (1'");
    // Columns count from 1 in the filter text. 'AGE > (1' is 8 characters, so the missing ')' is
    // reported at column 9, just past the end.
    EXPECT_EQ(bad.Status, 1);
    EXPECT_EQ(bad.Out, "dbv: Syntax error at column 9: expected ')'\n");
}

TEST(DbvTool, ErrorsPrintOneLineAndFail) {
    TempDir dir;
    std::string t = Quote(dir / "e.dbf");
    // NAME holds 5 characters and AGE 3 digits. Each bad CSV below breaks one rule: "too long" is
    // 8 characters, 1000 needs 4 digits, one quote never closes, and one header names no field.
    ASSERT_EQ(Dbv("create " + t + " NAME:C:5 AGE:N:3:0").Status, 0);
    bdetest::WriteFile(dir / "good.csv", "NAME,AGE\nok,1\n");
    bdetest::WriteFile(dir / "toolong.csv", "NAME,AGE\nfine,2\ntoo long,3\n");
    bdetest::WriteFile(dir / "badcol.csv", "NAME,WHAT\nx,1\n");
    bdetest::WriteFile(dir / "badnum.csv", "NAME,AGE\nx,1000\n");
    bdetest::WriteFile(dir / "quote.csv", "NAME,AGE\n\"open,1\n");
    // good.csv goes in first so the check after the loop can show that rejected imports left the
    // table as it was.
    ASSERT_EQ(Dbv("import-csv " + t + " " + Quote(dir / "good.csv")).Status, 0);
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"import-csv " + t + " " + Quote(dir / "toolong.csv"), "line 3: Invalid value in field NAME"},
        {"import-csv " + t + " " + Quote(dir / "badcol.csv"), "column 'WHAT' is not a field"},
        {"import-csv " + t + " " + Quote(dir / "badnum.csv"), "does not fit in 3 digits"},
        {"import-csv " + t + " " + Quote(dir / "quote.csv"), "line 2: unterminated quoted value"},
        {"import-csv " + t + " " + Quote(dir / "none.csv"), "cannot read"},
        {"export-csv " + Quote(dir / "missing"), "Table does not exist"},
        {"export-csv " + t + " --filter 'NAME = 1'", "dbv: Type mismatch at column 6: cannot compare Character with Numeric"},
        {"export-csv " + t + " --order NAME", "the table has no index tag NAME"},
        {"count " + t + " --filter 'UPPER(NAME'", "dbv: Syntax error at column 11: expected ',' or ')'"},
        {"delete " + t + " --filter 'AGE'", "a filter must be Logical, not Numeric"},
        {"undelete " + t + " --filter 'AGEX > 1'", "dbv: Unknown field at column 1: AGEX"},
        {"delete " + t + " --filter 'AGE>1' --recno 1", "give --recno or --filter, not both"},
        {"delete " + t + " --recno 9", "record 9 does not exist"},
        {"delete " + t + " --recno x", "invalid record number 'x'"},
        {"delete " + t, "--recno N or --filter EXPR is required"},
        {"seek " + t + " TAG KEY", "the table has no index tag TAG"},
        {"index add " + t + " TAG 'UPPER(NAME'", "dbv: Syntax error at column 11: expected ',' or ')'"},
        {"index add " + t + " TAG NAME --for 'AGE >'", "dbv: Syntax error at column 6"},
        {"index add " + t + " TAG 'AGE > 1'", "is logical"},
        {"index add " + t + " 'BAD NAME' NAME", "Invalid tag name"},
        {"index drop " + t + " TAG", "has no production index"},
        {"reindex " + t, "no index to rebuild"},
        {"create " + t + " A:C:5", "Table already exists"},
        {"create " + Quote(dir / "n") + " A:Q:5", "unknown field type 'Q'"},
        {"create " + Quote(dir / "n") + " A:C", "needs a length"},
        {"create " + Quote(dir / "n") + " A:C:5 --level 5", "--level must be 3 or 4"},
        {"frobnicate " + t, "unknown command 'frobnicate'"},
        {"count " + t + " --bogus", "unknown option --bogus"},
    };
    // Each case must exit non-zero and print exactly one line, starting with "dbv: " and holding
    // the expected fragment.
    for (auto& c : cases) {
        auto r = DbvErr(c.args);
        EXPECT_NE(r.Status, 0) << c.args;
        // Counting newlines, rather than comparing the whole text, leaves room for messages that
        // contain temporary paths.
        EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << c.args << ": " << r.Out;
        // rfind starting at position 0 only finds a match at index 0, so this is a prefix test.
        EXPECT_EQ(r.Out.rfind("dbv: ", 0), 0u) << r.Out;
        EXPECT_NE(r.Out.find(c.message), std::string::npos) << c.args << ": " << r.Out;
    }
    // A rejected import wrote nothing.
    EXPECT_EQ(Dbv("export-csv " + t).Out, "NAME,AGE\nok,1\n");
    // A table in exclusive use elsewhere is refused with a clear line.
    auto table = bde::TDbfTable::Open(dir / "e.dbf", {.Exclusive = true});
    // The table object opened above stays alive until the end of the test, so the exclusive hold
    // lasts while the tool tries to open the table.
    auto r = DbvErr("count " + t);
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Out.find("open exclusively by another user"), std::string::npos) << r.Out;
}

TEST(DbvTool, ProgressBarOnlyOnATerminal) {
    TempDir dir;
    std::string t = Quote(dir / "big");
    ASSERT_EQ(Dbv("create " + t + " A:C:10 M:M").Status, 0);
    std::string csv = "A,M\n";
    // Builds rows r0 to r2999, each with a memo, for example "r5,memo 5".
    for (int i = 0; i < 3000; ++i) csv += "r" + std::to_string(i) + ",memo " + std::to_string(i) + "\n";
    bdetest::WriteFile(dir / "big.csv", csv);
    // Without a terminal nothing but the result is printed.
    auto quiet = DbvErr("import-csv " + t + " " + Quote(dir / "big.csv"));
    EXPECT_EQ(quiet.Status, 0);
    EXPECT_EQ(quiet.Out, "");
    // On a terminal (script gives the tool a pseudo-terminal) the bar runs to 100%.
    ASSERT_EQ(Dbv("delete " + t + " --recno 5").Status, 0);
    // script -q -e -c runs pack under a pseudo-terminal and passes its exit status on; the
    // typescript file is /dev/null, and the bar is read from the captured output.
    auto tty = bdetest::Run("script -qec \"" + kDbv + " pack " + t + "\" /dev/null");
    EXPECT_EQ(tty.Status, 0);
    EXPECT_NE(tty.Out.find("Packing ["), std::string::npos) << tty.Out;
    EXPECT_NE(tty.Out.find("] 100%"), std::string::npos) << tty.Out;
    // One of the 3000 records was deleted and packed away, leaving 2999.
    EXPECT_EQ(Dbv("count " + t).Out, "2999\n");
}

TEST(DbvTool, IndexCommandsOrderSeekAndInfo) {
    TempDir dir;
    std::string t = Quote(dir / "ix.dbf");
    ASSERT_EQ(Dbv("create " + t + " NAME:C:8 QTY:N:5:0 BORN:D").Status, 0);
    // apple and Apple differ only in case, and fig has empty QTY and BORN. These rows exercise
    // case folding, the FOR condition and the unique tag.
    bdetest::WriteFile(dir / "in.csv", "NAME,QTY,BORN\npear,5,2001-02-03\napple,12,1999-12-31\nfig,,\nApple,7,2020-01-01\n");
    ASSERT_EQ(Dbv("import-csv " + t + " " + Quote(dir / "in.csv")).Status, 0);
    ASSERT_EQ(Dbv("index add " + t + " NAME 'UPPER(NAME)'").Status, 0);
    ASSERT_EQ(Dbv("index add " + t + " QTY QTY --descending --for 'QTY > 0'").Status, 0);
    ASSERT_EQ(Dbv("index add " + t + " UBORN BORN --unique").Status, 0);
    // The QTY tag holds 3 keys because its FOR clause leaves out fig; UBORN keeps all 4 records.
    auto list = Dbv("index list " + t);
    EXPECT_EQ(list.Out,
              "  NAME       C   8  UPPER(NAME) (4 keys)\n"
              "  QTY        N  12  QTY descending for QTY > 0 (3 keys)\n"
              "  UBORN      D   8  BORN unique (4 keys)\n");
    auto info = Dbv("info " + t);
    EXPECT_NE(info.Out.find("ix.mdx, 3 tags\n  NAME "), std::string::npos) << info.Out;
    // UPPER(NAME) makes apple and Apple equal keys; apple, imported second, comes out ahead of
    // Apple, imported fourth.
    EXPECT_EQ(Dbv("export-csv " + t + " --order NAME").Out,
              "NAME,QTY,BORN\napple,12,1999-12-31\nApple,7,2020-01-01\nfig,,\npear,5,2001-02-03\n");
    // --order qty finds the QTY tag despite the case. Walked with --descending, the descending tag
    // gives 5, 7, 12, and fig is still left out.
    EXPECT_EQ(Dbv("export-csv " + t + " --order qty --descending").Out,
              "NAME,QTY,BORN\npear,5,2001-02-03\nApple,7,2020-01-01\napple,12,1999-12-31\n");
    // Writes keep the tags current.
    ASSERT_EQ(Dbv("delete " + t + " --filter \"NAME = 'pear'\"").Status, 0);
    // pear's deletion drops it from the ordered output without a reindex; the plain walk of the
    // descending tag gives 12 then 7.
    EXPECT_EQ(Dbv("export-csv " + t + " --order QTY").Out, "NAME,QTY,BORN\napple,12,1999-12-31\nApple,7,2020-01-01\n");
    ASSERT_EQ(Dbv("pack " + t).Status, 0);
    EXPECT_EQ(Dbv("count " + t).Out, "3\n");
    // After pack the records are renumbered: apple 1, fig 2, Apple 3, as the RECNO column in the
    // seek output below shows.
    EXPECT_NE(Dbv("index list " + t).Out.find("UPPER(NAME) (3 keys)"), std::string::npos);

    auto seek = Dbv("seek " + t + " NAME APPLE");
    EXPECT_EQ(seek.Status, 0);
    EXPECT_EQ(seek.Out, "RECNO,NAME,QTY,BORN\n1,apple,12,1999-12-31\n");
    EXPECT_EQ(Dbv("seek " + t + " NAME FI --partial").Out, "RECNO,NAME,QTY,BORN\n2,fig,,\n");
    auto soft = Dbv("seek " + t + " NAME B --soft");
    // The status tells a soft landing apart from an exact hit, which exits 0.
    EXPECT_EQ(soft.Status, 3);  // landed on the next key
    EXPECT_EQ(soft.Out, "RECNO,NAME,QTY,BORN\n2,fig,,\n");
    EXPECT_EQ(Dbv("seek " + t + " UBORN 2020-01-01").Out, "RECNO,NAME,QTY,BORN\n3,Apple,7,2020-01-01\n");
    // 8 is not a QTY key; the soft seek lands on Apple's 7, the next key in the tag's descending
    // order.
    EXPECT_EQ(Dbv("seek " + t + " QTY 8 --soft").Out, "RECNO,NAME,QTY,BORN\n3,Apple,7,2020-01-01\n");
    auto miss = DbvErr("seek " + t + " NAME ZZZ");
    EXPECT_EQ(miss.Status, 1);
    EXPECT_EQ(miss.Out, "dbv: key not found\n");
    // Keys for a numeric tag must parse as numbers before any search is made.
    EXPECT_NE(DbvErr("seek " + t + " QTY abc").Out.find("invalid key: 'abc' is not a number"), std::string::npos);

    // A damaged index: named, refused, and rebuilt by reindex.
    std::string mdx = bdetest::ReadFile(dir / "ix.mdx");
    std::string bad = mdx;
    // After this one-byte change the ordered export refuses the tag with status 1, while info
    // still runs and adds a Note line.
    bad[28] = 60;
    bdetest::WriteFile(dir / "ix.mdx", bad);
    auto err = DbvErr("export-csv " + t + " --order NAME");
    EXPECT_EQ(err.Status, 1);
    EXPECT_NE(err.Out.find("is damaged"), std::string::npos) << err.Out;
    EXPECT_NE(Dbv("info " + t).Out.find("Note:        Index"), std::string::npos);
    bad = mdx;
    bad[6 * 512] = char(250);  // the first tag's only page claims too many keys
    bdetest::WriteFile(dir / "ix.mdx", bad);
    EXPECT_EQ(DbvErr("export-csv " + t + " --order NAME").Status, 1);
    // reindex must rebuild the production index into exactly the bytes it held before the damage.
    ASSERT_EQ(Dbv("reindex " + t).Status, 0);
    EXPECT_EQ(bdetest::ReadFile(dir / "ix.mdx"), mdx);

    // .NDX files beside the table.
    ASSERT_EQ(Dbv("index add " + t + " " + Quote(dir / "qty.ndx") + " QTY").Status, 0);
    // This index is ascending with no FOR clause, so fig's empty quantity sorts first.
    EXPECT_EQ(Dbv("export-csv " + t + " --order " + Quote(dir / "qty.ndx")).Out,
              "NAME,QTY,BORN\nfig,,\nApple,7,2020-01-01\napple,12,1999-12-31\n");
    ASSERT_EQ(Dbv("reindex " + t + " " + Quote(dir / "qty.ndx")).Status, 0);
    // A damaged .NDX is refused with its fault named, by an ordered export and a seek alike.
    std::string ndx = bdetest::ReadFile(dir / "qty.ndx");
    std::string badNdx = ndx;
    // Both an ordered export and a seek through the file must fail with status 1 and name the file
    // and the wrong key length.
    badNdx[12] = 3;  // a key length the expression does not give
    bdetest::WriteFile(dir / "qty.ndx", badNdx);
    for (const std::string& cmd : {"export-csv " + t + " --order " + Quote(dir / "qty.ndx"), "seek " + t + " " + Quote(dir / "qty.ndx") + " 7"}) {
        auto r = DbvErr(cmd);
        EXPECT_EQ(r.Status, 1) << cmd;
        EXPECT_NE(r.Out.find("qty.ndx is damaged: its keys are 3 bytes"), std::string::npos) << r.Out;
    }
    // Puts the undamaged .ndx back.
    bdetest::WriteFile(dir / "qty.ndx", ndx);

    // Dropping all three tags leaves no production index, which info reports as none.
    ASSERT_EQ(Dbv("index drop " + t + " NAME").Status, 0);
    ASSERT_EQ(Dbv("index drop " + t + " QTY").Status, 0);
    ASSERT_EQ(Dbv("index drop " + t + " UBORN").Status, 0);
    EXPECT_NE(Dbv("info " + t).Out.find("Indexes:     none"), std::string::npos);
}
