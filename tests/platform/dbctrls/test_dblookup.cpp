// Lookup list box, lookup combo box and the pop-up data list: the key field of the items
// table chosen from the records of a kinds table.
#include "dbctrls/dblookup.h"
#include "dbctrls_test_util.h"

using namespace vcl;
using namespace win;

namespace {
struct DBLookupTest : dbctest::DBCtrlTest {
    TTable* kinds = nullptr;
    TDataSource* kindSource = nullptr;
    void SetUp() override {
        // "kinds.dbf": CODE C(1), LABEL C(12), in the order D, A, C, B (not by key).
        bde::TDbfTable::Create(dir / "kinds.dbf", {{"CODE", 'C', 1}, {"LABEL", 'C', 12}});
        {
            auto t = bde::TDbfTable::Open(dir / "kinds.dbf", {.Exclusive = true});
            for (auto [code, label] : {std::pair{"D", "Dates"}, {"A", "Apples"}, {"C", "Cherries"}, {"B", "Bananas"}}) {
                bde::TDbfRecord r(t);
                r.SetText(0, code);
                r.SetText(1, label);
                t->Post(r);
            }
        }
        dbctest::DBCtrlTest::SetUp();
        kinds = Create<TTable>(form);
        kinds->SetDatabaseName(dir.Path());
        kinds->SetTableName("kinds.dbf");
        kinds->Open();
        kindSource = Create<TDataSource>(form);
        kindSource->SetDataSet(kinds);
    }
    template <class T>
    T* Lookup(int l, int t, int w, int h) {
        T* c = Add<T>(form, l, t, w, h);
        c->SetListSource(kindSource);
        c->SetKeyField("CODE");
        c->SetListField("LABEL");
        c->SetDataSource(source);
        c->SetDataField("KIND");
        return c;
    }
    std::vector<std::string> Rows(TDBLookupListBox* l) {
        std::vector<std::string> out;
        for (int i = 0; i < l->RowsShown(); ++i) out.push_back(l->RowText(i));
        return out;
    }
};
}  // namespace

TEST_F(DBLookupTest, ListBoxShowsTheListAndWritesTheChosenKey) {
    auto* l = Lookup<TDBLookupListBox>(10, 10, 150, 80);
    l->SetRowCount(3);
    EXPECT_EQ(l->GetKeyValue(), Variant(std::string("A")));
    EXPECT_EQ(l->RowText(l->SelectedRow()), "Apples");
    EXPECT_EQ(Rows(l).size(), 3u);
    EXPECT_EQ(l->GetHeight(), 3 * l->ItemHeight() + (l->GetHeight() - l->GetClientHeight()));
    table->Next();
    EXPECT_EQ(l->RowText(l->SelectedRow()), "Bananas");  // the list scrolled to the last record
    // A click on a row chooses it: edit mode, and the key written at once.
    int row = -1;
    for (int i = 0; i < l->RowsShown(); ++i)
        if (l->RowText(i) == "Cherries") row = i;
    ASSERT_GE(row, 0);
    int clicks = 0;
    l->OnClick = [&](TObject*) { ++clicks; };
    vt::Click(l, 20, row * l->ItemHeight() + 2);
    EXPECT_EQ(table->GetState(), dsEdit);
    EXPECT_EQ(table->FieldByName("KIND")->GetAsString(), "C");
    EXPECT_EQ(clicks, 1);
    // The keys move from the chosen record in the list's own order.
    vt::PressKey(VK_UP);
    EXPECT_EQ(table->FieldByName("KIND")->GetAsString(), "A");
    vt::PressKey(VK_HOME);
    EXPECT_EQ(table->FieldByName("KIND")->GetAsString(), "D");
    table->Post();
    EXPECT_EQ(VarToStr(Stored("KIND", 2)), "D");
    // Read-only: nothing changes.
    l->SetReadOnly(true);
    vt::PressKey(VK_END);
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(table->FieldByName("KIND")->GetAsString(), "D");
}

