// The stand-in xBase engine: work areas over the table engine's dBase tables, cursors and
// indexes, behind the C entry points of kqm/kqengine.h. The same source builds every engine
// generation (KQM_GENERATION); a build may leave one entry point out (renamed on the compile
// line) so that hosts can meet an engine that lacks it.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/errors.h"
#include "bde/expr.h"
#include "bde/index.h"

#pragma GCC visibility push(default)
#include "kqm/kqengine.h"
#pragma GCC visibility pop

#ifndef KQM_GENERATION
#define KQM_GENERATION 4
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kAreas = 255;
constexpr uint32_t kWmKeyDown = 0x0100;

struct TArea {
    std::shared_ptr<bde::TDbfTable> table;
    std::unique_ptr<bde::TDbfCursor> cursor;
    std::string alias;
    bool bof = false;
    bool hideDeleted = false;
    std::shared_ptr<bde::TExpr> query;
    std::string queryText;
    uint32_t gaugeHook = 0;
    bool encrypted = false, unlocked = false;
    std::unique_ptr<bde::TDbfRecord> edit;
    bool editNew = false;
    std::unique_ptr<bde::TDbfRecord> scratch;  // decodes records handed in by the host
    int order = 0;
    // A long operation runs on the area (its progress reports may call back into the engine).
    bool busy = false;

    bool Open() const { return table != nullptr; }
};

struct TPendingCreate {
    bool active = false;
    std::string file, alias;
    int level = 4;
    bool open = false;
    std::vector<bde::TDbfFieldDef> fields;
};

struct TEngine {
    std::array<TArea, kAreas + 1> areas;  // [0] unused
    int current = 1;
    int stringType = 1;
    bool exact = false, softSeek = false;
    bool defaultHideDeleted = false;
    int errorLevel = 2;
    int buffering = 0;
    uint32_t memoBlockSize = 512;
    uint32_t globalHook = 0;
    TPendingCreate create;
    std::vector<std::string> atoms{""};
    std::map<std::string, int32_t> atomIds;
    // Text results live here, a few at a time, so one result survives the next call or two.
    std::array<std::string, 8> texts;
    size_t nextText = 0;
    int32_t errorCode = 0;
    std::string errorText;
};

TEngine& E() {
    static TEngine e;
    return e;
}

TArea& Cur() { return E().areas[size_t(E().current)]; }

const char* Text(std::string s) {
    TEngine& e = E();
    std::string& slot = e.texts[e.nextText];
    e.nextText = (e.nextText + 1) % e.texts.size();
    slot = std::move(s);
    return slot.c_str();
}

// Errors of the files themselves (and of opening them) count as fatal.
bool Fatal(int code) {
    int base = code & 0xFF00;
    return base == bde::ERRBASE_CORRUPT || base == bde::ERRBASE_IO || code == bde::DBIERR_NOSUCHFILE ||
           code == bde::DBIERR_BLOBFILEMISSING;
}

void Record(int code, const std::string& text) {
    TEngine& e = E();
    if (e.errorLevel <= 0) return;
    if (e.errorLevel == 1 && !Fatal(code)) return;
    e.errorCode = code;
    e.errorText = text;
}

struct TEngineError {
    int code;
    std::string text;
};
[[noreturn]] void Fail(int code, std::string text) { throw TEngineError{code, std::move(text)}; }

// Runs an entry point's body; anything it throws is recorded and answered with fallback.
template <class R, class F>
R Guarded(R fallback, F&& body) {
    try {
        return body();
    } catch (const TEngineError& x) {
        Record(x.code, x.text);
    } catch (const vcl::EDBEngineError& x) {
        Record(x.ErrorCode(), x.Message());
    } catch (const std::exception& x) {
        Record(KQ_ERR_BADARG, x.what());
    } catch (...) {
        Record(KQ_ERR_BADARG, "Unknown failure");
    }
    return fallback;
}

TArea& Need() {
    TArea& a = Cur();
    if (!a.Open()) Fail(KQ_ERR_NOTABLE, "No table is open in work area " + std::to_string(E().current));
    if (a.busy) Fail(KQ_ERR_BUSY, "Work area " + std::to_string(E().current) + " is busy with a long operation");
    return a;
}

// Marks an area busy for the length of a long operation.
class TBusy {
public:
    explicit TBusy(TArea& a) : a_(a) { a_.busy = true; }
    ~TBusy() { a_.busy = false; }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TArea& a_;
};

// Data reads and writes of an encrypted table wait for its password.
TArea& NeedData() {
    TArea& a = Need();
    if (a.encrypted && !a.unlocked) Fail(KQ_ERR_PASSWORD, "Table " + a.table->Path() + " needs its password");
    return a;
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string AtomText(int32_t atom) {
    TEngine& e = E();
    if (atom <= 0 || size_t(atom) >= e.atoms.size()) Fail(KQ_ERR_BADARG, "Unknown atom " + std::to_string(atom));
    return e.atoms[size_t(atom)];
}

// ---- passwords (a check value beside the table; not secure) ----

std::string PasswordFile(const std::string& table) { return fs::path(table).replace_extension(".KQP").string(); }

std::string CheckValue(const std::string& password) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over a fixed salt and the password
    for (char c : std::string("kqm-stand-in:") + password) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    char b[20];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
    return b;
}

bool ReadCheckValue(const std::string& table, std::string& value) {
    std::ifstream in(PasswordFile(table));
    if (!in) return false;
    std::string tag;
    in >> tag >> value;
    return tag == "KQP1" && value.size() == 16;
}

// ---- positions ----

