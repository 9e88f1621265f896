// A form of data-aware controls written to its file and read back: the link properties, the
// controls' own settings and the navigator's button set survive, and the restored controls
// work once their table opens.
#include "classes/filer.h"
#include "dbctrls/dbctrls.h"
#include "dbctrls/dblookup.h"
#include "dbctrls/dbnav.h"
#include "dbctrls_test_util.h"

using namespace vcl;

namespace {
using DBFormTest = dbctest::DBCtrlTest;
}

TEST_F(DBFormTest, DataAwareControlsRoundTripThroughAFormFile) {
    // Registering the classes lets the reader create each component by its class name.
    RegisterClasses({&TTable::StaticClass(), &TDataSource::StaticClass(), &TDBEdit::StaticClass(),
                     &TDBCheckBox::StaticClass(), &TDBRadioGroup::StaticClass(),
                     &TDBLookupComboBox::StaticClass(), &TDBNavigator::StaticClass(),
                     &TDBMemo::StaticClass()});
    form->SetName("RecForm");
    // The table is closed before writing, so the copy is read closed and is only checked after it
    // is opened explicitly.
    table->Close();
    table->SetName("Items");
    source->SetName("ItemsSource");
    auto* e = Linked<TDBEdit>("NAME");
    e->SetName("NameEdit");
    e->SetReadOnly(true);
    auto* cb = Linked<TDBCheckBox>("KIND", 10, 40);
    cb->SetName("KindBox");
    cb->SetValueChecked("A;Y");
    auto* g = Add<TDBRadioGroup>(form, 10, 70, 150, 90);
    g->SetName("KindGroup");
    g->GetItems()->SetText("Apples\nPears");
    g->GetValues()->SetText("A\nB");
    g->SetDataSource(source);
    g->SetDataField("KIND");
    auto* m = Linked<TDBMemo>("NOTES", 200, 10, 150, 60);
    m->SetName("Notes");
    m->SetAutoDisplay(false);
    // The lookup combo gets a list source but no data source, so after reading it has no key and
    // shows nothing.
    auto* lc = Add<TDBLookupComboBox>(form, 200, 80, 150, 24);
    lc->SetName("Lookup");
    lc->SetListSource(source);
    lc->SetKeyField("KIND");
    lc->SetListField("NAME");
    auto* nav = Create<TDBNavigator>(form);
    nav->SetParent(form);
    nav->SetName("Nav");
    nav->SetDataSource(source);
    nav->SetVisibleButtons({nbFirst, nbLast, nbPost});
    nav->SetConfirmDelete(false);
    // The single hint line goes to the first visible button, nbFirst.
    nav->GetHints()->SetText("Start");

    // The form is written as text, and the text is read into a new form whose components are then
    // found by name.
    std::string text = ComponentToText(form);
    auto* f = Create<TForm>(nullptr);
    owned.push_back(f);
    ReadComponentFromText(text, f);
    auto* e2 = dynamic_cast<TDBEdit*>(f->FindComponent("NameEdit"));
    auto* cb2 = dynamic_cast<TDBCheckBox*>(f->FindComponent("KindBox"));
    auto* g2 = dynamic_cast<TDBRadioGroup*>(f->FindComponent("KindGroup"));
    auto* m2 = dynamic_cast<TDBMemo*>(f->FindComponent("Notes"));
    auto* lc2 = dynamic_cast<TDBLookupComboBox*>(f->FindComponent("Lookup"));
    auto* nav2 = dynamic_cast<TDBNavigator*>(f->FindComponent("Nav"));
    auto* src2 = dynamic_cast<TDataSource*>(f->FindComponent("ItemsSource"));
    auto* t2 = dynamic_cast<TTable*>(f->FindComponent("Items"));
    // If any component is missing, the message shows the whole form text.
    ASSERT_TRUE(e2 && cb2 && g2 && m2 && lc2 && nav2 && src2 && t2) << text;
    // References resolve to components of the new form, not of the original.
    EXPECT_EQ(e2->GetDataSource(), src2);
    EXPECT_EQ(e2->GetDataField(), "NAME");
    EXPECT_TRUE(e2->GetReadOnly());
    EXPECT_EQ(cb2->GetValueChecked(), "A;Y");
    // The Values text reads back with a line break after the last line.
    EXPECT_EQ(g2->GetValues()->GetText(), "A\nB\n");
    EXPECT_FALSE(m2->GetAutoDisplay());
    EXPECT_EQ(lc2->GetListSource(), src2);
    EXPECT_EQ(lc2->GetKeyField(), "KIND");
    EXPECT_EQ(lc2->GetListField(), "NAME");
    EXPECT_EQ(nav2->GetVisibleButtons(), (TNavButtonSet{nbFirst, nbLast, nbPost}));
    EXPECT_FALSE(nav2->Buttons(nbNext)->GetVisible());
    EXPECT_FALSE(nav2->GetConfirmDelete());
    EXPECT_EQ(nav2->Buttons(nbFirst)->GetHint(), "Start");
    // Opened, the restored controls show the first record.
    t2->Open();
    EXPECT_EQ(e2->GetText(), "Apple");
    EXPECT_EQ(cb2->GetState(), cbChecked);
    EXPECT_EQ(g2->GetItemIndex(), 0);
    // With AutoDisplay off, the memo shows the field name in parentheses instead of the note.
    EXPECT_EQ(m2->GetText(), "(NOTES)");
    EXPECT_EQ(lc2->GetText(), "");  // unbound: no key chosen yet
    // Key "B" finds the row whose KIND is B and shows its NAME, "Pear".
    lc2->SetKeyValue(Variant(std::string("B")));
    EXPECT_EQ(lc2->GetText(), "Pear");
    // On the first of three records, the Last button is enabled.
    EXPECT_TRUE(nav2->Buttons(nbLast)->GetEnabled());
}
