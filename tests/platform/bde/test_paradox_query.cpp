// Paradox tables queried: expression filters over every value kind, secondary indexes (files,
// orders, key searches, ranges, maintenance, damage) and the facade's calls over them.
#include <algorithm>
#include <cstring>
#include <random>

#include "bde/dbi.h"
#include "bde/expr.h"
#include "bde/paradox.h"
#include "bde/paradox_codec.h"
#include "bde_test_util.h"
#include "rtl/sysutils.h"

using namespace bde;
using bdetest::TempDir;

namespace {

// Six records with a value of every kind the expressions read; Id is the primary key.
std::shared_ptr<TPxTable> MakeMixed(const std::string& path) {
    TPxTable::Create(path,
                     {{"Id", TPxFieldType::Long},
                      {"Name", TPxFieldType::Alpha, 12},
                      {"Qty", TPxFieldType::Short},
                      {"Price", TPxFieldType::Currency},
                      {"Amount", TPxFieldType::Bcd, 2},
                      {"Born", TPxFieldType::Date},
                      {"Ok", TPxFieldType::Logical},
                      {"At", TPxFieldType::Time},
                      {"Stamp", TPxFieldType::Timestamp},
                      {"Note", TPxFieldType::Memo, 4},
                      {"Ratio", TPxFieldType::Number}},
                     {.KeyFields = 1});
    auto t = TPxTable::Open(path, {.Exclusive = true});
    struct TRow {
        int Id;
        const char* Name;
        const char* Qty;
        const char* Price;
        const char* Amount;
        const char* Born;
        const char* Ok;
        const char* At;
        const char* Stamp;
        const char* Note;
        const char* Ratio;
    };
    const TRow rows[] = {
        {1, "Anna", "5", "1.50", "10.25", "1990-05-01", "T", "08:30:00", "2024-01-05 10:00:00", "short", "0.5"},
        {2, "bob", "-3", "20", "-7.5", "2001-12-31", "F", "23:59:59.5", "2024-01-05 18:30:00", "a memo longer than its leader", "-2"},
        {3, "Carl", "", "", "", "", "", "", "", "", ""},
        {4, "anna", "12", "3.25", "1234567.89", "1969-07-20", "T", "12:00:00", "2023-12-31 23:59:59", "Anna's", "1e10"},
        {5, "Zoe", "0", "0", "0", "2024-02-29", "F", "00:00:00.001", "2024-02-29 00:00:00", "ZOE", "3"},
        {6, "", "7", "-1", "0.01", "0100-01-01", "T", "06:00:00", "0100-01-01 06:00:00", "", "7"},
    };
    for (const TRow& r : rows) {
        TPxRecord rec(t);
        rec.SetInteger(0, r.Id);
        const char* values[] = {r.Name, r.Qty, r.Price, r.Amount, r.Born, r.Ok, r.At, r.Stamp, r.Note, r.Ratio};
        for (int f = 1; f <= 10; ++f) rec.SetText(f, values[f - 1]);
        t->Post(rec);
    }
    return t;
}

std::vector<int> Matching(TPxTable& t, const std::string& text, TExprOptions o = {}) {
    auto e = TExpr::Compile(text, t, o);
    std::vector<int> out;
    std::vector<uint8_t> rec(t.RecordLength());
    for (uint32_t s = 1; s <= t.RecordCount(); ++s) {
        t.ReadRecord(s, rec.data());
        if (e->Matches(rec.data(), s)) out.push_back(int(DecodePxInt(rec.data(), 4)));
    }
    return out;
}

}  // namespace

TEST(ParadoxFilter, ExpressionsReadEveryValueKind) {
    TempDir dir;
    auto t = MakeMixed(dir / "m.db");
    struct TCase {
        const char* Expr;
        std::vector<int> Ids;
    };
    const TCase cases[] = {
        {"Name = 'Anna'", {1}},
        {"UPPER(Name) = 'ANNA'", {1, 4}},
        {"Name = 'A'", {1}},                     // prefix compare, as for dBase
        {"EMPTY(Name)", {6}},
        {"LEN(TRIM(Name)) = 3", {2, 5}},
        {"Qty > 0", {1, 4, 6}},
        {"Qty < 0", {2}},
        {"EMPTY(Qty)", {3, 5}},                  // blank reads as 0
        {"Price >= 3.25", {2, 4}},
        {"Amount > 1000000", {4}},
        {"Amount < 0", {2}},
        {"Amount = 0.01", {6}},
        {"Ratio > 100", {4}},
        {"Born < CTOD('01/01/1970')", {3, 4, 6}},  // a blank date is below every date
        {"YEAR(Born) = 2024 .AND. MONTH(Born) = 2 .AND. DAY(Born) = 29", {5}},
        {"DTOS(Born) = '19900501'", {1}},
        {"EMPTY(Born)", {3}},
        {"Ok", {1, 4, 6}},
        {".NOT. Ok", {2, 3, 5}},
        {"At >= '12:00'", {2, 4}},
        {"At = '00:00:00.001'", {5}},
        {"Stamp = '2024-01-05'", {1, 2}},        // a day's timestamps by prefix
        {"Stamp > '2024-01-05 12'", {2, 5}},
        {"'memo' $ Note", {2}},
        {"Note = 'ZOE'", {5}},
        {"Id % 2 = 0 .AND. .NOT. DELETED()", {2, 4, 6}},
        {"RECNO() = 2", {2}},
    };
    TExprOptions o;
    o.DateFormat = "mm/dd/yyyy";
    for (const TCase& c : cases) EXPECT_EQ(Matching(*t, c.Expr, o), c.Ids) << c.Expr;
    TExprOptions fold = o;
    fold.CaseInsensitive = true;
    EXPECT_EQ(Matching(*t, "Name = 'ANNA'", fold), (std::vector<int>{1, 4}));
    // Kinds expressions cannot read, unknown names and bad syntax fail at compile time.
    TPxTable::Create(dir / "b.db", {{"Pic", TPxFieldType::Graphic, 0}, {"Raw", TPxFieldType::Blob, 0}});
    auto b = TPxTable::Open(dir / "b.db");
    for (const char* bad : {"EMPTY(Pic)", "Raw = 'x'"})
        EXPECT_EQ(bdetest::ErrorCodeOf([&] { TExpr::Compile(bad, *b); }), DBIERR_INVALIDEXPR) << bad;
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { TExpr::Compile("Nope > 1", *t); }), DBIERR_INVALIDEXPR);
    EXPECT_EQ(bdetest::ErrorCodeOf([&] { TExpr::Compile("Qty >", *t); }), DBIERR_INVALIDEXPR);
}