std::vector<std::shared_ptr<bde::TIndexTag>> Orders(const TArea& a) {
    std::vector<std::shared_ptr<bde::TIndexTag>> out;
    for (const auto& file : a.table->IndexFiles())
        for (const auto& tag : file->Tags()) out.push_back(tag);
    return out;
}

std::shared_ptr<bde::TIndexTag> OrderTag(const TArea& a, int n) {
    if (n <= 0) return nullptr;
    auto all = Orders(a);
    return size_t(n) <= all.size() ? all[size_t(n) - 1] : nullptr;
}

// The xBase position: on a record or at the end, never at the beginning crack.
// An order without records stands at the end with the beginning flag set too.
void Settle(TArea& a) {
    if (a.cursor->Bof() && a.cursor->First() != bde::DBIERR_NONE) {
        a.cursor->SetToEnd();
        a.bof = true;
    }
}

void ApplyVisibility(TArea& a) {
    a.cursor->SetShowDeleted(!a.hideDeleted);
    bde::SetCursorFilter(*a.cursor, a.query);
}

// Puts the area on record rec again (after its order or filter changed), or at the top.
void Restand(TArea& a, uint32_t rec) {
    if (rec == 0 || a.cursor->SetToRecordNo(rec) != bde::DBIERR_NONE || a.cursor->GetKeyNumber() == 0) {
        a.cursor->SetToBegin();
        Settle(a);
    }
}

void SetOrderKeeping(TArea& a, int n) {
    uint32_t rec = a.cursor->RecNo();
    a.cursor->SetOrder(OrderTag(a, n));
    a.order = n;
    a.bof = false;
    Restand(a, rec);
}

void ReadCurrent(TArea& a, bde::TDbfRecord& into) {
    if (a.cursor->OnRecord()) into.Load(a.cursor->RecNo());
    else into.Clear();
}

// ---- progress ----

using TSendMessage = intptr_t (*)(uint32_t, uint32_t, uintptr_t, intptr_t);

uint32_t HookOf(const TArea& a) { return KQM_GENERATION >= 4 ? a.gaugeHook : E().globalHook; }

// The window system's C interface, when the host exports it.
TSendMessage SendMessageEntry() {
    static TSendMessage send = nullptr;
    if (!send) send = reinterpret_cast<TSendMessage>(dlsym(RTLD_DEFAULT, "dbv_win_send_message"));
    return send;
}

bde::TProgressCallback Gauge(const TArea& a) {
    uint32_t hook = HookOf(a);
    if (!hook) return {};
    return [hook, last = -1](int percent, const std::string&) mutable {
        if (percent < 1 || percent > 100 || percent == last) return true;
        last = percent;
        if (TSendMessage send = SendMessageEntry())
            send(hook, kWmKeyDown, uintptr_t((65536 - percent) % 65536), 0);
        return true;
    };
}

// ---- expressions ----

std::unique_ptr<bde::TExpr> Compile(TArea& a, const char* expr) {
    if (!expr) Fail(KQ_ERR_BADARG, "No expression");
    return bde::TExpr::Compile(expr, *a.table);
}

int TypeCode(bde::TExprType t) {
    switch (t) {
        case bde::TExprType::Character: return KQ_TYPE_CHARACTER;
        case bde::TExprType::Numeric: return KQ_TYPE_NUMERIC;
        case bde::TExprType::Logical: return KQ_TYPE_LOGICAL;
        case bde::TExprType::Date: return KQ_TYPE_DATE;
    }
    return KQ_TYPE_INVALID;
}

std::string NumberText(double x, const bde::TExprTypeInfo& info) {
    char b[64];
    if (info.Length > 0) std::snprintf(b, sizeof b, "%*.*f", info.Length, info.Decimals, x);
    else std::snprintf(b, sizeof b, "%.10g", x);
    return b;
}

// ---- creation helpers ----

void CheckAliasFree(const std::string& alias, int except) {
    for (int i = 1; i <= kAreas; ++i)
        if (i != except && E().areas[size_t(i)].Open() && Upper(E().areas[size_t(i)].alias) == Upper(alias))
            Fail(KQ_ERR_ALIASUSED, "Alias " + alias + " is already in use in work area " + std::to_string(i));
}

void CloseArea(TArea& a) {
    a.edit.reset();
    a.scratch.reset();
    a.cursor.reset();
    a.table.reset();
    a.alias.clear();
    a.query.reset();
    a.queryText.clear();
    a.bof = false;
    a.order = 0;
    a.encrypted = a.unlocked = false;
    a.gaugeHook = 0;
}

int32_t UseIn(int area, const std::string& path, const std::string& aliasIn, int32_t flags) {
    TArea& a = E().areas[size_t(area)];
    if (a.busy) Fail(KQ_ERR_BUSY, "Work area " + std::to_string(area) + " is busy with a long operation");
    std::string alias = aliasIn.empty() ? Upper(fs::path(path).stem().string()) : aliasIn;
    CheckAliasFree(alias, area);
    bde::TDbfOpenOptions o;
    o.Exclusive = (flags & KQ_OPEN_EXCLUSIVE) != 0;
    o.ReadOnly = (flags & KQ_OPEN_READONLY) != 0;
    auto table = bde::TDbfTable::Open(path, o);
    CloseArea(a);
    a.table = std::move(table);
    a.cursor = std::make_unique<bde::TDbfCursor>(a.table);
    a.scratch = std::make_unique<bde::TDbfRecord>(a.table);
    a.alias = alias;
    a.hideDeleted = E().defaultHideDeleted;
    std::string check;
    a.encrypted = ReadCheckValue(a.table->Path(), check);
    ApplyVisibility(a);
    a.cursor->SetToBegin();
    Settle(a);
    return area;
}

