// Dataset, INI, naming, path and drawing helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bde/dbftable.h"
#include "bde/paradox.h"
#include "classes/inifiles.h"
#include "controls/extctrls.h"
#include "controls/forms.h"
#include "data/db.h"
#include "data/dbtables.h"
#include "data/session.h"
#include "engine/krutils.h"
#include "rtl/sysutils.h"
#include "support/tempdir.h"

using namespace vcl;
using namespace dbv;

namespace {

using TempDir = dbvtest::TTempDir;

// A cursor that reports a chosen handle and otherwise is the table's own cursor.
class THandleCursor : public TDataCursor {
public:
    THandleCursor(std::unique_ptr<TDataCursor> inner, int32_t handle)
        : in_(std::move(inner)), handle_(handle) {}
    int32_t Handle() const override { return handle_; }
    int RecordSize() const override { return in_->RecordSize(); }
    void GetFieldDefs(TFieldDefs& defs) override { in_->GetFieldDefs(defs); }
    void SetToBegin() override { in_->SetToBegin(); }
    void SetToEnd() override { in_->SetToEnd(); }
    int Next(char* r) override { return in_->Next(r); }
    int Prior(char* r) override { return in_->Prior(r); }
    int Current(char* r) override { return in_->Current(r); }
    uint32_t RecNo() const override { return in_->RecNo(); }
    int SetToRecNo(uint32_t n) override { return in_->SetToRecNo(n); }
    uint32_t RecordCount(bool exact) override { return in_->RecordCount(exact); }
    bool GetShowDeleted() const override { return in_->GetShowDeleted(); }
    void SetShowDeleted(bool v) override { in_->SetShowDeleted(v); }
    void SetFilter(const std::string& t, TFilterOptions o, TRecordTest e) override {
        in_->SetFilter(t, o, std::move(e));
    }
    void CheckFilter(const std::string& t, TFilterOptions o) override { in_->CheckFilter(t, o); }
    bool GetField(int n, const char* r, Variant& v) override { return in_->GetField(n, r, v); }
    void InitRecord(char* r) override { in_->InitRecord(r); }
    void BeginEdit(char* r) override { in_->BeginEdit(r); }
    void SetField(int n, const Variant& v, char* r) override { in_->SetField(n, v, r); }
    void Post(bool insert) override { in_->Post(insert); }
    void CancelEdit() override { in_->CancelEdit(); }
    bool Editing() const override { return in_->Editing(); }
    void Delete() override { in_->Delete(); }
    void Refresh() override { in_->Refresh(); }
    void Empty() override { in_->Empty(); }

private:
    std::unique_ptr<TDataCursor> in_;
    int32_t handle_;
};

class THandleTable : public TTable {
    DBV_LOCAL_CLASS(THandleTable, TTable)
public:
    using TTable::TTable;
    int32_t handle = 0;

protected:
    std::unique_ptr<TDataCursor> CreateCursor() override {
        return std::make_unique<THandleCursor>(TTable::CreateCursor(), handle);
    }
};

// NAME C(10), NOTES M: three records, the second one's memo 1000 bytes long.
void MakeNotes(const TempDir& dir, const std::string& file) {
    bde::TDbfTable::Create(dir / file, {{"NAME", 'C', 10}, {"NOTES", 'M'}}, {.Level = 4});
    auto t = bde::TDbfTable::Open(dir / file, {.Exclusive = true});
    for (int i = 1; i <= 3; ++i) {
        bde::TDbfRecord r(t);
        r.SetText(0, "N" + std::to_string(i));
        std::string memo;
        for (int k = 0; k < (i == 2 ? 1000 : 20); ++k) memo += char('a' + k % 26);
        r.SetMemo(1, memo);
        t->Post(r);
    }
}

struct KrUtilsTest : ::testing::Test {
    TempDir dir;
    std::string savedSysDir = SystemDirectory();
    TOwned<TComponent> owner = MakeOwned<TComponent>(nullptr);
    void SetUp() override {
        ForceDirectories(dir / "sys");
        SetSystemDirectory(dir / "sys");
    }
    void TearDown() override { SetSystemDirectory(savedSysDir); }
    template <class T = TTable>
    T* Table(const std::string& db, const std::string& name) {
        auto* t = Create<T>(owner.get());
        t->SetDatabaseName(db);
        t->SetTableName(name);
        return t;
    }
};

TEST_F(KrUtilsTest, TableKindsFollowTypeHandleAndName) {
    MakeNotes(dir, "customer.dbf");
    struct Case {
        const char* what;
        TTableType type;
        int32_t handle;  // -1: the table's own cursor; 0: closed
        const char* name;
        bool halcyra, paradox, dbase;
    };
    const Case cases[] = {
        {"closed default table", ttDefault, 0, "customer.dbf", true, false, false},
        {"engine table type", TTableType(4), 0, "customer.dbf", true, false, false},
        {"open dBase cursor", ttDefault, -1, "customer.dbf", false, false, true},
        {"work area 7", ttDefault, 7, "customer.dbf", true, false, false},
        {"low word 7 above bit 16", ttDefault, 0x10007, "customer.dbf", true, false, false},
        {"area 255 is neither", ttDefault, 255, "customer.dbf", false, false, false},
        {"low word 300", ttDefault, 300, "customer.dbf", false, false, true},
        {"declared dBase", ttDBase, 0, "customer", false, false, true},
        {"paradox by name", ttDefault, 0, "customer.db", true, true, false},
        {"declared paradox", ttParadox, 0, "customer.dbf", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTable* t;
        if (c.handle == -1) {
            t = Table(dir.Path(), c.name);  // the table's own registered cursor id
        } else {
            auto* h = Table<THandleTable>(dir.Path(), c.name);
            h->handle = c.handle;
            t = h;
        }
        t->SetTableType(c.type);
        if (c.handle != 0) t->Open();
        EXPECT_EQ(krIsHalcyra(t), c.halcyra);
        EXPECT_EQ(krIsParadox(t), c.paradox);
        EXPECT_EQ(krIsDbase(t), c.dbase);
    }
    // Paradox and dBase need both names; nothing raises for a missing table.
    auto* unnamed = Table("", "customer.db");
    EXPECT_FALSE(krIsParadox(unnamed));
    unnamed->SetTableType(ttDBase);
    EXPECT_FALSE(krIsDbase(unnamed));
    EXPECT_FALSE(krIsHalcyra(nullptr));
    EXPECT_FALSE(krIsParadox(nullptr));
    EXPECT_FALSE(krIsDbase(nullptr));
}

TEST_F(KrUtilsTest, RecordNumberCountAndMemoPreviewComeFromTheCursor) {
    MakeNotes(dir, "notes.dbf");
    auto* t = Table(dir.Path(), "notes.dbf");
    EXPECT_EQ(krRecordCount(t), 0);  // closed: no error
    EXPECT_THROW(krGetRecNo(t), EDatabaseError);
    t->Open();
    EXPECT_EQ(krRecordCount(t), 3);
    EXPECT_EQ(krGetRecNo(t), 1);
    t->Next();
    EXPECT_EQ(krGetRecNo(t), 2);

    std::string text = "old";
    krGetMemoDisplay(t->FieldByName("NOTES"), text);
    ASSERT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(0, 5), "abcde");
    EXPECT_EQ(text[254], char('a' + 254 % 26));

    // The stored value, not an unposted edit of it; the cursor is left to resynchronise.
    t->Edit();
    t->FieldByName("NOTES")->SetAsString("changed");
    krGetMemoDisplay(t->FieldByName("NOTES"), text);
    EXPECT_EQ(text.size(), 255u);
    t->Cancel();
    t->First();
    krGetMemoDisplay(t->FieldByName("NOTES"), text);
    EXPECT_EQ(text, "abcdefghijklmnopqrst");

    // Physical numbers: with record 2 deleted and hidden the third record is still 3.
    t->Next();
    t->Delete();
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "N3");
    EXPECT_EQ(krGetRecNo(t), 3);
    EXPECT_EQ(krRecordCount(t), 3);  // the header count, deleted records included
    t->Last();
    t->Next();
    ASSERT_TRUE(t->GetEOF());
    EXPECT_EQ(krGetRecNo(t), t->GetRecordCount());
}

