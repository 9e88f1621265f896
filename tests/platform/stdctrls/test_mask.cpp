// The masked edit: the mask table, typing against the mask, and the overridable steps.
#include "graphics/clipbrd.h"
#include "stdctrls/mask.h"
#include "text_test_util.h"

using namespace vcl;
using namespace win;

TEST_F(TextTest, MaskTable) {
    // Typed text goes through the keys; EditText is what the edit shows, Text the value.
    struct Case {
        const char* mask;
        const char* typed;
        const char* editText;
        const char* text;
    } cases[] = {
        {"000-0000;1;_", "5551234", "555-1234", "555-1234"},
        {"000-0000;0;_", "5551234", "555-1234", "5551234"},
        {"000-0000;1;_", "55x5-1", "555-1___", "555-1"},      // x and the late '-' refused
        {"(999) 000;1;_", "12", "(12_) ___", "(12 )"},
        {"(999) 000;0;*", "123456", "(123) 456", "123456"},
        {">LL<ll;1;_", "abCD", "ABcd", "ABcd"},
        {">L<>l;1;_", "aB", "AB", "AB"},                       // <> ends the conversion
        {"LLL;1;_", "a1b2c", "abc", "abc"},                    // digits refused
        {"AAaa;1;_", "a1-b", "a1b_", "a1b"},
        {"CC;1;_", "-+", "-+", "-+"},
        {"###;1;_", "+1-", "+1-", "+1-"},
        {"99:99;1;_", "1230", "12:30", "12:30"},               // the time separator
        {"99/99/9999;1;_", "01022003", "01/02/2003", "01/02/2003"},
        {"\\A00;1;_", "A12", "A12", "A12"},                    // an escaped mask character
        {"00_00;1;_", "1234", "12 34", "12 34"},               // _ is a space
        {"!999999999999999999;1;_", "12345", "12345_____________", "12345"},
    };
    for (const Case& c : cases) {
        auto* e = Create<TMaskEdit>(form);
        e->SetParent(form);
        e->SetBounds(10, 10, 150, 21);
        e->SetEditMask(c.mask);
        e->SetFocus();
        e->SetSelStart(0);
        vt::TypeText(c.typed);
        EXPECT_EQ(e->GetEditText(), c.editText) << c.mask << " / " << c.typed;
        EXPECT_EQ(e->GetText(), c.text) << c.mask << " / " << c.typed;
        Free(e);
    }
}

TEST_F(TextTest, MaskTextFromCodeAndEditingKeys) {
    auto* e = Add<TMaskEdit>(10, 10, 150, 21);
    e->SetEditMask("!999999999999999999;1;_");
    EXPECT_EQ(e->GetMaxLength(), 18);
    e->SetText("42");  // right-aligned: the optional positions before it stay blank
    EXPECT_EQ(e->GetEditText(), "________________42");
    EXPECT_EQ(e->GetText(), "42");
    // A right-aligned value with saved literals fills every position, given with its
    // literals or without them (none of its characters is lost to the alignment).
    e->SetEditMask("!99/99/0000;1;_");
    for (const char* v : {"24/12/2026", "24122026"}) {
        e->SetText(v);
        EXPECT_EQ(e->GetEditText(), "24/12/2026") << v;
    }
    e->SetText("12/2026");
    EXPECT_EQ(e->GetEditText(), "__/12/2026");

    e->SetEditMask("000-0000;1;_");
    e->SetText("555-12");
    EXPECT_EQ(e->GetEditText(), "555-12__");
    e->SetText("5551234");  // literals missing from the value are skipped over
    EXPECT_EQ(e->GetEditText(), "555-1234");
    e->SetText("");
    EXPECT_EQ(e->GetEditText(), "___-____");
    EXPECT_EQ(e->GetText(), "");
    e->SetText("555-1234");
    e->SetFocus();
    e->SetSelStart(4);
    vt::PressKey(VK_BACK);  // steps back over the literal to the last digit before it
    EXPECT_EQ(e->GetEditText(), "55_-1234");
    EXPECT_EQ(e->GetSelStart(), 2);
    vt::PressKey(VK_DELETE);
    EXPECT_EQ(e->GetEditText(), "55_-1234");
    e->SetSelStart(4);
    e->SetSelLength(2);
    vt::PressKey(VK_DELETE);
    EXPECT_EQ(e->GetEditText(), "55_-__34");
    // A paste is typed into the mask and stops at the first refused character.
    e->SetSelStart(0);
    Clipboard()->SetAsText("98x7");
    e->PasteFromClipboard();
    EXPECT_EQ(e->GetEditText(), "98_-__34");
    // Without a mask the control is a plain edit.
    e->SetEditMask("");
    EXPECT_FALSE(e->IsMasked());
    EXPECT_EQ(e->GetText(), "98 -  34");
}

