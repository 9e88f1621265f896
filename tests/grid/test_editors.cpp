// The library grid's in-place editors over dBase tables: style choice per column, pick-list
// and lookup drop-downs (heights, placement, type-ahead, writing the choice), the ellipsis
// button, check-box cells and the in-place memo of memo columns.
#include "backend/headless.h"
#include "controls/edit.h"
#include "dbctrls/dblookup.h"
#include "bde/dbftable.h"
#include "data/dbtables.h"
#include "grid/krgrid.h"
#include "grid/krinplace.h"
#include "grid/krmetagrid.h"
#include "platform/controls/controls_test_util.h"
#include "support/tempdir.h"

using namespace vcl;
using namespace win;
using dbv::TkrDBGrid;
using dbv::TkrEditorSelector;
using dbv::TVantorColumn;
using dbv::TkrGridColType;
using dbv::ctStandard;
using dbv::ctCheckBox;
using dbv::ctLookup;
using dbv::ctMemo;

namespace {

// "items.dbf": NAME C(10), KIND C(8), CUST C(4), QTY N(4), ACT L, NOTES M.
void MakeItems(const dbvtest::TTempDir& dir) {
    // The field list gives each column as name, type letter, width and decimals, matching the
    // layout in the comment above; the memo column NOTES is the one the in-place memo tests edit.
    bde::TDbfTable::Create(dir / "items.dbf", {{"NAME", 'C', 10, 0}, {"KIND", 'C', 8, 0}, {"CUST", 'C', 4, 0},
                                                {"QTY", 'N', 4, 0}, {"ACT", 'L', 0, 0}, {"NOTES", 'M', 10, 0}});
    // The rows are written through this direct table handle before the fixture's TTable opens the
    // same file, so every test starts from the same three records.
    auto t = bde::TDbfTable::Open(dir / "items.dbf", {.Exclusive = true});
    // Pear is the record the grid starts on, and its values matter to the tests: KIND "fruit" is
    // the first pick-list line, CUST C002 is the second customer code, QTY 3 is numeric, ACT is
    // true, and the two-line note becomes two memo lines.
    struct Row {
        const char *name, *kind, *cust;
        int qty;
        bool act;
        const char* notes;
    } rows[] = {{"Pear", "fruit", "C002", 3, true, "ripe\r\nsoft"}, {"Apple", "veg", "C010", 5, false, ""},
                {"Plum", "", "", 1, true, "blue"}};
    // The records are posted in array order, so the natural order is Pear, Apple, Plum; Tab past
    // the last column lands on Apple, and the memo test's Ctrl+Down ends on Plum.
    for (const Row& row : rows) {
        bde::TDbfRecord r(t);
        r.SetText(0, row.name);
        r.SetText(1, row.kind);
        r.SetText(2, row.cust);
        r.SetNumber(3, row.qty);
        r.SetLogical(4, row.act);
        r.SetMemo(5, row.notes);
        t->Post(r);
    }
}

// "custs.dbf": CODE C(4) = C001..C025, CNAME C(12) = "Customer 1"...
void MakeCusts(const dbvtest::TTempDir& dir) {
    bde::TDbfTable::Create(dir / "custs.dbf", {{"CODE", 'C', 4, 0}, {"CNAME", 'C', 12, 0}});
    auto t = bde::TDbfTable::Open(dir / "custs.dbf", {.Exclusive = true});
    // The codes are posted in ascending order, so a code's list index is its number minus one:
    // C002 sits at index 1 and C005 at index 4, which is what the lookup tests count on.
    for (int i = 1; i <= 25; ++i) {
        bde::TDbfRecord r(t);
        char code[8];
        // The %03d format pads to three digits, so i = 5 gives "C005"; the 8-byte buffer holds the
        // longest code, "C025", with its terminator.
        std::snprintf(code, sizeof code, "C%03d", i);
        r.SetText(0, code);
        r.SetText(1, "Customer " + std::to_string(i));
        t->Post(r);
    }
}

// Each test gets a fresh temporary directory with items.dbf and a form whose TkrDBGrid is bound to
// the items table through one data source.
struct EditorTest : WinTest {
    dbvtest::TTempDir dir;
    TForm* form = nullptr;
    TDataSource* source = nullptr;
    TTable* table = nullptr;
    TkrDBGrid* grid = nullptr;