// The physical number is read where the cursor stands: no walk over the records before it (the
// grid's scroll bar asks for it at every move). A filter test sees every record such a walk
// passes.
TEST_F(KrUtilsTest, PhysicalRecordNumberDoesNotWalkTheRecordsBeforeIt) {
    bde::TDbfTable::Create(dir / "many.dbf", {{"N", 'N', 6}});
    {
        auto f = bde::TDbfTable::Open(dir / "many.dbf", {.Exclusive = true});
        bde::TDbfRecord r(f);
        for (int i = 1; i <= 500; ++i) {
            r.Clear();
            r.SetNumber(0, i);
            f->Post(r);
        }
    }
    auto* t = Table(dir.Path(), "many.dbf");
    int tests = 0;
    t->OnFilterRecord = [&](TDataSet*, bool& accept) {
        ++tests;
        accept = true;
    };
    t->SetFiltered(true);
    t->Open();
    t->SetRecNo(400);
    tests = 0;
    EXPECT_EQ(krGetRecNo(t), 400);
    EXPECT_LT(tests, 5);
}

// A Paradox cursor counts by sequence (the place in key order); a dBase cursor under an index
// still gives the physical record number.
TEST_F(KrUtilsTest, RecordNumbersAreSequenceNumbersForParadoxAndPhysicalForDbase) {
    bde::TPxTable::Create(dir / "parts.db", {{"Id", bde::TPxFieldType::Long}, {"Name", bde::TPxFieldType::Alpha, 10}},
                          {.KeyFields = 1});
    auto* px = Table(dir.Path(), "parts.db");
    px->Open();
    for (int id : {30, 10, 20}) {
        px->Append();
        px->FieldByName("Id")->SetAsInteger(id);
        px->Post();
    }
    px->First();
    px->Next();
    EXPECT_EQ(px->FieldByName("Id")->GetAsInteger(), 20);
    EXPECT_EQ(krGetRecNo(px), 2);  // appended third, second in key order
    px->Last();
    EXPECT_EQ(krGetRecNo(px), 3);

    MakeNotes(dir, "notes.dbf");
    auto* db = Table(dir.Path(), "notes.dbf");
    db->AddIndex("BYNAME", "NAME", {ixDescending});  // closed: opened exclusively for the change
    db->SetIndexName("BYNAME");
    db->Open();
    EXPECT_EQ(db->FieldByName("NAME")->GetAsString(), "N3");
    EXPECT_EQ(krGetRecNo(db), 3);
    db->Next();
    EXPECT_EQ(krGetRecNo(db), 2);
    // A record being appended stands after the last one: it counts as the end, no error.
    db->Append();
    EXPECT_EQ(krGetRecNo(db), db->GetRecordCount());
    db->Cancel();
}

