// The record form: the sample customer table one record at a time, each field in a
// data-aware control, with a navigator to move, edit, post and cancel.
#include <string>

#include "controls/extctrls.h"
#include "controls/forms.h"
#include "data/dbtables.h"
#include "dbctrls/dbctrls.h"
#include "dbctrls/dbnav.h"
#include "showcase.h"
#include "stdctrls/stdctrls.h"

using namespace vcl;

namespace {

// Record editor assembled in the constructor. Controls are placed row by row with a running y, and
// each is linked to the data source. Data fields are assigned only after the table opens. The data
// source's state-change event keeps the state label current through ShowState.
class TRecordForm : public TForm {
    DBV_CLASS(TRecordForm, TForm)
public:
    TRecordForm(TComponent* owner, const std::string& tablesDir) : TForm(owner) {
        SetCaption("Record");
        SetBounds(160, 120, 520, 420);
        SetColor(clBtnFace);

        source_ = SampleTableSource(this, tablesDir, "CUSTOMER.DBF", table_);

        auto* nav = Create<TDBNavigator>(this);
        nav->SetParent(this);
        nav->SetBounds(16, 12, 240, 25);
        nav->SetDataSource(source_);
        nav->SetShowHint(true);

        auto* title = Create<TDBText>(this);
        title->SetParent(this);
        title->SetBounds(16, 48, 480, 26);
        title->GetFont()->SetSize(14);
        title->GetFont()->SetStyle({fsBold});
        title->SetDataSource(source_);

        state_ = Create<TLabel>(this);
        state_->SetParent(this);
        state_->SetBounds(272, 18, 200, 17);
        // The label follows every state change of the source, such as Browse to Edit when the user
        // starts typing.
        source_->OnStateChange = [this](TObject*) { ShowState(); };

        // Two columns, captions at x 16 and controls at x 110. y is the top of the current row and
        // grows by 30 per row.
        const int labelX = 16, editX = 110;
        int y = 90;
        // y is captured by reference, so the label lands on the current row. It sits 3 pixels
        // lower so its text lines up with the edit's.
        auto caption = [&](const char* text) {
            auto* l = Create<TLabel>(this);
            l->SetParent(this);
            l->SetBounds(labelX, y + 3, 90, 17);
            l->SetCaption(text);
        };
        // Each edit is remembered with its field name so the name can be set once the table is
        // open; the edit then advances y to the next row.
        auto edit = [&](const char* text, const char* field, int width) {
            caption(text);
            auto* e = Create<TDBEdit>(this);
            e->SetParent(this);
            e->SetBounds(editX, y, width, 23);
            e->SetDataSource(source_);
            fields_.push_back({e, field});
            y += 30;
            return e;
        };
        // Rows land at y = 90, 120 and 150; the country combo follows at 180.
        edit("Number", "CUSTNO", 80);
        edit("Company", "COMPANY", 250);
        edit("City", "CITY", 180);

        caption("Country");
        country_ = Create<TDBComboBox>(this);
        country_->SetParent(this);
        country_->SetBounds(editX, y, 180, 23);
        // The choices are the countries the sample customers use.
        country_->GetItems()->SetText("Bahamas\nCayman Islands\nCyprus\nUS\nVirgin Islands");
        country_->SetDataSource(source_);
        y += 30;

        // At y = 210; the checkbox follows at 240 and the memo at 270, ending at 350.
        edit("Customer since", "SINCE", 100);

        active_ = Create<TDBCheckBox>(this);
        active_->SetParent(this);
        active_->SetBounds(editX, y, 150, 19);
        active_->SetCaption("Active account");
        active_->SetDataSource(source_);
        y += 30;

        caption("Notes");
        notes_ = Create<TDBMemo>(this);
        notes_->SetParent(this);
        notes_->SetBounds(editX, y, 380, 80);
        notes_->SetScrollBars(ssVertical);
        notes_->SetDataSource(source_);

        try {
            table_->Open();
            title->SetDataField("COMPANY");
            // Bound only after Open succeeds; if Open throws, every control stays unbound.
            for (auto& [control, field] : fields_) control->SetDataField(field);
            country_->SetDataField("COUNTRY");
            active_->SetDataField("ACTIVE");
            // Tables written before the notes column existed simply show no notes.
            if (table_->FindField("NOTES")) notes_->SetDataField("NOTES");
            ShowState();
        } catch (const std::exception& e) {
            // The error replaces the state text and gets a full-width row under the navigator so
            // the message fits.
            state_->SetBounds(16, 52, 480, 17);
            state_->SetCaption(std::string("CUSTOMER.DBF: ") + e.what());
        }
    }

private:
    // The state's integer value indexes the array, so 0 shows "Inactive" and 1 shows "Browse"; the
    // entries must follow the order of the state values.
    void ShowState() {
        static const char* const names[] = {"Inactive", "Browse", "Edit", "Insert", "SetKey",
                                            "CalcFields", "UpdateNew", "UpdateOld", "Filter"};
        state_->SetCaption(std::string("State: ") + names[int(table_->GetState())]);
    }
    TTable* table_ = nullptr;
    TDataSource* source_ = nullptr;
    TLabel* state_ = nullptr;
    TDBComboBox* country_ = nullptr;
    TDBCheckBox* active_ = nullptr;
    TDBMemo* notes_ = nullptr;
    // Each edit with its field name, in row order, bound in the constructor's try block.
    std::vector<std::pair<TDBEdit*, std::string>> fields_;
};
DBV_IMPLEMENT_CLASS(TRecordForm)

TShowcaseEntry entry("&Record", "record", 40, [](TComponent* owner, const std::string& tablesDir) -> TForm* {
    return Create<TRecordForm>(owner, tablesDir);
});

}  // namespace
