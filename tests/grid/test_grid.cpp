// TkrDBGrid over dBase tables with a production index and over engine tables of the stand-in
// engine: the column entries and their form-file property, check/LED and arrow painting,
// toggling check cells, header-click ordering and the 100-step scroll bar.
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "backend/headless.h"
#include "bde/dbftable.h"
#include "data/dbtables.h"
#include "engine/kqmops.h"
#include "engine/krutils.h"
#include "grid/krgrid.h"
#include "kqm/kqm_test_util.h"
#include "kqm/kqtable.h"
#include "platform/controls/controls_test_util.h"
#include "support/tempdir.h"

using namespace vcl;
using namespace win;
using namespace dbv;

namespace {

// A grid that lets the test move a column as the mouse would.
class TMovableGrid : public TkrDBGrid {
    DBV_LOCAL_CLASS(TMovableGrid, TkrDBGrid)
public:
    using TkrDBGrid::TkrDBGrid;
    void Move(int From, int To) { MoveColumn(From, To); }
};

// "nums.dbf": NUM N(6) = 1..count, NAME C(10); tag NUM.
void MakeNums(const dbvtest::TTempDir& dir, int count) {
    bde::TDbfTable::Create(dir / "nums.dbf", {{"NUM", 'N', 6, 0}, {"NAME", 'C', 10, 0}});
    auto t = bde::TDbfTable::Open(dir / "nums.dbf", {.Exclusive = true});
    for (int i = 1; i <= count; ++i) {
        bde::TDbfRecord r(t);
        r.SetNumber(0, i);
        r.SetText(1, "N" + std::to_string(count + 1 - i));
        t->Post(r);
    }
    t->AddTag({"NUM", "NUM", "", false, false});
}

// "flags.dbf": FLAG C(3), ACT L, NAME C(8). ACT of the third record is left empty.
void MakeFlags(const dbvtest::TTempDir& dir) {
    bde::TDbfTable::Create(dir / "flags.dbf", {{"FLAG", 'C', 3, 0}, {"ACT", 'L', 0, 0}, {"NAME", 'C', 8, 0}});
    auto t = bde::TDbfTable::Open(dir / "flags.dbf", {.Exclusive = true});
    struct Row {
        const char* flag;
        int act;  // 1 true, 0 false, -1 empty
    } rows[] = {{"yes", 1}, {"no", 0}, {"x", -1}, {"", 1}, {"YES", 0}};
    for (const Row& row : rows) {
        bde::TDbfRecord r(t);
        r.SetText(0, row.flag);
        if (row.act >= 0) r.SetLogical(1, row.act == 1);
        r.SetText(2, "R");
        t->Post(r);
    }
}

struct GridTest : WinTest {
    static void SetUpTestSuite() {
        static void* module = kqmtest::LoadModule("libKQM32.so");
        (void)module;
    }
    dbvtest::TTempDir dir;
    TForm* form = nullptr;
    TDataSource* source = nullptr;
    TMovableGrid* grid = nullptr;