TEST_F(KrUtilsTest, IniFileNamesGainTheExtensionOnlyWhenTheyHaveNone) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"SETTINGS", "SETTINGS.INI"},
        {"LAYOUT.CFG", "LAYOUT.CFG"},
        {"conf.d/layout", "conf.d/layout.INI"},
        {"C:\\APP.V2\\LAYOUT", "C:\\APP.V2\\LAYOUT.INI"},
    };
    for (const auto& [in, out] : cases) {
        std::string target = "previous";
        krSetINIFileName(in, target);
        EXPECT_EQ(target, out) << in;
    }
    std::string dirName;
    krWinDir(dirName);
    EXPECT_EQ(dirName, dir / "sys/");
}

TEST_F(KrUtilsTest, BoundsAndAlignmentRoundTripThroughTheIniFile) {
    auto form = MakeOwned<TForm>(nullptr);
    form->SetBounds(0, 0, 400, 300);
    auto* p = Create<TPanel>(form.get());
    p->SetParent(form.get());
    p->SetName("krPanel1");
    p->SetBounds(12, 34, 156, 78);

    // A bare name lives in the system directory.
    ASSERT_TRUE(krSaveToIni(p, "LAYOUT.INI"));
    const std::string text = ReadFileBytes(dir / "sys/LAYOUT.INI");
    EXPECT_NE(text.find("[krPanel1Left]\nLeft=12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[krPanel1Height]\nHeight=78\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[krPanel1Align]\nAlign=0\n"), std::string::npos) << text;

    p->SetBounds(1, 2, 3, 4);
    ASSERT_TRUE(krLoadFromIni(p, "LAYOUT.INI"));
    EXPECT_EQ(p->GetBoundsRect(), Bounds(12, 34, 156, 78));

    // A file that is nowhere changes nothing.
    p->SetBounds(5, 6, 70, 80);
    EXPECT_FALSE(krLoadFromIni(p, "MISSING.INI"));
    EXPECT_FALSE(krLoadFromIni(p, dir / "missing.ini"));
    EXPECT_EQ(p->GetBoundsRect(), Bounds(5, 6, 70, 80));

    // A relative name with a folder is looked for under the system directory as well, and
    // read from where it was found.
    ForceDirectories(dir / "sys/conf");
    {
        auto ini = MakeOwned<TIniFile>(dir / "sys/conf/panels.ini");
        ini->WriteInteger("krPanel1Top", "Top", 99);
        ini->WriteInteger("krPanel1Align", "Align", int(alBottom));
    }
    ASSERT_TRUE(krLoadFromIni(p, "conf/panels.ini"));
    EXPECT_EQ(p->GetAlign(), alBottom);
    EXPECT_EQ(p->GetHeight(), 80);  // missing keys keep the current values

    // A damaged alignment keeps the current one; the bounds still apply.
    p->SetAlign(alNone);
    {
        auto ini = MakeOwned<TIniFile>(dir / "damaged.ini");
        ini->WriteInteger("krPanel1Left", "Left", 40);
        ini->WriteInteger("krPanel1Align", "Align", 9);
    }
    ASSERT_TRUE(krLoadFromIni(p, dir / "damaged.ini"));
    EXPECT_EQ(p->GetLeft(), 40);
    EXPECT_EQ(p->GetAlign(), alNone);

    // Write failures come back as false, nothing raised.
    EXPECT_FALSE(krSaveToIni(p, dir / "no/such/folder/x.ini"));
    ClearLastIniWriteError();
}

