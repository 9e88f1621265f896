// The single-line edit: typing rules, selection, clipboard messages, undo, sizing and the
// edit rectangle; and a form file holding every text control.
#include "classes/filer.h"
#include "controls/buttons.h"
#include "controls/edit.h"
#include "graphics/clipbrd.h"
#include "stdctrls/mask.h"
#include "stdctrls/memo.h"
#include "stdctrls/richedit.h"
#include "stdctrls/stdctrls.h"
#include "text_test_util.h"

using namespace vcl;
using namespace win;

TEST_F(TextTest, TypingHonoursMaxLengthReadOnlyAndCharCase) {
    struct Case {
        int maxLength;
        bool readOnly;
        TEditCharCase charCase;
        std::string typed, text;
        bool beeps;
    } cases[] = {
        {0, false, ecNormal, "aBc", "aBc", false},
        {4, false, ecNormal, "abcdef", "abcd", true},
        {0, true, ecNormal, "abc", "", true},
        {0, false, ecUpperCase, "aBc1", "ABC1", false},
        {0, false, ecLowerCase, "aBC", "abc", false},
        {3, false, ecNormal, "ab\xC3\xA9z", "abz", true},  // a character is never split
    };
    for (const Case& c : cases) {
        auto* e = Add<TEdit>(10, 10, 120, 21);
        e->SetMaxLength(c.maxLength);
        e->SetReadOnly(c.readOnly);
        e->SetCharCase(c.charCase);
        e->SetFocus();
        vt::ClearBeepLog();
        vt::TypeText(c.typed);
        EXPECT_EQ(e->GetText(), c.text) << c.typed;
        EXPECT_EQ(!vt::BeepLog().empty(), c.beeps) << c.typed;
        Free(e);
    }
    // Code bypasses the limit but not the case.
    auto* e = Add<TEdit>(10, 10, 120, 21);
    e->SetMaxLength(2);
    e->SetCharCase(ecUpperCase);
    e->SetText("hello");
    EXPECT_EQ(e->GetText(), "HELLO");
}

TEST_F(TextTest, OnChangeRunsForCodeAndTypingAndSeesTheCaret) {
    auto* e = Add<TEdit>(10, 10, 120, 21);
    std::vector<std::string> seen;
    std::vector<int> carets;
    e->OnChange = [&](TObject*) {
        seen.push_back(e->GetText());
        carets.push_back(e->GetSelStart());
    };
    e->SetText("ab");
    e->SetFocus();
    e->SetSelStart(2);
    vt::TypeText("c");
    vt::PressKey(VK_BACK);
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", "abc", "ab"}));
    EXPECT_EQ(carets, (std::vector<int>{0, 3, 2}));
    // A key handler can change or swallow a key before the edit sees it.
    e->OnKeyPress = [](TObject*, char& k) { k = k == 'x' ? 0 : char(k == 'y' ? 'Y' : k); };
    vt::TypeText("xy");
    EXPECT_EQ(e->GetText(), "abY");
}

TEST_F(TextTest, SelectionByShiftKeysAndMouse) {
    auto* e = Add<TEdit>(10, 10, 200, 21);
    e->SetText("hello world");
    e->SetFocus();
    vt::PressKey(VK_HOME);
    vt::PressKey(VK_RIGHT, {ssShift});
    vt::PressKey(VK_RIGHT, {ssShift});
    EXPECT_EQ(e->GetSelText(), "he");
    vt::PressKey(VK_RIGHT, {ssCtrl, ssShift});
    EXPECT_EQ(e->GetSelText(), "hello ");
    vt::PressKey(VK_END, {ssShift});
    EXPECT_EQ(e->GetSelText(), "hello world");
    vt::PressKey(VK_LEFT);  // collapses to the start
    EXPECT_EQ(e->GetSelLength(), 0);
    EXPECT_EQ(e->GetSelStart(), 0);

    // A drag selects from the press to the pointer; Shift+click extends.
    vt::MouseDown(e, mbLeft, 2, 10);
    vt::MouseMove(e, 190, 10, {ssLeft});
    vt::MouseUp(e, mbLeft, 190, 10);
    EXPECT_EQ(e->GetSelText(), "hello world");
    vt::Click(e, 2, 10);
    EXPECT_EQ(e->GetSelLength(), 0);
    int x = 0;
    while (x < 200) {  // find the x of offset 5 through the control's own mapping
        vt::Click(e, x, 10);
        if (e->GetSelStart() == 5) break;
        ++x;
    }
    vt::Click(e, 2, 10);
    vt::Click(e, x, 10, {ssShift});
    EXPECT_EQ(e->GetSelText(), "hello");
}

