// The engine module's entry points against real .DBF/.MDX files.
#include <cstring>
#include <fstream>
#include <tuple>

#include "bde/errors.h"
#include "kqm_test_util.h"

using namespace kqmtest;

TEST(KqmModules, EveryGenerationExportsEveryEntryPointAndTheLackingBuildsLackTheirs) {
    const char* library[] = {
#define KQ_NAME(name) #name,
        KQ_LIBRARY_ENTRY_POINTS(KQ_NAME) KQ_ENGINE_ENTRY_POINTS(KQ_NAME)
#undef KQ_NAME
    };
    ASSERT_EQ(std::size(library), 49u + 26u);
    for (const char* module : {"libKQM32.so", "libKQM3032.so", "libKQM2532.so"}) {
        void* h = LoadModule(module);
        ASSERT_NE(h, nullptr);
        for (const char* name : library) EXPECT_NE(dlsym(h, name), nullptr) << module << " " << name;
        // The table engine inside stays private to the module.
        EXPECT_EQ(dlsym(h, "_ZN3bde9TDbfTable7RefreshEv"), nullptr);
    }
    for (const char* lacking : {"kq_DBFilter", "kq_Seek"}) {
        void* h = LoadModule(std::string("kqm-lacking/") + lacking + "/libKQM32.so");
        ASSERT_NE(h, nullptr);
        for (const char* name : library) EXPECT_EQ(dlsym(h, name) == nullptr, std::strcmp(name, lacking) == 0) << lacking << " build, " << name;
    }
}

TEST_F(KqmTest, WorkAreasSelectAliasOpenAndClose) {
    std::string path = MakePeople(dir);
    EXPECT_EQ(e.kq_WorkArea(nullptr), 1);
    EXPECT_EQ(e.kq_Select(5), 1);
    EXPECT_EQ(Use(path), 5);
    EXPECT_STREQ(e.kq_Alias(5), "PEOPLE");
    EXPECT_STREQ(e.kq_Alias(0), "PEOPLE");
    EXPECT_EQ(e.kq_WorkArea("people"), 5);
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_AREA_IN_USE, 5), 1);
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_AREA_IN_USE, 4), 0);
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_AREA_IN_USE, 300), 0);

    // A second open of the same alias elsewhere is refused; another alias is fine (shared).
    e.kq_Select(2);
    EXPECT_EQ(e.kq_Use(path.c_str(), "PEOPLE", 0), 0);
    EXPECT_EQ(e.kq_ErrorCode(), KQ_ERR_ALIASUSED);
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_AREA_IN_USE, 2), 0);

    // Area 0 selects the lowest free area; numbers above 255 select nothing.
    EXPECT_EQ(e.kq_Select(0), 2);
    EXPECT_EQ(e.kq_WorkArea(nullptr), 1);
    EXPECT_EQ(e.kq_Select(256), 1);
    EXPECT_EQ(e.kq_WorkArea(nullptr), 1);
    EXPECT_STREQ(e.kq_Alias(1), "");
    EXPECT_STREQ(e.kq_Alias(999), "");

    e.kq_Select(5);
    EXPECT_EQ(e.kq_Close(), 1);
    EXPECT_EQ(e.kq_Close(), 0);
    EXPECT_STREQ(e.kq_Alias(5), "");
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_AREA_IN_USE, 5), 0);
    EXPECT_EQ(e.kq_WorkArea("PEOPLE"), 0);
    // Entry points on an empty area answer neutrally.
    EXPECT_EQ(e.kq_RecNo(), 0);
    EXPECT_EQ(e.kq_GoTop(), 0);
    EXPECT_EQ(e.kq_ErrorCode(), KQ_ERR_NOTABLE);

    // The buffering property only keeps its setting.
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_BUFFERING, 1), 0);
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_BUFFERING, 0), 1);
}