class TkrDBEdit : public TComponent {
    DBV_LOCAL_CLASS(TkrDBEdit, TComponent)
public:
    using TComponent::TComponent;
};

TEST_F(KrUtilsTest, UniqueNamesSkipNamesTakenInAnyCase) {
    auto* a = Create<TComponent>(owner.get());
    a->SetName("krDBEdit1");
    auto* b = Create<TComponent>(owner.get());
    b->SetName("krdbedit2");
    EXPECT_FALSE(TryName("KRDBEDIT1", owner.get()));
    EXPECT_TRUE(TryName("krDBEdit3", owner.get()));
    EXPECT_TRUE(TryName("anything", nullptr));

    auto* edit = Create<TkrDBEdit>(owner.get());
    std::string name;
    UniqueName(edit, name);
    EXPECT_EQ(name, "krDBEdit3");
    auto lone = MakeOwned<TkrDBEdit>(nullptr);
    UniqueName(lone.get(), name);
    EXPECT_EQ(name, "krDBEdit1");
}

TEST_F(KrUtilsTest, DataSourcesAreFoundOnTheFormThenInDataModules) {
    auto form = MakeOwned<TForm>(nullptr);
    EXPECT_EQ(krNextDataSource(form.get(), 0), nullptr);
    EXPECT_EQ(krFirstDataSource(form.get()), nullptr);
    Create<TComponent>(form.get());
    auto* ds1 = Create<TDataSource>(form.get());
    auto* ds2 = Create<TDataSource>(form.get());
    EXPECT_EQ(krNextDataSource(form.get(), 0), ds1);
    EXPECT_EQ(krNextDataSource(form.get(), 1), ds2);
    EXPECT_EQ(krNextDataSource(form.get(), 5), ds2);
    EXPECT_EQ(krFirstDataSource(form.get()), ds1);
    EXPECT_EQ(krFirstDataSource(owner.get()), nullptr);  // not a form
    EXPECT_EQ(krFirstDataSource(nullptr), nullptr);

    auto module = MakeOwned<TDataModule>(nullptr);
    auto* ds3 = Create<TDataSource>(module.get());
    EXPECT_EQ(krNextDataSource(form.get(), 2), ds3);
    EXPECT_EQ(krNextDataSource(form.get(), 3), ds3);
    // A data module's own sources are counted once.
    EXPECT_EQ(krNextDataSource(module.get(), 1), ds3);
    EXPECT_EQ(krNextDataSource(owner.get(), 0), ds3);
}