std::vector<bde::TDbfFieldDef> StructureFrom(const std::string& path) {
    bde::TDbfOpenOptions o;
    o.ReadOnly = true;
    auto t = bde::TDbfTable::Open(path, o);
    int fName = t->FieldIndex("FIELD_NAME"), fType = t->FieldIndex("FIELD_TYPE"), fLen = t->FieldIndex("FIELD_LEN"),
        fDec = t->FieldIndex("FIELD_DEC");
    if (fName < 0 || fType < 0 || fLen < 0) Fail(KQ_ERR_BADARG, path + " is not a structure-extended table");
    std::vector<bde::TDbfFieldDef> defs;
    bde::TDbfRecord r(t);
    for (uint32_t n = 1; n <= t->RecordCount(); ++n) {
        r.Load(n);
        if (r.Deleted()) continue;
        bde::TDbfFieldDef d;
        d.Name = r.GetText(fName);
        std::string type = r.GetText(fType);
        d.Type = type.empty() ? 'C' : char(std::toupper(static_cast<unsigned char>(type[0])));
        d.Length = int(r.GetNumber(fLen).value_or(0));
        d.Decimals = fDec >= 0 ? int(r.GetNumber(fDec).value_or(0)) : 0;
        defs.push_back(d);
    }
    if (defs.empty()) Fail(KQ_ERR_BADARG, path + " describes no fields");
    return defs;
}

void CreateTable(const std::string& file, const std::vector<bde::TDbfFieldDef>& fields, int level) {
    bde::TDbfCreateOptions o;
    o.Level = level == 3 ? 3 : 4;
    o.MemoBlockSize = E().memoBlockSize;
    bde::TDbfTable::Create(file, fields, o);
}

bool SeekIn(TArea& a, const char* keyText) {
    auto tag = a.cursor->GetOrder();
    if (!tag) Fail(KQ_ERR_NOORDER, "A seek needs an order");
    if (!keyText) Fail(KQ_ERR_BADARG, "No key");
    std::string key = tag->EncodeText(keyText);
    bool character = tag->GetKeyType() == bde::TKeyType::Character;
    if (character && E().exact && int(key.size()) < tag->GetKeyLength()) key.resize(size_t(tag->GetKeyLength()), ' ');
    using M = bde::TDbfCursor::TSeekMode;
    M mode = E().softSeek ? M::Soft : (character && !E().exact ? M::Partial : M::Exact);
    if (mode == M::Exact && character && int(key.size()) < tag->GetKeyLength())
        key.resize(size_t(tag->GetKeyLength()), ' ');
    a.bof = false;
    bde::DBIResult r = a.cursor->Seek(key, mode);
    if (a.cursor->Bof()) a.cursor->SetToEnd();
    return r == bde::DBIERR_NONE;
}

}  // namespace

extern "C" {

int32_t kq_SetStringType(int32_t value) {
    int32_t old = E().stringType;
    E().stringType = value;
    return old;
}

uint16_t kq_Select(uint16_t area) {
    TEngine& e = E();
    uint16_t old = uint16_t(e.current);
    if (area == 0) {
        for (int i = 1; i <= kAreas; ++i)
            if (!e.areas[size_t(i)].Open()) {
                e.current = i;
                break;
            }
    } else if (area <= kAreas) {
        e.current = area;
    } else {
        Record(KQ_ERR_BADAREA, "No work area " + std::to_string(area));
    }
    return old;
}

int32_t kq_WorkArea(const char* alias) {
    if (!alias || !*alias) return E().current;
    std::string want = Upper(alias);
    for (int i = 1; i <= kAreas; ++i)
        if (E().areas[size_t(i)].Open() && Upper(E().areas[size_t(i)].alias) == want) return i;
    return 0;
}

int32_t kq_SysProp(uint16_t prop, int32_t value) {
    return Guarded<int32_t>(0, [&]() -> int32_t {
        switch (prop) {
            case KQ_PROP_AREA_IN_USE:
                return value >= 1 && value <= kAreas && E().areas[size_t(value)].Open() ? 1 : 0;
            case KQ_PROP_ORDER_COUNT: return Cur().Open() ? int32_t(Orders(Cur()).size()) : 0;
            case KQ_PROP_BUFFERING: {
                int32_t old = E().buffering;
                E().buffering = value ? 1 : 0;
                return old;
            }
            default: return 0;
        }
    });
}

const char* kq_Alias(uint16_t area) {
    int n = area == 0 ? E().current : area;
    if (n > kAreas) return Text("");
    return Text(E().areas[size_t(n)].alias);
}

const char* kq_IndexKeyField(void) {
    return Guarded<const char*>("", [] {
        TArea& a = Need();
        auto tag = a.cursor->GetOrder();
        if (!tag) return Text("");
        // The first identifier of the key that names a field (not a function).
        const std::string& x = tag->GetDef().Expression;
        for (size_t i = 0; i < x.size();) {
            unsigned char c = static_cast<unsigned char>(x[i]);
            if (c == '"' || c == '\'') {
                size_t end = x.find(char(c), i + 1);
                i = end == std::string::npos ? x.size() : end + 1;
                continue;
            }
            if (std::isalpha(c) || c == '_') {
                size_t j = i;
                while (j < x.size() && (std::isalnum(static_cast<unsigned char>(x[j])) || x[j] == '_')) ++j;
                std::string word = x.substr(i, j - i);
                size_t k = j;
                while (k < x.size() && x[k] == ' ') ++k;
                bool call = k < x.size() && x[k] == '(';
                bool aliased = k + 1 < x.size() && x[k] == '-' && x[k + 1] == '>';
                int f = a.table->FieldIndex(word);
                if (!call && !aliased && f >= 0) return Text(a.table->Fields()[size_t(f)].Name);
                i = j;
                continue;
            }
            ++i;
        }
        return Text("");
    });
}

int32_t kq_IndexFlip(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = Need();
        uint32_t rec = a.cursor->RecNo();
        a.cursor->SetFlipped(!a.cursor->GetFlipped());
        a.bof = false;
        Restand(a, rec);
        return 1;
    });
}

