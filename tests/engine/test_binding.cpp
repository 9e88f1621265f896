// Binding the engine's entry points from whichever engine module the host has loaded. Each
// scenario runs in a fresh process: the binding happens once per process and never comes undone.
#include <dlfcn.h>

#include "backend/headless.h"
#include "controls/buttons.h"
#include "controls/testing.h"
#include "engine/kqmops.h"
#include "engine_test_util.h"

using namespace enginetest;
namespace vt = vcl::testing;

namespace {

// The lookups of one successful binding: the probe wherever it was found, then every other name
// tried in the fixed module order until a module has it.
std::vector<std::string> BindingLookups(const std::vector<std::string>& probeTries,
                                        const std::vector<std::string>& triesPerName) {
    std::vector<std::string> out;
    for (const std::string& m : probeTries) out.push_back(m + ":kq_SetStringType");
    for (const std::string& name : BoundNames())
        for (const std::string& m : triesPerName) out.push_back(m + ":" + name);
    return out;
}

const std::vector<std::string> kAllModules{"KQM32", "KQM3032", "KQM2532"};

}  // namespace

TEST(EngineBinding, WithoutAnEngineNothingBindsUntilTheHostLoadsOne) {
    InFreshProcess([] {
        vt::THeadlessSession session;
        TLookupLog log;
        EXPECT_EQ(dbv::KQMVersion, 0);
        EXPECT_FALSE(dbv::isKQMLoaded());
        EXPECT_EQ(dbv::KQMVersion, 2);
        EXPECT_FALSE(dbv::isKQMLoaded());
        // Each attempt asks for the probe only, in every module, and shows nothing.
        std::vector<std::string> probes = BindingLookups(kAllModules, {});
        std::vector<std::string> twice = probes;
        twice.insert(twice.end(), probes.begin(), probes.end());
        EXPECT_EQ(log.Entries(), twice);
        EXPECT_TRUE(vt::MessageBoxLog().empty());
        EXPECT_EQ(dbv::KQMEntry().Select, nullptr);

        // Neutral answers, and a table in the middle of an edit is left exactly as it was.
        EXPECT_EQ(dbv::krSelect(3), -1);
        EXPECT_TRUE(dbv::krIndexFlip());
        EXPECT_EQ(dbv::krWorkArea(nullptr), 0);
        EXPECT_EQ(dbv::krAlias(1), "");
        EXPECT_EQ(dbv::krOrderPosGet(), 0.0);
        EXPECT_FALSE(dbv::krSetStringType());
        std::string s = "left over";
        dbv::krEvalString("NAME", s);
        EXPECT_EQ(s, "");
        dbvtest::TTempDir dir;
        kqmtest::MakePeople(dir);
        vcl::TOwned<vcl::TComponent> owner = vcl::MakeOwned<vcl::TComponent>(nullptr);
        // A table whose handle looks like a work area.
        auto* t = MakeTable<THandleTable>(owner.get(), dir, "people.dbf");
        t->Handle = 3;
        t->Open();
        t->Next();
        t->Edit();
        t->FieldByName("NAME")->SetAsString("Changed");
        dbv::krTableGo(t, 5);
        EXPECT_FALSE(dbv::krTableSeek("Young", t));
        EXPECT_EQ(dbv::krFindIndexForField(t, "NAME"), 0);
        EXPECT_EQ(t->GetState(), vcl::dsEdit);
        EXPECT_EQ(Name(t), "Changed");
        t->Cancel();
        EXPECT_EQ(Name(t), "Adams");
        {
            dbv::TKQMWorkArea guard(t);
            EXPECT_FALSE(guard.GetInvalid());
            EXPECT_EQ(guard.GetSavedArea(), 0);
            EXPECT_FALSE(guard.OnTable());
            EXPECT_TRUE(guard.IndexFlip());  // as krIndexFlip without an engine
        }

        // The host loads the oldest generation; the next call binds every name from it.
        log.Clear();
        void* module = kqmtest::LoadModule("libKQM2532.so");
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(dbv::isKQMLoaded());
        EXPECT_EQ(dbv::KQMVersion, 2);
        EXPECT_EQ(log.Entries(), BindingLookups(kAllModules, kAllModules));
        EXPECT_TRUE(vt::MessageBoxLog().empty());
        EXPECT_EQ(reinterpret_cast<void*>(dbv::KQMEntry().Seek), dlsym(module, "kq_Seek"));
        EXPECT_EQ(dbv::krSelect(3), 1);
        EXPECT_EQ(dbv::krWorkArea(nullptr), 3);
        EXPECT_TRUE(dbv::krSetStringType());
    });
}

