// The quick search over the people table (names Smith, Adams, Miller, Baker, Young, Clark in
// natural order): searching by typing, typing pauses on the test clock, appending, the keys
// that cancel, the focus rules and the button strip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/filer.h"
#include "controls/edit.h"
#include "navigation/krkeycombo.h"
#include "controls/messages.h"
#include "nav_test_util.h"
#include "navigation/krquicksearch.h"

using namespace vcl;
using namespace dbv;
using namespace navtest;
using namespace win;

namespace {

// Fixture over NavFixture. Make creates both controls with the form as owner and parent, so each
// test holds only raw pointers. other exists only to take the focus away from the quick search.
struct QuickSearchTest : NavFixture {
    TkrDBQuickSearch* qs = nullptr;
    TEdit* other = nullptr;

    // A focused quick search on field (none for "") of the open people table.
    void Make(const std::string& field = "NAME", bool engine = false) {
        // engine true opens the people table through kqm::TKqTable rather than the default class;
        // only SearchesAnEngineTable asks for it.
        if (engine) OpenPeople<kqm::TKqTable>();
        else OpenPeople();
        qs = Create<TkrDBQuickSearch>(form.get());
        qs->SetParent(form.get());
        // These bounds are the starting rectangle later checks build on: DragsAndSizesAtRunTime
        // expects 160 by 24 to grow to 180 by 34, and a drag to start from left 10.
        qs->SetBounds(10, 10, 160, 24);
        qs->SetDataSource(source);
        // An empty name binds no field, which WithoutAFieldTypingSearchesNothing relies on.
        qs->SetDataField(field);
        other = Create<TEdit>(form.get());
        other->SetParent(form.get());
        other->SetBounds(10, 60, 100, 24);
        // The tests type and press keys through vt without naming a control, so the quick search
        // must hold the focus here. The assertion stops a test at once if it does not.
        qs->SetFocus();
        ASSERT_TRUE(qs->Focused());
    }
    // The part of the shown text that the selection covers: "Smith" with SelStart 2 and SelLength
    // 3 gives "ith".
    std::string Selected() const { return qs->GetEditText().substr(size_t(qs->GetSelStart()), size_t(qs->GetSelLength())); }
};

TEST_F(QuickSearchTest, TypingMovesToTheFirstMatchAndSelectsTheRest) {
    // The test clock keeps time still between keystrokes, so no real pause can end the search
    // partway through a test.
    vt::TTestClock clock;
    Make();
    // Smith is the only name starting with s, and it is the first record, so the search stays on
    // it.
    vt::TypeText("s");
    EXPECT_EQ(Name(), "Smith");
    vt::TypeText("M");  // case ignored
    EXPECT_EQ(Name(), "Smith");
    // SearchText keeps the characters as typed, in their own case, while the box shows the
    // record's value. The two typed characters sit before the selection, so it starts at 2 and
    // covers the untyped rest.
    EXPECT_EQ(qs->SearchText(), "sM");
    EXPECT_EQ(qs->GetText(), "Smith");
    EXPECT_EQ(qs->GetSelStart(), 2);
    EXPECT_EQ(Selected(), "ith");
    // The typed characters never go into the field, and the table stays in browse mode.
    EXPECT_EQ(table->GetState(), dsBrowse);
    // A third matching character moves the selection start to 3, leaving "th".
    vt::TypeText("i");
    EXPECT_EQ(Selected(), "th");
}

TEST_F(QuickSearchTest, APauseLongerThanTheIntervalStartsANewSearch) {
    // Each case gives the refresh interval, the pause between "s" and "m", and where that leaves
    // the table and the search text.
    struct Case {
        int interval;
        uint32_t pause;
        std::string name, searchText;
    } cases[] = {
        {2000, 1999, "Smith", "sm"}, {2000, 2000, "Smith", "sm"}, {2000, 2001, "Miller", "m"},
        {500, 501, "Miller", "m"},   {0, 1, "Miller", "m"},
    };
    vt::TTestClock clock;
    Make();
    // A pause equal to the interval still continues the search, so "sm" stays on Smith. One
    // millisecond more starts over with "m", whose first match is Miller. An interval of 0 makes
    // even a pause of 1 start over.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + "/" + std::to_string(c.pause));
        qs->SetRefreshInterval(c.interval);
        // Backspace clears the previous case's search, and the advance past the interval makes
        // sure "s" begins a new one whatever was left.
        vt::PressKey(VK_BACK);  // a fresh start
        clock.Advance(c.interval + 1);
        vt::TypeText("s");
        clock.Advance(c.pause);
        vt::TypeText("m");
        EXPECT_EQ(Name(), c.name);
        EXPECT_EQ(qs->SearchText(), c.searchText);
    }
}

