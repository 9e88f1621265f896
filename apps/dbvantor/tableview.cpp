#include "tableview.h"

#include "dbctrls/dbgrids.h"
#include "dbctrls/dbnav.h"
#include "rtl/sysutils.h"

using namespace vcl;

TTableView::TTableView(TComponent* owner) : TPanel(owner) {
    SetBevelOuter(bvNone);
    SetCaption("");
    table_ = Create<TTable>(this);
    source_ = Create<TDataSource>(this);
    source_->SetDataSet(table_);
    // The position line follows every move and every change of the table.
    source_->OnDataChange = [this](TObject*, TField*) { Moved(); };

    auto* bar = Create<TPanel>(this);
    bar->SetParent(this);
    bar->SetHeight(34);
    bar->SetAlign(alTop);
    bar->SetBevelOuter(bvNone);
    bar->SetCaption("");
    navigator_ = Create<TDBNavigator>(this);
    navigator_->SetParent(bar);
    navigator_->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh});
    navigator_->SetBounds(0, 4, 5 * 30, 25);
    navigator_->SetDataSource(source_);
    position_ = Create<TPanel>(this);
    position_->SetParent(bar);
    position_->SetBounds(5 * 30 + 12, 4, 180, 25);
    position_->SetBevelOuter(bvNone);
    position_->SetAlignment(taLeftJustify);
    position_->SetCaption("");

    grid_ = Create<TDBGrid>(this);
    grid_->SetParent(this);
    grid_->SetAlign(alClient);
    grid_->SetOptions(grid_->GetOptions() + TDBGridOptions{dgAlwaysShowSelection});
    grid_->SetDataSource(source_);
}

void TTableView::OpenTable(const std::string& dir, const std::string& file) {
    table_->Close();
    table_->SetDatabaseName(dir);
    table_->SetTableName(file);
    table_->SetReadOnly(true);
    try {
        table_->Open();
    } catch (...) {
        Moved();
        throw;
    }
    Moved();
}

std::string TTableView::PositionText() const {
    if (!table_->GetActive()) return "";
    if (table_->IsEmpty()) return "No records";
    return Format("Record %d of %d", table_->GetRecNo(), table_->GetRecordCount());
}

void TTableView::Moved() {
    const std::string text = PositionText();
    if (position_->GetCaption() == text) return;
    position_->SetCaption(text);
    if (OnPosition) OnPosition(text);
}
DBV_IMPLEMENT_CLASS(TTableView)
