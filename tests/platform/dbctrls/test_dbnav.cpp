// The data navigator: button actions, enabling from the dataset's state, the delete
// confirmation, auto-repeat on the clock, layout and hints.
#include "dbctrls/dbctrls.h"
#include "dbctrls/dbnav.h"
#include "dbctrls_test_util.h"

using namespace vcl;
using namespace win;

namespace {
struct DBNavTest : dbctest::DBCtrlTest {
    TDBNavigator* nav = nullptr;
    void SetUp() override {
        dbctest::DBCtrlTest::SetUp();
        nav = Create<TDBNavigator>(form);
        nav->SetParent(form);
        nav->SetBounds(10, 300, 240, 25);
        nav->SetDataSource(source);
        Application->ProcessMessages();
    }
    // The enabled buttons, in order, as letters: F P N L I D E S(post) C R.
    std::string Enabled() {
        std::string out;
        const char letters[] = "FPNLIDESCR";
        for (int i = 0; i < 10; ++i)
            if (nav->Buttons(TNavigateBtn(i))->GetEnabled()) out += letters[i];
        return out;
    }
    void Press(TNavigateBtn b) { vt::Click(nav->Buttons(b)); }
};
}  // namespace

TEST_F(DBNavTest, ButtonsActAndFollowTheDatasetState) {
    EXPECT_EQ(Enabled(), "NLIDER");  // at the first record, browsing
    Press(nbNext);
    EXPECT_EQ(VarToStr(table->FieldByName("NAME")->GetValue()), "Pear");
    EXPECT_EQ(Enabled(), "FPNLIDER");
    Press(nbLast);
    EXPECT_EQ(Enabled(), "FPIDER");
    Press(nbEdit);
    EXPECT_EQ(table->GetState(), dsEdit);
    EXPECT_EQ(Enabled(), "FPIDSCR");
    Press(nbCancel);
    Press(nbFirst);
    EXPECT_EQ(VarToStr(table->FieldByName("NAME")->GetValue()), "Apple");
    // A post from the navigator writes what a control holds.
    auto* e = Linked<TDBEdit>("NAME");
    e->SetFocus();
    e->SetSelStart(5);
    vt::TypeText("s");
    Press(nbPost);
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(VarToStr(Stored("NAME", 1)), "Apples");
    Press(nbInsert);
    EXPECT_EQ(table->GetState(), dsInsert);
    Press(nbCancel);
    // A read-only table offers no editing; a closed one nothing at all.
    table->Close();
    EXPECT_EQ(Enabled(), "");
    table->SetReadOnly(true);
    table->Open();
    EXPECT_EQ(Enabled(), "NL");
    nav->SetEnabled(false);
    EXPECT_EQ(Enabled(), "");
    nav->SetEnabled(true);
    EXPECT_EQ(Enabled(), "NL");
}

TEST_F(DBNavTest, DeleteAsksFirstUnlessConfirmDeleteIsOff) {
    vt::ClearMessageBoxLog();
    vt::ExpectMessageBox(mrCancel);
    Press(nbDelete);
    ASSERT_EQ(vt::MessageBoxLog().size(), 1u);
    EXPECT_EQ(vt::MessageBoxLog()[0].Text, "Delete record?");
    EXPECT_EQ(vt::MessageBoxLog()[0].Kind, mtConfirmation);
    EXPECT_EQ(vt::MessageBoxLog()[0].Buttons, (TMsgDlgButtons{mbOK, mbCancel}));
    EXPECT_EQ(table->GetRecordCount(), 3);
    vt::ExpectMessageBox(mrOk);
    Press(nbDelete);
    EXPECT_EQ(table->GetRecordCount(), 2);
    nav->SetConfirmDelete(false);
    Press(nbDelete);
    EXPECT_EQ(vt::MessageBoxLog().size(), 2u);
    EXPECT_EQ(table->GetRecordCount(), 1);
}

