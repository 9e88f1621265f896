// The dbv tool on Paradox tables (.db), driven from outside as a user would.
#include "bde/paradox.h"
#include "bde_test_util.h"
#include "rtl/sysutils.h"
#include "support/paths.h"

using bdetest::Quote;
using bdetest::RunResult;
using bdetest::TempDir;

namespace {

// The tool binary under the build directory; every helper below runs this one executable.
const std::string kDbv = dbvtest::BuildDir() + "/bin/dbv";

// The arguments are pasted into one command line, so callers wrap every path in Quote and the
// filters in shell quotes.
RunResult Dbv(const std::string& args) { return bdetest::Run(kDbv + " " + args); }
// The redirections apply left to right: stderr first joins the original stdout, then stdout is
// discarded. Out therefore holds only the error text, which the error tables compare whole.
RunResult DbvErr(const std::string& args) { return bdetest::Run(kDbv + " " + args + " 2>&1 >/dev/null"); }

}  // namespace

TEST(ParadoxTool, CreateImportExportAndMaintainAKeyedTable) {
    TempDir dir;
    std::string t = Quote(dir / "cust.db");
    // Field specs are name:type with an optional length, and the table is keyed on its first
    // field. Amount:#:2 shows in the export with two decimals: 1 becomes 1.00 and 12.5 becomes
    // 12.50.
    ASSERT_EQ(Dbv("create " + t + " Id:I Name:A:20 Notes:M:5 Amount:#:2 When:@ --key 1").Status, 0);
    bdetest::WriteFile(dir / "in.csv",
                       "Id,Name,Notes,Amount,When\n"
                       "3,Zo\xC3\xAB,\"two\nlines, with comma\",12.5,2020-01-02 03:04:05\n"
                       "1,Anna,,1,\n"
                       "2,Bob,x,-3.25,1999-12-31 23:59:59.5\n");
    // The rows are imported in the order 3, 1, 2. The export below gives them as 1, 2, 3, so it
    // follows the primary key and not the order of insertion.
    ASSERT_EQ(Dbv("import-csv " + t + " " + Quote(dir / "in.csv")).Status, 0);
    // Empty CSV fields stay empty. A time with half a second, 23:59:59.5, comes back with three
    // fractional digits as .500.
    const std::string all =
        "Id,Name,Notes,Amount,When\n"
        "1,Anna,,1.00,\n"
        "2,Bob,x,-3.25,1999-12-31 23:59:59.500\n"
        "3,Zo\xC3\xAB,\"two\nlines, with comma\",12.50,2020-01-02 03:04:05\n";
    EXPECT_EQ(Dbv("export-csv " + t).Out, all);
    EXPECT_EQ(Dbv("count " + t).Out, "3\n");
    auto info = Dbv("info " + t).Out;
    EXPECT_NE(info.find("Paradox 7.0"), std::string::npos) << info;
    EXPECT_NE(info.find("Primary key: 1 field"), std::string::npos) << info;
    // A file with a key already in the table changes nothing.
    auto dup = DbvErr("import-csv " + t + " " + Quote(dir / "in.csv"));
    EXPECT_EQ(dup.Status, 1);
    EXPECT_NE(dup.Out.find("line 2: the key is already in the table"), std::string::npos) << dup.Out;
    EXPECT_EQ(Dbv("export-csv " + t).Out, all);
    // Removes the second record. After pack the count is 2, and zap then leaves no records at all.
    ASSERT_EQ(Dbv("delete " + t + " --recno 2").Status, 0);
    ASSERT_EQ(Dbv("pack " + t).Status, 0);
    EXPECT_EQ(Dbv("count " + t).Out, "2\n");
    ASSERT_EQ(Dbv("zap " + t).Status, 0);
    EXPECT_EQ(Dbv("count " + t).Out, "0\n");
}

