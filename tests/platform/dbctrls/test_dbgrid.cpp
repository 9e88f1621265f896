// TDBGrid: default and customised columns, painting through the buffer window, scrolling and
// editing over real dBase tables.
#include "dbctrls/dbgrids.h"
#include "controls/edit.h"
#include "dbctrls/dblookup.h"
#include "dbctrls_test_util.h"

#include <map>
#include <set>

using namespace vcl;
using namespace win;

namespace {

// "people.dbf": NAME C(10) = P001.., NUM N(6) = i.
void MakePeople(const dbvtest::TTempDir& dir, int count) {
    bde::TDbfTable::Create(dir / "people.dbf", {{"NAME", 'C', 10}, {"NUM", 'N', 6}});
    auto t = bde::TDbfTable::Open(dir / "people.dbf", {.Exclusive = true});
    for (int i = 1; i <= count; ++i) {
        bde::TDbfRecord r(t);
        char name[16];
        std::snprintf(name, sizeof name, "P%03d", i);
        r.SetText(0, name);
        r.SetNumber(1, i);
        t->Post(r);
    }
}

struct DBGridTest : dbctest::DBCtrlTest {
    TDBGrid* grid = nullptr;
    void SetUp() override {
        dbctest::DBCtrlTest::SetUp();
        grid = Add<TDBGrid>(form, 0, 0, 480, 300);
        grid->SetDataSource(source);
        vt::ProcessMessages();
    }
    // The texts painted in the data area, row by row ("|" between cells, "/" between rows).
    std::string PaintedRows(TCustomDBGrid* g = nullptr) {
        g = g ? g : grid;
        TCanvasLog log = vt::PaintLog(g);
        std::map<int, std::map<int, std::string>> cells;
        int titleBottom = g->GetTitleOffset() ? g->CellRect(1, 0).Bottom : 0;
        for (const TCanvasOp& op : log)
            if ((op.Kind == ckTextRect || op.Kind == ckTextOut) && op.Rect.Top >= titleBottom)
                cells[op.Rect.Top][op.Rect.Left] = op.Text;
        std::string out;
        for (auto& [top, row] : cells) {
            if (!out.empty()) out += "/";
            std::string line;
            for (auto& [left, text] : row) line += (line.empty() ? "" : "|") + text;
            out += line;
        }
        return out;
    }
    TTable* OpenPeople(int count) {
        MakePeople(dir, count);
        auto* t = Create<TTable>(form);
        t->SetDatabaseName(dir.Path());
        t->SetTableName("people.dbf");
        t->Open();
        source->SetDataSet(t);
        vt::ProcessMessages();
        return t;
    }
    std::vector<std::string> ColumnFields() {
        std::vector<std::string> out;
        for (int i = 0; i < grid->GetColumns()->GetCount(); ++i)
            out.push_back(grid->GetColumns()->Items(i)->GetFieldName());
        return out;
    }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(DBGridTest, DefaultColumnsFollowTheDatasetsFields) {
    TDBGridColumns* cols = grid->GetColumns();
    EXPECT_EQ(cols->GetState(), csDefault);
    EXPECT_EQ(ColumnFields(), (Strings{"NAME", "QTY", "PRICE", "PAID", "KIND", "NOTES"}));
    EXPECT_EQ(grid->GetColCount(), 7);  // indicator + six
    EXPECT_EQ(cols->Items(1)->GetField(), table->FieldByName("QTY"));
    EXPECT_FALSE(cols->Items(0)->IsStored());
    // A field made invisible loses its column; closing the dataset drops them all.
    table->FieldByName("KIND")->SetVisible(false);
    EXPECT_EQ(ColumnFields(), (Strings{"NAME", "QTY", "PRICE", "PAID", "NOTES"}));
    table->Close();
    EXPECT_EQ(cols->GetCount(), 0);
    table->Open();  // new default fields, all visible
    EXPECT_EQ(cols->GetCount(), 6);
}

TEST_F(DBGridTest, PaintingWalksTheBufferWindowWithoutMovingTheDataset) {
    int scrolls = 0;
    table->AfterScroll = [&](TDataSet*) { ++scrolls; };
    table->Next();  // Pear is current
    scrolls = 0;
    std::string rows = PaintedRows();
    EXPECT_NE(rows.find("Apple|3|1.25|True|A|"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Pear|7|2.5|False|B"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Plum|0|0.75|True|C"), std::string::npos) << rows;
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Pear");
    EXPECT_EQ(grid->GetRow(), 2);
}

TEST_F(DBGridTest, UserColumnsAreCustomisedAndKeepTheirSettings) {
    TDBGridColumns* cols = grid->GetColumns();
    TColumn* c = cols->Add();
    // The user's column replaces the grid's own columns.
    EXPECT_EQ(cols->GetState(), csCustomized);
    EXPECT_EQ(cols->GetCount(), 1);
    c->SetFieldName("PRICE");
    TColumn* d = cols->Add();
    d->SetFieldName("name");  // field names match without case
    EXPECT_EQ(d->GetField(), table->FieldByName("NAME"));
    EXPECT_EQ(grid->GetColCount(), 3);
    // Defaults follow the field and the grid until a value is set on the column.
    TField* price = table->FieldByName("PRICE");
    EXPECT_EQ(c->GetAlignment(), taRightJustify);
    EXPECT_EQ(c->GetTitle()->GetCaption(), "PRICE");
    price->SetDisplayLabel("Price");
    EXPECT_EQ(c->GetTitle()->GetCaption(), "Price");
    EXPECT_FALSE(c->GetReadOnly());
    price->SetReadOnly(true);
    EXPECT_TRUE(c->GetReadOnly());
    c->SetReadOnly(false);  // assigned: the column's own value from now on
    EXPECT_TRUE(c->GetAssignedValues().Contains(cvReadOnly));
    EXPECT_FALSE(c->GetReadOnly());
    grid->SetColor(clYellow);
    EXPECT_EQ(c->GetColor(), clYellow);
    c->SetColor(clAqua);
    grid->SetColor(clWhite);
    EXPECT_EQ(c->GetColor(), clAqua);
    grid->GetFont()->SetSize(12);
    EXPECT_EQ(c->GetFont()->GetSize(), 12);
    grid->GetTitleFont()->SetStyle({fsBold});
    EXPECT_TRUE(c->GetTitle()->GetFont()->GetStyle().Contains(fsBold));
    c->SetWidth(120);
    EXPECT_EQ(grid->GetColWidths(1), 120);
    c->RestoreDefaults();
    EXPECT_TRUE(c->GetReadOnly());
    EXPECT_EQ(c->GetColor(), clWhite);
    EXPECT_NE(c->GetWidth(), 120);
    // Columns survive a close; back to the default state they follow the fields again.
    table->Close();
    EXPECT_EQ(cols->GetCount(), 2);
    EXPECT_EQ(c->GetField(), nullptr);
    table->Open();
    EXPECT_EQ(c->GetField(), table->FieldByName("PRICE"));
    cols->SetState(csDefault);
    EXPECT_EQ(ColumnFields(), (Strings{"NAME", "QTY", "PRICE", "PAID", "KIND", "NOTES"}));
    cols->RebuildColumns();
    EXPECT_EQ(cols->GetState(), csCustomized);
    EXPECT_EQ(cols->GetCount(), 6);
}

TEST_F(DBGridTest, HiddenColumnsAndColumnMovesMapRawToDataColumns) {
    TDBGridColumns* cols = grid->GetColumns();
    cols->RebuildColumns();
    cols->Items(1)->SetVisible(false);  // QTY
    EXPECT_EQ(grid->GetColCount(), 6);
    EXPECT_EQ(grid->RawToDataColumn(1), 0);
    EXPECT_EQ(grid->RawToDataColumn(2), 2);
    EXPECT_EQ(grid->DataToRawColumn(1), -1);
    EXPECT_EQ(grid->GetFields(1), table->FieldByName("PRICE"));
    std::string rows = PaintedRows();
    EXPECT_EQ(rows.find("|3|"), std::string::npos) << rows;
    // Moving grid column 3 (PAID) to the first place moves its column.
    std::vector<std::pair<int, int>> moved;
    grid->OnColumnMoved = [&](TObject*, int from, int to) { moved.emplace_back(from, to); };
    struct TMover : TDBGrid {
        static void Move(TCustomGrid* g, int from, int to) {
            auto step = &TMover::MoveColumn;  // the protected step, reached on the grid itself
            (g->*step)(from, to);
        }
    };
    TMover::Move(grid, 3, 1);
    EXPECT_EQ(ColumnFields(), (Strings{"PAID", "NAME", "QTY", "PRICE", "KIND", "NOTES"}));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], std::make_pair(3, 0));
    EXPECT_EQ(grid->GetFields(0), table->FieldByName("PAID"));
    // A width set on the grid column (as sizing with the mouse does) stays with its column.
    grid->SetColWidths(2, 150);  // NAME
    EXPECT_EQ(cols->Items(1)->GetWidth(), 150);
    EXPECT_TRUE(cols->Items(1)->IsWidthStored());
    grid->LayoutChanged();
    EXPECT_EQ(grid->GetColWidths(2), 150);
}

