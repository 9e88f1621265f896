// dbv: create, fill, inspect and maintain dBase and Paradox tables from the command line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/expr.h"
#include "bde/index.h"
#include "bde/paradox.h"
#include "bde/sql.h"
#include "csv.h"

using namespace bde;

namespace {

// The help text for 'dbv help' (on standard output) and for a run with no command (on standard
// error, exit 2). Paradox tables are the ones whose name ends in .db, as IsParadoxName decides.
const char* kUsage =
    "usage: dbv COMMAND TABLE [ARGS]\n"
    "  create TABLE NAME:TYPE[:LEN[:DEC]]... [--level 3|4] [--codepage N]\n"
    "      (a TABLE ending in .db is a Paradox table: types A D S I $ N L M B F O G T @ + # Y,\n"
    "      --level 4|5|7, --key N makes the first N fields the primary key)\n"
    "  import-csv TABLE FILE\n"
    "  export-csv TABLE [--deleted] [--filter EXPR] [--order TAG|FILE.ndx [--descending]]\n"
    "  info TABLE\n"
    "  count TABLE [--deleted] [--filter EXPR]\n"
    "  delete TABLE --recno N | --filter EXPR\n"
    "  undelete TABLE --recno N | --filter EXPR\n"
    "  pack TABLE\n"
    "  zap TABLE\n"
    "  index add TABLE TAG EXPR [--unique] [--descending] [--for COND]\n"
    "      (a TAG ending in .ndx creates that .NDX file instead of a tag of the .MDX; on a .db\n"
    "      table EXPR is the indexed fields, FIELD[;FIELD]..., and TAG the index name)\n"
    "  index drop TABLE TAG\n"
    "  index list TABLE\n"
    "  reindex TABLE [FILE.ndx]...\n"
    "  seek TABLE TAG|FILE.ndx KEY [--partial | --soft]\n"
    "      (on a .db table TAG is a secondary index or the primary index's file name, and KEY\n"
    "      the values of the index's first fields, VALUE[;VALUE]...)\n"
    "  sql DIR STATEMENT [--param NAME=VALUE]...\n"
    "      (runs one SQL statement on the tables of DIR; VALUE is a number, TRUE, FALSE,\n"
    "      NULL, 'quoted text' or bare text)\n"
    "Commands that open a table take --codepage N to read a table whose language byte is 0\n"
    "or unknown in code page N.\n"
    "Paradox tables (.db) take create, import-csv, export-csv (--order names a secondary\n"
    "index), info, count, delete, pack, zap, index, reindex and seek, with --filter over\n"
    "their fields; they keep no deleted records, so undelete does not apply.\n";

// Thrown for a malformed command line, so that main can tell it apart from other failures: it
// exits with 2 and points to 'dbv help' instead of exiting with 1.
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Command-line words split into positional arguments and --options (with their values).
struct TArgs {
    // Words that do not start with "--", in command-line order; for 'index' and 'seek' the first
    // of them is the subcommand or the table.
    std::vector<std::string> Positional;
    // Option name, with its dashes, mapped to its value; flags map to an empty string. A repeated
    // option keeps its last value.
    std::map<std::string, std::string> Options;
    // Tells whether an option was given, including a flag whose stored value is empty.
    bool Has(const std::string& o) const { return Options.count(o) != 0; }
};

// Splits argv from index 'from' into positional words and options, checking each option against
// the command's own lists. A valued option takes the next word whatever it looks like, so
// "--filter --x" stores "--x". A word of exactly "--", or with one dash such as "-x", counts as
// positional. An option in neither list is a usage error.
TArgs ParseArgs(int argc, char** argv, int from, const std::vector<std::string>& valued,
                const std::vector<std::string>& flags) {
    TArgs a;
    for (int i = from; i < argc; ++i) {
        std::string w = argv[i];
        // Three characters or more are needed, so "--" alone is not taken as an option.
        if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
            bool isValued = false, isFlag = false;
            for (auto& v : valued) isValued = isValued || v == w;
            for (auto& f : flags) isFlag = isFlag || f == w;
            if (isValued) {
                // A valued option as the last word has nothing to take.
                if (i + 1 >= argc) throw TUsageError("option " + w + " needs a value");
                a.Options[w] = argv[++i];
            } else if (isFlag) {
                a.Options[w] = "";
            } else {
                throw TUsageError("unknown option " + w);
            }
        } else {
            a.Positional.push_back(w);
        }
    }
    return a;
}

// Case-insensitive test for a ".ndx" ending, so "CUST.NDX" and "cust.ndx" both pick the .NDX path;
// names under four characters never match.
bool EndsWithNdx(const std::string& s) {
    if (s.size() < 4) return false;
    std::string e = s.substr(s.size() - 4);
    for (char& c : e) c = char(std::tolower((unsigned char)c));
    return e == ".ndx";
}

// An index tag by name: a tag of the production index, or an .NDX file opened for the purpose.
std::shared_ptr<TIndexTag> FindOrder(TDbfTable& t, const std::string& name) {
    // A name ending in .ndx opens that file beside the table, and its first tag is the order; any
    // other name is looked up among the production index's tags.
    if (EndsWithNdx(name)) {
        // A damaged file opens without its tag: say what is wrong with it.
        auto file = t.OpenNdx(name);
        if (file->Tags().empty()) throw std::runtime_error(file->GetProblem());
        return file->Tags().front();
    }
    auto tag = t.FindTag(name);
    if (tag) return tag;
    // When the tag is not found and the production index reports a problem, that problem is a
    // better message than "no index tag".
    if (TIndexFile* mdx = t.ProductionIndex(); mdx && !mdx->GetProblem().empty()) throw std::runtime_error(mdx->GetProblem());
    throw std::runtime_error("the table has no index tag " + name);
}

// Applies --order TAG (and --descending) to the cursor.
void ApplyOrder(const TArgs& a, TDbfCursor& cur) {
    // Without --order, --descending still reverses the cursor's natural record order.
    if (!a.Has("--order")) {
        if (a.Has("--descending")) cur.SetFlipped(true);
        return;
    }
    // The order is set before the flip, and the flip is set from --descending, so "--order NAME"
    // alone leaves the walk ascending.
    cur.SetOrder(FindOrder(cur.Table(), a.Options.at("--order")));
    cur.SetFlipped(a.Has("--descending"));
}

// Applies --filter EXPR to the cursor; an expression that does not compile raises its message
// ("Syntax error at column 7: ...").
void ApplyFilter(const TArgs& a, TDbfCursor& cur) {
    if (!a.Has("--filter")) return;
    // The expression is compiled against the cursor's table, so field names in it resolve to that
    // table's fields.
    SetCursorFilter(cur, TExpr::Compile(a.Options.at("--filter"), cur.Table()));
}

// Open options from the command line: --codepage N reads a table whose language byte is 0 (or
// unknown) in code page N.
TDbfOpenOptions OpenOptions(const TArgs& a, TDbfOpenOptions o = {}) {
    // Each command that opens a table goes through here, so --codepage has the same checks
    // everywhere: digits only, 1 to 65535. "1252" passes; "1252x", "0" and "" are refused.
    if (a.Has("--codepage")) {
        const std::string& v = a.Options.at("--codepage");
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || n <= 0 || n > 65535) throw std::runtime_error("invalid code page '" + v + "'");
        TCodePageConverter check{int(n)};  // refuses a code page this system cannot convert
        // Only the fallback is set; whether it is used depends on the table's language byte, as
        // the usage text describes.
        o.FallbackCodePage = int(n);
    }
    return o;
}

// Adds ".dbf" when the last path component has no extension: "data/cust" becomes "data/cust.dbf",
// and "v1.2/cust" does too, because its only dot comes before the last slash. "cust.dbf" or
// "cust.tmp" is kept as given. Only 'create' uses it; the other commands pass the name on to Open
// unchanged.
std::string TablePath(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".dbf";
    return name;
}

