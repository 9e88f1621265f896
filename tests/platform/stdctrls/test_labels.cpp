// Labels: sizing to the text, alignment and layout, transparency, accelerators and the
// overridable text.
#include "controls/edit.h"
#include "stdctrls/stdctrls.h"
#include "text_test_util.h"

using namespace vcl;
using namespace win;

namespace {
// A label that lays out a text of its own (as a rotated or formatted label does).
class TPrefixedLabel : public TLabel {
    DBV_CLASS(TPrefixedLabel, TLabel)
public:
    using TLabel::TLabel;

protected:
    std::string GetLabelText() const override { return ">> " + GetCaption(); }
};
DBV_IMPLEMENT_CLASS(TPrefixedLabel)

// The last text drawn holding text (measuring comes first).
const TCanvasOp* TextOp(const TCanvasLog& log, const std::string& text) {
    const TCanvasOp* found = nullptr;
    for (const auto& op : log)
        if (op.Kind == ckDrawText && op.Text.find(text) != std::string::npos) found = &op;
    return found;
}
}  // namespace

TEST_F(TextTest, AutoSizeFitsTheTextAndRightJustifiedKeepsItsRightEdge) {
    auto* l = Add<TLabel>(10, 10, 5, 5);
    l->SetCaption("Short");
    int shortW = l->GetWidth();
    EXPECT_GT(shortW, 10);
    EXPECT_GT(l->GetHeight(), 5);
    l->SetCaption("A much longer caption");
    EXPECT_GT(l->GetWidth(), shortW);
    EXPECT_EQ(l->GetLeft(), 10);

    auto* r = Add<TLabel>(100, 40, 5, 5);
    r->SetAlignment(taRightJustify);
    r->SetCaption("Right");
    int right = r->GetLeft() + r->GetWidth();
    r->SetCaption("Right, and longer");
    EXPECT_EQ(r->GetLeft() + r->GetWidth(), right);

    // Word wrap keeps the width and grows downwards.
    auto* w = Add<TLabel>(10, 80, 60, 13);
    w->SetWordWrap(true);
    w->SetCaption("several words that cannot fit on one line");
    EXPECT_EQ(w->GetWidth(), 60);
    EXPECT_GT(w->GetHeight(), 3 * r->GetHeight());

    auto* fixed = Add<TLabel>(10, 200, 40, 13);
    fixed->SetAutoSize(false);
    fixed->SetCaption("a caption wider than the label");
    EXPECT_EQ(fixed->GetWidth(), 40);
    EXPECT_EQ(fixed->GetHeight(), 13);
}

TEST_F(TextTest, TheOverriddenLabelTextIsMeasuredAndPainted) {
    auto* plain = Add<TLabel>(10, 10, 5, 5);
    auto* pre = Add<TPrefixedLabel>(10, 40, 5, 5);
    plain->SetCaption("Name");
    pre->SetCaption("Name");
    EXPECT_GT(pre->GetWidth(), plain->GetWidth());
    TCanvasLog log = vt::PaintLog(pre);
    EXPECT_NE(TextOp(log, ">> Name"), nullptr);
}

TEST_F(TextTest, TransparencyLayoutAndTheDisabledLook) {
    auto* l = Add<TLabel>(10, 10, 100, 60);
    l->SetAutoSize(false);
    l->SetCaption("Text");
    l->SetColor(clYellow);
    auto fills = [](const TCanvasLog& log) {
        int n = 0;
        for (const auto& op : log) n += op.Kind == ckFillRect && op.BrushColor == clYellow;
        return n;
    };
    EXPECT_EQ(fills(vt::PaintLog(l)), 1);
    l->SetTransparent(true);
    EXPECT_EQ(fills(vt::PaintLog(l)), 0);

    auto topOf = [&](TTextLayout layout) {
        l->SetLayout(layout);
        TCanvasLog log = vt::PaintLog(l);
        const TCanvasOp* op = TextOp(log, "Text");
        return op ? op->Rect.Top : -1;
    };
    int top = topOf(tlTop), centre = topOf(tlCenter), bottom = topOf(tlBottom);
    EXPECT_EQ(top, 0);
    EXPECT_GT(centre, top + 10);
    EXPECT_GT(bottom, centre + 10);

    l->SetLayout(tlTop);
    l->SetEnabled(false);
    std::vector<TColor> colours;
    for (const auto& op : vt::PaintLog(l))
        if (op.Kind == ckDrawText) colours.push_back(op.FontColor);
    EXPECT_EQ(colours, (std::vector<TColor>{clBtnHighlight, clBtnShadow}));
}

TEST_F(TextTest, TheAcceleratorFocusesTheFocusControl) {
    auto* e = Add<TEdit>(100, 10, 100, 21);
    auto* other = Add<TEdit>(100, 40, 100, 21);
    auto* l = Add<TLabel>(10, 10, 60, 13);
    l->SetCaption("&Name");
    l->SetFocusControl(e);
    other->SetFocus();
    EXPECT_EQ(l->Perform(CM_DIALOGCHAR, 'x'), 0);
    EXPECT_TRUE(other->Focused());
    EXPECT_EQ(l->Perform(CM_DIALOGCHAR, 'N'), 1);
    EXPECT_TRUE(e->Focused());
    // "&&" is an ampersand, not an accelerator; without ShowAccelChar nothing is one.
    l->SetCaption("A&&B");
    other->SetFocus();
    EXPECT_EQ(l->Perform(CM_DIALOGCHAR, 'b'), 0);
    l->SetCaption("&Name");
    l->SetShowAccelChar(false);
    EXPECT_EQ(l->Perform(CM_DIALOGCHAR, 'n'), 0);
    EXPECT_TRUE(other->Focused());
    // The prefix is drawn (underlined) only with ShowAccelChar.
    TCanvasLog log = vt::PaintLog(l);
    const TCanvasOp* op = TextOp(log, "Name");
    ASSERT_NE(op, nullptr);
    EXPECT_TRUE(op->Flags & DT_NOPREFIX);
    // A freed focus control is forgotten.
    Free(e);
    EXPECT_EQ(l->GetFocusControl(), nullptr);
    l->SetShowAccelChar(true);
    EXPECT_EQ(l->Perform(CM_DIALOGCHAR, 'n'), 0);
}