namespace {
// Intercepts the clipboard messages, as an edit with a data link does.
class TGuardedEdit : public TEdit {
    DBV_CLASS(TGuardedEdit, TEdit)
public:
    using TEdit::TEdit;
    std::vector<UINT> seen;
    bool allow = false;

protected:
    void WMPaste(TMessage& M) override {
        seen.push_back(WM_PASTE);
        if (allow) TEdit::WMPaste(M);
    }
    void WMCut(TMessage& M) override {
        seen.push_back(WM_CUT);
        if (allow) TEdit::WMCut(M);
    }
};
DBV_IMPLEMENT_CLASS(TGuardedEdit)
}  // namespace

TEST_F(TextTest, ClipboardGoesThroughMessagesADescendantCanIntercept) {
    auto* e = Add<TGuardedEdit>(10, 10, 200, 21);
    e->SetText("abc def");
    e->SetFocus();
    e->SetSelStart(0);
    e->SetSelLength(3);
    Clipboard()->SetAsText("zz");
    vt::TypeText("\x16");  // Ctrl+V
    vt::PressKey(VK_INSERT, {ssShift});
    e->PasteFromClipboard();
    vt::TypeText("\x18");  // Ctrl+X
    vt::PressKey(VK_DELETE, {ssShift});
    EXPECT_EQ(e->seen, (std::vector<UINT>{WM_PASTE, WM_PASTE, WM_PASTE, WM_CUT, WM_CUT}));
    EXPECT_EQ(e->GetText(), "abc def");

    e->allow = true;
    e->CopyToClipboard();
    EXPECT_EQ(Clipboard()->GetAsText(), "abc");
    e->CutToClipboard();
    EXPECT_EQ(e->GetText(), " def");
    e->SetSelStart(4);
    Clipboard()->SetAsText("X\r\nsecond line");
    e->PasteFromClipboard();  // one line only
    EXPECT_EQ(e->GetText(), " defX");
    // A password is never copied out.
    e->SetPasswordChar('*');
    Clipboard()->SetAsText("kept");
    e->SelectAll();
    e->CopyToClipboard();
    e->CutToClipboard();
    EXPECT_EQ(Clipboard()->GetAsText(), "kept");
    EXPECT_EQ(e->GetText(), " defX");
    auto texts = Texts(vt::PaintLog(e));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "*****"), texts.end());
}

TEST_F(TextTest, UndoRevertsTheLastEditAndRedoesWhenRepeated) {
    auto* e = Add<TEdit>(10, 10, 200, 21);
    e->SetText("one");
    EXPECT_FALSE(e->GetCanUndo());
    e->SetFocus();
    e->SetSelStart(3);
    vt::TypeText("!");
    EXPECT_EQ(e->GetText(), "one!");
    vt::TypeText("\x1A");  // Ctrl+Z
    EXPECT_EQ(e->GetText(), "one");
    EXPECT_EQ(e->GetSelStart(), 3);
    EXPECT_EQ(e->Perform(WM_UNDO), 1);  // undoing the undo
    EXPECT_EQ(e->GetText(), "one!");
    e->SelectAll();
    vt::PressKey(VK_DELETE);
    vt::PressKey(VK_BACK, {ssAlt});
    EXPECT_EQ(e->GetText(), "one!");
    e->SetText("reset");  // code forgets the user's edits
    EXPECT_FALSE(e->GetCanUndo());
    e->Undo();
    EXPECT_EQ(e->GetText(), "reset");
}