// A progress bar on standard error when it is a terminal; silent otherwise.
class TProgressBar {
public:
    // The bar draws only when file descriptor 2 is a terminal, so output redirected to a file or
    // pipe gets no control characters.
    explicit TProgressBar(std::string label) : label_(std::move(label)), tty_(::isatty(2) != 0) {}
    // Erases the bar when the object goes out of scope, including during exception unwinding, so
    // an error message starts on a clean line.
    ~TProgressBar() { Done(); }
    // Redraws only when the percentage changes, so callers can call it for every record. Every
    // path returns true, and this value is what the pack and index callbacks pass back to the
    // engine.
    bool Update(int percent) {
        if (!tty_ || percent == last_) return true;
        last_ = percent;
        // The bar is 30 columns: at 50 percent, filled is 50*30/100 = 15, so 15 '#' come from the
        // 30-character literal, then 15 spaces from the padded empty string.
        int width = 30, filled = percent * width / 100;
        std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled,
                     "##############################", width - filled, "", percent);
        std::fflush(stderr);
        shown_ = true;
        return true;
    }
    void Done() {
        // The drawn line is the label plus 38 characters (" [", 30 columns, "] ", three digits and
        // '%'), so label size + 40 blanks covers it before the carriage return puts the cursor
        // back.
        if (shown_) std::fprintf(stderr, "\r%*s\r", int(label_.size()) + 40, "");
        shown_ = false;
    }

private:
    // The text printed before the bar, such as "Importing".
    std::string label_;
    // Decided once, at construction.
    bool tty_;
    // Set once something has been drawn, so Done prints nothing for a bar that was never shown and
    // nothing twice.
    bool shown_ = false;
    // Starts at -1 so that the first Update, even with 0, draws.
    int last_ = -1;
};

// Reached only when --filter is absent, so a missing --recno reports that one of the two is
// required. The value must be whole decimal digits and at least 1; record numbers count from 1.
int ParseRecNo(const TArgs& a) {
    if (!a.Has("--recno")) throw TUsageError("--recno N or --filter EXPR is required");
    const std::string& v = a.Options.at("--recno");
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n < 1) throw std::runtime_error("invalid record number '" + v + "'");
    return int(n);
}

// Parses one dBase field spec NAME:TYPE[:LEN[:DEC]]. "PRICE:N:8:2" gives name PRICE, type N,
// length 8 and 2 decimals. The type is kept in the case it was given; it is upper-cased only to
// decide whether a length is required.
TDbfFieldDef ParseFieldText(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    std::string p;
    while (std::getline(ss, p, ':')) parts.push_back(p);
    // getline drops a trailing empty piece, so "NAME:C:" splits into two parts and then fails the
    // length check, while "NAME::" is refused here for its empty type.
    if (parts.size() < 2 || parts.size() > 4 || parts[1].size() != 1)
        throw std::runtime_error("invalid field '" + text + "' (expected NAME:TYPE[:LEN[:DEC]])");
    TDbfFieldDef d;
    d.Name = parts[0];
    d.Type = parts[1][0];
    auto num = [&](const std::string& s) {
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        // Each number must be whole digits from 0 to 65535; whether the length suits the type is
        // left to TDbfTable::Create.
        if (s.empty() || *end || v < 0 || v > 65535) throw std::runtime_error("invalid number in field '" + text + "'");
        return int(v);
    };
    if (parts.size() > 2) d.Length = num(parts[2]);
    if (parts.size() > 3) d.Decimals = num(parts[3]);
    char t = char(std::toupper((unsigned char)d.Type));
    // C, N and F have no default width, so "AMOUNT:N" is refused here, while types such as L or D
    // may leave the length out.
    if ((t == 'C' || t == 'N' || t == 'F') && parts.size() < 3)
        throw std::runtime_error("field '" + text + "' needs a length");
    return d;
}

// Paradox tables (.db) take their own path through the commands (defined below).
bool IsParadoxName(const std::string& name);
// These Paradox handlers are reached from the dBase commands once IsParadoxName has matched the
// table name. Each gets the same parsed arguments, so the options allowed for a command in main
// apply to both table kinds.
int PxCreate(const TArgs& a);
int PxImport(const TArgs& a);
int PxExport(const TArgs& a);
int PxInfo(const TArgs& a);
int PxCount(const TArgs& a);
int PxDelete(const TArgs& a);
int PxIndex(const TArgs& a);
// Declared with its default argument here, ahead of its use in CmdReindex; the definition below
// does not repeat the default.
TPxOpenOptions PxOpenOptions(const TArgs& a, TPxOpenOptions o = {});
int PxPack(const TArgs& a);
int PxZap(const TArgs& a);
int PxSeek(const TArgs& a);

// The fields an import's header row names, in its order; an unknown or repeated name is an error.
template <class TTableT>
void MapCsvColumns(TTableT& table, const dbvtool::TCsvRow& row, std::vector<int>& map) {
    // Fills 'map' so that map[c] is the field index for CSV column c. Columns may come in any
    // order and leave fields out. Each check is a linear scan over the columns already mapped,
    // which catches a name used twice even when FieldIndex matches names without regard to case.
    for (const std::string& name : row.Cells) {
        int f = table.FieldIndex(name);
        if (f < 0) throw std::runtime_error("column '" + name + "' is not a field of the table");
        for (int m : map)
            if (m == f) throw std::runtime_error("column '" + name + "' appears twice");
        map.push_back(f);
    }
}

// A blank record filled from one data row; errors name the row's line.
template <class TRecordT>
void FillFromCsv(TRecordT& rec, const dbvtool::TCsvRow& row, const std::vector<int>& map) {
    if (row.Cells.size() != map.size())
        throw std::runtime_error("line " + std::to_string(row.Line) + ": " + std::to_string(row.Cells.size()) +
                                 " values, expected " + std::to_string(map.size()));
    // Cleared first, so fields that are not in the header, and values left from the previous row,
    // do not carry over into this record.
    rec.Clear();
    for (size_t c = 0; c < map.size(); ++c) {
        try {
            // A conversion error from SetText gets the CSV line number added in front, so the user
            // can find the bad cell.
            rec.SetText(map[c], row.Cells[c]);
        } catch (const std::exception& e) {
            throw std::runtime_error("line " + std::to_string(row.Line) + ": " + e.what());
        }
    }
}

// Checks the arguments, routes .db names to PxCreate, then builds the dBase create options and
// field list and creates the file under the path TablePath gives.
int CmdCreate(const TArgs& a) {
    if (a.Positional.size() < 2) throw TUsageError("create needs a table and at least one field");
    if (IsParadoxName(a.Positional[0])) return PxCreate(a);
    // --key is accepted by the 'create' parser for Paradox tables, so a dBase table has to refuse
    // it here.
    if (a.Has("--key")) throw std::runtime_error("--key is for Paradox tables");
    TDbfCreateOptions o;
    if (a.Has("--level")) {
        const std::string& l = a.Options.at("--level");
        if (l != "3" && l != "4") throw std::runtime_error("--level must be 3 or 4");
        // l is "3" or "4" at this point, so subtracting '0' gives 3 or 4.
        o.Level = l[0] - '0';
    }
    if (a.Has("--codepage")) o.CodePage = std::atoi(a.Options.at("--codepage").c_str());
    std::vector<TDbfFieldDef> fields;
    for (size_t i = 1; i < a.Positional.size(); ++i) fields.push_back(ParseFieldText(a.Positional[i]));
    TDbfTable::Create(TablePath(a.Positional[0]), fields, o);
    return 0;
}

