// TkrDBGrid's layout in an INI file over a dBase table (sections and keys, round trip, missing
// and damaged files, write errors, automatic load and save) and moving and sizing the grid
// with the mouse at run time.
#include "backend/headless.h"
#include "bde/dbftable.h"
#include "classes/inifiles.h"
#include "data/dbtables.h"
#include "grid/krgrid.h"
#include "platform/controls/controls_test_util.h"
#include "support/tempdir.h"

using namespace vcl;
using namespace win;
using namespace dbv;

namespace {

// A grid that shows the end-of-resize notification the published grid keeps to itself.
class TSizeNotedGrid : public TkrDBGrid {
    // The handler is installed only after TkrDBGrid::AfterConstruction has run, and the lambda
    // captures this, so sizeChanges counts each OnSizeChanged notification for as long as the grid
    // lives.
    DBV_LOCAL_CLASS(TSizeNotedGrid, TkrDBGrid)
public:
    using TkrDBGrid::TkrDBGrid;
    // TheCornerZoneSizesTheGrid expects this to stay 0 while the pointer moves during sizing and
    // to rise by one only on release.
    int sizeChanges = 0;
    void AfterConstruction() override {
        TkrDBGrid::AfterConstruction();
        OnSizeChanged = [this](TObject*) { ++sizeChanges; };
    }
};

// Each test gets a temporary directory that serves as the system directory and holds a 20-record
// people.dbf, plus a shown form whose grid, named krDBGrid1, reads that table through a data
// source.
struct GridIniTest : WinTest {
    dbvtest::TTempDir dir;
    // The initializer runs before SetUp redirects the system directory, so TearDown can put the
    // real one back.
    std::string savedSysDir = SystemDirectory();
    TForm* form = nullptr;
    TDataSource* source = nullptr;
    TSizeNotedGrid* grid = nullptr;
    std::vector<std::string> log;