TEST_F(KqmTest, OrdersKeysPositionsAndFlip) {
    Use(MakePeople(dir));
    EXPECT_EQ(e.kq_SysProp(KQ_PROP_ORDER_COUNT, 0), 4);
    EXPECT_STREQ(e.kq_TagName(1), "NAME");
    EXPECT_STREQ(e.kq_TagName(4), "CITYD");
    EXPECT_STREQ(e.kq_TagName(5), "");
    EXPECT_EQ(e.kq_IndexOrd(), 0);
    EXPECT_STREQ(e.kq_IndexKey(), "");
    EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // Setting an order keeps the record.
    ASSERT_EQ(e.kq_Go(3), 1);
    EXPECT_EQ(e.kq_SetOrder(1), 0);
    EXPECT_EQ(e.kq_IndexOrd(), 1);
    EXPECT_EQ(e.kq_RecNo(), 3);
    EXPECT_EQ(e.kq_OrderRecNo(), 4);  // Adams, Baker, Clark, Miller
    EXPECT_STREQ(e.kq_IndexKey(), "NAME");
    EXPECT_STREQ(e.kq_IndexKeyField(), "NAME");
    EXPECT_EQ(Walk(), (std::vector<int>{2, 4, 6, 3, 1, 5}));

    // Positions 0..1 within the order.
    e.kq_GoTop();
    EXPECT_DOUBLE_EQ(e.kq_OrderPosGet(), 0.0);
    e.kq_GoBottom();
    EXPECT_EQ(e.kq_RecNo(), 5);
    EXPECT_DOUBLE_EQ(e.kq_OrderPosGet(), 1.0);
    EXPECT_EQ(e.kq_OrderPosSet(0.4), 1);
    EXPECT_EQ(e.kq_RecNo(), 6);  // third key of six
    EXPECT_DOUBLE_EQ(e.kq_OrderPosGet(), 0.4);

    // Flip runs the order backwards at run time and keeps the record.
    EXPECT_EQ(e.kq_IndexFlip(), 1);
    EXPECT_EQ(e.kq_RecNo(), 6);
    EXPECT_DOUBLE_EQ(e.kq_OrderPosGet(), 0.6);
    EXPECT_EQ(Walk(), (std::vector<int>{5, 1, 3, 6, 4, 2}));
    EXPECT_EQ(e.kq_IndexFlip(), 1);
    EXPECT_EQ(Walk(), (std::vector<int>{2, 4, 6, 3, 1, 5}));

    // A key expression names its field; a descending tag runs high to low.
    EXPECT_EQ(e.kq_SetOrder(2), 1);
    EXPECT_STREQ(e.kq_IndexKey(), "UPPER(NAME)");
    EXPECT_STREQ(e.kq_IndexKeyField(), "NAME");
    EXPECT_EQ(e.kq_SetOrder(4), 2);
    EXPECT_EQ(Walk(), (std::vector<int>{3, 2, 6, 5, 1, 4}));  // Rome, Paris, Paris, Oslo, Berlin...
    EXPECT_EQ(e.kq_TagFlags(4), KQ_TAG_DESCENDING);

    // An order that does not exist changes nothing.
    EXPECT_EQ(e.kq_SetOrder(9), -1);
    EXPECT_EQ(e.kq_IndexOrd(), 4);
    EXPECT_EQ(e.kq_SetOrder(0), 4);
    EXPECT_STREQ(e.kq_IndexKeyField(), "");

    // Skip answers how far it went; before the top it stays on the first record.
    e.kq_GoTop();
    EXPECT_EQ(e.kq_Skip(4), 4);
    EXPECT_EQ(e.kq_Skip(5), 2);
    EXPECT_TRUE(e.kq_Eof());
    EXPECT_EQ(e.kq_RecNo(), 7);
    EXPECT_EQ(e.kq_Skip(-10), -6);
    EXPECT_TRUE(e.kq_Bof());
    EXPECT_EQ(e.kq_RecNo(), 1);
    EXPECT_EQ(e.kq_Go(0), 0);
    EXPECT_EQ(e.kq_Go(7), 0);
    EXPECT_EQ(e.kq_RecNo(), 1);
}

