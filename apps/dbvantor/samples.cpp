#include "samples.h"

#include <filesystem>
#include <vector>

#include "bde/dbftable.h"
#include "bde/index.h"
#include "graphics/graphics.h"
#include "rtl/sysutils.h"

using namespace vcl;

namespace {

struct TSampleTable {
    const char* file;
    std::vector<bde::TDbfFieldDef> fields;
    std::vector<std::vector<const char*>> rows;  // values in the text form TDbfRecord::SetText takes
};

// The customer table's logo field: a picture drawn when the table is written.
constexpr const char* kLogoField = "LOGO";

const std::vector<TSampleTable>& SampleTables() {
    static const std::vector<TSampleTable> tables = {
        {"CUSTOMER.DBF",
         {{"CUSTNO", 'N', 6, 0}, {"COMPANY", 'C', 30, 0}, {"CITY", 'C', 20, 0},
          {"COUNTRY", 'C', 16, 0}, {"SINCE", 'D', 0, 0}, {"ACTIVE", 'L', 0, 0},
          {"CREDIT", 'C', 2, 0}, {kLogoField, 'G', 0, 0}, {"NOTES", 'M', 0, 0}},
         {{"1221", "Kauai Dive Shoppe", "Kapaa Kauai", "US", "1988-04-14", "T", "OK", "",
           "Orders twice a year.\r\nPrefers shipping by sea."},
          {"1231", "Unisco", "Freeport", "Bahamas", "1990-02-03", "T", "OK", "", ""},
          {"1351", "Sight Diver", "Kato Paphos", "Cyprus", "1991-07-22", "F", "NO", "", "Account on hold."},
          {"1354", "Cayman Divers World", "Grand Cayman", "Cayman Islands", "1989-11-30", "T", "OK", "", ""},
          {"1356", "Tom Sawyer Diving", "Christiansted", "Virgin Islands", "1992-05-06", "T", "", "", ""},
          {"1380", "Blue Jack Aqua Center", "Waipahu", "US", "1993-09-18", "F", "NO", "", ""},
          {"1384", "VIP Divers Club", "Christiansted", "Virgin Islands", "1994-01-09", "T", "OK", "", ""},
          {"1510", "Ocean Paradise", "Kailua-Kona", "US", "1995-03-27", "T", "OK", "", ""}}},
        {"ORDERS.DBF",
         {{"ORDERNO", 'N', 6, 0}, {"CUSTNO", 'N', 6, 0}, {"SALEDATE", 'D', 0, 0},
          {"AMOUNT", 'N', 10, 2}, {"PAID", 'L', 0, 0}},
         {{"1003", "1351", "1994-04-12", "1250.00", "T"},
          {"1004", "2156", "1994-04-17", "3915.50", "F"},
          {"1005", "1356", "1994-04-20", "420.75", "T"},
          {"1006", "1380", "1994-11-06", "2860.00", "T"},
          {"1007", "1384", "1995-05-01", "179.90", "F"}}},
        {"PARTS.DBF",
         {{"PARTNO", 'N', 6, 0}, {"DESCRIPT", 'C', 30, 0}, {"ONHAND", 'N', 6, 0},
          {"PRICE", 'N', 9, 2}, {"NOTES", 'M', 0, 0}},
         {{"900", "Dive kayak", "24", "3999.95", "Two seats, with a rudder."},
          {"912", "Underwater diver vehicle", "5", "1680.00", ""},
          {"1313", "Regulator System", "165", "250.00", "Balanced first stage."},
          {"1314", "Second Stage Regulator", "98", "365.00", ""}}},
        // The list the customer table's COUNTRY column chooses from.
        {"COUNTRY.DBF",
         {{"NAME", 'C', 16, 0}, {"CAPITAL", 'C', 20, 0}, {"CONTINENT", 'C', 14, 0}},
         {{"Bahamas", "Nassau", "North America"},
          {"Cayman Islands", "George Town", "North America"},
          {"Cyprus", "Nicosia", "Europe"},
          {"Fiji", "Suva", "Oceania"},
          {"Greece", "Athens", "Europe"},
          {"Jamaica", "Kingston", "North America"},
          {"Mexico", "Mexico City", "North America"},
          {"US", "Washington", "North America"},
          {"Virgin Islands", "Charlotte Amalie", "North America"}}},
    };
    return tables;
}

// The customer table's fields that an older program did not write.
bool LacksNewCustomerFields(const bde::TDbfTable& t) {
    return t.FieldIndex("CREDIT") < 0 || t.FieldIndex(kLogoField) < 0;
}

// A small logo for a company: its initials on a badge whose colour follows the name. Drawn on
// the platform's canvas and stored as a BMP file image.
std::string DrawLogo(const std::string& company) {
    static const TColor colours[] = {RGB(0x1F, 0x6F, 0xB2), RGB(0x2E, 0x8B, 0x57),
                                     RGB(0xB0, 0x3A, 0x2E), RGB(0x8E, 0x44, 0xAD),
                                     RGB(0xD3, 0x84, 0x1B)};
    std::string initials;
    bool start = true;
    for (char ch : company) {
        if (start && ch != ' ' && initials.size() < 2) initials += ch;
        start = ch == ' ';
    }
    unsigned hash = 0;
    for (unsigned char ch : company) hash = hash * 31 + ch;
    TOwned<TBitmap> b = MakeOwned<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(36, 18);
    TCanvas* c = b->GetCanvas();
    c->GetBrush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, 36, 18));
    c->GetBrush()->SetColor(colours[hash % 5]);
    c->GetPen()->SetColor(colours[hash % 5]);
    c->RoundRect(1, 1, 35, 17, 8, 8);
    c->GetFont()->SetColor(clWhite);
    c->GetFont()->SetStyle({fsBold});
    c->GetFont()->SetSize(8);
    c->GetBrush()->SetStyle(bsClear);
    c->TextOut((36 - c->TextWidth(initials)) / 2, (18 - c->TextHeight(initials)) / 2, initials);
    return b->SaveToBytes();
}

