// .NDX files shared with the office suite's dBase driver, run headless through UNO by
// office_dbase.py: the driver reads the engine's files in the engine's order and maintains
// them, and the engine reads, seeks and maintains the files the driver writes. The driver finds
// .NDX files through a T.INF beside the table ("[dBase III]" and NDX1=..., NDX2=... lines).
// Skipped where the suite or its Python bridge is not installed.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>

#include "bde/index.h"
#include "bde_test_util.h"
#include "support/paths.h"

using namespace bde;
using bdetest::Quote;
using bdetest::ReadFile;
using bdetest::TempDir;
using bdetest::WriteFile;

namespace {

const std::string kScript = dbvtest::SourceDir() + "/tests/platform/bde/office_dbase.py";
const std::string kDbv = dbvtest::BuildDir() + "/bin/dbv";

std::string MissingOffice() {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return "soffice is not installed";
    if (std::system("/usr/bin/python3 -c 'import uno' >/dev/null 2>&1") != 0) return "python3-uno is not installed";
    return "";
}

// Runs the steps (a JSON list) through the driver on the tables of dir: one output line per step.
std::vector<std::string> Office(const std::string& dir, const std::string& steps) {
    const std::string file = dir + ".steps.json";
    WriteFile(file, steps);
    auto r = bdetest::Run("/usr/bin/python3 " + Quote(kScript) + " " + Quote(dir) + " " + Quote(file));
    EXPECT_EQ(r.Status, 0) << r.Out;
    std::vector<std::string> lines;
    std::istringstream in(r.Out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string Q(const std::string& s) { return "\\\"" + s + "\\\""; }  // a quoted SQL name inside JSON

std::string Query(const std::string& sql) { return "{\"query\": \"" + sql + "\"}"; }
std::string Sql(const std::string& sql) { return "{\"sql\": \"" + sql + "\"}"; }

// Column `column` of a query's rows as the script prints them ([["a", "1"], ["b", "2"]]).
std::vector<std::string> Column(const std::string& rows, size_t column) {
    static const std::regex row(R"re(\[((?:"[^"]*"(?:, )?)+)\])re"), cell(R"re("([^"]*)")re");
    std::vector<std::string> out;
    for (auto r = std::sregex_iterator(rows.begin(), rows.end(), row); r != std::sregex_iterator(); ++r) {
        const std::string cells = (*r)[1];
        size_t i = 0;
        for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell); c != std::sregex_iterator(); ++c, ++i)
            if (i == column) out.push_back((*c)[1]);
    }
    return out;
}

std::vector<int> Ids(const std::string& rows, size_t column) {
    std::vector<int> ids;
    for (auto& v : Column(rows, column)) ids.push_back(std::stoi(v));
    return ids;
}

// Orders the rows of table by column through the driver and gives their IDs. The driver walks
// an .NDX for an ORDER BY only when the files are named after their columns and the ordered
// column comes first in the select list, and then it walks the second file the .INF lists,
// whatever its column (otherwise it sorts in memory); so the .INF lists the column's file second.
std::vector<int> DriverOrder(const std::string& dir, const std::string& table, const std::string& column,
                             std::vector<std::string> files) {
    files.erase(std::find(files.begin(), files.end(), column));
    files.insert(files.begin() + 1, column);
    std::string inf = "[dBase III]\r\n";
    for (size_t i = 0; i < files.size(); ++i) inf += "NDX" + std::to_string(i + 1) + "=" + files[i] + ".ndx\r\n";
    WriteFile(dir + "/" + table + ".inf", inf);
    auto out = Office(dir, "[" + Query("SELECT " + Q(column) + ", " + Q("ID") + " FROM " + Q(table) + " ORDER BY " + Q(column)) + "]");
    return out.size() == 1 ? Ids(out[0], 1) : std::vector<int>{};
}

// Field 0 of every table here is ID, the record's own number.
int IdOf(const std::shared_ptr<TDbfTable>& t, uint32_t rec) {
    TDbfRecord r(t);
    r.Load(rec);
    return int(r.GetNumber(0).value_or(0));
}

