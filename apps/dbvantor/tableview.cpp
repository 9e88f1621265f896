#include "tableview.h"

#include "grid/krgrid.h"
#include "grid/krmetagrid.h"
#include "navigation/krkeycombo.h"
#include "navigation/krnavigator.h"
#include "navigation/krquicksearch.h"
#include "rtl/sysutils.h"
#include "stdctrls/stdctrls.h"

using namespace vcl;
using namespace dbv;

namespace {

TLabel* NewLabel(TComponent* owner, TWinControl* parent, int left, const std::string& caption, TWinControl* focus) {
    auto* l = Create<TLabel>(owner);
    l->SetParent(parent);
    l->SetBounds(left, 9, 40, 16);
    l->SetCaption(caption);
    l->SetFocusControl(focus);
    return l;
}

}  // namespace

TTableView::TTableView(TComponent* owner) : TPanel(owner) {
    SetBevelOuter(bvNone);
    SetCaption("");
    table_ = Create<TTable>(this);
    source_ = Create<TDataSource>(this);
    source_->SetDataSet(table_);
    // The position line follows every move and every change of the table.
    source_->OnDataChange = [this](TObject*, TField*) { Moved(); };
    source_->OnStateChange = [this](TObject*) { Moved(); };

    // The lookup columns find their list by the data source's name on the form.
    countries_ = Create<TTable>(owner);
    countries_->SetReadOnly(true);
    countrySource_ = Create<TDataSource>(owner);
    countrySource_->SetName(kCountrySource);
    countrySource_->SetDataSet(countries_);

    auto* bar = Create<TPanel>(this);
    bar->SetParent(this);
    bar->SetHeight(34);
    bar->SetAlign(alTop);
    bar->SetBevelOuter(bvNone);
    bar->SetCaption("");
    keys_ = Create<TkrDBKeyCombo>(this);
    keys_->SetParent(bar);
    keys_->SetBounds(44, 5, 150, 24);
    keys_->SetShowDetails(TShowDetails{doExpression});
    NewLabel(this, bar, 2, "&Order", keys_);
    search_ = Create<TkrDBQuickSearch>(this);
    search_->SetParent(bar);
    search_->SetBounds(244, 5, 190, 24);
    NewLabel(this, bar, 206, "Fi&nd", search_);  // Alt+F opens the File menu

    meta_ = Create<TkrDBMetaGrid>(this);
    meta_->SetParent(this);
    meta_->SetAlign(alClient);
    meta_->SetBevelOuter(bvNone);
    // Paging, editing, the bookmark and the table's upkeep (pack, reindex) on the navigator.
    meta_->GetVisibleButtons()->SetButtons(TkrButtons{snbFirst, snbPrior, snbPageUp, snbPageDn, snbNext, snbLast,
                                                      snbInsert, snbDelete, snbEdit, snbPost, snbCancel,
                                                      snbRefresh, snbBookMark, snbPack, snbReindex});
    meta_->SetShowNavHints(true);
    meta_->SetShowTableExt(true);
    meta_->SetGridOptions(meta_->GetGridOptions() + TDBGridOptions{dgAlwaysShowSelection});
    meta_->SetHeaderClick(true);
    meta_->SetRowHeight(21);
    // Inside a meta grid a title click goes to this handler instead of the grid's ordering.
    meta_->OnGridHeaderClick = [this](TObject*, TColumn* column) { OrderBy(column); };
    meta_->SetDataSource(source_);
    keys_->SetDataSource(source_);
    search_->SetDataSource(source_);
    // The navigator's page is what the grid shows.
    OnResize = [this](TObject*) { meta_->UpdateRecsPerPage(); };
}

TTableView::~TTableView() { source_->OnDataChange = nullptr; source_->OnStateChange = nullptr; }

TkrDBGrid* TTableView::GetGrid() const { return meta_->Grid; }
TkrDBNavigator* TTableView::GetNavigator() const { return meta_->Navigator; }