    // The file must exist before Open reads it. The form is shown and its messages processed
    // before SetFocus, so the grid can take the focus that the simulated key presses rely on.
    void SetUp() override {
        MakeItems(dir);
        form = NewForm(640, 420);
        source = Create<TDataSource>(form);
        table = Open("items.dbf");
        source->SetDataSet(table);
        grid = Add<TkrDBGrid>(form, 0, 0, 600, 300);
        grid->SetDataSource(source);
        form->Show();
        vt::ProcessMessages();
        grid->SetFocus();
    }
    // This helper creates a form-owned TTable on a file in the temporary directory; it serves for
    // items.dbf here and for custs.dbf in the lookup tests.
    TTable* Open(const std::string& file) {
        auto* t = Create<TTable>(form);
        t->SetDatabaseName(dir.Path());
        t->SetTableName(file);
        t->Open();
        return t;
    }
    // This does a linear search over the grid's columns with a case-sensitive field-name match,
    // and returns nullptr when no column shows that field.
    TColumn* Column(const std::string& field) {
        for (int i = 0; i < grid->GetColumns()->GetCount(); ++i)
            if (grid->GetColumns()->Items(i)->GetFieldName() == field) return grid->GetColumns()->Items(i);
        return nullptr;
    }
    // This returns the grid's per-field entry, which holds the column type and the lookup settings
    // apart from the TColumn itself.
    TVantorColumn* Entry(const std::string& field) { return grid->GetVantorColumnsList()->ReturnColumnOf(field); }
    // Makes the field's column current and opens the editor on it.
    TkrEditorSelector* Edit(const std::string& field) {
        // The selected field becomes the current column, and F2 opens the in-place editor on it.
        // The dynamic_cast yields nullptr if that editor is not a TkrEditorSelector, which is why
        // callers assert on the result.
        grid->SetSelectedField(table->FieldByName(field));
        vt::PressKey(VK_F2);
        return dynamic_cast<TkrEditorSelector*>(grid->GetInplaceEditor());
    }
    // This reads the field on the table's current record, so its result follows every cursor move
    // the test makes.
    std::string Text(const std::string& field) { return table->FieldByName(field)->GetAsString(); }
};

}  // namespace