// Reads the CSV in binary mode, so the CSV reader sees the bytes as they are, line endings
// included. A file that cannot be opened reports the system's reason.
std::string ReadWholeFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name + ": " + std::strerror(errno));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Imports a CSV whose first row names the fields. The whole file is read into memory first, so it
// is parsed twice from the same text without reading it again.
int CmdImport(const TArgs& a) {
    if (a.Positional.size() != 2) throw TUsageError("import-csv needs a table and a CSV file");
    if (IsParadoxName(a.Positional[0])) return PxImport(a);
    const std::string& csvName = a.Positional[1];
    const std::string text = ReadWholeFile(csvName);
    // Opened for writing, since import posts records; only --codepage affects the open options.
    auto table = TDbfTable::Open(a.Positional[0], OpenOptions(a));
    std::vector<int> map;
    // Number of data rows counted by the first pass; the second pass uses it as the denominator
    // for its progress percentage.
    size_t rows = 0;
    // Every row is checked before the first is written, so a bad file leaves the table
    // unchanged; the second pass writes them.
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass builds a fresh reader over the same text, so the second pass starts again at
        // the header.
        dbvtool::TCsvReader reader(text);
        dbvtool::TCsvRow row;
        TDbfRecord rec(table);
        TProgressBar bar("Importing");
        // The rows go in as one batch: the header's count and any index are written once.
        if (pass == 1) table->BeginBatch();
        size_t done = 0;
        try {
            // Both passes skip the header; only the first builds the column map from it.
            if (!reader.Next(row)) throw std::runtime_error("no header row");
            if (pass == 0) MapCsvColumns(*table, row, map);
            while (reader.Next(row)) {
                // A line with no text parses as a single empty cell; it is skipped rather than
                // reported as a row with the wrong number of values.
                if (row.Cells.size() == 1 && row.Cells[0].empty()) continue;  // blank line
                // On the first pass this only checks that every value converts; nothing is written
                // to the table.
                FillFromCsv(rec, row, map);
                if (pass == 0) {
                    ++rows;
                } else {
                    table->Post(rec);
                    // rows is at least 1 whenever this line runs, because the first pass counted
                    // every row the second pass posts: 3 rows give 33, 66 and 100.
                    bar.Update(int(++done * 100 / rows));
                }
            }
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(csvName + ": " + e.what());
        }
        if (pass == 1) table->EndBatch();
    }
    return 0;
}

// Writes the table to standard output as CSV, walking a cursor that carries the --deleted,
// --filter and --order settings.
int CmdExport(const TArgs& a) {
    if (a.Positional.size() != 1) throw TUsageError("export-csv needs a table");
    if (IsParadoxName(a.Positional[0])) return PxExport(a);
    auto table = TDbfTable::Open(a.Positional[0], OpenOptions(a, {.ReadOnly = true}));
    TDbfCursor cur(table);
    // With --deleted, records marked deleted are exported too; otherwise the cursor skips them.
    cur.SetShowDeleted(a.Has("--deleted"));
    // The filter is set before the order, and both are set before SetToBegin, so the walk starts
    // with both in effect.
    ApplyFilter(a, cur);
    ApplyOrder(a, cur);
    std::vector<int> cols;
    std::string out;
    for (int f = 0; f < table->FieldCount(); ++f) {
        // Hidden (system) fields are skipped in the header, and cols records which fields were
        // kept, so each data row has the same columns in the same order.
        if (table->Fields()[size_t(f)].Hidden) continue;
        if (!cols.empty()) out += ',';
        out += dbvtool::CsvCell(table->Fields()[size_t(f)].Name);
        cols.push_back(f);
    }
    out += '\n';
    TDbfRecord rec(table);
    TProgressBar bar("Exporting");
    // total is never 0, so the percentage below cannot divide by zero on an empty table.
    uint32_t total = std::max<uint32_t>(1, cur.RecordCount());
    uint32_t done = 0;
    cur.SetToBegin();
    while (cur.Next() == DBIERR_NONE) {
        cur.GetRecord(rec);
        for (size_t i = 0; i < cols.size(); ++i) {
            if (i) out += ',';
            out += dbvtool::CsvCell(rec.GetText(cols[i]));
        }
        out += '\n';
        // The output is written in chunks of just over 64 KiB, so a large table is not held in
        // memory as a whole.
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        // Clamped to 100 in case the walk visits more records than RecordCount reported.
        bar.Update(int(std::min<uint64_t>(100, uint64_t(++done) * 100 / total)));
    }
    // The bar is cleared before the last chunk goes out, so when standard error and standard
    // output share a terminal the bar does not land inside the CSV.
    bar.Done();
    std::fwrite(out.data(), 1, out.size(), stdout);
    // fflush catches a write that failed, such as a full disk or a closed pipe, and makes it an
    // error with exit code 1.
    if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the output");
    return 0;
}

// Maps the version byte from the table header to a description for 'info'; any value not listed is
// shown as "unknown", next to the raw byte in hex.
const char* VersionName(uint8_t v) {
    switch (v) {
        case 0x03: return "dBase III+/IV without memo";
        case 0x83: return "dBase III+ with memo";
        case 0x8B: return "dBase IV with memo";
        case 0x30: case 0x31: case 0x32: return "FoxPro (Visual)";
        case 0xF5: return "FoxPro 2 with memo";
        case 0xFB: return "FoxBASE";
    }
    return "unknown";
}

// Letter for an index key type; any type other than Character or Numeric is shown as D.
const char* KeyTypeName(TKeyType k) { return k == TKeyType::Character ? "C" : k == TKeyType::Numeric ? "N" : "D"; }

// Prints one line per tag: its name, key type, key length, expression, its unique, descending and
// for-condition flags, and its key count.
void PrintTags(TIndexFile& f) {
    for (auto& tag : f.Tags()) {
        const TIndexTagDef& d = tag->GetDef();
        std::string flags;
        if (d.Unique) flags += " unique";
        if (d.Descending) flags += " descending";
        if (!d.ForCondition.empty()) flags += " for " + d.ForCondition;
        std::string count;
        // KeyCount reads the tag and may throw on a damaged tag; catching it per tag lets the
        // others still be listed, with this one marked unusable.
        try {
            count = std::to_string(tag->KeyCount()) + " keys";
        } catch (const std::exception& e) {
            count = std::string("unusable: ") + e.what();
        }
        std::printf("  %-10s %s %3d  %s%s (%s)\n", d.Name.c_str(), KeyTypeName(tag->GetKeyType()), tag->GetKeyLength(),
                    d.Expression.c_str(), flags.c_str(), count.c_str());
    }
}

// Reports on a dBase table: header facts, memo file, production index with its tags, notes made
// while opening, fields that could not be read, then the field list.
int CmdInfo(const TArgs& a) {
    if (a.Positional.size() != 1) throw TUsageError("info needs a table");
    if (IsParadoxName(a.Positional[0])) return PxInfo(a);
    auto t = TDbfTable::Open(a.Positional[0], OpenOptions(a, {.ReadOnly = true}));
    // Big enough for "0x" with two hex digits and the terminating zero; it is reused for the
    // language byte.
    char v[8];
    std::snprintf(v, sizeof v, "0x%02X", t->Version());
    std::printf("Table:       %s\n", t->Path().c_str());
    std::printf("Version:     %s (%s)\n", v, VersionName(t->Version()));
    std::printf("Records:     %u\n", t->RecordCount());
    std::snprintf(v, sizeof v, "0x%02X", t->LanguageByte());
    std::printf("Code page:   %d (language byte %s)\n", t->CodePage(), v);
    std::printf("Last update: %04d-%02d-%02d\n", t->LastUpdate().Year, t->LastUpdate().Month, t->LastUpdate().Day);
    std::printf("Header:      %u bytes, records of %u bytes\n", t->HeaderLength(), t->RecordLength());
    if (t->Memo()) {
        const char* kind = t->MemoKind() == TMemoKind::Dbt3 ? "dBase III" : t->MemoKind() == TMemoKind::Dbt4 ? "dBase IV" : "FoxPro";
        std::printf("Memo file:   %s (%s, blocks of %u bytes)\n", t->MemoPath().c_str(), kind, t->Memo()->BlockSize());
    }
    // When the production index reports a problem, the path and tag count are still printed but
    // the tags are not walked.
    if (TIndexFile* mdx = t->ProductionIndex()) {
        std::printf("Indexes:     %s, %zu tag%s\n", mdx->GetPath().c_str(), mdx->Tags().size(), mdx->Tags().size() == 1 ? "" : "s");
        if (mdx->GetProblem().empty()) PrintTags(*mdx);
    } else {
        // Tells a table that claims a production index whose file was not found apart from a table
        // with no index at all.
        std::printf("Indexes:     %s\n", t->ProductionIndexFlag() ? "production index flag set, file missing" : "none");
    }
    for (const std::string& r : t->OpenReport()) std::printf("Note:        %s\n", r.c_str());
    for (const auto& f : t->Fields())
        if (!f.Problem.empty()) std::printf("Unreadable:  %s\n", f.Problem.c_str());
    std::printf("Fields:\n");
    for (const auto& f : t->Fields()) {
        // Only N and F fields show their decimals. Other types print the type byte through
        // PrintableBytes, and add a note for hidden system fields and for fields of an unsupported
        // kind.
        if (f.Type == 'N' || f.Type == 'F')
            std::printf("  %-10s %c %3u %u\n", f.Name.c_str(), f.Type, f.Length, f.Decimals);
        else
            std::printf("  %-10s %s %3u%s\n", f.Name.c_str(), PrintableBytes(std::string_view(&f.Type, 1)).c_str(), f.Length,
                        f.Hidden ? " (system)" : f.Kind == TDbfFieldKind::Unsupported ? " (not supported)" : "");
    }
    return 0;
}