TEST_F(KqmTest, SeekHonoursExactAndSoftSeek) {
    Use(MakePeople(dir));
    struct Case {
        int order, exact, soft;
        const char* key;
        bool found;
        int recNo;  // where the area stands afterwards (7: at the end)
    } cases[] = {
        {1, 0, 0, "Mil", true, 3},     {1, 1, 0, "Mil", false, 7},    {1, 1, 0, "Miller", true, 3},
        {1, 0, 0, "Mo", false, 7},     {1, 0, 1, "Mo", false, 1},     {1, 0, 1, "Zz", false, 7},
        {1, 1, 1, "Mil", false, 3},    {1, 0, 1, "Cl", true, 6},      {3, 0, 0, "33", true, 3},
        {3, 0, 0, "34", false, 7},     {3, 0, 1, "34", false, 1},     {2, 0, 0, "SMI", true, 1},
    };
    for (const Case& c : cases) {
        e.kq_SetOrder(c.order);
        e.kq_SetExact(c.exact);
        e.kq_SetSoftSeek(c.soft);
        e.kq_Go(4);
        EXPECT_EQ(e.kq_Seek(c.key) != 0, c.found) << c.key << " exact " << c.exact << " soft " << c.soft;
        EXPECT_EQ(e.kq_RecNo(), c.recNo) << c.key << " exact " << c.exact << " soft " << c.soft;
    }
    // Only the low byte of the flags counts.
    EXPECT_EQ(e.kq_SetExact(0x100), 0);
    EXPECT_EQ(e.kq_SetExact(0), 0);
    // Natural order cannot seek.
    e.kq_SetOrder(0);
    EXPECT_EQ(e.kq_Seek("Smith"), 0);
    EXPECT_EQ(e.kq_ErrorCode(), KQ_ERR_NOORDER);
}

TEST_F(KqmTest, FilterCountsAndOptimisationRating) {
    Use(MakePeople(dir));
    EXPECT_EQ(e.kq_Query("CITY = 'Paris'"), 1);
    EXPECT_STREQ(e.kq_DBFilter(), "CITY = 'Paris'");
    EXPECT_EQ(e.kq_QueryRecCount(), 2);
    EXPECT_EQ(e.kq_Count(), 2);
    EXPECT_EQ(Walk(), (std::vector<int>{2, 6}));
    EXPECT_EQ(e.kq_Go(1), 0);  // hidden by the filter

    // A broken or non-logical expression leaves the filter as it was.
    EXPECT_EQ(e.kq_Query("AGE +"), 0);
    EXPECT_EQ(e.kq_ErrorCode(), bde::DBIERR_INVALIDEXPR);
    EXPECT_EQ(e.kq_Query("AGE"), 0);
    EXPECT_STREQ(e.kq_DBFilter(), "CITY = 'Paris'");

    // The order's own scope under the filter.
    e.kq_SetOrder(1);
    EXPECT_EQ(Walk(), (std::vector<int>{2, 6}));
    EXPECT_EQ(e.kq_Query(""), 1);
    EXPECT_STREQ(e.kq_DBFilter(), "");
    EXPECT_EQ(e.kq_QueryRecCount(), 6);

    // A filter nothing passes: the order is at both ends at once.
    EXPECT_EQ(e.kq_Query("AGE > 100"), 1);
    for (int order : {0, 1}) {
        e.kq_SetOrder(order);
        EXPECT_EQ(e.kq_GoTop(), 1);
        EXPECT_TRUE(e.kq_Eof());
        EXPECT_TRUE(e.kq_Bof());
        EXPECT_EQ(e.kq_RecNo(), 7);
        EXPECT_EQ(e.kq_Count(), 0);
        EXPECT_EQ(e.kq_Skip(1), 0);
        EXPECT_EQ(e.kq_Skip(-1), 0);
        EXPECT_EQ(e.kq_OrderPosSet(0.5), 0);
        EXPECT_DOUBLE_EQ(e.kq_OrderPosGet(), 1.0);
        EXPECT_EQ(e.kq_OrderRecNo(), 0);
    }
    e.kq_Query("");

    struct Case {
        int order;
        const char* expr;
        int rating;
    } cases[] = {
        {1, "NAME = 'Smith'", 2},
        {1, "NAME >= 'B' .AND. NAME < 'M'", 2},
        {1, "NAME = 'Smith' .AND. AGE > 30", 1},
        {1, "AGE > 30", 0},
        {3, "AGE > 30", 2},
        {0, "NAME = 'Smith'", 0},
        {1, "AGE", -1},
        {1, "NAME = ", -1},
    };
    for (const Case& c : cases) {
        e.kq_SetOrder(c.order);
        EXPECT_EQ(e.kq_QueryTest(c.expr), c.rating) << c.expr << " on order " << c.order;
    }
}

