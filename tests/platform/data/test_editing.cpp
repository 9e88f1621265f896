// Editing: the state changes and the order of events for edit, post, cancel, insert and
// delete; fields and their conversions; lookup and calculated fields; field data links; the
// table's own operations.
#include "data_test_util.h"
#include "rtl/editmask.h"
#include "rtl/sysutils.h"

using namespace vcl;
using namespace datatest;

namespace {

// Records the dataset's events, the source's and a link's, into one log.
struct TEventLog {
    // Shared by the handlers set in Attach and by any TLogLink built on it, so one vector keeps
    // the order across the dataset, the source and the link.
    std::vector<std::string> Log;
    // Replaces whatever handlers the dataset and source had; tests call it after Open so the
    // events of opening are not logged.
    void Attach(TDataSet* ds, TDataSource* src) {
        // Builds one handler for each event name; the name is a string literal, so the captured
        // pointer stays valid for the life of the handler.
        auto add = [this](const char* name) { return [this, name](TDataSet*) { Log.push_back(name); }; };
        ds->BeforeEdit = add("BeforeEdit");
        ds->AfterEdit = add("AfterEdit");
        ds->BeforePost = add("BeforePost");
        ds->AfterPost = add("AfterPost");
        ds->BeforeCancel = add("BeforeCancel");
        ds->AfterCancel = add("AfterCancel");
        ds->BeforeDelete = add("BeforeDelete");
        ds->AfterDelete = add("AfterDelete");
        ds->BeforeInsert = add("BeforeInsert");
        ds->AfterInsert = add("AfterInsert");
        ds->BeforeScroll = add("BeforeScroll");
        ds->AfterScroll = add("AfterScroll");
        ds->OnNewRecord = add("OnNewRecord");
        src->OnStateChange = [this, src](TObject*) {
            // Reads the source's state while the handler runs, so each entry shows the state the
            // source has just entered.
            Log.push_back("StateChange(" + EnumToIdent(src->GetState()) + ")");
        };
    }
};

}  // namespace

TEST(Editing, StateChangesAndEventOrder) {
    TempDir dir;
    MakePeople(dir, 5);
    TEventLog ev;
    TFixture fx;
    TTable* t = fx.Table(dir);
    TDataSource* src = fx.Source(t);
    auto link = MakeOwned<TLogLink>(&ev.Log);
    link->SetDataSource(src);
    t->Open();
    // Attached only now, so the log starts with the first operation under test and not with Open.
    ev.Attach(t, src);
    using V = std::vector<std::string>;

    ev.Log.clear();
    // The link's CheckBrowseMode runs before BeforeEdit, and the state change reaches the source
    // before AfterEdit.
    t->Edit();
    EXPECT_EQ(t->GetState(), dsEdit);
    EXPECT_EQ(ev.Log, (V{"CheckBrowseMode", "BeforeEdit", "EditingChanged", "StateChange(dsEdit)", "RecordChanged",
                         "AfterEdit"}));

    ev.Log.clear();
    // A field change sends RecordChanged with the field's name and nothing else: the state does
    // not change.
    t->FieldByName("NAME")->SetAsString("EDITED");
    EXPECT_TRUE(t->GetModified());
    EXPECT_EQ(ev.Log, (V{"RecordChanged(NAME)"}));

    ev.Log.clear();
    // Post first asks the links for their pending data (UpdateData), then runs the browse check
    // and BeforePost.
    t->Post();
    EXPECT_EQ(t->GetState(), dsBrowse);
    EXPECT_EQ(ev.Log, (V{"UpdateData", "CheckBrowseMode", "BeforePost", "EditingChanged", "StateChange(dsBrowse)",
                         "DataSetChanged", "AfterPost"}));
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "EDITED");

    t->Edit();
    t->FieldByName("NAME")->SetAsString("DROPPED");
    ev.Log.clear();
    // Cancel sends no UpdateData, since nothing is written, and the value goes back to the last
    // posted one.
    t->Cancel();
    EXPECT_EQ(ev.Log, (V{"CheckBrowseMode", "BeforeCancel", "EditingChanged", "StateChange(dsBrowse)",
                         "DataSetChanged", "AfterCancel"}));
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "EDITED");

    ev.Log.clear();
    // Deleting moves to another record, so the scroll events wrap the delete: BeforeScroll comes
    // before the change, and AfterScroll comes after AfterDelete. R02 follows the deleted R01.
    t->Delete();
    EXPECT_EQ(ev.Log, (V{"CheckBrowseMode", "BeforeDelete", "BeforeScroll", "DataSetChanged", "AfterDelete",
                         "AfterScroll"}));
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "R02");

    ev.Log.clear();
    t->Insert();
    EXPECT_EQ(t->GetState(), dsInsert);
    // OnNewRecord comes after the state is dsInsert and before the links see DataSetChanged, so
    // values it sets reach the first repaint.
    EXPECT_EQ(ev.Log, (V{"CheckBrowseMode", "BeforeInsert", "BeforeScroll", "EditingChanged",
                         "StateChange(dsInsert)", "OnNewRecord", "DataSetChanged", "AfterInsert", "AfterScroll"}));
    EXPECT_TRUE(t->FieldByName("NAME")->IsNull());
    // An unmodified insert is cancelled by the browse-mode check; the dataset is back on R02.
    t->Next();
    // The move runs the browse check, which drops the blank record; Next then goes from R02 to
    // R03. The count is 4: five records with one deleted, and no insert.
    EXPECT_EQ(t->GetState(), dsBrowse);
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "R03");
    EXPECT_EQ(t->GetRecordCount(), 4);

    // A modified edit is posted by the browse-mode check.
    t->Edit();
    t->FieldByName("NUM")->SetAsInteger(333);
    // Prior runs the browse check, which posts 333; Next comes back to the record to read the
    // stored value.
    t->Prior();
    t->Next();
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 333);
}