TEST_F(KrUtilsTest, FieldListsAndBlankTrimming) {
    EXPECT_TRUE(krValueMatch("NAME;City;ZIP", "city"));
    EXPECT_TRUE(krValueMatch("NAME", "name"));
    EXPECT_TRUE(krValueMatch("NAME; CITY", "CITY"));
    EXPECT_FALSE(krValueMatch("NAME;CITY", "CIT"));
    EXPECT_FALSE(krValueMatch("", "NAME"));

    const std::pair<const char*, const char*> trims[] = {
        {"", ""}, {"    ", ""}, {"  a b  ", "a b"}, {"\ta \t", "\ta \t"}, {"x", "x"}};
    for (const auto& [in, out] : trims) {
        std::string r = "previous";
        krAllTrim(in, r);
        EXPECT_EQ(r, out) << '"' << in << '"';
    }
}

TEST_F(KrUtilsTest, TablePathsFromDirectoriesAndAliases) {
    Session()->AddStandardAlias("KRSAMPLES", dir / "data", "DBASE");
    struct Case {
        const char* db;
        std::string path, full;
    };
    const Case cases[] = {
        {"C:\\DATA\\", "C:\\DATA", "C:\\DATA\\ORDERS"},
        {"C:\\DATA\\\\", "C:\\DATA", "C:\\DATA\\ORDERS"},
        {"C:", "C:", "C:\\ORDERS"},
        {"/srv/data/", "/srv/data", "/srv/data/ORDERS"},
        {"", "", "ORDERS"},
        {"KRSAMPLES", dir / "data", dir / "data/ORDERS"},
    };
    for (const Case& c : cases) {
        auto* t = Table(c.db, "ORDERS");
        std::string path = "x", full = "x";
        GetTablePath(t, path);
        GetFullTableName(t, full);
        EXPECT_EQ(path, c.path) << c.db;
        EXPECT_EQ(full, c.full) << c.db;
    }
    std::string alias;
    GetAliasPath("KRSAMPLES", alias);
    EXPECT_EQ(alias, dir / "data");
    EXPECT_THROW(GetAliasPath("NOSUCHALIAS", alias), EDatabaseError);
    Session()->DeleteAlias("KRSAMPLES");
}

TEST_F(KrUtilsTest, MinimumFontHeightAddsAQuarterOfTheSmallerTextHeight) {
    const int sys = GetSystemFontMetrics().tmHeight;
    TFont small, big;
    small.SetSize(6);
    big.SetSize(36);
    const int smallH = small.Metrics().tmHeight, bigH = big.Metrics().tmHeight;
    ASSERT_LT(smallH, sys);
    ASSERT_GT(bigH, sys);
    EXPECT_EQ(GetMinFontHeight(&small), smallH + smallH / 4);
    EXPECT_EQ(GetMinFontHeight(&big), bigH + sys / 4);
}