TEST_F(KqmTest, EvaluationTypesAndValues) {
    Use(MakePeople(dir));
    struct Case {
        const char* expr;
        int type;
    } types[] = {{"NAME", KQ_TYPE_CHARACTER}, {"AGE * 2", KQ_TYPE_NUMERIC}, {"AGE > 30", KQ_TYPE_LOGICAL},
                 {"BORN", KQ_TYPE_DATE},      {"ACTIVE", KQ_TYPE_LOGICAL},  {"NAME +", KQ_TYPE_INVALID},
                 {"NOSUCH", KQ_TYPE_INVALID}};
    for (const Case& c : types) EXPECT_EQ(e.kq_EvalTest(c.expr), c.type) << c.expr;

    e.kq_Go(1);
    EXPECT_EQ(e.kq_EvalLogical("AGE > 30 .AND. ACTIVE"), 1);
    EXPECT_EQ(e.kq_EvalLogical("AGE > 40"), 0);
    EXPECT_STREQ(e.kq_EvalString("NAME"), "Smith       ");
    EXPECT_STREQ(e.kq_EvalString("TRIM(NAME) + '/' + CITY"), "Smith/Berlin    ");
    EXPECT_STREQ(e.kq_EvalString("AGE"), " 40");
    EXPECT_STREQ(e.kq_EvalString("BORN"), "19850102");
    EXPECT_STREQ(e.kq_EvalString("ACTIVE"), "T");
    EXPECT_STREQ(e.kq_EvalString("NAME +"), "");
    // At the end the blank record is evaluated.
    e.kq_GoBottom();
    e.kq_Skip(1);
    EXPECT_STREQ(e.kq_EvalString("NAME"), "            ");
}

TEST_F(KqmTest, DeletedRecordsRecallPackAndReindex) {
    std::string path = MakePeople(dir);
    Use(path);
    e.kq_Go(2);
    EXPECT_EQ(e.kq_Delete(), 1);
    EXPECT_EQ(e.kq_Deleted(), 1);
    EXPECT_EQ(e.kq_Count(), 6);  // shown by default

    EXPECT_EQ(e.kq_SetDeleted(-1), 0);
    EXPECT_EQ(e.kq_RecNo(), 2);  // stays until it moves
    e.kq_Skip(1);
    EXPECT_EQ(e.kq_RecNo(), 3);
    e.kq_Skip(-1);
    EXPECT_EQ(e.kq_RecNo(), 1);
    EXPECT_EQ(e.kq_Count(), 5);
    EXPECT_EQ(e.kq_QueryRecCount(), 5);
    EXPECT_EQ(Walk(), (std::vector<int>{1, 3, 4, 5, 6}));
    e.kq_SetOrder(1);
    EXPECT_EQ(e.kq_Count(), 5);
    EXPECT_EQ(e.kq_SetDeleted(0), -1);
    EXPECT_EQ(e.kq_Count(), 6);
    e.kq_SetOrder(0);

    e.kq_Go(2);
    EXPECT_EQ(e.kq_Recall(), 1);
    EXPECT_EQ(e.kq_Deleted(), 0);
    e.kq_Delete();
    e.kq_Go(5);
    e.kq_Delete();

    EXPECT_EQ(e.kq_Pack(), 1);
    EXPECT_EQ(e.kq_RecCount(), 4);
    EXPECT_EQ(e.kq_RecNo(), 1);
    e.kq_Go(2);
    EXPECT_EQ(Field(1), "Miller");
    e.kq_SetOrder(1);
    EXPECT_EQ(Walk(), (std::vector<int>{3, 4, 2, 1}));  // Baker, Clark, Miller, Smith

    // Reindex rebuilds the tags and keeps the order and the record.
    e.kq_Go(2);
    EXPECT_EQ(e.kq_Reindex(), 1);
    EXPECT_EQ(e.kq_IndexOrd(), 1);
    EXPECT_EQ(e.kq_RecNo(), 2);
    EXPECT_EQ(Walk(), (std::vector<int>{3, 4, 2, 1}));

    // A shared open cannot pack or reindex, and says why.
    e.kq_Close();
    Use(path, "SHARED", 0);
    EXPECT_EQ(e.kq_Pack(), 0);
    EXPECT_EQ(e.kq_ErrorCode(), bde::DBIERR_NEEDEXCLACCESS);
    EXPECT_EQ(e.kq_Reindex(), 0);
}