int16_t kq_IndexOrd(void) { return Cur().Open() ? int16_t(Cur().order) : 0; }

double kq_OrderPosGet(void) {
    return Guarded<double>(0.0, [] {
        TArea& a = Need();
        if (a.cursor->Eof()) return 1.0;
        return a.cursor->GetRelativePosition();
    });
}

int32_t kq_OrderRecNo(void) {
    return Guarded<int32_t>(0, [] { return int32_t(Need().cursor->GetKeyNumber()); });
}

int32_t kq_RecNo(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = Need();
        return a.cursor->OnRecord() ? int32_t(a.cursor->RecNo()) : int32_t(a.table->RecordCount() + 1);
    });
}

int32_t kq_Skip(int32_t count) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = Need();
        a.bof = false;
        int32_t moved = 0;
        for (; count > 0; --count) {
            // Stepping off the last record onto the end counts as a move (xBase's end record).
            bool on = a.cursor->OnRecord();
            if (a.cursor->Next() != bde::DBIERR_NONE) {
                a.cursor->SetToEnd();
                if (on) ++moved;
                break;
            }
            ++moved;
        }
        for (; count < 0; ++count, --moved)
            if (a.cursor->Prior() != bde::DBIERR_NONE) {
                // Before the first record: back on the first, with the beginning flag.
                a.cursor->SetToBegin();
                Settle(a);
                a.bof = true;
                break;
            }
        return moved;
    });
}

int32_t kq_RecCount(void) {
    return Guarded<int32_t>(0, [] { return int32_t(Need().table->RecordCount()); });
}

int32_t kq_OrderPosSet(double position) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = Need();
        a.bof = false;
        if (!std::isfinite(position)) Fail(KQ_ERR_BADARG, "Position is not a number");
        bde::DBIResult r = a.cursor->SetRelativePosition(position);
        if (!a.cursor->OnRecord()) {
            a.cursor->SetToBegin();
            Settle(a);
        }
        return r == bde::DBIERR_NONE && a.cursor->OnRecord() ? 1 : 0;
    });
}

int32_t kq_Go(int32_t recNo) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = Need();
        if (recNo < 1 || uint32_t(recNo) > a.table->RecordCount())
            Fail(KQ_ERR_BADARG, "No record " + std::to_string(recNo));
        bde::TDbfCursor saved = *a.cursor;
        bde::DBIResult r = a.cursor->SetToRecordNo(uint32_t(recNo));
        if (r != bde::DBIERR_NONE || (a.cursor->GetOrder() && a.cursor->GetKeyNumber() == 0)) {
            *a.cursor = saved;
            Fail(bde::DBIERR_KEYORRECDELETED, "Record " + std::to_string(recNo) + " is not shown");
        }
        a.bof = false;
        return 1;
    });
}

int32_t kq_SetOrder(int32_t order) {
    return Guarded<int32_t>(-1, [&] {
        TArea& a = Need();
        if (order < 0 || size_t(order) > Orders(a).size()) Fail(KQ_ERR_NOORDER, "No order " + std::to_string(order));
        int32_t old = a.order;
        SetOrderKeeping(a, order);
        return old;
    });
}

int32_t kq_Close(void) {
    if (!Cur().Open()) return 0;
    if (Cur().busy) {
        Record(KQ_ERR_BUSY, "Work area " + std::to_string(E().current) + " is busy with a long operation");
        return 0;
    }
    CloseArea(Cur());
    return 1;
}

int32_t kq_CreateNew(int32_t fileAtom, int32_t aliasAtom, int32_t level, int16_t open) {
    return Guarded<int32_t>(0, [&] {
        TPendingCreate c;
        c.file = AtomText(fileAtom);
        if (c.file.empty()) Fail(KQ_ERR_BADARG, "No file name");
        c.alias = aliasAtom ? AtomText(aliasAtom) : std::string();
        c.level = level == 0 ? 4 : level;
        if (c.level != 3 && c.level != 4) Fail(KQ_ERR_BADARG, "Level " + std::to_string(level) + " is not 3 or 4");
        c.open = open != 0;
        c.active = true;
        E().create = std::move(c);
        return 1;
    });
}

int32_t kq_CreateField(int32_t nameAtom, int32_t type, int32_t length, int16_t decimals) {
    return Guarded<int32_t>(0, [&] {
        TPendingCreate& c = E().create;
        if (!c.active) Fail(KQ_ERR_BADARG, "No table is being created");
        if (!std::strchr("CNFDLM", char(type)) || type == 0) Fail(bde::DBIERR_INVALIDFLDTYPE, "Unknown field type");
        bde::TDbfFieldDef d;
        d.Name = AtomText(nameAtom);
        d.Type = char(type);
        d.Length = length;
        d.Decimals = decimals;
        c.fields.push_back(d);
        return 1;
    });
}

