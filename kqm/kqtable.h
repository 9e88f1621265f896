// The engine's own table dataset: a TTable whose cursor is a work area of the loaded engine
// module. Its Handle is the work-area number (1..255) and its TableType ordinal is
// ttKqmEngine (above the platform's table types), so the library treats it as an engine table;
// navigation, editing, orders, seeks and the filter all go through the engine's entry points,
// so Refresh shows the record on which the engine stands.
//
// The host loads an engine module (libKQM32.so, libKQM3032.so or libKQM2532.so) before opening
// such a table; without one, Open raises EDatabaseError.
#pragma once
#include <string>

#include "data/dbtables.h"
#include "kqm/kqapi.h"

namespace kqm {

// The TableType ordinal of engine tables.
inline constexpr vcl::TTableType ttKqmEngine = vcl::TTableType(4);

class TKqTable : public vcl::TTable {
    DBV_CLASS(TKqTable, vcl::TTable)
public:
    explicit TKqTable(vcl::TComponent* AOwner);

    // The alias of the work area ("" = the table file's name in upper case).
    const std::string& GetAlias() const { return alias_; }
    void SetAlias(const std::string& v);
    // Handed to the engine when the table opens encrypted; without it (or with a wrong one) the
    // table opens showing no records until the password is set through the engine and the
    // table refreshed.
    const std::string& GetPassword() const { return password_; }
    void SetPassword(const std::string& v);
    // The work area while open, 0 while closed.
    int GetWorkArea() const { return GetHandle(); }
    // The engine this table uses (null while closed).
    const TKqApi* Api() const { return api_; }

protected:
    std::unique_ptr<vcl::TDataCursor> CreateCursor() override;
    void CheckClosedFilter(const std::string&, vcl::TFilterOptions) override {}
    void InternalClose() override;

private:
    std::string alias_, password_;
    const TKqApi* api_ = nullptr;
};

}  // namespace kqm
