// Sessions, aliases and databases: what a DatabaseName stands for.
#include "bde/paradox.h"
#include "data/session.h"

#include "data_test_util.h"

using namespace vcl;
using namespace datatest;

// Two dBase tables are made in the directory: three rows in people.dbf and one in Orders.DBF. The
// session is then checked for aliases, table listings and how a DatabaseName resolves to a
// database.
TEST(Session, AliasesDatabasesAndTableNames) {
    TempDir dir;
    MakePeople(dir, 3);
    MakePeople(dir, 1, "Orders.DBF");
    TSession* s = Session();
    EXPECT_EQ(s->GetSessionName(), "Default");
    EXPECT_EQ(Sessions(0), s);
    s->AddStandardAlias("DBVTEST", dir.Path() + "/", "DBASE");
    // Alias names compare without case, so adding "dbvtest" while "DBVTEST" exists raises.
    EXPECT_THROW(s->AddStandardAlias("dbvtest", dir.Path(), ""), EDatabaseError);
    auto list = MakeOwned<TStringList>();
    s->GetAliasParams("DBVTEST", list.get());
    ASSERT_GE(list->GetCount(), 1);
    // The PATH parameter comes back exactly as it was given, trailing slash included.
    EXPECT_EQ(list->Strings(0), "PATH=" + dir.Path() + "/");
    EXPECT_THROW(s->GetAliasParams("NOSUCH", list.get()), EDatabaseError);
    s->GetTableNames("DBVTEST", "", false, false, list.get());
    // Without extensions, names keep the case of their files: "Orders" from Orders.DBF, "people"
    // from people.dbf.
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->Strings(0), "Orders");
    EXPECT_EQ(list->Strings(1), "people");
    // A directory path works in place of an alias, and "PEO*" matches "people.dbf" without regard
    // to case.
    s->GetTableNames(dir.Path(), "PEO*", true, false, list.get());
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->Strings(0), "people.dbf");

    // Paradox tables are listed too; an extension in the pattern picks the kind.
    bde::TPxTable::Create(dir / "Orders.db", {{"Id", bde::TPxFieldType::Long}});
    bde::TPxTable::Create(dir / "parts.db", {{"Id", bde::TPxFieldType::Long}});
    // Patterns match without case ("P*.dbf" finds "people.dbf"). Without extensions, "Orders",
    // which names both a Paradox and a dBase table, is listed once.
    const struct {
        const char* pattern;
        bool extensions;
        const char* want;
    } cases[] = {
        {"", false, "Orders parts people"},  // a name both kinds use once
        {"*", true, "Orders.db Orders.DBF parts.db people.dbf"},
        {"*.db", true, "Orders.db parts.db"},
        {"*.DBF", false, "Orders people"},
        {"p*", true, "parts.db people.dbf"},
        {"P*.dbf", true, "people.dbf"},
        {"orders.db", true, "Orders.db"},
    };
    for (const auto& c : cases) {
        s->GetTableNames("DBVTEST", c.pattern, c.extensions, false, list.get());
        std::string got;
        for (int i = 0; i < list->GetCount(); ++i) got += (i ? " " : "") + list->Strings(i);
        EXPECT_EQ(got, c.want) << c.pattern;
    }

    // A table on an alias opens in the alias's directory; its database is temporary.
    TFixture fx;
    TTable* t = fx.Table(dir);
    t->SetDatabaseName("DBVTEST");
    t->Open();
    EXPECT_EQ(t->GetRecordCount(), 3);
    TDatabase* db = t->GetDatabase();
    ASSERT_NE(db, nullptr);
    // Naming an alias gives the table a temporary database, which the session finds by the alias
    // in any case.
    EXPECT_TRUE(db->GetTemporary());
    EXPECT_TRUE(db->GetConnected());
    EXPECT_NE(t->GetDBHandle(), 0);
    EXPECT_EQ(db->DataSetCount(), 1);
    EXPECT_EQ(db->DataSets(0), t);
    EXPECT_EQ(s->FindDatabase("dbvtest"), db);
    // Closing the table detaches it from its database, so the database reports no datasets.
    t->Close();
    EXPECT_EQ(db->DataSetCount(), 0);
    EXPECT_EQ(t->GetDatabase(), nullptr);

    // A database component of its own, with a PATH parameter.
    auto* mine = Create<TDatabase>(fx.Owner.get());
    // "MINE" is no alias; the component's own DatabaseName and PATH parameter supply the
    // directory.
    mine->SetDatabaseName("MINE");
    mine->Params()->Add("PATH=" + dir.Path());
    t->SetDatabaseName("MINE");
    t->Open();
    EXPECT_EQ(t->GetDatabase(), mine);
    EXPECT_FALSE(mine->GetTemporary());
    mine->Close();  // closes its datasets
    EXPECT_FALSE(t->GetActive());

    t->SetDatabaseName("NOSUCH");
    try {
        // An unknown name raises with this exact message and leaves the table inactive.
        t->Open();
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Unknown database: NOSUCH");
    }
    EXPECT_FALSE(t->GetActive());
    mine->Free();
    EXPECT_EQ(s->FindDatabase("MINE"), nullptr);
    // The temporary database is freed only if the session still holds it.
    if (TDatabase* d = s->FindDatabase("DBVTEST")) d->Free();
    s->DeleteAlias("DBVTEST");
    EXPECT_FALSE(s->IsAlias("DBVTEST"));
}