    void SetUp() override {
        form = NewForm(640, 420);
        source = Create<TDataSource>(form);
        grid = Add<TMovableGrid>(form, 0, 0, 600, 300);
        grid->SetDataSource(source);
        form->Show();
        vt::ProcessMessages();
        grid->SetFocus();
    }
    void TearDown() override {
        WinTest::TearDown();
        if (const kqm::TKqApi* api = kqm::TKqApi::Loaded())
            for (int i = 1; i <= 255; ++i) {
                api->kq_Select(uint16_t(i));
                api->kq_Close();
            }
    }
    template <class T = TTable>
    T* Open(const std::string& file) {
        auto* t = Create<T>(form);
        t->SetDatabaseName(dir.Path());
        t->SetTableName(file);
        t->Open();
        source->SetDataSet(t);
        vt::ProcessMessages();
        return t;
    }
    TVantorColumn* Entry(const std::string& field) { return grid->GetVantorColumnsList()->ReturnColumnOf(field); }
    int RawCol(const std::string& field) {
        for (int i = 0; i < grid->GetColumns()->GetCount(); ++i)
            if (grid->GetColumns()->Items(i)->GetFieldName() == field) return grid->DataToRawColumn(i);
        return -1;
    }
    TPoint CellCentre(int col, int row) {
        TRect r = grid->CellRect(col, row);
        return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    void ClickCell(int col, int row, TMouseButton b = mbLeft) {
        TPoint p = CellCentre(col, row);
        vt::Click(grid, p.X, p.Y, {}, b);
        clock.Advance(1000);  // no double click
    }
    void ClickTitle(const std::string& field) { ClickCell(RawCol(field), 0); }
    int ScrollPos() { return GetScrollPos(grid->GetHandle(), SB_VERT); }
    void Thumb(int pos) { vt::DragScrollThumb(grid, SB_VERT, pos); }
    // Image-list drawings of a paint, as (image index, bounds).
    std::vector<std::pair<int, TRect>> Images() {
        std::vector<std::pair<int, TRect>> out;
        for (const TCanvasOp& op : vt::PaintLog(grid))
            if (op.Kind == ckImageList) out.push_back({int(op.Flags), op.Rect});
        return out;
    }
    std::vector<int> SortArrows() {
        std::vector<int> out;
        for (int i = 0; i < grid->GetVantorColumnsList()->GetCount(); ++i)
            out.push_back(grid->GetVantorColumnsList()->GetVantorColumn(i)->SortArrow);
        return out;
    }
};

}  // namespace

// ---- column model ----

TEST_F(GridTest, EveryColumnGetsAnEntryFoundByNameWithoutCase) {
    kqmtest::MakePeople(dir);
    Open("people.dbf");
    TVantorColumnsList* list = grid->GetVantorColumnsList();
    ASSERT_EQ(list->GetCount(), 6);
    TVantorColumn* e = list->GetVantorColumn(4);
    EXPECT_EQ(e->GetBoundFieldName(), "ACTIVE");
    EXPECT_EQ(e->GetColType(), ctStandard);
    EXPECT_EQ(e->GetCheckBoxType(), cbiCheckBox);
    EXPECT_EQ((std::vector<int>{e->GetOnImageIndex(), e->GetOffImageIndex(), e->GetGrayImageIndex()}),
              (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(list->ColumnOf("active"), 4);
    EXPECT_EQ(list->ColumnOf("MISSING"), -1);
    EXPECT_EQ(list->ReturnColumnOf("missing"), nullptr);
    list->Add()->SetBoundFieldName("Active");
    EXPECT_EQ(list->ColumnOf("ACTIVE"), 4);  // the first of two

    // The image indexes follow the image set.
    e->SetCheckBoxType(cbiLED);
    EXPECT_EQ((std::vector<int>{e->GetOnImageIndex(), e->GetOffImageIndex(), e->GetGrayImageIndex()}),
              (std::vector<int>{0, 1, 2}));
    e->SetCheckBoxType(cbiOther);
    EXPECT_EQ(e->GetOnImageIndex(), 4);

    // Moving the third grid column to the first place moves its entry as well.
    grid->Move(3, 1);
    EXPECT_EQ(grid->GetColumns()->Items(0)->GetFieldName(), "AGE");
    EXPECT_EQ(list->GetVantorColumn(0)->GetBoundFieldName(), "AGE");
    EXPECT_EQ(list->ColumnOf("name"), 1);
    EXPECT_EQ(Entry("AGE"), list->GetVantorColumn(0));

    // A relayout adds nothing for columns that have an entry; nothing removes entries.
    int count = list->GetCount();
    source->GetDataSet()->Close();
    source->GetDataSet()->Open();
    EXPECT_EQ(list->GetCount(), count);
}

TEST_F(GridTest, EntriesGoThroughTheFormFileExactly) {
    RegisterClasses({&TkrDBGrid::StaticClass()});
    TForm* f = NewForm(400, 300);
    auto* g = Add<TkrDBGrid>(f, 0, 0, 300, 200);
    g->SetName("Grid");
    TVantorColumnsList* list = g->GetVantorColumnsList();
    TVantorColumn* a = list->Add();
    a->SetBoundFieldName("ACTIVE");
    a->SetColType(ctCheckBox);
    a->SetCheckOnValue("T;Y;" + std::string(70, 'x'));
    a->SetCheckOffValue("F;N");
    a->SetCheckBoxType(cbiLED);
    a->SetGraphicCenter(true);
    a->SetDataType("Logical field");
    list->Add();  // no field name: not written
    TVantorColumn* b = list->Add();
    b->SetBoundFieldName("NOTES");
    b->SetColType(ctMemo);
    b->SetCheckBoxType(cbiOther);
    b->SetGraphicStretch(true);
    b->SetRichEdit(true);
    b->SetWantTabs(true);
    b->GetStoredPickList()->Add("one");
    b->GetStoredPickList()->Add("two, three");
    b->SetLookupSource("Source2");
    b->SetLookupField("ID");
    b->SetLookupDisplay("TITLE");
    EXPECT_EQ(a->GetCheckOnValue().size(), 64u);
    EXPECT_EQ(a->GetDataType(), "Logical fi");

    std::string text = ComponentToText(f);
    ASSERT_NE(text.find("VantorColumnsList"), std::string::npos) << text;
    TForm* h = NewForm(400, 300);
    ReadComponentFromText(text, h);
    auto* g2 = dynamic_cast<TkrDBGrid*>(h->FindComponent("Grid"));
    ASSERT_NE(g2, nullptr);
    TVantorColumnsList* l2 = g2->GetVantorColumnsList();
    ASSERT_EQ(l2->GetCount(), 2);
    TVantorColumn* a2 = l2->GetVantorColumn(0);
    TVantorColumn* b2 = l2->GetVantorColumn(1);
    EXPECT_EQ(a2->GetBoundFieldName(), "ACTIVE");
    EXPECT_EQ(a2->GetColType(), ctCheckBox);
    EXPECT_EQ(a2->GetCheckOnValue(), a->GetCheckOnValue());
    EXPECT_EQ(a2->GetCheckOffValue(), "F;N");
    EXPECT_EQ(a2->GetCheckBoxType(), cbiLED);
    EXPECT_EQ(a2->GetOnImageIndex(), 0);
    EXPECT_TRUE(a2->GetGraphicCenter());
    EXPECT_FALSE(a2->GetGraphicStretch());
    EXPECT_EQ(a2->GetDataType(), "Logical fi");
    EXPECT_TRUE(g2->GetCheckBoxColumnActive());
    EXPECT_EQ(b2->GetColType(), ctMemo);
    EXPECT_EQ(b2->GetCheckBoxType(), cbiOther);
    EXPECT_EQ(b2->GetOnImageIndex(), 4);  // the check-box images, not the LEDs
    EXPECT_TRUE(b2->GetGraphicStretch());
    EXPECT_TRUE(b2->GetRichEdit());
    EXPECT_TRUE(b2->GetWantTabs());
    EXPECT_EQ(b2->GetStoredPickList()->GetText(), "one\ntwo, three\n");
    EXPECT_EQ(b2->GetLookupSource(), "Source2");
    EXPECT_EQ(b2->GetLookupField(), "ID");
    EXPECT_EQ(b2->GetLookupDisplay(), "TITLE");
    EXPECT_EQ(ComponentToText(h), text);

    // Copies carry every stored setting but not the run-time arrow.
    a2->SortArrow = 1;
    TVantorColumn* c = l2->Add();
    c->Assign(a2);
    EXPECT_EQ(c->GetCheckOnValue(), a2->GetCheckOnValue());
    EXPECT_EQ(c->GetCheckBoxType(), cbiLED);
    EXPECT_EQ(c->SortArrow, -1);

    // Assigning a list replaces the entries by copies.
    g->SetVantorColumnsList(l2);
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetVantorColumn(1)->GetLookupDisplay(), "TITLE");
    EXPECT_EQ(list->GetVantorColumn(0)->SortArrow, -1);
    EXPECT_NE(list->GetVantorColumn(0), a2);

    // Entries without names only: the property holds an empty list and reads back empty.
    list->Clear();
    list->Add();
    text = ComponentToText(f);
    TForm* k = NewForm(400, 300);
    ReadComponentFromText(text, k);
    EXPECT_EQ(dynamic_cast<TkrDBGrid*>(k->FindComponent("Grid"))->GetVantorColumnsList()->GetCount(), 0);
}

TEST_F(GridTest, AStreamBreakingTheValueSequenceFailsTheLoad) {
    RegisterClasses({&TkrDBGrid::StaticClass()});
    TForm* f = NewForm(400, 300);
    auto* g = Add<TkrDBGrid>(f, 0, 0, 300, 200);
    g->SetName("Grid");
    for (const char* n : {"A", "B"}) g->GetVantorColumnsList()->Add()->SetBoundFieldName(n);
    const std::string text = ComponentToText(f);
    size_t second = text.find("'B'");
    ASSERT_NE(second, std::string::npos) << text;
    std::string wrongKind = text;
    wrongKind.replace(second, 3, "5");  // an integer where the name's string belongs
    // The list ends after the second entry's name.
    size_t afterName = second + 3;
    size_t listEnd = text.find(')', afterName);
    std::string early = text.substr(0, afterName) + text.substr(listEnd);
    for (const std::string& bad : {wrongKind, early}) {
        TForm* h = NewForm(400, 300);
        EXPECT_THROW(ReadComponentFromText(bad, h), EReadError) << bad;
        auto* g2 = dynamic_cast<TkrDBGrid*>(h->FindComponent("Grid"));
        ASSERT_NE(g2, nullptr);
        ASSERT_GE(g2->GetVantorColumnsList()->GetCount(), 1);  // what was read stays
        EXPECT_EQ(g2->GetVantorColumnsList()->GetVantorColumn(0)->GetBoundFieldName(), "A");
    }
}

// ---- painting and check cells ----

TEST_F(GridTest, CheckAndLedImagesFollowTheValuesAndSitCentred) {
    MakeFlags(dir);
    Open("flags.dbf");
    TVantorColumn* flag = Entry("FLAG");
    flag->SetColType(ctCheckBox);
    flag->SetCheckOnValue("Y;YES");
    flag->SetCheckOffValue("N;NO");
    TVantorColumn* act = Entry("ACT");
    act->SetColType(ctCheckBox);
    act->SetCheckBoxType(cbiLED);
    int flagCol = RawCol("FLAG"), actCol = RawCol("ACT");
    std::map<int, std::vector<int>> byColumn;  // image indexes top to bottom
    TRect first;
    for (auto& [index, r] : Images()) {
        int col = r.Left < grid->CellRect(actCol, 1).Left ? flagCol : actCol;
        if (col == actCol && byColumn[actCol].empty()) first = r;
        byColumn[col].push_back(index);
    }
    EXPECT_EQ(byColumn[flagCol], (std::vector<int>{4, 5, 6, 6, 4}));
    EXPECT_EQ(byColumn[actCol], (std::vector<int>{0, 1, 1, 0, 1}));
    TRect cell = grid->CellRect(actCol, 1);
    int w = grid->GetColWidths(actCol);
    EXPECT_EQ(first.Left, cell.Right - w + (w - 20) / 2);
    EXPECT_EQ(first.Top, (cell.Top + cell.Bottom - 20) >> 1);

    // The green LED is on the screen there: its centre is neither the window colour nor black.
    std::unique_ptr<TBitmap> shot(RenderControl(grid));
    TColor centre = shot->GetCanvas()->GetPixels(first.Left + 10, first.Top + 10);
    TBitmap led;
    led.LoadFromResourceName("KR_LEDGREENON");
    EXPECT_EQ(ColorToRGB(centre), ColorToRGB(led.GetCanvas()->GetPixels(10, 10)));
}

TEST_F(GridTest, ClicksAndSpaceToggleCheckCells) {
    MakeFlags(dir);
    TTable* t = Open("flags.dbf");
    TVantorColumn* flag = Entry("FLAG");
    flag->SetColType(ctCheckBox);
    flag->SetCheckOnValue("Y;YES");
    flag->SetCheckOffValue("N;NO");
    Entry("ACT")->SetColType(ctCheckBox);
    int flagCol = RawCol("FLAG"), actCol = RawCol("ACT");
    struct Case {
        int row;
        int col;
        std::string field, after;
    } cases[] = {
        {3, flagCol, "FLAG", "Y"},   // undetermined -> the first on text
        {5, flagCol, "FLAG", "N"},   // on -> the first off text
        {3, actCol, "ACT", "True"},  // empty Boolean counts as False
        {1, actCol, "ACT", "False"},
    };
    // The mouse events are raised once per press and release, before the grid acts, for
    // every button.
    std::vector<std::string> events;
    grid->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int, int) {
        events.push_back(std::string(b == mbLeft ? "L" : "R") + "down:" + t->FieldByName("FLAG")->GetAsString());
    };
    grid->OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) {
        events.push_back(b == mbLeft ? "Lup" : "Rup");
    };
    for (const Case& c : cases) {
        ClickCell(c.col, c.row);  // makes the cell current
        std::string before = t->FieldByName(c.field)->GetAsString();
        ClickCell(c.col, c.row, mbRight);
        EXPECT_EQ(t->FieldByName(c.field)->GetAsString(), before) << "a right click never toggles";
        ClickCell(c.col, c.row);
        EXPECT_EQ(t->FieldByName(c.field)->GetAsString(), c.after) << c.field << c.row;
        EXPECT_FALSE(grid->GetEditorMode());
        t->Post();
        if (&c == &cases[0]) {
            EXPECT_EQ(events, (std::vector<std::string>{"Ldown:yes", "Lup", "Rdown:x", "Rup", "Ldown:x", "Lup"}));
        }
    }
    grid->OnMouseDown = nullptr;
    grid->OnMouseUp = nullptr;
    // Space flips the current check cell; typing into a Boolean check cell is refused.
    vt::PressKey(VK_SPACE);
    EXPECT_EQ(t->FieldByName("ACT")->GetAsString(), "True");
    vt::ClearBeepLog();
    vt::TypeText("x");
    EXPECT_EQ(t->FieldByName("ACT")->GetAsString(), "True");
    EXPECT_EQ(vt::BeepLog().size(), 1u);
    t->Cancel();
    // A fast second click toggles again rather than opening the editor.
    TPoint p = CellCentre(actCol, 1);
    EXPECT_FALSE(grid->GetEditorMode());
    vt::Click(grid, p.X, p.Y);
    vt::DoubleClick(grid, p.X, p.Y);
    EXPECT_FALSE(grid->GetEditorMode());
}

