// The orders grid: the sample orders in a data grid with columns of its own: the customer's
// company comes from the customer table through a lookup field (its cell drops down the
// customers), the paid flag offers a pick list, and a navigator moves, edits and posts.
#include <string>

#include "controls/extctrls.h"
#include "controls/forms.h"
#include "data/dbtables.h"
#include "dbctrls/dbgrids.h"
#include "dbctrls/dbnav.h"
#include "showcase.h"

using namespace vcl;

namespace {

class TOrdersGridForm : public TForm {
    DBV_CLASS(TOrdersGridForm, TForm)
public:
    TOrdersGridForm(TComponent* owner, const std::string& tablesDir) : TForm(owner) {
        SetCaption("Orders");
        SetBounds(140, 110, 560, 300);
        SetColor(clBtnFace);

        auto* customers = Create<TTable>(this);
        customers->SetDatabaseName(tablesDir);
        customers->SetTableName("CUSTOMER.DBF");
        customers->Open();

        auto* orders = Create<TTable>(this);
        orders->SetDatabaseName(tablesDir);
        orders->SetTableName("ORDERS.DBF");
        // The stored fields, and the company looked up by the customer number.
        for (const char* name : {"ORDERNO", "CUSTNO"}) Field<TIntegerField>(orders, name);
        Field<TDateField>(orders, "SALEDATE");
        auto* amount = Field<TFloatField>(orders, "AMOUNT");
        // With this format an amount of 1234.5 is shown as 1,234.50.
        amount->SetDisplayFormat("#,##0.00");
        Field<TBooleanField>(orders, "PAID");
        auto* company = Create<TStringField>(orders);
        company->SetFieldName("COMPANY");
        company->SetSize(30);
        // As a lookup field, COMPANY is not stored in ORDERS.DBF: the record's CUSTNO is matched
        // against CUSTNO in the customer table and that row's COMPANY is shown. This is why
        // customers is opened first.
        company->SetFieldKind(fkLookup);
        company->SetLookupDataSet(customers);
        company->SetKeyFields("CUSTNO");
        company->SetLookupKeyFields("CUSTNO");
        company->SetLookupResultField("COMPANY");
        company->SetDataSet(orders);
        orders->Open();
        auto* source = Create<TDataSource>(this);
        source->SetDataSet(orders);

        auto* nav = Create<TDBNavigator>(this);
        nav->SetParent(this);
        nav->SetBounds(8, 8, 240, 25);
        nav->SetDataSource(source);

        auto* grid = Create<TDBGrid>(this);
        grid->SetParent(this);
        grid->SetBounds(8, 40, 536, 220);
        grid->SetDataSource(source);
        // Adding columns makes the grid show only these five, in this order.
        TDBGridColumns* cols = grid->GetColumns();
        auto add = [&](const char* field, const char* title, int width) {
            TColumn* c = cols->Add();
            c->SetFieldName(field);
            c->GetTitle()->SetCaption(title);
            c->SetWidth(width);
            return c;
        };
        // The order number can be seen but not edited in the grid.
        add("ORDERNO", "Order", 50)->SetReadOnly(true);
        add("COMPANY", "Customer", 170);
        add("SALEDATE", "Sold", 80);
        TColumn* amountColumn = add("AMOUNT", "Amount", 80);
        amountColumn->SetColor(TColor(0xE0FFFF));
        amountColumn->GetTitle()->SetAlignment(taRightJustify);
        TColumn* paid = add("PAID", "Paid", 60);
        // The newline splits the text into two pick-list entries, True and False, offered in the
        // cell's drop-down.
        paid->GetPickList()->SetText("True\nFalse");
        grid->GetTitleFont()->SetStyle({fsBold});
    }

private:
    template <class F>
    static F* Field(TDataSet* ds, const char* name) {
        // Each field is owned by the data set as well as attached to it, so it lives as long as
        // the table.
        auto* f = Create<F>(ds);
        f->SetFieldName(name);
        f->SetDataSet(ds);
        return f;
    }
};
DBV_IMPLEMENT_CLASS(TOrdersGridForm)

TShowcaseEntry entry("&Orders grid", "orders", 40, [](TComponent* owner, const std::string& tablesDir) -> TForm* {
    return Create<TOrdersGridForm>(owner, tablesDir);
});

}  // namespace