// Counts by walking the cursor, so --filter and --deleted are applied the same way as in
// export-csv.
int CmdCount(const TArgs& a) {
    if (a.Positional.size() != 1) throw TUsageError("count needs a table");
    if (IsParadoxName(a.Positional[0])) return PxCount(a);
    auto t = TDbfTable::Open(a.Positional[0], OpenOptions(a, {.ReadOnly = true}));
    TDbfCursor cur(t);
    cur.SetShowDeleted(a.Has("--deleted"));
    ApplyFilter(a, cur);
    std::printf("%u\n", cur.ExactRecordCount());
    return 0;
}

// Handles both delete (deleted true) and undelete (deleted false), by record number or by filter.
// For a Paradox table only delete applies, since PxDelete removes records outright.
int CmdMark(const TArgs& a, bool deleted) {
    if (a.Positional.size() != 1) throw TUsageError(std::string(deleted ? "delete" : "undelete") + " needs a table");
    if (IsParadoxName(a.Positional[0])) {
        if (!deleted) throw std::runtime_error("Paradox tables keep no deleted records: there is nothing to undelete");
        return PxDelete(a);
    }
    if (a.Has("--filter")) {
        if (a.Has("--recno")) throw TUsageError("give --recno or --filter, not both");
        // Every record the filter selects among those not yet marked (or, undeleting, marked).
        auto t = TDbfTable::Open(a.Positional[0], OpenOptions(a));
        TDbfCursor cur(t);
        // Shows deleted records so that undelete can reach them; the lambda below then does the
        // choosing.
        cur.SetShowDeleted(true);
        std::shared_ptr<TExpr> filter = TExpr::Compile(a.Options.at("--filter"), *t);
        // Called here for its check that the expression is Logical, before the combined test is
        // installed on the cursor.
        SetCursorFilter(cur, filter);  // refuses an expression that is not Logical
        cur.SetFilter([&](const uint8_t* rec, uint32_t recNo) {
            // A dBase record starts with its deletion mark, '*' when deleted. Deleting picks
            // records not yet marked that match; undeleting picks marked ones that match. The
            // lambda holds 'filter' by reference, which is fine because the lambda is only used
            // while this block runs.
            return (rec[0] == '*') != deleted && filter->Matches(rec, recNo);
        });
        // One batch: the indexes are written once, not once per record.
        t->BeginBatch();
        // The cursor walks with the combined filter; each record it stops on is marked or unmarked
        // in place.
        cur.SetToBegin();
        while (cur.Next() == DBIERR_NONE) deleted ? cur.Delete() : cur.Undelete();
        t->EndBatch();
        return 0;
    }
    int n = ParseRecNo(a);
    auto t = TDbfTable::Open(a.Positional[0], OpenOptions(a));
    // A number past the end is refused with the table's record count in the message; n is at least
    // 1 here because ParseRecNo refuses anything smaller.
    if (uint32_t(n) > t->RecordCount())
        throw std::runtime_error("record " + std::to_string(n) + " does not exist (the table has " +
                                 std::to_string(t->RecordCount()) + " records)");
    t->SetDeleted(uint32_t(n), deleted);
    return 0;
}

// Pack needs the table exclusively; the callback moves the bar and passes Update's result back to
// Pack.
int CmdPack(const TArgs& a) {
    if (a.Positional.size() != 1) throw TUsageError("pack needs a table");
    if (IsParadoxName(a.Positional[0])) return PxPack(a);
    auto t = TDbfTable::Open(a.Positional[0], OpenOptions(a, {.Exclusive = true}));
    TProgressBar bar("Packing");
    t->Pack([&](int pct, const std::string&) { return bar.Update(pct); });
    return 0;
}

// The subcommand comes first and the table second, so for the table kind the name is
// Positional[1]. A .db table is handed to PxIndex before the subcommand is checked.
int CmdIndex(const TArgs& a) {
    if (a.Positional.empty()) throw TUsageError("index needs add, drop or list");
    const std::string& what = a.Positional[0];
    if (a.Positional.size() >= 2 && IsParadoxName(a.Positional[1])) return PxIndex(a);
    if (what == "list") {
        if (a.Positional.size() != 2) throw TUsageError("index list needs a table");
        auto t = TDbfTable::Open(a.Positional[1], OpenOptions(a, {.ReadOnly = true}));
        TIndexFile* mdx = t->ProductionIndex();
        // A table without a production index lists nothing and still succeeds.
        if (!mdx) return 0;
        // A production index that reports a problem makes 'list' fail with that problem, where
        // 'info' only leaves its tags out.
        if (!mdx->GetProblem().empty()) throw std::runtime_error(mdx->GetProblem());
        PrintTags(*mdx);
        return 0;
    }
    if (what == "add") {
        if (a.Positional.size() != 4) throw TUsageError("index add needs a table, a tag name and a key expression");
        auto t = TDbfTable::Open(a.Positional[1], OpenOptions(a, {.Exclusive = true}));
        TIndexTagDef d;
        // The tag name also decides where the index goes: a name ending in .ndx becomes a separate
        // file of that name, and any other name becomes a tag of the production index.
        d.Name = a.Positional[2];
        d.Expression = a.Positional[3];
        d.Unique = a.Has("--unique");
        d.Descending = a.Has("--descending");
        if (a.Has("--for")) d.ForCondition = a.Options.at("--for");
        TProgressBar bar("Indexing");
        auto progress = [&](int pct, const std::string&) { return bar.Update(pct); };
        if (EndsWithNdx(d.Name)) t->CreateNdx(d.Name, d, progress);
        else t->AddTag(d, progress);
        return 0;
    }
    if (what == "drop") {
        if (a.Positional.size() != 3) throw TUsageError("index drop needs a table and a tag name");
        auto t = TDbfTable::Open(a.Positional[1], OpenOptions(a, {.Exclusive = true}));
        t->DropTag(a.Positional[2]);
        return 0;
    }
    throw TUsageError("unknown index command '" + what + "'");
}

// Rebuilds indexes. For a dBase table these are the indexes open after Open plus each .ndx file
// named after the table; a Paradox table rebuilds its own and takes no file names.
int CmdReindex(const TArgs& a) {
    if (a.Positional.empty()) throw TUsageError("reindex needs a table");
    if (IsParadoxName(a.Positional[0])) {
        if (a.Positional.size() != 1) throw std::runtime_error("Paradox tables keep their indexes beside them: reindex takes no files");
        TPxTable::Open(a.Positional[0], PxOpenOptions(a, {.Exclusive = true}))->RebuildIndexes();
        return 0;
    }
    auto t = TDbfTable::Open(a.Positional[0], OpenOptions(a, {.Exclusive = true}));
    // Opening the named .ndx files first puts them into IndexFiles, so Reindex rebuilds them
    // together with the production index.
    for (size_t i = 1; i < a.Positional.size(); ++i) t->OpenNdx(a.Positional[i]);
    if (t->IndexFiles().empty()) throw std::runtime_error("the table has no index to rebuild");
    TProgressBar bar("Reindexing");
    t->Reindex([&](int pct, const std::string&) { return bar.Update(pct); });
    return 0;
}