TEST_F(GridTest, AnAlwaysShownEditorStaysAwayFromBooleanCheckCellsWhileScrolling) {
    MakeFlags(dir);
    TTable* t = Open("flags.dbf");
    Entry("ACT")->SetColType(ctCheckBox);
    grid->SetOptions(grid->GetOptions() + TDBGridOptions{dgAlwaysShowEditor});
    ClickCell(RawCol("ACT"), 1);
    EXPECT_TRUE(grid->GetCheckBoxColumnActive());
    t->Next();
    EXPECT_FALSE(grid->GetEditorMode());
    ClickCell(RawCol("NAME"), 2);
    EXPECT_FALSE(grid->GetCheckBoxColumnActive());
    t->Next();
    EXPECT_TRUE(grid->GetEditorMode());
}

TEST_F(GridTest, DeletedRecordsAreGreyEvenWhenHighlighted) {
    MakeFlags(dir);
    TTable* t = Open("flags.dbf");
    t->Delete();  // the first record
    t->SetShowDeleted(true);
    t->First();
    grid->SetOptions(grid->GetOptions() + TDBGridOptions{dgAlwaysShowSelection});
    int nameCol = RawCol("NAME");
    ClickCell(nameCol, 1);
    auto brushAt = [&](int row) {
        TRect cell = grid->CellRect(nameCol, row);
        TColor brush = clNone;
        for (const TCanvasOp& op : vt::PaintLog(grid))
            if (op.Kind == ckTextRect && op.Rect == cell) brush = op.BrushColor;
        return brush;
    };
    EXPECT_EQ(brushAt(1), clHighlight);
    grid->SetGrayDeleted(true);
    EXPECT_EQ(brushAt(1), TColor(8421504));
    EXPECT_NE(brushAt(2), TColor(8421504));
}