TEST_F(KqmTest, ErrorLevelChoosesWhatIsRecorded) {
    std::string path = MakePeople(dir);
    Use(path);
    e.kq_Go(99);
    EXPECT_EQ(e.kq_ErrorLevel(0), 2);
    EXPECT_EQ(e.kq_ErrorCode(), 0);  // a new level starts a fresh record
    EXPECT_EQ(e.kq_Go(99), 0);
    EXPECT_EQ(e.kq_ErrorCode(), 0);
    EXPECT_EQ(e.kq_ErrorLevel(1), 0);
    EXPECT_EQ(e.kq_Go(99), 0);  // not fatal: not recorded
    EXPECT_EQ(e.kq_ErrorCode(), 0);
    e.kq_Select(2);
    EXPECT_EQ(e.kq_Use((dir / "missing.dbf").c_str(), nullptr, 0), 0);
    EXPECT_EQ(e.kq_ErrorCode(), bde::DBIERR_NOSUCHFILE);
    EXPECT_EQ(e.kq_ErrorLevel(2), 1);
    e.kq_Select(1);
    e.kq_Go(99);
    EXPECT_EQ(e.kq_ErrorCode(), KQ_ERR_BADARG);
    EXPECT_STREQ(e.kq_ErrorText(), "No record 99");
}

TEST_F(KqmTest, RecordBuffersRoundTrip) {
    Use(MakePeople(dir));
    std::vector<char> buf(size_t(e.kq_RecSize()) + 1, '#');
    e.kq_Go(2);
    ASSERT_EQ(e.kq_GetRecord(buf.data()), 1);
    EXPECT_EQ(buf[0], ' ');
    EXPECT_EQ(std::string(buf.data() + 1, 12), "Adams       ");
    EXPECT_EQ(buf[size_t(e.kq_RecSize())], '#');  // nothing past the record
    EXPECT_EQ(Field(1, buf), "Adams");

    // Over the current record, then appended at the end.
    std::memcpy(buf.data() + 1, "Abbott      ", 12);
    ASSERT_EQ(e.kq_PutRecord(buf.data()), 1);
    EXPECT_EQ(Field(1), "Abbott");
    e.kq_SetOrder(1);
    e.kq_GoTop();
    EXPECT_EQ(e.kq_RecNo(), 2);  // the index followed
    e.kq_GoBottom();
    e.kq_Skip(1);
    EXPECT_EQ(e.kq_GetRecord(buf.data()), 0);
    buf[0] = '*';
    ASSERT_EQ(e.kq_PutRecord(buf.data()), 1);
    EXPECT_EQ(e.kq_RecCount(), 7);
    EXPECT_EQ(e.kq_RecNo(), 7);
    EXPECT_EQ(e.kq_Deleted(), 1);

    // A record copied with its memo gets a memo of its own: editing the copy's memo leaves
    // the original's text alone.
    e.kq_Go(1);
    ASSERT_EQ(e.kq_GetRecord(buf.data()), 1);
    e.kq_GoBottom();
    e.kq_Skip(1);
    ASSERT_EQ(e.kq_PutRecord(buf.data()), 1);
    EXPECT_EQ(e.kq_RecNo(), 8);
    e.kq_Go(3);
    ASSERT_EQ(e.kq_PutRecord(buf.data()), 1);  // over a record with a memo of its own
    for (int rec : {8, 3}) {
        e.kq_Go(rec);
        ASSERT_EQ(e.kq_EditBegin(0), 1);
        ASSERT_EQ(e.kq_FieldPut(6, "changed"), 1);
        ASSERT_EQ(e.kq_EditPost(), 1);
    }
    e.kq_Go(1);
    EXPECT_EQ(Field(6), "first note");
    e.kq_Go(3);
    EXPECT_EQ(Field(6), "changed");
    EXPECT_EQ(e.kq_RecCount(), 8);

    // A buffer that is no record is refused.
    buf[0] = 'X';
    EXPECT_EQ(e.kq_PutRecord(buf.data()), 0);
    EXPECT_EQ(e.kq_PutRecord(nullptr), 0);
    EXPECT_EQ(e.kq_GetRecord(nullptr), 0);
    EXPECT_EQ(e.kq_RecCount(), 8);
}