// Index tags of a table just written: the key combo and the grid's title clicks choose among them.
void AddSampleTags(const std::string& path, const std::string& file) {
    if (file != "CUSTOMER.DBF" && file != "COUNTRY.DBF") return;
    bde::TDbfOpenOptions exclusive;
    exclusive.Exclusive = true;
    auto table = bde::TDbfTable::Open(path, exclusive);
    if (file == "COUNTRY.DBF") {
        table->AddTag({"NAME", "NAME", "", true, false});
        return;
    }
    table->AddTag({"CUSTNO", "CUSTNO", "", true, false});
    table->AddTag({"BYNAME", "UPPER(COMPANY)", "", false, false});
    table->AddTag({"CITY", "CITY", "", false, false});
    table->AddTag({"COUNTRY", "COUNTRY", "", false, false});
    table->AddTag({"SINCE", "SINCE", "", false, true});
}

void WriteTable(const TSampleTable& t, const std::string& path) {
    bde::TDbfCreateOptions options;
    options.Level = 4;
    bde::TDbfTable::Create(path, t.fields, options);
    {
        auto table = bde::TDbfTable::Open(path);
        bde::TDbfRecord rec(table);
        for (const auto& row : t.rows) {
            rec.Clear();
            for (size_t f = 0; f < row.size(); ++f) {
                if (t.fields[f].Name == kLogoField)
                    rec.SetMemoRaw(int(f), DrawLogo(row[1]));
                else if (t.fields[f].Type == 'M')
                    rec.SetMemo(int(f), row[f]);
                else
                    rec.SetText(int(f), row[f]);
            }
            table->Post(rec);
        }
    }
    AddSampleTags(path, ExtractFileName(path));
}

// The files of a table: the data file and its memo and production index (any case).
std::vector<std::string> TableFiles(const std::string& dir, const std::string& file) {
    const std::string stem = file.substr(0, file.rfind('.'));
    std::vector<std::string> out;
    for (const char* ext : {".DBF", ".DBT", ".MDX"})
        for (const std::string& name : ListFiles(dir, stem + ext))  // the mask ignores case
            out.push_back(ExtractFileName(name));
    return out;
}

