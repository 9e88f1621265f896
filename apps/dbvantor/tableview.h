// The main window's work area: the records of one table in the library's meta grid (data grid,
// navigator along the top, status bar along the bottom), with a key combo that chooses the
// table's order and a quick search above it. A title click orders by the column's index, a
// second one on an engine table reverses it; check, LED, picture, memo and lookup columns are
// set up from the table's fields.
#pragma once
#include <functional>
#include <string>

#include "controls/extctrls.h"
#include "data/dbtables.h"

namespace vcl {
class TColumn;
}
namespace dbv {
class TkrDBGrid;
class TkrDBKeyCombo;
class TkrDBMetaGrid;
class TkrDBNavigator;
class TkrDBQuickSearch;
}  // namespace dbv

class TTableView : public vcl::TPanel {
    DBV_CLASS(TTableView, vcl::TPanel)
public:
    // The lookup list's table and data source are owned by owner (the form), where the grid's
    // lookup columns find their source by name.
    explicit TTableView(vcl::TComponent* owner);
    ~TTableView() override;
    // Opens file in dir in place of the table shown so far; raises when it cannot be read.
    void OpenTable(const std::string& dir, const std::string& file);
    vcl::TTable* GetTable() const { return table_; }
    dbv::TkrDBMetaGrid* GetMetaGrid() const { return meta_; }
    dbv::TkrDBGrid* GetGrid() const;
    dbv::TkrDBNavigator* GetNavigator() const;
    dbv::TkrDBKeyCombo* GetKeyCombo() const { return keys_; }
    dbv::TkrDBQuickSearch* GetQuickSearch() const { return search_; }
    // "Record 3 of 8" ("No records" for an empty table, "" while none is open).
    std::string PositionText() const;
    // Called whenever the current record or the table changes.
    std::function<void(const std::string& position)> OnPosition;
    // Called when the table's order changes (a title click, the key combo): the index name,
    // "" for the natural order.
    std::function<void(const std::string& indexName)> OnOrder;

    // The name of the data source of the country list that lookup columns name.
    static constexpr const char* kCountrySource = "CountrySource";

private:
    void Moved();
    // Column kinds from the table's fields: logical fields as check boxes, CREDIT as an LED,
    // graphic memos as pictures, text memos as memo text, COUNTRY as a lookup in the country
    // list; the quick search takes the company or the first text field.
    void SetUpColumns();
    // Opens the country list of dir for the lookup columns (left closed when dir has none).
    void OpenLookupList(const std::string& dir);
    // A title click: the grid's own ordering (arrows, reversal on engine tables).
    void OrderBy(vcl::TColumn* column);

    vcl::TTable* table_ = nullptr;
    vcl::TDataSource* source_ = nullptr;
    vcl::TTable* countries_ = nullptr;
    vcl::TDataSource* countrySource_ = nullptr;
    dbv::TkrDBMetaGrid* meta_ = nullptr;
    dbv::TkrDBKeyCombo* keys_ = nullptr;
    dbv::TkrDBQuickSearch* search_ = nullptr;
    std::string position_, order_;
};
