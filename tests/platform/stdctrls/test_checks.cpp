// Check boxes (grayed state), radio buttons, group boxes and radio groups.
#include "platform/controls/controls_test_util.h"
#include "stdctrls/checks.h"

using namespace vcl;
using namespace win;

namespace {
struct ChecksTest : WinTest {
    TForm* form = nullptr;
    std::vector<std::string> log;
    void SetUp() override {
        form = NewForm(500, 400);
        form->Show();
        Application->ProcessMessages();
    }
};

// A radio group whose CanModify a test switches off.
class TGuardedGroup : public TRadioGroup {
    DBV_CLASS(TGuardedGroup, TRadioGroup)
public:
    explicit TGuardedGroup(TComponent* AOwner) : TRadioGroup(AOwner) {}
    bool Allow = true;
    std::vector<std::string>* Log = nullptr;

protected:
    bool CanModify() override {
        Log->push_back("canmodify " + std::to_string(GetItemIndex()));
        return Allow;
    }
    void Click() override {
        Log->push_back("click " + std::to_string(GetItemIndex()));
        TRadioGroup::Click();
    }
};
DBV_IMPLEMENT_CLASS(TGuardedGroup)
}  // namespace

TEST_F(ChecksTest, CheckBoxClickCyclesThroughTheAllowedStates) {
    auto* cb = Add<TCheckBox>(form, 10, 10, 120, 17);
    cb->SetCaption("Option");
    int clicks = 0;
    cb->OnClick = [&](TObject*) { ++clicks; };
    const struct {
        bool allowGrayed;
        std::vector<TCheckBoxState> states;
    } cases[] = {
        {false, {cbChecked, cbUnchecked, cbChecked}},
        {true, {cbChecked, cbGrayed, cbUnchecked}},
    };
    for (const auto& c : cases) {
        cb->SetState(cbUnchecked);
        cb->SetAllowGrayed(c.allowGrayed);
        for (TCheckBoxState s : c.states) {
            vt::Click(cb);
            EXPECT_EQ(cb->GetState(), s) << c.allowGrayed;
        }
    }
    EXPECT_EQ(clicks, 6);
    // Space acts as a click; code changes the state without one.
    cb->SetAllowGrayed(false);
    cb->SetFocus();
    cb->SetChecked(false);
    vt::PressKey(VK_SPACE);
    EXPECT_TRUE(cb->GetChecked());
    EXPECT_EQ(clicks, 7);
    cb->SetState(cbGrayed);
    EXPECT_FALSE(cb->GetChecked());
    cb->SetChecked(true);
    EXPECT_EQ(clicks, 7);
    // A press released outside is no click.
    vt::MouseDown(cb, mbLeft, 5, 5);
    vt::MouseMove(cb, 300, 5);
    vt::MouseUp(cb, mbLeft, 300, 5);
    EXPECT_TRUE(cb->GetChecked());
    EXPECT_EQ(clicks, 7);
    // Disabled: no input.
    cb->SetEnabled(false);
    vt::Click(cb);
    EXPECT_TRUE(cb->GetChecked());
}

TEST_F(ChecksTest, CheckBoxPaintsItsStateAndFocus) {
    auto* cb = Add<TCheckBox>(form, 10, 10, 120, 17);
    cb->SetCaption("Tick");
    auto frameState = [&](const TCanvasLog& log) {
        for (const TCanvasOp& op : log)
            if (op.Kind == ckFrameControl) return op.Flags & 0xFFFFu;
        return 0xFFFFFFFFu;
    };
    auto hasFocusRect = [&](const TCanvasLog& log) {
        for (const TCanvasOp& op : log)
            if (op.Kind == ckFocusRect) return true;
        return false;
    };
    EXPECT_EQ(frameState(vt::PaintLog(cb)), DFCS_BUTTONCHECK);
    cb->SetState(cbChecked);
    EXPECT_EQ(frameState(vt::PaintLog(cb)), DFCS_BUTTONCHECK | DFCS_CHECKED);
    cb->SetAllowGrayed(true);
    cb->SetState(cbGrayed);
    EXPECT_EQ(frameState(vt::PaintLog(cb)), DFCS_BUTTON3STATE | DFCS_CHECKED);
    EXPECT_FALSE(hasFocusRect(vt::PaintLog(cb)));
    cb->SetFocus();
    EXPECT_TRUE(hasFocusRect(vt::PaintLog(cb)));
    cb->SetEnabled(false);
    EXPECT_TRUE(frameState(vt::PaintLog(cb)) & DFCS_INACTIVE);
}

TEST_F(ChecksTest, RadioButtonsOfOneParentExcludeEachOther) {
    auto* panel = Add<TPanel>(form, 200, 10, 200, 100);
    auto* a = Add<TRadioButton>(form, 10, 10, 100, 17);
    auto* b = Add<TRadioButton>(form, 10, 30, 100, 17);
    auto* c = Add<TRadioButton>(form, 10, 50, 100, 17);
    auto* other = Add<TRadioButton>(panel, 10, 10, 100, 17);
    other->SetChecked(true);
    int clicks = 0;
    b->OnClick = [&](TObject*) { ++clicks; };
    a->SetChecked(true);
    vt::Click(b);
    EXPECT_FALSE(a->GetChecked());
    EXPECT_TRUE(b->GetChecked());
    EXPECT_TRUE(other->GetChecked());  // another parent, another set
    EXPECT_EQ(clicks, 1);
    // Only the checked button of the set is a tab stop.
    EXPECT_TRUE(b->GetTabStop());
    EXPECT_FALSE(a->GetTabStop());
    // The arrows move to the next button of the set and check it.
    vt::PressKey(VK_DOWN);
    EXPECT_TRUE(c->Focused());
    EXPECT_TRUE(c->GetChecked());
    EXPECT_FALSE(b->GetChecked());
    vt::PressKey(VK_DOWN);  // wraps
    EXPECT_TRUE(a->GetChecked());
    vt::PressKey(VK_UP);
    EXPECT_TRUE(c->GetChecked());
}

