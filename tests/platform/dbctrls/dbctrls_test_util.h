// Shared fixture of the data-aware control tests: a form on the headless backend and a small
// dBase table in a temporary directory, opened through a TTable and a TDataSource.
#pragma once
#include "bde/dbftable.h"
#include "data/db.h"
#include "data/dbtables.h"
#include "platform/controls/controls_test_util.h"
#include "support/tempdir.h"

namespace dbctest {

// "items.dbf": NAME C(12), QTY N(6), PRICE N(10,2), PAID L, KIND C(1), NOTES M.
// Rows: (Apple, 3, 1.25, T, A, "crisp"), (Pear, 7, 2.5, F, B, ""), (Plum, 0, 0.75, T, C, "").
inline void MakeItems(const dbvtest::TTempDir& dir) {
    bde::TDbfTable::Create(dir / "items.dbf", {{"NAME", 'C', 12}, {"QTY", 'N', 6}, {"PRICE", 'N', 10, 2},
                                               {"PAID", 'L'}, {"KIND", 'C', 1}, {"NOTES", 'M'}});
    auto t = bde::TDbfTable::Open(dir / "items.dbf", {.Exclusive = true});
    struct Row {
        const char* name;
        int qty;
        double price;
        bool paid;
        const char* kind;
    } rows[] = {{"Apple", 3, 1.25, true, "A"}, {"Pear", 7, 2.5, false, "B"}, {"Plum", 0, 0.75, true, "C"}};
    for (const Row& r : rows) {
        bde::TDbfRecord rec(t);
        rec.SetText(0, r.name);
        rec.SetNumber(1, r.qty);
        rec.SetNumber(2, r.price);
        rec.SetLogical(3, r.paid);
        rec.SetText(4, r.kind);
        if (r.qty == 3) rec.SetMemo(5, "crisp");
        t->Post(rec);
    }
}

// The text a paint of c drew (every text operation, joined with "|").
inline std::string PaintedText(vcl::TControl* c) {
    std::string out;
    for (const vcl::TCanvasOp& op : vt::PaintLog(c))
        if (op.Kind == vcl::ckDrawText || op.Kind == vcl::ckTextOut || op.Kind == vcl::ckTextRect) {
            if (!out.empty()) out += "|";
            out += op.Text;
        }
    return out;
}

struct DBCtrlTest : WinTest {
    dbvtest::TTempDir dir;
    vcl::TForm* form = nullptr;
    vcl::TTable* table = nullptr;
    vcl::TDataSource* source = nullptr;

    void SetUp() override {
        MakeItems(dir);
        form = NewForm(500, 400);
        table = vcl::Create<vcl::TTable>(form);
        table->SetDatabaseName(dir.Path());
        table->SetTableName("items.dbf");
        source = vcl::Create<vcl::TDataSource>(form);
        source->SetDataSet(table);
        table->Open();
        form->Show();
        vcl::Application->ProcessMessages();
    }
    // A control of type T on the form, linked to field of the table.
    template <class T>
    T* Linked(const std::string& field, int l = 10, int t = 10, int w = 150, int h = 24) {
        T* c = Add<T>(form, l, t, w, h);
        c->SetDataSource(source);
        c->SetDataField(field);
        return c;
    }
    // Reads field of record recNo (1-based) from a freshly opened table: what was stored.
    vcl::Variant Stored(const std::string& field, int recNo) {
        auto t = vcl::MakeOwned<vcl::TTable>(nullptr);
        t->SetDatabaseName(dir.Path());
        t->SetTableName("items.dbf");
        t->Open();
        t->MoveBy(recNo - 1);
        return t->FieldByName(field)->GetValue();
    }
};

}  // namespace dbctest