    void SetUp() override {
        // Bare INI names such as "LAYOUT.INI" are resolved in the system directory, so pointing it
        // at the temporary directory keeps every file the tests write inside it.
        SetSystemDirectory(dir.Path());
        // "people.dbf": NUM N(4), NAME C(10), CITY C(12).
        bde::TDbfTable::Create(dir / "people.dbf", {{"NUM", 'N', 4, 0}, {"NAME", 'C', 10, 0}, {"CITY", 'C', 12, 0}});
        {
            // The block limits the exclusive handle's lifetime to the record writing, so it ends
            // before the TTable below opens the same file.
            auto t = bde::TDbfTable::Open(dir / "people.dbf", {.Exclusive = true});
            // Rows hold NUM 1..20, NAME "P1".."P20" and CITY "C1".."C20", which gives the grid
            // enough data rows for CellRect(2, 3) to fall on a data cell.
            for (int i = 1; i <= 20; ++i) {
                bde::TDbfRecord r(t);
                // Field indexes 0, 1 and 2 follow the creation order NUM, NAME, CITY.
                r.SetNumber(0, i);
                r.SetText(1, "P" + std::to_string(i));
                r.SetText(2, "C" + std::to_string(i));
                t->Post(r);
            }
        }
        form = NewForm(640, 420);
        source = Create<TDataSource>(form);
        // The grid is placed at (10, 20) with size 400x250; the drag test expects (14, 23) after a
        // move of (4, 3), and the sizing test expects Left to stay 10.
        grid = Add<TSizeNotedGrid>(form, 10, 20, 400, 250);
        // This name is the prefix of every INI section, such as "krDBGrid1Column0", that the grid
        // writes and reads.
        grid->SetName("krDBGrid1");
        grid->SetDataSource(source);
        auto* t = Create<TTable>(form);
        t->SetDatabaseName(dir.Path());
        t->SetTableName("people.dbf");
        t->Open();
        source->SetDataSet(t);
        form->Show();
        // Messages are pumped so the form is shown and laid out before tests measure cell
        // rectangles and client sizes.
        vt::ProcessMessages();
    }
    void TearDown() override {
        // The base teardown runs first, then the system directory is restored and the recorded INI
        // write error is cleared so a failed save in one test does not carry into the next.
        WinTest::TearDown();
        SetSystemDirectory(savedSysDir);
        ClearLastIniWriteError();
    }
    // Persistent columns for the fields, in this order.
    void SetColumns(std::vector<std::string> fields) {
        // Clearing and then adding turns the columns into persistent ones, in exactly the given
        // order.
        grid->GetColumns()->Clear();
        for (const std::string& f : fields) grid->GetColumns()->Add()->SetFieldName(f);
    }
    // The persistent columns' fields (none while the grid shows its default columns).
    std::vector<std::string> Fields() const {
        std::vector<std::string> out;
        // In the csDefault state the columns come from the dataset rather than from saved
        // settings, so they are reported as none; this is what the {} expectations compare
        // against.
        if (grid->GetColumns()->GetState() == csDefault) return out;
        for (int i = 0; i < grid->GetColumns()->GetCount(); ++i)
            out.push_back(grid->GetColumns()->Items(i)->GetFieldName());
        return out;
    }
    void WriteIni(const std::string& file, const std::string& text) { WriteFileAtomic(dir / file, text); }
    // Each firing of the event appends the label to log; `what` points at a string literal, so it
    // outlives the handler.
    void Note(TComponentDragEvent& e, const char* what) {
        e = [this, what](TObject*) { log.push_back(what); };
    }
    using Strings = std::vector<std::string>;
};

TEST_F(GridIniTest, LayoutRoundTripsWithExactSectionsAndKeys) {
    SetColumns({"NUM", "NAME", "CITY"});
    TColumn* city = grid->GetColumns()->Items(2);
    city->SetWidth(77);
    city->GetTitle()->SetCaption("Town");
    // These colours are saved in decimal: 0x00C0FFEE is 12648430 and 0x00123456 is 1193046, as the
    // expected Color and TitleColor lines show.
    city->SetColor(TColor(0x00C0FFEE));
    city->GetTitle()->SetColor(TColor(0x00123456));
    grid->GetColumns()->Items(0)->SetWidth(33);
    grid->SetRowHeight(21);
    grid->SetTitleHeight(25);
    grid->SetBounds(12, 34, 420, 260);

    // A bare name lives in the system directory.
    ASSERT_TRUE(grid->SaveToIni("LAYOUT.INI"));
    // The fragments are matched as raw text, so they depend on "\n" line endings and on the key
    // order inside each section.
    const std::string text = ReadFileBytes(dir / "LAYOUT.INI");
    for (const char* part :
         {"[krDBGrid1Left]\nLeft=12\n", "[krDBGrid1Top]\nTop=34\n", "[krDBGrid1Width]\nWidth=420\n",
          "[krDBGrid1Height]\nHeight=260\n", "[krDBGrid1Column0]\nFieldname=NUM\nWidth=33\n",
          "[krDBGrid1Column1]\nFieldname=NAME\n",
          "[krDBGrid1Column2]\nFieldname=CITY\nWidth=77\nTitle=Town\nColor=12648430\nTitleColor=1193046\n",
          "[krDBGrid1RowHeight]\nRowHeight=21\n", "[krDBGrid1TitleHeight]\nTitleHeight=25\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // With three columns there is no Column3 section, and no Align key is written for any column.
    EXPECT_EQ(text.find("Column3"), std::string::npos) << text;
    EXPECT_EQ(text.find("Align"), std::string::npos) << text;

    // Another order, other widths and heights: loading brings the saved layout back.
    SetColumns({"CITY", "NUM"});
    grid->GetColumns()->Items(0)->SetWidth(150);
    grid->SetRowHeight(30);
    grid->SetTitleHeight(40);
    grid->SetBounds(0, 0, 300, 200);
    ASSERT_TRUE(grid->LoadFromIni("LAYOUT.INI"));
    EXPECT_EQ(Fields(), (Strings{"NUM", "NAME", "CITY"}));
    EXPECT_EQ(grid->GetBoundsRect(), Bounds(12, 34, 420, 260));
    // SetColumns cleared the columns, so the earlier city pointer is refetched from the reloaded
    // collection.
    city = grid->GetColumns()->Items(2);
    EXPECT_EQ(city->GetWidth(), 77);
    EXPECT_EQ(city->GetTitle()->GetCaption(), "Town");
    EXPECT_EQ(int(city->GetColor()), 0x00C0FFEE);
    EXPECT_EQ(int(city->GetTitle()->GetColor()), 0x00123456);
    EXPECT_EQ(grid->GetColumns()->Items(0)->GetWidth(), 33);
    EXPECT_EQ(grid->GetRowHeight(), 21);
    EXPECT_EQ(grid->GetTitleHeight(), 25);
    // The columns show the table's fields again.
    EXPECT_EQ(city->GetField(), source->GetDataSet()->FindField("CITY"));
}

TEST_F(GridIniTest, ColumnReadingStopsAtTheFirstMissingOrUnnamedSection) {
    struct Case {
        const char* ini;
        Strings fields;
    } cases[] = {
        // Sections for 0, 1 and 3: reading stops at the gap.
        {"[krDBGrid1Column0]\nFieldname=CITY\n[krDBGrid1Column1]\nFieldname=NUM\n"
         "[krDBGrid1Column3]\nFieldname=NAME\n",
         {"CITY", "NUM"}},
        // A field literally named "???" reads as no column.
        {"[krDBGrid1Column0]\nFieldname=NAME\n[krDBGrid1Column1]\nFieldname=???\n"
         "[krDBGrid1Column2]\nFieldname=NUM\n",
         {"NAME"}},
        // A file without grid sections leaves no persistent columns and every value as it was.
        {"[other]\nx=1\n", {}},
        // Another grid's sections are not this grid's.
        {"[krDBGrid2Column0]\nFieldname=NUM\n", {}},
    };
    // Columns, bounds and row height are reset before each case, so the checks show which values
    // the file did not touch.
    for (const Case& c : cases) {
        SetColumns({"NUM", "NAME", "CITY"});
        grid->SetBounds(5, 6, 300, 200);
        grid->SetRowHeight(19);
        WriteIni("cols.ini", c.ini);
        // Loading succeeds even when the file has no sections for this grid; only the columns
        // change.
        ASSERT_TRUE(grid->LoadFromIni(dir / "cols.ini")) << c.ini;
        EXPECT_EQ(Fields(), c.fields) << c.ini;
        EXPECT_EQ(grid->GetBoundsRect(), Bounds(5, 6, 300, 200)) << c.ini;
        EXPECT_EQ(grid->GetRowHeight(), 19) << c.ini;
    }
}

TEST_F(GridIniTest, DamagedValuesKeepTheCurrentOnes) {
    SetColumns({"NUM"});
    grid->SetBounds(5, 6, 300, 200);
    grid->SetRowHeight(19);
    grid->SetTitleHeight(22);
    // Left=abc, Width=-5, RowHeight=0 and TitleHeight=-3 are unusable and Height is absent, so of
    // the grid values only Top=40 is applied.
    WriteIni("damaged.ini",
             "[krDBGrid1Left]\nLeft=abc\n[krDBGrid1Top]\nTop=40\n[krDBGrid1Width]\nWidth=-5\n"
             "[krDBGrid1Column0]\nFieldname=NAME\nWidth=x1\nColor=\n"
             "[krDBGrid1RowHeight]\nRowHeight=0\n[krDBGrid1TitleHeight]\nTitleHeight=-3\n");
    ASSERT_TRUE(grid->LoadFromIni(dir / "damaged.ini"));
    EXPECT_EQ(grid->GetBoundsRect(), Bounds(5, 40, 300, 200));
    ASSERT_EQ(Fields(), (Strings{"NAME"}));
    TColumn* c = grid->GetColumns()->Items(0);
    // With Width=x1 the exact width is not fixed; the test only requires it to be positive.
    EXPECT_GT(c->GetWidth(), 0);
    // An empty Color leaves the column at the grid's own colour.
    EXPECT_EQ(c->GetColor(), grid->GetColor());
    EXPECT_EQ(grid->GetRowHeight(), 19);
    EXPECT_EQ(grid->GetTitleHeight(), 22);
}

TEST_F(GridIniTest, AMissingFileChangesNothingAndAWriteErrorIsRaised) {
    SetColumns({"NAME", "NUM"});
    grid->SetBounds(5, 6, 300, 200);
    // A bare name looked up in the system directory, a full path and an empty name all fail the
    // same way and leave the layout untouched.
    EXPECT_FALSE(grid->LoadFromIni("MISSING.INI"));
    EXPECT_FALSE(grid->LoadFromIni(dir / "missing.ini"));
    EXPECT_FALSE(grid->LoadFromIni(""));
    EXPECT_EQ(Fields(), (Strings{"NAME", "NUM"}));
    EXPECT_EQ(grid->GetBoundsRect(), Bounds(5, 6, 300, 200));

    // A folder that does not exist makes SaveToIni throw EIniFileException, and no file is left
    // behind.
    EXPECT_THROW(grid->SaveToIni(dir / "no/such/folder/x.ini"), EIniFileException);
    EXPECT_FALSE(FileExists(dir / "no/such/folder/x.ini"));
}

TEST_F(GridIniTest, StreamedGridLoadsItsLayoutAndSavesItWhenDestroyed) {
    // Registration lets ReadComponentFromText create a TkrDBGrid from its class name in the form
    // text.
    RegisterClasses({&TkrDBGrid::StaticClass()});
    const std::string formText =
        "object Form1: TForm\n"
        "  object krDBGrid1: TkrDBGrid\n"
        "    Left = 10\n    Top = 20\n    Width = 300\n    Height = 150\n"
        "    IniFileName = 'LAYOUT'\n    IniAutoLoad = True\n    IniAutoSave = True\n"
        "  end\n"
        "end\n";
    // Nothing saved yet: the streamed layout stands.
    auto first = MakeOwned<TForm>(nullptr);
    ReadComponentFromText(formText, first.get());
    auto* g = dynamic_cast<TkrDBGrid*>(first->FindComponent("krDBGrid1"));
    ASSERT_NE(g, nullptr);
    // The streamed value 'LAYOUT' reads back with ".INI" appended, which is why the file is
    // checked as LAYOUT.INI.
    EXPECT_EQ(g->GetIniFileName(), "LAYOUT.INI");
    EXPECT_EQ(g->GetBoundsRect(), Bounds(10, 20, 300, 150));
    g->SetBounds(30, 40, 350, 180);
    g->GetColumns()->Add()->SetFieldName("CITY");
    g->GetColumns()->Items(0)->SetWidth(90);
    // Destroying the form with IniAutoSave set writes the changed bounds and the CITY column of
    // width 90.
    first.reset();  // saves
    ASSERT_TRUE(FileExists(dir / "LAYOUT.INI"));

    auto second = MakeOwned<TForm>(nullptr);
    // The same form text is streamed again, and IniAutoLoad replaces the streamed bounds (10, 20,
    // 300, 150) with the saved ones.
    ReadComponentFromText(formText, second.get());
    g = dynamic_cast<TkrDBGrid*>(second->FindComponent("krDBGrid1"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetBoundsRect(), Bounds(30, 40, 350, 180));
    ASSERT_EQ(g->GetColumns()->GetCount(), 1);
    EXPECT_EQ(g->GetColumns()->Items(0)->GetFieldName(), "CITY");
    EXPECT_EQ(g->GetColumns()->Items(0)->GetWidth(), 90);
    // With autosave turned off, the 100x100 bounds are never written, so the file still holds
    // Width=350.
    g->SetIniAutoSave(false);
    g->SetBounds(0, 0, 100, 100);
    second.reset();  // not saved again
    auto ini = MakeOwned<TIniFile>(dir / "LAYOUT.INI");
    EXPECT_EQ(ini->ReadInteger("krDBGrid1Width", "Width", -1), 350);

    // A save that fails during destruction is shown, and the grid is still freed whole.
    Application->ClearShownErrors();
    auto third = MakeOwned<TForm>(nullptr);
    auto* h = Create<TkrDBGrid>(third.get());
    h->SetName("krDBGrid1");
    h->SetIniFileName(dir / "no/such/folder/layout");
    h->SetIniAutoSave(true);
    // The failed save does not escape destruction; it is reported once through Application's shown
    // errors.
    EXPECT_NO_THROW(third.reset());
    ASSERT_EQ(Application->ShownErrors().size(), 1u);
    EXPECT_FALSE(FileExists(dir / "no/such/folder/layout.INI"));
}

// ---- moving and sizing with the mouse ----

TEST_F(GridIniTest, LeftPressInACellDragsTheGridAndStillSelectsTheCell) {
    grid->SetAllowDrag(true);
    Note(grid->OnComponentDragging, "Dragging");
    Note(grid->OnComponentPositionChanged, "PositionChanged");
    const TRect cell = grid->CellRect(2, 3);
    const int x = cell.Left + 5, y = cell.Top + 5;
    // Even with dragging allowed, a left press in the cell at column 2, row 3 still selects row 3.
    vt::MouseDown(grid, mbLeft, x, y);
    EXPECT_EQ(grid->GetRow(), 3);
    // The grid moves with the pointer, so a move of (4, 3) takes it from (10, 20) to (14, 23); in
    // grid coordinates the release point (x, y) is the press point again.
    vt::MouseMove(grid, x + 4, y + 3);
    // The grid followed the pointer, which is at the press point of the grid again.
    vt::MouseUp(grid, mbLeft, x, y);
    EXPECT_EQ(grid->GetBoundsRect(), Bounds(14, 23, 400, 250));
    // One drag fires Dragging once and then PositionChanged once.
    EXPECT_EQ(log, (Strings{"Dragging", "PositionChanged"}));

    // Kept inside the parent.
    log.clear();
    vt::MouseDown(grid, mbLeft, x, y);
    // Moving 100 left would place Left at 14 - 100 = -86, which is clamped to 0 inside the parent.
    vt::MouseMove(grid, x - 100, y);
    vt::MouseUp(grid, mbLeft, x - 100, y);
    EXPECT_EQ(grid->GetLeft(), 0);

    // A press and release without a move is no position change.
    log.clear();
    // A press and release with no move fires neither Dragging nor PositionChanged.
    vt::Click(grid, x, y);
    EXPECT_TRUE(log.empty());
}

TEST_F(GridIniTest, NoDragFromTheTitleRowOrAnotherButton) {
    grid->SetAllowDrag(true);
    grid->SetAllowResize(true);
    Note(grid->OnComponentDragging, "Dragging");
    Note(grid->OnComponentPositionChanged, "PositionChanged");
    const TRect title = grid->CellRect(2, 0);
    const TRect cell = grid->CellRect(2, 3);
    struct Case {
        const char* what;
        TMouseButton button;
        int x, y;
    } cases[] = {
        {"title row", mbLeft, title.Left + 5, title.Top + 5},
        {"right button", mbRight, cell.Left + 5, cell.Top + 5},
        {"middle button", mbMiddle, cell.Left + 5, cell.Top + 5},
    };
    for (const Case& c : cases) {
        // The bounds are captured for each case, so every case checks only its own press, move and
        // release.
        const TRect before = grid->GetBoundsRect();
        vt::MouseDown(grid, c.button, c.x, c.y);
        vt::MouseMove(grid, c.x + 6, c.y + 6);
        vt::MouseUp(grid, c.button, c.x + 6, c.y + 6);
        EXPECT_EQ(grid->GetLeft(), before.Left) << c.what;
        EXPECT_EQ(grid->GetTop(), before.Top) << c.what;
        EXPECT_TRUE(log.empty()) << c.what;
        log.clear();
    }
}

TEST_F(GridIniTest, TheCornerZoneSizesTheGrid) {
    grid->SetAllowResize(true);
    int resized = 0;
    grid->OnResize = [&](TObject*) { ++resized; };
    const int w = grid->GetWidth(), h = grid->GetHeight();
    // The corner zone is measured in client coordinates: (cw-5, ch-5) lies inside it and the
    // centre does not.
    const int cw = grid->GetClientWidth(), ch = grid->GetClientHeight();
    vt::MouseMove(grid, cw - 5, ch - 5);
    EXPECT_EQ(grid->GetCursor(), crSizeNWSE);
    vt::MouseMove(grid, cw / 2, ch / 2);
    EXPECT_EQ(grid->GetCursor(), crDefault);

    vt::MouseMove(grid, cw - 5, ch - 5);
    vt::MouseDown(grid, mbLeft, cw - 5, ch - 5);
    // The counter is reset after the press, so it counts only the OnResize calls made while
    // sizing.
    resized = 0;
    // The pointer moves (20, 30) from the press point, so width and height grow by 20 and 30.
    vt::MouseMove(grid, cw + 15, ch + 25);
    EXPECT_EQ(grid->GetWidth(), w + 20);
    EXPECT_EQ(grid->GetHeight(), h + 30);
    EXPECT_EQ(resized, 1);
    // Moving to the same point fires OnResize again (resized becomes 2) but leaves the size
    // unchanged.
    vt::MouseMove(grid, cw + 15, ch + 25);  // the pointer stays: the size stays
    EXPECT_EQ(grid->GetWidth(), w + 20);
    EXPECT_EQ(resized, 2);
    // OnSizeChanged waits for the release, and it fires once however many moves came before.
    EXPECT_EQ(grid->sizeChanges, 0);
    vt::MouseUp(grid, mbLeft, cw + 15, ch + 25);
    EXPECT_EQ(grid->sizeChanges, 1);
    EXPECT_EQ(grid->GetLeft(), 10);  // sizing is not dragging
    EXPECT_EQ(grid->GetCursor(), crDefault);

    // A press on the corner and a release without a move changes no size.
    vt::MouseMove(grid, grid->GetClientWidth() - 5, grid->GetClientHeight() - 5);
    // A click on the corner with no move between press and release leaves sizeChanges at 1.
    vt::Click(grid, grid->GetClientWidth() - 5, grid->GetClientHeight() - 5);
    EXPECT_EQ(grid->sizeChanges, 1);

    // Without AllowResize the corner is an ordinary place.
    grid->SetAllowResize(false);
    vt::MouseMove(grid, grid->GetClientWidth() - 5, grid->GetClientHeight() - 5);
    // With AllowResize off, hovering over the corner no longer shows the sizing cursor.
    EXPECT_NE(grid->GetCursor(), crSizeNWSE);
}

}  // namespace