TEST_F(TextTest, AutoSizeFollowsTheFont) {
    auto* e = Add<TEdit>(10, 10, 120, 21);
    int h0 = e->GetHeight();
    e->GetFont()->SetSize(20);
    EXPECT_GT(e->GetHeight(), h0 + 10);
    auto* fixed = Add<TEdit>(10, 50, 120, 21);
    fixed->SetAutoSize(false);
    fixed->GetFont()->SetSize(20);
    EXPECT_EQ(fixed->GetHeight(), 21);
}

TEST_F(TextTest, TheEditRectangleKeepsTextClearOfAChildControl) {
    auto* e = Add<TEdit>(10, 10, 120, 21);
    auto* btn = Add<TButton>(0, 0, 17, 17, e);
    btn->SetBounds(e->GetClientWidth() - 17, 0, 17, e->GetClientHeight());
    TRect r = Rect(2, 0, e->GetClientWidth() - 17 - 2, e->GetClientHeight());
    e->Perform(EM_SETRECTNP, 0, LPARAM(&r));
    TRect back;
    e->Perform(EM_GETRECT, 0, LPARAM(&back));
    EXPECT_EQ(back, r);
    e->SetFocus();
    vt::TypeText(std::string(40, 'w'));
    // The caret stays inside the rectangle, left of the button.
    vt::ProcessMessages();
    TCanvasLog log = vt::PaintLog(e);
    bool caretSeen = false;
    for (const auto& op : log)
        if (op.Kind == ckLine) {
            caretSeen = true;
            EXPECT_LE(op.Pt.X, r.Right);
            EXPECT_GE(op.Pt.X, r.Left);
        }
    EXPECT_TRUE(caretSeen);
    // Clicks on the button reach the button, not the edit.
    int clicks = 0;
    btn->OnClick = [&](TObject*) { ++clicks; };
    vt::Click(btn);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(e->GetText(), std::string(40, 'w'));
}

TEST_F(TextTest, AutoSelectOnKeyboardFocusButNotOnClick) {
    auto* a = Add<TEdit>(10, 10, 120, 21);
    auto* b = Add<TEdit>(10, 40, 120, 21);
    a->SetText("first");
    b->SetText("second");
    a->SetFocus();
    vt::PressKey(VK_TAB);
    ASSERT_TRUE(b->Focused());
    EXPECT_EQ(b->GetSelText(), "second");
    vt::Click(a, 3, 10);
    EXPECT_TRUE(a->Focused());
    EXPECT_EQ(a->GetSelLength(), 0);
}

TEST_F(TextTest, DisabledEditPaintsGreyOnTheButtonFace) {
    auto* e = Add<TEdit>(10, 10, 120, 21);
    e->SetText("off");
    e->SetEnabled(false);
    TCanvasLog log = vt::PaintLog(e);
    bool filled = false, grey = false;
    for (const auto& op : log) {
        if (op.Kind == ckFillRect && op.BrushColor == clBtnFace) filled = true;
        if (op.Kind == ckTextOut && op.Text == "off" && op.FontColor == clGrayText) grey = true;
    }
    EXPECT_TRUE(filled);
    EXPECT_TRUE(grey);
    // The selection of an enabled, focused edit is drawn in the highlight colours.
    e->SetEnabled(true);
    e->SetFocus();
    e->SelectAll();
    bool highlighted = false;
    for (const auto& op : vt::PaintLog(e))
        if (op.Kind == ckTextRect && op.Text == "off")
            highlighted = op.BrushColor == clHighlight && op.FontColor == clHighlightText;
    EXPECT_TRUE(highlighted);
}