// The IDs of the visible records in the tag's order, walked by a cursor.
std::vector<int> CursorOrder(const std::shared_ptr<TDbfTable>& t, const std::shared_ptr<TIndexTag>& tag) {
    TDbfCursor c(t);
    c.SetOrder(tag);
    std::vector<int> ids;
    for (DBIResult e = c.First(); e == DBIERR_NONE; e = c.Next()) ids.push_back(IdOf(t, c.RecNo()));
    return ids;
}

// Every record (deleted ones too: an index keeps their entries) sorted by the field's value
// and then by record number, worked out from the values without the index code. Character
// values compare as their bytes, blank-padded; numbers by value, a blank one as zero.
std::vector<uint32_t> ExpectedEntries(const std::shared_ptr<TDbfTable>& t, int field, bool unique) {
    struct E {
        std::string text;
        double number;
        uint32_t rec;
    };
    std::vector<E> all;
    const bool text = t->Fields()[size_t(field)].Type == 'C';
    TDbfRecord r(t);
    for (uint32_t n = 1; n <= t->RecordCount(); ++n) {
        r.Load(n);
        all.push_back({r.GetRaw(field), text ? 0 : r.GetNumber(field).value_or(0), n});
    }
    auto key = [&](const E& a, const E& b) { return text ? a.text < b.text : a.number < b.number; };
    std::stable_sort(all.begin(), all.end(), key);
    std::vector<uint32_t> recs;
    for (size_t i = 0; i < all.size(); ++i)
        if (!unique || i == 0 || key(all[i - 1], all[i])) recs.push_back(all[i].rec);
    return recs;
}

std::vector<uint32_t> TagEntries(TIndexTag& tag) {
    std::vector<uint32_t> r;
    for (uint32_t i = 0; i < tag.KeyCount(); ++i) r.push_back(tag.RecNoAt(i));
    return r;
}

// The .NDX files an .INF lists, in its order.
std::vector<std::string> InfList(const std::string& inf) {
    std::vector<std::string> names;
    std::istringstream in(ReadFile(inf));
    static const std::regex entry(R"(^NDX\d+=([^\r]+)\r?$)", std::regex::icase);
    std::smatch m;
    for (std::string l; std::getline(in, l);)
        if (std::regex_match(l, m, entry)) names.push_back(m[1]);
    return names;
}

uint32_t Get32(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Rotates the record numbers of the first three entries of an .NDX's first leaf.
void RotateFirstEntries(const std::string& path) {
    std::string b = ReadFile(path);
    const size_t group = Get32(b, 18) & 0xFFFF;
    uint32_t page = Get32(b, 0);
    while (Get32(b, page * 512 + 4) != 0) page = Get32(b, page * 512 + 4);  // down the first children
    ASSERT_GE(Get32(b, page * 512), 3u);
    const size_t at = page * 512 + 4 + 4;
    uint32_t r0 = Get32(b, at), r1 = Get32(b, at + group), r2 = Get32(b, at + 2 * group);
    for (auto [i, v] : {std::pair<size_t, uint32_t>{0, r1}, {1, r2}, {2, r0}}) std::memcpy(&b[at + i * group], &v, 4);
    WriteFile(path, b);
}

// The ID of the record that DriverReadsAndMaintainsTheEnginesNdxFiles names Name(k).
int IdOfName(int n, int k) {
    for (int i = 0; i < n; ++i)
        if ((i * 67) % n == k) return i + 1;
    return 0;
}

std::string Name(int k) {
    char s[16];
    std::snprintf(s, sizeof s, "%s%03d", k % 2 ? "Nm" : "nm", k);
    return s;
}

}  // namespace

