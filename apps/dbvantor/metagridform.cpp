// The meta grid on a form: the customer table browsed in one panel that holds the grid, a
// navigator along the top (with the page buttons) and a status bar with the state, the table's
// name and the record position. The end user can drag and resize the panel.
#include <string>

#include "controls/forms.h"
#include "data/dbtables.h"
#include "grid/krmetagrid.h"
#include "showcase.h"
#include "stdctrls/stdctrls.h"

using namespace vcl;
using namespace dbv;

namespace {

TForm* MakeMetaGridForm(TComponent* owner, const std::string& tablesDir) {
    auto* f = Create<TForm>(owner);
    f->SetCaption("Meta grid");
    f->SetBounds(80, 80, 608, 420);

    auto* note = Create<TLabel>(f);
    note->SetParent(f);
    note->SetBounds(8, 6, 584, 16);
    note->SetCaption("Grid, navigator and status bar in one panel; drag its edge to resize it.");

    auto* customers = Create<TTable>(f);
    customers->SetTableName("CUSTOMER.DBF");
    try {
        // Its own copy of the table, so edits made through its navigator leave the tables of
        // the other forms alone.
        customers->SetDatabaseName(CopySampleTable(tablesDir, "metagrid", "CUSTOMER.DBF"));
        customers->Open();
    } catch (const std::exception& e) {
        note->SetCaption(std::string("Sample table: ") + e.what());
        return f;
    }
    auto* source = Create<TDataSource>(f);
    source->SetDataSet(customers);

    auto* meta = Create<TkrDBMetaGrid>(f);
    meta->SetParent(f);
    meta->SetBounds(8, 28, 584, 352);
    meta->SetAllowResize(true);
    meta->SetDataSource(source);
    meta->SetShowTableExt(true);
    meta->SetRowHeight(19);
    for (auto [field, width] : {std::pair{"COMPANY", 190}, {"CITY", 120}, {"COUNTRY", 110}, {"ACTIVE", 60}}) {
        TColumn* c = meta->GetColumns()->Add();
        c->SetFieldName(field);
        c->SetWidth(width);
    }
    customers->First();
    customers->MoveBy(3);
    return f;
}

TShowcaseEntry entry("&Meta grid", "metagrid", 37, MakeMetaGridForm);

}  // namespace