TEST_F(DBGridTest, TheLinkAsksForAWindowOfTheVisibleRows) {
    TTable* people = OpenPeople(200);
    int visible = grid->GetVisibleRowCount();
    ASSERT_GT(visible, 5);
    EXPECT_EQ(grid->GetDataLink()->GetBufferCount(), visible);
    EXPECT_EQ(grid->GetRowCount(), visible + 1);
    std::string rows = PaintedRows();
    EXPECT_EQ(rows.substr(0, 15), "P001|1/P002|2/P");
    // A page down moves the dataset by the visible rows and the window with it.
    grid->SetFocus();
    vt::PressKey(VK_NEXT);
    EXPECT_EQ(people->FieldByName("NUM")->GetAsInteger(), 1 + visible);
    EXPECT_EQ(grid->GetRow(), visible);  // the last row of the window
    rows = PaintedRows();
    EXPECT_EQ(rows.substr(rows.rfind('/') + 1), "P" + std::string(visible + 1 < 100 ? "0" : "") +
                                                     std::to_string(visible + 1) + "|" +
                                                     std::to_string(visible + 1));
    // The wheel moves one record per notch; the arrows move the current row.
    vt::MouseWheel(-WHEEL_DELTA);
    EXPECT_EQ(people->FieldByName("NUM")->GetAsInteger(), 2 + visible);
    vt::MouseWheel(2 * WHEEL_DELTA);
    EXPECT_EQ(people->FieldByName("NUM")->GetAsInteger(), visible);
    vt::PressKey(VK_UP);
    EXPECT_EQ(people->FieldByName("NUM")->GetAsInteger(), visible - 1);
    vt::PressKey(VK_HOME, {ssCtrl});
    EXPECT_EQ(people->FieldByName("NUM")->GetAsInteger(), 1);
    EXPECT_EQ(grid->GetRow(), 1);
    vt::PressKey(VK_END, {ssCtrl});
    EXPECT_EQ(people->FieldByName("NUM")->GetAsInteger(), 200);
    EXPECT_EQ(grid->GetRow(), visible);
    // The bar: at the end, at the beginning, in between.
    EXPECT_EQ(win::GetScrollPos(grid->GetHandle(), SB_VERT), 4);
    people->First();
    EXPECT_EQ(win::GetScrollPos(grid->GetHandle(), SB_VERT), 0);
    people->MoveBy(50);
    EXPECT_EQ(win::GetScrollPos(grid->GetHandle(), SB_VERT), 2);
    // A taller grid asks for more buffers.
    grid->SetHeight(grid->GetHeight() + 5 * grid->GetDefaultRowHeight());
    EXPECT_GT(grid->GetDataLink()->GetBufferCount(), visible);
}