TEST_F(QuickSearchTest, ThePauseIsMeasuredAcrossTheWrapOfTheTickCount) {
    for (uint32_t pause : {0x200u, 0x1000u}) {  // 512 ms and 4096 ms, both across the wrap
        SCOPED_TRACE(pause);
        // The clock starts 0x100 ticks before the 32-bit count wraps, so both pauses end past
        // zero: 0xFFFFFF00 + 0x200 gives 0x100 after the wrap.
        vt::TTestClock clock(0xFFFFFF00u);
        Make();
        vt::TypeText("s");
        clock.Advance(pause);
        vt::TypeText("m");
        // No interval is set here, and the test takes 2000 ms as the limit: 512 ms continues to
        // "sm" on Smith, while 4096 ms starts over with "m" on Miller.
        EXPECT_EQ(qs->SearchText(), pause > 2000 ? "m" : "sm");
        EXPECT_EQ(Name(), pause > 2000 ? "Miller" : "Smith");
        // Each round makes a new clock and new controls, so the previous pair is freed and the
        // table closed before Make opens it again.
        qs->Free();
        other->Free();
        table->Close();
    }
}

TEST_F(QuickSearchTest, ANonMatchingCharacterKeepsTheMatchAndWritesNothing) {
    vt::TTestClock clock;
    Make();
    // A raw copy of the table file, compared after closing to show that no byte was rewritten.
    const std::string before = Bytes("people.dbf");
    int edits = 0, posts = 0;
    // The hooks count every edit started and every post; both must stay at zero.
    table->AfterEdit = [&](TDataSet*) { ++edits; };
    table->BeforePost = [&](TDataSet*) { ++posts; };
    vt::TypeText("ba");
    ASSERT_EQ(Name(), "Baker");
    // "bax" matches no name, so the character is dropped: the table stays on Baker and the search
    // text stays "ba".
    vt::TypeText("x");
    EXPECT_EQ(Name(), "Baker");
    EXPECT_EQ(qs->SearchText(), "ba");
    EXPECT_EQ(qs->GetText(), "Baker");
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(posts, 0);
    // Closed first, so everything the table holds is on disk before the bytes are compared.
    table->Close();
    // Searching moved through the table without rewriting any record.
    EXPECT_EQ(Bytes("people.dbf"), before);
}

TEST_F(QuickSearchTest, AppendingTypesOneNewRecordWithTheWholeText) {
    vt::TTestClock clock;
    Make();
    // With appending allowed, a search that matches nothing starts a new record instead.
    qs->SetAllowAppend(true);
    // "Z" already matches no name, so the insert starts at once and "ed" is typed into the new
    // record. The whole text is typed, so the caret stands at 3 with nothing selected.
    vt::TypeText("Zed");
    EXPECT_EQ(table->GetState(), dsInsert);
    EXPECT_EQ(qs->GetText(), "Zed");
    EXPECT_EQ(qs->GetSelStart(), 3);
    EXPECT_EQ(qs->GetSelLength(), 0);
    // Slow typing goes on into the same new record.
    clock.Advance(5000);
    // Five seconds is past any interval used here, yet the character still goes into the same new
    // record rather than starting a new search.
    vt::TypeText("s");
    EXPECT_EQ(qs->GetText(), "Zeds");
    table->Post();
    table->Close();
    // FileNames reads the names back from the closed file: the six originals plus the new one,
    // appended last.
    std::vector<std::string> names = FileNames();
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.back(), "Zeds");
}