TEST(ParadoxTool, ErrorsPrintOneLine) {
    TempDir dir;
    std::string t = Quote(dir / "p.db");
    // A table with one field and no records, so the delete by record number in the table below
    // must fail with "0 records".
    ASSERT_EQ(Dbv("create " + t + " N:S").Status, 0);
    // Each pair holds the arguments and the exact stderr text: one line that starts with "dbv: "
    // and ends in a newline.
    const std::pair<std::string, std::string> cases[] = {
        {"create " + Quote(dir / "q.db") + " N:Q", "dbv: field 'N:Q' has an unknown Paradox type 'Q'\n"},
        {"create " + Quote(dir / "q.db") + " N:A", "dbv: field 'N:A' needs a length\n"},
        {"create " + Quote(dir / "q.db") + " N:S --level 3", "dbv: --level must be 4, 5 or 7 for a Paradox table\n"},
        {"undelete " + t + " --recno 1", "dbv: Paradox tables keep no deleted records: there is nothing to undelete\n"},
        {"count " + t + " --filter 'N + 1'", "dbv: a filter expression must be Logical\n"},
        {"delete " + t + " --recno 1", "dbv: record 1 does not exist (the table has 0 records)\n"},
    };
    for (auto& [args, want] : cases) {
        auto r = DbvErr(args);
        EXPECT_EQ(r.Status, 1) << args;
        EXPECT_EQ(r.Out, want) << args;
    }
}

TEST(ParadoxTool, FilterSelectsRecordsToExportCountAndDelete) {
    TempDir dir;
    std::string t = Quote(dir / "f.db");
    ASSERT_EQ(Dbv("create " + t + " Id:I Name:A:10 --key 1").Status, 0);
    bdetest::WriteFile(dir / "in.csv", "Id,Name\n1,ann\n2,Bob\n3,cid\n4,Dora\n5,eve\n");
    ASSERT_EQ(Dbv("import-csv " + t + " " + Quote(dir / "in.csv")).Status, 0);
    // Filters use the .AND. operator; Ids 2, 3 and 4 pass, which gives a count of 3.
    EXPECT_EQ(Dbv("count " + t + " --filter 'Id >= 2 .AND. Id <= 4'").Out, "3\n");
    // UPPER(Name) is compared, so "ann" and "Bob" pass as ANN and BOB, while CID, DORA and EVE are
    // not below 'C'.
    EXPECT_EQ(Dbv("export-csv " + t + " --filter \"UPPER(Name) < 'C'\"").Out, "Id,Name\n1,ann\n2,Bob\n");
    // % is the remainder, so the odd Ids 1, 3 and 5 are deleted and 2 and 4 remain.
    ASSERT_EQ(Dbv("delete " + t + " --filter 'Id % 2 = 1'").Status, 0);
    EXPECT_EQ(Dbv("export-csv " + t).Out, "Id,Name\n2,Bob\n4,Dora\n");
}

TEST(ParadoxTool, IndexCommandsAndOrderedExport) {
    TempDir dir;
    std::string t = Quote(dir / "i.db");
    ASSERT_EQ(Dbv("create " + t + " Id:I Name:A:10 Qty:S --key 1").Status, 0);
    bdetest::WriteFile(dir / "in.csv", "Id,Name,Qty\n1,eve,2\n2,Bob,1\n3,ann,2\n4,Dora,1\n");
    ASSERT_EQ(Dbv("import-csv " + t + " " + Quote(dir / "in.csv")).Status, 0);
    // The arguments are the index name, then its fields.
    ASSERT_EQ(Dbv("index add " + t + " Name Name").Status, 0);
    // Several fields are joined with ';', and --descending applies to the whole key.
    ASSERT_EQ(Dbv("index add " + t + " QtyName 'Qty;Name' --descending").Status, 0);
    // The primary index is listed under its own file, and each secondary index under the file the
    // tool gave it.
    EXPECT_EQ(Dbv("index list " + t).Out,
              "  (primary)    Id                       i.px primary\n"
              "  Name         Name                     i.x02\n"
              "  QtyName      Qty;Name                 i.xg0 descending\n");
    // The Name order is by byte, so capitals come first: Bob and Dora before ann and eve.
    EXPECT_EQ(Dbv("export-csv " + t + " --order Name").Out, "Id,Name,Qty\n2,Bob,1\n4,Dora,1\n3,ann,2\n1,eve,2\n");
    // Qty 2 comes before Qty 1, and within Qty 1 Dora comes before Bob, so the descending order
    // holds for Name too. Id 1 is removed by the filter.
    EXPECT_EQ(Dbv("export-csv " + t + " --order QtyName --filter 'Id > 1'").Out, "Id,Name,Qty\n3,ann,2\n4,Dora,1\n2,Bob,1\n");
    // "name" in lower case still finds the index Name, and --descending reverses its order.
    EXPECT_EQ(Dbv("export-csv " + t + " --order name --descending").Out, "Id,Name,Qty\n1,eve,2\n3,ann,2\n4,Dora,1\n2,Bob,1\n");
    // Changes through the tool keep the indexes current.
    ASSERT_EQ(Dbv("delete " + t + " --filter \"Name = 'Dora'\"").Status, 0);
    // Dora is gone from the Name order right after the delete, without a reindex.
    EXPECT_EQ(Dbv("export-csv " + t + " --order Name").Out, "Id,Name,Qty\n2,Bob,1\n3,ann,2\n1,eve,2\n");
    EXPECT_EQ(Dbv("info " + t).Out.find("Note:"), std::string::npos);
    ASSERT_EQ(Dbv("reindex " + t).Status, 0);
    ASSERT_EQ(Dbv("index drop " + t + " QtyName").Status, 0);
    // Dropping the index also removes its file from the directory.
    EXPECT_FALSE(vcl::FileExists(dir / "i.xg0"));
    const std::pair<std::string, std::string> errors[] = {
        {"export-csv " + t + " --order Nope", "dbv: the table has no index 'Nope'\n"},
        {"index add " + t + " X Nope", "dbv: the table has no field 'Nope'\n"},
        {"index add " + t + " Name Name --unique", "dbv: --unique is not supported for Paradox tables\n"},
    };
    for (auto& [args, want] : errors) {
        auto r = DbvErr(args);
        EXPECT_EQ(r.Status, 1) << args;
        EXPECT_EQ(r.Out, want) << args;
    }
}

