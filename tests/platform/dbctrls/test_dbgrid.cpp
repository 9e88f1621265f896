// TDBGrid: default and customised columns, painting through the buffer window, scrolling and
// editing over real dBase tables.
#include "dbctrls/dbgrids.h"
#include "dbctrls_test_util.h"

using namespace vcl;

namespace {

// "people.dbf": NAME C(10) = P001.., NUM N(6) = i.
void MakePeople(const dbvtest::TTempDir& dir, int count) {
    bde::TDbfTable::Create(dir / "people.dbf", {{"NAME", 'C', 10}, {"NUM", 'N', 6}});
    auto t = bde::TDbfTable::Open(dir / "people.dbf", {.Exclusive = true});
    for (int i = 1; i <= count; ++i) {
        bde::TDbfRecord r(t);
        char name[16];
        std::snprintf(name, sizeof name, "P%03d", i);
        r.SetText(0, name);
        r.SetNumber(1, i);
        t->Post(r);
    }
}

struct DBGridTest : dbctest::DBCtrlTest {
    TDBGrid* grid = nullptr;
    void SetUp() override {
        dbctest::DBCtrlTest::SetUp();
        grid = Add<TDBGrid>(form, 0, 0, 480, 300);
        grid->SetDataSource(source);
        vt::ProcessMessages();
    }
    // The texts painted in the data area, row by row ("|" between cells, "/" between rows).
    std::string PaintedRows(TCustomDBGrid* g = nullptr) {
        g = g ? g : grid;
        TCanvasLog log = vt::PaintLog(g);
        std::map<int, std::map<int, std::string>> cells;
        int titleBottom = g->GetTitleOffset() ? g->CellRect(1, 0).Bottom : 0;
        for (const TCanvasOp& op : log)
            if ((op.Kind == ckTextRect || op.Kind == ckTextOut) && op.Rect.Top >= titleBottom)
                cells[op.Rect.Top][op.Rect.Left] = op.Text;
        std::string out;
        for (auto& [top, row] : cells) {
            if (!out.empty()) out += "/";
            std::string line;
            for (auto& [left, text] : row) line += (line.empty() ? "" : "|") + text;
            out += line;
        }
        return out;
    }
    TTable* OpenPeople(int count) {
        MakePeople(dir, count);
        auto* t = Create<TTable>(form);
        t->SetDatabaseName(dir.Path());
        t->SetTableName("people.dbf");
        t->Open();
        source->SetDataSet(t);
        vt::ProcessMessages();
        return t;
    }
    std::vector<std::string> ColumnFields() {
        std::vector<std::string> out;
        for (int i = 0; i < grid->GetColumns()->GetCount(); ++i)
            out.push_back(grid->GetColumns()->Items(i)->GetFieldName());
        return out;
    }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(DBGridTest, DefaultColumnsFollowTheDatasetsFields) {
    TDBGridColumns* cols = grid->GetColumns();
    EXPECT_EQ(cols->GetState(), csDefault);
    EXPECT_EQ(ColumnFields(), (Strings{"NAME", "QTY", "PRICE", "PAID", "KIND", "NOTES"}));
    EXPECT_EQ(grid->GetColCount(), 7);  // indicator + six
    EXPECT_EQ(cols->Items(1)->GetField(), table->FieldByName("QTY"));
    EXPECT_FALSE(cols->Items(0)->IsStored());
    // A field made invisible loses its column; closing the dataset drops them all.
    table->FieldByName("KIND")->SetVisible(false);
    EXPECT_EQ(ColumnFields(), (Strings{"NAME", "QTY", "PRICE", "PAID", "NOTES"}));
    table->Close();
    EXPECT_EQ(cols->GetCount(), 0);
    table->Open();  // new default fields, all visible
    EXPECT_EQ(cols->GetCount(), 6);
}

TEST_F(DBGridTest, PaintingWalksTheBufferWindowWithoutMovingTheDataset) {
    int scrolls = 0;
    table->AfterScroll = [&](TDataSet*) { ++scrolls; };
    table->Next();  // Pear is current
    scrolls = 0;
    std::string rows = PaintedRows();
    EXPECT_NE(rows.find("Apple|3|1.25|True|A|"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Pear|7|2.5|False|B"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Plum|0|0.75|True|C"), std::string::npos) << rows;
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "Pear");
    EXPECT_EQ(grid->GetRow(), 2);
}