TEST_F(EditorTest, TheSelectorIsTheEditorAndChoosesTheStylePerColumn) {
    Column("KIND")->GetPickList()->SetText("fruit\nveg\nnut");
    Column("NAME")->SetButtonStyle(cbsEllipsis);
    Entry("CUST")->SetColType(ctLookup);
    Entry("ACT")->SetColType(ctCheckBox);
    // The selector opened here is the same object the loop below checks on every other column,
    // since the grid keeps one in-place editor.
    TkrEditorSelector* e = Edit("NAME");
    ASSERT_NE(e, nullptr);
    // The base grid's editor exists, sits on the grid and stays hidden.
    ASSERT_NE(e->GetBaseEditor(), nullptr);
    EXPECT_EQ(e->GetBaseEditor()->GetParent(), grid);
    EXPECT_FALSE(e->GetBaseEditor()->GetVisible());
    EXPECT_EQ(e->GetMemo()->GetParent(), grid);
    // In each case, style and kind are what the selector picks for that column, and checkActive is
    // true only for the check-box column ACT.
    struct Case {
        const char* field;
        dbv::TEditStyle style;
        TkrGridColType kind;
        bool checkActive;
    } cases[] = {{"NAME", dbv::esEllipsis, ctStandard, false}, {"KIND", dbv::esPickList, ctStandard, false},
                 {"CUST", dbv::esSimpleDataList, ctLookup, false}, {"ACT", dbv::esSimple, ctCheckBox, true},
                 {"QTY", dbv::esSimple, ctStandard, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        grid->SetSelectedField(table->FieldByName(c.field));
        // Editor mode is switched on again after each change of column, so the selector recomputes
        // its style for the new column.
        grid->SetEditorMode(true);
        EXPECT_EQ(e->GetEditStyle(), c.style);
        EXPECT_EQ(e->GetColType(), c.kind);
        EXPECT_EQ(grid->GetCheckBoxColumnActive(), c.checkActive);
        EXPECT_TRUE(e->Visible());
    }
    // A read-only column drops no pick list and makes the editor read-only.
    Column("KIND")->SetReadOnly(true);
    grid->SetSelectedField(table->FieldByName("KIND"));
    grid->SetEditorMode(true);
    EXPECT_EQ(e->GetEditStyle(), dbv::esSimple);
    EXPECT_TRUE(e->GetReadOnly());
}

// The visible line count is the smaller of the pick-list lines and DropDownRows: with rows 7, 3
// lines show 3, 10 lines show 7, and 7 lines show 7.
TEST_F(EditorTest, PickListHeightFollowsItsLinesUpToTheDropDownRows) {
    TColumn* kind = Column("KIND");
    struct Case {
        int lines, rows, visible;
    } cases[] = {{3, 7, 3}, {10, 7, 7}, {7, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string text;
        for (int i = 0; i < c.lines; ++i) text += "k" + std::to_string(i) + "\n";
        kind->GetPickList()->SetText(text);
        kind->SetDropDownRows(c.rows);
        TkrEditorSelector* e = Edit("KIND");
        ASSERT_NE(e, nullptr);
        vt::PressKey(VK_DOWN, {ssAlt});
        ASSERT_TRUE(e->GetListVisible());
        dbv::TkrPopupListBox* list = e->GetPickList();
        // The height is the visible lines times the item height plus 4 pixels of frame; for
        // example, 3 lines at an item height of 16 give 52.
        EXPECT_EQ(list->GetHeight(), c.visible * list->GetItemHeight() + 4);
        EXPECT_EQ(list->GetWidth(), e->GetWidth());
        // The list opens directly under the editor, in screen coordinates.
        EXPECT_EQ(list->GetTop(), e->ClientToScreen({0, 0}).Y + e->GetHeight());
        EXPECT_EQ(list->GetItemIndex(), -1);  // "fruit" is no line
        vt::PressKey(VK_UP, {ssAlt});  // closes, accepting nothing
        EXPECT_FALSE(e->GetListVisible());
        EXPECT_EQ(Text("KIND"), "fruit");
    }
    // Losing the focus closes the list without choosing.
    auto* other = Add<TEdit>(form, 10, 320, 100, 22);
    TkrEditorSelector* e = Edit("KIND");
    vt::PressKey(VK_DOWN, {ssAlt});
    // Down moves the list's selection while it is shown; the focus change below must still close
    // the list without writing that selection.
    vt::PressKey(VK_DOWN);
    ASSERT_TRUE(e->GetListVisible());
    other->SetFocus();
    EXPECT_FALSE(e->GetListVisible());
    EXPECT_EQ(Text("KIND"), "fruit");
}

TEST_F(EditorTest, PressDragReleaseOnTheButtonPicksAnItem) {
    Column("KIND")->GetPickList()->SetText("fruit\nveg\nnut");
    TkrEditorSelector* e = Edit("KIND");
    ASSERT_NE(e, nullptr);
    // The point (bx, by) is the centre of the button strip at the editor's right edge; for a width
    // of 100 and a button width of 16, bx is 92.
    int bx = e->GetWidth() - e->GetButtonWidth() / 2, by = e->GetHeight() / 2;
    vt::MouseDown(e, mbLeft, bx, by);
    ASSERT_TRUE(e->GetListVisible());
    dbv::TkrPopupListBox* list = e->GetPickList();
    // Index 0 is selected because the field holds "fruit", the first line of the pick list.
    EXPECT_EQ(list->GetItemIndex(), 0);  // the field's value
    TRect item = list->ItemRect(2);
    // The drag is reported to the editor, so the list point is converted from list client to
    // editor client coordinates through screen coordinates.
    TPoint p = e->ScreenToClient(list->ClientToScreen({item.Left + 3, item.Top + 3}));
    vt::MouseMove(e, p.X, p.Y, {ssLeft});
    // Releasing over the third item picks "nut" and writes it both to the field and to the editor
    // text.
    vt::MouseUp(list, mbLeft, item.Left + 3, item.Top + 3);
    EXPECT_FALSE(e->GetListVisible());
    EXPECT_EQ(Text("KIND"), "nut");
    EXPECT_EQ(e->GetText(), "nut");
    // A press on the strip while the list is shown closes it without choosing.
    clock.Advance(1000);
    vt::PressKey(VK_DOWN, {ssAlt});
    ASSERT_TRUE(e->GetListVisible());
    // Up changes the selection in the list, so the unchanged field afterwards shows that the click
    // on the strip chose nothing.
    vt::PressKey(VK_UP);
    vt::Click(e, bx, by);
    EXPECT_FALSE(e->GetListVisible());
    EXPECT_EQ(Text("KIND"), "nut");
}

TEST_F(EditorTest, TypeAheadInTheListRestartsAfterTwoSeconds) {
    Column("NAME")->GetPickList()->SetText("Apple\nApricot\nBanana\nBlueberry\nCherry");
    TkrEditorSelector* e = Edit("NAME");
    ASSERT_NE(e, nullptr);
    vt::PressKey(VK_DOWN, {ssAlt});
    dbv::TkrPopupListBox* list = e->GetPickList();
    // Each pause of 1500 ms is under two seconds, so the letters build up: "a" and "ap" match
    // Apple, and "apr" matches Apricot at index 1.
    vt::TypeText("a");
    clock.Advance(1500);
    vt::TypeText("p");
    clock.Advance(1500);
    vt::TypeText("r");
    EXPECT_EQ(list->GetItemIndex(), 1);
    EXPECT_EQ(list->GetSearchText(), "apr");
    // After 2100 ms the search restarts with "b", which matches Banana at index 2; "bl" then
    // matches Blueberry at index 3.
    clock.Advance(2100);  // a pause: "b" starts a new search
    vt::TypeText("b");
    EXPECT_EQ(list->GetItemIndex(), 2);
    vt::TypeText("l");
    EXPECT_EQ(list->GetItemIndex(), 3);
    // Enter accepts the highlighted line, closes the list and writes it to the field.
    vt::PressKey(VK_RETURN);
    EXPECT_FALSE(e->GetListVisible());
    EXPECT_EQ(Text("NAME"), "Blueberry");
}

TEST_F(EditorTest, EllipsisCtrlEnterRaisesTheButtonClickOnceWithoutALineBreak) {
    Column("NAME")->SetButtonStyle(cbsEllipsis);
    int clicks = 0;
    grid->OnEditButtonClick = [&](TObject*) { ++clicks; };
    TkrEditorSelector* e = Edit("NAME");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetEditStyle(), dbv::esEllipsis);
    vt::PressKey(VK_RETURN, {ssCtrl});
    EXPECT_EQ(clicks, 1);
    // The editor text stays "Pear", so Ctrl+Enter raised the event without putting a line break
    // into the value.
    EXPECT_EQ(e->GetText(), "Pear");
    EXPECT_EQ(Text("NAME"), "Pear");
    // A click on the button strip raises it too; the three dots are painted on the strip.
    int bx = e->GetWidth() - e->GetButtonWidth() / 2, by = e->GetHeight() / 2;
    vt::Click(e, bx, by);
    EXPECT_EQ(clicks, 2);
    // A dot is counted for each square fill inside the button strip whose side is max(height >> 3,
    // 1); an editor 20 pixels high gives 2-pixel dots.
    int dots = 0;
    for (const TCanvasOp& op : vt::PaintLog(e))
        if (op.Kind == ckFillRect && op.Rect.Left >= e->GetWidth() - e->GetButtonWidth() &&
            op.Rect.Width() == std::max(e->GetHeight() >> 3, 1) && op.Rect.Height() == op.Rect.Width())
            ++dots;
    EXPECT_EQ(dots, 3);
}

TEST_F(EditorTest, LookupColumnShowsTenNamesAndWritesTheChosenKey) {
    MakeCusts(dir);
    auto* custSource = Create<TDataSource>(form);
    // The source is named "CustSource" but the entry below gives "custsource", so the lookup finds
    // the form's source regardless of case.
    custSource->SetName("CustSource");
    custSource->SetDataSet(Open("custs.dbf"));
    TVantorColumn* entry = Entry("CUST");
    entry->SetColType(ctLookup);
    entry->SetLookupSource("custsource");
    entry->SetLookupField("CODE");
    entry->SetLookupDisplay("CNAME");
    TkrEditorSelector* e = Edit("CUST");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetEditStyle(), dbv::esSimpleDataList);
    vt::PressKey(VK_DOWN, {ssAlt});
    ASSERT_TRUE(e->GetListVisible());
    dbv::TkrPopupLookupListBox* list = e->GetLookupList();
    ASSERT_EQ(list->GetItems()->GetCount(), 25);
    EXPECT_EQ(list->GetKeyValues()->GetCount(), 25);
    // Only ten of the 25 names are shown at a time, giving 10 item heights plus the 4-pixel frame.
    EXPECT_EQ(list->GetHeight(), 10 * list->GetItemHeight() + 4);
    EXPECT_EQ(list->GetItems()->Get(4), "Customer 5");
    EXPECT_EQ(list->GetItemIndex(), 1);  // C002, the field's key
    // Three Downs move the selection from index 1 to index 4, which is C005 ("Customer 5").
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_RETURN);
    EXPECT_FALSE(e->GetListVisible());
    EXPECT_EQ(Text("CUST"), "C005");
    EXPECT_EQ(e->GetText(), "C005");
    // Enter ends editing, and Down moves the grid to the next record, which posts the edited one;
    // re-reading after First shows the key was stored.
    vt::PressKey(VK_RETURN);
    vt::PressKey(VK_DOWN);  // posts
    table->First();
    EXPECT_EQ(Text("CUST"), "C005");

    // A source name the form does not have drops an empty list; Enter writes nothing.
    entry->SetLookupSource("Nowhere");
    e = Edit("CUST");
    vt::PressKey(VK_DOWN, {ssAlt});
    ASSERT_TRUE(e->GetListVisible());
    EXPECT_EQ(list->GetItems()->GetCount(), 0);
    // With no items the height is just the 4-pixel frame, since 0 times the item height adds
    // nothing.
    EXPECT_EQ(list->GetHeight(), 4);
    vt::PressKey(VK_RETURN);
    EXPECT_FALSE(e->GetListVisible());
    EXPECT_EQ(Text("CUST"), "C005");
}