TEST_F(TextTest, AFormOfTextControlsRoundTripsThroughItsFile) {
    RegisterClasses({&TLabel::StaticClass(), &TEdit::StaticClass(), &TMaskEdit::StaticClass(),
                     &TMemo::StaticClass(), &TRichEdit::StaticClass()});
    form->SetName("TextForm");
    auto* lbl = Add<TLabel>(8, 8, 60, 13);
    lbl->SetName("Lbl");
    auto* ed = Add<TEdit>(8, 30, 120, 21);
    ed->SetName("Ed");
    ed->SetText("typed");
    ed->SetMaxLength(12);
    ed->SetCharCase(ecUpperCase);
    lbl->SetCaption("&Name");
    lbl->SetFocusControl(ed);
    lbl->SetAlignment(taRightJustify);
    lbl->SetTransparent(true);
    auto* me = Add<TMaskEdit>(8, 60, 120, 21);
    me->SetName("Mask");
    me->SetEditMask("!999999999999999999;1;_");
    me->SetText("42");
    auto* memo = Add<TMemo>(8, 90, 150, 60);
    memo->SetName("Notes");
    memo->GetLines()->SetText("first\nsecond");
    memo->SetScrollBars(ssVertical);
    memo->SetWantTabs(true);
    auto* rich = Add<TRichEdit>(8, 160, 150, 60);
    rich->SetName("Rich");
    rich->SetPlainText(true);
    rich->SetWordWrap(false);

    std::string text = ComponentToText(form);
    EXPECT_EQ(text.find("AutoSize"), std::string::npos) << text;  // defaults stay out
    EXPECT_EQ(text.find("WordWrap = True"), std::string::npos) << text;

    auto* g = Create<TForm>(nullptr);
    ReadComponentFromText(text, g);
    auto* lbl2 = dynamic_cast<TLabel*>(g->FindComponent("Lbl"));
    auto* ed2 = dynamic_cast<TEdit*>(g->FindComponent("Ed"));
    auto* me2 = dynamic_cast<TMaskEdit*>(g->FindComponent("Mask"));
    auto* memo2 = dynamic_cast<TMemo*>(g->FindComponent("Notes"));
    auto* rich2 = dynamic_cast<TRichEdit*>(g->FindComponent("Rich"));
    ASSERT_TRUE(lbl2 && ed2 && me2 && memo2 && rich2) << text;
    EXPECT_EQ(lbl2->GetCaption(), "&Name");
    EXPECT_EQ(lbl2->GetFocusControl(), ed2);
    EXPECT_EQ(lbl2->GetAlignment(), taRightJustify);
    EXPECT_TRUE(lbl2->GetTransparent());
    EXPECT_EQ(ed2->GetText(), "TYPED");
    EXPECT_EQ(ed2->GetMaxLength(), 12);
    EXPECT_EQ(me2->GetEditMask(), "!999999999999999999;1;_");
    EXPECT_EQ(me2->GetText(), "42");
    EXPECT_EQ(me2->GetEditText(), me->GetEditText());
    EXPECT_EQ(memo2->GetText(), "first\r\nsecond\r\n");
    EXPECT_EQ(memo2->GetScrollBars(), ssVertical);
    EXPECT_TRUE(memo2->GetWantTabs());
    EXPECT_TRUE(rich2->GetPlainText());
    EXPECT_FALSE(rich2->GetWordWrap());
    Free(g);
}

TEST_F(TextTest, OnExitCanSendTheFocusBack) {
    auto* a = Add<TEdit>(10, 10, 120, 21);
    auto* b = Add<TEdit>(10, 40, 120, 21);
    bool valid = false;
    a->OnExit = [&](TObject*) {
        if (!valid) a->SetFocus();
    };
    a->SetFocus();
    vt::PressKey(VK_TAB);
    EXPECT_TRUE(a->Focused());
    vt::Click(b, 5, 5);
    EXPECT_TRUE(a->Focused());
    valid = true;
    vt::PressKey(VK_TAB);
    EXPECT_TRUE(b->Focused());
    a->OnExit = nullptr;
}

TEST_F(TextTest, EnterAndEscapeReachOnKeyDownWithoutDialogButtons) {
    auto* e = Add<TEdit>(10, 10, 120, 21);
    std::vector<uint16_t> keys;
    e->OnKeyDown = [&](TObject*, uint16_t& k, TShiftState) { keys.push_back(k); };
    e->SetFocus();
    vt::PressKey(VK_RETURN);
    vt::PressKey(VK_ESCAPE);
    EXPECT_EQ(keys, (std::vector<uint16_t>{VK_RETURN, VK_ESCAPE}));
    EXPECT_EQ(e->GetText(), "");  // neither is text
}
