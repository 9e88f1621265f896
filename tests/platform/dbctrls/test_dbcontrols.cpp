// Field-bound controls over a real dBase table: each shows the current record, asks for edit
// mode on the user's first change, follows read-only, and writes its value on post.
#include "dbctrls/dbctrls.h"
#include "dbctrls_test_util.h"
#include "graphics/clipbrd.h"

using namespace vcl;
using namespace win;

namespace {
using DBControlsTest = dbctest::DBCtrlTest;
}

TEST_F(DBControlsTest, EditShowsDisplayTextUntilFocusedAndWritesWhatIsTyped) {
    auto* price = Linked<TDBEdit>("PRICE");
    auto* name = Linked<TDBEdit>("NAME", 10, 40);
    auto* fld = static_cast<TFloatField*>(table->FieldByName("PRICE"));
    fld->SetDisplayFormat("$0.00");
    fld->SetEditFormat("0.00");
    table->First();
    EXPECT_EQ(price->GetText(), "$1.25");
    EXPECT_EQ(name->GetText(), "Apple");
    // Unfocused, a number is painted against the right edge, text against the left.
    auto textX = [](TControl* c) {
        for (const TCanvasOp& op : vt::PaintLog(c))
            if (op.Kind == ckTextOut) return op.Pt.X;
        return -1;
    };
    EXPECT_GT(textX(price), price->GetClientWidth() / 2);
    EXPECT_LT(textX(name), 10);
    EXPECT_EQ(name->GetMaxLength(), 12);
    // Focused, the edit text; typing asks for edit mode and marks the link modified.
    price->SetFocus();
    EXPECT_EQ(price->GetText(), "1.25");
    EXPECT_LT(textX(price), 10);
    EXPECT_EQ(table->GetState(), dsBrowse);
    price->SelectAll();
    vt::ClearBeepLog();
    vt::TypeText("4x.5");  // the letter is no character of a number field
    EXPECT_EQ(vt::BeepLog().size(), 1u);
    EXPECT_EQ(table->GetState(), dsEdit);
    EXPECT_TRUE(price->DataLink()->GetModified());
    EXPECT_EQ(price->GetText(), "4.5");
    // Leaving the edit writes the field; the post stores it.
    name->SetFocus();
    EXPECT_DOUBLE_EQ(fld->GetAsFloat(), 4.5);
    EXPECT_EQ(price->GetText(), "$4.50");
    name->SetSelStart(5);
    vt::TypeText("Z");
    table->Post();
    EXPECT_EQ(std::get<double>(Stored("PRICE", 1)), 4.5);
    EXPECT_EQ(VarToStr(Stored("NAME", 1)), "AppleZ");
}

TEST_F(DBControlsTest, EditEscapeAbandonsAndReadOnlyRefusesTyping) {
    auto* e = Linked<TDBEdit>("NAME");
    e->SetFocus();
    e->SelectAll();
    vt::TypeText("Kiwi");
    EXPECT_EQ(e->GetText(), "Kiwi");
    vt::PressKey(VK_ESCAPE);
    EXPECT_EQ(e->GetText(), "Apple");
    EXPECT_FALSE(e->DataLink()->GetModified());
    table->Cancel();

    // A read-only edit, a read-only field and a source without AutoEdit all refuse the key and
    // leave the dataset browsing.
    struct Case {
        const char* what;
        std::function<void(bool)> set;
    } cases[] = {
        {"control", [&](bool v) { e->SetReadOnly(v); }},
        {"field", [&](bool v) { table->FieldByName("NAME")->SetReadOnly(v); }},
        {"autoedit", [&](bool v) { source->SetAutoEdit(!v); }},
    };
    for (const Case& c : cases) {
        c.set(true);
        e->SetFocus();
        e->SelectAll();
        vt::TypeText("Kiwi");
        EXPECT_EQ(e->GetText(), "Apple") << c.what;
        EXPECT_EQ(table->GetState(), dsBrowse) << c.what;
        c.set(false);
    }
}