TEST(EngineBinding, TheNewestLoadedGenerationServesEveryEntryPointAndBindsOnce) {
    InFreshProcess([] {
        vt::THeadlessSession session;
        void* older = kqmtest::LoadModule("libKQM3032.so");
        void* newest = kqmtest::LoadModule("libKQM32.so");
        ASSERT_TRUE(older && newest);
        TLookupLog log;
        EXPECT_TRUE(dbv::isKQMLoaded());
        EXPECT_EQ(dbv::KQMVersion, 4);
        EXPECT_EQ(log.Entries(), BindingLookups({"KQM32"}, {"KQM32"}));
        EXPECT_TRUE(vt::MessageBoxLog().empty());

        // The probe was called with 1 (the call answers the previous setting).
        auto setStringType = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(newest, "kq_SetStringType"));
        EXPECT_EQ(setStringType(1), 1);
        // The calls reach the newest module only: its selected area moves, the older one's not.
        EXPECT_EQ(dbv::krSelect(7), 1);
        auto workArea = [](void* m) { return reinterpret_cast<int32_t (*)(const char*)>(dlsym(m, "kq_WorkArea"))(nullptr); };
        EXPECT_EQ(workArea(newest), 7);
        EXPECT_EQ(workArea(older), 1);
        EXPECT_EQ(reinterpret_cast<void*>(dbv::KQMEntry().SetSoftSeek), dlsym(newest, "kq_SetSoftSeek"));

        // Bound for good: further calls look nothing up.
        log.Clear();
        EXPECT_TRUE(dbv::isKQMLoaded());
        EXPECT_EQ(dbv::krRecNo(), 0);
        EXPECT_TRUE(log.Entries().empty());
    });
}

TEST(EngineBinding, AMissingEntryPointIsReportedOnceAndItsOperationsStayNeutral) {
    for (const char* lacking : {"kq_DBFilter", "kq_Seek"}) {
        SCOPED_TRACE(lacking);
        InFreshProcess([lacking] {
            vt::THeadlessSession session;
            ASSERT_NE(kqmtest::LoadModule(std::string("kqm-lacking/") + lacking + "/libKQM32.so"), nullptr);
            TLookupLog log;
            // While the box is up, whatever asks for the engine finds it unbound and starts no
            // second pass.
            bool nestedLoaded = true;
            int nestedSelect = 0;
            size_t nestedLookups = 1;
            vt::ExpectModal("TMessageForm", [&](vcl::TCustomForm& box) {
                const size_t before = log.Entries().size();
                nestedLoaded = dbv::isKQMLoaded();
                nestedSelect = dbv::krSelect(9);
                nestedLookups = log.Entries().size() - before;
                for (vcl::TComponent* c : box.ComponentList())
                    if (auto* b = dynamic_cast<vcl::TButton*>(c); b && b->GetModalResult() == vcl::mrOk) vt::Click(b);
            });
            EXPECT_TRUE(dbv::isKQMLoaded());
            EXPECT_FALSE(nestedLoaded);
            EXPECT_EQ(nestedSelect, -1);
            EXPECT_EQ(nestedLookups, 0u);
            EXPECT_EQ(dbv::krWorkArea(nullptr), 1);
            EXPECT_EQ(dbv::KQMVersion, 4);
            ASSERT_EQ(vt::MessageBoxLog().size(), 1u);
            const vt::TMessageBoxRecord& box = vt::MessageBoxLog()[0];
            EXPECT_EQ(box.Text, std::string("Could not find : ") + lacking);
            EXPECT_EQ(box.Kind, vcl::mtInformation);
            EXPECT_EQ(box.Buttons, vcl::TMsgDlgButtons{vcl::mbOK});
            EXPECT_EQ(box.HelpCtx, 0);
            // The missing name was tried in every module; the rest come from the first.
            std::vector<std::string> expected;
            expected.push_back("KQM32:kq_SetStringType");
            for (const std::string& name : BoundNames())
                for (const std::string& m : name == lacking ? kAllModules : std::vector<std::string>{"KQM32"})
                    expected.push_back(m + ":" + name);
            EXPECT_EQ(log.Entries(), expected);
            EXPECT_TRUE(dbv::isKQMLoaded());
            EXPECT_EQ(vt::MessageBoxLog().size(), 1u);

            // A table opened in a work area by hand, in the middle of an edit of its dataset.
            dbvtest::TTempDir dir;
            std::string path = kqmtest::MakePeople(dir);
            auto use = reinterpret_cast<int32_t (*)(const char*, const char*, int32_t)>(
                dlsym(dlopen("libKQM32.so", RTLD_NOLOAD | RTLD_LAZY), "kq_Use"));
            dbv::krSelect(4);
            ASSERT_EQ(use(path.c_str(), "PEOPLE", 0), 4);
            dbv::krSelect(1);
            vcl::TOwned<vcl::TComponent> owner = vcl::MakeOwned<vcl::TComponent>(nullptr);
            auto* t = MakeTable<THandleTable>(owner.get(), dir, "people.dbf");
            t->Handle = 4;
            t->Open();
            t->Next();
            t->Edit();
            t->FieldByName("NAME")->SetAsString("Changed");
            std::string filter = "left over";
            if (std::string(lacking) == "kq_Seek") {
                EXPECT_FALSE(dbv::krTableSeek("Smith", t));
            } else {
                dbv::krTableDBFilter(t, filter);
                EXPECT_EQ(filter, "");
                EXPECT_EQ(dbv::krDBFilter(), "");
            }
            EXPECT_EQ(t->GetState(), vcl::dsEdit);
            EXPECT_EQ(Name(t), "Changed");
            // What the engine has still works on the table's area.
            t->Cancel();
            EXPECT_EQ(dbv::krTableRecCount(t), 6);
            dbv::krTableGo(t, 3);
            EXPECT_EQ(dbv::krTableRecNo(t), 3);
            dbv::krSelect(4);
            dbv::krClose();
        });
    }
}