TEST_F(DBGridTest, TypingEditsEnterPostsEscapeCancels) {
    grid->SetFocus();
    TField* name = table->FieldByName("NAME");
    // Typing starts an edit of the record; Enter writes the text and posts.
    vt::TypeText("Quince");
    EXPECT_TRUE(grid->GetEditorMode());
    EXPECT_EQ(table->GetState(), dsEdit);
    EXPECT_EQ(grid->GetInplaceEditor()->GetText(), "Quince");
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_FALSE(grid->GetEditorMode());
    EXPECT_EQ(name->GetAsString(), "Quince");
    EXPECT_EQ(VarToStr(Stored("NAME", 1)), "Quince");
    // Escape once takes back the typed text, twice cancels the record's edit.
    vt::PressKey(VK_RIGHT);  // QTY
    vt::TypeText("42");
    EXPECT_EQ(table->GetState(), dsEdit);
    vt::PressKey(VK_ESCAPE);
    EXPECT_EQ(table->GetState(), dsEdit);
    EXPECT_EQ(grid->GetInplaceEditor()->GetText(), "3");
    vt::PressKey(VK_ESCAPE);
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(table->FieldByName("QTY")->GetAsInteger(), 3);
    // A letter is no number: the editor refuses it.
    vt::TypeText("x");
    EXPECT_NE(table->GetState(), dsEdit);
    // Moving to another row posts what was typed.
    vt::TypeText("9");
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(Stored("QTY", 1), Variant(int64_t(9)));
}

