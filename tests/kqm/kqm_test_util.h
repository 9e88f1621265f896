// Shared fixture of the engine module tests: the modules loaded from the build tree, a table of
// people with production index tags, and every work area closed after each test.
#pragma once
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#include "bde/dbftable.h"
#include "bde/index.h"
#include "kqm/kqapi.h"
#include "support/paths.h"
#include "support/tempdir.h"

namespace kqmtest {

// Loads a module of the build (once; modules stay loaded for the whole run).
inline void* LoadModule(const std::string& relative) {
    std::string path = dbvtest::BuildDir() + "/lib/" + relative;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return h;
}

// The entry points of a module handle (the newest generation's through TKqApi::Loaded).
inline kqm::TKqApi BindFrom(void* module) {
    kqm::TKqApi api;
#define KQ_TEST_BIND(name) api.name = reinterpret_cast<decltype(&::name)>(dlsym(module, #name));
    KQ_LIBRARY_ENTRY_POINTS(KQ_TEST_BIND)
    KQ_ENGINE_ENTRY_POINTS(KQ_TEST_BIND)
#undef KQ_TEST_BIND
    return api;
}

struct TPerson {
    const char* Name;
    const char* City;
    int Age;
    const char* Born;
    bool Active;
    const char* Notes;
};

// Natural order: Smith, Adams, Miller, Baker, Young, Clark.
inline const std::vector<TPerson>& People() {
    static const std::vector<TPerson> p{
        {"Smith", "Berlin", 40, "1985-01-02", true, "first note"},
        {"Adams", "Paris", 25, "2000-03-04", false, ""},
        {"Miller", "Rome", 33, "1992-05-06", true, "likes tea"},
        {"Baker", "Berlin", 51, "1974-07-08", false, ""},
        {"Young", "Oslo", 19, "2006-09-10", true, "new"},
        {"Clark", "Paris", 33, "1992-11-12", false, ""},
    };
    return p;
}

// people.dbf with tags NAME (NAME), UNAME (UPPER(NAME)), AGE (AGE) and CITYD (CITY, descending).
inline std::string MakePeople(const dbvtest::TTempDir& dir, const std::string& file = "people.dbf") {
    std::string path = dir / file;
    bde::TDbfTable::Create(path, {{"NAME", 'C', 12, 0},
                                  {"CITY", 'C', 10, 0},
                                  {"AGE", 'N', 3, 0},
                                  {"BORN", 'D', 0, 0},
                                  {"ACTIVE", 'L', 0, 0},
                                  {"NOTES", 'M', 0, 0}});
    bde::TDbfOpenOptions o;
    o.Exclusive = true;
    auto t = bde::TDbfTable::Open(path, o);
    for (const TPerson& p : People()) {
        bde::TDbfRecord r(t);
        r.SetText(0, p.Name);
        r.SetText(1, p.City);
        r.SetNumber(2, p.Age);
        r.SetText(3, p.Born);
        r.SetLogical(4, p.Active);
        r.SetMemo(5, p.Notes);
        t->Post(r);
    }
    t->AddTag({"NAME", "NAME", "", false, false});
    t->AddTag({"UNAME", "UPPER(NAME)", "", false, false});
    t->AddTag({"AGE", "AGE", "", false, false});
    t->AddTag({"CITYD", "CITY", "", false, true});
    return path;
}

class KqmTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static void* module = LoadModule("libKQM32.so");
        (void)module;
    }
    void SetUp() override {
        api = kqm::TKqApi::Loaded();
        ASSERT_NE(api, nullptr);
        ASSERT_EQ(api->Generation, 4);
        e = *api;
        e.kq_ErrorLevel(2);
    }
    void TearDown() override {
        for (int i = 1; i <= 255; ++i) {
            e.kq_Select(uint16_t(i));
            e.kq_EditCancel();
            e.kq_SetGaugeHook(0);
            e.kq_Close();
        }
        e.kq_Select(1);
        e.kq_SetExact(0);
        e.kq_SetSoftSeek(0);
        e.kq_SetDeleted(0);
        e.kq_ErrorLevel(2);
        e.kq_SetMemoBlockSize(512);
    }
    // Opens a table in the selected area.
    int Use(const std::string& path, const char* alias = nullptr, int flags = KQ_OPEN_EXCLUSIVE) {
        int area = e.kq_Use(path.c_str(), alias, flags);
        EXPECT_NE(area, 0) << e.kq_ErrorText();
        return area;
    }
    std::string Field(int n) { return e.kq_FieldGet(n, nullptr); }
    std::string Field(int n, const std::vector<char>& record) { return e.kq_FieldGet(n, record.data()); }
    // Physical record numbers from the top of the current order to its end.
    std::vector<int> Walk() {
        std::vector<int> out;
        for (e.kq_GoTop(); !e.kq_Eof(); e.kq_Skip(1)) out.push_back(e.kq_RecNo());
        return out;
    }

    dbvtest::TTempDir dir;
    const kqm::TKqApi* api = nullptr;
    kqm::TKqApi e;
};

}  // namespace kqmtest
