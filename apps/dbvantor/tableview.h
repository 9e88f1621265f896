// The main window's work area: the records of one table in a data grid, with a navigator and
// the position of the current record.
#pragma once
#include <functional>
#include <string>

#include "controls/extctrls.h"
#include "data/dbtables.h"

namespace vcl {
class TDBGrid;
class TDBNavigator;
}  // namespace vcl

class TTableView : public vcl::TPanel {
    DBV_CLASS(TTableView, vcl::TPanel)
public:
    explicit TTableView(vcl::TComponent* owner);
    // Opens file in dir in place of the table shown so far; raises when it cannot be read.
    void OpenTable(const std::string& dir, const std::string& file);
    vcl::TTable* GetTable() const { return table_; }
    vcl::TDBGrid* GetGrid() const { return grid_; }
    vcl::TDBNavigator* GetNavigator() const { return navigator_; }
    // "Record 3 of 8" ("No records" for an empty table, "" while none is open).
    std::string PositionText() const;
    // Called whenever the current record or the table changes.
    std::function<void(const std::string& position)> OnPosition;

private:
    void Moved();
    vcl::TTable* table_ = nullptr;
    vcl::TDataSource* source_ = nullptr;
    vcl::TDBGrid* grid_ = nullptr;
    vcl::TDBNavigator* navigator_ = nullptr;
    vcl::TPanel* position_ = nullptr;
};
