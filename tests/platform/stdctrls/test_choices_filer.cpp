// Lists, choices and picture buttons through form files: a form holding each of them is
// written, read into a new form and written again unchanged.
#include "classes/filer.h"
#include "platform/controls/controls_test_util.h"
#include "stdctrls/btns.h"
#include "stdctrls/checks.h"
#include "stdctrls/lists.h"

using namespace vcl;

namespace {
struct ChoicesFilerTest : WinTest {
    void SetUp() override {
        RegisterClasses({&TListBox::StaticClass(), &TComboBox::StaticClass(),
                         &TCheckBox::StaticClass(), &TRadioButton::StaticClass(),
                         &TGroupBox::StaticClass(), &TRadioGroup::StaticClass(),
                         &TSpeedButton::StaticClass(), &TBitBtn::StaticClass()});
    }
    template <class T>
    T* Named(TWinControl* parent, const char* name, int l, int t, int w, int h) {
        T* c = Add<T>(parent, l, t, w, h);
        c->SetName(name);
        return c;
    }
};
}  // namespace

TEST_F(ChoicesFilerTest, AFormWithEveryControlRoundTrips) {
    TForm* f = NewForm(600, 400);
    f->SetName("Choices");
    auto* lb = Named<TListBox>(f, "List", 10, 10, 120, 100);
    lb->GetItems()->SetCommaText("pear,apple,fig");
    lb->SetSorted(true);
    lb->SetMultiSelect(true);
    lb->SetStyle(lbOwnerDrawFixed);
    lb->SetItemHeight(20);
    auto* dl = Named<TComboBox>(f, "Pick", 140, 10, 120, 21);
    dl->SetStyle(csDropDownList);
    dl->GetItems()->SetCommaText("one,two,three");
    dl->SetItemIndex(1);
    dl->SetDropDownCount(12);
    auto* ed = Named<TComboBox>(f, "Free", 140, 40, 120, 21);
    ed->GetItems()->SetCommaText("x,y");
    ed->SetText("typed");
    auto* gb = Named<TGroupBox>(f, "Group", 280, 10, 200, 120);
    gb->SetCaption("Options");
    auto* cb = Named<TCheckBox>(gb, "Check", 10, 20, 120, 17);
    cb->SetCaption("Maybe");
    cb->SetAllowGrayed(true);
    cb->SetState(cbGrayed);
    auto* rb = Named<TRadioButton>(gb, "Radio", 10, 40, 120, 17);
    rb->SetChecked(true);
    auto* rg = Named<TRadioGroup>(f, "Kinds", 10, 150, 200, 100);
    rg->GetItems()->SetCommaText("a,b,c,d");
    rg->SetColumns(2);
    rg->SetItemIndex(3);
    auto* sb = Named<TSpeedButton>(f, "Latch", 220, 150, 25, 25);
    sb->SetGroupIndex(4);
    sb->SetAllowAllUp(true);
    sb->SetDown(true);
    sb->SetFlat(true);
    TOwned<TBitmap> glyph = MakeOwned<TBitmap>();
    glyph->SetPixelFormat(pf24bit);
    glyph->SetSize(32, 16);
    glyph->GetCanvas()->GetBrush()->SetColor(clRed);
    glyph->GetCanvas()->FillRect(Rect(0, 0, 16, 16));
    sb->SetGlyph(glyph.get());
    auto* ok = Named<TBitBtn>(f, "Ok", 300, 150, 75, 25);
    ok->SetKind(bkOK);
    ok->SetCaption("&Save");
    auto* cancel = Named<TBitBtn>(f, "Cancel", 300, 180, 75, 25);
    cancel->SetKind(bkCancel);
    cancel->SetLayout(blGlyphTop);
    cancel->SetMargin(3);

    std::string text = ComponentToText(f);
    // Generated radio buttons and the combo's own parts are not written.
    EXPECT_EQ(text.find("TGroupButton"), std::string::npos) << text;
    EXPECT_EQ(text.find("TComboEdit"), std::string::npos) << text;
    EXPECT_NE(text.find("Glyph.Data = {"), std::string::npos) << text;
    // A kind's own glyph is not written; defaults are not either.
    EXPECT_EQ(text.find("object Cancel: TBitBtn\n    Left = 300\n    Top = 180\n    Width = 75\n"
                        "    Height = 25\n    Caption = 'Cancel'\n"),
              std::string::npos);
    size_t cancelAt = text.find("object Cancel:");
    EXPECT_EQ(text.find("Glyph.Data", cancelAt), std::string::npos) << text;
    EXPECT_EQ(text.find("DropDownCount = 8"), std::string::npos);

    TForm* g = NewForm(600, 400);
    ReadComponentFromText(text, g);
    EXPECT_EQ(ComponentToText(g), text);
    auto* lb2 = dynamic_cast<TListBox*>(g->FindComponent("List"));
    ASSERT_NE(lb2, nullptr);
    EXPECT_EQ(lb2->GetItems()->GetCommaText(), "apple,fig,pear");
    EXPECT_TRUE(lb2->GetSorted() && lb2->GetMultiSelect());
    EXPECT_EQ(lb2->GetItemHeight(), 20);
    auto* dl2 = dynamic_cast<TComboBox*>(g->FindComponent("Pick"));
    EXPECT_EQ(dl2->GetItemIndex(), 1);
    EXPECT_EQ(dl2->GetText(), "two");
    EXPECT_EQ(dl2->GetDropDownCount(), 12);
    auto* ed2 = dynamic_cast<TComboBox*>(g->FindComponent("Free"));
    EXPECT_EQ(ed2->GetText(), "typed");
    EXPECT_EQ(ed2->GetStyle(), csDropDown);
    auto* cb2 = dynamic_cast<TCheckBox*>(g->FindComponent("Check"));
    EXPECT_EQ(cb2->GetState(), cbGrayed);
    EXPECT_EQ(cb2->GetParent(), g->FindComponent("Group"));
    EXPECT_TRUE(dynamic_cast<TRadioButton*>(g->FindComponent("Radio"))->GetChecked());
    auto* rg2 = dynamic_cast<TRadioGroup*>(g->FindComponent("Kinds"));
    ASSERT_EQ(rg2->ButtonCount(), 4);
    EXPECT_EQ(rg2->GetItemIndex(), 3);
    EXPECT_TRUE(rg2->Buttons(3)->GetChecked());
    EXPECT_EQ(rg2->GetColumns(), 2);
    auto* sb2 = dynamic_cast<TSpeedButton*>(g->FindComponent("Latch"));
    EXPECT_TRUE(sb2->GetDown() && sb2->GetAllowAllUp() && sb2->GetFlat());
    EXPECT_EQ(sb2->GetNumGlyphs(), 2);
    EXPECT_EQ(sb2->GetGlyph()->GetWidth(), 32);
    EXPECT_EQ(sb2->GetGlyph()->GetPixel(3, 3) & 0xFFFFFF, TColor(clRed));
    auto* ok2 = dynamic_cast<TBitBtn*>(g->FindComponent("Ok"));
    EXPECT_EQ(ok2->GetKind(), bkOK);
    EXPECT_EQ(ok2->GetCaption(), "&Save");
    EXPECT_EQ(ok2->GetModalResult(), mrOk);
    EXPECT_TRUE(ok2->GetDefault());
    auto* cancel2 = dynamic_cast<TBitBtn*>(g->FindComponent("Cancel"));
    EXPECT_EQ(cancel2->GetNumGlyphs(), 2);
    EXPECT_FALSE(cancel2->GetGlyph()->GetEmpty());
    EXPECT_EQ(cancel2->GetLayout(), blGlyphTop);
    EXPECT_EQ(cancel2->GetMargin(), 3);
}