// Finds a key in one index of a dBase table and prints the record found as a two-line CSV with its
// record number. Exit codes: 0 for an exact match, 3 for a soft match on a later key, 1 when no
// record is found.
int CmdSeek(const TArgs& a) {
    if (a.Positional.size() != 3) throw TUsageError("seek needs a table, a tag and a key");
    // The two modes are exclusive, and the check runs before dispatch, so it covers Paradox tables
    // too.
    if (a.Has("--partial") && a.Has("--soft")) throw TUsageError("give --partial or --soft, not both");
    if (IsParadoxName(a.Positional[0])) return PxSeek(a);
    auto t = TDbfTable::Open(a.Positional[0], OpenOptions(a, {.ReadOnly = true}));
    TDbfCursor cur(t);
    // --deleted is accepted by the seek parser for dBase tables; PxSeek refuses it.
    cur.SetShowDeleted(a.Has("--deleted"));
    cur.SetOrder(FindOrder(*t, a.Positional[1]));
    std::string key;
    try {
        // EncodeText turns the text into the tag's key form for its key type; a value that does
        // not convert, such as letters for a numeric tag, is reported as an invalid key.
        key = cur.GetOrder()->EncodeText(a.Positional[2]);
    } catch (const vcl::EDBEngineError& e) {
        throw std::runtime_error(std::string("invalid key: ") + e.what());
    }
    auto mode = a.Has("--partial") ? TDbfCursor::TSeekMode::Partial
                : a.Has("--soft")  ? TDbfCursor::TSeekMode::Soft
                                   : TDbfCursor::TSeekMode::Exact;
    DBIResult r = cur.Seek(key, mode);
    // Whether the search succeeded is judged by whether the cursor is on a record; the result code
    // r only decides between exit code 0 and 3.
    if (!cur.OnRecord()) {
        std::fprintf(stderr, "dbv: key not found\n");
        return 1;
    }
    // The record found (or, soft, the one with the next key) with its number.
    TDbfRecord rec(t);
    cur.GetRecord(rec);
    std::string out = "RECNO";
    for (int f = 0; f < t->FieldCount(); ++f)
        if (!t->Fields()[size_t(f)].Hidden) out += "," + dbvtool::CsvCell(t->Fields()[size_t(f)].Name);
    out += "\n" + std::to_string(cur.RecNo());
    for (int f = 0; f < t->FieldCount(); ++f)
        if (!t->Fields()[size_t(f)].Hidden) out += "," + dbvtool::CsvCell(rec.GetText(f));
    out += "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return r == DBIERR_NONE ? 0 : 3;
}

// Display width of UTF-8 text in characters.
size_t TextWidth(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

// A parameter value from the command line: a number, TRUE, FALSE, NULL, 'quoted text' (with ''
// for a quote) or any other text as it is.
TSqlValue ParamValue(const std::string& v) {
    // The words are matched in all upper or all lower case only; "True" falls through to the
    // number test and then becomes text.
    if (v == "NULL" || v == "null") return TSqlValue::Null();
    if (v == "TRUE" || v == "true") return TSqlValue::OfBool(true);
    if (v == "FALSE" || v == "false") return TSqlValue::OfBool(false);
    // Inside the quotes, a doubled quote stands for one: 'it''s' gives the text it's. The loop
    // copies the first of the pair and skips the second.
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
        std::string t;
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            t += v[i];
            if (v[i] == '\'' && v[i + 1] == '\'') ++i;
        }
        return TSqlValue::Of(t);
    }
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    // The whole string must parse and must not start with white space, so "42" and "1e3" are
    // numbers while " 5", "5 " and "12abc" stay text. An empty value is text too.
    if (!v.empty() && *end == '\0' && !std::isspace((unsigned char)v[0])) return TSqlValue::Of(d);
    return TSqlValue::Of(v);
}

// Prints a result as a table: a header, a rule, one line per row (numbers to the right), and
// the row count.
void PrintResult(const TSqlResult& r) {
    std::vector<std::vector<std::string>> cells;
    std::vector<size_t> width;
    // Each column starts right-aligned; a single non-null value that is not a number makes it
    // left-aligned. A column that holds only numbers and NULLs stays right-aligned.
    std::vector<bool> right(r.Columns.size(), true);
    // Widths start from the column names, so a header longer than all its values sets the width.
    for (const auto& c : r.Columns) width.push_back(TextWidth(c));
    for (const auto& row : r.Rows) {
        std::vector<std::string> line;
        for (size_t i = 0; i < row.size(); ++i) {
            std::string t = row[i].IsNull() ? "NULL" : row[i].ToString();
            for (char& ch : t)
                if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
            if (!row[i].IsNull() && row[i].Type != TSqlType::Number) right[i] = false;
            width[i] = std::max(width[i], TextWidth(t));
            line.push_back(std::move(t));
        }
        cells.push_back(std::move(line));
    }
    std::string out;
    // Writes one cell with its separator. A left-aligned cell in the last column gets no padding,
    // so lines carry no trailing blanks.
    auto cell = [&](const std::string& t, size_t i, bool alignRight) {
        if (i) out += " | ";
        std::string pad(width[i] - TextWidth(t), ' ');
        out += alignRight ? pad + t : t + (i + 1 < width.size() ? pad : "");
    };
    for (size_t i = 0; i < r.Columns.size(); ++i) cell(r.Columns[i], i, false);
    out += '\n';
    // The rule under the header has the column widths, joined with "-+-" to line up with the " | "
    // separators.
    for (size_t i = 0; i < width.size(); ++i) out += (i ? "-+-" : "") + std::string(width[i], '-');
    out += '\n';
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); ++i) cell(line[i], i, right[i]);
        out += '\n';
    }
    out += "(" + std::to_string(r.Rows.size()) + (r.Rows.size() == 1 ? " row)\n" : " rows)\n");
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Parses its own arguments instead of calling ParseArgs, because --param may be repeated and each
// one must keep its own NAME=VALUE pair.
int CmdSql(int argc, char** argv) {
    std::vector<std::string> pos;
    TSqlParams params;
    for (int i = 2; i < argc; ++i) {
        std::string w = argv[i];
        if (w == "--param") {
            if (i + 1 >= argc) throw TUsageError("option --param needs NAME=VALUE");
            std::string nv = argv[++i];
            size_t eq = nv.find('=');
            if (eq == std::string::npos || eq == 0) throw TUsageError("option --param needs NAME=VALUE");
            std::string name = nv.substr(0, eq);
            // A leading colon is optional, so ":id=5" and "id=5" both set the parameter id; "=5",
            // with no name, was refused above.
            if (name[0] == ':') name.erase(0, 1);
            // The same name given twice keeps its last value.
            params[name] = ParamValue(nv.substr(eq + 1));
        } else if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
            throw TUsageError("unknown option " + w);
        } else {
            pos.push_back(w);
        }
    }
    if (pos.size() != 2) throw TUsageError("sql needs a database directory and one statement");
    // The database is the directory whose tables the statement names.
    TSqlDatabase db(pos[0]);
    try {
        // Only ESqlError gets the positioned report below; any other exception reaches main and
        // exits with 1.
        TSqlResult r = db.Execute(pos[1], params);
        if (r.HasRows) PrintResult(r);
        else if (r.IsChange) std::printf("%llu row%s affected\n", (unsigned long long)r.RowsAffected, r.RowsAffected == 1 ? "" : "s");
        if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the output");
        return 0;
    } catch (const ESqlError& e) {
        // The message with its position, then the statement's line with a mark under the place.
        std::fprintf(stderr, "dbv: %s\n", e.what());
        const std::string& s = pos[1];
        // The offset is clamped to the statement's length, so an error reported at the end still
        // gets a caret.
        size_t off = std::min(size_t(e.GetOffset()), s.size());
        size_t begin = 0;
        // The caret line is the one holding the offset. With "SELECT a\nFROM t WHER" and offset
        // 16, begin is 9, the line is "FROM t WHER", and the caret sits 7 columns in, under the W.
        for (size_t i = 0; i < off; ++i)
            if (s[i] == '\n') begin = i + 1;
        size_t end = s.find('\n', off);
        std::string line = s.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // Tabs become single spaces so the caret's column, counted in characters, matches what the
        // terminal shows.
        for (char& c : line)
            if (c == '\t' || c == '\r') c = ' ';
        std::fprintf(stderr, "  %s\n  %*s^\n", line.c_str(), int(TextWidth(s.substr(begin, off - begin))), "");
        return 1;
    }
}

