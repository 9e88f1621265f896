/*
 * Helpers for the components, several of which read tables and datasets. Some classify a TTable as
 * one kind or another by its type, the low word of its handle and its name. Others read record
 * numbers, counts and memo text through a dataset's cursor, choosing between the xBase engine's
 * own cursor and a platform cursor. A control's bounds and alignment are saved to and restored
 * from an INI file, under sections named after the control. Further helpers find data sources on
 * an owner and on the data modules, work on names and strings, and resolve a table's directory
 * from its database name or alias. The rest paint button faces, nudge controls inside their
 * parent, and hand the engine's progress hook to an owner's active tables.
 */
#include "engine/krutils.h"

#include <algorithm>
#include <vector>

#include "bde/dbi.h"
#include "classes/inifiles.h"
#include "classes/lists.h"
#include "controls/controls.h"
#include "controls/forms.h"
#include "data/dbtables.h"
#include "data/session.h"
#include "engine/kqmops.h"
#include "rtl/sysutils.h"

namespace dbv {

using namespace vcl;

// The order of both tables follows the TAlignment ordinals: left, right, center.
const uint16_t DrawTextAlignments[3] = {DT_LEFT, DT_RIGHT, DT_CENTER};
const uint16_t SetTextAlignments[3] = {0 /* TA_LEFT */, 2 /* TA_RIGHT */, 6 /* TA_CENTER */};

// ---- table kinds ----

namespace {
// Only the low 16 bits of a handle are compared. A handle of 0x00010003 has low word 3 and counts
// as an xBase work area, while 256 or above counts as a platform cursor.
uint16_t LowWord(int32_t handle) { return uint16_t(uint32_t(handle) & 0xFFFF); }

// The name-based tests below need both a database name and a table name.
bool HasNames(TTable* t) { return t && !t->GetDatabaseName().empty() && !t->GetTableName().empty(); }
}  // namespace

bool krIsHalcyra(TTable* Table) {
    try {
        if (!Table) return false;
        // Type ordinals beyond ttASCII count as this kind without the handle being looked at. Any
        // exception raised while reading the type or the handle answers false.
        if (int(Table->GetTableType()) > int(ttASCII)) return true;
        return Table->GetTableType() == ttDefault && LowWord(Table->GetHandle()) < 255;
    } catch (...) {
        return false;
    }
}

bool krIsParadox(TTable* Table) {
    if (!HasNames(Table)) return false;
    if (Table->GetTableType() == ttParadox) return true;
    // The appended space lets ".DB" match only before a space or at the end: "CUST.DB" becomes
    // "CUST.DB " and matches, while "CUST.DBF " does not.
    return Table->GetTableType() == ttDefault &&
           (UpperCase(Table->GetTableName()) + " ").find(".DB ") != std::string::npos;
}

bool krIsDbase(TTable* Table) {
    if (!HasNames(Table)) return false;
    if (Table->GetTableType() == ttDBase) return true;
    // For ttDefault this needs a platform cursor handle (low word above 255) and ".DBF" anywhere
    // in the upper-cased name.
    return Table->GetTableType() == ttDefault && LowWord(Table->GetHandle()) > 255 &&
           UpperCase(Table->GetTableName()).find(".DBF") != std::string::npos;
}

// ---- records ----

namespace {
TDataCursor* OpenCursor(TBDEDataSet* ds) {
    // A null dataset raises here. CheckActive checks that the dataset is open before its cursor is
    // handed out.
    if (!ds) throw EDatabaseError("No dataset");
    ds->CheckActive();
    return ds->Cursor();
}

// A dataset handle that is an engine cursor of the platform (not a work area of the xBase
// engine, whose handles are 1..255).
bool IsEngineCursor(TBDEDataSet* ds) { return LowWord(ds->GetHandle()) >= 256; }
}  // namespace

int krGetRecNo(TBDEDataSet* DataSet) {
    TDataCursor* cursor = OpenCursor(DataSet);
    // dBase cursors number records physically (flag 0), Paradox cursors by sequence (flag 1).
    const bool engine = IsEngineCursor(DataSet);
    const bde::hDBICur h = bde::hDBICur(DataSet->GetHandle());
    int seqNums = 0;
    // Cursor properties are read only for platform cursors; for an xBase work area seqNums stays
    // 0.
    if (engine) {
        bde::CURProps props;
        bde::Check(bde::DbiGetCursorProps(h, props));
        seqNums = props.iSeqNums;
    }
    // Puts the underlying cursor on the dataset's active record before it is read.
    DataSet->UpdateCursorPos();
    int result = 0;
    // At EOF the answer is the record count: 120 records give 120. A platform cursor with seqNums
    // other than 0 or 1 falls through every branch and answers 0.
    if (DataSet->GetEOF()) {
        result = DataSet->GetRecordCount();
    } else if (!engine) {
        // A dataset with a cursor of its own (the xBase engine's table) numbers physically.
        result = int(cursor->RecNo());
    } else if (seqNums == 0 || seqNums == 1) {
        // The physical number needs no record properties: asking for them also counts the
        // record's place among the shown ones, a walk over the whole table when deleted
        // records are hidden.
        bde::RECProps rec;
        // For seqNums 0 no record properties are requested, and the physical number is taken from
        // the cursor on the next line.
        const bde::DBIResult rc = bde::DbiGetRecord(h, bde::dbiNOLOCK, nullptr, seqNums == 0 ? nullptr : &rec);
        if (seqNums == 0) rec.iPhyRecNum = cursor->RecNo();
        if (rc == bde::DBIERR_EOF) {
            // A record being appended stands on the crack after the last record: it counts as
            // the end, as at EOF, instead of raising out of a data-change notification.
            result = DataSet->GetRecordCount();
        } else if (rc != bde::DBIERR_BOF) {
            // At BOF the result stays 0. Any other error code raises through Check.
            bde::Check(rc);
            result = int(seqNums == 0 ? rec.iPhyRecNum : rec.iSeqNum);
        }
    }
    // Reached on every return that does not raise, so the dataset knows the cursor may have moved.
    DataSet->CursorPosChanged();
    return result;
}

int krRecordCount(TBDEDataSet* DataSet) {
    if (!DataSet || !DataSet->Cursor()) return 0;
    try {
        // A null dataset or cursor, or any std::exception from the count, answers 0.
        return int(DataSet->Cursor()->RecordCount(false));
    } catch (const std::exception&) {
        return 0;
    }
}

void krGetMemoDisplay(TField* Field, std::string& Text) {
    // Cleared first, so every return without a value leaves Text empty.
    Text.clear();
    auto* ds = Field ? dynamic_cast<TBDEDataSet*>(Field->GetDataSet()) : nullptr;
    TDataCursor* cursor = OpenCursor(ds);
    // The buffer is released on every path, also when a step below raises.
    std::vector<char> record(size_t(std::max(1, cursor->RecordSize())), '\0');
    const TDataSetState st = ds->GetState();
    // The cursor is synced only in browse, edit and insert states; in any other state the record
    // is read wherever the cursor stands.
    if (st == dsBrowse || st == dsEdit || st == dsInsert) ds->UpdateCursorPos();
    if (int rc = cursor->Current(record.data()))
        throw EDBEngineError(rc, "Could not read the current record");
    Variant value;
    // When GetField answers false, Text stays empty.
    if (!cursor->GetField(Field->GetFieldNo(), record.data(), value)) return;
    std::string bytes = VarToStr(value);
    // The text is cut to 255 bytes: a memo of 300 characters shows its first 255.
    if (bytes.size() > 255) bytes.resize(255);
    Text = std::move(bytes);
}

// ---- INI persistence ----

void krSetINIFileName(const std::string& Value, std::string& Target) {
    // A name without an extension gets ".INI": "Settings" gives "Settings.INI", "Settings.cfg"
    // stays unchanged, and an empty name stays empty.
    if (!Value.empty() && ExtractFileExt(Value).empty())
        Target = Value + ".INI";
    else
        Target = Value;
}

void krWinDir(std::string& Dir) { Dir = IncludeTrailingPathDelimiter(SystemDirectory()); }

namespace {
// Each name is used both as the suffix of the section and as the key: control "Panel1" stores Left
// under section "Panel1Left", key "Left".
const char* const kBoundsKeys[] = {"Left", "Top", "Width", "Height"};
}

bool krLoadFromIni(TControl* Control, const std::string& FileName) {
    if (!Control || FileName.empty()) return false;
    // The file is opened where it was found, so the test and the read never disagree about
    // which file is meant (a bare name lives in the system directory for both).
    std::string path = ResolveInSystemDirectory(FileName);
    // When the resolved path does not exist, the name is tried in the system directory from
    // krWinDir; when that fails too, nothing is read and the answer is false.
    if (!FileExists(path)) {
        std::string dir;
        krWinDir(dir);
        path = dir + FileName;
        if (!FileExists(path)) return false;
    }
    auto ini = MakeOwned<TIniFile>(path);
    const std::string& name = Control->GetName();
    // The current values are the defaults, so a key missing from the file keeps that bound
    // unchanged.
    int v[4] = {Control->GetLeft(), Control->GetTop(), Control->GetWidth(), Control->GetHeight()};
    for (int i = 0; i < 4; ++i) v[i] = ini->ReadInteger(name + kBoundsKeys[i], kBoundsKeys[i], v[i]);
    // All four bounds are applied in one call.
    Control->SetBounds(v[0], v[1], v[2], v[3]);
    const int align = ini->ReadInteger(name + "Align", "Align", int(Control->GetAlign()));
    // An ordinal outside the alignments (a damaged file) leaves the alignment as it is.
    if (align >= int(alNone) && align <= int(alClient)) Control->SetAlign(TAlign(align));
    return true;
}

bool krSaveToIni(TControl* Control, const std::string& FileName) {
    if (!Control || FileName.empty()) return false;
    try {
        // The file is written at FileName as given, without the system-directory lookup that
        // loading does.
        auto ini = MakeOwned<TIniFile>(FileName);
        const std::string& name = Control->GetName();
        // The alignment is stored as its ordinal, which loading checks against alNone..alClient.
        const int v[5] = {Control->GetLeft(), Control->GetTop(), Control->GetWidth(),
                          Control->GetHeight(), int(Control->GetAlign())};
        for (int i = 0; i < 4; ++i) ini->WriteInteger(name + kBoundsKeys[i], kBoundsKeys[i], v[i]);
        ini->WriteInteger(name + "Align", "Align", v[4]);
        // Written here so a failure is seen; freeing does not report it a second time.
        ini->UpdateFile();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- data-source discovery ----

TDataSource* krNextDataSource(TComponent* Owner, int Index) {
    TDataSource* last = nullptr;
    int seen = 0;
    // Data sources are counted from 0 in component order, first on Owner and then on each data
    // module. The one at Index is answered; when Index runs past the count, the last source seen
    // is answered, or null when there is none. With DS1 and DS2 on Owner and DS3 on a module,
    // Index 1 gives DS2 and Index 5 gives DS3.
    auto walk = [&](TComponent* container) -> TDataSource* {
        for (int i = 0; i < container->ComponentCount(); ++i)
            if (auto* ds = dynamic_cast<TDataSource*>(container->Components(i))) {
                if (seen++ == Index) return ds;
                last = ds;
            }
        return nullptr;
    };
    if (Owner)
        if (TDataSource* ds = walk(Owner)) return ds;
    for (TDataModule* dm : DataModules()) {
        if (dm == Owner) continue;  // already counted
        if (TDataSource* ds = walk(dm)) return ds;
    }
    return last;
}

TDataSource* krFirstDataSource(TComponent* Component) {
    // Only a form is searched; any other component, and null, answers null.
    if (!dynamic_cast<TCustomForm*>(Component)) return nullptr;
    return krNextDataSource(Component, 0);
}

TDataSource* krUnusedDataSource(TComponent* Owner, TComponent* Self,
                                const std::function<TDataSource*(TComponent*)>& SourceOf) {
    auto taken = [&](TDataSource* ds) {
        for (int i = 0; i < Owner->ComponentCount(); ++i) {
            TComponent* other = Owner->Components(i);
            if (other != Self && SourceOf(other) == ds) return true;
        }
        return false;
    };
    TDataSource* ds = krFirstDataSource(Owner);
    // The walk starts from the first source and moves on while another component of Owner,
    // according to SourceOf, already uses the current one. If DS1 is taken and DS2 is free, the
    // answer is DS2. When every source is taken, the last one tried is answered.
    for (int i = 1; ds && taken(ds); ++i) {
        TDataSource* next = krNextDataSource(Owner, i);
        // next == ds happens once i passes the count, because krNextDataSource then keeps
        // answering the last source.
        if (!next || next == ds) break;
        ds = next;
    }
    return ds;
}

// ---- names and strings ----

bool krValueMatch(const std::string& List, const std::string& Value) {
    // The answer is true when a name taken from List by ExtractFieldName matches Value regardless
    // of case; an empty List answers false.
    int pos = 1;
    while (pos <= int(List.size()))
        if (SameText(ExtractFieldName(List, pos), Value)) return true;
    return false;
}

void krAllTrim(const std::string& S, std::string& Result) {
    // Only spaces are trimmed, not tabs: "  ab " gives "ab", and a string of only spaces gives "".
    const size_t b = S.find_first_not_of(' ');
    if (b == std::string::npos) {
        Result.clear();
        return;
    }
    const size_t e = S.find_last_not_of(' ');
    Result = S.substr(b, e - b + 1);
}

bool TryName(const std::string& Name, TComponent* Owner) {
    // The answer is true when no component of Owner has Name, compared without case; a null owner
    // accepts any name.
    if (!Owner) return true;
    for (int i = 0; i < Owner->ComponentCount(); ++i)
        if (SameText(Owner->Components(i)->GetName(), Name)) return false;
    return true;
}

void UniqueName(TComponent* Component, std::string& Name) {
    std::string base = Component->ClassName();
    // One leading T or t is dropped from the class name. TButton yields Button1, then Button2 and
    // so on until a free name is found; without an owner the name is Button1.
    if (!base.empty() && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
    TComponent* owner = Component->Owner();
    for (int i = 1;; ++i) {
        Name = base + std::to_string(i);
        if (!owner || TryName(Name, owner)) return;
    }
}

// ---- table paths ----

namespace {
// The database name without trailing separators.
std::string StrippedDatabaseName(TTable* Table) {
    // Trailing separators are removed: "C:\Data\" becomes "C:\Data".
    std::string s = Table->GetDatabaseName();
    while (!s.empty() && IsPathDelimiter(s.back())) s.pop_back();
    return s;
}

std::string DirectoryOf(const std::string& s) {
    // A value with a path part is taken as the directory itself; any other value is treated as an
    // alias and resolved through the session.
    if (HasPathPart(s)) return s;
    std::string path;
    GetAliasPath(s, path);
    return path;
}
}  // namespace

void GetTablePath(TTable* Table, std::string& Path) {
    const std::string s = StrippedDatabaseName(Table);
    // An empty database name gives an empty path.
    Path = s.empty() ? std::string() : DirectoryOf(s);
}

void GetFullTableName(TTable* Table, std::string& FullName) {
    const std::string s = StrippedDatabaseName(Table);
    if (s.empty()) {
        FullName = Table->GetTableName();
        return;
    }
    std::string dir = DirectoryOf(s);
    // A directory without separators of its own ("C:") takes the backslash.
    if (dir.find_first_of("/\\") == std::string::npos) dir += '\\';
    FullName = JoinPath(dir, Table->GetTableName());
}

void GetAliasPath(const std::string& Alias, std::string& Path) {
    auto params = MakeOwned<TStringList>();
    Session()->GetAliasParams(Alias, params.get());
    const std::string line = params->Strings(0);
    // The path is the text after the first five characters of the alias's first parameter line: a
    // line "PATH=C:\DATA" gives "C:\DATA", and a line of five characters or fewer gives "".
    Path = line.size() > 5 ? line.substr(5) : std::string();
}

// ---- drawing and layout ----

int GetMinFontHeight(TFont* Font) {
    const int sys = GetSystemFontMetrics().tmHeight;
    const int own = Font->Metrics().tmHeight;
    // A quarter of the smaller of the two heights is added: system font 16 and own font 13 give 13
    // + 13 / 4 = 16.
    return own + std::min(sys, own) / 4;
}

TRect krDrawButtonFace(TCanvas* Canvas, const TRect& Client, int BevelWidth, TkrButtonStyle Style,
                       bool IsRounded, bool IsDown, bool IsFocused) {
    TRect r = Client;
    if (Style == bsWin32) {
        Canvas->GetBrush()->SetStyle(bsSolid);
        Canvas->GetBrush()->SetColor(clBtnFace);
        Canvas->FillRect(r);
        if (IsDown) {
            // Frame3D moves r inward by its width, so the second frame is drawn inside the first;
            // the colour pairs swap between the down and up looks.
            Canvas->Frame3D(r, clBtnShadow, clBtnHighlight, 1);
            Canvas->Frame3D(r, clWindowFrame, clBtnShadow, 1);
        } else {
            Canvas->Frame3D(r, clBtnShadow, clWindowFrame, 1);
            Canvas->Frame3D(r, clBtnHighlight, clBtnShadow, 1);
        }
    } else {
        Canvas->GetPen()->SetColor(clWindowFrame);
        Canvas->GetPen()->SetStyle(psSolid);
        Canvas->GetBrush()->SetStyle(bsSolid);
        Canvas->GetBrush()->SetColor(clBtnFace);
        Canvas->Rectangle(r);
        if (IsRounded) {
            // The four corner pixels are painted in the face colour so the outline looks rounded.
            Canvas->SetPixels(r.Left, r.Top, clBtnFace);
            Canvas->SetPixels(r.Left, r.Bottom - 1, clBtnFace);
            Canvas->SetPixels(r.Right - 1, r.Top, clBtnFace);
            Canvas->SetPixels(r.Right - 1, r.Bottom - 1, clBtnFace);
        }
        if (IsFocused) {
            InflateRect(r, -1, -1);
            Canvas->GetBrush()->SetStyle(bsClear);
            Canvas->Rectangle(r);
        }
        // The inset steps past the outline, so the bevel or shadow lies inside it.
        InflateRect(r, -1, -1);
        if (!IsDown) {
            Canvas->Frame3D(r, clBtnHighlight, clBtnShadow, BevelWidth);
        } else {
            Canvas->GetPen()->SetColor(clBtnShadow);
            // When down, the shadow is drawn only along the left and top edges.
            Canvas->Polyline({Point(r.Left, r.Bottom - 1), Point(r.Left, r.Top), Point(r.Right, r.Top)});
        }
    }
    TRect result = Client;
    // The returned area is Client shrunk by BevelWidth and moved by 1,1 when down. For Client
    // 0,0,75,25 with BevelWidth 2, pressed, it is 3,3,74,24.
    InflateRect(result, -BevelWidth, -BevelWidth);
    if (IsDown) OffsetRect(result, 1, 1);
    return result;
}

void krMoveInsideParent(TControl* Control, int DX, int DY) {
    TWinControl* parent = Control->GetParent();
    if (!parent) return;
    const TRect client = parent->GetClientRect();
    // A negative position becomes 0, and a position that would overflow is pulled back: with room
    // 200 and size 50, 170 becomes 150.
    auto clamp = [](int pos, int size, int room) { return pos < 0 ? 0 : pos + size > room ? room - size : pos; };
    // Only an axis with a non-zero step is set.
    if (DY != 0) Control->SetTop(clamp(Control->GetTop() + DY, Control->GetHeight(), client.Height()));
    if (DX != 0) Control->SetLeft(clamp(Control->GetLeft() + DX, Control->GetWidth(), client.Width()));
}

void krCheckAvoidance(TControl* Control, int X, int Y) {
    const int w = Control->GetWidth(), h = Control->GetHeight();
    int dx = 0, dy = 0;
    // The point is first matched against the middle third of an edge, so the control moves 1 pixel
    // straight away from that edge. Otherwise it moves diagonally away from the quadrant the point
    // lies in. For w = 90 the middle third is 30..60: X = 45 with Y = h - 1 moves it up.
    const bool midX = w / 3 <= X && X <= w - w / 3;
    const bool midY = h / 3 <= Y && Y <= h - h / 3;
    if (midX && Y == h - 1)
        dy = -1;
    else if (midX && Y == 0)
        dy = 1;
    else if (X == 0 && midY)
        dx = 1;
    else if (X == w - 1 && midY)
        dx = -1;
    else if (X <= w / 2 && Y <= h / 2)
        dx = 1, dy = 1;
    else if (X > w / 2 && Y <= h / 2)
        dx = -1, dy = 1;
    else if (X <= w / 2)
        dx = 1, dy = -1;
    else
        dx = -1, dy = -1;
    // The control moves by at most one pixel on each axis and keeps its size.
    Control->SetBounds(Control->GetLeft() + dx, Control->GetTop() + dy, w, h);
}

// ---- engine progress hooks ----

void krHookGauge(uint32_t Hook, TComponent* Owner) {
    // With a null owner nothing is done.
    if (!Owner) return;
    // Every active table, engine table or not: the operation itself leaves others alone.
    for (int i = 0; i < Owner->ComponentCount(); ++i)
        if (auto* t = dynamic_cast<TTable*>(Owner->Components(i)); t && t->GetActive())
            krTableSetGaugeHook(t, Hook);
}

// Hook 0 removes the hook.
void krUNHookGauge(TComponent* Owner) { krHookGauge(0, Owner); }

}  // namespace dbv
