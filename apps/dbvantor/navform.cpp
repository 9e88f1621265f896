// The navigator form: the 19-button navigator, a record position and a state indicator over the
// sample customer table, a grid-less view of the current record, and the status bar at the bottom.
#include <string>

#include "controls/extctrls.h"
#include "controls/forms.h"
#include "data/dbtables.h"
#include "navigation/krnavigator.h"
#include "navigation/krrecstatus.h"
#include "showcase.h"
#include "visual/krpanel.h"

using namespace vcl;
using namespace dbv;

namespace {

// Form built entirely in its constructor. It lays out the navigator, the position and state
// indicators, three field panels and a status bar. It then opens the customer table and links
// every control to the one data source.
class TNavigatorForm : public TForm {
    DBV_CLASS(TNavigatorForm, TForm)
public:
    TNavigatorForm(TComponent* owner, const std::string& tablesDir) : TForm(owner) {
        SetCaption("Navigator");
        SetBounds(140, 120, 620, 300);
        SetColor(clBtnFace);

        // table_ is filled in through this call and stays closed until the try block below opens
        // it.
        source_ = SampleTableSource(this, tablesDir, "CUSTOMER.DBF", table_);

        // All 19 buttons, with hints.
        auto* nav = Create<TkrDBNavigator>(this);
        nav->SetParent(this);
        // A mask with the low kNavButtonCount bits set, one bit per button; with 19 buttons that
        // is 2^19 − 1, bits 0 to 18.
        nav->SetVisibleButts(TkrButtons::FromBits((1u << kNavButtonCount) - 1));
        // Thirty pixels per button: 19 × 30 = 570 wide.
        nav->SetBounds(12, 12, 19 * 30, 30);
        nav->SetShowHint(true);
        nav->SetTabStop(true);

        auto* pos = Create<TkrDBRecordPos>(this);
        pos->SetParent(this);
        pos->SetBounds(12, 56, 120, 25);
        auto* state = Create<TkrDBState>(this);
        state->SetParent(this);
        state->SetBounds(140, 56, 120, 25);

        // The current customer, one field per panel.
        const struct {
            const char* field;
            int left, top, width;
        } fields[] = {{"COMPANY", 12, 96, 320}, {"CITY", 340, 96, 150}, {"COUNTRY", 12, 130, 200}};
        for (const auto& f : fields) {
            auto* p = Create<TkrDBPanel>(this);
            p->SetParent(this);
            p->SetBounds(f.left, f.top, f.width, 28);
            p->SetBevelOuter(bvLowered);
            p->SetTextStyle(tsNormal);
            p->SetAlignment(ptaLeftJustify);
            p->SetDataSource(source_);
            // &f - fields is the element's index (0, 1, 2), so panels_[i] lines up with fields[i]
            // when the field names are assigned after the table opens.
            panels_[&f - fields] = p;
        }

        auto* status = Create<TkrDBStatusPanel>(this);
        status->SetParent(this);
        status->SetShowTableExt(true);

        try {
            table_->Open();
            // Field names are bound only once Open has succeeded. If it throws, the panels keep no
            // field and the status bar shows the error instead.
            for (int i = 0; i < 3; ++i) panels_[i]->SetDataField(fields[i].field);
            // Two moves from the first record leave the third customer current when the form
            // appears.
            table_->Next();
            table_->Next();
        } catch (const std::exception& e) {
            status->SetStatusCaption(std::string("CUSTOMER.DBF: ") + e.what());
        }
        // These links sit outside the try, so the navigator, indicators and status bar are
        // attached to the source even when the table failed to open.
        nav->SetDataSource(source_);
        pos->SetDataSource(source_);
        state->SetDataSource(source_);
        status->SetDataSource(source_);
    }

private:
    TTable* table_ = nullptr;
    TDataSource* source_ = nullptr;
    // One panel per entry of the constructor's fields array, in the same order.
    TkrDBPanel* panels_[3] = {};
};
DBV_IMPLEMENT_CLASS(TNavigatorForm)

TShowcaseEntry entry("&Navigator", "navigator", 30,
                     [](TComponent* owner, const std::string& tablesDir) -> TForm* {
                         return Create<TNavigatorForm>(owner, tablesDir);
                     });

}  // namespace
