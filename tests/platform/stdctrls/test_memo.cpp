// The memo: Lines as a view of the text, offsets with two-character line breaks, line and
// column, the keys, wrapping and scrolling.
#include "classes/streams.h"
#include "graphics/clipbrd.h"
#include "stdctrls/memo.h"
#include "support/tempdir.h"
#include "text_test_util.h"

using namespace vcl;
using namespace win;

TEST_F(TextTest, LinesEditTheTextAndFireOnChange) {
    auto* m = Add<TMemo>(10, 10, 200, 100);
    int changes = 0;
    m->OnChange = [&](TObject*) { ++changes; };
    TStrings* l = m->GetLines();
    l->Add("one");
    l->Add("two");
    EXPECT_EQ(m->GetText(), "one\r\ntwo\r\n");
    EXPECT_EQ(l->GetCount(), 2);
    l->Insert(1, "middle");
    l->Put(0, "first");
    EXPECT_EQ(m->GetText(), "first\r\nmiddle\r\ntwo\r\n");
    l->Delete(2);
    EXPECT_EQ(m->GetText(), "first\r\nmiddle\r\n");
    EXPECT_EQ(changes, 5);
    // Text without a final break: Add starts a line, Delete of the last takes the break before.
    m->SetText("a\nb");  // lone LF become CR LF
    EXPECT_EQ(m->GetText(), "a\r\nb");
    l->Add("c");
    EXPECT_EQ(m->GetText(), "a\r\nb\r\nc");
    l->Delete(2);
    EXPECT_EQ(m->GetText(), "a\r\nb");
    EXPECT_EQ(l->Strings(1), "b");
    EXPECT_THROW(l->Strings(2), EStringListError);
    l->Clear();
    EXPECT_EQ(l->GetCount(), 0);
    EXPECT_EQ(m->GetText(), "");

    // Loading from and saving to files keeps the lines.
    dbvtest::TTempDir dir;
    std::string file = dir.Path() + "/notes.txt";
    m->GetLines()->SetText("alpha\nbeta\n");
    m->GetLines()->SaveToFile(file);
    m->Clear();
    m->GetLines()->LoadFromFile(file);
    EXPECT_EQ(m->GetText(), "alpha\r\nbeta\r\n");
}

TEST_F(TextTest, OffsetsCountEachLineBreakAsTwoAndLineColumnMapBothWays) {
    auto* m = Add<TMemo>(10, 10, 200, 100);
    m->SetText("ab\r\ncdef\r\n\r\ng");
    struct Case {
        int pos, line, col;
    } cases[] = {{0, 0, 0}, {2, 0, 2}, {4, 1, 0}, {7, 1, 3}, {10, 2, 0}, {12, 3, 0}, {13, 3, 1}};
    for (const Case& c : cases) {
        m->SetSelStart(c.pos);
        EXPECT_EQ(m->GetCaretPos(), (TPoint{c.col, c.line})) << c.pos;
        EXPECT_EQ(m->Perform(EM_LINEFROMCHAR, WPARAM(c.pos)), c.line) << c.pos;
        m->SetSelStart(0);
        m->SetCaretPos({c.col, c.line});
        EXPECT_EQ(m->GetSelStart(), c.pos) << c.pos;
    }
    EXPECT_EQ(m->Perform(EM_LINEINDEX, 1), 4);
    EXPECT_EQ(m->Perform(EM_LINEINDEX, 9), -1);
    EXPECT_EQ(m->Perform(EM_GETLINECOUNT), 4);
    // Selecting by offsets: "cdef" of the second line, found in the text.
    int at = int(m->GetText().find("cdef"));
    m->Perform(EM_SETSEL, WPARAM(at), LPARAM(at + 4));
    EXPECT_EQ(m->GetSelText(), "cdef");
    // The right arrow steps over a line break in one go.
    m->SetFocus();
    m->SetSelStart(2);
    vt::PressKey(VK_RIGHT);
    EXPECT_EQ(m->GetSelStart(), 4);
    vt::PressKey(VK_BACK);
    EXPECT_EQ(m->GetText(), "abcdef\r\n\r\ng");
    // Text put in from code with lone breaks lands as CR LF, the caret after it.
    m->SetSelStart(6);
    m->SetSelText("x\ny");
    EXPECT_EQ(m->GetText(), "abcdefx\r\ny\r\n\r\ng");
    EXPECT_EQ(m->GetCaretPos(), (TPoint{1, 1}));
}

TEST_F(TextTest, EnterTabAndTheArrowKeys) {
    auto* m = Add<TMemo>(10, 10, 200, 100);
    auto* next = Add<TMemo>(10, 150, 200, 60);
    m->SetFocus();
    vt::TypeText("one");
    vt::PressKey(VK_RETURN);
    vt::TypeText("two");
    EXPECT_EQ(m->GetText(), "one\r\ntwo");
    vt::PressKey(VK_TAB);  // without WantTabs, Tab moves on
    EXPECT_TRUE(next->Focused());
    // Coming back keeps the caret where it was (text is inserted there), nothing selected.
    m->SetSelStart(3);
    vt::PressKey(VK_TAB, {ssShift});
    ASSERT_TRUE(m->Focused());
    EXPECT_EQ(m->GetSelStart(), 3);
    EXPECT_EQ(m->GetSelLength(), 0);
    m->SetWantTabs(true);
    m->SetFocus();
    m->SetSelStart(int(m->GetText().size()));
    vt::PressKey(VK_TAB);
    EXPECT_TRUE(m->Focused());
    EXPECT_EQ(m->GetText(), "one\r\ntwo\t");
    m->SetWantReturns(false);
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(m->GetText(), "one\r\ntwo\t");

    m->SetText("abcdef\r\nxy\r\nabcdefgh");
    m->SetCaretPos({4, 0});
    vt::PressKey(VK_DOWN);  // the short line: to its end
    EXPECT_EQ(m->GetCaretPos(), (TPoint{2, 1}));
    vt::PressKey(VK_DOWN);  // the column comes back on a long line
    EXPECT_EQ(m->GetCaretPos(), (TPoint{4, 2}));
    vt::PressKey(VK_UP, {ssShift});
    EXPECT_EQ(m->GetSelText(), "\r\nabcd");
    vt::PressKey(VK_HOME);
    EXPECT_EQ(m->GetCaretPos(), (TPoint{0, 1}));
    vt::PressKey(VK_END, {ssCtrl});
    EXPECT_EQ(m->GetSelStart(), int(m->GetText().size()));
    // Pasted breaks arrive as CR LF.
    Clipboard()->SetAsText("p\nq");
    m->PasteFromClipboard();
    EXPECT_EQ(m->GetLines()->GetCount(), 4);
    EXPECT_EQ(m->GetLines()->Strings(3), "q");
}