TEST_F(DBLookupTest, UnknownNamesRaiseAndAnUnboundListOnlyHoldsItsKey) {
    auto* l = Add<TDBLookupListBox>(form, 10, 10, 150, 80);
    l->SetListSource(kindSource);
    EXPECT_THROW(l->SetKeyField("NOPE"), EDatabaseError);
    EXPECT_EQ(l->GetKeyField(), "");
    l->SetKeyField("CODE");
    l->SetListField("LABEL");
    EXPECT_THROW(l->SetListField("LABEL;NOPE"), EDatabaseError);
    EXPECT_EQ(l->GetListField(), "LABEL");
    l->SetKeyValue(Variant(std::string("C")));
    EXPECT_EQ(l->RowText(l->SelectedRow()), "Cherries");
    l->SetFocus();
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(l->GetKeyValue(), Variant(std::string("B")));
    EXPECT_EQ(table->GetState(), dsBrowse);
    // Typing searches the shown field from its start; a pause starts a new search.
    vt::ClearBeepLog();
    vt::TypeText("da");
    EXPECT_EQ(l->GetKeyValue(), Variant(std::string("D")));
    vt::TypeText("x");
    EXPECT_EQ(vt::BeepLog().size(), 1u);
    EXPECT_EQ(l->GetKeyValue(), Variant(std::string("D")));
    vt::TypeText("t");  // "dat"
    EXPECT_EQ(l->GetKeyValue(), Variant(std::string("D")));
    EXPECT_EQ(vt::BeepLog().size(), 1u);
    clock.Advance(1001);
    vt::TypeText("ch");
    EXPECT_EQ(l->GetKeyValue(), Variant(std::string("C")));
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(l->GetKeyValue(), Variant(std::string("B")));
    // Fewer rows than records: the bar scrolls the list without choosing.
    l->SetRowCount(2);
    kinds->First();
    ASSERT_TRUE(IsScrollBarShown(l->GetHandle(), SB_VERT));
    EXPECT_EQ(GetScrollPos(l->GetHandle(), SB_VERT), 0);
    EXPECT_EQ(Rows(l), (std::vector<std::string>{"Dates", "Apples"}));
    vt::ScrollBarClick(l, SB_VERT, SB_LINEDOWN);
    EXPECT_EQ(Rows(l), (std::vector<std::string>{"Apples", "Cherries"}));
    EXPECT_EQ(GetScrollPos(l->GetHandle(), SB_VERT), 2);
    vt::ScrollBarClick(l, SB_VERT, SB_LINEDOWN);
    EXPECT_EQ(Rows(l), (std::vector<std::string>{"Cherries", "Bananas"}));
    // The thumb reaches the bottom once a move runs into the end.
    EXPECT_EQ(GetScrollPos(l->GetHandle(), SB_VERT), 2);
    vt::ScrollBarClick(l, SB_VERT, SB_LINEDOWN);
    EXPECT_EQ(Rows(l), (std::vector<std::string>{"Cherries", "Bananas"}));
    EXPECT_EQ(GetScrollPos(l->GetHandle(), SB_VERT), 4);
    l->Perform(WM_VSCROLL, ScrollWParam(SB_TOP, 0), 0);
    EXPECT_EQ(Rows(l), (std::vector<std::string>{"Dates", "Apples"}));
    EXPECT_EQ(l->GetKeyValue(), Variant(std::string("B")));
    l->SetRowCount(4);
    EXPECT_FALSE(IsScrollBarShown(l->GetHandle(), SB_VERT));
    // Two list fields show side by side.
    l->SetListField("LABEL;CODE");
    EXPECT_EQ(l->RowText(l->SelectedRow()), "Bananas | B");
    // A list dataset that closes empties the list; the key stays.
    kinds->Close();
    EXPECT_EQ(l->RowsShown(), 0);
    EXPECT_EQ(l->GetKeyValue(), Variant(std::string("B")));
}