TEST_F(KqmTest, CreateCopyStructureAndAppend) {
    std::string people = MakePeople(dir);
    std::string made = dir / "made.dbf";
    EXPECT_EQ(e.kq_CreateExec(), 0);  // nothing being created
    ASSERT_EQ(e.kq_CreateNew(e.kq_Atom(made.c_str()), e.kq_Atom("MADE"), 4, 1), 1);
    EXPECT_EQ(e.kq_CreateField(e.kq_Atom("NAME"), 'C', 12, 0), 1);
    EXPECT_EQ(e.kq_CreateField(e.kq_Atom("AGE"), 'N', 3, 0), 1);
    EXPECT_EQ(e.kq_CreateField(e.kq_Atom("NOTES"), 'M', 10, 0), 1);
    EXPECT_EQ(e.kq_CreateField(e.kq_Atom("ODD"), 'X', 3, 0), 0);
    EXPECT_EQ(e.kq_CreateField(12345, 'C', 3, 0), 0);  // no such atom
    ASSERT_EQ(e.kq_CreateExec(), 1) << e.kq_ErrorText();
    EXPECT_STREQ(e.kq_Alias(0), "MADE");
    EXPECT_EQ(e.kq_FieldCount(), 3);
    EXPECT_EQ(e.kq_RecCount(), 0);
    EXPECT_TRUE(e.kq_Eof());
    EXPECT_TRUE(e.kq_Bof());
    EXPECT_EQ(e.kq_Atom("NAME"), e.kq_Atom("NAME"));

    // Append from another table: fields by name, a FOR condition, deleted records left out.
    e.kq_Select(2);
    Use(people, nullptr, 0);
    e.kq_Go(1);
    e.kq_Delete();
    e.kq_Select(1);
    ASSERT_EQ(e.kq_AppendFrom(e.kq_Atom(people.c_str()), e.kq_Atom("AGE > 30"), 0), 1) << e.kq_ErrorText();
    EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3}));
    e.kq_Go(1);
    EXPECT_EQ(Field(1), "Miller");
    EXPECT_EQ(Field(3), "likes tea");
    ASSERT_EQ(e.kq_AppendFrom(e.kq_Atom(people.c_str()), 0, KQ_APPEND_DELETED), 1);
    EXPECT_EQ(e.kq_RecCount(), 9);
    e.kq_Go(4);
    EXPECT_EQ(e.kq_Deleted(), 1);
    EXPECT_EQ(e.kq_AppendFrom(e.kq_Atom(people.c_str()), e.kq_Atom("AGE"), 0), 0);
    EXPECT_EQ(e.kq_AppendFrom(e.kq_Atom((dir / "none.dbf").c_str()), 0, 0), 0);
    EXPECT_EQ(e.kq_RecCount(), 9);

    // Copy structure extended, then create from it.
    std::string ext = dir / "struct.dbf", copy = dir / "copy.dbf";
    e.kq_Select(2);
    ASSERT_EQ(e.kq_CopyStructureExtended(ext.c_str()), 1);
    e.kq_Select(3);
    Use(ext);
    EXPECT_EQ(e.kq_RecCount(), 6);
    e.kq_Go(3);
    EXPECT_EQ(Field(1), "AGE");
    EXPECT_EQ(Field(2), "N");
    EXPECT_EQ(Field(3), "3");
    e.kq_Close();
    ASSERT_EQ(e.kq_CreateFrom(e.kq_Atom(copy.c_str()), e.kq_Atom(ext.c_str()), e.kq_Atom("COPY"), 1), 1) << e.kq_ErrorText();
    EXPECT_STREQ(e.kq_Alias(3), "COPY");
    ASSERT_EQ(e.kq_FieldCount(), 6);
    for (int i = 1; i <= 6; ++i) {
        e.kq_Select(2);
        std::string name = e.kq_FieldName(i);
        int type = e.kq_FieldType(i), len = e.kq_FieldLen(i);
        e.kq_Select(3);
        EXPECT_EQ(e.kq_FieldName(i), name);
        EXPECT_EQ(e.kq_FieldType(i), type);
        EXPECT_EQ(e.kq_FieldLen(i), len);
    }
    EXPECT_EQ(e.kq_CreateFrom(e.kq_Atom((dir / "x.dbf").c_str()), e.kq_Atom(people.c_str()), 0, 0), 0);
    // Field descriptions the file cannot hold are refused when the table is written.
    for (auto [type, length, decimals] : {std::tuple{'C', -5, 0}, {'C', 300, 0}, {'N', 5, 9}, {'C', 0, 0}}) {
        e.kq_CreateNew(e.kq_Atom((dir / "bad.dbf").c_str()), 0, 4, 0);
        e.kq_CreateField(e.kq_Atom("F"), type, length, int16_t(decimals));
        EXPECT_EQ(e.kq_CreateExec(), 0) << type << " " << length << " " << decimals;
    }
    // An existing table is never replaced.
    e.kq_CreateNew(e.kq_Atom(people.c_str()), 0, 4, 0);
    e.kq_CreateField(e.kq_Atom("ONLY"), 'C', 5, 0);
    EXPECT_EQ(e.kq_CreateExec(), 0);
    EXPECT_EQ(e.kq_ErrorCode(), bde::DBIERR_FILEEXISTS);
    EXPECT_EQ(e.kq_CopyStructureExtended(people.c_str()), 0);
    e.kq_Select(2);
    EXPECT_EQ(e.kq_FieldCount(), 6);
}