TEST_F(DBControlsTest, EditLeftWithAnInvalidValueKeepsTheFocusAndTheText) {
    auto* qty = Linked<TDBEdit>("QTY");
    auto* other = Linked<TDBEdit>("NAME", 10, 40);
    qty->SetFocus();
    qty->SelectAll();
    vt::TypeText("9999999");  // more digits than N(6) holds
    vt::Click(other);
    EXPECT_EQ(vt::TakeShownErrors().size(), 1u);
    EXPECT_TRUE(qty->Focused());
    EXPECT_EQ(qty->GetText(), "9999999");
    table->Cancel();
    EXPECT_EQ(qty->GetText(), "3");

    // The field's EditMask applies while the edit has the focus; a required position left
    // blank keeps the focus too.
    table->FieldByName("QTY")->SetEditMask("000;0;_");
    other->SetFocus();
    qty->SetFocus();
    EXPECT_EQ(qty->GetEditMask(), "000;0;_");
    EXPECT_EQ(qty->GetEditText(), "3__");
    qty->SelectAll();
    vt::TypeText("12");
    vt::Click(other);
    EXPECT_EQ(vt::TakeShownErrors().size(), 1u);
    EXPECT_TRUE(qty->Focused());
    EXPECT_EQ(qty->GetSelLength(), 3);  // the value is selected to be corrected
    qty->SetSelStart(2);
    vt::TypeText("7");
    vt::Click(other);
    EXPECT_TRUE(vt::TakeShownErrors().empty());
    EXPECT_EQ(table->FieldByName("QTY")->GetAsInteger(), 127);
    EXPECT_EQ(qty->GetEditMask(), "");
    EXPECT_EQ(qty->GetText(), "127");
}

TEST_F(DBControlsTest, MemoRoundTripsLinesAndLoadsOnRequestWithoutAutoDisplay) {
    auto* m = Linked<TDBMemo>("NOTES", 10, 10, 200, 100);
    EXPECT_EQ(m->GetText(), "crisp");
    m->SetFocus();
    m->SetSelStart(5);
    vt::TypeText("\rand sweet");
    EXPECT_EQ(table->GetState(), dsEdit);
    table->Post();
    EXPECT_EQ(VarToStr(Stored("NOTES", 1)), "crisp\r\nand sweet");

    // Without AutoDisplay the field name stands in until the memo is asked for.
    auto* lazy = Linked<TDBMemo>("NOTES", 220, 10, 200, 100);
    lazy->SetAutoDisplay(false);
    table->Next();
    table->Prior();
    EXPECT_EQ(lazy->GetText(), "(NOTES)");
    EXPECT_FALSE(lazy->MemoLoaded());
    lazy->SetFocus();
    vt::TypeText("x");  // refused: nothing loaded to edit
    EXPECT_EQ(table->GetState(), dsBrowse);
    vt::DoubleClick(lazy);
    EXPECT_EQ(lazy->GetText(), "crisp\r\nand sweet");
    EXPECT_TRUE(lazy->MemoLoaded());
}

TEST_F(DBControlsTest, CheckBoxMapsBooleanAndTextFieldsAndGraysUnknownValues) {
    auto* paid = Linked<TDBCheckBox>("PAID");
    auto* kind = Linked<TDBCheckBox>("KIND", 10, 40);
    kind->SetValueChecked("a;y");
    kind->SetValueUnchecked("B;N");
    EXPECT_EQ(paid->GetState(), cbChecked);
    EXPECT_EQ(kind->GetState(), cbChecked);  // "A" matches "a"
    table->Next();
    EXPECT_EQ(paid->GetState(), cbUnchecked);
    EXPECT_EQ(kind->GetState(), cbUnchecked);
    table->Next();
    EXPECT_EQ(kind->GetState(), cbGrayed);  // "C" is neither
    // A click asks for edit mode; the post writes true and the first unchecked text.
    table->Prior();
    vt::Click(paid);
    vt::Click(kind);
    EXPECT_EQ(table->GetState(), dsEdit);
    EXPECT_EQ(paid->GetState(), cbChecked);
    table->Post();
    EXPECT_EQ(Stored("PAID", 2), Variant(true));
    EXPECT_EQ(VarToStr(Stored("KIND", 2)), "a");
    // A read-only box does not change.
    paid->SetReadOnly(true);
    vt::Click(paid);
    EXPECT_EQ(paid->GetState(), cbChecked);
    EXPECT_EQ(table->GetState(), dsBrowse);
}

TEST_F(DBControlsTest, RadioGroupChoosesByValuesOrCaptions) {
    auto* g = Add<TDBRadioGroup>(form, 10, 10, 150, 100);
    g->GetItems()->SetText("Apples\nB\nCherries");
    g->GetValues()->SetText("A\n\nC");  // the second item stands for its caption
    g->SetDataSource(source);
    g->SetDataField("KIND");
    EXPECT_EQ(g->GetItemIndex(), 0);
    EXPECT_EQ(g->GetValue(), "A");
    table->Next();
    EXPECT_EQ(g->GetItemIndex(), 1);
    int changes = 0;
    g->OnChange = [&](TObject*) { ++changes; };
    vt::Click(g->Buttons(2));
    EXPECT_EQ(g->GetValue(), "C");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(table->GetState(), dsEdit);
    table->Post();
    EXPECT_EQ(VarToStr(Stored("KIND", 2)), "C");
    // A value no item stands for checks none.
    table->Edit();
    table->FieldByName("KIND")->SetAsString("Z");
    EXPECT_EQ(g->GetItemIndex(), -1);
    table->Cancel();
    g->SetReadOnly(true);
    vt::Click(g->Buttons(0));
    EXPECT_EQ(g->GetItemIndex(), 2);
}