// Zap needs the table exclusively.
int CmdZap(const TArgs& a) {
    if (a.Positional.size() != 1) throw TUsageError("zap needs a table");
    if (IsParadoxName(a.Positional[0])) return PxZap(a);
    auto t = TDbfTable::Open(a.Positional[0], OpenOptions(a, {.Exclusive = true}));
    t->Zap();
    return 0;
}


// ====================================================================== Paradox tables

bool IsParadoxName(const std::string& name) {
    // True when the last path component has an extension equal to ".db" in any case: "cust.DB"
    // matches, while "old.db/cust" and "cust.dbf" do not.
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string e = name.substr(dot);
    for (char& c : e) c = char(std::tolower((unsigned char)c));
    return e == ".db";
}

// Case-insensitive comparison of a name with the last component of a path: "CUST.PX" matches
// "data/cust.px". A path with no slash is compared whole, since npos + 1 is 0.
bool SameNoCaseText(const std::string& name, const std::string& path) {
    std::string leaf = path.substr(path.find_last_of('/') + 1);
    if (leaf.size() != name.size()) return false;
    for (size_t i = 0; i < leaf.size(); ++i)
        if (std::tolower((unsigned char)leaf[i]) != std::tolower((unsigned char)name[i])) return false;
    return true;
}

// Passes --codepage through the dBase checks and copies only the fallback code page, so both table
// kinds accept the same values.
TPxOpenOptions PxOpenOptions(const TArgs& a, TPxOpenOptions o) {
    o.FallbackCodePage = OpenOptions(a).FallbackCodePage;
    return o;
}

// Options that only dBase tables understand are refused with a clear message.
void PxRefuse(const TArgs& a, std::initializer_list<const char*> options) {
    // Each option listed is tested, and the first one present fails the command.
    for (const char* o : options)
        if (a.Has(o)) throw std::runtime_error(std::string(o) + " is not supported for Paradox tables");
}

// Creates a Paradox table: --level picks file version 4, 5 or 7, --key the number of leading key
// fields (0 to 255), and each positional word after the table is NAME:TYPE[:LEN[:DEC]] with a
// Paradox type letter.
int PxCreate(const TArgs& a) {
    TPxCreateOptions o;
    if (a.Has("--level")) {
        const std::string& l = a.Options.at("--level");
        if (l != "4" && l != "5" && l != "7") throw std::runtime_error("--level must be 4, 5 or 7 for a Paradox table");
        o.Version = l[0] - '0';
    }
    if (a.Has("--codepage")) o.CodePage = std::atoi(a.Options.at("--codepage").c_str());
    if (a.Has("--key")) {
        const std::string& k = a.Options.at("--key");
        char* end = nullptr;
        long n = std::strtol(k.c_str(), &end, 10);
        if (k.empty() || *end || n < 0 || n > 255) throw std::runtime_error("invalid --key '" + k + "'");
        o.KeyFields = int(n);
    }
    std::vector<TPxFieldDef> fields;
    for (size_t i = 1; i < a.Positional.size(); ++i) {
        const std::string& text = a.Positional[i];
        std::vector<std::string> parts;
        std::stringstream ss(text);
        std::string p;
        while (std::getline(ss, p, ':')) parts.push_back(p);
        if (parts.size() < 2 || parts.size() > 4 || parts[1].size() != 1)
            throw std::runtime_error("invalid field '" + text + "' (expected NAME:TYPE[:LEN[:DEC]])");
        // The letters are those in the usage text; any other letter is refused with the letter
        // quoted.
        auto type = PxTypeOfLetter(parts[1][0]);
        if (!type) throw std::runtime_error("field '" + text + "' has an unknown Paradox type '" + parts[1] + "'");
        // The size starts at 0 and stays 0 for types whose size is not given.
        TPxFieldDef d{parts[0], *type, 0};
        auto num = [&](const std::string& v) {
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 0 || n > 255) throw std::runtime_error("invalid number in field '" + text + "'");
            return int(n);
        };
        // The size: alpha and bytes length, blob leader; a BCD field gives its decimals last.
        if (*type == TPxFieldType::Bcd) {
            if (parts.size() > 2) d.Size = num(parts.back());
        } else if (parts.size() > 2) {
            d.Size = num(parts[2]);
        }
        // Alpha and bytes fields have no default size, so "NAME:A" is refused.
        if ((*type == TPxFieldType::Alpha || *type == TPxFieldType::Bytes) && parts.size() < 3)
            throw std::runtime_error("field '" + text + "' needs a length");
        // A memo or formatted memo without a size gets 1.
        if (*type == TPxFieldType::Memo || *type == TPxFieldType::FmtMemo)
            if (parts.size() < 3) d.Size = 1;
        fields.push_back(d);
    }
    TPxTable::Create(a.Positional[0], fields, o);
    return 0;
}

// The Paradox side of import-csv: the same two passes as CmdImport, and for a keyed table the
// first pass also checks each row's key.
int PxImport(const TArgs& a) {
    const std::string& csvName = a.Positional[1];
    const std::string text = ReadWholeFile(csvName);
    auto table = TPxTable::Open(a.Positional[0], PxOpenOptions(a));
    std::vector<int> map;
    size_t rows = 0;
    // Keys seen so far in this file, kept as raw bytes, to find a key that appears twice in the
    // file before anything is written.
    std::set<std::string> keys;
    // Every row (values and, in a keyed table, keys) is checked before the first is written,
    // so a bad file leaves the table unchanged; the second pass writes them.
    for (int pass = 0; pass < 2; ++pass) {
        dbvtool::TCsvReader reader(text);
        dbvtool::TCsvRow row;
        TPxRecord rec(table);
        TProgressBar bar("Importing");
        size_t done = 0;
        // The batch is begun at the first posted row, so a file with no data rows never starts
        // one.
        bool batched = false;
        try {
            if (!reader.Next(row)) throw std::runtime_error("no header row");
            if (pass == 0) MapCsvColumns(*table, row, map);
            while (reader.Next(row)) {
                if (row.Cells.size() == 1 && row.Cells[0].empty()) continue;  // blank line
                FillFromCsv(rec, row, map);
                if (pass == 0) {
                    if (table->KeyLength()) {
                        // The key is read as the first KeyLength bytes of the record buffer. A key
                        // repeated in the file, or one FindKey reports as already in the table,
                        // stops the import before the second pass.
                        std::string key(reinterpret_cast<const char*>(rec.Data()), table->KeyLength());
                        if (!keys.insert(key).second || table->FindKey(rec.Data()) != 0)
                            throw std::runtime_error("line " + std::to_string(row.Line) + ": the key is already in the table");
                    }
                    ++rows;
                } else {
                    // Set right after BeginBatch, so the handler below closes the batch only if
                    // one was opened.
                    if (!batched) table->BeginBatch();  // secondary indexes written once, at the end
                    batched = true;
                    table->Post(rec);
                    bar.Update(int(++done * 100 / rows));
                }
            }
        } catch (const std::runtime_error& e) {
            // Posting may fail in the second pass; the batch is closed before the error goes on,
            // and rows already posted stay in the table.
            if (batched) table->EndBatch();
            throw std::runtime_error(csvName + ": " + e.what());
        }
        if (batched) table->EndBatch();
    }
    return 0;
}

// --filter EXPR compiled against a Paradox table (null without the option); refuses an
// expression that is not Logical.
std::unique_ptr<TExpr> PxFilter(const TArgs& a, TPxTable& t) {
    if (!a.Has("--filter")) return nullptr;
    auto e = TExpr::Compile(a.Options.at("--filter"), t);
    if (e->GetResultType().Type != TExprType::Logical) throw std::runtime_error("a filter expression must be Logical");
    return e;
}