TEST_F(QuickSearchTest, AMatchBeforeAnyAppendOnlySearches) {
    vt::TTestClock clock;
    Make();
    qs->SetAllowAppend(true);
    // "mi" matches Miller, so nothing is inserted while the search still finds records.
    vt::TypeText("mi");
    EXPECT_EQ(Name(), "Miller");
    EXPECT_EQ(table->GetState(), dsBrowse);
    // A miss after a match starts the new record with the whole typed text.
    vt::TypeText("x");
    EXPECT_EQ(table->GetState(), dsInsert);
    // The new record starts with all three typed characters, not just the one that missed.
    EXPECT_EQ(qs->GetText(), "mix");
}

TEST_F(QuickSearchTest, ATableThatTakesNoRecordRefusesTheKeyWithABeep) {
    vt::TTestClock clock;
    OpenPeople(false);
    // Read-only is set before Open, so the table cannot take the insert that AllowAppend would
    // start.
    table->SetReadOnly(true);
    table->Open();
    qs = Create<TkrDBQuickSearch>(form.get());
    qs->SetParent(form.get());
    qs->SetDataSource(source);
    qs->SetDataField("NAME");
    qs->SetAllowAppend(true);
    qs->SetFocus();
    // Cleared so that only the beep of the refused key is counted.
    vt::ClearBeepLog();
    vt::TypeText("q");
    EXPECT_EQ(vt::BeepLog().size(), 1u);
    EXPECT_EQ(table->GetState(), dsBrowse);
    // The refused key leaves the box on the current record's value and adds nothing to the search
    // text.
    EXPECT_EQ(qs->GetText(), "Smith");
    EXPECT_EQ(qs->SearchText(), "");
}

TEST_F(QuickSearchTest, BackspaceAndEscapeCancelAPendingInsert) {
    vt::TTestClock clock;
    Make();
    qs->SetAllowAppend(true);
    // "q" matches no name, so the insert starts.
    vt::TypeText("q");
    ASSERT_EQ(table->GetState(), dsInsert);
    // Backspace both cancels the unposted insert and empties the search. The count stays at six
    // because nothing was posted.
    vt::PressKey(VK_BACK);
    EXPECT_EQ(table->GetState(), dsBrowse);
    EXPECT_EQ(qs->SearchText(), "");
    EXPECT_EQ(qs->GetText(), "");
    EXPECT_EQ(table->GetRecordCount(), 6);
    // Leaving the cleared box writes nothing into the record it stands on.
    const std::string name = Name();
    other->SetFocus();
    EXPECT_EQ(Name(), name);
    // Once it loses the focus, the box fills again with the current record's name.
    EXPECT_EQ(qs->GetText(), name);

    qs->SetFocus();
    // "y" matches only Young.
    vt::TypeText("y");
    EXPECT_EQ(Name(), "Young");
    vt::PressKey(VK_ESCAPE);  // shows the field again, all selected
    EXPECT_EQ(qs->GetText(), "Young");
    // Escape selects all five characters of "Young".
    EXPECT_EQ(qs->GetSelLength(), 5);
}

TEST_F(QuickSearchTest, WithoutAFieldTypingSearchesNothing) {
    vt::TTestClock clock;
    // With an empty field name the typed text has nothing to compare with, so the table stays on
    // its first record and the box stays empty.
    Make("");
    vt::TypeText("cl");
    EXPECT_EQ(Name(), "Smith");
    EXPECT_EQ(qs->GetText(), "");
    EXPECT_EQ(qs->SearchText(), "");
    EXPECT_EQ(table->GetState(), dsBrowse);
}

TEST_F(QuickSearchTest, ANumberFieldRefusesLettersWithABeepAndSearchesDigits) {
    vt::TTestClock clock;
    // AGE is a number field, so only characters that can form a number are taken.
    Make("AGE");
    vt::ClearBeepLog();
    vt::TypeText("a");
    // The letter is refused with one beep and never reaches the search text.
    EXPECT_EQ(vt::BeepLog().size(), 1u);
    EXPECT_EQ(qs->SearchText(), "");
    vt::TypeText("3");
    // Miller is the first record in natural order whose age matches "3", and still the first to
    // match "33".
    EXPECT_EQ(Name(), "Miller");
    vt::TypeText("3");
    EXPECT_EQ(Name(), "Miller");
    EXPECT_EQ(qs->SearchText(), "33");
}

