/*
 * Wraps the xBase engine's entry points, reached through KQMEntry once isKQMLoaded has bound them,
 * as free functions that answer a neutral value when the engine or the wanted entry point is
 * missing. Table-level operations go through OnTable. There a TKQMWorkArea guard selects the
 * table's own work area, the dataset is optionally put in browse mode with its cursor synced
 * before the call and refreshed after it, and the guard's destructor selects the formerly current
 * area again. Plain operations go through Plain and act on whatever area is current.
 * krFindIndexForField combines both: inside a guard it walks the table's orders, then restores the
 * controlling one.
 */
#include "engine/kqmops.h"

#include "data/dbtables.h"
#include "engine/kqmbind.h"

namespace dbv {

DBV_IMPLEMENT_CLASS(TKQMWorkArea)

namespace {

// Property numbers handed to the engine's SysProp entry point. The guard asks kPropAreaInUse with
// an area number and treats a non-zero answer as that area being in use. krFindIndexForField asks
// kPropOrderCount for the number of orders. krSetoBuffer sets kPropBuffering to 1 or 0.
constexpr uint16_t kPropAreaInUse = 65002;
constexpr uint16_t kPropOrderCount = 3000;
constexpr uint16_t kPropBuffering = 1009;

// The slot of an entry point once the engine is bound (null when it is not, or lacks the name).
template <class Fn>
Fn Slot(Fn TKQMEntryPoints::*member) {
    // isKQMLoaded runs on each call before the member is read, so a slot is only taken from a
    // bound table. Without an engine, every member answers null here.
    return isKQMLoaded() ? KQMEntry().*member : nullptr;
}

// Copies engine text at once (null gives "").
std::string Text(const char* p) { return p ? std::string(p) : std::string(); }

// Only a to z are changed; other bytes, including letters outside ASCII, stay as they are. The
// case folding in krFindIndexForField is therefore ASCII only: "cust_id" becomes "CUST_ID".
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Which dataset steps surround the engine call of a table-level operation.
enum TSteps : unsigned {
    // These are bit flags combined with |. sBrowse | sRefresh is 3 and asks for both steps, while
    // sNone skips both.
    sNone = 0,
    sBrowse = 1,   // CheckBrowseMode, then UpdateCursorPos, before the call
    sRefresh = 2,  // Refresh after the call
};

// Runs call against Table's work area: inside a guard, with the dataset steps asked for.
// Nothing runs (and neutral is the answer) when the guard could not select the table's own area
// or the engine lacks the entry point.
template <class R, class Fn, class Call>
R OnTable(vcl::TTable* Table, Fn TKQMEntryPoints::*member, unsigned steps, R neutral, Call call) {
    // The guard is built first, so its destructor selects the former area again on every way out:
    // the neutral return, a normal return, or an exception from call or from a dataset step.
    TKQMWorkArea guard(Table);
    // The slot is read after the guard's constructor has called isKQMLoaded, so the engine is
    // bound by now if it can be.
    Fn fn = Slot(member);
    // Both checks come before the dataset steps. A table that is not on its engine area is
    // therefore neither put in browse mode nor refreshed.
    if (!guard.OnTable() || !fn) return neutral;
    // CheckBrowseMode runs before UpdateCursorPos, so the engine's cursor is placed on the active
    // record only after the dataset has left any edit state.
    if (steps & sBrowse) {
        Table->CheckBrowseMode();
        Table->UpdateCursorPos();
    }
    // The answer is taken before Refresh, and it is what the caller gets back whatever the refresh
    // does.
    R result = call(fn);
    // Refresh reloads the dataset so it shows the record the engine now stands on. It is skipped
    // for operations that do not move the record pointer.
    if (steps & sRefresh) Table->Refresh();
    return result;
}

// The same for an operation without a result.
template <class Fn, class Call>
void OnTableVoid(vcl::TTable* Table, Fn TKQMEntryPoints::*member, unsigned steps, Call call) {
    // Returning int with a neutral of 0 lets the void form reuse OnTable's guard and steps; the 0
    // is discarded.
    OnTable<int>(Table, member, steps, 0, [&](Fn fn) {
        call(fn);
        return 0;
    });
}

// A plain operation: the entry point on the current area, or neutral.
template <class R, class Fn, class Call>
R Plain(Fn TKQMEntryPoints::*member, R neutral, Call call) {
    Fn fn = Slot(member);
    // R(...) converts the entry point's raw answer, for example an int into int16_t. A null slot
    // answers neutral without calling anything.
    return fn ? R(call(fn)) : neutral;
}

}  // namespace

// ---- the guard ----

TKQMWorkArea::TKQMWorkArea(vcl::TBDEDataSet* Table) {
    // The slots stay null without an engine, so nothing below calls into one then.
    isKQMLoaded();
    // k is read after isKQMLoaded, so its slots are bound when an engine exists. Each slot is
    // still tested before it is called.
    const TKQMEntryPoints& k = KQMEntry();
    // -2 stands for "not determined" until one of the two branches below fills it in.
    savedArea_ = -2;
    // A null table gives area 0, which fails the range test on the next line and is marked
    // invalid.
    area_ = Table ? int(Table->GetHandle()) : 0;
    // Work areas are 1..255. A Handle of 300, for example a platform cursor, is invalid, so the
    // guard never selects it.
    invalid_ = area_ > 255 || area_ < 1;
    // The area is selected only when SysProp reports it in use. Select answers the area that was
    // current, and that becomes savedArea_. In every other case onTable_ stays false, so OnTable
    // skips the call.
    if (!invalid_ && k.SysProp && k.SysProp(kPropAreaInUse, area_) != 0 && k.Select) {
        savedArea_ = k.Select(uint16_t(area_));
        onTable_ = true;
    }
    // Still -2 means nothing was selected. The current area is then asked with a null alias; an
    // answer above 255 counts as no area (0), and a missing WorkArea slot also gives 0.
    if (savedArea_ == -2) {
        savedArea_ = k.WorkArea ? k.WorkArea(nullptr) : 0;
        if (savedArea_ > 255) savedArea_ = 0;
    }
}

TKQMWorkArea::~TKQMWorkArea() {
    const TKQMEntryPoints& k = KQMEntry();
    // A saved area of 0 means there was no current area before the guard, so nothing is selected
    // again.
    if (savedArea_ > 0 && k.Alias) {
        // Only an area that still holds a table is selected again.
        const char* alias = k.Alias(uint16_t(savedArea_));
        // An empty alias means the area holds no table any more, and it is left unselected.
        if (alias && *alias && k.Select) k.Select(uint16_t(savedArea_));
    }
}

bool TKQMWorkArea::SelectAgain(int Area) {
    // Outside 1..255 the area is marked invalid and nothing is selected. savedArea_ is never
    // touched here, so the destructor still restores the area from before the guard.
    invalid_ = Area > 255 || Area < 1;
    if (invalid_) return false;
    // An area not in use leaves onTable_ as it was. An area in use is selected, and onTable_
    // follows whether it is the guard's own: with a guard on area 3, SelectAgain(5) clears it and
    // SelectAgain(3) sets it.
    if (krSysProp(kPropAreaInUse, Area) != 0 && KQMEntry().Select) {
        krSelect(uint16_t(Area));
        onTable_ = Area == area_;
    }
    return true;
}

bool TKQMWorkArea::IndexFlip() {
    // A table that is not in a work area has no order to flip; selecting its number would put
    // the flip on some other area (or none).
    if (area_ < 1 || area_ > 255) return false;
    // krSelect's answer is not kept; the destructor restores savedArea_ regardless.
    krSelect(uint16_t(area_));
    return krIndexFlip();
}

// ---- table-level operations ----

bool krTableSeek(const char* Key, vcl::TTable* Table) {
    // Seek moves the record pointer, so both dataset steps run. The answer is false when the table
    // is not on its area or the engine answered 0.
    return OnTable<bool>(Table, &TKQMEntryPoints::Seek, sBrowse | sRefresh, false,
                         [&](auto fn) { return fn(Key) != 0; });
}

void krTableGo(vcl::TTable* Table, int RecNo) {
    OnTableVoid(Table, &TKQMEntryPoints::Go, sBrowse | sRefresh, [&](auto fn) { fn(RecNo); });
}

void krTableOrderPosSet(vcl::TTable* Table, double Position) {
    OnTableVoid(Table, &TKQMEntryPoints::OrderPosSet, sBrowse | sRefresh, [&](auto fn) { fn(Position); });
}

void krTableReindex(vcl::TTable* Table) {
    OnTableVoid(Table, &TKQMEntryPoints::Reindex, sBrowse | sRefresh, [](auto fn) { fn(); });
}

bool krTableEvalLogical(vcl::TTable* Table, const char* Expr) {
    return OnTable<bool>(Table, &TKQMEntryPoints::EvalLogical, sBrowse | sRefresh, false,
                         [&](auto fn) { return fn(Expr) != 0; });
}

int krTableQueryTest(vcl::TTable* Table, const char* Expr) {
    return OnTable<int>(Table, &TKQMEntryPoints::QueryTest, sBrowse | sRefresh, 0,
                        [&](auto fn) { return fn(Expr); });
}

int krTableQueryRecCount(vcl::TTable* Table) {
    return OnTable<int>(Table, &TKQMEntryPoints::QueryRecCount, sBrowse | sRefresh, 0,
                        [](auto fn) { return fn(); });
}

void krTableDBFilter(vcl::TTable* Table, std::string& S) {
    // Text copies the engine's string inside the call, before the guard selects the former area
    // again.
    S = OnTable<std::string>(Table, &TKQMEntryPoints::DBFilter, sBrowse | sRefresh, std::string(),
                             [](auto fn) { return Text(fn()); });
}

int krTableEvalTest(vcl::TTable* Table, const char* Expr) {
    // Browse step only: the dataset's cursor is synced before the evaluation, and the dataset is
    // not refreshed afterwards.
    return OnTable<int>(Table, &TKQMEntryPoints::EvalTest, sBrowse, 0, [&](auto fn) { return fn(Expr); });
}

int krTableQuery(vcl::TTable* Table, const char* Expr) {
    return OnTable<int>(Table, &TKQMEntryPoints::Query, sBrowse, 0, [&](auto fn) { return fn(Expr); });
}

void krTableTagName(vcl::TTable* Table, int Tag, std::string& S) {
    // sNone: neither dataset step runs; only the guard's area selection surrounds the call.
    S = OnTable<std::string>(Table, &TKQMEntryPoints::TagName, sNone, std::string(),
                             [&](auto fn) { return Text(fn(Tag)); });
}

void krTableIndexKey(vcl::TTable* Table, std::string& S) {
    S = OnTable<std::string>(Table, &TKQMEntryPoints::IndexKey, sNone, std::string(),
                             [](auto fn) { return Text(fn()); });
}

int krTableRecNo(vcl::TTable* Table) {
    return OnTable<int>(Table, &TKQMEntryPoints::RecNo, sNone, 0, [](auto fn) { return fn(); });
}

int krTableRecCount(vcl::TTable* Table) {
    return OnTable<int>(Table, &TKQMEntryPoints::RecCount, sNone, 0, [](auto fn) { return fn(); });
}

int krTableCopyStructureExtended(vcl::TTable* Table, const std::string& FileName) {
    // FileName outlives the call, so c_str() stays valid while the engine reads it.
    return OnTable<int>(Table, &TKQMEntryPoints::CopyStructureExtended, sNone, 0,
                        [&](auto fn) { return fn(FileName.c_str()); });
}

void krTableSetGaugeHook(vcl::TTable* Table, uint32_t Hook) {
    OnTableVoid(Table, &TKQMEntryPoints::SetGaugeHook, sNone, [&](auto fn) { fn(Hook); });
}

void krTableSetPassWord(const char* Password, vcl::TTable* Table) {
    OnTableVoid(Table, &TKQMEntryPoints::SetPassword, sNone, [&](auto fn) { fn(Password); });
}

bool krTableIsEncrypted(const char* Name, vcl::TTable* Table) {
    return OnTable<bool>(Table, &TKQMEntryPoints::IsEncrypted, sNone, false,
                         [&](auto fn) { return fn(Name) != 0; });
}

int krTableIndexOpen(const char* FileName, vcl::TTable* Table) {
    return OnTable<int>(Table, &TKQMEntryPoints::IndexOpen, sNone, 0, [&](auto fn) { return fn(FileName); });
}

void krTableSetMemoBlockSize(vcl::TTable* Table, int Size) {
    OnTableVoid(Table, &TKQMEntryPoints::SetMemoBlockSize, sNone, [&](auto fn) { fn(Size); });
}

void krTablePack(vcl::TTable* Table) {
    OnTableVoid(Table, &TKQMEntryPoints::Pack, sNone, [](auto fn) { fn(); });
}

void krTableRecall(vcl::TTable* Table) {
    OnTableVoid(Table, &TKQMEntryPoints::Recall, sNone, [](auto fn) { fn(); });
}

int krTableCreateFrom(vcl::TTable* Table, int A, int B, int C, int D) {
    return OnTable<int>(Table, &TKQMEntryPoints::CreateFrom, sNone, 0,
                        [&](auto fn) { return fn(A, B, C, D); });
}

bool krTableAppendFrom(vcl::TTable* Table, int A, int B, int C) {
    return OnTable<bool>(Table, &TKQMEntryPoints::AppendFrom, sNone, false,
                         [&](auto fn) { return fn(A, B, C) != 0; });
}

void krTableGetRecord(vcl::TTable* Table, void* Buffer) {
    OnTableVoid(Table, &TKQMEntryPoints::GetRecord, sNone, [&](auto fn) { fn(Buffer); });
}

void krTablePutRecord(vcl::TTable* Table, void* Buffer) {
    OnTableVoid(Table, &TKQMEntryPoints::PutRecord, sNone, [&](auto fn) { fn(Buffer); });
}

int krFindIndexForField(vcl::TTable* Table, const std::string& FieldName) {
    // Without an engine the function answers 0 before any guard is built.
    if (!isKQMLoaded()) return 0;
    TKQMWorkArea guard(Table);
    if (!guard.OnTable()) return 0;
    // SetOrder in the walk below changes the controlling order, so the current one is saved here
    // to be set again at the end.
    const int16_t current = krIndexOrd();
    const std::string wanted = UpperAscii(FieldName);
    // The count comes from the table's own area, which the guard has selected. The orders are
    // numbered 1..n.
    const int n = krSysProp(kPropOrderCount, 0);
    int found = 0;
    // The walk stops at the first match, so with two orders on the same field the lower number
    // wins. With order 1 on "NAME" and order 2 on "CUST_ID", FieldName "cust_id" gives 2 and the
    // loop ends.
    for (int i = 1; i <= n && found == 0; ++i) {
        krSetOrder(i);
        std::string key;
        krIndexKeyField(key);
        if (UpperAscii(key) == wanted) found = i;
    }
    // Runs whether or not a match was found, and before the guard's destructor selects the former
    // area.
    krSetOrder(current);
    return found;
}

// ---- plain operations ----

int krSelect(uint16_t Area) {
    // The neutral -1 sets "no engine" apart from any area number Select could answer.
    return Plain<int>(&TKQMEntryPoints::Select, -1, [&](auto fn) { return fn(Area); });
}
int krWorkArea(const char* Alias) {
    return Plain<int>(&TKQMEntryPoints::WorkArea, 0, [&](auto fn) { return fn(Alias); });
}
int krSysProp(uint16_t Prop, int Value) {
    return Plain<int>(&TKQMEntryPoints::SysProp, 0, [&](auto fn) { return fn(Prop, Value); });
}
// Buffering is set by writing 1 or 0 to the engine property.
void krSetoBuffer(bool On) { krSysProp(kPropBuffering, On ? 1 : 0); }
std::string krAlias(uint16_t Area) {
    return Plain<std::string>(&TKQMEntryPoints::Alias, std::string(), [&](auto fn) { return Text(fn(Area)); });
}
void krIndexKeyField(std::string& S) {
    S = Plain<std::string>(&TKQMEntryPoints::IndexKeyField, std::string(), [](auto fn) { return Text(fn()); });
}
bool krIndexFlip() {
    // The neutral value here is true, unlike the other logical operations.
    return Plain<bool>(&TKQMEntryPoints::IndexFlip, true, [](auto fn) { return fn() != 0; });
}
int16_t krIndexOrd() {
    return Plain<int16_t>(&TKQMEntryPoints::IndexOrd, 0, [](auto fn) { return fn(); });
}
int krSetOrder(int Order) {
    return Plain<int>(&TKQMEntryPoints::SetOrder, 0, [&](auto fn) { return fn(Order); });
}
double krOrderPosGet() {
    return Plain<double>(&TKQMEntryPoints::OrderPosGet, 0.0, [](auto fn) { return fn(); });
}
int krOrderPosSet(double Position) {
    return Plain<int>(&TKQMEntryPoints::OrderPosSet, 0, [&](auto fn) { return fn(Position); });
}
int krOrderRecNo() { return Plain<int>(&TKQMEntryPoints::OrderRecNo, 0, [](auto fn) { return fn(); }); }
int krRecNo() { return Plain<int>(&TKQMEntryPoints::RecNo, 0, [](auto fn) { return fn(); }); }
int krRecCount() { return Plain<int>(&TKQMEntryPoints::RecCount, 0, [](auto fn) { return fn(); }); }
int krCount() { return Plain<int>(&TKQMEntryPoints::Count, 0, [](auto fn) { return fn(); }); }
int krQueryRecCount() { return Plain<int>(&TKQMEntryPoints::QueryRecCount, 0, [](auto fn) { return fn(); }); }
int krSkip(int Count) { return Plain<int>(&TKQMEntryPoints::Skip, 0, [&](auto fn) { return fn(Count); }); }
int krGo(int RecNo) { return Plain<int>(&TKQMEntryPoints::Go, 0, [&](auto fn) { return fn(RecNo); }); }
int krGoTop() { return Plain<int>(&TKQMEntryPoints::GoTop, 0, [](auto fn) { return fn(); }); }
int krClose() { return Plain<int>(&TKQMEntryPoints::Close, 0, [](auto fn) { return fn(); }); }
int krReindex() { return Plain<int>(&TKQMEntryPoints::Reindex, 0, [](auto fn) { return fn(); }); }
int krCreateExec() { return Plain<int>(&TKQMEntryPoints::CreateExec, 0, [](auto fn) { return fn(); }); }
std::string krTagName(int Order) {
    return Plain<std::string>(&TKQMEntryPoints::TagName, std::string(), [&](auto fn) { return Text(fn(Order)); });
}
void krEvalString(const char* Expr, std::string& S) {
    S = Plain<std::string>(&TKQMEntryPoints::EvalString, std::string(), [&](auto fn) { return Text(fn(Expr)); });
}
int krEvalTest(const char* Expr) {
    return Plain<int>(&TKQMEntryPoints::EvalTest, 0, [&](auto fn) { return fn(Expr); });
}
int krQuery(const char* Expr) { return Plain<int>(&TKQMEntryPoints::Query, 0, [&](auto fn) { return fn(Expr); }); }
int krQueryTest(const char* Expr) {
    return Plain<int>(&TKQMEntryPoints::QueryTest, 0, [&](auto fn) { return fn(Expr); });
}
bool krEvalLogical(const char* Expr) {
    return Plain<bool>(&TKQMEntryPoints::EvalLogical, false, [&](auto fn) { return fn(Expr) != 0; });
}
std::string krDBFilter() {
    return Plain<std::string>(&TKQMEntryPoints::DBFilter, std::string(), [](auto fn) { return Text(fn()); });
}
int krSetSoftSeek(bool On) {
    // The flag is passed to the engine as 1 or 0.
    return Plain<int>(&TKQMEntryPoints::SetSoftSeek, 0, [&](auto fn) { return fn(On ? 1 : 0); });
}
int krSetExact(bool On) {
    return Plain<int>(&TKQMEntryPoints::SetExact, 0, [&](auto fn) { return fn(On ? 1 : 0); });
}
int krSetDeleted(bool Hide) {
    return Plain<int>(&TKQMEntryPoints::SetDeleted, 0, [&](auto fn) { return fn(Hide ? -1 : 0); });
}
int16_t krErrorLevel(int Level) {
    return Plain<int16_t>(&TKQMEntryPoints::ErrorLevel, 0, [&](auto fn) { return fn(Level); });
}
int krSetGaugeHook(uint32_t Hook) {
    return Plain<int>(&TKQMEntryPoints::SetGaugeHook, 0, [&](auto fn) { return fn(Hook); });
}
int krSetPassWord(const char* Password) {
    return Plain<int>(&TKQMEntryPoints::SetPassword, 0, [&](auto fn) { return fn(Password); });
}
bool krIsEncrypted(const char* Name) {
    return Plain<bool>(&TKQMEntryPoints::IsEncrypted, false, [&](auto fn) { return fn(Name) != 0; });
}
int krIndexOpen(const char* FileName) {
    return Plain<int>(&TKQMEntryPoints::IndexOpen, 0, [&](auto fn) { return fn(FileName); });
}
int krCopyStructureExtended(const char* FileName) {
    return Plain<int>(&TKQMEntryPoints::CopyStructureExtended, 0, [&](auto fn) { return fn(FileName); });
}
int krCreateNew(int A, int B, int C, int16_t D) {
    return Plain<int>(&TKQMEntryPoints::CreateNew, 0, [&](auto fn) { return fn(A, B, C, D); });
}
int krCreateField(int A, int B, int C, int16_t D) {
    return Plain<int>(&TKQMEntryPoints::CreateField, 0, [&](auto fn) { return fn(A, B, C, D); });
}
int krCreateFrom(int A, int B, int C, int D) {
    return Plain<int>(&TKQMEntryPoints::CreateFrom, 0, [&](auto fn) { return fn(A, B, C, D); });
}
// Calling isKQMLoaded is the whole effect: it binds the engine if it can and answers whether one
// is loaded.
bool krSetStringType() { return isKQMLoaded(); }

}  // namespace dbv