int32_t kq_CreateExec(void) {
    return Guarded<int32_t>(0, [] {
        TPendingCreate c = std::move(E().create);
        E().create = {};
        if (!c.active) Fail(KQ_ERR_BADARG, "No table is being created");
        CreateTable(c.file, c.fields, c.level);
        if (c.open) UseIn(E().current, c.file, c.alias, 0);
        return 1;
    });
}

int32_t kq_SetGaugeHook(uint32_t hwnd) {
    uint32_t& slot = KQM_GENERATION >= 4 ? Cur().gaugeHook : E().globalHook;
    uint32_t old = slot;
    slot = hwnd;
    return int32_t(old);
}

int32_t kq_SetPassword(const char* password) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = Need();
        std::string stored;
        if (!a.encrypted || !ReadCheckValue(a.table->Path(), stored)) return 1;
        if (stored != CheckValue(password ? password : "")) {
            a.unlocked = false;
            Fail(KQ_ERR_PASSWORD, "Wrong password for " + a.table->Path());
        }
        a.unlocked = true;
        return 1;
    });
}

uint8_t kq_IsEncrypted(const char* name) {
    return Guarded<uint8_t>(0, [&]() -> uint8_t {
        std::string value;
        if (!name || !*name) return Cur().Open() && Cur().encrypted ? 1 : 0;
        return ReadCheckValue(name, value) ? 1 : 0;
    });
}

int32_t kq_IndexOpen(const char* fileName) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = Need();
        if (!fileName || !*fileName) Fail(KQ_ERR_BADARG, "No index file name");
        fs::path p(fileName);
        if (!p.has_parent_path()) p = fs::path(a.table->Path()).parent_path() / p;
        a.table->OpenNdx(p.string());
        return int32_t(Orders(a).size());
    });
}

int32_t kq_CopyStructureExtended(const char* fileName) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = Need();
        if (!fileName || !*fileName) Fail(KQ_ERR_BADARG, "No file name");
        std::vector<bde::TDbfFieldDef> defs{{"FIELD_NAME", 'C', 10, 0},
                                            {"FIELD_TYPE", 'C', 1, 0},
                                            {"FIELD_LEN", 'N', 3, 0},
                                            {"FIELD_DEC", 'N', 3, 0}};
        bde::TDbfCreateOptions o;
        o.Level = 3;
        bde::TDbfTable::Create(fileName, defs, o);
        bde::TDbfOpenOptions oo;
        oo.Exclusive = true;
        auto t = bde::TDbfTable::Open(fileName, oo);
        t->BeginBatch();
        for (const auto& f : a.table->Fields()) {
            if (f.Hidden) continue;
            bde::TDbfRecord r(t);
            r.SetText(0, f.Name);
            r.SetText(1, std::string(1, f.Type));
            r.SetNumber(2, f.Length);
            r.SetNumber(3, f.Decimals);
            t->Post(r);
        }
        t->EndBatch();
        return 1;
    });
}

int32_t kq_Reindex(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = Need();
        uint32_t rec = a.cursor->RecNo();
        int order = a.order;
        bool flipped = a.cursor->GetFlipped();
        {
            TBusy busy(a);
            a.table->Reindex(Gauge(a));
        }
        a.cursor->SetOrder(OrderTag(a, order));
        a.cursor->SetFlipped(flipped);
        Restand(a, rec);
        return 1;
    });
}

int32_t kq_EvalTest(const char* expr) {
    return Guarded<int32_t>(KQ_TYPE_INVALID, [&] { return TypeCode(Compile(Need(), expr)->GetResultType().Type); });
}

int32_t kq_Query(const char* expr) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = Need();
        if (!expr) Fail(KQ_ERR_BADARG, "No expression");
        std::string text = expr;
        std::shared_ptr<bde::TExpr> q;
        if (text.find_first_not_of(' ') != std::string::npos) {
            q = Compile(a, expr);
            if (q->GetResultType().Type != bde::TExprType::Logical)
                Fail(bde::DBIERR_INVALIDEXPR, "A filter must be a logical expression: " + text);
        } else {
            text.clear();
        }
        uint32_t rec = a.cursor->RecNo();
        a.query = q;
        a.queryText = text;
        ApplyVisibility(a);
        a.bof = false;
        Restand(a, rec);
        return 1;
    });
}

int32_t kq_QueryTest(const char* expr) {
    return Guarded<int32_t>(-1, [&] {
        TArea& a = Need();
        auto q = Compile(a, expr);
        if (q->GetResultType().Type != bde::TExprType::Logical) return -1;
        auto tag = a.cursor->GetOrder();
        if (!tag) return 0;
        auto key = bde::TExpr::Compile(tag->GetDef().Expression, *a.table);
        switch (q->PlanWithIndex(*key).Use) {
            case bde::TIndexUse::Full: return 2;
            case bde::TIndexUse::Partial: return 1;
            default: return 0;
        }
    });
}

int32_t kq_QueryRecCount(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = Need();
        bde::TDbfCursor walk(a.table);
        walk.SetShowDeleted(!a.hideDeleted);
        bde::SetCursorFilter(walk, a.query);
        return int32_t(walk.ExactRecordCount());
    });
}

int32_t kq_Count(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = Need();
        if (!a.cursor->GetOrder()) return int32_t(a.cursor->ExactRecordCount());
        // Every key of the order shows when nothing hides records: its key count answers.
        if (!a.hideDeleted && !a.query) return int32_t(a.cursor->GetKeyCount());
        bde::TDbfCursor walk = *a.cursor;
        walk.SetToBegin();
        int32_t n = 0;
        while (walk.Next() == bde::DBIERR_NONE) ++n;
        return n;
    });
}