// seek on a .db: the primary index by its file name or a secondary index by its name, the
// first fields' values separated by ';', exact, partial or soft.
TEST(ParadoxTool, SeekFindsRecordsThroughEveryIndex) {
    TempDir dir;
    std::string t = Quote(dir / "s.db");
    ASSERT_EQ(Dbv("create " + t + " Id:I Name:A:10 Qty:S --key 1").Status, 0);
    bdetest::WriteFile(dir / "in.csv", "Id,Name,Qty\n1,eve,2\n2,Bob,1\n3,ann,2\n4,Dora,1\n");
    ASSERT_EQ(Dbv("import-csv " + t + " " + Quote(dir / "in.csv")).Status, 0);
    ASSERT_EQ(Dbv("index add " + t + " Name Name").Status, 0);
    ASSERT_EQ(Dbv("index add " + t + " QtyName 'Qty;Name' --descending").Status, 0);
    const std::string head = "RECNO,Id,Name,Qty\n";
    // Status 0 means found, 1 means not found (with no output), and 3 means a soft seek landed on
    // the next key. Out starts with a RECNO column.
    const struct {
        std::string Args;
        int Status;
        std::string Out;
    } cases[] = {
        {"s.px 3", 0, head + "3,3,ann,2\n"},
        {"S.PX 5", 1, ""},
        {"Name Dora", 0, head + "4,4,Dora,1\n"},
        {"Name D", 1, ""},
        {"Name D --partial", 0, head + "4,4,Dora,1\n"},
        {"Name C --soft", 3, head + "4,4,Dora,1\n"},  // the next name in the order
        {"Name zz --soft", 1, ""},
        {"QtyName '2;eve'", 0, head + "1,1,eve,2\n"},
        {"QtyName 1", 0, head + "4,4,Dora,1\n"},  // descending: Dora before Bob
        {"QtyName '1;B' --partial", 0, head + "2,2,Bob,1\n"},
    };
    // Uses Dbv and not DbvErr, so Out here is the result rows.
    for (const auto& c : cases) {
        auto r = Dbv("seek " + t + " " + c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args;
        EXPECT_EQ(r.Out, c.Out) << c.Args;
    }
    // Seek errors with their message; the last entry fixes only the start of its text.
    const std::pair<std::string, std::string> errors[] = {
        {"Nope 1", "dbv: the table has no index 'Nope'\n"},
        {"Name x --deleted", "dbv: --deleted is not supported for Paradox tables\n"},
        {"QtyName '1;a;b'", "dbv: invalid key: the index has 2 fields, 3 values were given\n"},
        {"s.px 12x", "dbv: invalid key: "},
    };
    for (auto& [args, want] : errors) {
        auto r = DbvErr("seek " + t + " " + args);
        EXPECT_EQ(r.Status, 1) << args;
        // Only the first want.size() characters are compared, so "invalid key: " can be followed
        // by any detail.
        EXPECT_EQ(r.Out.substr(0, want.size()), want) << args << ": " << r.Out;
    }
}