// Exports a Paradox table as CSV, going through the rows by rank in an order, or in sequence when
// there is none. --descending needs --order here, while on a dBase table it reverses the natural
// order.
int PxExport(const TArgs& a) {
    auto table = TPxTable::Open(a.Positional[0], PxOpenOptions(a, {.ReadOnly = true}));
    auto filter = PxFilter(a, *table);
    // --order NAME: a secondary index (or the primary key's file name); --descending walks it
    // backwards.
    const TPxOrder* order = nullptr;
    if (a.Has("--order")) {
        const std::string& name = a.Options.at("--order");
        // FindIndex gives -1 when the name is not a secondary index. That is allowed only when the
        // table has a key and the name matches the primary index's file name, and the -1 is then
        // what Order receives.
        int i = table->FindIndex(name);
        if (i < 0 && !(table->KeyFieldCount() && SameNoCaseText(name, table->IndexPath())))
            throw std::runtime_error("the table has no index '" + name + "'");
        order = &table->Order(i);
    } else if (a.Has("--descending")) {
        throw TUsageError("--descending needs --order");
    }
    const bool backwards = a.Has("--descending");
    std::string out;
    // Paradox fields carry no hidden flag, so every field is exported.
    for (int f = 0; f < table->FieldCount(); ++f) {
        if (f) out += ',';
        out += dbvtool::CsvCell(table->Fields()[size_t(f)].Name);
    }
    out += '\n';
    TPxRecord rec(table);
    TProgressBar bar("Exporting");
    const uint32_t total = std::max<uint32_t>(1, table->RecordCount());
    for (uint32_t k = 1; k <= table->RecordCount(); ++k) {
        // With 5 records and --descending, k = 1 gives rank 5 and k = 5 gives rank 1.
        const uint32_t rank = backwards ? table->RecordCount() + 1 - k : k;
        // Seq maps a 1-based rank in the order to a record sequence number; without an order, the
        // rank is the sequence number.
        const uint32_t s = order ? order->Seq[rank - 1] : rank;
        rec.Load(s);
        // Filtered records still count toward the progress below, because k counts ranks visited,
        // not rows written.
        if (filter && !filter->Matches(rec.Data(), s)) continue;
        for (int f = 0; f < table->FieldCount(); ++f) {
            if (f) out += ',';
            out += dbvtool::CsvCell(rec.GetText(f));
        }
        out += '\n';
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        bar.Update(int(uint64_t(k) * 100 / total));
    }
    bar.Done();
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the output");
    return 0;
}

// Reports on a Paradox table: version, sizes, blob file, primary key, auto-increment value,
// secondary indexes, notes made while opening, and fields.
int PxInfo(const TArgs& a) {
    auto t = TPxTable::Open(a.Positional[0], PxOpenOptions(a, {.ReadOnly = true}));
    std::printf("Table:       %s\n", t->Path().c_str());
    // The version number holds major and minor together: 70 prints as 7.0.
    std::printf("Version:     Paradox %d.%d (file version %d)\n", t->VersionNumber() / 10, t->VersionNumber() % 10, t->FileVersion());
    std::printf("Records:     %u\n", t->RecordCount());
    std::printf("Code page:   %d\n", t->CodePage());
    std::printf("Sort order:  %s\n", t->SortOrder().empty() ? "(none)" : t->SortOrder().c_str());
    std::printf("Header:      %u bytes, records of %u bytes, blocks of %u bytes\n", t->HeaderSize(), t->RecordLength(), t->BlockSize());
    if (!t->BlobPath().empty()) std::printf("Blob file:   %s\n", t->BlobPath().c_str());
    if (t->KeyFieldCount())
        std::printf("Primary key: %d field%s (%s)\n", t->KeyFieldCount(), t->KeyFieldCount() == 1 ? "" : "s", t->IndexPath().c_str());
    else
        std::printf("Primary key: none\n");
    // The counter is printed once for each AutoInc field in the table.
    for (const auto& f : t->Fields())
        if (f.Type == TPxFieldType::AutoInc) std::printf("Auto inc:    %d\n", t->AutoIncValue());
    for (const TPxIndexInfo& i : t->Indexes()) std::printf("Index:       %s (%s)\n", i.Def.Name.c_str(), i.XPath.c_str());
    for (const std::string& r : t->OpenReport()) std::printf("Note:        %s\n", r.c_str());
    std::printf("Fields:\n");
    for (const auto& f : t->Fields()) {
        // BCD fields show their decimals; other fields show their type letter, with a note when
        // the type is not known.
        if (f.Type == TPxFieldType::Bcd)
            std::printf("  %-25s # %3u %u\n", f.Name.c_str(), f.Length, f.Decimals);
        else
            std::printf("  %-25s %c %3u%s\n", f.Name.c_str(), PxTypeLetter(f.Type), f.Length, f.Known ? "" : " (not supported)");
    }
    return 0;
}

// Without a filter the count comes from the header; with one, each record is read and tested by
// its 1-based sequence number.
int PxCount(const TArgs& a) {
    auto t = TPxTable::Open(a.Positional[0], PxOpenOptions(a, {.ReadOnly = true}));
    auto filter = PxFilter(a, *t);
    uint32_t n = t->RecordCount();
    if (filter) {
        std::vector<uint8_t> rec(t->RecordLength());
        n = 0;
        for (uint32_t s = 1; s <= t->RecordCount(); ++s) {
            t->ReadRecord(s, rec.data());
            if (filter->Matches(rec.data(), s)) ++n;
        }
    }
    std::printf("%u\n", n);
    return 0;
}

// Removes Paradox records outright, selected by --filter or by --recno; there is no deletion mark
// to set.
int PxDelete(const TArgs& a) {
    if (a.Has("--filter")) {
        if (a.Has("--recno")) throw TUsageError("give --recno or --filter, not both");
        auto t = TPxTable::Open(a.Positional[0], PxOpenOptions(a));
        auto filter = PxFilter(a, *t);
        // From the last record down, so the sequence numbers still to visit do not move.
        std::vector<uint8_t> rec(t->RecordLength());
        // One batch, so the secondary indexes are written once, after all the deletions.
        t->BeginBatch();
        // The walk stops once s reaches 0, so sequence 1 is the last one tested.
        for (uint32_t s = t->RecordCount(); s >= 1; --s) {
            t->ReadRecord(s, rec.data());
            if (filter->Matches(rec.data(), s)) t->DeleteRecord(s);
        }
        t->EndBatch();
        return 0;
    }
    // Sequence numbers count from 1, like dBase record numbers, and are checked against the record
    // count before deleting.
    int n = ParseRecNo(a);
    auto t = TPxTable::Open(a.Positional[0], PxOpenOptions(a));
    if (uint32_t(n) > t->RecordCount())
        throw std::runtime_error("record " + std::to_string(n) + " does not exist (the table has " +
                                 std::to_string(t->RecordCount()) + " records)");
    t->DeleteRecord(uint32_t(n));
    return 0;
}

// index add TABLE NAME FIELD[;FIELD]... | drop TABLE NAME | list TABLE on a Paradox table.
int PxIndex(const TArgs& a) {
    const std::string& what = a.Positional[0];
    // --unique and --for are parsed by 'index' for dBase tables and refused here.
    PxRefuse(a, {"--unique", "--for"});
    if (what == "list") {
        if (a.Positional.size() != 2) throw TUsageError("index list needs a table");
        auto t = TPxTable::Open(a.Positional[1], PxOpenOptions(a, {.ReadOnly = true}));
        if (t->KeyFieldCount()) {
            std::string fields;
            // The primary key is the first KeyFieldCount fields, listed by name, joined with ';',
            // next to the leaf name of the index file.
            for (int f = 0; f < t->KeyFieldCount(); ++f) fields += (f ? ";" : "") + t->Fields()[size_t(f)].Name;
            std::printf("  %-12s %-24s %s primary\n", "(primary)", fields.c_str(), t->IndexPath().substr(t->IndexPath().find_last_of('/') + 1).c_str());
        }
        for (const TPxIndexInfo& i : t->Indexes()) {
            std::string fields;
            for (int f : i.Def.Fields) fields += (fields.empty() ? "" : ";") + t->Fields()[size_t(f)].Name;
            std::printf("  %-12s %-24s %s%s%s\n", i.Def.Name.c_str(), fields.c_str(), i.XPath.substr(i.XPath.find_last_of('/') + 1).c_str(),
                        i.Def.Descending ? " descending" : "", i.Def.Maintained ? "" : " not maintained");
        }
        // Damaged indexes have no readable definition, so only their names are listed, with '?'
        // for name and fields.
        for (const std::string& d : t->DamagedIndexes()) std::printf("  %-12s %-24s %s damaged\n", "?", "?", d.c_str());
        return 0;
    }
    if (what == "add") {
        if (a.Positional.size() != 4) throw TUsageError("index add needs a table, an index name and its fields (A;B;...)");
        auto t = TPxTable::Open(a.Positional[1], PxOpenOptions(a, {.Exclusive = true}));
        TPxIndexDef d;
        d.Name = a.Positional[2];
        d.Descending = a.Has("--descending");
        // Field names are split on ';' and each one must exist; their order is the order of the
        // key.
        std::stringstream ss(a.Positional[3]);
        std::string f;
        while (std::getline(ss, f, ';')) {
            int i = t->FieldIndex(f);
            if (i < 0) throw std::runtime_error("the table has no field '" + f + "'");
            d.Fields.push_back(i);
        }
        t->AddIndex(d);
        return 0;
    }
    if (what == "drop") {
        if (a.Positional.size() != 3) throw TUsageError("index drop needs a table and an index name");
        TPxTable::Open(a.Positional[1], PxOpenOptions(a, {.Exclusive = true}))->DropIndex(a.Positional[2]);
        return 0;
    }
    throw TUsageError("unknown index command '" + what + "'");
}