TEST_F(TextTest, WordWrapAndVerticalScrolling) {
    auto* m = Add<TMemo>(10, 10, 120, 200);
    m->SetScrollBars(ssVertical);
    m->SetText("the quick brown fox jumps over the lazy dog again and again");
    EXPECT_GT(m->RowCount(), 2);
    EXPECT_EQ(m->GetLines()->GetCount(), 1);
    // Each painted row fits the width and no word is cut.
    TCanvasLog log = vt::PaintLog(m);
    std::string joined;
    for (const std::string& t : Texts(log)) joined += t;
    EXPECT_EQ(joined, m->GetText());
    // A word longer than the row is cut between characters, each row within the width.
    m->SetText(std::string(80, 'w') + " end");
    EXPECT_GT(m->RowCount(), 3);
    joined.clear();
    for (const auto& op : vt::PaintLog(m))
        if (op.Kind == ckTextOut) {
            joined += op.Text;
            EXPECT_LE(op.Rect.Right, m->GetClientWidth()) << op.Text;
        }
    EXPECT_EQ(joined, m->GetText());
    m->SetWordWrap(false);
    EXPECT_EQ(m->RowCount(), 1);
    m->SetHeight(60);

    std::string many;
    for (int i = 0; i < 30; ++i) many += "line " + std::to_string(i) + "\r\n";
    m->SetText(many);
    EXPECT_EQ(m->GetTopRow(), 0);
    m->SetFocus();
    m->SetCaretPos({0, 20});
    EXPECT_GT(m->GetTopRow(), 10);  // the caret is scrolled into view
    m->SetCaretPos({0, 0});
    EXPECT_EQ(m->GetTopRow(), 0);
    vt::ScrollBarClick(m, SB_VERT, SB_LINEDOWN);
    EXPECT_EQ(m->GetTopRow(), 1);
    vt::MouseWheel(-WHEEL_DELTA);
    EXPECT_EQ(m->GetTopRow(), 4);
    auto texts = Texts(vt::PaintLog(m));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "line 4");
}

TEST_F(TextTest, ClickPlacesTheCaretOnTheRowClicked) {
    auto* m = Add<TMemo>(10, 10, 200, 100);
    m->SetText("first\r\nsecond\r\nthird");
    TCanvasLog log = vt::PaintLog(m);
    int y = -1;
    for (const auto& op : log)
        if (op.Kind == ckTextOut && op.Text == "third") y = op.Pt.Y;
    ASSERT_GE(y, 0);
    vt::Click(m, 150, y + 2);  // right of the end of the line
    EXPECT_EQ(m->GetCaretPos(), (TPoint{5, 2}));
    vt::Click(m, 2, y + 2);
    EXPECT_EQ(m->GetCaretPos(), (TPoint{0, 2}));
}

TEST_F(TextTest, ReadOnlyRefusesEveryKeyAndALongLineScrollsSideways) {
    auto* m = Add<TMemo>(10, 10, 150, 80);
    m->SetText("fixed");
    m->SetReadOnly(true);
    m->SetWantTabs(true);
    m->SetFocus();
    m->SetSelStart(5);
    vt::ClearBeepLog();
    vt::TypeText("x");
    vt::PressKey(VK_RETURN);
    vt::PressKey(VK_TAB);
    vt::PressKey(VK_BACK);
    EXPECT_EQ(m->GetText(), "fixed");
    EXPECT_EQ(vt::BeepLog().size(), 4u);

    m->SetReadOnly(false);
    m->SetWordWrap(false);
    m->SetScrollBars(ssHorizontal);
    m->SetFocus();
    m->SetSelStart(5);
    vt::TypeText(std::string(60, 'm'));
    EXPECT_EQ(m->RowCount(), 1);
    // The caret stays in view: the text is scrolled left.
    TCanvasLog log = vt::PaintLog(m);
    int textX = 1 << 30, caretX = -1;
    for (const auto& op : log) {
        if (op.Kind == ckTextOut) textX = std::min(textX, op.Pt.X);
        if (op.Kind == ckLine) caretX = op.Pt.X;
    }
    EXPECT_LT(textX, 0);
    EXPECT_GE(caretX, 0);
    EXPECT_LE(caretX, m->GetClientWidth());
    vt::PressKey(VK_HOME);
    log = vt::PaintLog(m);
    for (const auto& op : log) {
        if (op.Kind == ckTextOut) {
            EXPECT_GE(op.Pt.X, 0);
        }
    }
}