TEST(Editing, InsertPostsAtTheEndAndCancelRestoresTheWindow) {
    TempDir dir;
    MakePeople(dir, 8);
    TFixture fx;
    TTable* t = fx.Table(dir);
    auto link = NewLink(fx, t, 4);
    t->Open();
    t->MoveBy(2);
    // The blank record takes the active row in front of R03; with four slots, R04 drops out of the
    // window, and the blank shows as the empty name between two spaces.
    t->Insert();
    EXPECT_EQ(WindowNames(*link, t), "R01 R02  R03");
    // Cancel brings R04 back into the window and puts the dataset on R03 again.
    t->Cancel();
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "R03");
    EXPECT_EQ(WindowNames(*link, t), "R01 R02 R03 R04");

    t->Insert();
    t->FieldByName("NAME")->SetAsString("NEW");
    t->FieldByName("AMT")->SetAsFloat(2.25);
    t->Post();
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "NEW");
    // Inserted at the third row, the record is still stored as the ninth, after the eight existing
    // ones.
    EXPECT_EQ(t->GetRecNo(), 9);  // dBase tables append
    t->Last();
    EXPECT_EQ(t->FieldByName("AMT")->GetAsFloat(), 2.25);

    t->Append();
    // Append puts the blank record in the last of the four rows, after the last records, whatever
    // the position before.
    EXPECT_EQ(link->GetActiveRecord(), 3);
    EXPECT_EQ(WindowNames(*link, t), "R07 R08 NEW ");
    // Cancelling the append returns to NEW, the record that was current before it.
    t->Cancel();
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "NEW");
}