TEST_F(QuickSearchTest, SearchesAnEngineTable) {
    vt::TTestClock clock;
    Make("NAME", true);
    // The engine table is ordered by its NAME index before searching. "c" matches only Clark, and
    // the remaining four letters are selected.
    table->SetIndexName("NAME");
    vt::TypeText("c");
    EXPECT_EQ(Name(), "Clark");
    EXPECT_EQ(Selected(), "lark");
}

TEST_F(QuickSearchTest, AnEditThatCannotBeWrittenKeepsTheFocus) {
    Make();
    // Any text written to NAME throws, so the change made below can never be stored.
    table->FieldByName("NAME")->OnSetText = [](TField*, const std::string& text) {
        throw EDatabaseError("refused: " + text);
    };
    // Delete edits the field like any data-aware edit.
    qs->SetSelStart(0);
    qs->SetSelLength(1);
    vt::PressKey(VK_DELETE);
    ASSERT_EQ(table->GetState(), dsEdit);
    EXPECT_EQ(qs->GetText(), "mith");
    // Leaving tries to write "mith". The handler's exception comes out of SetFocus, and the quick
    // search keeps the focus with its whole four-character text selected.
    EXPECT_THROW(other->SetFocus(), EDatabaseError);
    EXPECT_TRUE(qs->Focused());
    EXPECT_EQ(qs->GetSelLength(), 4);
    // Escape abandons the change; then the focus can go.
    vt::PressKey(VK_ESCAPE);
    // Escape in the box and Cancel on the table drop the edit, so the next focus change has
    // nothing to write and Smith is back.
    table->Cancel();
    other->SetFocus();
    EXPECT_EQ(Name(), "Smith");
}

TEST_F(QuickSearchTest, TheButtonStripLooksPressedOnlyWhileHeldInside) {
    Make();
    // x is the middle of the button strip along the right edge, and y is the middle of the height.
    const int x = qs->GetClientWidth() - qs->ButtonWidth() / 2, y = qs->GetClientHeight() / 2;
    EXPECT_GT(qs->ButtonWidth(), 0);
    vt::MouseDown(qs, mbLeft, x, y);
    EXPECT_TRUE(qs->ButtonPressed());
    // Moving out of the strip (to x 5) with the button held shows it released; moving back in
    // shows it pressed again.
    vt::MouseMove(qs, 5, y, TShiftState{ssLeft});
    EXPECT_FALSE(qs->ButtonPressed());
    vt::MouseMove(qs, x, y, TShiftState{ssLeft});
    EXPECT_TRUE(qs->ButtonPressed());
    // Releasing inside the strip clears the pressed look and leaves the table on its first record.
    vt::MouseUp(qs, mbLeft, x, y);
    EXPECT_FALSE(qs->ButtonPressed());
    EXPECT_EQ(Name(), "Smith");  // it starts nothing
    // The text stays clear of the strip.
    EXPECT_LE(qs->GetEditRect().Right, qs->GetClientWidth() - qs->ButtonWidth());
}