// A folder beside the samples that does not exist yet: "before-upgrade", then "-2", "-3", ...
std::string FreshFolder(const std::string& dir, const std::string& name) {
    std::string path = JoinPath(dir, name);
    for (int n = 2; DirectoryExists(path); ++n) path = JoinPath(dir, name + "-" + std::to_string(n));
    return path;
}

// Rebuilds an older customer table with the current fields: every record in its place, with
// its values (by field name), memos and deletion mark; the new fields of the sample customers
// get their sample values (matched by customer number), those of records a person added stay
// empty. The new table is written in a folder of its own and moved in only when complete; the
// old files are kept in the returned folder.
std::string UpgradeCustomers(const std::string& dir, const TSampleTable& sample) {
    const std::string work = FreshFolder(dir, ".upgrade");
    ForceDirectories(work);
    struct TRemoveWork {
        const std::string& path;
        ~TRemoveWork() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeWork{work};
    const std::string fresh = JoinPath(work, sample.file);
    bde::TDbfCreateOptions options;
    options.Level = 4;
    bde::TDbfTable::Create(fresh, sample.fields, options);
    {
        bde::TDbfOpenOptions readOnly;
        readOnly.ReadOnly = true;
        auto old = bde::TDbfTable::Open(JoinPath(dir, sample.file), readOnly);
        auto table = bde::TDbfTable::Open(fresh, {.Exclusive = true});
        bde::TDbfRecord from(old), to(table);
        const int custno = old->FieldIndex("CUSTNO");
        for (uint32_t r = 1; r <= old->RecordCount(); ++r) {
            from.Load(r);
            to.Clear();
            const std::vector<const char*>* row = nullptr;
            if (custno >= 0)
                for (const auto& s : sample.rows)
                    if (from.GetText(custno) == s[0]) row = &s;
            for (size_t f = 0; f < sample.fields.size(); ++f) {
                const bde::TDbfFieldDef& def = sample.fields[f];
                const int at = old->FieldIndex(def.Name);
                if (at >= 0) {
                    if (def.Type == 'M' || def.Type == 'G' || def.Type == 'B')
                        to.SetMemoRaw(int(f), from.GetMemoRaw(at));
                    else
                        to.SetText(int(f), from.GetText(at));
                } else if (row && def.Name == kLogoField) {
                    to.SetMemoRaw(int(f), DrawLogo((*row)[1]));
                } else if (row) {
                    to.SetText(int(f), (*row)[f]);
                }
            }
            const uint32_t n = table->Post(to);
            if (from.Deleted()) table->SetDeleted(n, true);
        }
    }
    AddSampleTags(fresh, sample.file);
    const std::string kept = FreshFolder(dir, "before-upgrade");
    ForceDirectories(kept);
    for (const std::string& name : TableFiles(dir, sample.file))
        if (!RenameFile(JoinPath(dir, name), JoinPath(kept, name)))
            throw Exception("Could not move " + name + " to " + kept);
    for (const std::string& name : TableFiles(work, sample.file))
        if (!RenameFile(JoinPath(work, name), JoinPath(dir, name)))
            throw Exception("Could not move the upgraded " + name + " into " + dir + " (the old files are in " +
                            kept + ")");
    return kept;
}

}  // namespace

std::string WriteSampleTables(const std::string& dir) {
    ForceDirectories(dir);
    std::string note;
    for (const TSampleTable& t : SampleTables()) {
        const std::string path = JoinPath(dir, t.file);
        if (!FileExists(path)) {
            WriteTable(t, path);
            continue;
        }
        if (std::string(t.file) != "CUSTOMER.DBF") continue;
        bool old;
        {
            bde::TDbfOpenOptions readOnly;
            readOnly.ReadOnly = true;
            old = LacksNewCustomerFields(*bde::TDbfTable::Open(path, readOnly));
        }
        if (!old) continue;
        // A table that cannot be rebuilt (a value the new table refuses, a full disk) stays as it
        // is and shows without the new columns; the half-written copy goes.
        try {
            note = "CUSTOMER.DBF upgraded (the old files are in " + UpgradeCustomers(dir, t) + ")";
        } catch (const std::exception& e) {
            note = std::string("CUSTOMER.DBF could not be upgraded: ") + e.what();
        }
    }
    return note;
}
