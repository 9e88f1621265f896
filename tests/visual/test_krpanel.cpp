// The panel base driven by mouse input on a headless form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/headless.h"
#include "bde/dbftable.h"
#include "classes/filer.h"
#include "classes/inifiles.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "data/db.h"
#include "data/dbtables.h"
#include "rtl/sysutils.h"
#include "support/tempdir.h"
#include "visual/krpanel.h"

using namespace vcl;
using namespace dbv;
namespace vt = vcl::testing;

namespace {

struct PanelTest : ::testing::Test {
    vt::THeadlessSession session;
    TOwned<TForm> form = MakeOwned<TForm>(nullptr);
    std::vector<std::string> log, hover;  // events; mouse enter and leave

    void SetUp() override {
        form->SetBounds(100, 100, 400, 300);  // client 392 x 273 (sizeable frame)
        form->Show();
    }
    void TearDown() override { vt::ResetInput(); }
    template <class T = TkrPanel>
    T* NewPanel(int l, int t, int w, int h, const std::string& name = "krPanel1") {
        T* p = Create<T>(form.get());
        p->SetParent(form.get());
        p->SetName(name);
        p->SetBounds(l, t, w, h);
        Watch(p);
        return p;
    }
    void Watch(TkrCustomPanel* p) {
        auto note = [this](const char* what) { return [this, what](TObject*) { log.push_back(what); }; };
        p->OnClick = note("Click");
        p->OnComponentDragging = note("Dragging");
        p->OnComponentPositionChanged = note("PositionChanged");
        p->OnSizeChanged = note("SizeChanged");
        p->OnComponentDocked = note("Docked");
        p->OnComponentUnDocked = note("UnDocked");
        p->OnMouseEnter = [this](TObject*) { hover.push_back("Enter"); };
        p->OnMouseLeave = [this](TObject*) { hover.push_back("Leave"); };
        p->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("Down"); };
        p->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("Up"); };
    }
    // A press at (x, y), moves through the points, release at the last one (client coordinates
    // of the panel as it stands at each step).
    void Drag(TControl* c, int x, int y, std::vector<TPoint> moves) {
        vt::MouseDown(c, mbLeft, x, y);
        TPoint at{x, y};
        for (TPoint p : moves) {
            vt::MouseMove(c, p.X, p.Y);
            at = p;
        }
        vt::MouseUp(c, mbLeft, at.X, at.Y);
    }
    // A press at (x, y) and a pointer that travels (dx, dy) in steps of at most 5 pixels, as a
    // hand moves it, then the release. The control follows each step, so every move stays
    // near the press point (positions outside the control's own bounds are ignored).
    void DragBy(TControl* c, int x, int y, int dx, int dy) {
        vt::MouseDown(c, mbLeft, x, y);
        const int n = std::max(std::abs(dx), std::abs(dy)) / 5 + 1;
        for (int i = 1; i <= n; ++i)
            vt::MouseMove(c, x + dx * i / n - dx * (i - 1) / n, y + dy * i / n - dy * (i - 1) / n);
        vt::MouseUp(c, mbLeft, x, y);
    }
    // The log with repeats in a row shown once.
    std::vector<std::string> Compact() const {
        std::vector<std::string> out;
        for (const std::string& s : log)
            if (out.empty() || out.back() != s) out.push_back(s);
        return out;
    }
    using Log = std::vector<std::string>;
};

TEST_F(PanelTest, WithoutDragOrResizeTheMouseIsThePlatformsOwn) {
    TkrPanel* p = NewPanel(50, 40, 100, 30);
    Drag(p, 10, 10, {{30, 20}});
    EXPECT_EQ(log, (Log{"Down", "Click", "Up"}));
    EXPECT_EQ(hover, (Log{"Enter"}));
    EXPECT_EQ(p->GetBoundsRect(), Bounds(50, 40, 100, 30));
    EXPECT_EQ(p->GetCursor(), crDefault);
}