TEST_F(QuickSearchTest, DragsAndSizesAtRunTime) {
    Make();
    qs->SetAllowDrag(true);
    qs->SetAllowResize(true);
    // An I-beam cursor is set so the test can see it restored after the sizing cursor.
    qs->SetCursor(crIBeam);
    int resizes = 0, sizeChanges = 0, drags = 0, moves = 0;
    qs->OnResize = [&](TObject*) { ++resizes; };
    qs->OnSizeChanged = [&](TObject*) { ++sizeChanges; };
    qs->OnComponentDragging = [&](TObject*) { ++drags; };
    qs->OnComponentPositionChanged = [&](TObject*) { ++moves; };
    // The corner shows the sizing cursor; a press there sizes (and does not drag).
    const int x = qs->GetClientWidth() - 3, y = qs->GetClientHeight() - 3;
    // The point three pixels inside the bottom-right corner shows the diagonal sizing cursor.
    vt::MouseMove(qs, x, y);
    EXPECT_EQ(qs->GetCursor(), crSizeNWSE);
    vt::MouseDown(qs, mbLeft, x, y);
    // Two moves of +10, +5 each grow the control from 160 by 24 to 180 by 34 at the same place.
    // OnResize fires for each move, OnSizeChanged once at the release, and no drag events fire.
    vt::MouseMove(qs, x + 10, y + 5, TShiftState{ssLeft});
    vt::MouseMove(qs, x + 20, y + 10, TShiftState{ssLeft});
    vt::MouseUp(qs, mbLeft, x + 20, y + 10);
    EXPECT_EQ(qs->GetBoundsRect(), Rect(10, 10, 10 + 180, 10 + 34));
    EXPECT_EQ(resizes, 2);
    EXPECT_EQ(sizeChanges, 1);
    EXPECT_EQ(drags + moves, 0);
    EXPECT_EQ(qs->GetCursor(), crIBeam);
    // A press elsewhere drags, kept inside the form.
    vt::MouseMove(qs, 50, 5);
    // A press at (50, 5) is away from the corner, so it starts a drag.
    vt::MouseDown(qs, mbLeft, 50, 5);
    vt::MouseMove(qs, 80, 25, TShiftState{ssLeft});  // the control follows: +30, +20
    // Far to the left: stopped at the form's edge (moved by -40, so the pointer is 460 pixels
    // left of the control then).
    vt::MouseMove(qs, -500, 5, TShiftState{ssLeft});
    vt::MouseUp(qs, mbLeft, -460, 5);
    EXPECT_EQ(qs->GetLeft(), 0);
    EXPECT_EQ(qs->GetTop(), 30);
    // OnComponentDragging fires once per move and OnComponentPositionChanged once at the release;
    // the drag does not count as a size change.
    EXPECT_EQ(drags, 2);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(sizeChanges, 1);
}

TEST_F(QuickSearchTest, BoundsGoToTheIniFileAndComeBack) {
    Make();
    const std::string ini = dir / "search.ini";
    // With auto-save on, freeing the control writes its bounds to this file.
    qs->SetIniFileName(ini);
    qs->SetIniAutoSave(true);
    qs->SetBounds(30, 40, 200, 26);
    qs->Free();  // saves
    qs = Create<TkrDBQuickSearch>(form.get());
    qs->SetParent(form.get());
    // A name with no extension gets ".INI" appended, as the next check reads back.
    qs->SetIniFileName(dir / "search");  // ".INI" is added
    EXPECT_EQ(qs->GetIniFileName(), dir / "search.INI");
    qs->SetIniFileName(ini);
    // Loaded with auto-load reads the saved bounds back: 30, 40 with 200 by 26 gives the rectangle
    // 30, 40, 230, 66.
    qs->SetIniAutoLoad(true);
    qs->Loaded();
    EXPECT_EQ(qs->GetBoundsRect(), Rect(30, 40, 230, 66));
}

TEST_F(QuickSearchTest, UnfocusedANumberIsPaintedToTheRight) {
    Make("AGE");
    other->SetFocus();
    // Returns the x of the paint call that drew "40" (the current record's age as the test expects
    // it), or -1 if no paint drew it.
    auto textAt = [&]() -> int {
        for (const TCanvasOp& op : vt::PaintLog(qs))
            if ((op.Kind == ckTextOut || op.Kind == ckDrawText) && op.Text == "40") return op.Pt.X;
        return -1;
    };
    const int right = textAt();
    // Unfocused, the number lies right of the middle yet clear of the button strip.
    EXPECT_GT(right, qs->GetClientWidth() / 2);
    EXPECT_LT(right, qs->GetClientWidth() - qs->ButtonWidth());
    qs->SetFocus();  // focused, the edit paints its text from the left
    const int left = textAt();
    EXPECT_GE(left, 0);
    EXPECT_LT(left, qs->GetClientWidth() / 2);
}