TEST_F(DBControlsTest, ListBoxAndComboBoxWriteTheChosenText) {
    auto* list = Add<TDBListBox>(form, 10, 10, 120, 100);
    list->GetItems()->SetText("Apple\nPear\nPlum\nQuince");
    list->SetDataSource(source);
    list->SetDataField("NAME");
    auto* combo = Add<TDBComboBox>(form, 150, 10, 120, 24);
    combo->SetStyle(csDropDownList);
    combo->GetItems()->SetText("A\nB\nC");
    combo->SetDataSource(source);
    combo->SetDataField("KIND");
    EXPECT_EQ(list->GetItemIndex(), 0);
    EXPECT_EQ(combo->GetItemIndex(), 0);
    table->Next();
    EXPECT_EQ(list->GetItemIndex(), 1);
    EXPECT_EQ(combo->GetText(), "B");
    vt::ClickListItem(list, 3);
    EXPECT_EQ(table->GetState(), dsEdit);
    vt::SelectComboItem(combo, "C");
    table->Post();
    EXPECT_EQ(VarToStr(Stored("NAME", 2)), "Quince");
    EXPECT_EQ(VarToStr(Stored("KIND", 2)), "C");
    // Read-only: the click and the list change nothing.
    list->SetReadOnly(true);
    combo->SetReadOnly(true);
    vt::ClickListItem(list, 0);
    EXPECT_EQ(list->GetItemIndex(), 3);
    combo->SetDroppedDown(true);
    EXPECT_FALSE(combo->GetDroppedDown());
    EXPECT_EQ(table->GetState(), dsBrowse);

    // The edit style takes typed text.
    combo->SetReadOnly(false);
    combo->SetStyle(csDropDown);
    combo->SetFocus();
    combo->EditControl()->SelectAll();
    vt::TypeText("X");
    EXPECT_EQ(table->GetState(), dsEdit);
    table->Post();
    EXPECT_EQ(VarToStr(Stored("KIND", 2)), "X");
}

TEST_F(DBControlsTest, RichEditStoresRichTextInAMemoField) {
    auto* r = Linked<TDBRichEdit>("NOTES", 10, 10, 200, 100);
    table->Next();
    EXPECT_EQ(r->GetText(), "");
    r->SetFocus();
    vt::TypeText("bold plain");
    r->SetSelStart(0);
    r->SetSelLength(4);
    r->GetSelAttributes()->SetStyle({fsBold});
    table->Post();
    std::string stored = VarToStr(Stored("NOTES", 2));
    EXPECT_EQ(stored.rfind("{\\rtf", 0), 0u) << stored;
    table->First();
    table->Next();
    EXPECT_EQ(r->GetText(), "bold plain");
    EXPECT_TRUE(r->FormatAt(1).Style.Contains(fsBold));
    EXPECT_FALSE(r->FormatAt(6).Style.Contains(fsBold));
    // Plain text in the field (the first record's memo) loads as it is.
    table->First();
    EXPECT_EQ(r->GetText(), "crisp");
}

TEST_F(DBControlsTest, ControlsAnswerTheDataLinkQueryAndDetachWhenFreed) {
    // An unknown field raises and keeps the previous one.
    auto* t = Linked<TDBText>("NAME");
    EXPECT_THROW(t->SetDataField("NOPE"), EDatabaseError);
    EXPECT_EQ(t->GetDataField(), "NAME");
    auto* e = Linked<TDBEdit>("NAME");
    EXPECT_EQ(reinterpret_cast<TDataLink*>(e->Perform(CM_GETDATALINK)), e->DataLink());
    EXPECT_EQ(source->LinkCount(), 2);
    e->Free();
    EXPECT_EQ(source->LinkCount(), 1);
    table->Next();  // no event reaches the freed control
    // A data source freed first leaves the control without one.
    auto* m = Linked<TDBMemo>("NOTES");
    source->Free();
    source = nullptr;
    EXPECT_EQ(m->GetDataSource(), nullptr);
    EXPECT_EQ(m->GetText(), "");
}