TEST(Editing, RequiredReadOnlyAndStateErrors) {
    TempDir dir;
    MakePeople(dir, 3);
    TFixture fx;
    TTable* t = fx.Table(dir);
    t->Open();
    // Returns the message of any Exception that the call raises, or "no error", so each check
    // compares the exact text.
    auto msg = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(msg([&] { t->FieldByName("NAME")->SetAsString("X"); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(msg([&] { t->FieldByName("NOPE"); }), "Field 'NOPE' not found");
    // Exclusive can only change while the dataset is closed.
    EXPECT_EQ(msg([&] { t->SetExclusive(true); }), "Cannot perform this operation on an open dataset");
    t->FieldByName("NAME")->SetRequired(true);
    t->Append();
    // An empty required field stops the post, and the dataset stays in dsInsert so the record can
    // be completed or cancelled.
    EXPECT_EQ(msg([&] { t->Post(); }), "Field 'NAME' must have a value");
    EXPECT_EQ(t->GetState(), dsInsert);
    t->Cancel();
    t->Close();
    EXPECT_EQ(msg([&] { t->Next(); }), "Cannot perform this operation on a closed dataset");
    // ReadOnly is set while closed and takes effect at the next Open: CanModify is false, and Edit
    // raises.
    t->SetReadOnly(true);
    t->Open();
    EXPECT_FALSE(t->GetCanModify());
    EXPECT_EQ(msg([&] { t->Edit(); }), "Cannot modify a read-only dataset");
}

// OnPostError decides what a failed post does; the record stays in its state for a retry.
TEST(Editing, PostErrorsAndGetCurrentRecord) {
    TempDir dir;
    MakePeople(dir, 3);
    TFixture fx;
    TTable* t = fx.Table(dir);
    t->Open();
    t->FieldByName("NAME")->SetRequired(true);
    int calls = 0;
    // Called once for each failed post. The first call asks for daAbort, so Post raises EAbort;
    // the second fills NAME and asks for daRetry, so the second Post succeeds and calls ends at 2.
    t->OnPostError = [&](TDataSet* ds, EDatabaseError& e, TDataAction& action) {
        ++calls;
        EXPECT_EQ(e.Message(), "Field 'NAME' must have a value");
        if (calls == 1) {
            action = daAbort;
        } else {
            ds->FieldByName("NAME")->SetAsString("FIXED");
            action = daRetry;
        }
    };
    // The control of a link on the failing field is asked to take the focus.
    std::vector<TComponent*> focused;
    // The hook is static and shared by all links, so it is reset at the end of this part to keep
    // it away from later tests; returning true reports that the focus was taken.
    TFieldDataLink::SetFocusHook([&](TComponent* c) {
        focused.push_back(c);
        return true;
    });
    auto fl = MakeOwned<TFieldDataLink>();
    auto control = MakeOwned<TComponent>(nullptr);
    fl->SetControl(control.get());
    fl->SetFieldName("NAME");
    fl->SetDataSource(fx.Source(t));
    t->Append();
    EXPECT_THROW(t->Post(), EAbort);
    // The failing field is NAME, so the control of the link on NAME is the one asked to take the
    // focus.
    EXPECT_EQ(focused, std::vector<TComponent*>{control.get()});
    TFieldDataLink::SetFocusHook(nullptr);
    EXPECT_EQ(t->GetState(), dsInsert);
    t->Post();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(t->GetState(), dsBrowse);
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "FIXED");
    // Four records: the three made at the start plus the appended one that was fixed by the retry.
    EXPECT_EQ(t->GetRecordCount(), 4);

    std::vector<char> rec(size_t(t->GetRecordSize()));
    t->First();
    t->Next();
    ASSERT_TRUE(t->GetCurrentRecord(rec.data()));
    // Offset 1 skips the deletion-mark byte at the start of the record buffer; NAME is the first
    // field.
    EXPECT_EQ(std::string(rec.data() + 1, 3), "R02");
    t->Edit();
    // While the record is being edited, GetCurrentRecord returns false.
    EXPECT_FALSE(t->GetCurrentRecord(rec.data()));
    t->Cancel();
}

// Conversions raise with the platform's texts and leave the value alone.
TEST(Fields, ConversionErrors) {
    TempDir dir;
    MakePeople(dir, 2);
    TFixture fx;
    TTable* t = fx.Table(dir);
    t->Open();
    // The setters need edit mode; otherwise they would fail with the mode error instead of a
    // conversion error.
    t->Edit();
    struct Case {
        const char* field;
        std::function<void(TField*)> act;
        const char* message;
    };
    const Case cases[] = {
        {"NUM", [](TField* f) { f->SetAsString("abc"); }, "'abc' is not a valid integer value"},
        {"NUM", [](TField* f) { f->SetText("12x"); }, "'12x' is not a valid integer value"},
        {"AMT", [](TField* f) { f->SetAsString("1,2,3"); }, "'1,2,3' is not a valid floating point value"},
        {"BORN", [](TField* f) { f->SetAsString("99/99/2000"); }, "'99/99/2000' is not a valid date"},
        {"OK", [](TField* f) { f->SetAsString("maybe"); }, "'maybe' is not a valid boolean value for field 'OK'"},
        {"NAME", [](TField* f) { (void)f->GetAsInteger(); }, "'R01' is not a valid integer value"},
        {"NUM", [](TField* f) { (void)f->GetAsDateTime(); }, "Cannot access field 'NUM' as type DateTime"},
        {"BORN", [](TField* f) { f->SetAsBoolean(true); }, "Cannot access field 'BORN' as type Boolean"},
    };
    for (const Case& c : cases) {
        TField* f = t->FieldByName(c.field);
        // Read as a string before the call, so the check after it covers every field type alike.
        std::string before = f->GetAsString();
        try {
            c.act(f);
            // Reached only if the call raised nothing.
            ADD_FAILURE() << c.message << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // A failed set or get leaves the stored value as it was.
        EXPECT_EQ(f->GetAsString(), before) << c.field;
    }
    t->Cancel();
}

TEST(Fields, TypesValuesAndTexts) {
    TempDir dir;
    MakePeople(dir, 3);
    TFixture fx;
    TTable* t = fx.Table(dir);
    t->Open();
    // MakePeople's five fields, in order: NAME, NUM, AMT, BORN, OK.
    ASSERT_EQ(t->GetFieldCount(), 5);
    EXPECT_EQ(t->Fields()[0]->GetDataType(), ftString);
    EXPECT_EQ(t->Fields()[0]->GetSize(), 10);
    EXPECT_EQ(t->Fields()[1]->GetDataType(), ftInteger);
    EXPECT_EQ(t->Fields()[2]->GetDataType(), ftFloat);
    EXPECT_EQ(t->Fields()[3]->GetDataType(), ftDate);
    EXPECT_EQ(t->Fields()[4]->GetDataType(), ftBoolean);
    // Field numbers count from 1: the field at index 4 is number 5.
    EXPECT_EQ(t->Fields()[4]->GetFieldNo(), 5);
    // FindField ignores case and returns null for an unknown name, where FieldByName raises.
    EXPECT_TRUE(t->FindField("num") == t->Fields()[1]);
    EXPECT_EQ(t->FindField("none"), nullptr);
    EXPECT_EQ(t->FieldByName("AMT")->GetAsString(), "1.5");
    EXPECT_EQ(t->FieldByName("NUM")->GetAlignment(), taRightJustify);
    EXPECT_TRUE(t->FieldByName("OK")->GetAsBoolean());
    EXPECT_EQ(t->FieldByName("OK")->GetDisplayText(), "True");
    static_cast<TBooleanField*>(t->FieldByName("OK"))->SetDisplayValues("Yes;No");
    EXPECT_EQ(t->FieldByName("OK")->GetDisplayText(), "Yes");
    int y, m, d;
    DecodeDate(t->FieldByName("BORN")->GetAsDateTime(), y, m, d);
    // Packs the date into one number so a single check covers year, month and day: 2000-02-02
    // gives 20000202.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000202);

    // The flag tells the two texts apart: display text gets angle brackets, edit text square ones.
    t->FieldByName("NAME")->OnGetText = [](TField* f, std::string& s, bool display) {
        s = (display ? "<" : "[") + f->GetAsString() + (display ? ">" : "]");
    };
    EXPECT_EQ(t->FieldByName("NAME")->GetDisplayText(), "<R01>");
    EXPECT_EQ(t->FieldByName("NAME")->GetText(), "[R01]");

    t->Edit();
    std::vector<std::string> changes;
    t->FieldByName("NUM")->OnValidate = [&](TField* f) {
        if (f->GetAsInteger() < 0) throw EDatabaseError("negative");
    };
    t->FieldByName("NUM")->OnChange = [&](TField* f) { changes.push_back(f->GetAsString()); };
    t->FieldByName("NUM")->SetText("42");
    // OnValidate rejects -1 before the value is stored, so NUM keeps 42 and OnChange runs only for
    // the 42.
    EXPECT_THROW(t->FieldByName("NUM")->SetAsInteger(-1), EDatabaseError);
    EXPECT_EQ(t->FieldByName("NUM")->GetAsInteger(), 42);
    EXPECT_EQ(changes, std::vector<std::string>{"42"});
    // NAME is 10 wide, so the 14 letters are stored as ABCDEFGHIJ.
    t->FieldByName("NAME")->SetAsString("ABCDEFGHIJKLMN");  // cut to the field's size
    t->FieldByName("OK")->Clear();
    t->FieldByName("OK")->OnChange = nullptr;
    t->Post();
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "ABCDEFGHIJ");
    EXPECT_TRUE(t->FieldByName("OK")->IsNull());
    EXPECT_FALSE(t->FieldByName("OK")->GetAsBoolean());  // null reads False
    t->FieldByName("NAME")->OnGetText = nullptr;
    EXPECT_EQ(VarToStr(t->GetFieldValues("NUM")), "42");
}

TEST(Fields, NumberMasks) {
    struct Case {
        const char* mask;
        double value;
        const char* text;
    };
    // A mask's sections, split by ';', are for positive, negative and zero values. 0 forces a
    // digit and # adds one only when needed, so 0.5 with "#.##" gives ".5". -0.001 rounds to zero
    // and is shown without its sign. Quoted text is copied as it stands, and an empty mask gives
    // the plain number.
    const Case cases[] = {
        {"#,##0.00", 1234.5, "1,234.50"},      {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"0.###", 2.5, "2.5"},                 {"0.###", 2, "2"},
        {"#,##0;(#,##0);Zero", -1234, "(1,234)"}, {"#,##0;(#,##0);Zero", 0, "Zero"},
        {"0.00", -0.001, "0.00"},              {"0.00", -2.5, "-2.50"},
        {"000", 7, "007"},                     {"#.##", 0.5, ".5"},
        {"\"Qty: \"0", 3, "Qty: 3"},           {"0 'kg'", 12, "12 kg"},
        {"", 1.5, "1.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.mask, c.value), c.text) << c.mask << " " << c.value;

    TempDir dir;
    MakePeople(dir, 1);
    TFixture fx;
    TTable* t = fx.Table(dir);
    t->Open();
    auto* amt = static_cast<TNumericField*>(t->FieldByName("AMT"));
    amt->SetDisplayFormat("#,##0.00");
    // AMT holds 1.5; the display format gives it two decimals.
    EXPECT_EQ(amt->GetDisplayText(), "1.50");
    EXPECT_EQ(amt->GetText(), "1.50");  // no edit format: the display format
    amt->SetEditFormat("0.0###");
    // With an edit format set, GetText uses it: "0.0###" gives 1.5 without the trailing zeros.
    EXPECT_EQ(amt->GetText(), "1.5");
    auto* num = static_cast<TNumericField*>(t->FieldByName("NUM"));
    num->SetDisplayFormat("000");
    EXPECT_EQ(num->GetDisplayText(), "001");
    // The display format pads to three digits, but GetAsString gives the plain value.
    EXPECT_EQ(num->GetAsString(), "1");
}

// EditMask: a string field shows its value through the mask (literals added unless the value
// keeps them, empty positions as spaces, nothing of the value lost); the edit text and the
// stored value stay as they are. Fields list the characters an edit lets the user type.
TEST(Fields, EditMaskAndValidChars) {
    struct Case {
        const char* mask;
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        {"000-0000;0;_", "5551234", "555-1234"},    // literals not saved: added
        {"000-0000;1;_", "555-1234", "555-1234"},   // saved: taken from the value
        {"(999) 000;0;_", "12345", "(123) 45 "},    // missing positions as spaces
        {">LL-00;0;_", "ab12", "AB-12"},            // case conversion
        {"00-00;0;_", "1x34", "1x-34"},            // a character that does not fit stays
        {"00;0;_", "12345", "12345"},               // beyond the mask: kept
        {"!999;0;_", "7", "  7"},                   // right-aligned
        {"", "as is", "as is"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatMaskText(c.mask, c.value), c.shown) << c.mask << " " << c.value;

    TempDir dir;
    MakePeople(dir, 1);
    TFixture fx;
    TTable* t = fx.Table(dir);
    auto link = NewLink(fx, t, 1);
    t->Open();
    TField* name = t->FieldByName("NAME");
    // Counting from here isolates the one notification that SetEditMask sends to the links.
    int changes = link->Changes;
    name->SetEditMask(">L-00;0;_");
    EXPECT_EQ(link->Changes, changes + 1);  // links repaint with the new mask
    EXPECT_EQ(name->GetEditMaskPtr(), ">L-00;0;_");
    EXPECT_EQ(name->GetDisplayText(), "R-01");
    // The edit text is the stored value without the mask's literals.
    EXPECT_EQ(name->GetText(), "R01");
    t->Edit();
    // The typed text is stored as it is; only the display adds the mask's dash.
    name->SetEditText("S02");
    EXPECT_EQ(name->GetAsString(), "S02");
    EXPECT_EQ(name->GetDisplayText(), "S-02");
    t->Post();

    struct CharCase {
        const char* field;
        const char* takes;
        const char* refuses;
    };
    // A string field takes any printable character; the integer field refuses the decimal point
    // and the exponent; the float field takes both but not the comma.
    const CharCase chars[] = {
        {"NAME", "aZ9 .-*", ""},
        {"NUM", "0123456789+-", ".eE,a "},
        {"AMT", "0123456789+-.eE", ",a "},
    };
    for (const CharCase& c : chars) {
        TField* f = t->FieldByName(c.field);
        for (char ch : std::string(c.takes)) EXPECT_TRUE(f->IsValidChar(ch)) << c.field << " '" << ch << "'";
        for (char ch : std::string(c.refuses)) EXPECT_FALSE(f->IsValidChar(ch)) << c.field << " '" << ch << "'";
    }
    // Even a string field refuses the NUL character.
    EXPECT_FALSE(name->IsValidChar('\0'));
    TFieldChars digits;
    for (char ch = '0'; ch <= '9'; ++ch) digits.set(static_cast<unsigned char>(ch));
    // The given set replaces the field's own, so letters that NAME took before are now refused.
    name->SetValidChars(digits);
    EXPECT_TRUE(name->IsValidChar('5'));
    EXPECT_FALSE(name->IsValidChar('a'));
}

// A calculated field from OnCalcFields and a lookup field into another table, read for
// every row of a link's window.
TEST(Fields, CalculatedAndLookupFields) {
    TempDir dir;
    MakePeople(dir, 5, "cust.dbf");
    bde::TDbfTable::Create(dir / "orders.dbf", {{"CUST", 'N', 4}, {"QTY", 'N', 6}});
    {
        auto o = bde::TDbfTable::Open(dir / "orders.dbf");
        // Customer 9 is not among cust's five records, so its order has no lookup value.
        for (auto [c, q] : {std::pair{3, 10}, {1, 7}, {9, 1}, {5, 2}}) {
            bde::TDbfRecord r(o);
            r.SetNumber(0, c);
            r.SetNumber(1, q);
            o->Post(r);
        }
    }
    TFixture fx;
    TTable* cust = fx.Table(dir, "cust.dbf");
    cust->Open();
    TTable* orders = fx.Table(dir, "orders.dbf");
    // Persistent fields made before Open mean the dataset uses only these, not one field for each
    // column in the file (DefaultFields is false).
    for (const char* n : {"CUST", "QTY"}) {
        auto* f = Create<TIntegerField>(orders);
        f->SetFieldName(n);
        f->SetDataSet(orders);
    }
    auto* twice = Create<TIntegerField>(orders);
    twice->SetFieldName("TWICE");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(orders);
    auto* name = Create<TStringField>(orders);
    name->SetFieldName("CUSTNAME");
    name->SetFieldKind(fkLookup);
    // Each order's CUST is matched with NUM in cust, and the lookup reads that record's NAME.
    name->SetLookupDataSet(cust);
    name->SetKeyFields("CUST");
    name->SetLookupKeyFields("NUM");
    name->SetLookupResultField("NAME");
    name->SetDataSet(orders);
    orders->OnCalcFields = [](TDataSet* ds) {
        ds->FieldByName("TWICE")->SetAsInteger(ds->FieldByName("QTY")->GetAsInteger() * 2);
    };
    auto link = NewLink(fx, orders, 4);
    orders->Open();
    EXPECT_FALSE(orders->GetDefaultFields());
    std::string rows;
    // Each row of the window is selected in turn, so the calculated and lookup values are read
    // from each row's own buffer.
    for (int i = 0; i < link->GetRecordCount(); ++i) {
        link->SetActiveRecord(i);
        rows += orders->FieldByName("TWICE")->GetAsString() + ":" + orders->FieldByName("CUSTNAME")->GetAsString() + " ";
    }
    // QTY times two and the customer's name: 10 gives 20 with R03, 7 gives 14 with R01, 1 gives 2
    // and an empty name (no customer 9), and 2 gives 4 with R05.
    EXPECT_EQ(rows, "20:R03 14:R01 2: 4:R05 ");
    EXPECT_FALSE(name->GetCanModify());
    EXPECT_TRUE(name->GetLookup());
    // Puts the active row back on the first order, the record that the edit below changes.
    link->SetActiveRecord(0);

    orders->Edit();
    // A calculated field takes values only from OnCalcFields.
    EXPECT_THROW(twice->SetAsInteger(1), EDatabaseError);
    orders->FieldByName("QTY")->SetAsInteger(50);
    orders->FieldByName("CUST")->SetAsInteger(2);
    // Changing QTY to 50 gives 100 at once; changing CUST to 2 makes the lookup read R02.
    EXPECT_EQ(twice->GetAsInteger(), 100) << "recalculated on a field change";
    EXPECT_EQ(name->GetAsString(), "R02");
    orders->Post();
    EXPECT_EQ(twice->GetAsInteger(), 100);
    EXPECT_EQ(cust->FieldByName("NAME")->GetAsString(), "R01") << "the lookup table did not move";

    // Without AutoCalcFields a change during an edit leaves the calculated value until the
    // record is read again.
    orders->SetAutoCalcFields(false);
    orders->Edit();
    orders->FieldByName("QTY")->SetAsInteger(60);
    // AutoCalcFields is off, so TWICE keeps 100 during the edit; the post reads the record again,
    // which gives 60 times 2, or 120.
    EXPECT_EQ(twice->GetAsInteger(), 100);
    orders->Post();
    EXPECT_EQ(twice->GetAsInteger(), 120);
    orders->SetAutoCalcFields(true);

    // A freed lookup table is forgotten; a freed field leaves its dataset.
    cust->Free();
    // Freeing the lookup table clears the field's reference to it.
    EXPECT_EQ(name->GetLookupDataSet(), nullptr);
    orders->Refresh();
    EXPECT_TRUE(name->IsNull());
    twice->Free();
    // Freeing one of the dataset's fields closes the dataset.
    EXPECT_FALSE(orders->GetActive());
    EXPECT_EQ(orders->FindField("TWICE"), nullptr);
    // The handler writes TWICE through FieldByName, which would raise now that the field is gone.
    orders->OnCalcFields = nullptr;
    orders->Open();
    // Three fields are left: CUST, QTY and the lookup CUSTNAME.
    EXPECT_EQ(orders->GetFieldCount(), 3);
}

// A detail table shows the records whose key fields equal the master's current values and
// follows the master as it moves; a new detail record takes the master's key.
TEST(Table, MasterDetail) {
    TempDir dir;
    MakePeople(dir, 3, "cust.dbf");
    bde::TDbfTable::Create(dir / "orders.dbf", {{"CUST", 'N', 4}, {"QTY", 'N', 6}});
    {
        auto o = bde::TDbfTable::Open(dir / "orders.dbf");
        // Customer 1 has orders 10, 11 and 12, customer 3 has 7 and 1, and customer 2 has none.
        for (auto [c, q] : {std::pair{1, 10}, {3, 7}, {1, 11}, {1, 12}, {3, 1}}) {
            bde::TDbfRecord r(o);
            r.SetNumber(0, c);
            r.SetNumber(1, q);
            o->Post(r);
        }
    }
    TFixture fx;
    TTable* cust = fx.Table(dir, "cust.dbf");
    TTable* orders = fx.Table(dir, "orders.dbf");
    // The detail is ordered on CUST, the field matched with the master's NUM.
    orders->SetIndexFieldNames("CUST");
    orders->SetMasterFields("NUM");
    orders->SetMasterSource(fx.Source(cust));
    auto link = NewLink(fx, orders, 5);
    auto qtys = [&] {
        std::string s;
        for (int i = 0; i < link->GetRecordCount(); ++i) {
            link->SetActiveRecord(i);
            s += orders->FieldByName("QTY")->GetAsString() + " ";
        }
        return s;
    };
    orders->Open();
    EXPECT_EQ(qtys(), "10 7 11 12 1 ") << "an inactive master restricts nothing";
    cust->Open();
    // The master is on R01 (NUM 1), so only that customer's three orders show.
    EXPECT_EQ(qtys(), "10 11 12 ");
    EXPECT_EQ(orders->GetRecordCount(), 3);
    // NUM 2 has no orders, so the detail is empty.
    cust->Next();
    EXPECT_TRUE(orders->IsEmpty());
    cust->Next();
    EXPECT_EQ(qtys(), "7 1 ");
    orders->Append();
    // The new detail record takes the master's current NUM, 3, as its CUST.
    EXPECT_EQ(orders->FieldByName("CUST")->GetAsInteger(), 3);
    orders->FieldByName("QTY")->SetAsInteger(99);
    orders->Post();
    // Customer 3 now has three orders: 7, 1 and the new 99.
    EXPECT_EQ(orders->GetRecordCount(), 3);
    cust->First();
    EXPECT_EQ(qtys(), "10 11 12 ");
    // Two master fields against one index field raise, and the old value stays.
    EXPECT_THROW(orders->SetMasterFields("NUM;NAME"), EDatabaseError);
    EXPECT_EQ(orders->GetMasterFields(), "NUM");
    EXPECT_EQ(qtys(), "10 11 12 ");
    cust->Close();
    // With the master closed, all six orders show: the five made at the start and the appended
    // one.
    EXPECT_EQ(orders->GetRecordCount(), 6);
}

TEST(Links, FieldDataLinkNotificationsAndUnknownField) {
    TempDir dir;
    MakePeople(dir, 4);
    TFixture fx;
    TTable* t = fx.Table(dir);
    TDataSource* src = fx.Source(t);
    std::vector<std::string> log;
    auto fl = MakeOwned<TFieldDataLink>();
    // The field is read at each notification; while the link has no field the text after "data:"
    // is empty.
    fl->OnDataChange = [&](TObject*) { log.push_back("data:" + (fl->GetField() ? fl->GetField()->GetAsString() : "")); };
    fl->OnEditingChange = [&](TObject*) { log.push_back(std::string("editing:") + (fl->GetEditing() ? "1" : "0")); };
    fl->OnActiveChange = [&](TObject*) { log.push_back("active"); };
    fl->OnUpdateData = [&](TObject*) {
        log.push_back("update");
        fl->GetField()->SetAsString("TYPED");
    };
    fl->SetFieldName("NAME");
    fl->SetDataSource(src);
    t->Open();
    EXPECT_EQ(fl->GetField(), t->FieldByName("NAME"));
    // On Open the link gets the record's data before its active notification.
    EXPECT_EQ(log, (std::vector<std::string>{"data:R01", "active"}));

    log.clear();
    t->Next();
    EXPECT_EQ(log, (std::vector<std::string>{"data:R02"}));

    try {
        // An unknown name raises, and the link keeps its old field name.
        fl->SetFieldName("MISSING");
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'MISSING' not found");
    }
    EXPECT_EQ(fl->GetFieldName(), "NAME");

    log.clear();
    // AutoEdit is on by default, so the link's Edit puts the dataset into dsEdit.
    EXPECT_TRUE(fl->Edit());
    EXPECT_EQ(t->GetState(), dsEdit);
    // Marks the control's text as pending, so the post calls OnUpdateData, which writes TYPED
    // before the record is stored.
    fl->Modified();
    t->Post();  // the control's pending text is written before the post
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "TYPED");
    EXPECT_EQ(log.front(), "editing:1");
    EXPECT_NE(std::find(log.begin(), log.end(), "update"), log.end());

    src->SetAutoEdit(false);
    // With AutoEdit off, the link no longer starts an edit and reports false.
    EXPECT_FALSE(fl->Edit());
    fl->SetReadOnly(true);
    EXPECT_FALSE(fl->GetCanModify());

    // A freed data source is forgotten by its links.
    src->Free();
    // Freeing the source clears the link's reference and its field, and removes the source from
    // the dataset's list.
    EXPECT_EQ(fl->GetDataSource(), nullptr);
    EXPECT_FALSE(fl->GetActive());
    EXPECT_EQ(fl->GetField(), nullptr);
    EXPECT_EQ(t->DataSourceCount(), 0);
}

TEST(Links, DataSourceEvents) {
    TempDir dir;
    MakePeople(dir, 3);
    TFixture fx;
    TTable* t = fx.Table(dir);
    TDataSource* src = fx.Source(t);
    std::vector<std::string> log;
    src->OnDataChange = [&](TObject*, TField* f) { log.push_back(f ? "data:" + f->GetFieldName() : "data"); };
    src->OnUpdateData = [&](TObject*) { log.push_back("update"); };
    src->OnStateChange = [&](TObject*) { log.push_back("state:" + EnumToIdent(src->GetState())); };
    t->Open();
    t->Next();
    src->Edit();
    t->FieldByName("NUM")->SetAsInteger(5);
    t->Post();
    // Open gives the browse state and data; Next gives data; Edit gives the edit state and data;
    // the field change gives data:NUM; Post gives update, the browse state and data.
    EXPECT_EQ(log, (std::vector<std::string>{"state:dsBrowse", "data", "data", "state:dsEdit", "data", "data:NUM", "update",
                                             "state:dsBrowse", "data"}));
    log.clear();
    t->Close();
    // Close reports only the state change to dsInactive, with no data event.
    EXPECT_EQ(log, std::vector<std::string>{"state:dsInactive"});
}

TEST(Links, DataSourceStateAndFreedDataSet) {
    TempDir dir;
    MakePeople(dir, 2);
    TFixture fx;
    TTable* t = fx.Table(dir);
    // A source with no dataset reports dsInactive.
    TDataSource* src = fx.Source(nullptr);
    EXPECT_EQ(src->GetState(), dsInactive);
    EXPECT_TRUE(src->GetAutoEdit());
    auto link = MakeOwned<TLogLink>();
    link->SetDataSource(src);
    src->SetDataSet(t);
    t->Open();
    EXPECT_EQ(src->GetState(), dsBrowse);
    EXPECT_TRUE(link->GetActive());
    // Disabling the source makes its links inactive, though the dataset stays open.
    src->SetEnabled(false);
    EXPECT_FALSE(link->GetActive());
    src->SetEnabled(true);
    EXPECT_TRUE(link->GetActive());
    t->Free();
    // Freeing the dataset clears the source's reference, and the link becomes inactive.
    EXPECT_EQ(src->GetDataSet(), nullptr);
    EXPECT_FALSE(link->GetActive());
}

TEST(Table, HandleTypeExclusiveAndFileOperations) {
    TempDir dir;
    TFixture fx;
    TTable* t = fx.Table(dir, "new.dbf");
    EXPECT_FALSE(t->Exists());
    // The field definitions set the table's structure, which CreateTable writes to the file.
    t->FieldDefs().Add("NAME", ftString, 12);
    t->FieldDefs().Add("QTY", ftInteger);
    t->FieldDefs().Add("PRICE", ftFloat, 2);
    t->FieldDefs().Add("WHEN", ftDate);
    t->FieldDefs().Add("FLAG", ftBoolean);
    t->FieldDefs().Add("NOTE", ftMemo);
    t->CreateTable();
    EXPECT_TRUE(t->Exists());
    // A closed table reports handle 0.
    EXPECT_EQ(t->GetHandle(), 0);
    t->Open();
    int32_t h = t->GetHandle();
    // An open table's handle has low 16 bits of 256 or more, and the handle table maps it back to
    // the table's cursor.
    EXPECT_GE(uint32_t(h) & 0xFFFF, 256u);
    EXPECT_EQ(TCursorHandles::Find(h), t->Cursor());
    EXPECT_EQ(t->Fields()[1]->GetDataType(), ftInteger);
    t->Append();
    t->FieldByName("NAME")->SetAsString("Gadget");
    t->FieldByName("NOTE")->SetAsString("a long note");
    t->FieldByName("WHEN")->SetAsDateTime(EncodeDate(2024, 2, 29));
    t->Post();
    {
        auto s = t->CreateBlobStream(t->FieldByName("NOTE"), bmRead);
        // The buffer is zeroed and larger than the read, so the six bytes read are followed by a
        // terminator.
        char buf[16] = {};
        EXPECT_EQ(s->Read(buf, 6), 6);
        EXPECT_EQ(std::string(buf), "a long");
    }
    EXPECT_TRUE(t->FieldByName("NOTE")->IsBlob());
    // A memo field displays "(MEMO)" instead of its text.
    EXPECT_EQ(t->FieldByName("NOTE")->GetDisplayText(), "(MEMO)");
    EXPECT_THROW(t->SetExclusive(true), EDatabaseError);
    // Exclusive and TableName cannot change while the table is open.
    EXPECT_THROW(t->SetTableName("x"), EDatabaseError);
    t->Close();
    EXPECT_EQ(t->GetHandle(), 0);
    // Closing removes the handle from the handle table.
    EXPECT_EQ(TCursorHandles::Find(h), nullptr);

    t->Open();
    EXPECT_EQ(t->FieldByName("NOTE")->GetAsString(), "a long note");
    // A writing blob stream needs edit mode.
    EXPECT_THROW(t->CreateBlobStream(t->FieldByName("NOTE"), bmWrite), EDatabaseError);  // not editing
    t->Edit();
    {
        auto s = t->CreateBlobStream(t->FieldByName("NOTE"), bmReadWrite);
        s->Seek(2);
        EXPECT_EQ(s->Write("short", 5), 5);
        // Writing "short" at offset 2 over "a long note" gives "a shortnote"; Truncate cuts at the
        // position, 7, which leaves "a short".
        s->Truncate();
    }
    t->Post();
    EXPECT_EQ(t->FieldByName("NOTE")->GetAsString(), "a short");
    t->Close();
    t->SetExclusive(true);
    t->Open();
    {
        // "NEW" finds new.dbf without case or extension.
        TTable* other = fx.Table(dir, "NEW");
        EXPECT_TRUE(other->Exists()) << "held exclusively, but there";
        // The first table holds the file exclusively, so this second open fails.
        EXPECT_THROW(other->Open(), EDatabaseError);
    }
    t->EmptyTable();
    EXPECT_TRUE(t->IsEmpty());
    EXPECT_EQ(t->GetRecordCount(), 0);
    t->Close();
    t->DeleteTable();
    EXPECT_FALSE(t->Exists());

    // An engine's own table type: ordinals above ttASCII are kept.
    t->SetTableType(TTableType(7));
    // An ordinal with no named table type is kept as set.
    EXPECT_EQ(int(t->GetTableType()), 7);
    t->SetTableType(ttParadox);
    t->SetTableName("x.db");
    EXPECT_THROW(t->Open(), EDatabaseError);
    // The failed Open leaves the table inactive.
    EXPECT_FALSE(t->GetActive());
}

// A dataset that supplies its own cursor: the handle is what that cursor reports.
TEST(Table, SubclassSuppliesItsOwnCursor) {
    TempDir dir;
    MakePeople(dir, 3);
    // Forwards every call to the inner cursor except Handle, which reports 7.
    struct TAreaCursor : TDataCursor {
        std::unique_ptr<TDataCursor> inner;
        int32_t Handle() const override { return 7; }
        int RecordSize() const override { return inner->RecordSize(); }
        void GetFieldDefs(TFieldDefs& d) override { inner->GetFieldDefs(d); }
        void SetToBegin() override { inner->SetToBegin(); }
        void SetToEnd() override { inner->SetToEnd(); }
        int Next(char* r) override { return inner->Next(r); }
        int Prior(char* r) override { return inner->Prior(r); }
        int Current(char* r) override { return inner->Current(r); }
        uint32_t RecNo() const override { return inner->RecNo(); }
        int SetToRecNo(uint32_t n) override { return inner->SetToRecNo(n); }
        uint32_t RecordCount(bool e) override { return inner->RecordCount(e); }
        bool GetShowDeleted() const override { return inner->GetShowDeleted(); }
        void SetShowDeleted(bool v) override { inner->SetShowDeleted(v); }
        void SetFilter(const std::string& s, TFilterOptions o, TRecordTest x) override { inner->SetFilter(s, o, x); }
        void CheckFilter(const std::string& s, TFilterOptions o) override { inner->CheckFilter(s, o); }
        bool GetField(int n, const char* r, Variant& v) override { return inner->GetField(n, r, v); }
        void InitRecord(char* r) override { inner->InitRecord(r); }
        void BeginEdit(char* r) override { inner->BeginEdit(r); }
        void SetField(int n, const Variant& v, char* r) override { inner->SetField(n, v, r); }
        void Post(bool i) override { inner->Post(i); }
        void CancelEdit() override { inner->CancelEdit(); }
        bool Editing() const override { return inner->Editing(); }
        void Delete() override { inner->Delete(); }
        void Refresh() override { inner->Refresh(); }
        void Empty() override { inner->Empty(); }
    };
    class TAreaTable : public TTable {
        DBV_LOCAL_CLASS(TAreaTable, TTable)
    public:
        using TTable::TTable;

    protected:
        // The dataset gets its cursor here, at Open; the wrapper takes over the dBase cursor that
        // TTable would otherwise use.
        std::unique_ptr<TDataCursor> CreateCursor() override {
            auto c = std::make_unique<TAreaCursor>();
            c->inner = OpenDbfCursor(TableFileName(), false, false);
            return c;
        }
    };
    TFixture fx;
    auto* t = Create<TAreaTable>(fx.Owner.get());
    t->SetDatabaseName(dir.Path());
    t->SetTableName("PEOPLE");  // found without case and extension
    // Type ordinal 5 does not stop a table with its own cursor from opening.
    t->SetTableType(TTableType(5));
    t->Open();
    EXPECT_EQ(t->GetHandle(), 7);
    t->Last();
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "R03");
}

namespace {
// A link holding a typed value that it writes when the dataset asks for browse mode, as an
// in-place editor does: the write puts a browsing dataset into edit state.
class TPendingLink : public TDataLink {
    DBV_LOCAL_CLASS(TPendingLink, TDataLink)
public:
    std::string Pending;

protected:
    // Moves the text out and clears it, because a moved-from string is left valid but in no stated
    // state. The cleared text also makes the next call return at once, such as the call from the
    // Post that this edit leads to.
    void CheckBrowseMode() override {
        if (Pending.empty()) return;
        std::string v = std::move(Pending);
        Pending.clear();
        GetDataSet()->Edit();
        GetDataSet()->FieldByName("NAME")->SetAsString(v);
    }
};
}  // namespace

// A scroll posts what a link writes in its CheckBrowseMode before the dataset moves.
TEST(Editing, ScrollPostsAnEditALinkStartsOnCheckBrowseMode) {
    TempDir dir;
    MakePeople(dir, 5);
    TFixture fx;
    TTable* t = fx.Table(dir);
    auto link = MakeOwned<TPendingLink>();
    link->SetDataSource(fx.Source(t));
    t->Open();
    t->Next();
    link->Pending = "TYPED";
    // Next's browse check runs the link's write, which starts an edit on R02; the edit is posted
    // before the move, so the dataset ends on R03 in dsBrowse.
    t->Next();
    EXPECT_EQ(t->GetState(), dsBrowse);
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "R03");
    // Going back shows that the link's text was stored on R02.
    t->Prior();
    EXPECT_EQ(t->FieldByName("NAME")->GetAsString(), "TYPED") << "posted before the move";
}