TEST_F(QuickSearchTest, DroppedOnAFormTakesItsFirstDataSource) {
    auto design = MakeOwned<TForm>(nullptr);
    // Designing mode makes the new control pick a data source from its owner.
    design->SetDesigning(true);
    TDataSource* ds1 = Create<TDataSource>(design.get());
    Create<TDataSource>(design.get());
    // Two data sources exist; the quick search takes the first one created, not the second.
    auto* box = Create<TkrDBQuickSearch>(design.get());
    EXPECT_EQ(box->GetDataSource(), ds1);
    EXPECT_EQ(box->GetText(), box->GetName());  // no field: the name stands in
}

TEST_F(QuickSearchTest, FormFilesKeepTheSettingsOfBothControls) {
    // The classes are registered so the form text below can create them by name.
    RegisterQuickSearchClasses();
    RegisterKeyComboClasses();
    RegisterClasses({&TDataSource::StaticClass()});
    const std::string formText =
        "object Form1: TForm\n"
        "  object DataSource1: TDataSource\n  end\n"
        "  object Search1: TkrDBQuickSearch\n"
        "    Left = 8\n    Top = 8\n    Width = 150\n    Height = 24\n"
        "    DataSource = DataSource1\n    DataField = 'NAME'\n"
        "    RefreshInterval = 750\n    AllowAppend = True\n    ReadOnly = True\n"
        "  end\n"
        "  object Keys1: TkrDBKeyCombo\n"
        "    Left = 8\n    Top = 40\n    Width = 150\n    Height = 24\n"
        "    DataSource = DataSource1\n    ShowDetails = [doExpression]\n    Sorted = True\n"
        "  end\n"
        "end\n";
    auto read = MakeOwned<TForm>(nullptr);
    // Reads the text into the new form, which creates its components and sets their properties.
    ReadComponentFromText(formText, read.get());
    auto* box = dynamic_cast<TkrDBQuickSearch*>(read->FindComponent("Search1"));
    auto* keys = dynamic_cast<TkrDBKeyCombo*>(read->FindComponent("Keys1"));
    ASSERT_TRUE(box && keys);
    EXPECT_EQ(box->GetDataSource(), read->FindComponent("DataSource1"));
    EXPECT_EQ(box->GetDataField(), "NAME");
    EXPECT_EQ(box->GetRefreshInterval(), 750);
    EXPECT_TRUE(box->GetAllowAppend());
    EXPECT_TRUE(box->GetReadOnly());
    EXPECT_EQ(keys->GetShowDetails(), TShowDetails{doExpression});
    EXPECT_TRUE(keys->GetSorted());
    // CM_GETDATALINK answers with the address of the quick search's own data link; the key combo
    // only has to answer with something non-zero.
    EXPECT_EQ(box->Perform(CM_GETDATALINK), win::LRESULT(box->DataLink()));
    EXPECT_NE(keys->Perform(CM_GETDATALINK), 0);
    // Both controls end up on the same data source, the one named in the text.
    EXPECT_EQ(keys->GetDataSource(), box->GetDataSource());
    // Written back: the same settings, no generated items and no About.
    const std::string text = ComponentToText(read.get());
    // Each setting given in the text must appear again when the form is written back.
    for (const char* line : {"RefreshInterval = 750", "AllowAppend = True", "DataField = 'NAME'",
                             "ShowDetails = [doExpression]", "Sorted = True"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // None of these words may appear anywhere in the written form.
    for (const char* word : {"Items", "About", "EditMask"}) EXPECT_EQ(text.find(word), std::string::npos) << word;
}

TEST_F(QuickSearchTest, RemovingTheDataSourceClearsIt) {
    Make();
    // Freeing the data source must clear the control's reference to it and empty its text.
    source->Free();
    // Keeps the fixture's pointer from naming the freed object.
    source = nullptr;
    EXPECT_EQ(qs->GetDataSource(), nullptr);
    EXPECT_EQ(qs->GetText(), "");
}

}  // namespace