// The engine writes a table and three .NDX files (two unique, one with repeated keys); the
// driver lists them, orders by each as the engine does, and - proven on a copy whose first
// entries were swapped - really walks them. Its inserts, updates and deletes then maintain
// the unique files, which the engine finds sound and in order; a row the engine adds is seen
// by the driver in place.
TEST(OfficeDbase, DriverReadsAndMaintainsTheEnginesNdxFiles) {
    if (std::string why = MissingOffice(); !why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    const std::string dir = tmp / "db";
    std::filesystem::create_directory(dir);
    const std::string table = dir + "/T.dbf";
    const int n = 150;
    TDbfTable::Create(table, {{"ID", 'N', 6}, {"NAME", 'C', 12}, {"QTY", 'N', 8, 2}, {"GRP", 'C', 4}});
    {
        auto t = TDbfTable::Open(table, {.Exclusive = true});
        TDbfRecord r(t);
        for (int i = 0; i < n; ++i) {
            const int k = (i * 67) % n;
            r.Clear();
            r.SetNumber(0, i + 1);
            r.SetText(1, Name(k));
            // Distinct values of both signs, none zero: the one blank QTY keys as zero.
            if (i != 40) r.SetNumber(2, (k - 74.5) * 0.5);
            r.SetText(3, std::string(1, char('a' + i % 5)));
            t->Post(r);
        }
        TIndexTagDef d;
        d.Unique = true;
        d.Expression = "NAME";
        t->CloseNdx(*t->CreateNdx(dir + "/NAME.ndx", d));
        d.Expression = "QTY";
        t->CloseNdx(*t->CreateNdx(dir + "/QTY.ndx", d));
        d.Unique = false;
        d.Expression = "GRP";
        t->CloseNdx(*t->CreateNdx(dir + "/GRP.ndx", d));
    }
    const std::vector<std::string> all = {"NAME", "QTY", "GRP"};
    std::map<std::string, std::vector<int>> ours;
    {
        auto t = TDbfTable::Open(table);
        for (auto& f : all) ours[f] = CursorOrder(t, t->OpenNdx(dir + "/" + f + ".ndx")->Tags().at(0));
    }
    WriteFile(dir + "/T.inf", "[dBase III]\r\nNDX1=NAME.ndx\r\nNDX2=QTY.ndx\r\nNDX3=GRP.ndx\r\n");
    auto out = Office(dir, "[{\"indexes\": \"T\"}, " +
                               Query("SELECT " + Q("ID") + " FROM " + Q("T") + " WHERE " + Q("NAME") + " = '" + Name(42) + "'") + "]");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], R"([["NAME", true, ["NAME"]], ["QTY", true, ["QTY"]], ["GRP", false, ["GRP"]]])");
    EXPECT_EQ(Ids(out[1], 0), std::vector<int>{IdOfName(n, 42)});
    for (auto& f : all) EXPECT_EQ(DriverOrder(dir, "T", f, all), ours[f]) << f;

    // The driver really walks the file: with the first three entries' records rotated on a
    // copy, its order follows the file.
    const std::string copy = tmp / "copy";
    std::filesystem::copy(dir, copy);
    RotateFirstEntries(copy + "/NAME.ndx");
    std::vector<int> rotated = ours["NAME"];
    std::rotate(rotated.begin(), rotated.begin() + 1, rotated.begin() + 3);
    EXPECT_EQ(DriverOrder(copy, "T", "NAME", all), rotated) << "the driver did not order by the .NDX file";

    // The driver's writes. It keeps only unique .NDX files current (and, on an UPDATE, only
    // the one its WHERE searches), so the file with repeated keys is taken off the list.
    WriteFile(dir + "/T.inf", "[dBase III]\r\nNDX1=NAME.ndx\r\nNDX2=QTY.ndx\r\n");
    std::string edits = "[";
    auto ins = [&](int id, const std::string& name, const std::string& qty) {
        edits += Sql("INSERT INTO " + Q("T") + " (" + Q("ID") + ", " + Q("NAME") + ", " + Q("QTY") + ") VALUES ('" +
                     std::to_string(id) + "', '" + name + "', '" + qty + "')") + ", ";
    };
    for (int j = 0; j < 30; ++j) {  // between the existing keys: leaves split in the middle
        char qty[16];
        std::snprintf(qty, sizeof qty, "%.2f", 2.5 * j - 37.0);
        ins(n + 1 + j, Name(j * 5) + "x", qty);
    }
    auto where = [&](const char* column, const std::string& value) { return " WHERE " + Q(column) + " = '" + value + "'"; };
    auto set = [&](const char* column, const std::string& value, const std::string& old) {
        return Sql("UPDATE " + Q("T") + " SET " + Q(column) + " = '" + value + "'" + where(column, old)) + ", ";
    };
    edits += set("NAME", "zz010", Name(10)) + set("NAME", "aa011", Name(11));
    edits += set("QTY", "99.99", "-27.25") + set("QTY", "-99.99", "-26.75");  // Name(20), Name(21)
    edits += Sql("DELETE FROM " + Q("T") + where("NAME", Name(30))) + ", ";
    edits += Sql("DELETE FROM " + Q("T") + where("QTY", "-21.75")) + "]";  // Name(31)
    out = Office(dir, edits);
    ASSERT_EQ(out.size(), 36u);
    for (auto& l : out) EXPECT_EQ(l, "1");

    auto t = TDbfTable::Open(table);
    ASSERT_EQ(t->RecordCount(), uint32_t(n + 30));
    std::map<std::string, std::shared_ptr<TIndexFile>> files;
    for (auto [f, field] : {std::pair<const char*, int>{"NAME", 1}, {"QTY", 2}}) {
        auto file = files[f] = t->OpenNdx(dir + "/" + f + ".ndx");
        ASSERT_EQ(file->GetProblem(), "");
        file->CheckStructure();
        EXPECT_EQ(TagEntries(*file->Tags().at(0)), ExpectedEntries(t, field, true)) << f;
    }
    TDbfCursor c(t);
    c.SetOrder(files["NAME"]->Tags().at(0));
    EXPECT_EQ(c.Seek(c.GetOrder()->EncodeText("zz010"), TDbfCursor::TSeekMode::Exact), DBIERR_NONE);
    EXPECT_EQ(IdOf(t, c.RecNo()), IdOfName(n, 10));
    EXPECT_EQ(c.Seek(c.GetOrder()->EncodeText(Name(10)), TDbfCursor::TSeekMode::Exact), DBIERR_RECNOTFOUND);
    auto seek = bdetest::Run(kDbv + " seek " + Quote(table) + " " + Quote(dir + "/QTY.ndx") + " 99.99");
    EXPECT_EQ(seek.Status, 0);
    EXPECT_NE(seek.Out.find(",99.99,"), std::string::npos) << seek.Out;

    // The engine's own write, read back by the driver.
    TDbfRecord r(t);
    r.SetNumber(0, n + 31);
    r.SetText(1, "Nm0005");
    r.SetNumber(2, 0.01);
    t->Post(r);
    r.Load(uint32_t(IdOfName(n, 50)));
    r.SetText(1, "mm050");
    t->Post(r);
    std::vector<int> byName = CursorOrder(t, files["NAME"]->Tags().at(0)), byQty = CursorOrder(t, files["QTY"]->Tags().at(0));
    t.reset();
    EXPECT_EQ(DriverOrder(dir, "T", "NAME", {"NAME", "QTY"}), byName);
    EXPECT_EQ(DriverOrder(dir, "T", "QTY", {"NAME", "QTY"}), byQty);
}