void TTableView::OpenTable(const std::string& dir, const std::string& file) {
    search_->SetDataField("");
    table_->Close();
    // The entries of the last table's columns do not apply to this one.
    meta_->GetColumns()->SetState(csDefault);
    GetGrid()->GetVantorColumnsList()->Clear();
    GetGrid()->ClearArrows();
    table_->SetIndexName("");
    table_->SetDatabaseName(dir);
    table_->SetTableName(file);
    try {
        table_->Open();
        // Only a table with a country field needs the list (and the list table itself is left
        // to the view alone, which its pack and reindex need).
        countries_->Close();
        if (table_->FindField("COUNTRY") && !SameText(file, "COUNTRY.DBF")) OpenLookupList(dir);
    } catch (...) {
        Moved();
        throw;
    }
    if (SameText(file, "CUSTOMER.DBF")) {
        // The picture, check, LED and lookup columns first, where the window shows them.
        TDBGridColumns* columns = meta_->GetColumns();
        columns->SetState(csCustomized);
        columns->Clear();
        const struct {
            const char *field, *title;
            int width;
        } layout[] = {{"LOGO", "Logo", 44},     {"COMPANY", "Company", 150}, {"ACTIVE", "Active", 46},
                      {"CREDIT", "Credit", 46}, {"COUNTRY", "Country", 104}, {"CITY", "City", 100},
                      {"SINCE", "Since", 76},   {"NOTES", "Notes", 200},     {"CUSTNO", "No.", 52}};
        for (const auto& l : layout) {
            if (!table_->FindField(l.field)) continue;
            TColumn* c = columns->Add();
            c->SetFieldName(l.field);
            c->GetTitle()->SetCaption(l.title);
            c->SetWidth(l.width);
        }
    }
    SetUpColumns();
    meta_->UpdateRecsPerPage();
    Moved();
}

void TTableView::OpenLookupList(const std::string& dir) {
    countries_->SetDatabaseName(dir);
    countries_->SetTableName("COUNTRY.DBF");
    if (!FileExists(JoinPath(dir, "COUNTRY.DBF"))) return;
    // A list that cannot be read leaves the country a plain text column; the table still shows.
    try {
        countries_->IndexDefs().Update();
        countries_->SetIndexName(countries_->IndexDefs().IndexOf("NAME") >= 0 ? "NAME" : "");
        countries_->Open();
    } catch (const std::exception&) {
        countries_->Close();
    }
}

void TTableView::SetUpColumns() {
    TVantorColumnsList* entries = GetGrid()->GetVantorColumnsList();
    std::string searchField;
    for (int i = 0; i < table_->GetFieldCount(); ++i) {
        TField* f = table_->Fields().Fields(i);
        const std::string name = f->GetFieldName();
        TVantorColumn* e = entries->ReturnColumnOf(name);
        if (!e) continue;
        if (f->GetDataType() == ftString && (searchField.empty() || name == "COMPANY")) searchField = name;
        switch (f->GetDataType()) {
            case ftBoolean: e->SetColType(ctCheckBox); break;
            case ftGraphic:
                e->SetColType(ctGraphic);
                e->SetGraphicCenter(true);
                break;
            case ftMemo: e->SetColType(ctMemo); break;
            default: break;
        }
        if (name == "CREDIT") {
            // Green for good credit, red for none, a dark LED for not yet rated.
            e->SetColType(ctCheckBox);
            e->SetCheckBoxType(cbiLED);
            e->SetCheckOnValue("OK");
            e->SetCheckOffValue("NO");
        } else if (name == "COUNTRY" && countries_->GetActive()) {
            e->SetColType(ctLookup);
            e->SetLookupSource(kCountrySource);
            e->SetLookupField("NAME");
            e->SetLookupDisplay("NAME");
        }
    }
    search_->SetDataField(searchField);
    GetGrid()->Invalidate();
}

void TTableView::OrderBy(TColumn* column) {
    TkrDBGrid* grid = GetGrid();
    // The grid orders (and sets the arrows) itself only while no header handler is attached.
    TkrHeaderClickEvent forwarder = std::move(grid->OnHeaderClick);
    grid->OnHeaderClick = nullptr;
    try {
        grid->OrderByColumn(column);
    } catch (...) {
        grid->OnHeaderClick = std::move(forwarder);
        throw;
    }
    grid->OnHeaderClick = std::move(forwarder);
}

std::string TTableView::PositionText() const {
    if (!table_->GetActive()) return "";
    if (table_->IsEmpty()) return "No records";
    return Format("Record %d of %d", table_->GetRecNo(), table_->GetRecordCount());
}

void TTableView::Moved() {
    const std::string order = table_->GetActive() ? table_->GetIndexName() : "";
    if (order != order_) {
        order_ = order;
        if (OnOrder) OnOrder(order);
    }
    const std::string text = PositionText();
    if (position_ == text) return;
    position_ = text;
    if (OnPosition) OnPosition(text);
}
DBV_IMPLEMENT_CLASS(TTableView)
