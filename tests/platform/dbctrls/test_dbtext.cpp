// TDBText: the label follows the current record's display text.
#include "dbctrls/dbctrls.h"
#include "dbctrls_test_util.h"

using namespace vcl;

namespace {
using DBTextTest = dbctest::DBCtrlTest;
}

TEST_F(DBTextTest, ShowsTheDisplayTextOfTheCurrentRecord) {
    auto* t = Linked<TDBText>("NAME");
    auto* price = Linked<TDBText>("PRICE");
    static_cast<TFloatField*>(table->FieldByName("PRICE"))->SetDisplayFormat("0.00");
    EXPECT_EQ(t->GetField(), table->FieldByName("NAME"));
    EXPECT_EQ(t->GetCaption(), "");
    EXPECT_EQ(dbctest::PaintedText(t), "Apple");
    table->Next();
    EXPECT_EQ(dbctest::PaintedText(t), "Pear");
    EXPECT_EQ(dbctest::PaintedText(price), "2.50");
    // A change made through the field shows at once, before the post.
    table->Edit();
    table->FieldByName("NAME")->SetAsString("Quince");
    EXPECT_EQ(dbctest::PaintedText(t), "Quince");
    table->Cancel();
    table->Close();
    EXPECT_EQ(t->GetField(), nullptr);
    EXPECT_EQ(dbctest::PaintedText(t), "");
}
