// The library's data grid on a form: the customer table with a check box on ACTIVE, ordered by
// a click on the COMPANY title (the arrow marks the column), and the orders table with a LED
// on PAID and a grey row for each deleted order. A second form shows the grid's in-place
// editors: a pick list (dropped down when the form opens), a lookup list of customer names
// that writes the customer number, an ellipsis button and the in-place memo.
#include <memory>
#include <string>
#include <utility>

#include "controls/forms.h"
#include "stdctrls/stdctrls.h"
#include "data/dbtables.h"
#include "grid/krgrid.h"
#include "grid/krinplace.h"
#include "showcase.h"

using namespace vcl;
using namespace dbv;

namespace {

// Adds the tag when the table lacks it (the table is closed for the change).
void EnsureTag(TTable* t, const std::string& name, const std::string& field) {
    t->IndexDefs().Update();
    if (t->IndexDefs().IndexOf(name) >= 0) return;
    bool open = t->GetActive();
    t->Close();
    t->AddIndex(name, field, {});
    if (open) t->Open();
}

TkrDBGrid* MakeGrid(TForm* f, TDataSource* ds, int top, int height) {
    auto* g = Create<TkrDBGrid>(f);
    g->SetParent(f);
    g->SetBounds(8, top, 584, height);
    g->SetHeaderClick(true);
    g->SetDataSource(ds);
    return g;
}

TForm* MakeDataGridForm(TComponent* owner, const std::string& tablesDir) {
    auto* f = Create<TForm>(owner);
    f->SetCaption("Data grid");
    f->SetBounds(80, 80, 608, 460);

    auto* note = Create<TLabel>(f);
    note->SetParent(f);
    note->SetBounds(8, 6, 584, 16);
    note->SetCaption("Click a title to order by it; click a check cell twice (or press Space) to flip it.");

    auto* customers = Create<TTable>(f);
    customers->SetTableName("CUSTOMER.DBF");
    auto* orders = Create<TTable>(f);
    orders->SetTableName("ORDERS.DBF");
    try {
        // Its own copies of the tables, so the index tags it adds do not change the tables the
        // other forms show.
        std::string dir = CopySampleTable(tablesDir, "datagrid", "CUSTOMER.DBF");
        CopySampleTable(tablesDir, "datagrid", "ORDERS.DBF");
        customers->SetDatabaseName(dir);
        orders->SetDatabaseName(dir);
        EnsureTag(customers, "COMPANY", "COMPANY");
        EnsureTag(customers, "CITY", "CITY");
        EnsureTag(orders, "AMOUNT", "AMOUNT");
        customers->Open();
        orders->SetShowDeleted(true);
        orders->Open();
    } catch (const std::exception& e) {
        note->SetCaption(std::string("Sample tables: ") + e.what());
        return f;
    }
    auto* customerSource = Create<TDataSource>(f);
    customerSource->SetDataSet(customers);
    auto* orderSource = Create<TDataSource>(f);
    orderSource->SetDataSet(orders);

    TkrDBGrid* top = MakeGrid(f, customerSource, 28, 230);
    for (auto [field, width] : {std::pair{"COMPANY", 190}, {"CITY", 120}, {"COUNTRY", 110}, {"ACTIVE", 60}}) {
        TColumn* c = top->GetColumns()->Add();
        c->SetFieldName(field);
        c->SetWidth(width);
    }
    TVantorColumn* active = top->GetVantorColumnsList()->ReturnColumnOf("ACTIVE");
    if (active) active->SetColType(ctCheckBox);
    // As a click on the COMPANY title does.
    for (int i = 0; i < top->GetColumns()->GetCount(); ++i)
        if (top->GetColumns()->Items(i)->GetFieldName() == "COMPANY") top->OrderByColumn(top->GetColumns()->Items(i));
    customers->First();
    customers->MoveBy(2);

    TkrDBGrid* bottom = MakeGrid(f, orderSource, 266, 150);
    bottom->SetGrayDeleted(true);
    if (TVantorColumn* paid = bottom->GetVantorColumnsList()->ReturnColumnOf("PAID")) {
        paid->SetColType(ctCheckBox);
        paid->SetCheckBoxType(cbiLED);
    }
    return f;
}

TShowcaseEntry entry("&Data grid", "grid", 35, MakeDataGridForm);

TColumn* AddColumn(TkrDBGrid* g, const char* field, int width) {
    TColumn* c = g->GetColumns()->Add();
    c->SetFieldName(field);
    c->SetWidth(width);
    return c;
}

TForm* MakeEditorsForm(TComponent* owner, const std::string& tablesDir) {
    auto* f = Create<TForm>(owner);
    f->SetCaption("Grid editors");
    f->SetBounds(90, 90, 608, 430);

    auto* note = Create<TLabel>(f);
    note->SetParent(f);
    note->SetBounds(8, 6, 584, 32);
    note->SetWordWrap(true);
    note->SetCaption("COUNTRY drops a pick list (Alt+Down), NOTES opens a memo (F2), CUSTNO below "
                     "lists the companies and writes the number; AMOUNT has an ellipsis button.");

    auto* customers = Create<TTable>(f);
    customers->SetTableName("CUSTOMER.DBF");
    auto* orders = Create<TTable>(f);
    orders->SetTableName("ORDERS.DBF");
    try {
        std::string dir = CopySampleTable(tablesDir, "editors", "CUSTOMER.DBF");
        CopySampleTable(tablesDir, "editors", "ORDERS.DBF");
        customers->SetDatabaseName(dir);
        orders->SetDatabaseName(dir);
        customers->Open();
        orders->Open();
    } catch (const std::exception& e) {
        note->SetCaption(std::string("Sample tables: ") + e.what());
        return f;
    }
    auto* customerSource = Create<TDataSource>(f);
    customerSource->SetName("CustomerSource");
    customerSource->SetDataSet(customers);
    auto* orderSource = Create<TDataSource>(f);
    orderSource->SetDataSet(orders);

    TkrDBGrid* top = MakeGrid(f, customerSource, 44, 200);
    top->SetHeaderClick(false);
    AddColumn(top, "COMPANY", 180);
    TColumn* country = AddColumn(top, "COUNTRY", 130);
    country->GetPickList()->SetText("Bahamas\nCayman Islands\nCyprus\nFiji\nUS\nVirgin Islands");
    country->SetDropDownRows(6);
    AddColumn(top, "ACTIVE", 60);
    AddColumn(top, "NOTES", 180);
    if (TVantorColumn* e = top->GetVantorColumnsList()->ReturnColumnOf("ACTIVE")) e->SetColType(ctCheckBox);
    if (TVantorColumn* e = top->GetVantorColumnsList()->ReturnColumnOf("NOTES")) e->SetColType(ctMemo);

    TkrDBGrid* bottom = MakeGrid(f, orderSource, 252, 140);
    bottom->SetHeaderClick(false);
    AddColumn(bottom, "ORDERNO", 80);
    AddColumn(bottom, "CUSTNO", 110);
    AddColumn(bottom, "SALEDATE", 100);
    AddColumn(bottom, "AMOUNT", 110)->SetButtonStyle(cbsEllipsis);
    AddColumn(bottom, "PAID", 60);
    if (TVantorColumn* e = bottom->GetVantorColumnsList()->ReturnColumnOf("CUSTNO")) {
        e->SetColType(ctLookup);
        e->SetLookupSource("CustomerSource");
        e->SetLookupField("CUSTNO");
        e->SetLookupDisplay("COMPANY");
    }
    if (TVantorColumn* e = bottom->GetVantorColumnsList()->ReturnColumnOf("PAID")) {
        e->SetColType(ctCheckBox);
        e->SetCheckBoxType(cbiLED);
    }
    bottom->OnEditButtonClick = [f, orders](TObject*) {
        f->SetCaption("Grid editors - amount " + orders->FieldByName("AMOUNT")->GetDisplayText());
    };

    // Once shown, the third customer's country is open for editing with its list dropped.
    customers->First();
    customers->MoveBy(2);
    auto dropped = std::make_shared<bool>(false);
    f->OnActivate = [top, customers, dropped](TObject*) {
        if (*dropped) return;
        *dropped = true;
        top->SetFocus();
        top->SetSelectedField(customers->FieldByName("COUNTRY"));
        top->SetEditorMode(true);
        if (auto* editor = dynamic_cast<TkrInplaceEdit*>(top->GetInplaceEditor())) editor->DropDown();
    };
    return f;
}

TShowcaseEntry editorsEntry("Grid &editors", "editors", 36, MakeEditorsForm);

}  // namespace
