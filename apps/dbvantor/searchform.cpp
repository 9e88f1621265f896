// The quick search form: a key combo that chooses the order of the sample customer table, a
// quick search on the company name, and a list of the customers in the chosen order that
// follows the current record.
#include <string>

#include "controls/forms.h"
#include "data/dbtables.h"
#include "navigation/krkeycombo.h"
#include "navigation/krquicksearch.h"
#include "navigation/krrecstatus.h"
#include "rtl/sysutils.h"
#include "showcase.h"
#include "stdctrls/lists.h"
#include "stdctrls/stdctrls.h"

using namespace vcl;
using namespace dbv;

namespace {

class TSearchForm;

// Tells the form when the table moves, changes order or opens and closes.
class TListLink : public TDataLink {
    DBV_CLASS(TListLink, TDataLink)
public:
    std::function<void()> Changed;

protected:
    void ActiveChanged() override {
        if (Changed) Changed();
    }
    void DataSetChanged() override {
        if (Changed) Changed();
    }
    void RecordChanged(TField*) override {}
};
DBV_IMPLEMENT_CLASS(TListLink)

class TSearchForm : public TForm {
    DBV_CLASS(TSearchForm, TForm)
public:
    TSearchForm(TComponent* owner, const std::string& tablesDir) : TForm(owner), dir_(tablesDir) {
        SetCaption("Quick search");
        SetBounds(160, 110, 560, 380);
        SetColor(clBtnFace);

        source_ = SampleTableSource(this, tablesDir, "CUSTOMER.DBF", table_);

        Label("&Order:", 12, 16);
        combo_ = Create<TkrDBKeyCombo>(this);
        combo_->SetParent(this);
        combo_->SetBounds(120, 12, 260, 24);
        combo_->SetShowDetails(TShowDetails{doExpression, doOptions});

        Label("&Company:", 12, 50);
        search_ = Create<TkrDBQuickSearch>(this);
        search_->SetParent(this);
        search_->SetBounds(120, 46, 260, 24);

        auto* hint = Create<TLabel>(this);
        hint->SetParent(this);
        hint->SetBounds(120, 76, 420, 18);
        hint->SetCaption("Type the start of a name; a pause of two seconds starts a new search.");

        list_ = Create<TListBox>(this);
        list_->SetParent(this);
        list_->SetBounds(12, 100, 528, 214);

        auto* status = Create<TkrDBStatusPanel>(this);
        status->SetParent(this);
        status->SetShowTableExt(true);

        try {
            // Samples written by an older program have no tags; they can be added only while
            // no other window has the table open.
            try {
                AddMissingIndexes();
            } catch (const EDatabaseError&) {
            }
            if (table_->IndexDefs().IndexOf("BYNAME") >= 0) table_->SetIndexName("BYNAME");
            table_->Open();
            search_->SetDataField("COMPANY");
        } catch (const std::exception& e) {
            status->SetStatusCaption(std::string("CUSTOMER.DBF: ") + e.what());
        }
        combo_->SetDataSource(source_);
        search_->SetDataSource(source_);
        status->SetDataSource(source_);
        link_ = Create<TListLink>();
        link_->Changed = [this] { FillList(); };
        link_->SetDataSource(source_);
        FillList();
        // A search under way, as a person typing "ca" sees it (once the box has the focus).
        OnShow = [this](TObject*) {
            if (table_->GetActive()) search_->SetFocus();
        };
        OnActivate = [this](TObject*) {
            if (demoTyped_ || !table_->GetActive() || !search_->Focused()) return;
            demoTyped_ = true;
            search_->ProcessSearchKey('c');
            search_->ProcessSearchKey('a');
        };
    }
    ~TSearchForm() override {
        link_->Changed = nullptr;
        link_->SetDataSource(nullptr);
        link_->Free();
    }

private:
    void Label(const std::string& caption, int left, int top) {
        auto* l = Create<TLabel>(this);
        l->SetParent(this);
        l->SetBounds(left, top + 3, 100, 18);
        l->SetCaption(caption);
    }
    // The sample table is written without indexes: give it a few to choose from.
    void AddMissingIndexes() {
        table_->IndexDefs().Update();
        // The same tags the program gives the table when it writes it.
        const struct {
            const char *name, *key;
            TIndexOptions options;
        } wanted[] = {{"CUSTNO", "CUSTNO", TIndexOptions{ixUnique}},
                      {"BYNAME", "UPPER(COMPANY)", TIndexOptions{ixExpression}},
                      {"COUNTRY", "COUNTRY", {}},
                      {"SINCE", "SINCE", TIndexOptions{ixDescending}}};
        for (const auto& w : wanted)
            if (table_->IndexDefs().IndexOf(w.name) < 0) table_->AddIndex(w.name, w.key, w.options);
    }
    // The customers in the table's current order, read through a second table so the shown
    // one keeps its place; the current customer is selected.
    void FillList() {
        if (!list_) return;
        TStrings* items = list_->GetItems();
        if (!table_->GetActive()) {
            items->Clear();
            return;
        }
        if (order_ != table_->GetIndexName() || items->GetCount() == 0) {
            order_ = table_->GetIndexName();
            TTable* copy = Create<TTable>(nullptr);
            try {
                copy->SetDatabaseName(dir_);
                copy->SetTableName("CUSTOMER.DBF");
                copy->SetReadOnly(true);
                copy->SetIndexName(order_);
                copy->Open();
                items->BeginUpdate();
                items->Clear();
                keys_.clear();
                for (copy->First(); !copy->GetEOF(); copy->Next()) {
                    keys_.push_back(copy->FieldByName("CUSTNO")->GetAsString());
                    items->Add(keys_.back() + "   " + copy->FieldByName("COMPANY")->GetAsString() + "   (" +
                               copy->FieldByName("COUNTRY")->GetAsString() + ")");
                }
                items->EndUpdate();
            } catch (...) {
                copy->Free();
                throw;
            }
            copy->Free();
        }
        const std::string key = table_->FieldByName("CUSTNO")->GetAsString();
        for (size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] == key) list_->SetItemIndex(int(i));
    }

    std::string dir_, order_;
    bool demoTyped_ = false;
    std::vector<std::string> keys_;
    TTable* table_ = nullptr;
    TDataSource* source_ = nullptr;
    TkrDBKeyCombo* combo_ = nullptr;
    TkrDBQuickSearch* search_ = nullptr;
    TListBox* list_ = nullptr;
    TListLink* link_ = nullptr;
};
DBV_IMPLEMENT_CLASS(TSearchForm)

TShowcaseEntry entry("&Quick search", "search", 35,
                     [](TComponent* owner, const std::string& tablesDir) -> TForm* {
                         return Create<TSearchForm>(owner, tablesDir);
                     });

}  // namespace