TEST_F(DBGridTest, InsertAndDeleteKeys) {
    grid->SetFocus();
    vt::PressKey(VK_INSERT);
    EXPECT_EQ(table->GetState(), dsInsert);
    // Leaving an untouched new record drops it.
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(table->GetRecordCount(), 3);
    // Down from the last record appends one; typed values post with Enter.
    table->Last();
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(table->GetState(), dsInsert);
    vt::TypeText("Fig");
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(table->GetRecordCount(), 4);
    EXPECT_EQ(VarToStr(Stored("NAME", 4)), "Fig");
    // Ctrl+Delete asks first; Cancel keeps the record, OK deletes it.
    vt::ClearMessageBoxLog();
    vt::ExpectMessageBox(mrCancel);
    vt::PressKey(VK_DELETE, {ssCtrl});
    ASSERT_EQ(vt::MessageBoxLog().size(), 1u);
    EXPECT_EQ(vt::MessageBoxLog()[0].Text, "Delete record?");
    EXPECT_EQ(vt::MessageBoxLog()[0].Kind, mtConfirmation);
    EXPECT_EQ(table->GetRecordCount(), 4);
    vt::ExpectMessageBox(mrOk);
    vt::PressKey(VK_DELETE, {ssCtrl});
    EXPECT_EQ(table->GetRecordCount(), 3);
    // Without the option there is no question; a read-only grid deletes nothing.
    grid->SetOptions(grid->GetOptions() - TDBGridOptions{dgConfirmDelete});
    grid->SetReadOnly(true);
    vt::PressKey(VK_DELETE, {ssCtrl});
    vt::PressKey(VK_INSERT);
    EXPECT_EQ(table->GetRecordCount(), 3);
    EXPECT_EQ(table->GetState(), dsBrowse);
    grid->SetReadOnly(false);
    vt::PressKey(VK_DELETE, {ssCtrl});
    EXPECT_EQ(table->GetRecordCount(), 2);
    EXPECT_EQ(vt::MessageBoxLog().size(), 2u);
}

TEST_F(DBGridTest, ClicksMoveTheCurrentCellAndASecondClickEdits) {
    grid->SetFocus();
    std::vector<std::string> events;
    grid->OnColExit = [&](TObject*) { events.push_back("exit"); };
    grid->OnColEnter = [&](TObject*) { events.push_back("enter"); };
    grid->OnCellClick = [&](TColumn* c) { events.push_back("cell " + c->GetFieldName()); };
    grid->OnTitleClick = [&](TColumn* c) { events.push_back("title " + c->GetFieldName()); };
    TRect r = grid->CellRect(2, 3);  // QTY of Plum
    vt::Click(grid, r.Left + 5, r.Top + 5);
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Plum");
    EXPECT_EQ(grid->GetSelectedField(), table->FieldByName("QTY"));
    EXPECT_FALSE(grid->GetEditorMode());
    vt::Click(grid, r.Left + 5, r.Top + 5);
    EXPECT_TRUE(grid->GetEditorMode());
    TRect t = grid->CellRect(1, 0);
    vt::Click(grid, t.Left + 5, t.Top + 5);
    // The second release lands on the editor the press opened: no cell click.
    EXPECT_EQ(events, (Strings{"exit", "enter", "cell QTY", "title NAME"}));
}