TEST_F(GridTest, RowAndTitleHeightsSurviveRelayoutsAndFollowTheirFonts) {
    kqmtest::MakePeople(dir);
    TTable* t = Open("people.dbf");
    EXPECT_EQ(grid->GetTitleHeight(), 17);
    EXPECT_EQ(grid->GetRowHeight(), 17);
    grid->SetRowHeight(25);
    grid->SetTitleHeight(30);
    t->Close();
    t->Open();
    EXPECT_EQ(grid->GetRowHeight(), 25);
    EXPECT_EQ(grid->GetRowHeights(1), 25);
    EXPECT_EQ(grid->GetTitleHeight(), 30);
    // Without the title row the title height cannot be set.
    grid->SetOptions(grid->GetOptions() - TDBGridOptions{dgTitles});
    grid->SetTitleHeight(40);
    grid->SetOptions(grid->GetOptions() + TDBGridOptions{dgTitles});
    EXPECT_EQ(grid->GetTitleHeight(), 30);
    // A bigger grid font: the new natural row height, the same title height.
    grid->GetFont()->SetSize(grid->GetFont()->GetSize() * 3);
    EXPECT_GT(grid->GetRowHeight(), 25);
    EXPECT_EQ(grid->GetTitleHeight(), 30);
    // A bigger title font: the new natural title height, kept from then on.
    grid->GetTitleFont()->SetSize(grid->GetTitleFont()->GetSize() * 4);
    int title = grid->GetTitleHeight();
    EXPECT_GT(title, 30);
    t->Close();
    t->Open();
    EXPECT_EQ(grid->GetTitleHeight(), title);
}