TEST_F(PanelTest, DraggingMovesTheControlAndFiresTheDragEvents) {
    TkrPanel* other = NewPanel(300, 200, 50, 50, "krPanel2");
    TkrPanel* p = NewPanel(50, 40, 100, 30);
    p->SetAllowDrag(true);
    p->SendToBack();
    log.clear();
    vt::MouseDown(p, mbLeft, 10, 10);
    EXPECT_EQ(form->ControlList().back(), p);  // in front of its siblings during the drag
    vt::MouseMove(p, 30, 25);
    EXPECT_EQ(p->GetBoundsRect(), Bounds(70, 55, 100, 30));
    vt::MouseMove(p, 15, 10);  // the control followed: the press point is at (10, 10) again
    EXPECT_EQ(p->GetBoundsRect(), Bounds(75, 55, 100, 30));
    vt::MouseUp(p, mbLeft, 10, 10);
    EXPECT_EQ(log, (Log{"Down", "Dragging", "Dragging", "PositionChanged"}));

    // A press and release without a move is an ordinary click.
    log.clear();
    vt::Click(p, 10, 10);
    EXPECT_EQ(log, (Log{"Down", "Click", "Up"}));

    // Dragging stays inside the parent's client area.
    DragBy(p, 10, 10, -500, 0);
    EXPECT_EQ(p->GetLeft(), 0);
    DragBy(p, 10, 10, 0, 1000);
    EXPECT_EQ(p->GetTop(), form->GetClientHeight() - 30);
    (void)other;
}

TEST_F(PanelTest, MoveRelativeKeepsTheControlInsideTheParent) {
    TkrPanel* p = NewPanel(20, 40, 100, 30);
    const int pw = form->GetClientWidth(), ph = form->GetClientHeight();
    struct Case {
        int dx, dy;
        TPoint at;
    };
    const Case cases[] = {
        {-50, 0, {0, 40}},         {1000, 0, {pw - 100, 40}}, {0, -41, {20, 0}},
        {0, 1000, {20, ph - 30}}, {7, -3, {27, 37}},
    };
    for (const Case& c : cases) {
        p->SetBounds(20, 40, 100, 30);
        p->MoveRelative(c.dx, c.dy);
        EXPECT_EQ((TPoint{p->GetLeft(), p->GetTop()}), c.at) << c.dx << "," << c.dy;
    }
}

TEST_F(PanelTest, TheEarlyStopComparesClientPointsWithTheParentEdges) {
    // At Left 0 a captured move beyond the right edge (x > Left + Width) is ignored; at
    // Left 200 the same point is inside the stop bounds and moves the control.
    for (int left : {0, 200}) {
        TkrPanel* p = NewPanel(left, 40, 100, 30, "krPanel" + std::to_string(left));
        p->SetAllowDrag(true);
        vt::MouseDown(p, mbLeft, 10, 10);
        vt::MouseMove(p, 150, 10);
        vt::MouseUp(p, mbLeft, 150, 10);
        EXPECT_EQ(p->GetLeft(), left == 0 ? 0 : form->GetClientWidth() - 100) << left;
    }
}

TEST_F(PanelTest, TheCornerZoneShowsTheSizingCursorAndResizes) {
    TkrPanel* p = NewPanel(50, 40, 100, 30);
    p->SetCursor(crHandPoint);
    p->SetAllowResize(true);
    struct Case {
        int x, y;
        bool sizing;
    };
    const Case zone[] = {{91, 21, true}, {90, 25, false}, {95, 20, false}, {99, 29, true}, {50, 15, false}};
    for (const Case& c : zone) {
        vt::MouseMove(p, c.x, c.y);
        EXPECT_EQ(p->GetCursor(), c.sizing ? crSizeNWSE : crHandPoint) << c.x << "," << c.y;
    }

    vt::MouseMove(p, 95, 25);
    log.clear();
    vt::MouseDown(p, mbLeft, 95, 25);
    vt::MouseMove(p, 115, 35);
    EXPECT_EQ(p->GetBoundsRect(), Bounds(50, 40, 120, 40));
    vt::MouseMove(p, 105, 30);
    EXPECT_EQ(p->GetBoundsRect(), Bounds(50, 40, 110, 35));
    vt::MouseUp(p, mbLeft, 105, 30);
    // No press, click or release events for a resize; the size is remembered.
    EXPECT_EQ(log, (Log{"SizeChanged"}));
    EXPECT_EQ(p->GetRememberedSize(), (TSize{110, 35}));
    EXPECT_EQ(p->GetCursor(), crHandPoint);

    // A press in the zone without a move changes nothing and fires nothing.
    vt::MouseMove(p, 105, 30);
    log.clear();
    vt::MouseDown(p, mbLeft, 105, 30);
    vt::MouseUp(p, mbLeft, 105, 30);
    EXPECT_EQ(log, Log{});
}