TEST_F(DBGridTest, PickListDropsDownAndWritesTheChosenText) {
    TColumn* kind = grid->GetColumns()->Add();
    kind->SetFieldName("KIND");
    kind->GetPickList()->SetText("A\nB\nC");
    grid->SetFocus();
    vt::PressKey(VK_F2);
    auto* editor = dynamic_cast<TDBGridInplaceEdit*>(grid->GetInplaceEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetEditStyle(), esPickList);
    vt::PressKey(VK_DOWN, {ssAlt});
    ASSERT_TRUE(editor->GetListVisible());
    TPopupListbox* list = editor->GetPickList();
    // Three lines under seven drop-down rows: three rows high; the field's value selected.
    EXPECT_EQ(list->GetHeight(), 3 * list->GetItemHeight() + 4);
    EXPECT_EQ(list->GetItemIndex(), 0);
    EXPECT_EQ(list->GetTop(), editor->ClientToScreen({0, 0}).Y + editor->GetHeight());
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_RETURN);
    EXPECT_FALSE(editor->GetListVisible());
    EXPECT_EQ(table->FieldByName("KIND")->GetAsString(), "C");
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(VarToStr(Stored("KIND", 1)), "C");
    // More lines than drop-down rows: the list is as high as the rows; a click picks.
    kind->SetDropDownRows(2);
    vt::PressKey(VK_F2);
    vt::PressKey(VK_DOWN, {ssAlt});
    EXPECT_EQ(list->GetHeight(), 2 * list->GetItemHeight() + 4);
    TRect item = list->ItemRect(1);
    vt::Click(list, item.Left + 3, item.Top + 3);
    EXPECT_FALSE(editor->GetListVisible());
    EXPECT_EQ(table->FieldByName("KIND")->GetAsString(), "B");
    // Escape closes without choosing.
    vt::PressKey(VK_DOWN, {ssAlt});
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_ESCAPE);
    EXPECT_FALSE(editor->GetListVisible());
    EXPECT_EQ(table->FieldByName("KIND")->GetAsString(), "B");
}

TEST_F(DBGridTest, EllipsisButtonRaisesEditButtonClick) {
    TColumn* c = grid->GetColumns()->Add();
    c->SetFieldName("NAME");
    c->SetButtonStyle(cbsEllipsis);
    int clicks = 0;
    grid->OnEditButtonClick = [&](TObject*) { ++clicks; };
    grid->SetFocus();
    vt::PressKey(VK_F2);
    auto* editor = dynamic_cast<TDBGridInplaceEdit*>(grid->GetInplaceEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetEditStyle(), esEllipsis);
    std::string before = editor->GetText();
    vt::PressKey(VK_RETURN, {ssCtrl});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(editor->GetText(), before);  // no line break, no character
    int w = editor->GetClientWidth();
    vt::Click(editor, w - 4, 4);
    EXPECT_EQ(clicks, 2);
    // The button strip is painted: three dots in the button text colour.
    TCanvasLog log = vt::PaintLog(editor);
    int dots = 0;
    for (const TCanvasOp& op : log)
        if (op.Kind == ckFillRect && op.BrushColor == clBtnText && op.Rect.Left >= w - editor->GetButtonWidth()) ++dots;
    EXPECT_EQ(dots, 3);
}