TEST_F(GridTest, ColumnTitleFontsFollowTheTitleFontUntilSetThemselves) {
    kqmtest::MakePeople(dir);
    Open("people.dbf");
    TColumnTitle* first = grid->GetColumns()->Items(0)->GetTitle();
    TColumnTitle* second = grid->GetColumns()->Items(1)->GetTitle();
    grid->GetTitleFont()->SetColor(clNavy);
    EXPECT_EQ(second->GetFont()->GetColor(), clNavy);
    // A column's own title font: the title row takes its natural height and keeps it through
    // relayouts; the caption is painted in that font.
    int before = grid->GetTitleHeight();
    second->GetFont()->SetSize(second->GetFont()->GetSize() * 3);
    int title = grid->GetTitleHeight();
    EXPECT_GT(title, before);
    grid->SetColWidths(2, 90);
    grid->SetRowHeight(20);
    EXPECT_EQ(grid->GetTitleHeight(), title);
    const std::string caption = second->GetCaption();
    int painted = 0;
    for (const TCanvasOp& op : vt::PaintLog(grid))
        if ((op.Kind == ckTextRect || op.Kind == ckTextOut) && op.Text == caption) {
            EXPECT_EQ(op.FontHeight, second->GetFont()->GetHeight());
            ++painted;
        }
    EXPECT_EQ(painted, 1);
    // Later changes of the title font reach the other columns only.
    grid->GetTitleFont()->SetColor(clMaroon);
    EXPECT_EQ(first->GetFont()->GetColor(), clMaroon);
    EXPECT_EQ(second->GetFont()->GetColor(), clNavy);
    EXPECT_TRUE(second->IsFontStored());
    EXPECT_FALSE(first->IsFontStored());
}