uint8_t kq_EvalLogical(const char* expr) {
    return Guarded<uint8_t>(0, [&]() -> uint8_t {
        TArea& a = NeedData();
        auto x = Compile(a, expr);
        bde::TDbfRecord r(a.table);
        ReadCurrent(a, r);
        return x->Matches(r.Data(), r.RecNo()) ? 1 : 0;
    });
}

const char* kq_DBFilter(void) { return Text(Cur().Open() ? Cur().queryText : std::string()); }

int32_t kq_GoTop(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = Need();
        a.bof = false;
        a.cursor->SetToBegin();
        Settle(a);
        return 1;
    });
}

int32_t kq_SetMemoBlockSize(int32_t size) {
    if (size < 64 || size > 32768 || size % 64 != 0) {
        Record(KQ_ERR_BADARG, "Memo block size " + std::to_string(size) + " is not a multiple of 64 from 64 to 32768");
        return 0;
    }
    int32_t old = int32_t(E().memoBlockSize);
    E().memoBlockSize = uint32_t(size);
    return old;
}

int32_t kq_Pack(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = Need();
        if (a.encrypted && !a.unlocked) NeedData();
        int order = a.order;
        {
            TBusy busy(a);
            a.table->Pack(Gauge(a));
        }
        a.cursor->SetOrder(OrderTag(a, order));
        a.bof = false;
        a.cursor->SetToBegin();
        Settle(a);
        return 1;
    });
}

int32_t kq_CreateFrom(int32_t fileAtom, int32_t structureAtom, int32_t aliasAtom, int32_t open) {
    return Guarded<int32_t>(0, [&] {
        std::string file = AtomText(fileAtom), source = AtomText(structureAtom);
        std::string alias = aliasAtom ? AtomText(aliasAtom) : std::string();
        CreateTable(file, StructureFrom(source), 4);
        if (open) UseIn(E().current, file, alias, 0);
        return 1;
    });
}

int32_t kq_AppendFrom(int32_t sourceAtom, int32_t forAtom, int32_t flags) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = NeedData();
        if (a.table->ReadOnly()) Fail(bde::DBIERR_TABLEREADONLY, "Table " + a.table->Path() + " is read-only");
        std::string sourcePath = AtomText(sourceAtom);
        bde::TDbfOpenOptions o;
        o.ReadOnly = true;
        auto src = bde::TDbfTable::Open(sourcePath, o);
        std::string check;
        if (ReadCheckValue(src->Path(), check)) Fail(KQ_ERR_PASSWORD, "Table " + sourcePath + " needs its password");
        std::unique_ptr<bde::TExpr> cond;
        if (forAtom) {
            cond = bde::TExpr::Compile(AtomText(forAtom), *src);
            if (cond->GetResultType().Type != bde::TExprType::Logical)
                Fail(bde::DBIERR_INVALIDEXPR, "A FOR condition must be a logical expression");
        }
        // Fields of the same name; values go over as text (memos as their text).
        std::vector<std::pair<int, int>> pairs;
        for (int i = 0; i < a.table->FieldCount(); ++i) {
            const auto& f = a.table->Fields()[size_t(i)];
            if (f.Hidden || f.Kind == bde::TDbfFieldKind::Unsupported) continue;
            int s = src->FieldIndex(f.Name);
            if (s >= 0 && src->Fields()[size_t(s)].Kind != bde::TDbfFieldKind::Unsupported) pairs.emplace_back(i, s);
        }
        auto progress = Gauge(a);
        uint32_t total = src->RecordCount();
        bde::TDbfRecord in(src);
        TBusy busy(a);
        a.table->BeginBatch();
        try {
            for (uint32_t n = 1; n <= total; ++n) {
                in.Load(n);
                if (in.Deleted() && !(flags & KQ_APPEND_DELETED)) continue;
                if (cond && !cond->Matches(in.Data(), n)) continue;
                bde::TDbfRecord out(a.table);
                for (auto [d, s] : pairs) {
                    if (a.table->Fields()[size_t(d)].Kind == bde::TDbfFieldKind::Memo) out.SetMemo(d, in.GetMemo(s));
                    else out.SetText(d, in.GetText(s));
                }
                if (in.Deleted()) out.Data()[0] = '*';
                a.table->Post(out);
                if (progress) progress(int(uint64_t(n) * 100 / total), "Appending");
            }
        } catch (...) {
            a.table->EndBatch();
            throw;
        }
        a.table->EndBatch();
        return 1;
    });
}

int32_t kq_GetRecord(void* buffer) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = NeedData();
        if (!buffer) Fail(KQ_ERR_BADARG, "No buffer");
        if (!a.cursor->OnRecord()) Fail(bde::DBIERR_EOF, "No current record");
        a.table->ReadRecord(a.cursor->RecNo(), static_cast<uint8_t*>(buffer));
        return 1;
    });
}