TEST_F(DBGridTest, LookupFieldsDropDownTheLookupRecords) {
    // kinds.dbf: CODE C(1), TITLE C(12).
    bde::TDbfTable::Create(dir / "kinds.dbf", {{"CODE", 'C', 1}, {"TITLE", 'C', 12}});
    {
        auto k = bde::TDbfTable::Open(dir / "kinds.dbf", {.Exclusive = true});
        for (auto [code, title] : {std::pair{"A", "Apples"}, {"B", "Berries"}, {"C", "Citrus"}}) {
            bde::TDbfRecord r(k);
            r.SetText(0, code);
            r.SetText(1, title);
            k->Post(r);
        }
    }
    auto* kinds = Create<TTable>(form);
    kinds->SetDatabaseName(dir.Path());
    kinds->SetTableName("kinds.dbf");
    kinds->Open();
    auto* items = Create<TTable>(form);
    items->SetDatabaseName(dir.Path());
    items->SetTableName("items.dbf");
    for (const char* n : {"NAME", "KIND"}) {
        auto* f = Create<TStringField>(items);
        f->SetFieldName(n);
        f->SetSize(n[0] == 'N' ? 12 : 1);
        f->SetDataSet(items);
    }
    auto* kindName = Create<TStringField>(items);
    kindName->SetFieldName("KINDNAME");
    kindName->SetSize(12);
    kindName->SetFieldKind(fkLookup);
    kindName->SetLookupDataSet(kinds);
    kindName->SetKeyFields("KIND");
    kindName->SetLookupKeyFields("CODE");
    kindName->SetLookupResultField("TITLE");
    kindName->SetDataSet(items);
    table->Close();
    items->Open();
    source->SetDataSet(items);
    items->Next();  // Pear, kind B
    EXPECT_NE(PaintedRows().find("Pear|B|Berries"), std::string::npos);
    grid->SetSelectedField(kindName);
    grid->SetFocus();
    vt::PressKey(VK_F2);
    auto* editor = dynamic_cast<TDBGridInplaceEdit*>(grid->GetInplaceEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetEditStyle(), esDataList);
    vt::PressKey(VK_DOWN, {ssAlt});
    TPopupDataList* list = editor->GetDataList();
    ASSERT_TRUE(editor->GetListVisible());
    // The platform's lookup list over the lookup table, on the record of the current key.
    EXPECT_EQ(list->GetListSource()->GetDataSet(), kinds);
    EXPECT_EQ(list->GetKeyValue(), Variant(std::string("B")));
    EXPECT_EQ(list->GetRowCount(), 7);
    EXPECT_NE(dbctest::PaintedText(list).find("Berries"), std::string::npos);
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_RETURN);
    // The key field takes the chosen record's key; the lookup field shows its title.
    EXPECT_EQ(items->FieldByName("KIND")->GetAsString(), "C");
    EXPECT_EQ(kindName->GetAsString(), "Citrus");
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(items->GetState(), dsBrowse);
    EXPECT_EQ(VarToStr(Stored("KIND", 2)), "C");
    // A read-only grid offers no list.
    grid->SetReadOnly(true);
    grid->SetSelectedField(kindName);
    vt::PressKey(VK_F2);
    EXPECT_EQ(editor->GetEditStyle(), esSimple);
}

namespace {
// A descendant that replaces protected steps, as the library's grid does.
class TCountingGrid : public TCustomDBGrid {
    DBV_LOCAL_CLASS(TCountingGrid, TCustomDBGrid)
public:
    explicit TCountingGrid(TComponent* AOwner) : TCustomDBGrid(AOwner) {}
    std::vector<int> AttributeRuns;  // column count at each run
    std::vector<int> Scrolls;
    using TCustomDBGrid::GetDataLink;

protected:
    void SetColumnAttributes() override {
        TCustomDBGrid::SetColumnAttributes();
        AttributeRuns.push_back(GetColumns()->GetCount());
    }
    void Scroll(int Distance) override {
        Scrolls.push_back(Distance);
        TCustomDBGrid::Scroll(Distance);
    }
};
}  // namespace

TEST_F(DBGridTest, DescendantStepsRunOnEveryRebuildAndScroll) {
    auto* g = Add<TCountingGrid>(form, 0, 0, 300, 200);
    g->SetDataSource(source);
    ASSERT_FALSE(g->AttributeRuns.empty());
    EXPECT_EQ(g->AttributeRuns.back(), 6);
    g->AttributeRuns.clear();
    table->FieldByName("NOTES")->SetVisible(false);
    ASSERT_FALSE(g->AttributeRuns.empty());
    EXPECT_EQ(g->AttributeRuns.back(), 5);
    g->GetColumns()->Add()->SetFieldName("NAME");
    EXPECT_EQ(g->AttributeRuns.back(), 1);
    table->Next();
    EXPECT_EQ(g->Scrolls, (std::vector<int>{0}));  // three records fit: the window stays
}

TEST_F(DBGridTest, ADrawingHandlerThatThrowsLeavesTheActiveRecordAlone) {
    table->Last();
    int before = grid->GetDataLink()->GetActiveRecord();
    int calls = 0;
    grid->OnDrawColumnCell = [&](TObject*, const TRect&, int, TColumn*, TGridDrawState) {
        if (++calls == 2) throw Exception("handler failed");
    };
    vt::PaintLog(grid);
    EXPECT_EQ(vt::TakeShownErrors(), (Strings{"handler failed"}));
    EXPECT_EQ(grid->GetDataLink()->GetActiveRecord(), before);
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Plum");
}

