// The panels form: captions in the four text styles, and a data-aware panel on the sample
// customer table, all of which the user can drag, resize by the corner and dock to an edge.
#include <string>

#include "controls/buttons.h"
#include "controls/extctrls.h"
#include "controls/forms.h"
#include "data/dbtables.h"
#include "rtl/sysutils.h"
#include "showcase.h"
#include "visual/krpanel.h"

using namespace vcl;
using namespace dbv;

namespace {

// Showcase of panel styles. Every panel except the bottom help strip comes from NewPanel, which
// makes it resizable and dockable. One panel is bound to the customer table, and four buttons
// inside another panel move through that table.
class TPanelsForm : public TForm {
    DBV_CLASS(TPanelsForm, TForm)
public:
    TPanelsForm(TComponent* owner, const std::string& tablesDir) : TForm(owner) {
        SetCaption("Panels");
        SetBounds(140, 120, 600, 400);
        SetColor(clBtnFace);

        TPanel* help = Create<TPanel>(this);
        help->SetParent(this);
        // Bottom alignment keeps the help strip across the form's full width as the form is
        // resized.
        help->SetAlign(alBottom);
        help->SetHeight(44);
        help->SetBevelOuter(bvLowered);
        help->SetAlignment(taLeftJustify);
        help->SetCaption("  Drag a panel, size it by its lower right corner, drop it on an edge to dock it.");
        help->GetFont()->SetSize(8);

        const struct {
            const char* caption;
            TTextStyle style;
            int left, top;
        } styles[] = {{"Raised", tsRaised, 20, 20},
                      {"Recessed", tsRecessed, 200, 20},
                      {"Shadow", tsShadow, 380, 20},
                      {"Normal", tsNormal, 20, 90}};
        // Four panels, three in the top row at x 20, 200 and 380 and one below at x 20, each 160 ×
        // 50.
        for (const auto& s : styles) {
            TkrPanel* p = NewPanel<TkrPanel>(s.left, s.top, 160, 50);
            p->SetCaption(s.caption);
            p->SetTextStyle(s.style);
            p->GetFont()->SetSize(14);
            p->GetFont()->SetStyle({fsBold});
            // Only the shadow style gets an offset, moving the shadow 2 pixels from the text.
            if (s.style == tsShadow) p->SetTextOffset(2);
        }

        TkrPanel* tall = NewPanel<TkrPanel>(520, 90, 56, 200);
        tall->SetCaption("Tall");
        tall->SetAlignment(ptaUpperCenter);
        tall->SetBevelInner(bvLowered);

        // The data-aware panel shows the company of the current customer.
        source_ = SampleTableSource(this, tablesDir, "CUSTOMER.DBF", table_);
        // Created before the table opens; its field is named only after Open succeeds.
        TkrDBPanel* company = NewPanel<TkrDBPanel>(200, 90, 300, 50);
        company->SetBevelOuter(bvLowered);
        company->SetTextStyle(tsShadow);
        company->SetAlignment(ptaLeftJustify);
        company->GetFont()->SetSize(12);
        company->SetDataSource(source_);
        try {
            table_->Open();
            company->SetDataField("COMPANY");
        } catch (const std::exception& e) {
            // On failure the panel has no data field, so its own caption can carry the error text.
            company->SetCaption(std::string("CUSTOMER.DBF: ") + e.what());
        }

        // The navigation buttons are children of this panel, so they move and dock with it.
        TkrPanel* bar = NewPanel<TkrPanel>(200, 150, 300, 40);
        bar->SetTextStyle(tsNormal);
        const char* moves[] = {"First", "Prior", "Next", "Last"};
        for (int i = 0; i < 4; ++i) {
            TButton* b = Create<TButton>(this);
            b->SetParent(bar);
            // Positions are relative to the bar: x = 8, 80, 152, 224. The last button ends at 290,
            // inside the bar's 300-pixel width.
            b->SetBounds(8 + i * 72, 7, 66, 26);
            b->SetCaption(moves[i]);
            // i is captured by value, so each button keeps its own move.
            b->OnClick = [this, i](TObject*) {
                // When the table failed to open, the buttons do nothing rather than move a closed
                // table.
                if (!table_->GetActive()) return;
                if (i == 0) table_->First();
                if (i == 1) table_->Prior();
                if (i == 2) table_->Next();
                if (i == 3) table_->Last();
            };
        }
    }

private:
    template <class T>
    T* NewPanel(int left, int top, int width, int height) {
        T* p = Create<T>(this);
        p->SetParent(this);
        p->SetBounds(left, top, width, height);
        p->SetAllowResize(true);
        p->SetDockable({dTop, dBottom, dLeft, dRight});  // also allows dragging
        return p;
    }
    TTable* table_ = nullptr;
    TDataSource* source_ = nullptr;
};
DBV_IMPLEMENT_CLASS(TPanelsForm)

TShowcaseEntry entry("&Panels", "panels", 20,
                     [](TComponent* owner, const std::string& tablesDir) -> TForm* {
                         return Create<TPanelsForm>(owner, tablesDir);
                     });

}  // namespace