namespace {
class TGuardedMaskEdit : public TMaskEdit {
    DBV_CLASS(TGuardedMaskEdit, TMaskEdit)
public:
    using TMaskEdit::TMaskEdit;
    bool allow = true;
    int asked = 0, resets = 0;

protected:
    bool EditCanModify() override {
        ++asked;
        return allow;
    }
    void Reset() override {
        ++resets;
        TMaskEdit::Reset();
    }
};
DBV_IMPLEMENT_CLASS(TGuardedMaskEdit)
}  // namespace

TEST_F(TextTest, EditCanModifyIsAskedBeforeEveryChangeAndEscapeResets) {
    for (const char* mask : {"000;1;_", ""}) {
        auto* e = Add<TGuardedMaskEdit>(10, 10, 150, 21);
        e->SetEditMask(mask);
        e->SetText("123");
        e->SetFocus();
        e->SetSelStart(0);
        e->allow = false;
        vt::TypeText("9");
        vt::PressKey(VK_BACK);
        vt::PressKey(VK_DELETE);
        Clipboard()->SetAsText("7");
        vt::TypeText("\x16");
        EXPECT_EQ(e->GetText(), "123") << mask;
        EXPECT_GE(e->asked, 4) << mask;
        // Moving the caret changes nothing and asks nothing.
        int asked = e->asked;
        vt::PressKey(VK_RIGHT);
        EXPECT_EQ(e->asked, asked);

        e->allow = true;
        e->SetSelStart(0);
        vt::TypeText("9");
        EXPECT_EQ(e->GetText(), (*mask == 0) ? "9123" : "923");
        // Escape returns to the value the edit had when it took the focus.
        vt::PressKey(VK_ESCAPE);
        EXPECT_EQ(e->resets, 1) << mask;
        EXPECT_EQ(e->GetText(), "123") << mask;
        EXPECT_FALSE(e->GetModified());
        Free(e);
    }
}

TEST_F(TextTest, LeavingWithARequiredPositionEmptyIsRefused) {
    auto* e = Add<TMaskEdit>(10, 10, 150, 21);
    e->SetEditMask("000-0000;1;_");
    e->SetFocus();
    vt::TypeText("12");
    EXPECT_THROW(e->ValidateEdit(), EMaskEditError);
    EXPECT_EQ(e->GetSelStart(), 2);  // at the first missing position
    vt::TypeText("34567");
    EXPECT_NO_THROW(e->ValidateEdit());
    EXPECT_EQ(e->GetText(), "123-4567");
}

TEST_F(TextTest, FocusLeavingAnIncompleteMaskStaysWithTheEdit) {
    auto* e = Add<TMaskEdit>(10, 10, 150, 21);
    auto* other = Add<TMaskEdit>(10, 40, 150, 21);
    e->SetEditMask("000-0000;1;_");
    e->SetFocus();
    vt::TypeText("12");
    bool raised = false;
    try {
        vt::PressKey(VK_TAB);
    } catch (const EMaskEditError&) {
        raised = true;
    }
    std::vector<std::string> shown = vt::TakeShownErrors();
    EXPECT_TRUE(raised || !shown.empty());
    EXPECT_TRUE(e->Focused());
    EXPECT_FALSE(other->Focused());
    // Escape abandons the change; then the focus may leave.
    vt::PressKey(VK_ESCAPE);
    EXPECT_EQ(e->GetEditText(), "___-____");
    vt::PressKey(VK_TAB);
    EXPECT_TRUE(other->Focused());
}