TEST_F(DBGridTest, DrawEventsAndIndicator) {
    // OnDrawDataCell only while the columns are the default ones; OnDrawColumnCell always.
    // Cells are counted once however often a paint passes over them.
    std::set<std::pair<int, int>> dataCells, columnCells;
    grid->OnDrawDataCell = [&](TObject*, const TRect& r, TField*, TGridDrawState) {
        dataCells.insert({r.Left, r.Top});
    };
    grid->OnDrawColumnCell = [&](TObject*, const TRect& r, int, TColumn* c, TGridDrawState) {
        EXPECT_NE(c, nullptr);
        columnCells.insert({r.Left, r.Top});
    };
    vt::PaintLog(grid);
    EXPECT_EQ(dataCells.size(), 18u);
    EXPECT_EQ(columnCells.size(), 18u);
    grid->GetColumns()->Add()->SetFieldName("NAME");
    dataCells.clear();
    columnCells.clear();
    vt::PaintLog(grid);
    EXPECT_EQ(dataCells.size(), 0u);
    EXPECT_EQ(columnCells.size(), 3u);
    // The indicator of the current row: an arrow in browse mode, an I-beam while editing.
    auto indicatorOps = [&](TCanvasOpKind kind) {
        TRect cell = grid->CellRect(0, 1);
        int n = 0;
        for (const TCanvasOp& op : vt::PaintLog(grid))
            if (op.Kind == kind && op.Rect.Left >= cell.Left && op.Rect.Right <= cell.Right &&
                op.Rect.Top >= cell.Top && op.Rect.Bottom <= cell.Bottom)
                ++n;
        return n;
    };
    EXPECT_EQ(indicatorOps(ckPolygon), 1);
    table->Edit();
    EXPECT_EQ(indicatorOps(ckPolygon), 0);
    EXPECT_EQ(indicatorOps(ckLine), 3);
    table->Cancel();
}

TEST_F(DBGridTest, MultiSelectKeepsBookmarksOfTheChosenRows) {
    grid->SetOptions(grid->GetOptions() + TDBGridOptions{dgMultiSelect});
    grid->SetFocus();
    TBookmarkList* rows = grid->GetSelectedRows();
    vt::Click(grid, grid->CellRect(1, 1).Left + 3, grid->CellRect(1, 1).Top + 3);
    vt::Click(grid, grid->CellRect(1, 3).Left + 3, grid->CellRect(1, 3).Top + 3, {ssCtrl});
    EXPECT_EQ(rows->Count(), 2);
    EXPECT_TRUE(rows->GetCurrentRowSelected());
    // Highlighted rows: Apple and Plum, not Pear.
    int highlighted = 0;
    for (const TCanvasOp& op : vt::PaintLog(grid))
        if (op.Kind == ckTextRect && op.BrushColor == clHighlight) ++highlighted;
    EXPECT_EQ(highlighted, 12);
    // A plain click selects only its row; Ctrl+Delete asks once for all selected rows.
    vt::Click(grid, grid->CellRect(1, 2).Left + 3, grid->CellRect(1, 2).Top + 3);
    EXPECT_EQ(rows->Count(), 1);
    vt::Click(grid, grid->CellRect(1, 1).Left + 3, grid->CellRect(1, 1).Top + 3, {ssCtrl});
    vt::ClearMessageBoxLog();
    vt::ExpectMessageBox(mrOk);
    vt::PressKey(VK_DELETE, {ssCtrl});
    ASSERT_EQ(vt::MessageBoxLog().size(), 1u);
    EXPECT_EQ(vt::MessageBoxLog()[0].Text, "Delete all selected records?");
    EXPECT_EQ(rows->Count(), 0);
    table->First();
    EXPECT_EQ(table->GetRecordCount(), 1);
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Plum");
}