TEST_F(DBNavTest, BeforeActionAndOnClickSurroundTheAction) {
    std::vector<std::string> log;
    nav->BeforeAction = [&](TObject*, TNavigateBtn b) {
        log.push_back("before " + std::to_string(int(b)) + " " + VarToStr(table->FieldByName("NAME")->GetValue()));
    };
    nav->OnClick = [&](TObject*, TNavigateBtn b) {
        log.push_back("click " + std::to_string(int(b)) + " " + VarToStr(table->FieldByName("NAME")->GetValue()));
    };
    Press(nbNext);
    EXPECT_EQ(log, (std::vector<std::string>{"before 2 Apple", "click 2 Pear"}));
    // Without an active source nothing acts, yet OnClick still reports the press.
    log.clear();
    nav->SetDataSource(nullptr);
    nav->BtnClick(nbFirst);
    EXPECT_EQ(log, (std::vector<std::string>{"click 0 Pear"}));
}

TEST_F(DBNavTest, HeldPriorAndNextRepeatOnTheClock) {
    TNavButton* next = nav->Buttons(nbNext);
    table->First();
    vt::MouseDown(next, mbLeft, 5, 5);
    EXPECT_TRUE(next->Repeating());
    clock.Advance(399);
    EXPECT_EQ(VarToStr(table->FieldByName("NAME")->GetValue()), "Apple");
    clock.Advance(1);
    EXPECT_EQ(VarToStr(table->FieldByName("NAME")->GetValue()), "Pear");
    clock.Advance(100);
    EXPECT_EQ(VarToStr(table->FieldByName("NAME")->GetValue()), "Plum");
    // At the end the button disables itself and the repeat stops.
    clock.Advance(100);
    EXPECT_FALSE(next->GetEnabled());
    EXPECT_FALSE(next->Repeating());
    vt::MouseUp(next, mbLeft, 5, 5);
    // Released before the pause, a press is a single click; other buttons never repeat.
    table->First();
    vt::MouseDown(next, mbLeft, 5, 5);
    vt::MouseUp(next, mbLeft, 5, 5);
    clock.Advance(1000);
    EXPECT_EQ(VarToStr(table->FieldByName("NAME")->GetValue()), "Pear");
    vt::MouseDown(nav->Buttons(nbLast), mbLeft, 5, 5);
    EXPECT_FALSE(nav->Buttons(nbLast)->Repeating());
    vt::MouseUp(nav->Buttons(nbLast), mbLeft, 5, 5);
}

TEST_F(DBNavTest, VisibleButtonsShareTheWidthAndHintsFallBackToDefaults) {
    EXPECT_EQ(nav->GetWidth(), 240);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(nav->Buttons(TNavigateBtn(i))->GetWidth(), 24);
    // Four buttons in 103 pixels: a whole number of buttons when not aligned ...
    nav->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast});
    nav->SetWidth(103);
    EXPECT_EQ(nav->GetWidth(), 100);
    EXPECT_FALSE(nav->Buttons(nbInsert)->GetVisible());
    EXPECT_GT(nav->Buttons(nbInsert)->GetLeft(), nav->GetWidth());
    // ... and aligned, the spare pixels go to buttons spread along the bar.
    nav->SetAlign(alBottom);
    std::vector<int> widths;
    int right = 0;
    for (TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast}) {
        widths.push_back(nav->Buttons(b)->GetWidth());
        EXPECT_EQ(nav->Buttons(b)->GetLeft(), right);
        right += nav->Buttons(b)->GetWidth();
    }
    EXPECT_EQ(right, nav->GetWidth());
    int base = nav->GetWidth() / 4;
    for (int w : widths) EXPECT_TRUE(w == base || w == base + 1);
    // Too small a size grows to the minimum of 20 x 18 per button.
    nav->SetAlign(alNone);
    nav->SetBounds(0, 0, 10, 5);
    EXPECT_EQ(nav->GetWidth(), 80);
    EXPECT_EQ(nav->GetHeight(), 18);

    EXPECT_EQ(nav->Buttons(nbPost)->GetHint(), "Post edit");
    nav->GetHints()->SetText("Go to start\n\n\nGo to end");
    EXPECT_EQ(nav->Buttons(nbFirst)->GetHint(), "Go to start");
    EXPECT_EQ(nav->Buttons(nbPrior)->GetHint(), "Prior record");
    EXPECT_EQ(nav->Buttons(nbLast)->GetHint(), "Go to end");
    EXPECT_EQ(reinterpret_cast<TDataLink*>(nav->Perform(CM_GETDATALINK))->GetDataSource(), source);
}