TEST_F(KqmTest, MemoBlockSizeGoesToTablesCreatedLater) {
    EXPECT_EQ(e.kq_SetMemoBlockSize(1024), 512);
    EXPECT_EQ(e.kq_SetMemoBlockSize(100), 0);
    EXPECT_EQ(e.kq_SetMemoBlockSize(0), 0);
    std::string made = dir / "memo.dbf";
    e.kq_CreateNew(e.kq_Atom(made.c_str()), 0, 4, 1);
    e.kq_CreateField(e.kq_Atom("NOTES"), 'M', 10, 0);
    ASSERT_EQ(e.kq_CreateExec(), 1);
    ASSERT_EQ(e.kq_EditBegin(1), 1);
    ASSERT_EQ(e.kq_FieldPut(1, std::string(1500, 'm').c_str()), 1);
    ASSERT_EQ(e.kq_EditPost(), 1);
    EXPECT_EQ(Field(1), std::string(1500, 'm'));
    std::ifstream in(dir / "memo.dbt", std::ios::binary);
    unsigned char head[22] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    EXPECT_EQ(head[20] | head[21] << 8, 1024);
}

TEST_F(KqmTest, PasswordsGateTheDataOfAnEncryptedTable) {
    std::string path = MakePeople(dir);
    Use(path);
    EXPECT_EQ(e.kq_IsEncrypted(nullptr), 0);
    ASSERT_EQ(e.kq_Encrypt("secret"), 1);
    EXPECT_EQ(e.kq_IsEncrypted(nullptr), 1);
    EXPECT_EQ(e.kq_IsEncrypted(path.c_str()), 1);
    e.kq_Close();

    Use(path);
    std::vector<char> buf(size_t(e.kq_RecSize()));
    EXPECT_EQ(e.kq_RecCount(), 6);
    EXPECT_EQ(e.kq_GetRecord(buf.data()), 0);
    EXPECT_EQ(e.kq_ErrorCode(), KQ_ERR_PASSWORD);
    EXPECT_EQ(Field(1), "");
    EXPECT_EQ(e.kq_EditBegin(0), 0);
    EXPECT_EQ(e.kq_SetPassword("wrong"), 0);
    EXPECT_EQ(e.kq_GetRecord(buf.data()), 0);
    EXPECT_EQ(e.kq_SetPassword("secret"), 1);
    EXPECT_EQ(e.kq_GetRecord(buf.data()), 1);
    EXPECT_EQ(Field(1), "Smith");

    ASSERT_EQ(e.kq_Encrypt(""), 1);
    EXPECT_EQ(e.kq_IsEncrypted(nullptr), 0);
    EXPECT_EQ(e.kq_IsEncrypted(path.c_str()), 0);
    EXPECT_EQ(e.kq_SetPassword("anything"), 1);
}

TEST_F(KqmTest, IndexOpenAddsAnNdxOrder) {
    std::string path = MakePeople(dir);
    {
        bde::TDbfOpenOptions o;
        o.Exclusive = true;
        auto t = bde::TDbfTable::Open(path, o);
        t->CreateNdx(dir / "city.ndx", {"CITY", "CITY", "", false, false});
    }
    Use(path);
    EXPECT_EQ(e.kq_IndexOpen("city.ndx"), 5);
    EXPECT_EQ(e.kq_SetOrder(5), 0);
    EXPECT_EQ(Walk(), (std::vector<int>{1, 4, 5, 2, 6, 3}));
    EXPECT_EQ(e.kq_IndexOpen("nothere.ndx"), 0);
    EXPECT_EQ(e.kq_ErrorCode(), bde::DBIERR_NOSUCHFILE);
}