int32_t kq_PutRecord(const void* buffer) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = NeedData();
        if (!buffer) Fail(KQ_ERR_BADARG, "No buffer");
        const uint8_t* b = static_cast<const uint8_t*>(buffer);
        if (b[0] != ' ' && b[0] != '*') Fail(KQ_ERR_BADARG, "The record's deletion byte must be ' ' or '*'");
        // A buffer read from another record carries that record's memo pointers: those memos
        // are written anew, so that two records never share blocks (freeing one record's old
        // blocks on its next memo edit would take the other's text).
        bool over = a.cursor->OnRecord();
        bde::TDbfRecord rec(a.table);
        std::vector<uint32_t> own(size_t(a.table->FieldCount()), 0);
        if (over) {
            rec.Load(a.cursor->RecNo());
            for (int i = 0; i < a.table->FieldCount(); ++i)
                if (a.table->Fields()[size_t(i)].Kind == bde::TDbfFieldKind::Memo) own[size_t(i)] = rec.MemoBlock(i);
        }
        std::memcpy(rec.Data(), b, rec.Size());
        for (int i = 0; i < a.table->FieldCount(); ++i) {
            if (a.table->Fields()[size_t(i)].Kind != bde::TDbfFieldKind::Memo) continue;
            uint32_t block = rec.MemoBlock(i);
            if (block != 0 && block != own[size_t(i)]) rec.SetMemoRaw(i, a.table->ReadMemo(block));
        }
        uint32_t n = a.table->Post(rec);
        if (!over) a.cursor->SetToRecordNo(n);
        return 1;
    });
}

int32_t kq_SetDeleted(int32_t flag) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = Cur();
        if (a.Open()) Need();
        bool& slot = a.Open() ? a.hideDeleted : E().defaultHideDeleted;
        int32_t old = slot ? -1 : 0;
        slot = flag != 0;
        // The area stays where it is (on a record hidden now, until it moves).
        if (a.Open()) ApplyVisibility(a);
        return old;
    });
}

int32_t kq_Recall(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = NeedData();
        if (!a.cursor->OnRecord()) Fail(bde::DBIERR_EOF, "No current record");
        a.cursor->Undelete();
        return 1;
    });
}

int16_t kq_ErrorLevel(int32_t level) {
    int16_t old = int16_t(E().errorLevel);
    E().errorLevel = std::clamp(level, 0, 2);
    E().errorCode = 0;
    E().errorText.clear();
    return old;
}

const char* kq_TagName(int32_t order) {
    return Guarded<const char*>("", [&] {
        auto tag = OrderTag(Need(), order);
        return Text(tag ? tag->GetName() : std::string());
    });
}

const char* kq_EvalString(const char* expr) {
    return Guarded<const char*>("", [&] {
        TArea& a = NeedData();
        auto x = Compile(a, expr);
        bde::TDbfRecord r(a.table);
        ReadCurrent(a, r);
        const bde::TExprValue& v = x->Evaluate(r.Data(), r.RecNo());
        switch (v.Type) {
            case bde::TExprType::Character: return Text(v.Text);
            case bde::TExprType::Numeric: return Text(NumberText(v.Number, x->GetResultType()));
            case bde::TExprType::Logical: return Text(v.Logical ? "T" : "F");
            case bde::TExprType::Date: {
                if (v.Julian == 0) return Text("        ");
                bde::TDbfDate d = bde::DateOfJulian(v.Julian);
                char b[16];
                std::snprintf(b, sizeof b, "%04d%02d%02d", d.Year, d.Month, d.Day);
                return Text(b);
            }
        }
        return Text("");
    });
}

const char* kq_IndexKey(void) {
    return Guarded<const char*>("", [] {
        auto tag = Need().cursor->GetOrder();
        return Text(tag ? tag->GetDef().Expression : std::string());
    });
}

uint8_t kq_Seek(const char* key) {
    return Guarded<uint8_t>(0, [&]() -> uint8_t { return SeekIn(NeedData(), key) ? 1 : 0; });
}

int32_t kq_SetExact(int32_t flag) {
    int32_t old = E().exact;
    E().exact = (flag & 0xFF) != 0;
    return old;
}

int32_t kq_SetSoftSeek(int32_t flag) {
    int32_t old = E().softSeek;
    E().softSeek = (flag & 0xFF) != 0;
    return old;
}

// ---- further entry points ----

int32_t kq_Use(const char* path, const char* alias, int32_t flags) {
    return Guarded<int32_t>(0, [&] {
        if (!path || !*path) Fail(KQ_ERR_BADARG, "No table name");
        return UseIn(E().current, path, alias ? alias : "", flags);
    });
}

int32_t kq_Atom(const char* text) {
    if (!text) return 0;
    TEngine& e = E();
    auto it = e.atomIds.find(text);
    if (it != e.atomIds.end()) return it->second;
    e.atoms.emplace_back(text);
    int32_t id = int32_t(e.atoms.size() - 1);
    e.atomIds.emplace(text, id);
    return id;
}

int32_t kq_GoBottom(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = Need();
        a.bof = false;
        if (a.cursor->Last() != bde::DBIERR_NONE) a.cursor->SetToEnd();
        return 1;
    });
}

uint8_t kq_Eof(void) { return Cur().Open() && !Cur().cursor->OnRecord() ? 1 : 0; }

uint8_t kq_Bof(void) { return Cur().Open() && Cur().bof ? 1 : 0; }

uint8_t kq_Deleted(void) {
    return Guarded<uint8_t>(0, []() -> uint8_t {
        TArea& a = Need();
        return a.cursor->OnRecord() && a.table->IsDeleted(a.cursor->RecNo()) ? 1 : 0;
    });
}

int32_t kq_Delete(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = NeedData();
        if (!a.cursor->OnRecord()) Fail(bde::DBIERR_EOF, "No current record");
        a.cursor->Delete();
        return 1;
    });
}

int32_t kq_Refresh(void) {
    return Guarded<int32_t>(0, [] { return int32_t(Need().table->Refresh()); });
}

int32_t kq_Zap(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = NeedData();
        a.table->Zap();
        a.bof = false;
        a.cursor->SetToEnd();
        return 1;
    });
}