TEST_F(DBGridTest, CustomisedColumnsGoThroughFormFiles) {
    RegisterClasses({&TDBGrid::StaticClass(), &TTable::StaticClass(), &TDataSource::StaticClass()});
    TForm* f = NewForm(400, 300);
    auto* g = Add<TDBGrid>(f, 0, 0, 300, 200);
    g->SetName("Grid");
    g->SetOptions(g->GetOptions() - TDBGridOptions{dgIndicator} + TDBGridOptions{dgMultiSelect});
    TColumn* c = g->GetColumns()->Add();
    c->SetFieldName("PRICE");
    c->SetWidth(90);
    c->SetReadOnly(true);
    c->GetTitle()->SetCaption("Price");
    c->GetPickList()->SetText("1\n2");
    g->GetColumns()->Add()->SetFieldName("NAME");
    std::string text = ComponentToText(f);
    EXPECT_NE(text.find("FieldName = 'PRICE'"), std::string::npos) << text;
    EXPECT_EQ(text.find("Alignment"), std::string::npos) << text;  // defaults are not stored
    TForm* h = NewForm(400, 300);
    ReadComponentFromText(text, h);
    auto* g2 = dynamic_cast<TDBGrid*>(h->FindComponent("Grid"));
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(ComponentToText(h), text);
    ASSERT_EQ(g2->GetColumns()->GetCount(), 2);
    EXPECT_EQ(g2->GetColumns()->GetState(), csCustomized);
    TColumn* c2 = g2->GetColumns()->Items(0);
    EXPECT_EQ(c2->GetWidth(), 90);
    EXPECT_TRUE(c2->GetReadOnly());
    EXPECT_EQ(c2->GetTitle()->GetCaption(), "Price");
    EXPECT_EQ(c2->GetPickList()->GetCount(), 2);
    EXPECT_FALSE(g2->GetOptions().Contains(dgIndicator));
    EXPECT_EQ(g2->GetIndicatorOffset(), 0);
    // Default columns are the grid's own: they are not written.
    EXPECT_EQ(ComponentToText(form).find("FieldName"), std::string::npos);
}

TEST_F(DBGridTest, TabWalksTheColumnsAndWrapsToTheNextRecord) {
    TDBGridColumns* cols = grid->GetColumns();
    cols->Add()->SetFieldName("NAME");
    TColumn* qty = cols->Add();
    qty->SetFieldName("QTY");
    qty->SetReadOnly(true);  // no tab stop
    cols->Add()->SetFieldName("PRICE");
    grid->SetFocus();
    vt::PressKey(VK_TAB);
    EXPECT_EQ(grid->GetSelectedField(), table->FieldByName("PRICE"));
    vt::PressKey(VK_TAB);
    EXPECT_EQ(grid->GetSelectedField(), table->FieldByName("NAME"));
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Pear");
    vt::PressKey(VK_TAB, {ssShift});
    EXPECT_EQ(grid->GetSelectedField(), table->FieldByName("PRICE"));
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Apple");
}

TEST_F(DBGridTest, TypingInAnOpenPickListSearchesByPrefix) {
    TColumn* c = grid->GetColumns()->Add();
    c->SetFieldName("NAME");
    c->GetPickList()->SetText("Apple\nApricot\nBanana\nBlueberry");
    grid->SetFocus();
    vt::PressKey(VK_F2);
    vt::PressKey(VK_DOWN, {ssAlt});
    auto* editor = dynamic_cast<TDBGridInplaceEdit*>(grid->GetInplaceEditor());
    ASSERT_NE(editor, nullptr);
    TPopupListbox* list = editor->GetPickList();
    ASSERT_TRUE(editor->GetListVisible());
    vt::TypeText("apr");
    EXPECT_EQ(list->GetItemIndex(), 1);
    clock.Advance(1000);
    vt::TypeText("x");  // "aprx" matches nothing: the selection stays
    EXPECT_EQ(list->GetItemIndex(), 1);
    clock.Advance(2500);  // a pause starts a new search
    vt::TypeText("bl");
    EXPECT_EQ(list->GetItemIndex(), 3);
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Blueberry");
}

TEST_F(DBGridTest, LeavingTheGridDropsAnUntouchedInsertAndWritesAnEdit) {
    auto* other = Add<TEdit>(form, 10, 320, 100, 22);
    grid->SetFocus();
    vt::PressKey(VK_INSERT);
    ASSERT_EQ(table->GetState(), dsInsert);
    other->SetFocus();
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(table->GetRecordCount(), 3);
    // Typed text is written into the field when the grid loses the focus (not posted yet).
    grid->SetFocus();
    vt::TypeText("Kiwi");
    other->SetFocus();
    EXPECT_EQ(table->GetState(), dsEdit);
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Kiwi");
    table->Post();
    EXPECT_EQ(VarToStr(Stored("NAME", 1)), "Kiwi");
}