TEST_F(KrUtilsTest, ButtonFacesInBothStyles) {
    auto bmp = MakeOwned<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(40, 20);
    TCanvas* c = bmp->GetCanvas();
    const TRect client = Rect(0, 0, 40, 20);
    auto px = [&](int x, int y) { return c->GetPixels(x, y); };
    const TColor face = ColorToRGB(clBtnFace), shadow = ColorToRGB(clBtnShadow),
                 light = ColorToRGB(clBtnHighlight), frame = ColorToRGB(clWindowFrame);

    EXPECT_EQ(krDrawButtonFace(c, client, 2, bsWin32, false, false, false), Rect(2, 2, 38, 18));
    EXPECT_EQ(px(0, 0), shadow);
    EXPECT_EQ(px(39, 19), frame);
    EXPECT_EQ(px(1, 1), light);
    EXPECT_EQ(px(38, 18), shadow);
    EXPECT_EQ(px(20, 10), face);

    EXPECT_EQ(krDrawButtonFace(c, client, 2, bsWin32, false, true, false), Rect(3, 3, 39, 19));
    EXPECT_EQ(px(0, 0), shadow);
    EXPECT_EQ(px(39, 19), light);
    EXPECT_EQ(px(1, 1), frame);
    EXPECT_EQ(px(38, 18), shadow);

    // Win16: framed, rounded corners in the face colour, a focus rectangle, a raised bevel.
    EXPECT_EQ(krDrawButtonFace(c, client, 2, bsWin16, true, false, true), Rect(2, 2, 38, 18));
    EXPECT_EQ(px(0, 0), face);
    EXPECT_EQ(px(39, 19), face);
    EXPECT_EQ(px(1, 0), frame);
    EXPECT_EQ(px(2, 1), frame);  // the focus rectangle
    EXPECT_EQ(px(2, 2), light);
    EXPECT_EQ(px(37, 17), shadow);
    // Pressed: a shadow line along the left and top edges only.
    krDrawButtonFace(c, client, 2, bsWin16, false, true, false);
    EXPECT_EQ(px(0, 0), frame);
    EXPECT_EQ(px(1, 10), shadow);
    EXPECT_EQ(px(20, 1), shadow);
    EXPECT_EQ(px(38, 10), face);
}

TEST_F(KrUtilsTest, AvoidanceMovesOnePixelAwayFromThePointer) {
    auto form = MakeOwned<TForm>(nullptr);
    form->SetBounds(0, 0, 400, 300);
    auto* p = Create<TPanel>(form.get());
    p->SetParent(form.get());
    // W = 90 (W/3 = 30, W/2 = 45), H = 30 (H/3 = 10, H/2 = 15).
    struct Case {
        int x, y, dx, dy;
    };
    const Case cases[] = {
        {45, 29, 0, -1},  {30, 29, 0, -1}, {60, 29, 0, -1},  // bottom edge, middle third
        {45, 0, 0, 1},                                        // top edge
        {0, 15, 1, 0},    {0, 10, 1, 0},   {0, 20, 1, 0},    // left edge
        {89, 15, -1, 0},                                      // right edge
        {29, 29, 1, -1},  {61, 0, -1, 1},                     // edges outside the middle third
        {10, 5, 1, 1},    {45, 15, 1, 1},                     // upper left quarter
        {46, 5, -1, 1},   {10, 16, 1, -1}, {80, 25, -1, -1},
    };
    for (const Case& c : cases) {
        p->SetBounds(100, 100, 90, 30);
        krCheckAvoidance(p, c.x, c.y);
        EXPECT_EQ(p->GetLeft(), 100 + c.dx) << c.x << "," << c.y;
        EXPECT_EQ(p->GetTop(), 100 + c.dy) << c.x << "," << c.y;
        EXPECT_EQ(p->GetWidth(), 90);
    }
}

TEST(KrTypes, AlignmentTablesFollowTheAlignmentOrdinals) {
    EXPECT_EQ(DrawTextAlignments[taLeftJustify], 0);
    EXPECT_EQ(DrawTextAlignments[taRightJustify], 2);
    EXPECT_EQ(DrawTextAlignments[taCenter], 1);
    EXPECT_EQ(SetTextAlignments[taLeftJustify], 0);
    EXPECT_EQ(SetTextAlignments[taRightJustify], 2);
    EXPECT_EQ(SetTextAlignments[taCenter], 6);
}

}  // namespace
