// Shared helpers of the engine binding tests: a record of the module lookups the binding makes,
// fresh processes for scenarios that need nothing bound yet, and tables over the people file.
#pragma once
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/dbtables.h"
#include "engine/kqmbind.h"
#include "kqm/kqm_test_util.h"
#include "kqm/kqtable.h"

namespace enginetest {

// Every lookup the binding makes, as "Module:Name", while a TLookupLog lives.
class TLookupLog {
public:
    TLookupLog() {
        entries().clear();
        base() = dbv::SetKQMSymbolLookup(&Record);
    }
    ~TLookupLog() { dbv::SetKQMSymbolLookup(base()); }
    TLookupLog(const TLookupLog&) = delete;
    TLookupLog& operator=(const TLookupLog&) = delete;

    const std::vector<std::string>& Entries() const { return entries(); }
    void Clear() { entries().clear(); }

private:
    static std::vector<std::string>& entries() {
        static std::vector<std::string> e;
        return e;
    }
    static dbv::TKQMSymbolLookup& base() {
        static dbv::TKQMSymbolLookup b = nullptr;
        return b;
    }
    static void* Record(const char* module, const char* name) {
        entries().push_back(std::string(module) + ":" + name);
        return base()(module, name);
    }
};

// Runs body in a child process that re-executes this test alone, so the binding starts unbound
// and no engine module is loaded. The child's failures are written to its error output, which
// the death test shows, and fail the test. With ENGINETEST_INLINE set the body runs in the
// test's own process instead (one scenario at a time, for a debugger).
inline void InFreshProcess(const std::function<void()>& body) {
    if (std::getenv("ENGINETEST_INLINE")) return body();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray results;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            int failed = 0;
            for (int i = 0; i < results.size(); ++i) {
                const ::testing::TestPartResult& r = results.GetTestPartResult(i);
                if (!r.failed()) continue;
                ++failed;
                std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
            }
            std::exit(failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The names the library binds after the probe, in binding order.
inline std::vector<std::string> BoundNames() {
    std::vector<std::string> names{
#define ENGINETEST_NAME(name) #name,
        KQ_LIBRARY_ENTRY_POINTS(ENGINETEST_NAME)
#undef ENGINETEST_NAME
    };
    names.erase(names.begin());  // the probe
    return names;
}

// A table over a file of dir: an engine table, or (plain) a dBase table of the platform.
template <class T = kqm::TKqTable>
T* MakeTable(vcl::TComponent* owner, const dbvtest::TTempDir& dir, const std::string& file) {
    auto* t = vcl::Create<T>(owner);
    t->SetDatabaseName(dir.Path());
    t->SetTableName(file);
    return t;
}

// A dBase table of the platform whose cursor reports a chosen Handle: any number, a work area
// opened by hand included, with the file's records behind it.
class TRenumberedCursor : public vcl::TDataCursor {
public:
    TRenumberedCursor(std::unique_ptr<vcl::TDataCursor> inner, int32_t handle) : c_(std::move(inner)), handle_(handle) {}
    int32_t Handle() const override { return handle_; }
    int RecordSize() const override { return c_->RecordSize(); }
    void GetFieldDefs(vcl::TFieldDefs& defs) override { c_->GetFieldDefs(defs); }
    void SetToBegin() override { c_->SetToBegin(); }
    void SetToEnd() override { c_->SetToEnd(); }
    int Next(char* record) override { return c_->Next(record); }
    int Prior(char* record) override { return c_->Prior(record); }
    int Current(char* record) override { return c_->Current(record); }
    uint32_t RecNo() const override { return c_->RecNo(); }
    int SetToRecNo(uint32_t recNo) override { return c_->SetToRecNo(recNo); }
    uint32_t RecordCount(bool exact) override { return c_->RecordCount(exact); }
    bool GetShowDeleted() const override { return c_->GetShowDeleted(); }
    void SetShowDeleted(bool v) override { c_->SetShowDeleted(v); }
    void SetFilter(const std::string& text, vcl::TFilterOptions options, TRecordTest extra) override {
        c_->SetFilter(text, options, std::move(extra));
    }
    void CheckFilter(const std::string& text, vcl::TFilterOptions options) override { c_->CheckFilter(text, options); }
    bool GetField(int fieldNo, const char* record, vcl::Variant& value) override { return c_->GetField(fieldNo, record, value); }
    void InitRecord(char* record) override { c_->InitRecord(record); }
    void BeginEdit(char* record) override { c_->BeginEdit(record); }
    void SetField(int fieldNo, const vcl::Variant& value, char* record) override { c_->SetField(fieldNo, value, record); }
    void Post(bool insert) override { c_->Post(insert); }
    void CancelEdit() override { c_->CancelEdit(); }
    bool Editing() const override { return c_->Editing(); }
    void Delete() override { c_->Delete(); }
    void Refresh() override { c_->Refresh(); }
    void Empty() override { c_->Empty(); }

private:
    std::unique_ptr<vcl::TDataCursor> c_;
    int32_t handle_;
};

class THandleTable : public vcl::TTable {
    DBV_CLASS(THandleTable, vcl::TTable)
public:
    using TTable::TTable;
    int32_t Handle = 0;  // what the next open reports

protected:
    std::unique_ptr<vcl::TDataCursor> CreateCursor() override {
        return std::make_unique<TRenumberedCursor>(TTable::CreateCursor(), Handle);
    }
};

inline std::string Name(vcl::TDataSet* t) { return t->FieldByName("NAME")->GetAsString(); }

}  // namespace enginetest