TEST_F(PanelTest, DockableAndAllowDragFollowEachOther) {
    TkrPanel* p = NewPanel(50, 40, 100, 30);
    p->SetDockable({dTop});
    EXPECT_TRUE(p->GetAllowDrag());
    EXPECT_EQ(p->GetRememberedSize(), (TSize{100, 30}));
    p->SetAllowDrag(false);
    EXPECT_TRUE(p->GetDockable().Empty());
    p->SetAllowDrag(true);
    p->SetDockable({});
    EXPECT_FALSE(p->GetAllowDrag());
}

TEST_F(PanelTest, DockingAtTheReleaseInTheDocumentedOrder) {
    // A wide control dragged to the top left corner is stretched while dragged and docks at
    // the top on release.
    TkrPanel* p = NewPanel(50, 120, 100, 30);
    p->SetDockable({dTop, dBottom, dLeft});
    DragBy(p, 10, 10, -60, -130);
    EXPECT_EQ(p->GetAlign(), alTop);
    EXPECT_TRUE(p->GetDocked());
    EXPECT_EQ(p->GetWidth(), form->GetClientWidth());
    EXPECT_EQ(Compact(), (Log{"Down", "Dragging", "Docked", "PositionChanged"}));

    // Dragged back into the middle it gets its remembered size again and is undocked.
    log.clear();
    DragBy(p, 10, 10, 60, 110);
    EXPECT_EQ(p->GetAlign(), alNone);
    EXPECT_FALSE(p->GetDocked());
    EXPECT_EQ(p->GetWidth(), 100);
    EXPECT_EQ(p->GetHeight(), 30);
    EXPECT_GT(p->GetTop(), 90);  // (the first step only undocks)
    EXPECT_EQ(Compact(), (Log{"Down", "Dragging", "UnDocked", "PositionChanged"}));

    // Near the top without dTop it stays where it was dropped, undocked; below the form's
    // caption height (the top zone at release) it is not near the top at all.
    p->SetDockable({dLeft});
    log.clear();
    DragBy(p, 10, 10, 0, -200);
    EXPECT_EQ(p->GetAlign(), alNone);
    EXPECT_EQ(p->GetTop(), 0);
    EXPECT_EQ(Compact(), (Log{"Down", "Dragging", "UnDocked", "PositionChanged"}));
    p->SetDockable({dTop});
    DragBy(p, 10, 10, 0, 40);
    EXPECT_EQ(p->GetAlign(), alNone);
    DragBy(p, 10, 10, 0, -13);  // Top 27: the caption and frame height of the form
    EXPECT_EQ(p->GetAlign(), alTop);

    // A press and release without a move fires no docking events and clicks.
    log.clear();
    vt::Click(p, 10, 10);
    EXPECT_EQ(log, (Log{"Down", "Click", "Up"}));
    EXPECT_TRUE(p->GetDocked());

    // A release beyond the stop bounds ends the handler: no docking, no events.
    p->SetAlign(alNone);
    p->SetBounds(100, 100, 100, 30);
    log.clear();
    vt::MouseDown(p, mbLeft, 10, 10);
    vt::MouseMove(p, 15, 10);
    vt::MouseUp(p, mbLeft, -5, 10);
    EXPECT_EQ(log, (Log{"Down", "Dragging"}));
    EXPECT_EQ(p->GetLeft(), 105);
}