TEST_F(EditorTest, NearTheScreenBottomTheListOpensAbove) {
    // With the form's top 70 pixels above the screen's bottom edge, there is too little room below
    // the editor for the list.
    form->SetTop(Screen->GetHeight() - 70);
    vt::ProcessMessages();
    Column("KIND")->GetPickList()->SetText("fruit\nveg\nnut");
    TkrEditorSelector* e = Edit("KIND");
    ASSERT_NE(e, nullptr);
    vt::PressKey(VK_DOWN, {ssAlt});
    ASSERT_TRUE(e->GetListVisible());
    dbv::TkrPopupListBox* list = e->GetPickList();
    // The list's bottom edge meets the editor's top edge, so the two do not overlap.
    EXPECT_EQ(list->GetTop(), e->ClientToScreen({0, 0}).Y - list->GetHeight());
    EXPECT_EQ(list->GetTop() + list->GetHeight(), e->ClientToScreen({0, 0}).Y);
}

TEST_F(EditorTest, AFieldErrorWhileWritingTheChoicePropagatesWithTheListClosed) {
    Column("QTY")->GetPickList()->SetText("12\nlots");
    TkrEditorSelector* e = Edit("QTY");
    ASSERT_NE(e, nullptr);
    // DropDown and CloseUp are called directly rather than through keys, so the exception from
    // writing reaches the test.
    e->DropDown();
    ASSERT_TRUE(e->GetListVisible());
    e->GetPickList()->SetItemIndex(1);
    // "lots" cannot be written to the numeric QTY field, so accepting it throws. The list is
    // closed anyway, and the field keeps its value of 3.
    EXPECT_THROW(e->CloseUp(true), Exception);
    EXPECT_FALSE(e->GetListVisible());
    EXPECT_EQ(Text("QTY"), "3");
    e->DropDown();
    e->GetPickList()->SetItemIndex(0);
    e->CloseUp(true);
    EXPECT_EQ(Text("QTY"), "12");
}