TEST_F(ChecksTest, RadioGroupBuildsButtonsInColumns) {
    auto* rg = Add<TRadioGroup>(form, 10, 10, 300, 120);
    rg->SetCaption("Kind");
    rg->GetItems()->SetCommaText("one,two,three,four,five");
    ASSERT_EQ(rg->ButtonCount(), 5);
    EXPECT_EQ(rg->Buttons(2)->GetCaption(), "three");
    // One column: top to bottom.
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(rg->Buttons(i)->GetLeft(), rg->Buttons(0)->GetLeft());
        EXPECT_GT(rg->Buttons(i)->GetTop(), rg->Buttons(i - 1)->GetTop());
    }
    // Two columns: three rows in the first, two in the second.
    rg->SetColumns(2);
    EXPECT_EQ(rg->Buttons(3)->GetTop(), rg->Buttons(0)->GetTop());
    EXPECT_GT(rg->Buttons(3)->GetLeft(), rg->Buttons(0)->GetLeft() + 100);
    EXPECT_EQ(rg->Buttons(2)->GetLeft(), rg->Buttons(0)->GetLeft());
    // Buttons lie below the caption and inside the frame.
    EXPECT_GT(rg->Buttons(0)->GetTop(), 8);
    EXPECT_LE(rg->Buttons(2)->GetTop() + rg->Buttons(2)->GetHeight(), rg->GetHeight());
    // Buttons follow the items and the group's font.
    rg->GetItems()->Delete(4);
    EXPECT_EQ(rg->ButtonCount(), 4);
    rg->GetFont()->SetSize(12);
    EXPECT_EQ(rg->Buttons(0)->GetFont()->GetSize(), 12);
    // ItemIndex from code checks without a click; -1 leaves none checked.
    int clicks = 0;
    rg->OnClick = [&](TObject*) { ++clicks; };
    rg->SetItemIndex(2);
    EXPECT_TRUE(rg->Buttons(2)->GetChecked());
    rg->SetItemIndex(-1);
    for (int i = 0; i < rg->ButtonCount(); ++i) EXPECT_FALSE(rg->Buttons(i)->GetChecked());
    EXPECT_EQ(clicks, 0);
    vt::Click(rg->Buttons(1));
    EXPECT_EQ(rg->GetItemIndex(), 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ChecksTest, RadioGroupClickAsksCanModifyThenSetsItemIndexThenClicks) {
    auto* rg = Create<TGuardedGroup>(form);
    rg->SetParent(form);
    rg->SetBounds(10, 10, 200, 100);
    rg->Log = &log;
    rg->GetItems()->SetCommaText("a,b,c");
    rg->SetItemIndex(0);
    vt::Click(rg->Buttons(2));
    EXPECT_EQ(log, (std::vector<std::string>{"canmodify 0", "click 2"}));
    EXPECT_TRUE(rg->Buttons(2)->GetChecked());
    log.clear();
    rg->Allow = false;
    vt::Click(rg->Buttons(1));
    EXPECT_EQ(log, std::vector<std::string>{"canmodify 2"});
    EXPECT_EQ(rg->GetItemIndex(), 2);
    EXPECT_TRUE(rg->Buttons(2)->GetChecked());
    EXPECT_FALSE(rg->Buttons(1)->GetChecked());
    // Keys typed on a button reach the group.
    std::string typed;
    rg->OnKeyPress = [&](TObject* s, char& k) {
        EXPECT_EQ(s, rg);
        typed += k;
    };
    rg->Buttons(0)->SetFocus();
    vt::TypeText("xy");
    EXPECT_EQ(typed, "xy");
}

TEST_F(ChecksTest, GroupBoxFramesItsChildrenAndADisabledGroupBlocksThem) {
    auto* gb = Add<TGroupBox>(form, 10, 10, 200, 120);
    gb->SetCaption("Options");
    auto* cb = Add<TCheckBox>(gb, 0, 0, 100, 17);
    cb->SetAlign(alTop);
    // The caption line is not client space for aligned children.
    EXPECT_GT(cb->GetTop(), 8);
    EXPECT_GT(cb->GetLeft(), 0);
    gb->SetEnabled(false);
    vt::Click(cb);
    EXPECT_FALSE(cb->GetChecked());
    gb->SetEnabled(true);
    vt::Click(cb);
    EXPECT_TRUE(cb->GetChecked());
    // The caption is drawn on the frame.
    bool caption = false;
    for (const TCanvasOp& op : vt::PaintLog(gb))
        caption = caption || (op.Kind == ckDrawText && op.Text == "Options");
    EXPECT_TRUE(caption);
}
