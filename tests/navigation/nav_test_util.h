// Shared fixture of the navigation tests: a shown headless form, the people table (a dBase file
// with a memo and production index tags) as a platform table or as an engine table, and helpers
// that read the file back through a fresh open.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backend/headless.h"
#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/index.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "data/db.h"
#include "data/dbtables.h"
#include "kqm/kqm_test_util.h"
#include "kqm/kqtable.h"

namespace navtest {

namespace vt = vcl::testing;

struct NavFixture : ::testing::Test {
    vt::THeadlessSession session;
    dbvtest::TTempDir dir;
    vcl::TOwned<vcl::TForm> form = vcl::MakeOwned<vcl::TForm>(nullptr);
    std::string path;
    vcl::TTable* table = nullptr;
    vcl::TDataSource* source = nullptr;

    static void SetUpTestSuite() {
        // The stand-in engine, for the engine tables (stays loaded for the run).
        static void* module = kqmtest::LoadModule("libKQM32.so");
        (void)module;
    }
    void SetUp() override {
        form->SetBounds(50, 50, 640, 300);
        form->Show();
        path = kqmtest::MakePeople(dir);
        source = vcl::Create<vcl::TDataSource>(form.get());
    }
    void TearDown() override {
        vt::ResetInput();
        if (table) table->Close();
    }
    // The people table over the source: a platform dBase table, or an engine table.
    template <class T = vcl::TTable>
    T* OpenPeople(bool open = true) {
        T* t = vcl::Create<T>(form.get());
        t->SetDatabaseName(dir.Path());
        t->SetTableName("people.dbf");
        source->SetDataSet(t);
        if (open) t->Open();
        table = t;
        return t;
    }
    // The file read back by a fresh open: the names in natural order, "*" before a deleted one.
    std::vector<std::string> FileNames() const {
        auto t = bde::TDbfTable::Open(path);
        std::vector<std::string> out;
        for (uint32_t i = 1; i <= t->RecordCount(); ++i) {
            bde::TDbfRecord r(t);
            r.Load(i);
            out.push_back((r.Deleted() ? "*" : "") + r.GetText(0));
        }
        return out;
    }
    // The names in the order of an index tag, read back by a fresh open.
    std::vector<std::string> TagNames(const std::string& tag) const {
        auto t = bde::TDbfTable::Open(path);
        bde::TDbfCursor c(t);
        c.SetShowDeleted(true);
        c.SetOrder(t->FindTag(tag));
        std::vector<std::string> out;
        bde::TDbfRecord r(t);
        for (c.SetToBegin(); c.Next() == bde::DBIERR_NONE;) {
            c.GetRecord(r);
            out.push_back(r.GetText(0));
        }
        return out;
    }
    std::string Bytes(const std::string& file) const {
        std::ifstream in(dir / file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string Name() const { return table->FieldByName("NAME")->GetAsString(); }
};

}  // namespace navtest