TEST_F(PanelTest, ATallControlDocksToTheSideItWasDroppedOn) {
    TkrPanel* p = NewPanel(150, 60, 40, 120);
    p->SetDockable({dLeft, dRight});
    DragBy(p, 10, 10, -300, 0);
    EXPECT_EQ(p->GetAlign(), alLeft);
    EXPECT_EQ(p->GetHeight(), form->GetClientHeight());
    EXPECT_EQ(p->GetWidth(), 40);
    EXPECT_EQ(Compact(), (Log{"Down", "Dragging", "Docked", "PositionChanged"}));
}

TEST_F(PanelTest, TextStylesPaintTheirCopiesInTheirColours) {
    TkrPanel* p = NewPanel(10, 10, 120, 40);
    p->SetCaption("Text");
    p->SetHighlightColor(clYellow);
    p->SetShadowColor(clNavy);
    p->GetFont()->SetColor(clRed);
    p->SetTextOffset(2);
    struct Copy {
        int offset;
        TColor color;
    };
    struct Case {
        TTextStyle style;
        bool enabled;
        std::vector<Copy> copies;
    };
    const Case cases[] = {
        {tsRaised, true, {{-2, clYellow}, {2, clNavy}, {0, clRed}}},
        {tsRecessed, true, {{-2, clNavy}, {2, clYellow}, {0, clRed}}},
        {tsShadow, true, {{2, clNavy}, {0, clRed}}},
        {tsNormal, true, {{0, clRed}}},
        {tsRaised, false, {{-2, clYellow}, {2, clNavy}, {0, clGrayText}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EnumToIdent(c.style) + (c.enabled ? "" : " disabled"));
        p->SetTextStyle(c.style);
        p->SetEnabled(c.enabled);
        std::vector<const TCanvasOp*> texts;
        TCanvasLog ops = vt::PaintLog(p);
        for (const TCanvasOp& op : ops)
            if (op.Kind == ckDrawText) texts.push_back(&op);
        ASSERT_EQ(texts.size(), c.copies.size());
        const TRect inner = Rect(1, 1, 119, 39);  // inside the raised outer bevel
        for (size_t i = 0; i < texts.size(); ++i) {
            TRect expected = inner;
            OffsetRect(expected, c.copies[i].offset, c.copies[i].offset);
            EXPECT_EQ(texts[i]->Rect, expected) << i;
            EXPECT_EQ(texts[i]->FontColor, c.copies[i].color) << i;
            EXPECT_EQ(texts[i]->Flags, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        }
    }
    // The font keeps its own colour.
    EXPECT_EQ(p->GetFont()->GetColor(), clRed);
}

TEST_F(PanelTest, NinePositionsAndBothBevelsArePainted) {
    const uint32_t expected[9] = {
        DT_LEFT | DT_TOP,    DT_CENTER | DT_TOP,    DT_RIGHT | DT_TOP,
        DT_LEFT | DT_VCENTER, DT_CENTER | DT_VCENTER, DT_RIGHT | DT_VCENTER,
        DT_LEFT | DT_BOTTOM, DT_CENTER | DT_BOTTOM, DT_RIGHT | DT_BOTTOM};
    for (int a = 0; a < 9; ++a)
        EXPECT_EQ(krPanelTextFlags(TkrPanelTextAlignment(a)), DT_SINGLELINE | expected[a]) << a;

    TkrPanel* p = NewPanel(10, 10, 120, 40);
    p->SetCaption("Text");
    p->SetTextStyle(tsNormal);
    p->SetAlignment(ptaLowerRight);
    p->SetBevelOuter(bvLowered);
    p->SetBevelInner(bvRaised);
    p->SetBevelWidth(2);
    p->SetBorderWidth(5);  // does not inset the inner bevel
    TCanvasLog ops = vt::PaintLog(p);
    std::vector<const TCanvasOp*> frames;
    const TCanvasOp* text = nullptr;
    for (const TCanvasOp& op : ops) {
        if (op.Kind == ckFrame3D) frames.push_back(&op);
        if (op.Kind == ckDrawText) text = &op;
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->Rect, Rect(0, 0, 120, 40));
    EXPECT_EQ(frames[0]->PenColor, clBtnShadow);  // lowered: dark at the top left
    EXPECT_EQ(frames[1]->Rect, Rect(2, 2, 118, 38));
    EXPECT_EQ(frames[1]->PenColor, clBtnHighlight);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Rect, Rect(4, 4, 116, 36));
    EXPECT_EQ(text->Flags, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
}

TEST_F(PanelTest, MouseEnterAndLeaveFireOnceAndAvoidanceCreepsAway) {
    TkrPanel* p = NewPanel(50, 40, 90, 30);
    vt::MouseMove(form.get(), 5, 5);
    vt::MouseMove(p, 40, 15);
    vt::MouseMove(p, 41, 15);
    vt::MouseAway();
    EXPECT_EQ(hover, (Log{"Enter", "Leave"}));

    p->SetAvoidance(true);
    vt::MouseMove(p, 0, 15);  // the left edge: one pixel to the right
    EXPECT_EQ(p->GetBoundsRect(), Bounds(51, 40, 90, 30));
    vt::MouseMove(p, 80, 25);  // lower right: left and up
    EXPECT_EQ(p->GetBoundsRect(), Bounds(50, 39, 90, 30));
}

TEST_F(PanelTest, ControlStyleAndDefaults) {
    TkrPanel* p = NewPanel(0, 0, 100, 30);
    EXPECT_TRUE(p->GetControlStyle().Contains(csReplicatable));
    EXPECT_FALSE(p->GetControlStyle().Contains(csSetCaption));
    EXPECT_EQ(p->GetCaption(), "");  // not filled with the name
    EXPECT_EQ(p->GetAlignment(), ptaCenter);
    EXPECT_EQ(p->GetTextStyle(), tsRaised);
    EXPECT_TRUE(p->GetAlwaysOnTopDuringDrag());
    p->SetIniFileName("LAYOUT");
    EXPECT_EQ(p->GetIniFileName(), "LAYOUT.INI");
    // Alignment is always written, About never.
    const std::string text = ComponentToText(p);
    EXPECT_NE(text.find("Alignment = ptaCenter"), std::string::npos) << text;
    EXPECT_EQ(text.find("About"), std::string::npos) << text;
}

struct PanelIniTest : PanelTest {
    dbvtest::TTempDir dir;
    std::string savedSysDir = SystemDirectory();
    void SetUp() override {
        PanelTest::SetUp();
        SetSystemDirectory(dir.Path());
        RegisterPanelClasses();
    }
    void TearDown() override {
        PanelTest::TearDown();
        SetSystemDirectory(savedSysDir);
    }
};

TEST_F(PanelIniTest, BoundsAreRestoredAfterLoadingAndSavedOnDestruction) {
    const std::string formText =
        "object Form1: TForm\n"
        "  object krPanel1: TkrPanel\n"
        "    Left = 10\n    Top = 20\n    Width = 100\n    Height = 30\n"
        "    IniFileName = 'LAYOUT'\n    IniAutoLoad = True\n    IniAutoSave = True\n"
        "  end\n"
        "end\n";
    // Nothing saved yet: the streamed bounds stand.
    auto first = MakeOwned<TForm>(nullptr);
    ReadComponentFromText(formText, first.get());
    auto* p = dynamic_cast<TkrPanel*>(first->FindComponent("krPanel1"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetBoundsRect(), Bounds(10, 20, 100, 30));
    EXPECT_TRUE(p->HandleAllocated());
    p->SetBounds(33, 44, 155, 66);
    p->SetAlign(alBottom);
    first.reset();  // saves
    ASSERT_TRUE(FileExists(dir / "LAYOUT.INI"));

    auto second = MakeOwned<TForm>(nullptr);
    second->SetBounds(0, 0, 400, 300);
    ReadComponentFromText(formText, second.get());
    p = dynamic_cast<TkrPanel*>(second->FindComponent("krPanel1"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetAlign(), alBottom);
    EXPECT_EQ(p->GetHeight(), 66);
    EXPECT_TRUE(p->LoadFromIni("LAYOUT.INI"));
    EXPECT_FALSE(p->LoadFromIni("OTHER.INI"));
    p->SetIniAutoSave(false);
    p->SetAlign(alNone);
    second.reset();  // not saved again
    auto ini = MakeOwned<TIniFile>(dir / "LAYOUT.INI");
    EXPECT_EQ(ini->ReadInteger("krPanel1Align", "Align", -1), int(alBottom));
}

// ---- the data-aware panel ----

struct DBPanelTest : PanelTest {
    dbvtest::TTempDir dir;
    void MakeTable(const std::string& file, const char* field, std::vector<const char*> values) {
        bde::TDbfTable::Create(dir / file, {{field, 'C', 20}});
        auto t = bde::TDbfTable::Open(dir / file, {.Exclusive = true});
        for (const char* v : values) {
            bde::TDbfRecord r(t);
            r.SetText(0, v);
            t->Post(r);
        }
    }
    TDataSource* Source(const std::string& file) {
        auto* t = Create<TTable>(form.get());
        t->SetDatabaseName(dir.Path());
        t->SetTableName(file);
        t->Open();
        auto* s = Create<TDataSource>(form.get());
        s->SetDataSet(t);
        return s;
    }
};

TEST_F(DBPanelTest, TheCaptionFollowsTheFieldAndAPendingFieldWaitsForItsDataSource) {
    MakeTable("cities.dbf", "CITY", {"Kapaa", "Freeport"});
    MakeTable("firms.dbf", "COMPANY", {"Unisco", "Sight Diver"});
    TDataSource* cities = Source("cities.dbf");
    TDataSource* firms = Source("firms.dbf");
    auto* p = NewPanel<TkrDBPanel>(10, 10, 150, 30, "krDBPanel1");
    p->SetDataSource(cities);
    p->SetDataField("CITY");
    EXPECT_EQ(p->GetCaption(), "Kapaa");
    cities->GetDataSet()->Next();
    EXPECT_EQ(p->GetCaption(), "Freeport");

    // A field the bound dataset lacks waits for the next data source.
    p->SetDataField("COMPANY");
    EXPECT_EQ(p->GetDataField(), "CITY");
    EXPECT_EQ(p->GetPendingDataField(), "COMPANY");
    p->SetDataSource(firms);
    EXPECT_EQ(p->GetDataField(), "COMPANY");
    EXPECT_EQ(p->GetPendingDataField(), "");
    EXPECT_EQ(p->GetCaption(), "Unisco");

    // One the next dataset lacks as well is the link's error; the caption stays.
    p->SetDataField("ZIP");
    EXPECT_THROW(p->SetDataSource(cities), EDatabaseError);
    EXPECT_EQ(p->GetPendingDataField(), "");
    EXPECT_EQ(p->GetDataSource(), cities);
    EXPECT_EQ(p->GetCaption(), "Unisco");

    // A closed dataset takes any name.
    p->SetDataSource(nullptr);
    p->SetDataField("ANY");
    EXPECT_EQ(p->GetDataField(), "ANY");
}

TEST_F(DBPanelTest, DroppedAtDesignTimeItTakesTheFormsFirstDataSource) {
    MakeTable("cities.dbf", "CITY", {"Kapaa"});
    TDataSource* first = Source("cities.dbf");
    Source("cities.dbf");
    auto* running = Create<TkrDBPanel>(form.get());
    EXPECT_EQ(running->GetDataSource(), nullptr);
    form->SetDesigning(true);
    auto* dropped = Create<TkrDBPanel>(form.get());
    EXPECT_EQ(dropped->GetDataSource(), first);
    form->SetDesigning(false);
}

}  // namespace