int PxPack(const TArgs& a) {
    auto t = TPxTable::Open(a.Positional[0], PxOpenOptions(a, {.Exclusive = true}));
    TProgressBar bar("Packing");
    t->Pack([&](int pct, const std::string&) { return bar.Update(pct); });
    return 0;
}

// seek TABLE INDEX KEY on a Paradox table: the first record of the index's order whose first
// fields equal the values (an alpha value given last compares over its own length with
// --partial); --soft takes the first record at or after the key.
int PxSeek(const TArgs& a) {
    // Paradox tables keep no deleted records, so --deleted has nothing to show.
    PxRefuse(a, {"--deleted"});
    auto t = TPxTable::Open(a.Positional[0], PxOpenOptions(a, {.ReadOnly = true}));
    const std::string& name = a.Positional[1];
    int index = t->FindIndex(name);
    // As in PxExport, the primary index is named by its file name, and then index stays -1 for
    // KeyFieldsOf and Order.
    if (index < 0 && !(t->KeyFieldCount() && SameNoCaseText(name, t->IndexPath())))
        throw std::runtime_error("the table has no index '" + name + "'");
    const std::vector<int> fields = t->KeyFieldsOf(index);
    // The values: one per field, separated by ';' when the index has several fields.
    std::vector<std::string> values;
    const std::string& text = a.Positional[2];
    // With a one-field index the text is taken whole, so a single alpha value may contain ';'.
    if (fields.size() == 1) {
        values.push_back(text);
    } else {
        size_t from = 0;
        for (;;) {
            size_t semi = text.find(';', from);
            values.push_back(text.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
    }
    // Fewer values than fields are allowed and search on the leading fields; more are an error.
    // Two values for a one-field index cannot be counted, because its text is never split.
    if (values.size() > fields.size())
        throw std::runtime_error("invalid key: the index has " + std::to_string(fields.size()) + " field" +
                                 (fields.size() == 1 ? "" : "s") + ", " + std::to_string(values.size()) + " values were given");
    TPxRecord rec(t);
    std::string key;
    for (size_t i = 0; i < values.size(); ++i) {
        const TPxFieldDesc& d = t->Fields()[size_t(fields[i])];
        try {
            // Each value goes through the field's own conversion in a scratch record, so the key
            // bytes are laid out as the table stores them.
            rec.SetText(fields[i], values[i]);
        } catch (const vcl::EDBEngineError& e) {
            throw std::runtime_error(std::string("invalid key: ") + e.what());
        }
        size_t len = d.Length;
        // With --partial, the last value of an alpha field is compared only over the bytes up to
        // its first zero byte: "Smi" in an alpha field of 20 adds 3 bytes, so it matches "Smith".
        if (a.Has("--partial") && d.Type == TPxFieldType::Alpha && i + 1 == values.size()) {
            len = 0;
            while (len < d.Length && rec.Data()[d.Offset + len] != 0) ++len;
        }
        // The key is the concatenated field bytes, taken at each field's offset in the record.
        key.append(reinterpret_cast<const char*>(rec.Data() + d.Offset), len);
    }
    const TPxOrder& order = t->Order(index);
    // rank is the 1-based position of the first entry not below the key; a value of Count() + 1
    // means every entry is below it.
    const uint32_t rank = order.LowerBound(key);
    const bool found = rank <= order.Count() && order.Compare(rank, key) == 0;
    // Without an exact match, --soft still takes the next entry, but only when there is one.
    if (!found && !(a.Has("--soft") && rank <= order.Count())) {
        std::fprintf(stderr, "dbv: key not found\n");
        return 1;
    }
    // The record found (or, soft, the one with the next key) with its sequence number.
    const uint32_t seq = order.Seq[rank - 1];
    rec.Load(seq);
    std::string out = "RECNO";
    for (const TPxFieldDesc& f : t->Fields()) out.append(",").append(dbvtool::CsvCell(f.Name));
    out.append("\n").append(std::to_string(seq));
    for (int f = 0; f < t->FieldCount(); ++f) out.append(",").append(dbvtool::CsvCell(rec.GetText(f)));
    out += "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // 0 for an exact match, 3 for a soft match on a later key, the same codes as the dBase seek.
    return found ? 0 : 3;
}

// Removes every record through Empty, with the table opened exclusively.
int PxZap(const TArgs& a) {
    TPxTable::Open(a.Positional[0], PxOpenOptions(a, {.Exclusive = true}))->Empty();
    return 0;
}

}  // namespace

// Dispatches on the first word. Each command gets the options it accepts, and for most of them
// they are the union of what its dBase and Paradox handlers use. Exit codes: 0 for success, 2 for
// usage errors, 1 for other failures; seek may also return 1 or 3.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string cmd = argv[1];
    try {
        // --key is allowed for both table kinds here; CmdCreate refuses it for dBase.
        if (cmd == "create") return CmdCreate(ParseArgs(argc, argv, 2, {"--level", "--codepage", "--key"}, {}));
        if (cmd == "import-csv") return CmdImport(ParseArgs(argc, argv, 2, {"--codepage"}, {}));
        if (cmd == "export-csv")
            return CmdExport(ParseArgs(argc, argv, 2, {"--codepage", "--filter", "--order"}, {"--deleted", "--descending"}));
        if (cmd == "info") return CmdInfo(ParseArgs(argc, argv, 2, {"--codepage"}, {}));
        if (cmd == "count") return CmdCount(ParseArgs(argc, argv, 2, {"--codepage", "--filter"}, {"--deleted"}));
        if (cmd == "delete") return CmdMark(ParseArgs(argc, argv, 2, {"--codepage", "--recno", "--filter"}, {}), true);
        if (cmd == "undelete") return CmdMark(ParseArgs(argc, argv, 2, {"--codepage", "--recno", "--filter"}, {}), false);
        if (cmd == "pack") return CmdPack(ParseArgs(argc, argv, 2, {"--codepage"}, {}));
        if (cmd == "zap") return CmdZap(ParseArgs(argc, argv, 2, {"--codepage"}, {}));
        if (cmd == "index")
            return CmdIndex(ParseArgs(argc, argv, 2, {"--codepage", "--for"}, {"--unique", "--descending"}));
        if (cmd == "reindex") return CmdReindex(ParseArgs(argc, argv, 2, {"--codepage"}, {}));
        if (cmd == "seek") return CmdSeek(ParseArgs(argc, argv, 2, {"--codepage"}, {"--partial", "--soft", "--deleted"}));
        // sql reads argv itself, from index 2, because --param repeats.
        if (cmd == "sql") return CmdSql(argc, argv);
        if (cmd == "--help" || cmd == "help") {
            // Help asked for goes to standard output with success, unlike the bare usage printed
            // on a missing command.
            std::fputs(kUsage, stdout);
            return 0;
        }
        throw TUsageError("unknown command '" + cmd + "'");
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "dbv: %s (see 'dbv help')\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::string m = e.what();
        // Line breaks in a message become spaces so each error is one line on standard error.
        for (char& c : m)
            if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stderr, "dbv: %s\n", m.c_str());
        return 1;
    }
}