// ---- header ordering ----

TEST_F(GridTest, TitleClicksOrderByTheColumnsIndexAndShowTheArrow) {
    kqmtest::MakePeople(dir);
    TTable* t = Open("people.dbf");
    grid->SetHeaderClick(true);
    ClickTitle("NAME");
    EXPECT_EQ(t->GetIndexName(), "NAME");
    EXPECT_EQ(Entry("NAME")->SortArrow, 1);
    t->First();
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "Adams");
    // The down arrow is drawn at the right end of the title cell.
    TRect title = grid->CellRect(RawCol("NAME"), 0);
    std::vector<std::pair<int, TRect>> images = Images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].first, 1);
    EXPECT_EQ(images[0].second.Right, title.Right);
    EXPECT_EQ(images[0].second.Top, (title.Top + title.Bottom - 16) >> 1);

    // The pressed title is painted sunken with its caption shifted, the released one raised.
    auto frames = [&](int col) {
        std::vector<std::pair<TColor, TColor>> out;
        TRect cell = grid->CellRect(col, 0);
        for (const TCanvasOp& op : vt::PaintLog(grid))
            if (op.Kind == ckFrame3D && op.Rect == cell) out.push_back({op.PenColor, op.BrushColor});
        return out;
    };
    int nameCol = RawCol("NAME");
    TPoint at = CellCentre(nameCol, 0);
    vt::MouseDown(grid, mbLeft, at.X, at.Y);
    EXPECT_EQ(frames(nameCol), (std::vector<std::pair<TColor, TColor>>{{clBtnShadow, clBtnHighlight}}));
    EXPECT_EQ(frames(RawCol("CITY")).size(), 0u);
    vt::MouseUp(grid, mbLeft, at.X, at.Y);
    EXPECT_TRUE(frames(nameCol).empty());
    clock.Advance(1000);

    // A second click on a plain table keeps the order and the arrow.
    ClickTitle("NAME");
    EXPECT_EQ(t->GetIndexName(), "NAME");
    EXPECT_EQ(Entry("NAME")->SortArrow, 1);
    // CITY's tag is keyed on the field; BORN has none, which changes nothing.
    ClickTitle("CITY");
    EXPECT_EQ(t->GetIndexName(), "CITYD");
    EXPECT_EQ(SortArrows(), (std::vector<int>{-1, 1, -1, -1, -1, -1}));
    ClickTitle("BORN");
    EXPECT_EQ(t->GetIndexName(), "CITYD");
    EXPECT_EQ(Entry("CITY")->SortArrow, 1);
    // Pressing one title and releasing over another orders by the second (with column moving
    // off: otherwise that drag moves the column and is no click).
    grid->SetOptions(grid->GetOptions() - TDBGridOptions{dgColumnResize});
    TPoint a = CellCentre(RawCol("NAME"), 0), b = CellCentre(RawCol("AGE"), 0);
    vt::MouseDown(grid, mbLeft, a.X, a.Y);
    vt::MouseMove(grid, b.X, b.Y, {ssLeft});
    vt::MouseUp(grid, mbLeft, b.X, b.Y);
    EXPECT_EQ(t->GetIndexName(), "AGE");
    // An order set by code clears the arrows on the next dataset change.
    t->SetIndexName("NAME");
    EXPECT_EQ(Entry("AGE")->SortArrow, -1);
    // The indicator's title goes back to the natural order without arrows.
    ClickTitle("AGE");
    ClickCell(0, 0);
    EXPECT_EQ(t->GetIndexName(), "");
    EXPECT_EQ(SortArrows(), std::vector<int>(6, -1));
    EXPECT_TRUE(Images().empty());

    // With OnHeaderClick assigned only the event runs.
    std::vector<std::string> clicked;
    grid->OnHeaderClick = [&](TObject*, TColumn* c) { clicked.push_back(c->GetFieldName()); };
    ClickTitle("NAME");
    EXPECT_EQ(clicked, (std::vector<std::string>{"NAME"}));
    EXPECT_EQ(t->GetIndexName(), "");
    EXPECT_EQ(Entry("NAME")->SortArrow, -1);
}

TEST_F(GridTest, ArrowsFollowTheOrderAgainAfterSettingTheIndexFailed) {
    kqmtest::MakePeople(dir);
    TTable* t = Open("people.dbf");
    grid->SetHeaderClick(true);
    t->Edit();
    t->FieldByName("AGE")->SetAsInteger(41);
    t->BeforePost = [](TDataSet*) { throw EDatabaseError("refused"); };
    EXPECT_THROW(grid->OrderByColumn(grid->GetColumns()->Items(0)), EDatabaseError);
    EXPECT_TRUE(grid->GetArrowSyncEnabled());
    t->BeforePost = nullptr;
    t->Cancel();
    ASSERT_TRUE(grid->OrderByColumn(grid->GetColumns()->Items(0)));
    EXPECT_EQ(Entry("NAME")->SortArrow, 1);
    t->SetIndexName("AGE");  // the arrow link sees the new order
    EXPECT_EQ(Entry("NAME")->SortArrow, -1);
}