// The driver makes a table and two .NDX files: a unique one on a 10-character name, created
// first and kept by the driver through 150 inserts (its keys padded to 12 bytes, its blocks
// filled to the last group), and one built afterwards on a number with repeated values (equal
// keys in the driver's own order). The engine finds both through the .INF, reads them sound and
// in key order, seeks every key, and maintains them so that the driver reads its changes.
TEST(OfficeDbase, EngineReadsAndMaintainsTheDriversNdxFiles) {
    if (std::string why = MissingOffice(); !why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    const std::string dir = tmp / "db";
    std::filesystem::create_directory(dir);
    const int n = 150;
    std::string steps = "[{\"create\": \"T2\", \"columns\": [[\"ID\", \"N\", 6, 0], [\"NAME\", \"C\", 10, 0], [\"QTY\", \"N\", 8, 2]]}, "
                        "{\"index\": \"T2\", \"name\": \"NAME\", \"column\": \"NAME\", \"unique\": true}, ";
    std::map<std::string, double> qtyOf;
    for (int i = 0; i < n; ++i) {
        const int k = (i * 67) % n;
        char qty[16];
        std::snprintf(qty, sizeof qty, "%.2f", ((i * 7) % 13 - 6) * 0.25);
        qtyOf[Name(k)] = std::atof(qty);
        steps += Sql("INSERT INTO " + Q("T2") + " (" + Q("ID") + ", " + Q("NAME") + ", " + Q("QTY") + ") VALUES ('" +
                     std::to_string(i + 1) + "', '" + Name(k) + "', '" + qty + "')") + ", ";
    }
    steps += "{\"index\": \"T2\", \"name\": \"QTY\", \"column\": \"QTY\"}]";
    auto out = Office(dir, steps);
    ASSERT_EQ(out.size(), size_t(n + 3));
    EXPECT_EQ(out.back(), "\"created\"");

    const std::string table = dir + "/T2.dbf";
    ASSERT_TRUE(std::filesystem::exists(table));
    ASSERT_EQ(InfList(dir + "/T2.inf"), (std::vector<std::string>{"NAME.ndx", "QTY.ndx"}));
    auto t = TDbfTable::Open(table);
    ASSERT_EQ(t->RecordCount(), uint32_t(n));
    std::map<std::string, std::shared_ptr<TIndexTag>> tags;
    for (auto [f, field] : {std::pair<const char*, int>{"NAME", 1}, {"QTY", 2}}) {
        auto file = t->OpenNdx(dir + "/" + f + ".ndx");
        ASSERT_EQ(file->GetProblem(), "") << f;
        file->CheckStructure();
        auto tag = tags[f] = file->Tags().at(0);
        EXPECT_EQ(tag->GetDef().Unique, std::string(f) == "NAME");
        // Walked from the pages: keys never go down, every record once.
        std::vector<int> walked = CursorOrder(t, tag);
        ASSERT_EQ(walked.size(), size_t(n)) << f;
        TDbfRecord r(t);
        for (size_t i = 1; i < walked.size(); ++i) {
            r.Load(uint32_t(walked[i - 1]));
            std::string a = r.GetRaw(field);
            r.Load(uint32_t(walked[i]));
            if (field == 1) EXPECT_LT(a, r.GetRaw(field)) << f << " at " << i;
            else EXPECT_LE(std::stod(a), r.GetNumber(field).value_or(0)) << f << " at " << i;
        }
        EXPECT_EQ(TagEntries(*tag), ExpectedEntries(t, field, tag->GetDef().Unique)) << f;  // loaded
    }
    // Every key is found, on a record that has it; absent keys are not.
    TDbfCursor byName(t), byQty(t);
    byName.SetOrder(tags["NAME"]);
    byQty.SetOrder(tags["QTY"]);
    TDbfRecord r(t);
    for (auto& [name, qty] : qtyOf) {
        ASSERT_EQ(byName.Seek(tags["NAME"]->EncodeText(name), TDbfCursor::TSeekMode::Exact), DBIERR_NONE) << name;
        r.Load(byName.RecNo());
        EXPECT_EQ(r.GetText(1), name);
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", qty);
        ASSERT_EQ(byQty.Seek(tags["QTY"]->EncodeText(text), TDbfCursor::TSeekMode::Exact), DBIERR_NONE) << text;
        r.Load(byQty.RecNo());
        EXPECT_EQ(r.GetNumber(2).value_or(1e9), qty);
    }
    EXPECT_EQ(byName.Seek(tags["NAME"]->EncodeText("Nm0"), TDbfCursor::TSeekMode::Exact), DBIERR_RECNOTFOUND);
    EXPECT_EQ(byQty.Seek(tags["QTY"]->EncodeText("0.1"), TDbfCursor::TSeekMode::Exact), DBIERR_RECNOTFOUND);
    auto seek = bdetest::Run(kDbv + " seek " + Quote(table) + " " + Quote(dir + "/NAME.ndx") + " " + Name(77));
    EXPECT_EQ(seek.Status, 0);
    EXPECT_NE(seek.Out.find("," + Name(77) + ","), std::string::npos) << seek.Out;

    // Maintained by the engine, read back by the driver.
    r.Clear();
    r.SetNumber(0, n + 1);
    r.SetText(1, "Nm0005");
    r.SetNumber(2, -0.3);
    t->Post(r);
    r.Load(uint32_t(IdOfName(n, 50)));
    r.SetText(1, "aa050");
    r.SetNumber(2, 9.5);
    t->Post(r);
    for (auto& [f, tag] : tags) tag->GetFile().CheckStructure();
    std::vector<int> wantName = CursorOrder(t, tags["NAME"]), wantQty = CursorOrder(t, tags["QTY"]);
    t.reset();
    EXPECT_EQ(DriverOrder(dir, "T2", "NAME", {"NAME", "QTY"}), wantName);
    EXPECT_EQ(DriverOrder(dir, "T2", "QTY", {"NAME", "QTY"}), wantQty);
}
