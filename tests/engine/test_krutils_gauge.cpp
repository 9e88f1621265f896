// The progress hooks of an owner's tables, against the stand-in engine.
#include "engine/krutils.h"
#include "engine_test_util.h"

using namespace enginetest;

namespace {

class GaugeHookTest : public kqmtest::KqmTest {
protected:
    vcl::TOwned<vcl::TComponent> owner = vcl::MakeOwned<vcl::TComponent>(nullptr);
    // The hook of an area (read by replacing it with 0 and putting it back).
    uint32_t HookOf(int area) {
        e.kq_Select(uint16_t(area));
        const uint32_t hook = uint32_t(e.kq_SetGaugeHook(0));
        e.kq_SetGaugeHook(hook);
        e.kq_Select(1);
        return hook;
    }
};

TEST_F(GaugeHookTest, EveryActiveTableOfTheOwnerGetsTheHookAndLosesItAgain) {
    ASSERT_TRUE(dbv::isKQMLoaded());
    kqmtest::MakePeople(dir);
    kqmtest::MakePeople(dir, "other.dbf");
    e.kq_Select(1);
    auto* first = MakeTable(owner.get(), dir, "people.dbf");
    first->Open();
    auto* second = MakeTable(owner.get(), dir, "other.dbf");
    second->Open();
    MakeTable(owner.get(), dir, "people.dbf");  // closed: untouched
    auto* plain = MakeTable<vcl::TTable>(owner.get(), dir, "other.dbf");
    plain->Open();
    // A table of another owner keeps its own hook.
    vcl::TOwned<vcl::TComponent> elsewhere = vcl::MakeOwned<vcl::TComponent>(nullptr);
    auto* foreign = MakeTable(elsewhere.get(), dir, "people.dbf");
    foreign->Open();
    const int a = first->GetHandle(), b = second->GetHandle(), c = foreign->GetHandle();
    ASSERT_NE(a, b);

    dbv::krHookGauge(4321, owner.get());
    EXPECT_EQ(HookOf(a), 4321u);
    EXPECT_EQ(HookOf(b), 4321u);
    EXPECT_EQ(HookOf(c), 0u);
    EXPECT_EQ(plain->GetState(), vcl::dsBrowse);

    dbv::krUNHookGauge(owner.get());
    EXPECT_EQ(HookOf(a), 0u);
    EXPECT_EQ(HookOf(b), 0u);
    dbv::krHookGauge(1, nullptr);  // no owner: nothing to do
}

}  // namespace