TEST_F(EditorTest, TypingIntoABooleanCheckCellIsRefused) {
    Entry("ACT")->SetColType(ctCheckBox);
    grid->SetSelectedField(table->FieldByName("ACT"));
    vt::ClearBeepLog();
    // With the editor closed, the key neither opens it nor changes the Boolean value; it only
    // sounds one beep.
    vt::TypeText("F");
    EXPECT_FALSE(grid->GetEditorMode());
    EXPECT_EQ(vt::BeepLog().size(), 1u);
    EXPECT_EQ(Text("ACT"), "True");
    // With the editor open the key is refused as well.
    auto* e = Edit("ACT");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(grid->GetCheckBoxColumnActive());
    vt::TypeText("F");
    EXPECT_EQ(Text("ACT"), "True");
    EXPECT_EQ(vt::BeepLog().size(), 2u);
}

TEST_F(EditorTest, MemoColumnsAreEditedInTheInPlaceMemo) {
    Entry("NOTES")->SetColType(ctMemo);
    TkrEditorSelector* e = Edit("NOTES");
    ASSERT_NE(e, nullptr);
    dbv::TkrGridMemo* memo = e->GetMemo();
    ASSERT_TRUE(e->MemoActive());
    EXPECT_TRUE(memo->Visible());
    // The qualified call reads the TkrInplaceEdit view of visibility, which is false while the
    // memo stands in for the edit box.
    EXPECT_FALSE(e->TkrInplaceEdit::Visible());
    // The memo exactly covers the current cell.
    EXPECT_EQ(memo->GetBoundsRect(), grid->CellRect(grid->GetCol(), grid->GetRow()));
    // The field's "ripe\r\nsoft" is split into two memo lines.
    EXPECT_EQ(memo->GetLines()->GetCount(), 2);
    EXPECT_EQ(memo->GetLines()->Get(1), "soft");
    EXPECT_TRUE(memo->Focused());
    // Escape gives the memo the field's text back; the record is unchanged.
    vt::TypeText("gone");
    EXPECT_EQ(memo->GetText(), "ripe\r\nsoftgone");
    vt::PressKey(VK_ESCAPE);
    EXPECT_EQ(memo->GetText(), "ripe\r\nsoft");
    EXPECT_EQ(Text("NOTES"), "ripe\r\nsoft");
    EXPECT_TRUE(grid->Focused());
    grid->SetEditorMode(true);
    EXPECT_TRUE(memo->Focused());
    // Enter breaks the line and Up stays inside the memo; Ctrl+Down goes to the grid (which
    // moves to the last record) and the record is posted with the memo's text.
    vt::PressKey(VK_END, {ssCtrl});
    vt::PressKey(VK_RETURN);
    vt::TypeText("sweet");
    // Up only moves the caret within the memo, so the record is still Pear.
    vt::PressKey(VK_UP);
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Pear");
    vt::PressKey(VK_DOWN, {ssCtrl});
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Plum");
    table->First();
    EXPECT_EQ(Text("NOTES"), "ripe\r\nsoft\r\nsweet");
    // A plain column makes the selector itself the editor again.
    grid->SetSelectedField(table->FieldByName("NAME"));
    grid->SetEditorMode(true);
    EXPECT_FALSE(e->MemoActive());
    EXPECT_FALSE(memo->Visible());
    EXPECT_TRUE(e->Visible());
    // A read-only grid refuses typing and line breaks in the memo.
    grid->SetEditorMode(false);
    // With the grid read-only, the memo still opens on NOTES, but neither the typed x nor the
    // Enter changes the text, and the table never leaves dsBrowse.
    grid->SetReadOnly(true);
    e = Edit("NOTES");
    vt::TypeText("x");
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(memo->GetText(), "ripe\r\nsoft\r\nsweet");
    EXPECT_EQ(table->GetState(), dsBrowse);
}