TEST_F(DBLookupTest, ComboShowsTheTextAndChoosesFromItsPopUpList) {
    auto* c = Lookup<TDBLookupComboBox>(10, 10, 150, 24);
    EXPECT_EQ(c->GetText(), "Apples");
    table->Next();
    EXPECT_EQ(c->GetText(), "Bananas");
    EXPECT_EQ(dbctest::PaintedText(c), "Bananas");
    // Alt+Down opens the list under the box, with the chosen record highlighted.
    c->SetFocus();
    vt::PressKey(VK_DOWN, {ssAlt});
    ASSERT_TRUE(c->GetListVisible());
    TPopupDataList* list = c->PopupList();
    HWND h = list->GetHandle();
    EXPECT_EQ(win::GetParent(h), HWND(0));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(c->Focused());
    EXPECT_EQ(list->RowsShown(), 4);
    EXPECT_EQ(list->RowText(list->SelectedRow()), "Bananas");
    // Escape leaves the choice alone; the list moved, the record did not.
    vt::PressKey(VK_UP);
    vt::PressKey(VK_ESCAPE);
    EXPECT_FALSE(c->GetListVisible());
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(c->GetText(), "Bananas");
    // A click on a row takes it.
    vt::Click(c, c->GetClientWidth() - 5, 10);
    ASSERT_TRUE(c->GetListVisible());
    int row = -1;
    for (int i = 0; i < list->RowsShown(); ++i)
        if (list->RowText(i) == "Dates") row = i;
    ASSERT_GE(row, 0);
    vt::Click(list, 10, row * list->ItemHeight() + 2);
    EXPECT_FALSE(c->GetListVisible());
    EXPECT_EQ(c->GetText(), "Dates");
    EXPECT_EQ(table->FieldByName("KIND")->GetAsString(), "D");
    // Closed, the arrows step through the list's order; Enter in the open list takes.
    vt::PressKey(VK_DOWN);
    EXPECT_EQ(c->GetText(), "Apples");
    vt::PressKey(VK_F4);
    vt::PressKey(VK_DOWN);
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(c->GetText(), "Cherries");
    vt::TypeText("b");  // a typed letter chooses the first label starting with it
    EXPECT_EQ(c->GetText(), "Bananas");
    table->Post();
    EXPECT_EQ(VarToStr(Stored("KIND", 2)), "B");
    // A press outside the open list closes it without a choice.
    vt::PressKey(VK_F4);
    ASSERT_TRUE(c->GetListVisible());
    vt::Click(form, 300, 300);
    EXPECT_FALSE(c->GetListVisible());
    EXPECT_EQ(table->GetState(), dsBrowse);
}

TEST_F(DBLookupTest, ALookupFieldBringsItsOwnListAndWritesItsKeyField) {
    table->Close();
    for (const char* n : {"NAME", "KIND"}) {
        auto* f = Create<TStringField>(table);
        f->SetFieldName(n);
        f->SetSize(n[0] == 'N' ? 12 : 1);
        f->SetDataSet(table);
    }
    auto* kindName = Create<TStringField>(table);
    kindName->SetFieldName("KINDNAME");
    kindName->SetFieldKind(fkLookup);
    kindName->SetSize(12);
    kindName->SetLookupDataSet(kinds);
    kindName->SetKeyFields("KIND");
    kindName->SetLookupKeyFields("CODE");
    kindName->SetLookupResultField("LABEL");
    kindName->SetDataSet(table);
    table->Open();
    auto* c = Add<TDBLookupComboBox>(form, 10, 10, 150, 24);
    c->SetDataSource(source);
    c->SetDataField("KINDNAME");
    EXPECT_EQ(c->GetMasterField(), table->FieldByName("KIND"));
    EXPECT_EQ(c->GetText(), "Apples");
    c->SetFocus();
    vt::PressKey(VK_DOWN);  // the record after A in the kinds table: C
    EXPECT_EQ(table->FieldByName("KIND")->GetAsString(), "C");
    EXPECT_EQ(c->GetText(), "Cherries");
    table->Post();
    EXPECT_EQ(VarToStr(Stored("KIND", 1)), "C");
    // A lookup field without its lookup dataset: the open goes on and leaves the bound combo
    // empty; binding a control to it afterwards is refused with a clear message.
    table->Close();
    kindName->SetLookupDataSet(nullptr);
    table->Open();
    EXPECT_EQ(c->GetField(), nullptr);
    EXPECT_EQ(c->GetText(), "");
    auto* l = Add<TDBLookupListBox>(form, 10, 40, 150, 80);
    l->SetDataSource(source);
    EXPECT_THROW(l->SetDataField("KINDNAME"), EDatabaseError);
    EXPECT_EQ(l->GetDataField(), "");
}