TEST_F(GridTest, SecondClickOnAnEngineTableReversesTheOrder) {
    kqmtest::MakePeople(dir);
    auto* t = Open<kqm::TKqTable>("people.dbf");
    ASSERT_TRUE(krIsHalcyra(t));
    grid->SetHeaderClick(true);
    auto firstName = [&] {
        t->First();
        return t->FieldByName("NAME")->GetAsString();
    };
    ClickTitle("NAME");
    EXPECT_EQ(Entry("NAME")->SortArrow, 1);
    EXPECT_EQ(firstName(), "Adams");
    ClickTitle("NAME");
    EXPECT_EQ(Entry("NAME")->SortArrow, 0);
    EXPECT_EQ(t->GetIndexName(), "NAME");
    EXPECT_EQ(firstName(), "Young");
    // The up arrow stays over the reversed order, also after the dataset changed.
    ASSERT_EQ(Images().size(), 1u);
    EXPECT_EQ(Images().at(0).first, 0);
    ClickTitle("NAME");
    EXPECT_EQ(Entry("NAME")->SortArrow, 1);
    EXPECT_EQ(firstName(), "Adams");
}

// ---- scroll bar ----

TEST_F(GridTest, DbaseScrollBarUsesRecordNumbersInNaturalOrder) {
    MakeNums(dir, 200);
    TTable* t = Open("nums.dbf");
    EXPECT_EQ(ScrollPos(), 0);
    t->MoveBy(49);
    EXPECT_EQ(ScrollPos(), 25);
    t->Last();
    EXPECT_EQ(ScrollPos(), 99);
    struct Case {
        int thumb, record;
    } cases[] = {{50, 100}, {1, 1}, {0, 1}, {99, 200}, {2, 4}, {33, 66}};
    for (const Case& c : cases) {
        Thumb(c.thumb);
        EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), c.record) << c.thumb;
    }
    // Under an index the middle is 49 and only the five coarse thumb positions move.
    t->SetIndexName("NUM");
    t->First();
    t->MoveBy(10);
    EXPECT_EQ(ScrollPos(), 49);
    Thumb(50);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 11);
    Thumb(4);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 200);
    Thumb(0);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 1);
}

TEST_F(GridTest, EngineScrollBarUsesTheEnginesRecordAndOrderPositions) {
    MakeNums(dir, 10);
    auto* t = Open<kqm::TKqTable>("nums.dbf");
    t->MoveBy(2);
    EXPECT_EQ(ScrollPos(), 30);
    Thumb(50);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 5);
    // Ordered: the engine's order position of the current record, in percent, + 1.
    auto orderPos = [&] {
        t->UpdateCursorPos();
        TKQMWorkArea guard(t);
        return krOrderPosGet();
    };
    t->SetIndexName("NUM");
    t->First();
    t->MoveBy(4);
    EXPECT_EQ(ScrollPos(), int(std::nearbyint(orderPos() * 100)) + 1);
    Thumb(80);
    EXPECT_NEAR(orderPos(), 0.8, 0.12);
    EXPECT_EQ(ScrollPos(), int(std::nearbyint(orderPos() * 100)) + 1);
    Thumb(99);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 10);
    EXPECT_EQ(ScrollPos(), 99);
}

// ---- memo and picture cells ----

namespace {

// "pics.dbf": NAME C(8), NOTES M, PIC G. Record 1: a 300-character note and a 6 x 4 red
// bitmap; record 2: bytes that are no picture.
void MakePics(const dbvtest::TTempDir& dir, std::string& note) {
    bde::TDbfTable::Create(dir / "pics.dbf", {{"NAME", 'C', 8, 0}, {"NOTES", 'M', 0, 0}, {"PIC", 'G', 10, 0}});
    auto t = bde::TDbfTable::Open(dir / "pics.dbf", {.Exclusive = true});
    note.clear();
    while (note.size() < 300) note += "word" + std::to_string(note.size() % 10) + " ";
    note.resize(300);
    TBitmap red;
    red.SetPixelFormat(pf24bit);
    red.SetSize(6, 4);
    red.GetCanvas()->GetBrush()->SetColor(clRed);
    red.GetCanvas()->FillRect(Rect(0, 0, 6, 4));
    bde::TDbfRecord r(t);
    r.SetText(0, "one");
    r.SetMemo(1, note);
    r.SetMemoRaw(2, red.SaveToBytes());
    t->Post(r);
    bde::TDbfRecord s(t);
    s.SetText(0, "two");
    s.SetMemoRaw(2, "no picture here");
    t->Post(s);
}

}  // namespace