TEST_F(EditorTest, ALookupFieldDropsThePlatformListAndWritesTheKeyField) {
    MakeCusts(dir);
    TTable* custs = Open("custs.dbf");
    auto* items = Create<TTable>(form);
    items->SetDatabaseName(dir.Path());
    items->SetTableName("items.dbf");
    // These are the persistent fields: NAME gets size 10 (its name starts with 'N') and CUST gets
    // size 4.
    for (const char* n : {"NAME", "CUST"}) {
        auto* f = Create<TStringField>(items);
        f->SetFieldName(n);
        f->SetSize(n[0] == 'N' ? 10 : 4);
        f->SetDataSet(items);
    }
    // CUSTNAME is a lookup field that matches CUST against custs.CODE and shows CNAME.
    auto* custName = Create<TStringField>(items);
    custName->SetFieldName("CUSTNAME");
    custName->SetSize(12);
    custName->SetFieldKind(fkLookup);
    custName->SetLookupDataSet(custs);
    custName->SetKeyFields("CUST");
    custName->SetLookupKeyFields("CODE");
    custName->SetLookupResultField("CNAME");
    custName->SetDataSet(items);
    items->Open();
    source->SetDataSet(items);
    // Replacing the fixture's table pointer makes Edit and Text work on this dataset.
    table = items;
    // A ctLookup entry on the field does not matter: the lookup field's own list comes first.
    Entry("CUSTNAME")->SetColType(ctLookup);
    TkrEditorSelector* e = Edit("CUSTNAME");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetEditStyle(), dbv::esDataList);
    vt::PressKey(VK_DOWN, {ssAlt});
    ASSERT_TRUE(e->GetListVisible());
    // The platform list starts on the current record's key, C002.
    EXPECT_EQ(e->GetDataList()->GetKeyValue(), Variant(std::string("C002")));
    // Down moves to C003; Enter then writes that key to CUST, and CUSTNAME resolves to "Customer
    // 3".
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_RETURN);
    EXPECT_FALSE(e->GetListVisible());
    EXPECT_EQ(Text("CUST"), "C003");
    EXPECT_EQ(custName->GetAsString(), "Customer 3");
}

