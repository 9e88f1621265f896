// The key combo over the people table (tags NAME, UNAME on UPPER(NAME), AGE, CITYD descending
// on CITY): filling from the table, choosing the order, following the table, refusing what is
// not a table, and keeping each item with its index when sorted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>

#include "classes/lists.h"
#include "classes/rtti.h"
#include "data/query.h"
#include "nav_test_util.h"
#include "navigation/krkeycombo.h"
#include "stdctrls/lists.h"

using namespace vcl;
using namespace dbv;
using namespace navtest;

namespace {

struct KeyComboTest : NavFixture {
    TkrDBKeyCombo* combo = nullptr;

    TkrDBKeyCombo* Make(TShowDetails details = {}) {
        combo = Create<TkrDBKeyCombo>(form.get());
        combo->SetParent(form.get());
        combo->SetBounds(10, 10, 260, 24);
        combo->SetShowDetails(details);
        combo->SetDataSource(source);
        return combo;
    }
    std::vector<std::string> Items() const {
        std::vector<std::string> out;
        for (int i = 0; i < combo->GetItems()->GetCount(); ++i) out.push_back(combo->GetItems()->Get(i));
        return out;
    }
    std::string Chosen() const { return combo->GetItemIndex() < 0 ? "-" : combo->GetItems()->Get(combo->GetItemIndex()); }
};

using Strings = std::vector<std::string>;

// A table of the Paradox type, whose index list starts with the primary index, which has no
// name and orders like the table itself. The platform opens no Paradox tables through TTable
// yet, so this one reads the people file and adds the primary index to its tags.
class TParadoxLike : public TTable {
    DBV_CLASS(TParadoxLike, TTable)
public:
    explicit TParadoxLike(TComponent* AOwner) : TTable(AOwner) {
        SetTableType(ttParadox);
        auto tags = IndexDefs().Reader;
        IndexDefs().Reader = [tags](TIndexDefs& defs) {
            TIndexDefs read;
            tags(read);
            defs.Clear();
            defs.Add("", "NAME", TIndexOptions{ixPrimary, ixUnique});
            for (int i = 0; i < read.Count(); ++i) defs.Add(read[i].Name, read[i].Fields.empty() ? read[i].Expression : read[i].Fields, read[i].Options);
        };
    }

protected:
    std::unique_ptr<TDataCursor> CreateCursor() override { return OpenDbfCursor(TableFileName(), false, false); }
};
DBV_IMPLEMENT_CLASS(TParadoxLike)

TEST_F(KeyComboTest, ListsTheTagsAndChoosingOneSetsTheOrder) {
    Make();
    OpenPeople();
    EXPECT_EQ(Items(), (Strings{"(None)", "NAME", "UNAME", "AGE", "CITYD"}));
    EXPECT_EQ(combo->IndexNames(), (Strings{"", "NAME", "UNAME", "AGE", "CITYD"}));
    EXPECT_EQ(Chosen(), "(None)");
    int changes = 0;
    combo->OnChange = [&](TObject*) { ++changes; };
    vt::SelectComboItem(combo, "NAME");
    EXPECT_EQ(table->GetIndexName(), "NAME");
    table->First();
    EXPECT_EQ(Name(), "Adams");
    vt::SelectComboItem(combo, "CITYD");
    EXPECT_EQ(table->GetIndexName(), "CITYD");
    vt::SelectComboItem(combo, "(None)");
    EXPECT_EQ(table->GetIndexName(), "");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(Chosen(), "(None)");
}

TEST_F(KeyComboTest, DetailsAddTheKeyAndTheOptions) {
    struct Case {
        TShowDetails details;
        Strings items;
    } cases[] = {
        {TShowDetails{doExpression},
         {"(None)", "NAME : NAME", "UNAME : UPPER(NAME)", "AGE : AGE", "CITYD : CITY"}},
        // Only an index with an option gets a suffix.
        {TShowDetails{doOptions}, {"(None)", "NAME", "UNAME", "AGE", "CITYD : [Descend]"}},
        {TShowDetails{doExpression, doOptions},
         {"(None)", "NAME : NAME", "UNAME : UPPER(NAME)", "AGE : AGE", "CITYD : CITY : [Descend]"}},
    };
    Make();
    OpenPeople();
    for (const Case& c : cases) {
        const Strings before = Items();
        combo->SetShowDetails(c.details);
        EXPECT_EQ(Items(), before);  // the texts change at the next fill
        combo->Refresh();
        EXPECT_EQ(Items(), c.items);
    }
    // A unique index shows it too.
    table->Close();
    table->AddIndex("CUNIQ", "CITY", TIndexOptions{ixUnique});
    table->Open();
    EXPECT_EQ(Items().back(), "CUNIQ : CITY : [Unique]");
}

TEST_F(KeyComboTest, FollowsTheTableIndexClosingAndNewIndexes) {
    Make();
    OpenPeople();
    table->SetIndexName("AGE");
    EXPECT_EQ(Chosen(), "AGE");
    table->SetIndexName("");
    EXPECT_EQ(Chosen(), "(None)");
    table->Close();
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(combo->GetItemIndex(), -1);
    EXPECT_TRUE(combo->IndexNames().empty());
    // Reopened in an order: filled again with that order chosen.
    table->SetIndexName("UNAME");
    table->SetExclusive(true);
    table->Open();
    EXPECT_EQ(Chosen(), "UNAME");
    // A tag added to the open table shows at the next notification.
    table->AddIndex("BYCITY", "CITY", {});
    table->Next();
    EXPECT_EQ(Items().back(), "BYCITY");
    vt::SelectComboItem(combo, "BYCITY");
    EXPECT_EQ(table->GetIndexName(), "BYCITY");
}

TEST_F(KeyComboTest, AFailedIndexChangeLeavesTheComboFollowingTheTable) {
    Make();
    OpenPeople();
    // The pending edit cannot be posted, so the order cannot change.
    table->BeforePost = [](TDataSet*) { throw EDatabaseError("not now"); };
    table->Edit();
    table->FieldByName("CITY")->SetAsString("Lima");
    int changes = 0;
    combo->OnChange = [&](TObject*) { ++changes; };
    vt::TakeShownErrors();
    vt::SelectComboItem(combo, "NAME");
    EXPECT_EQ(vt::TakeShownErrors(), Strings{"not now"});
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(combo->Busy());
    EXPECT_EQ(table->GetIndexName(), "");
    EXPECT_EQ(Chosen(), "(None)");
    table->Cancel();
    table->BeforePost = nullptr;
    // The table's own changes still move the selection, and the list still refills.
    table->SetIndexName("AGE");
    EXPECT_EQ(Chosen(), "AGE");
    table->Close();
    table->Open();
    EXPECT_EQ(Items().size(), 5u);
}

TEST_F(KeyComboTest, SortedKeepsEveryItemWithItsOwnIndex) {
    Make(TShowDetails{doExpression, doOptions});
    combo->SetSorted(true);
    OpenPeople();
    EXPECT_EQ(Items(), (Strings{"(None)", "AGE : AGE", "CITYD : CITY : [Descend]", "NAME : NAME",
                                "UNAME : UPPER(NAME)"}));
    EXPECT_EQ(combo->IndexNames(), (Strings{"", "AGE", "CITYD", "NAME", "UNAME"}));
    for (int i = 1; i < combo->GetItems()->GetCount(); ++i) {
        vt::SelectComboItem(combo, i);
        const std::string text = combo->GetItems()->Get(i);
        EXPECT_EQ(text.substr(0, text.find(' ')), table->GetIndexName());
    }
    // Turned off while filled: the items return to the table's order, still paired.
    combo->SetSorted(false);
    EXPECT_EQ(combo->IndexNames(), (Strings{"", "NAME", "UNAME", "AGE", "CITYD"}));
    EXPECT_EQ(Chosen(), "UNAME : UPPER(NAME)");
}

TEST_F(KeyComboTest, AParadoxTableListsItsPrimaryIndexAndNoNone) {
    Make(TShowDetails{doOptions});
    OpenPeople<TParadoxLike>();
    EXPECT_EQ(Items(), (Strings{"Primary Index : [Unique]", "NAME", "UNAME", "AGE", "CITYD : [Descend]"}));
    EXPECT_EQ(Chosen(), "Primary Index : [Unique]");
    vt::SelectComboItem(combo, "AGE");
    EXPECT_EQ(table->GetIndexName(), "AGE");
    vt::SelectComboItem(combo, 0);
    EXPECT_EQ(table->GetIndexName(), "");
    // Sorted, the primary index's item moves among the others and still sets no name.
    combo->SetSorted(true);
    EXPECT_EQ(Items(), (Strings{"AGE", "CITYD : [Descend]", "NAME", "Primary Index : [Unique]", "UNAME"}));
    EXPECT_EQ(Chosen(), "Primary Index : [Unique]");
    vt::SelectComboItem(combo, "UNAME");
    EXPECT_EQ(table->GetIndexName(), "UNAME");
    vt::SelectComboItem(combo, "AGE");
    EXPECT_EQ(table->GetIndexName(), "AGE");
    vt::SelectComboItem(combo, "Primary Index : [Unique]");
    EXPECT_EQ(table->GetIndexName(), "");
}

TEST_F(KeyComboTest, RefusesADataSourceOfAQuery) {
    Make();
    OpenPeople();
    auto* qsource = Create<TDataSource>(form.get());
    auto* query = Create<TQuery>(form.get());
    qsource->SetDataSet(query);
    vt::ClearMessageBoxLog();
    vt::ExpectMessageBox(mrOk);
    combo->SetDataSource(qsource);
    ASSERT_EQ(vt::MessageBoxLog().size(), 1u);
    EXPECT_EQ(vt::MessageBoxLog()[0].Text, "Can only be used with TTable objects.");
    EXPECT_EQ(vt::MessageBoxLog()[0].Kind, mtWarning);
    EXPECT_EQ(combo->GetDataSource(), source);
    // No source, or one without a dataset, is taken.
    combo->SetDataSource(nullptr);
    EXPECT_TRUE(Items().empty());
    qsource->SetDataSet(nullptr);
    combo->SetDataSource(qsource);
    EXPECT_EQ(combo->GetDataSource(), qsource);
    EXPECT_EQ(vt::MessageBoxLog().size(), 1u);
}

TEST_F(KeyComboTest, FillsOnlyOnceItsWindowExists) {
    OpenPeople();
    combo = Create<TkrDBKeyCombo>(form.get());
    combo->SetDataSource(source);
    table->Close();
    table->Open();  // the link becomes active before there is a window
    EXPECT_TRUE(Items().empty());
    combo->SetParent(form.get());
    combo->HandleNeeded();
    EXPECT_EQ(Items().size(), 5u);
}

TEST_F(KeyComboTest, ChoosesTheOrderOfAnEngineTable) {
    Make();
    OpenPeople<kqm::TKqTable>();
    EXPECT_EQ(Items(), (Strings{"(None)", "NAME", "UNAME", "AGE", "CITYD"}));
    vt::SelectComboItem(combo, "AGE");
    EXPECT_EQ(table->GetIndexName(), "AGE");
    table->First();
    EXPECT_EQ(Name(), "Young");
    table->SetIndexName("NAME");
    EXPECT_EQ(Chosen(), "NAME");
}

TEST_F(KeyComboTest, DroppedOnAFormTakesTheFirstDataSourceNoOtherKeyComboUses) {
    auto design = MakeOwned<TForm>(nullptr);
    design->SetDesigning(true);
    TDataSource* ds1 = Create<TDataSource>(design.get());
    TDataSource* ds2 = Create<TDataSource>(design.get());
    EXPECT_EQ(Create<TkrDBKeyCombo>(design.get())->GetDataSource(), ds1);
    EXPECT_EQ(Create<TkrDBKeyCombo>(design.get())->GetDataSource(), ds2);
    EXPECT_EQ(Create<TkrDBKeyCombo>(design.get())->GetDataSource(), ds2);  // all taken: the last
}

TEST_F(KeyComboTest, PublishedPropertiesLeaveTheItemsOutAndSortThroughTheCombo) {
    Make();
    OpenPeople();
    std::vector<std::string> names;
    for (const TPropInfo* p : TkrDBKeyCombo::StaticClass().Properties()) names.push_back(p->Name);
    for (const char* n : {"DataSource", "ShowDetails", "Sorted", "Style", "IniFileName", "OnChange"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    for (const char* n : {"Items", "ItemIndex", "OnMouseDown"})
        EXPECT_EQ(std::find(names.begin(), names.end(), n), names.end()) << n;
    // Sorted set as a form file sets it keeps the items with their names.
    SetOrdProp(combo, "Sorted", 1);
    EXPECT_TRUE(combo->GetSorted());
    EXPECT_EQ(combo->IndexNames(), (Strings{"", "AGE", "CITYD", "NAME", "UNAME"}));
    EXPECT_EQ(combo->GetStyle(), csDropDownList);
}

}  // namespace