TEST_F(GridTest, MemoTextAndPicturesArePaintedInsideTheirCells) {
    std::string note;
    MakePics(dir, note);
    Open("pics.dbf");
    grid->GetColumns()->SetState(csCustomized);  // fixed widths for the pixel checks
    grid->GetColumns()->Items(2)->SetWidth(60);
    int notesCol = RawCol("NOTES"), picCol = RawCol("PIC");
    TRect memoCell = grid->CellRect(notesCol, 1);
    auto memoText = [&] {
        for (const TCanvasOp& op : vt::PaintLog(grid))
            if (op.Kind == ckDrawText && op.Rect.Left == memoCell.Left + 1) return op;
        return TCanvasOp{};
    };
    EXPECT_TRUE(memoText().Text.empty());  // a plain column writes the display text
    grid->SetAutoBlob(true);
    TCanvasOp op = memoText();
    EXPECT_EQ(op.Text, note.substr(0, 255));
    EXPECT_EQ(op.Rect, Rect(memoCell.Left + 1, memoCell.Top + 1, memoCell.Right - 1, memoCell.Bottom - 1));
    EXPECT_TRUE(op.Flags & DT_WORDBREAK);

    TVantorColumn* pic = Entry("PIC");
    pic->SetColType(ctGraphic);
    TRect cell = grid->CellRect(picCol, 1);
    auto isRed = [&](int x, int y) {
        std::unique_ptr<TBitmap> shot(RenderControl(grid));
        return ColorToRGB(shot->GetCanvas()->GetPixels(x, y)) == ColorToRGB(clRed);
    };
    int cx = cell.Left + (cell.Width() - 6) / 2, cy = cell.Top + (cell.Height() - 4) / 2;
    // Top-left and clipped, centred at its own size, stretched over the cell.
    EXPECT_TRUE(isRed(cell.Left, cell.Top));
    EXPECT_FALSE(isRed(cx + 3, cy + 2));
    pic->SetGraphicCenter(true);
    EXPECT_TRUE(isRed(cx, cy));
    EXPECT_TRUE(isRed(cx + 5, cy + 3));
    EXPECT_FALSE(isRed(cell.Left, cell.Top));
    EXPECT_FALSE(isRed(cx - 1, cy));
    pic->SetGraphicStretch(true);
    EXPECT_TRUE(isRed(cell.Left, cell.Top));
    EXPECT_TRUE(isRed(cell.Right - 1, cell.Bottom - 1));
    // The record whose blob holds no picture paints an empty cell and the grid goes on.
    TRect bad = grid->CellRect(picCol, 2);
    EXPECT_FALSE(isRed(bad.Left + 1, bad.Top + 1));
    bool secondName = false;
    for (const TCanvasOp& o : vt::PaintLog(grid)) secondName |= o.Kind == ckTextRect && o.Text == "two";
    EXPECT_TRUE(secondName);
}

TEST_F(GridTest, DroppedAtDesignTimeItTakesADataSourceNoOtherGridUses) {
    TForm* f = NewForm(300, 200);
    auto* a = Create<TDataSource>(f);
    auto* b = Create<TDataSource>(f);
    EXPECT_EQ(Create<TkrDBGrid>(f)->GetDataSource(), nullptr);  // at run time: none
    f->SetDesigning(true);
    auto* first = Create<TkrDBGrid>(f);
    auto* second = Create<TkrDBGrid>(f);
    auto* third = Create<TkrDBGrid>(f);  // both used: the last one is taken again
    f->SetDesigning(false);
    EXPECT_EQ(first->GetDataSource(), a);
    EXPECT_EQ(second->GetDataSource(), b);
    EXPECT_EQ(third->GetDataSource(), b);
}

TEST_F(GridTest, LineArrowsMoveOneRecordAndDropAnUntouchedInsert) {
    MakeNums(dir, 30);
    TTable* t = Open("nums.dbf");
    auto line = [&](int code) { grid->Perform(WM_VSCROLL, WPARAM(code), 0); };
    line(SB_LINEDOWN);
    line(SB_LINEDOWN);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 3);
    line(SB_LINEUP);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 2);
    line(SB_BOTTOM);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 30);
    t->Append();  // untouched: the arrow drops it
    line(SB_LINEDOWN);
    EXPECT_EQ(t->GetState(), dsBrowse);
    EXPECT_EQ(t->GetRecordCount(), 30);
    line(SB_TOP);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 1);
    line(SB_PAGEDOWN);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 1 + grid->GetVisibleRowCount());
}