TEST_F(EditorTest, TabLeavesTheMemoUnlessTheColumnWantsTabs) {
    TVantorColumn* notes = Entry("NOTES");
    notes->SetColType(ctMemo);
    TkrEditorSelector* e = Edit("NOTES");
    ASSERT_NE(e, nullptr);
    vt::PressKey(VK_TAB);  // NOTES is the last column: on to the next record's first
    EXPECT_EQ(grid->GetSelectedField(), table->FieldByName("NAME"));
    EXPECT_EQ(Text("NAME"), "Apple");
    EXPECT_FALSE(e->GetMemo()->Visible());
    // With WantTabs the Tab is typed into the memo.
    table->First();
    notes->SetWantTabs(true);
    e = Edit("NOTES");
    ASSERT_TRUE(e->MemoActive());
    EXPECT_TRUE(e->GetMemo()->GetWantTabs());
    vt::PressKey(VK_TAB);
    EXPECT_EQ(grid->GetSelectedField(), table->FieldByName("NOTES"));
    // The tab is added at the caret, which sits at the end of the text.
    EXPECT_EQ(e->GetMemo()->GetText(), "ripe\r\nsoft\t");
}

TEST_F(EditorTest, AGridInsideAMetaGridFindsTheFormsLookupSource) {
    // The meta grid owns its grid, so the grid's owner is no form: the source is looked up
    // among the owners outwards.
    MakeCusts(dir);
    auto* custSource = Create<TDataSource>(form);
    custSource->SetName("CustSource");
    custSource->SetDataSet(Open("custs.dbf"));
    // The fixture's grid is hidden, and the meta grid takes the same area bound to the same
    // source.
    grid->SetVisible(false);
    auto* meta = Add<dbv::TkrDBMetaGrid>(form, 0, 0, 600, 300);
    meta->SetDataSource(source);
    vt::ProcessMessages();
    // Grid is the meta grid's inner grid, and the lookup entry is set on it.
    TkrDBGrid* inner = meta->Grid;
    TVantorColumn* entry = inner->GetVantorColumnsList()->ReturnColumnOf("CUST");
    ASSERT_NE(entry, nullptr);
    entry->SetColType(ctLookup);
    entry->SetLookupSource("CustSource");
    entry->SetLookupField("CODE");
    entry->SetLookupDisplay("CNAME");
    // The inner grid must hold the focus so that F2 and Alt+Down reach its editor.
    inner->SetFocus();
    inner->SetSelectedField(table->FieldByName("CUST"));
    vt::PressKey(VK_F2);
    auto* e = dynamic_cast<TkrEditorSelector*>(inner->GetInplaceEditor());
    ASSERT_NE(e, nullptr);
    vt::PressKey(VK_DOWN, {ssAlt});
    ASSERT_TRUE(e->GetListVisible());
    // All 25 customers are listed, so the source was found among the owners further out.
    EXPECT_EQ(e->GetLookupList()->GetItems()->GetCount(), 25);
    vt::PressKey(VK_ESCAPE);
}