int32_t kq_RecSize(void) {
    return Guarded<int32_t>(0, [] { return int32_t(Need().table->RecordLength()); });
}

int32_t kq_FieldCount(void) {
    return Guarded<int32_t>(0, [] { return int32_t(Need().table->FieldCount()); });
}

namespace {
const bde::TDbfFieldDesc& FieldOf(TArea& a, int32_t field) {
    if (field < 1 || field > a.table->FieldCount()) Fail(KQ_ERR_BADARG, "No field " + std::to_string(field));
    return a.table->Fields()[size_t(field) - 1];
}
}  // namespace

const char* kq_FieldName(int32_t field) {
    return Guarded<const char*>("", [&] { return Text(FieldOf(Need(), field).Name); });
}
int32_t kq_FieldType(int32_t field) {
    return Guarded<int32_t>(0, [&] { return int32_t(FieldOf(Need(), field).Type); });
}
int32_t kq_FieldLen(int32_t field) {
    return Guarded<int32_t>(0, [&] { return int32_t(FieldOf(Need(), field).Length); });
}
int32_t kq_FieldDec(int32_t field) {
    return Guarded<int32_t>(0, [&] { return int32_t(FieldOf(Need(), field).Decimals); });
}

const char* kq_FieldGet(int32_t field, const void* record) {
    return Guarded<const char*>("", [&] {
        TArea& a = NeedData();
        FieldOf(a, field);
        int i = field - 1;
        if (!record) {
            if (a.edit) return Text(a.edit->GetText(i));
            bde::TDbfRecord r(a.table);
            ReadCurrent(a, r);
            return Text(r.GetText(i));
        }
        std::memcpy(a.scratch->Data(), record, a.scratch->Size());
        return Text(a.scratch->GetText(i));
    });
}

int32_t kq_EditBegin(int32_t append) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = NeedData();
        if (a.table->ReadOnly()) Fail(bde::DBIERR_TABLEREADONLY, "Table " + a.table->Path() + " is read-only");
        auto r = std::make_unique<bde::TDbfRecord>(a.table);
        if (!append) {
            if (!a.cursor->OnRecord()) Fail(bde::DBIERR_EOF, "No current record");
            r->Load(a.cursor->RecNo());
        }
        a.edit = std::move(r);
        a.editNew = append != 0;
        return 1;
    });
}

int32_t kq_FieldPut(int32_t field, const char* text) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = NeedData();
        if (!a.edit) Fail(KQ_ERR_NOEDIT, "No record is being edited");
        const auto& f = FieldOf(a, field);
        std::string value = text ? text : "";
        if (f.Kind == bde::TDbfFieldKind::Memo) a.edit->SetMemo(field - 1, value);
        else a.edit->SetText(field - 1, value);
        return 1;
    });
}

int32_t kq_EditRecord(void* buffer) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = NeedData();
        if (!a.edit) Fail(KQ_ERR_NOEDIT, "No record is being edited");
        if (!buffer) Fail(KQ_ERR_BADARG, "No buffer");
        std::memcpy(buffer, a.edit->Data(), a.edit->Size());
        return 1;
    });
}

int32_t kq_EditPost(void) {
    return Guarded<int32_t>(0, [] {
        TArea& a = NeedData();
        if (!a.edit) Fail(KQ_ERR_NOEDIT, "No record is being edited");
        if (a.editNew) a.cursor->Append(*a.edit);
        else if (a.cursor->OnRecord() && a.cursor->RecNo() == a.edit->RecNo()) a.cursor->Modify(*a.edit);
        else a.table->Post(*a.edit);  // the area moved meanwhile: the record it was read from
        a.edit.reset();
        a.bof = false;
        return 1;
    });
}

int32_t kq_EditCancel(void) {
    if (!Cur().Open() || !Cur().edit) return 0;
    Cur().edit.reset();
    return 1;
}

const char* kq_TagExpr(int32_t order) {
    return Guarded<const char*>("", [&] {
        auto tag = OrderTag(Need(), order);
        return Text(tag ? tag->GetDef().Expression : std::string());
    });
}

int32_t kq_TagFlags(int32_t order) {
    return Guarded<int32_t>(0, [&] {
        auto tag = OrderTag(Need(), order);
        if (!tag) return 0;
        const bde::TIndexTagDef& d = tag->GetDef();
        return (d.Unique ? KQ_TAG_UNIQUE : 0) | (d.Descending ? KQ_TAG_DESCENDING : 0) |
               (d.ForCondition.empty() ? 0 : KQ_TAG_FOR);
    });
}

int32_t kq_Encrypt(const char* password) {
    return Guarded<int32_t>(0, [&] {
        TArea& a = NeedData();
        std::string file = PasswordFile(a.table->Path());
        if (!password || !*password) {
            std::error_code ec;
            fs::remove(file, ec);
            if (ec) Fail(bde::DBIERR_WRITEERR, "Cannot remove " + file + ": " + ec.message());
            a.encrypted = a.unlocked = false;
            return 1;
        }
        std::string tmp = file + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << "KQP1 " << CheckValue(password) << "\n";
            if (!out.flush()) Fail(bde::DBIERR_WRITEERR, "Cannot write " + tmp);
        }
        std::error_code ec;
        fs::rename(tmp, file, ec);
        if (ec) Fail(bde::DBIERR_WRITEERR, "Cannot write " + file + ": " + ec.message());
        a.encrypted = true;
        a.unlocked = true;
        return 1;
    });
}

int32_t kq_ErrorCode(void) { return E().errorCode; }
const char* kq_ErrorText(void) { return Text(E().errorText); }

}  // extern "C"
