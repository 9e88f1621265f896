// The cursor-level call facade over the dBase engine (bde/dbi.h).
#include "bde/dbi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "bde/expr.h"
#include "bde/index.h"
#include "bde/osfile.h"
#include "bde/paradox.h"
#include <dlfcn.h>
#include <sys/stat.h>
#include <stdlib.h>

#include "classes/registry.h"
#include "rtl/sysutils.h"

namespace bde {

// The registry key and value under which RegisterInstalled records the engine's directory; DbiInit
// and Start both write to them.
const char* const kEngineRegistryKey = "SOFTWARE\\DBVantor\\Table Engine";
const char* const kEngineRegistryValue = "DLLPATH";

namespace {

// Record locks are one-byte locks of the table file far past its data, one byte per record:
// they belong to one open of the file, so they hold against other cursors of this process and
// against other processes alike.
constexpr uint64_t kRecordLockBase = 0x40000000;

// ---- the handle pool ----

struct TPool {
    // Every handle given out and not yet freed, mapped to the kind passed to NewHandle. NewHandle
    // consults it so a counter that has wrapped round never hands out a handle that is still live.
    std::unordered_map<uint32_t, int> live;  // handle -> kind
    // The next candidate handle. It starts at 0x100, so no handle ever has a value below 0x100 in
    // its low 16 bits.
    uint32_t next = 0x100;
};
// The engine's tables live to the end of the process (never destroyed), so datasets and
// sessions freed during exit can still close their handles.
TPool& Pool() {
    // Allocated on first use and never deleted, so the pool exists whatever the order of static
    // initialisation and still exists while other objects are destroyed at exit.
    static TPool& p = *new TPool;
    return p;
}

// Kinds stored with each live handle. Foreign handles are made for callers through DbiNewHandle;
// the others belong to the engine's own objects.
enum TKind { kSession = 1, kDatabase, kCursor, kFilter, kForeign };

// Hands out the next free handle, skipping values that break the rules below. For example, next =
// 0x0001FFFF is returned, and the following call sees 0x00020000. Its low 16 bits are below 0x100,
// so next jumps to 0x00020100 and that value is returned instead.
uint32_t NewHandle(int kind) {
    TPool& p = Pool();
    for (;;) {
        uint32_t h = p.next++;
        // Past 0x7FFFFFFF the counter starts again at 0x100, so a handle read as a signed 32-bit
        // number is always positive.
        if (h > 0x7FFFFFFFu) {  // positive as a signed 32-bit value
            p.next = 0x100;
            continue;
        }
        // Keeps the high bits and lifts the low 16 bits to 0x100. Handles therefore step over each
        // block of values 0..0xFF in the low half.
        if ((h & 0xFFFFu) < 0x100u) {  // never a work-area number in the low 16 bits
            p.next = (h & 0x7FFF0000u) | 0x100u;
            continue;
        }
        // After a wrap the counter can meet a handle that is still live; it moves on to the next
        // candidate.
        if (p.live.count(h)) continue;
        p.live[h] = kind;
        return h;
    }
}
// Erasing a handle that is not live does nothing, so freeing twice is harmless to the pool.
void FreeHandle(uint32_t h) { Pool().live.erase(h); }

// ---- the last failure ----

struct TLastError {
    // The code of the last call that failed through Fail. Returns that skip Fail, such as
    // DBIERR_BOF from a cursor step, leave it unchanged.
    DBIResult code = 0;
    std::string message;
};
// Created on first use and never destroyed, like the pool and the engine.
TLastError& LastError() {
    static TLastError& e = *new TLastError;
    return e;
}

// Records the failure for DbiGetErrorInfo and Check and returns the code, so a call can end with
// "return Fail(...)". An empty message takes the standard text of the code.
DBIResult Fail(DBIResult code, std::string message = {}) {
    LastError() = {code, message.empty() ? ErrorText(code) : std::move(message)};
    return code;
}

// Runs a call body: engine errors become their codes, other failures a code of their own.
template <class F>
DBIResult Guard(F&& body) {
    // Runs the body and turns exceptions into result codes. The handlers are tried in order, so an
    // EDBEngineError keeps its own code and message. Any other EDatabaseError reports
    // DBIERR_INVALIDPARAM. Anything matched by none of these handlers propagates to the caller.
    try {
        return body();
    } catch (const vcl::EDBEngineError& e) {
        return Fail(e.ErrorCode(), e.what());
    } catch (const vcl::EDatabaseError& e) {
        return Fail(DBIERR_INVALIDPARAM, e.what());
    } catch (const std::bad_alloc&) {
        // bad_alloc is matched before std::exception so the message is a fixed text, built without
        // depending on what the exception reports.
        return Fail(DBIERR_INTERNAL, "Out of memory");
    } catch (const std::exception& e) {
        return Fail(DBIERR_INTERNAL, e.what());
    }
}

// ---- progress ----

struct TCallback {
    // Opaque value passed back to the callback on every call.
    uintptr_t clientData = 0;
    // Optional caller buffer that receives the progress descriptor; null means a local descriptor
    // is passed instead.
    void* buf = nullptr;
    uint16_t bufLen = 0;
    pfDBICallBack fn = nullptr;
};

// A TProgressCallback over a registration: fills the caller's descriptor, calls, and stops the
// operation when the answer is cbrABORT.
TProgressCallback ProgressOf(const TCallback* cb) {
    // No registration, or one without a function, gives an empty std::function. Callers test that
    // with "if (progress ...)" and then skip every report.
    if (!cb || !cb->fn) return {};
    // The registration is copied into the lambda. A later DbiRegisterCallBack therefore does not
    // change the callback of an operation already running.
    TCallback c = *cb;
    return [c](int percent, const std::string& message) {
        CBPROGRESSDesc d;
        // Out-of-range values are clamped. An unknown -5 is reported as -1, and 150 is reported as
        // 100.
        d.iPercentDone = int16_t(std::clamp(percent, -1, 100));
        // At most sizeof szMsg - 1 bytes of the message are copied, so a longer message is cut
        // short.
        std::strncpy(d.szMsg, message.c_str(), sizeof d.szMsg - 1);
        void* info = &d;
        // The descriptor goes into the caller's buffer only when that buffer is large enough.
        // Otherwise the callback receives the address of the local descriptor, which is valid only
        // during the call.
        if (c.buf && c.bufLen >= sizeof d) {
            std::memcpy(c.buf, &d, sizeof d);
            info = c.buf;
        }
        // Any answer other than cbrABORT lets the operation go on.
        return c.fn(cbGENPROGRESS, c.clientData, info) != cbrABORT;
    };
}

// ---- sessions, aliases ----

struct TAlias {
    // Name is matched without regard to case everywhere. Driver is "STANDARD" for aliases made by
    // DbiAddAlias, and is set from DEFAULT DRIVER for aliases read from the file.
    std::string Name, Driver;
    std::vector<std::string> Params;  // "PATH=dir" first
    // True when the alias is in the engine's configuration list and is written by DbiCfgSave.
    bool Persistent = false;
};

// A session owns aliases, the handles of the databases opened in it, and a session-wide progress
// registration. Cursors without one of their own fall back to this registration.
struct TSessionObj {
    hDBISes handle = 0;
    std::string name, privateDir, netDir;
    std::vector<TAlias> aliases;
    std::vector<hDBIDb> databases;
    TCallback progress;
};

// dir is the resolved directory, without trailing separators. cursors lists the cursors opened
// through this database so that closing the database closes them.
struct TDatabaseObj {
    hDBIDb handle = 0;
    hDBISes session = 0;
    std::string name, dir;
    std::vector<hDBICur> cursors;
};

// A filter holds either a compiled expression or a caller function with its client data. Inactive
// filters are kept with their handles but are not applied.
struct TFilterObj {
    hDBIFilter handle = 0;
    std::shared_ptr<TExpr> expr;
    pfGENFilter fn = nullptr;
    uintptr_t clientData = 0;
    bool active = true;
};

// An open blob is an in-memory copy of the field's bytes. changed marks edits that the next insert
// or modify of the same buffer must write.
struct TBlobObj {
    std::string bytes;
    bool writable = false;
    bool changed = false;
};

// A cursor is either a dBase cursor, with table and cursor set, or a Paradox cursor, with px set
// and cursor null. Every call branches on px before touching the other members.
struct TCursorObj {
    hDBICur handle = 0;
    hDBIDb db = 0;
    std::shared_ptr<TDbfTable> table;
    std::unique_ptr<TDbfCursor> cursor;
    // A Paradox table instead: the cursor stands on sequence number pxAt (pxOn), or at the
    // crack after it (pxAt 0: the beginning; pxEof: the end).
    std::shared_ptr<TPxTable> px;
    // A rank counted from 1 in the cursor's order. 0 is the crack before the first record.
    uint32_t pxAt = 0;
    bool pxOn = false, pxEof = false;
    // The order: -1 the table's own (key order when keyed), else a secondary index; pxAt is
    // the rank in it. A range keeps its bounds as key bytes.
    int pxIndex = -1;
    // Range bounds as key bytes of the key order; an absent bound leaves that side open.
    std::optional<std::string> pxLow, pxHigh;
    bool pxLowIncl = true, pxHighIncl = true;
    // Reusable record buffer for filter tests and bookmarks, so they avoid an allocation per
    // record.
    std::vector<uint8_t> pxScratch;
    std::vector<TFilterObj> filters;
    // Open blobs, keyed by the caller's record buffer address and the zero-based field number. The
    // same field can therefore be open on several buffers at once.
    std::map<std::pair<const uint8_t*, int>, TBlobObj> blobs;
    // Records this cursor holds locked. These are dBase record numbers, or Paradox sequence
    // numbers, never ranks.
    std::vector<uint32_t> locks;
    // Opened on the first record lock and closed with the cursor. Its byte locks last as long as
    // this open.
    std::unique_ptr<TOsFile> lockFile;  // the open that holds record locks
    TCallback progress;
    // True when the cursor's own registration has a function. ProgressFor then prefers it over the
    // session's.
    bool hasProgress = false;
    // Whether a range is set. It is reported in the cursor properties and cleared on a switch of
    // index.
    bool ranged = false;
    std::string tableName;
    DBIOpenMode openMode = dbiREADWRITE;
    DBIShareMode shareMode = dbiOPENSHARED;
    // How many records an exact count walks between two progress reports. It is never below 1.
    uint32_t countStep = 1000;
};

// The whole engine state of the process. Sessions own databases by handle, and databases own
// cursors by handle.
struct TEngine {
    bool started = false;
    // defaultSession is never closed. current is what a session handle of 0 means and falls back
    // to the default when its session closes.
    hDBISes defaultSession = 0, current = 0;
    std::vector<std::unique_ptr<TSessionObj>> sessions;
    std::unordered_map<uint32_t, std::unique_ptr<TDatabaseObj>> databases;
    std::unordered_map<uint32_t, std::unique_ptr<TCursorObj>> cursors;
    // The aliases of the configuration file as read at start, changed by persistent aliases and
    // written back by DbiCfgSave.
    std::vector<TAlias> cfgAliases;  // as the configuration file holds them
};
// Never destroyed, so cursors and databases closed during process exit still find their maps.
TEngine& Engine() {
    static TEngine& e = *new TEngine;
    return e;
}

// A name with a slash, backslash or colon is taken as a directory; any other name is looked up as
// an alias. "./data" is a directory, "data" is an alias.
bool IsDirectoryName(const std::string& name) {
    return name.find_first_of("/\\:") != std::string::npos;
}

// ---- the configuration file: [ALIAS] sections of KEY=value lines, "DEFAULT DRIVER" among them ----

std::vector<TAlias> ReadCfg() {
    // Parses the file line by line. Each "[NAME]" starts an alias, and each KEY=value line after
    // it becomes a parameter of that alias.
    std::vector<TAlias> out;
    std::string text;
    try {
        // A missing file simply gives no aliases.
        if (!vcl::FileExists(CfgFileName())) return out;
        text = vcl::ReadFileBytes(CfgFileName());
    } catch (const std::exception&) {
        return out;  // an unreadable file gives no aliases; saving reports the failure
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = vcl::Trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // Empty lines and lines starting with ';' are comments.
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            // A section starts an alias with driver STANDARD, marked persistent because it came
            // from the file.
            out.push_back({line.substr(1, line.size() - 2), "STANDARD", {}, true});
            continue;
        }
        // Key lines before the first section belong to no alias and are dropped.
        if (out.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Keys are stored upper-cased and trimmed, so "path = /data" becomes "PATH=/data".
        std::string key = vcl::UpperCase(vcl::Trim(line.substr(0, eq)));
        std::string value = vcl::Trim(line.substr(eq + 1));
        // DEFAULT DRIVER also sets the alias's Driver, and it is kept among the parameters like
        // any other key.
        if (key == "DEFAULT DRIVER") out.back().Driver = value;
        out.back().Params.push_back(key + "=" + value);
    }
    return out;
}

// Adds each configured alias the session lacks. A session alias with the same name, compared
// without case, is kept, so the session's own definitions win.
void LoadCfgAliases(TSessionObj& s) {
    for (const TAlias& a : Engine().cfgAliases) {
        auto it = std::find_if(s.aliases.begin(), s.aliases.end(),
                               [&](const TAlias& x) { return vcl::SameText(x.Name, a.Name); });
        if (it == s.aliases.end()) s.aliases.push_back(a);
    }
}

// Records in the platform registry that the engine is installed: the directory of the module
// that holds it.
void RegisterInstalled() {
    // The directory of the shared object holding the engine, as resolved by EngineModulePath.
    std::string dir = EngineDirectory();
    std::unique_ptr<vcl::TRegistry> reg = std::make_unique<vcl::TRegistry>();
    reg->SetRootKey(vcl::HKEY_LOCAL_MACHINE);
    // The key is opened with the create flag. When it cannot be opened, nothing is written and no
    // error is raised here.
    if (reg->OpenKey(kEngineRegistryKey, true)) {
        // Writes only when the stored value differs, so repeated starts leave the registry
        // untouched.
        if (reg->ReadString(kEngineRegistryValue) != dir) reg->WriteString(kEngineRegistryValue, dir);
        reg->CloseKey();
    }
}

// A linear scan; sessions are few.
TSessionObj* FindSession(hDBISes h) {
    for (auto& s : Engine().sessions)
        if (s->handle == h) return s.get();
    return nullptr;
}

// Lazily starts the engine on the first call that needs a session. The flag makes every later call
// return at once.
void Start() {
    TEngine& e = Engine();
    if (e.started) return;
    e.started = true;
    // The configuration file is read once per process; sessions started later copy from this list.
    e.cfgAliases = ReadCfg();
    auto s = std::make_unique<TSessionObj>();
    s->handle = NewHandle(kSession);
    s->name = "Default";
    LoadCfgAliases(*s);
    // The default session is also current until DbiSetCurrSession changes it.
    e.defaultSession = e.current = s->handle;
    e.sessions.push_back(std::move(s));
    try {
        RegisterInstalled();
    } catch (const std::exception&) {
        // an unwritable registry leaves the engine usable, only not found by progress displays
    }
}

// Handle 0 means the current session. An unknown handle gives null, and every caller turns that
// into DBIERR_INVALIDHNDL.
TSessionObj* Session(hDBISes h) {
    Start();
    return FindSession(h ? h : Engine().current);
}

// The last cursor looked up: a run of calls on one cursor skips the hash lookup.
struct TCursorCache {
    hDBICur handle = 0;
    TCursorObj* cursor = nullptr;
};
TCursorCache& LastCursor() {
    static TCursorCache c;
    return c;
}

TCursorObj* Cursor(hDBICur h) {
    TCursorCache& last = LastCursor();
    // Handle 0 never hits the cache, so it always falls through to the map and comes back null.
    if (h && h == last.handle) return last.cursor;
    auto& m = Engine().cursors;
    auto it = m.find(h);
    if (it == m.end()) return nullptr;
    last = {h, it->second.get()};
    return last.cursor;
}

TDatabaseObj* Database(hDBIDb h) {
    auto& m = Engine().databases;
    auto it = m.find(h);
    return it == m.end() ? nullptr : it->second.get();
}

// Declares c in the calling function and returns from that function with DBIERR_INVALIDHNDL when
// the handle names no cursor.
#define CURSOR_OR_FAIL(c, h)                                   \
    TCursorObj* c = Cursor(h);                                 \
    if (!c) return Fail(DBIERR_INVALIDHNDL, "Invalid cursor handle")

// Returns the first alias whose name matches without case; DbiAddAlias refuses duplicates, so
// there is at most one.
const TAlias* FindAlias(const TSessionObj& s, const std::string& name) {
    for (const TAlias& a : s.aliases)
        if (vcl::SameText(a.Name, name)) return &a;
    return nullptr;
}

// The value of the first PATH= parameter, with the prefix matched without case. It is empty when
// the alias has none, and that resolves tables relative to the empty directory.
std::string AliasPath(const TAlias& a) {
    for (const std::string& p : a.Params)
        if (p.size() >= 5 && vcl::SameText(p.substr(0, 5), "PATH=")) return p.substr(5);
    return {};
}

// Trailing separators are removed but one character always remains: "data//" becomes "data", and
// "/" stays "/".
std::string Strip(std::string dir) {
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    return dir;
}

// The table's file in a directory: found without case; a name without extension is a .DBF.
std::string TablePath(const std::string& dir, const std::string& name, bool mustExist) {
    // For example, dir "/db" and name "orders" give "/db/orders.DBF". If "/db/ORDERS.dbf" exists,
    // FindFileNoCase returns that name instead.
    std::string file = name;
    if (vcl::ExtractFileExt(file).empty()) file += ".DBF";
    // A name that carries its own path ignores the database directory.
    std::string path = vcl::HasPathPart(file) ? vcl::ToNativePath(file) : vcl::JoinPath(vcl::ToNativePath(dir), file);
    std::string found = vcl::FindFileNoCase(path);
    if (!found.empty()) return found;
    if (mustExist) RaiseError(DBIERR_NOSUCHFILE, "Table does not exist: " + path);
    // With mustExist false, the constructed path is returned for a file about to be created.
    return path;
}

// Lets only dBase tables through. An explicit type must be DBASE, and an explicit PARADOX type
// gives DBIERR_NOTSUPPORTED. Without a type, a ".DB" name is taken as Paradox and refused the same
// way.
void CheckDbase(const std::string& type, const std::string& name) {
    if (!type.empty() && !vcl::SameText(type, szDBASE)) {
        if (vcl::SameText(type, szPARADOX))
            RaiseError(DBIERR_NOTSUPPORTED, "Paradox tables do not offer this call: " + name);
        RaiseError(DBIERR_UNKNOWNTBLTYPE, "Unknown table type: " + type);
    }
    if (type.empty() && vcl::SameText(vcl::ExtractFileExt(name), ".DB"))
        RaiseError(DBIERR_NOTSUPPORTED, "Paradox tables do not offer this call: " + name);
}

// ---- filters ----

void ApplyFilters(TCursorObj& c) {
    // The active filters are copied into the lambda. Every later change to c.filters must call
    // this again, and DbiAddFilter and ChangeFilter do.
    std::vector<TFilterObj> active;
    for (const TFilterObj& f : c.filters)
        if (f.active) active.push_back(f);
    if (active.empty()) {
        // With no active filter, an empty filter is set on the cursor.
        c.cursor->SetFilter({});
        return;
    }
    // A record is shown only when every active filter accepts it, testing the expression first and
    // then the function.
    c.cursor->SetFilter([active](const uint8_t* rec, uint32_t recNo) {
        for (const TFilterObj& f : active) {
            if (f.expr && !f.expr->Matches(rec, recNo)) return false;
            if (f.fn && !f.fn(f.clientData, rec, recNo)) return false;
        }
        return true;
    });
}

// Only when deleted records are shown and nothing is filtered does every record or key count.
// Positions then equal record numbers or key numbers.
bool AllVisibleByNumber(const TCursorObj& c) { return c.cursor->GetShowDeleted() && !c.cursor->Filtered(); }

// The place of the current record among the records the cursor shows (1-based).
uint32_t SeqNoOf(TCursorObj& c) {
    TDbfCursor& k = *c.cursor;
    if (!k.OnRecord()) return 0;
    if (AllVisibleByNumber(c)) return k.GetOrder() ? k.GetKeyNumber() : k.RecNo();
    TDbfCursor walk = k;
    uint32_t n = 1;
    while (walk.Prior() == DBIERR_NONE) ++n;
    return n;
}

// A shared open is refreshed first, so records appended by other processes are counted.
uint32_t ExactCount(TCursorObj& c, const TProgressCallback& progress) {
    TDbfCursor& k = *c.cursor;
    if (!c.table->Exclusive()) c.table->Refresh();
    // The fast count is used only without progress. With a callback the records are walked so that
    // progress can be reported.
    if (AllVisibleByNumber(c) && !progress) return k.GetOrder() ? k.GetKeyCount() : k.RecordCount();
    TDbfCursor walk = k;
    walk.SetToBegin();
    uint32_t n = 0;
    // The total is at least 1, so the percent never divides by zero. Percent comes from the
    // walker's position, not from the count: at record 2500 of 5000 it reports 50 however many
    // records were kept.
    const uint32_t total = std::max<uint32_t>(1, k.GetOrder() ? k.GetKeyCount() : c.table->RecordCount());
    const uint32_t step = std::max<uint32_t>(1, c.countStep);
    // The first report at 0 lets the caller cancel before any record is read.
    if (progress && !progress(0, "Counting records")) RaiseError(DBIERR_USERABORT, "Operation cancelled");
    while (walk.Next() == DBIERR_NONE) {
        ++n;
        if (progress && n % step == 0) {
            uint32_t at = walk.GetOrder() ? walk.GetKeyNumber() : walk.RecNo();
            if (!progress(int(std::min<uint64_t>(100, uint64_t(at) * 100 / total)), "Counting records"))
                RaiseError(DBIERR_USERABORT, "Operation cancelled");
        }
    }
    // A final report of 100 is made, and the caller can still cancel at this point.
    if (progress && !progress(100, "Counting records")) RaiseError(DBIERR_USERABORT, "Operation cancelled");
    return n;
}

// Chooses the cursor's own registration, then the session of the cursor's database, then the
// current session. The result is null when the chosen session has no function.
const TCallback* ProgressFor(const TCursorObj* c) {
    if (c && c->hasProgress) return &c->progress;
    TSessionObj* s = Session(0);
    if (c) {
        TDatabaseObj* d = Database(c->db);
        if (d) s = FindSession(d->session);
    }
    return s && s->progress.fn ? &s->progress : nullptr;
}

}  // namespace

// The current session's callback, for operations that run outside a cursor.
TProgressCallback DbiSessionProgress() { return ProgressOf(ProgressFor(nullptr)); }

namespace {

// Fills the record properties. The struct is reset first, so off a record every property is zero.
void FillRecProps(TCursorObj& c, RECProps* p) {
    if (!p) return;
    *p = RECProps{};
    TDbfCursor& k = *c.cursor;
    if (!k.OnRecord()) return;
    p->iPhyRecNum = k.RecNo();
    p->iSeqNum = SeqNoOf(c);
    // The deletion mark is read from the table, not from any caller buffer.
    p->bDeleteFlag = c.table->IsDeleted(k.RecNo());
    // Only this cursor's own locks are reported; locks held by other cursors do not show here.
    p->bLocked = std::find(c.locks.begin(), c.locks.end(), k.RecNo()) != c.locks.end();
}

// buf may be null to fill properties only. Off a record the result is DBIERR_BOF or DBIERR_EOF by
// side, returned without Fail.
DBIResult ReadCurrent(TCursorObj& c, uint8_t* buf, RECProps* props) {
    TDbfCursor& k = *c.cursor;
    if (!k.OnRecord()) return k.Bof() ? DBIERR_BOF : DBIERR_EOF;
    if (buf) c.table->ReadRecord(k.RecNo(), buf);
    FillRecProps(c, props);
    return DBIERR_NONE;
}

// ---- record locks ----

const std::string& PathOf(const TCursorObj& c) { return c.px ? c.px->Path() : c.table->Path(); }
// A Paradox cursor asks its Paradox table; a dBase cursor asks its dBase table.
bool ExclusiveOf(const TCursorObj& c) { return c.px ? c.px->Exclusive() : c.table->Exclusive(); }

// Record locks need a second open of the table file held by the cursor. It is made on the first
// lock, so cursors that never lock open nothing extra.
TOsFile& LockFile(TCursorObj& c) {
    if (!c.lockFile) {
        // Write locks need an open for writing; a read-only cursor never writes.
        if (c.openMode == dbiREADONLY) RaiseError(DBIERR_TABLEREADONLY, "Table is read only: " + c.tableName);
        // The file is opened for writing, as the lock needs, on the same path as the table.
        c.lockFile = std::make_unique<TOsFile>();
        c.lockFile->Open(PathOf(c), true);
    }
    return *c.lockFile;
}

// Locking a record this cursor already holds succeeds without taking a second lock.
DBIResult LockRecord(TCursorObj& c, uint32_t recNo) {
    if (std::find(c.locks.begin(), c.locks.end(), recNo) != c.locks.end()) return DBIERR_NONE;
    // On an exclusive open the lock is only noted, with no byte lock, and lockFile stays unopened.
    if (ExclusiveOf(c)) {  // no one else can reach the table
        c.locks.push_back(recNo);
        return DBIERR_NONE;
    }
    // Record n locks byte kRecordLockBase + n; record 7 uses kRecordLockBase + 7. A refused lock
    // fails the call with DBIERR_LOCKED, and the record is not added to the list.
    if (!LockFile(c).TryLock(kRecordLockBase + recNo, true))
        return Fail(DBIERR_LOCKED, "Record locked by another user: record " + std::to_string(recNo));
    c.locks.push_back(recNo);
    return DBIERR_NONE;
}

// Releasing a record this cursor does not hold does nothing.
void UnlockRecord(TCursorObj& c, uint32_t recNo) {
    auto it = std::find(c.locks.begin(), c.locks.end(), recNo);
    if (it == c.locks.end()) return;
    c.locks.erase(it);
    // Without lockFile, as on exclusive opens, removing the number from the list is all there is
    // to do.
    if (c.lockFile) c.lockFile->Unlock(kRecordLockBase + recNo);
}

// A write needs the record free of other cursors' locks: a lock this cursor does not hold is
// taken for the write and given back after it.
template <class F>
DBIResult UnderRecordLock(TCursorObj& c, uint32_t recNo, bool keep, F&& write) {
    // A lock the cursor already held is left as it was, whatever keep says.
    bool held = std::find(c.locks.begin(), c.locks.end(), recNo) != c.locks.end();
    if (!held) {
        // When the lock cannot be taken, its result is returned and the write never runs.
        DBIResult r = LockRecord(c, recNo);
        if (r) return r;
    }
    try {
        write();
    } catch (...) {
        // A lock taken here is released before the exception goes on, so a failed write leaves no
        // extra lock behind.
        if (!held) UnlockRecord(c, recNo);
        throw;
    }
    // keep true leaves a lock taken here held after the write. DbiModifyRecord passes !freeLock
    // for this.
    if (!held && !keep) UnlockRecord(c, recNo);
    return DBIERR_NONE;
}

// A record buffer as an engine record of the current record (or a new one), with the blob
// changes made on that buffer.
TDbfRecord RecordOf(TCursorObj& c, const uint8_t* buf, bool isNew) {
    // For an existing record, Load first binds the engine record to the current record number, so
    // posting updates it instead of appending.
    TDbfRecord r(c.table);
    if (!isNew) r.Load(c.cursor->RecNo());
    // The caller's buffer then replaces the loaded bytes; it must be RecordLength bytes.
    std::memcpy(r.Data(), buf, r.Size());
    // Changed blobs opened on this same buffer become pending memos of the record. Blobs on other
    // buffers are not included.
    for (auto& [key, blob] : c.blobs)
        if (key.first == buf && blob.changed) r.SetMemoRaw(key.second, blob.bytes);
    return r;
}

// After a post, the blobs of this buffer are unchanged again, so a second post does not write them
// twice.
void BlobsWritten(TCursorObj& c, const uint8_t* buf, uint8_t* out, const TDbfRecord& r) {
    for (auto& [key, blob] : c.blobs)
        if (key.first == buf) blob.changed = false;
    // The record as posted, including its new memo pointers, is copied back into the caller's
    // buffer.
    if (out) std::memcpy(out, r.Data(), r.Size());
}

// Declared here so OnExclusive can refuse Paradox cursors before the Paradox helpers are defined.
DBIResult PxUnsupported();

// ---- tables named by database and name, or by an open cursor ----

// Runs op on an exclusive open of the table: the cursor's own table when it has it exclusively,
// else a new exclusive open (which fails while anyone else has the table open).
template <class F>
DBIResult OnExclusive(hDBIDb hDb, hDBICur hCur, const std::string& name, const std::string& type, F&& op) {
    // Guard turns failures of the open or of op into result codes.
    return Guard([&] {
        if (hCur) {
            TCursorObj* c = Cursor(hCur);
            if (!c) return Fail(DBIERR_INVALIDHNDL, "Invalid cursor handle");
            if (c->px) return PxUnsupported();
            // The cursor's shared open would refuse the whole-table operations, so the call asks
            // for an exclusive cursor instead of opening a second time.
            if (!c->table->Exclusive())
                return Fail(DBIERR_NEEDEXCLACCESS, "Table " + c->tableName + " must be opened exclusively");
            op(*c->table, ProgressFor(c));
            // Pack and zap renumber or remove records, so the cursor is put back at the beginning.
            c->cursor->SetToBegin();
            return DBIERR_NONE;
        }
        TDatabaseObj* d = Database(hDb);
        if (!d) return Fail(DBIERR_INVALIDHNDL, "Invalid database handle");
        CheckDbase(type, name);
        TDbfOpenOptions o;
        o.Exclusive = true;
        // The exclusive open lasts until t goes out of scope at the end of this lambda, so the
        // table is released before the call returns.
        std::shared_ptr<TDbfTable> t = TDbfTable::Open(TablePath(d->dir, name, true), o);
        TSessionObj* s = FindSession(d->session);
        // Without a cursor, only the database's session registration can report progress.
        op(*t, s && s->progress.fn ? &s->progress : nullptr);
        return DBIERR_NONE;
    });
}

// Tears down a cursor. Locks are released first, while the lock file is still open. The cursor is
// removed from its database and from the cache before the object and its handle go.
void CloseCursorObj(hDBICur h) {
    TEngine& e = Engine();
    auto it = e.cursors.find(h);
    if (it == e.cursors.end()) return;
    TCursorObj& c = *it->second;
    // A copy is walked because UnlockRecord erases from c.locks.
    for (uint32_t r : std::vector<uint32_t>(c.locks)) UnlockRecord(c, r);
    for (const TFilterObj& f : c.filters) FreeHandle(f.handle);
    if (TDatabaseObj* d = Database(c.db)) std::erase(d->cursors, h);
    // Clears the cache so a later lookup of the closed handle cannot return the destroyed cursor.
    if (LastCursor().handle == h) LastCursor() = {};
    e.cursors.erase(it);
    FreeHandle(h);
}

// Closes a database and every cursor opened through it, then unlinks it from its session.
void CloseDatabaseObj(hDBIDb h) {
    TEngine& e = Engine();
    auto it = e.databases.find(h);
    if (it == e.databases.end()) return;
    // A copy is walked because CloseCursorObj erases from the database's cursor list.
    for (hDBICur c : std::vector<hDBICur>(it->second->cursors)) CloseCursorObj(c);
    if (TSessionObj* s = FindSession(it->second->session)) std::erase(s->databases, h);
    e.databases.erase(it);
    FreeHandle(h);
}

// Zero-fills the whole field and copies at most size - 1 bytes, so the name is always terminated.
// A 40-character name in a 32-byte field keeps its first 31 characters.
void CopyName(char* dest, size_t size, const std::string& s) {
    std::memset(dest, 0, size);
    std::memcpy(dest, s.data(), std::min(size - 1, s.size()));
}

// Numeric fields map by width. N(4,0) becomes INT16, N(9,0) becomes INT32, and N(10,0) or N(5,2)
// becomes FLOAT. iUnits1 and iUnits2 carry the stored length and decimals, and kinds without a
// mapping are described as bytes.
FLDDesc DescOf(const TDbfFieldDesc& d, int no) {
    FLDDesc f;
    f.iFldNum = uint16_t(no);
    CopyName(f.szName, sizeof f.szName, d.Name);
    f.cNativeType = d.Type;
    f.iUnits1 = int16_t(d.Length);
    f.iUnits2 = d.Decimals;
    f.iOffset = uint16_t(d.Offset);
    f.iLen = d.Length;
    switch (d.Kind) {
        case TDbfFieldKind::Character: f.iFldType = fldZSTRING; break;
        case TDbfFieldKind::Numeric:
            // Widths below 5 and 10 digits are used here as the limits for INT16 and INT32.
            f.iFldType = d.Decimals == 0 && d.Length < 5 ? fldINT16 : d.Decimals == 0 && d.Length < 10 ? fldINT32 : fldFLOAT;
            break;
        case TDbfFieldKind::Float: f.iFldType = fldFLOAT; break;
        case TDbfFieldKind::Date: f.iFldType = fldDATE; break;
        case TDbfFieldKind::Logical: f.iFldType = fldBOOL; break;
        case TDbfFieldKind::Memo:
            f.iFldType = fldBLOB;
            f.iSubType = fldstMEMO;
            break;
        default: f.iFldType = fldBYTES; break;
    }
    return f;
}

// A field to create from its description: the native letter when given, else the logical type.
TDbfFieldDef DefOf(const FLDDesc& f) {
    TDbfFieldDef d;
    d.Name = f.szName;
    d.Length = f.iUnits1;
    d.Decimals = f.iUnits2;
    if (f.cNativeType) {
        // The letter is upper-cased, so 'c' creates the same field as 'C'.
        d.Type = char(vcl::UpCase(f.cNativeType));
        return d;
    }
    switch (f.iFldType) {
        case fldZSTRING: d.Type = 'C'; break;
        case fldINT16: d.Type = 'N', d.Length = 4, d.Decimals = 0; break;
        case fldUINT16: d.Type = 'N', d.Length = 5, d.Decimals = 0; break;
        case fldINT32:
        case fldAUTOINC: d.Type = 'N', d.Length = 9, d.Decimals = 0; break;
        // A FLOAT without units becomes N(20,4). With units it keeps the given length and
        // decimals, so iUnits1 10 and iUnits2 2 give N(10,2).
        case fldFLOAT: d.Type = 'N', d.Length = f.iUnits1 ? f.iUnits1 : 20, d.Decimals = f.iUnits1 ? f.iUnits2 : 4; break;
        case fldBCD: d.Type = 'N', d.Length = 20, d.Decimals = 2; break;
        case fldDATE: d.Type = 'D', d.Length = 0; break;
        case fldBOOL: d.Type = 'L', d.Length = 0; break;
        case fldBLOB:
            // Only memo subtypes, or no subtype, map to a dBase memo; other blob kinds are
            // refused.
            if (f.iSubType != fldstNONE && f.iSubType != fldstMEMO && f.iSubType != fldstFMTMEMO)
                RaiseError(DBIERR_INVALIDFLDTYPE, std::string("Field ") + f.szName + ": only memo blobs are kept in dBase tables");
            d.Type = 'M', d.Length = 0;
            break;
        default: RaiseError(DBIERR_INVALIDFLDTYPE, std::string("Field ") + f.szName + ": this type has no dBase form");
    }
    return d;
}

// Describes a dBase tag. szName is the path of the file holding the tag. Every tag counts as
// maintained because the table updates all open indexes on each write.
IDXDesc IdxDescOf(const TDbfTable& t, const TIndexTag& tag, uint16_t id) {
    IDXDesc x;
    const TIndexTagDef& d = tag.GetDef();
    x.iIndexId = id;
    CopyName(x.szName, sizeof x.szName, tag.GetFile().GetPath());
    CopyName(x.szTagName, sizeof x.szTagName, tag.GetName());
    x.bUnique = d.Unique;
    x.bDescending = d.Descending;
    x.bMaintained = true;
    x.bSubset = !d.ForCondition.empty();
    CopyName(x.szKeyCond, sizeof x.szKeyCond, d.ForCondition);
    CopyName(x.szKeyExp, sizeof x.szKeyExp, d.Expression);
    x.iKeyLen = uint16_t(tag.GetKeyLength());
    // A key that is exactly one field name, after trimming, is described by that field's number.
    // "NAME" in field 3 gives aiKeyFld[0] = 3, while "UPPER(NAME)" is reported as an expression
    // index.
    int field = t.FieldIndex(vcl::Trim(d.Expression));
    if (field >= 0) {
        x.iFldsInKey = 1;
        x.aiKeyFld[0] = uint16_t(field + 1);
    } else {
        x.bExpIdx = true;
    }
    return x;
}

// The tag a description asks for.
TIndexTagDef TagDefOf(const TDbfTable& t, const IDXDesc& x) {
    if (x.bPrimary) RaiseError(DBIERR_NOTSUPPORTED, "dBase tables have no primary index");
    TIndexTagDef d;
    std::string file = x.szName;
    d.Name = x.szTagName[0] ? x.szTagName : vcl::ChangeFileExt(vcl::ExtractFileName(file), "");
    if (d.Name.empty()) RaiseError(DBIERR_INVALIDPARAM, "An index needs a tag name");
    // An expression index, or one with no key fields, takes its key text from szKeyExp as given.
    if (x.bExpIdx || x.iFldsInKey == 0) {
        d.Expression = x.szKeyExp;
    } else {
        if (x.iFldsInKey > 16) RaiseError(DBIERR_INVALIDPARAM, "Too many key fields");
        for (int i = 0; i < x.iFldsInKey; ++i) {
            int f = x.aiKeyFld[i] - 1;
            if (f < 0 || f >= t.FieldCount()) RaiseError(DBIERR_INVALIDPARAM, "Key field number out of range");
            // Field keys are joined with '+'. Fields 2 and 5 named A and B give "A+B".
            d.Expression += (i ? "+" : "") + t.Fields()[size_t(f)].Name;
        }
    }
    if (vcl::Trim(d.Expression).empty()) RaiseError(DBIERR_INVALIDPARAM, "An index needs a key");
    // Case-insensitive keys wrap the whole expression, so "A+B" becomes "UPPER(A+B)".
    if (x.bCaseInsensitive) d.Expression = "UPPER(" + d.Expression + ")";
    d.Unique = x.bUnique;
    d.Descending = x.bDescending;
    // Only a subset description carries a FOR condition.
    if (x.bSubset) d.ForCondition = x.szKeyCond;
    return d;
}

bool IsNdxName(const std::string& file) { return vcl::SameText(vcl::ExtractFileExt(file), ".NDX"); }

// A name ending in .NDX, or a non-maintained index named by file, becomes a separate .NDX file.
// Every other description becomes a tag of the production index.
void AddIndexTo(TDbfTable& t, const IDXDesc& x, const TCallback* cb, const std::string& dir) {
    TIndexTagDef d = TagDefOf(t, x);
    std::string file = x.szName;
    if (IsNdxName(file) || (!x.bMaintained && !file.empty())) {
        // A FOR condition makes the request fail for an .NDX file.
        if (!d.ForCondition.empty()) RaiseError(DBIERR_NOTSUPPORTED, "A single index file has no FOR condition");
        // A relative file name is placed in dir, and ".NDX" is added when missing: "cust" becomes
        // dir/cust.NDX.
        std::string path = vcl::HasPathPart(file) ? vcl::ToNativePath(file) : vcl::JoinPath(dir, file);
        if (!IsNdxName(path)) path += ".NDX";
        t.CreateNdx(path, d, ProgressOf(cb));
        return;
    }
    t.AddTag(d, ProgressOf(cb));
}

// ---- Paradox cursors ----
// Records are numbered by their place in the table (key order for keyed tables); they have no
// deletion mark, so a deleted record is gone and the cursor stands at the crack where it was.

DBIResult PxUnsupported() { return Fail(DBIERR_NOTSUPPORTED, "Paradox tables do not offer this call"); }

// The cursor's order: null for the table's own (ranks are sequence numbers), else a secondary
// index's, or the primary key's when a range or key search needs key bytes.
const TPxOrder* PxOrder(TCursorObj& c) { return c.pxIndex >= 0 ? &c.px->Order(c.pxIndex) : nullptr; }
// In the table order, rank and sequence number are the same number. In an index order, the order's
// Seq list maps a 1-based rank to the sequence number.
uint32_t PxSeqAt(TCursorObj& c, uint32_t rank) {
    const TPxOrder* o = PxOrder(c);
    return o ? o->Seq.at(rank - 1) : rank;
}
// The inverse of PxSeqAt: Rank maps a 1-based sequence number to its place in the order.
uint32_t PxRankOf(TCursorObj& c, uint32_t seq) {
    const TPxOrder* o = PxOrder(c);
    return o ? o->Rank.at(seq - 1) : seq;
}
// The order that holds the keys of the cursor's order (the primary key for the table order).
const TPxOrder& PxKeyOrder(TCursorObj& c) {
    // The table order has keys only on a keyed table. Order(-1) is then taken as the primary key's
    // order.
    if (c.pxIndex < 0 && c.px->KeyFieldCount() == 0) RaiseError(DBIERR_NOSUCHINDEX, "A key search or range needs an index");
    return c.px->Order(c.pxIndex);
}

// The first and last rank the cursor shows (a range limits them; lo > hi when none).
std::pair<uint32_t, uint32_t> PxBounds(TCursorObj& c) {
    const uint32_t n = c.px->RecordCount();
    // Without a range every record shows, and an empty table gives {1, 0}.
    if (!c.ranged) return {1, n};
    const TPxOrder& o = PxKeyOrder(c);
    uint32_t lo = 1, hi = n;
    if (c.pxLow) lo = c.pxLowIncl ? o.LowerBound(*c.pxLow) : o.UpperBound(*c.pxLow);
    if (c.pxHigh) hi = (c.pxHighIncl ? o.UpperBound(*c.pxHigh) : o.LowerBound(*c.pxHigh)) - 1;
    return {lo, hi};
}

// Without an active filter the record is never read. Otherwise it is read into the scratch buffer
// by its sequence number and must pass every active filter.
bool PxKeeps(TCursorObj& c, uint32_t rank) {
    bool any = false;
    for (const TFilterObj& f : c.filters) any = any || f.active;
    if (!any) return true;
    const uint32_t seq = PxSeqAt(c, rank);
    c.pxScratch.resize(c.px->RecordLength());
    c.px->ReadRecord(seq, c.pxScratch.data());
    for (const TFilterObj& f : c.filters) {
        if (!f.active) continue;
        if (f.expr && !f.expr->Matches(c.pxScratch.data(), seq)) return false;
        if (f.fn && !f.fn(f.clientData, c.pxScratch.data(), seq)) return false;
    }
    return true;
}

bool PxFiltered(const TCursorObj& c) {
    for (const TFilterObj& f : c.filters)
        if (f.active) return true;
    return false;
}

// Rank 0 off a record is the crack before the first record.
void PxToBegin(TCursorObj& c) {
    c.pxAt = 0;
    c.pxOn = c.pxEof = false;
}

// A shared open is refreshed first, so the end includes records appended elsewhere. pxAt is left
// at the last rank shown.
void PxToEnd(TCursorObj& c) {
    if (!c.px->Exclusive()) c.px->Refresh();
    c.pxAt = PxBounds(c).second;
    c.pxOn = false;
    c.pxEof = true;
}

// Forward moves from the rank after pxAt, or from lo when that is lower. A crack at pxAt therefore
// steps onto rank pxAt + 1, which is also where the next record lands after a deletion.
DBIResult PxStep(TCursorObj& c, int dir) {
    if (!c.px->Exclusive()) c.px->Refresh();
    auto [lo, hi] = PxBounds(c);
    if (dir > 0) {
        // Once at the end, stepping forward keeps answering EOF without a search.
        if (c.pxEof) return DBIERR_EOF;
        for (uint32_t r = std::max(c.pxAt + 1, lo); r <= hi; ++r)
            if (PxKeeps(c, r)) {
                c.pxAt = r;
                c.pxOn = true;
                return DBIERR_NONE;
            }
        // With no further record kept, the cursor parks at the end.
        c.pxAt = hi;
        c.pxOn = false;
        c.pxEof = true;
        return DBIERR_EOF;
    }
    // Backward starts at hi from the end, at pxAt - 1 from a record, or at pxAt from a crack. From
    // rank 5 it starts at 4, and from the crack after 4 it also starts at 4.
    uint32_t from = c.pxEof ? hi : (c.pxOn ? c.pxAt - 1 : c.pxAt);
    // Another open may have deleted records since the last move, so the start is limited to the
    // current last rank.
    from = std::min(from, hi);
    // The test r >= 1 stops the unsigned counter before it would wrap below zero.
    for (uint32_t r = from; r >= lo && r >= 1; --r)
        if (PxKeeps(c, r)) {
            c.pxAt = r;
            c.pxOn = true;
            c.pxEof = false;
            return DBIERR_NONE;
        }
    // With nothing before, the cursor goes to the beginning crack.
    PxToBegin(c);
    return DBIERR_BOF;
}

// Unfiltered, the answer is the rank inside the range: lo 3 and pxAt 7 give 5. Filtered, every
// kept rank from lo is counted.
uint32_t PxSeqNo(TCursorObj& c) {
    if (!c.pxOn) return 0;
    const uint32_t lo = PxBounds(c).first;
    if (!PxFiltered(c)) return c.pxAt - lo + 1;
    uint32_t k = 0;
    for (uint32_t r = lo; r <= c.pxAt; ++r)
        if (PxKeeps(c, r)) ++k;
    return k;
}

DBIResult PxRead(TCursorObj& c, uint8_t* buf, RECProps* props) {
    // Off a record the answer depends on where the cursor stands: the end gives EOF, the beginning
    // gives BOF, and a crack in the middle gives DBIERR_NOCURRREC.
    if (!c.pxOn) return c.pxEof ? DBIERR_EOF : (c.pxAt == 0 ? DBIERR_BOF : Fail(DBIERR_NOCURRREC, "No current record"));
    // The rank can lie beyond the table after another open deleted records.
    if (c.pxAt > c.px->RecordCount()) return Fail(DBIERR_RECNOTFOUND, "The record is gone");
    const uint32_t seq = PxSeqAt(c, c.pxAt);
    if (buf) c.px->ReadRecord(seq, buf);
    if (props) {
        *props = RECProps{};
        props->iSeqNum = PxSeqNo(c);
        props->bLocked = std::find(c.locks.begin(), c.locks.end(), seq) != c.locks.end();
    }
    return DBIERR_NONE;
}

// A sequence number below 1 puts the cursor at the beginning with DBIERR_BOF.
DBIResult PxSetToSeqNo(TCursorObj& c, uint32_t seqNo) {
    if (seqNo < 1) {
        PxToBegin(c);
        return DBIERR_BOF;
    }
    if (!c.px->Exclusive()) c.px->Refresh();
    if (!PxFiltered(c)) {
        auto [lo, hi] = PxBounds(c);
        // The test is done in 64 bits so a huge seqNo cannot wrap. With lo 3 and hi 10, seqNo 8
        // gives rank 10, while 9 would give rank 11 and goes to the end.
        if (uint64_t(lo) + seqNo - 1 > hi) {
            PxToEnd(c);
            return DBIERR_EOF;
        }
        c.pxAt = lo + seqNo - 1;
        c.pxOn = true;
        c.pxEof = false;
        return DBIERR_NONE;
    }
    // Filtered, the cursor steps forward seqNo times from the beginning; a shortfall leaves it at
    // the end.
    PxToBegin(c);
    for (uint32_t i = 0; i < seqNo; ++i)
        if (PxStep(c, 1) != DBIERR_NONE) return DBIERR_EOF;
    return DBIERR_NONE;
}

// Counts the records the cursor shows. Without an active filter this is hi - lo + 1, returned at
// once with no progress report.
uint32_t PxExactCount(TCursorObj& c, const TProgressCallback& progress) {
    if (!c.px->Exclusive()) c.px->Refresh();
    auto [lo, hi] = PxBounds(c);
    if (hi < lo) return 0;
    if (!PxFiltered(c)) return hi - lo + 1;
    uint32_t k = 0;
    const uint32_t step = std::max<uint32_t>(1, c.countStep);
    const uint32_t n = hi - lo + 1;
    for (uint32_t r = lo; r <= hi; ++r) {
        if (PxKeeps(c, r)) ++k;
        // Percent follows the place in the range. With 5000 ranks and a step of 1000, reports come
        // at 20, 40, 60, 80 and 100.
        if (progress && (r - lo + 1) % step == 0 && !progress(int(uint64_t(r - lo + 1) * 100 / n), "Counting records"))
            RaiseError(DBIERR_USERABORT, "Operation cancelled");
    }
    if (progress && !progress(100, "Counting records")) RaiseError(DBIERR_USERABORT, "Operation cancelled");
    return k;
}

// Key bytes of an order from field values given as text (the first few key fields; an alpha
// field given last compares over its own length).
std::string PxKeyOfText(TCursorObj& c, const std::vector<std::string>& values, bool partial = true) {
    std::vector<int> fields = c.px->KeyFieldsOf(c.pxIndex);
    // More values than the order has key fields is refused.
    if (values.size() > fields.size())
        RaiseError(DBIERR_INVALIDPARAM, "The key has " + std::to_string(fields.size()) + " fields, " + std::to_string(values.size()) + " were given");
    TPxRecord r(c.px);
    std::string key;
    for (size_t i = 0; i < values.size(); ++i) {
        const TPxFieldDesc& d = c.px->Fields()[size_t(fields[i])];
        r.SetText(fields[i], values[i]);
        size_t len = d.Length;
        if (partial && d.Type == TPxFieldType::Alpha && i + 1 == values.size()) {
            len = 0;
            while (len < d.Length && r.Data()[d.Offset + len] != 0) ++len;
        }
        key.append(reinterpret_cast<const char*>(r.Data() + d.Offset), len);
    }
    return key;
}

// Places the cursor by key within its range and filters. GT starts past every equal key; EQ and GE
// start at the first key not below.
DBIResult PxSeek(TCursorObj& c, DBISearchCond cond, const std::vector<std::string>& values, bool partial = true) {
    if (!c.px->Exclusive()) c.px->Refresh();
    const std::string key = PxKeyOfText(c, values, partial);
    const TPxOrder& o = PxKeyOrder(c);
    auto [lo, hi] = PxBounds(c);
    uint32_t r = std::max(lo, cond == keySEARCHGT ? o.UpperBound(key) : o.LowerBound(key));
    // The first such record the filters keep.
    while (r <= hi && !PxKeeps(c, r)) {
        if (cond == keySEARCHEQ && o.Compare(r, key) != 0) break;
        ++r;
    }
    if (r > hi || (cond == keySEARCHEQ && o.Compare(r, key) != 0)) {
        // A failed EQ search leaves the cursor where it was. GE and GT searches that find nothing
        // go to the end.
        if (cond == keySEARCHEQ) return Fail(DBIERR_RECNOTFOUND, "Key not found");
        PxToEnd(c);
        return DBIERR_EOF;
    }
    c.pxAt = r;
    c.pxOn = true;
    c.pxEof = false;
    return DBIERR_NONE;
}

// iUnits1 carries the field's size byte. A field the table reader does not know is reported as
// fldUNKNOWN whatever its type maps to.
FLDDesc PxDescOf(const TPxFieldDesc& d, int no) {
    FLDDesc f;
    f.iFldNum = uint16_t(no);
    CopyName(f.szName, sizeof f.szName, d.Name);
    f.cNativeType = PxTypeLetter(d.Type);
    f.iOffset = uint16_t(d.Offset);
    f.iLen = d.Length;
    f.iUnits1 = int16_t(d.SizeByte);
    f.iUnits2 = d.Decimals;
    switch (d.Type) {
        case TPxFieldType::Alpha: f.iFldType = fldZSTRING; break;
        case TPxFieldType::Date: f.iFldType = fldDATE; break;
        case TPxFieldType::Short: f.iFldType = fldINT16; break;
        case TPxFieldType::Long: f.iFldType = fldINT32; break;
        case TPxFieldType::AutoInc: f.iFldType = fldAUTOINC; break;
        case TPxFieldType::Currency:
        case TPxFieldType::Number: f.iFldType = fldFLOAT; break;
        case TPxFieldType::Bcd: f.iFldType = fldBCD; break;
        case TPxFieldType::Logical: f.iFldType = fldBOOL; break;
        case TPxFieldType::Time: f.iFldType = fldTIME; break;
        case TPxFieldType::Timestamp: f.iFldType = fldTIMESTAMP; break;
        case TPxFieldType::Bytes: f.iFldType = fldBYTES; break;
        case TPxFieldType::Memo: f.iFldType = fldBLOB, f.iSubType = fldstMEMO; break;
        case TPxFieldType::FmtMemo: f.iFldType = fldBLOB, f.iSubType = fldstFMTMEMO; break;
        case TPxFieldType::Graphic: f.iFldType = fldBLOB, f.iSubType = fldstGRAPHIC; break;
        case TPxFieldType::Blob:
        case TPxFieldType::Ole: f.iFldType = fldBLOB, f.iSubType = fldstBINARY; break;
    }
    if (!d.Known) f.iFldType = fldUNKNOWN;
    return f;
}

// A native letter wins, and only BCD takes its size from iUnits2. An unknown letter is refused.
TPxFieldDef PxDefOf(const FLDDesc& f) {
    TPxFieldDef d;
    d.Name = f.szName;
    d.Size = f.iUnits1;
    if (f.cNativeType) {
        auto t = PxTypeOfLetter(f.cNativeType);
        if (!t) RaiseError(DBIERR_INVALIDFLDTYPE, std::string("Field ") + f.szName + ": unknown type letter");
        d.Type = *t;
        if (d.Type == TPxFieldType::Bcd) d.Size = f.iUnits2;
        return d;
    }
    switch (f.iFldType) {
        case fldZSTRING: d.Type = TPxFieldType::Alpha; break;
        case fldDATE: d.Type = TPxFieldType::Date; break;
        case fldINT16: d.Type = TPxFieldType::Short; break;
        case fldINT32: d.Type = TPxFieldType::Long; break;
        case fldAUTOINC: d.Type = TPxFieldType::AutoInc; break;
        case fldFLOAT: d.Type = TPxFieldType::Number; break;
        case fldBCD: d.Type = TPxFieldType::Bcd, d.Size = f.iUnits2; break;
        case fldBOOL: d.Type = TPxFieldType::Logical; break;
        case fldTIME: d.Type = TPxFieldType::Time; break;
        case fldTIMESTAMP: d.Type = TPxFieldType::Timestamp; break;
        case fldBYTES: d.Type = TPxFieldType::Bytes; break;
        case fldBLOB:
            d.Type = f.iSubType == fldstFMTMEMO ? TPxFieldType::FmtMemo
                   : f.iSubType == fldstGRAPHIC ? TPxFieldType::Graphic
                   : f.iSubType == fldstBINARY  ? TPxFieldType::Blob
                                                : TPxFieldType::Memo;
            // A memo without a size is given 10.
            if (d.Size == 0 && d.Type == TPxFieldType::Memo) d.Size = 10;
            break;
        default: RaiseError(DBIERR_INVALIDFLDTYPE, std::string("Field ") + f.szName + ": this type has no Paradox form");
    }
    return d;
}

// Blob changes made on a record buffer go into the record to post.
void PxApplyBlobs(TCursorObj& c, const uint8_t* buf, TPxRecord& r) {
    // Changed blobs opened on this same buffer are put into the record before it posts.
    for (auto& [key, blob] : c.blobs)
        if (key.first == buf && blob.changed) r.SetBlob(key.second, blob.bytes);
}

// An existing record is loaded at the sequence number of the current rank, and the caller's bytes
// and blob changes go on top. Post returns the record's sequence number, which may change when its
// key changes. The cursor then follows the record to its new rank, and the buffer receives the
// stored bytes.
DBIResult PxPost(TCursorObj& c, uint8_t* buf, bool isNew) {
    TPxRecord r(c.px);
    if (!isNew) {
        // Updating needs the cursor on a record, not at a crack.
        if (!c.pxOn) return Fail(DBIERR_NOCURRREC, "No current record");
        r.Load(PxSeqAt(c, c.pxAt));
    }
    std::memcpy(r.Data(), buf, r.Size());
    PxApplyBlobs(c, buf, r);
    uint32_t seq = c.px->Post(r);
    for (auto& [key, blob] : c.blobs)
        if (key.first == buf) blob.changed = false;
    std::memcpy(buf, r.Data(), r.Size());
    c.pxAt = PxRankOf(c, seq);
    c.pxOn = true;
    c.pxEof = false;
    return DBIERR_NONE;
}

// A secondary index of a Paradox table from its description (name in szName or szTagName).
TPxIndexDef PxIndexDefOf(const IDXDesc& desc) {
    if (desc.bPrimary) RaiseError(DBIERR_NOTSUPPORTED, "The primary key of a Paradox table is set when it is created");
    if (desc.bExpIdx || desc.bSubset) RaiseError(DBIERR_NOTSUPPORTED, "Paradox indexes are on fields, without expressions or conditions");
    TPxIndexDef d;
    d.Name = desc.szName[0] ? desc.szName : desc.szTagName;
    d.Maintained = desc.bMaintained;
    d.Descending = desc.bDescending;
    d.CaseInsensitive = desc.bCaseInsensitive;
    // More than 16 key fields is refused.
    if (desc.iFldsInKey > 16) RaiseError(DBIERR_INVALIDPARAM, "A secondary index has 1 to 16 fields");
    for (int k = 0; k < desc.iFldsInKey; ++k) d.Fields.push_back(int(desc.aiKeyFld[k]) - 1);
    return d;
}

// An explicit type decides. Without one, only a ".DB" extension, compared without case, means
// Paradox.
bool IsParadoxName(const std::string& type, const std::string& name) {
    if (!type.empty()) return vcl::SameText(type, szPARADOX);
    return vcl::SameText(vcl::ExtractFileExt(name), ".DB");
}

// The table's file for a Paradox name (".DB" added when there is no extension).
std::string PxPath(const std::string& dir, std::string name, bool mustExist) {
    // A name without extension gets ".DB" and is then found without case, as TablePath does for
    // dBase tables.
    if (vcl::ExtractFileExt(name).empty()) name += ".DB";
    return TablePath(dir, name, mustExist);
}

}  // namespace

// ---- public calls ----

uint32_t DbiNewHandle() { return NewHandle(kForeign); }
// Frees any handle, including those made through DbiNewHandle.
void DbiFreeHandle(uint32_t handle) { FreeHandle(handle); }

// The configuration file is "engine.cfg" in the platform's system directory.
std::string CfgFileName() { return vcl::JoinPath(vcl::SystemDirectory(), "engine.cfg"); }
// dladdr names the shared object that holds DbiInit, and realpath resolves links in that name.
// realpath's result was allocated with malloc, so it is released with free. An unresolvable name
// is used as given, and an unknown module gives "".
std::string EngineModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DbiInit), &info) && info.dli_fname && *info.dli_fname) {
        char* real = ::realpath(info.dli_fname, nullptr);
        std::string path = real ? real : info.dli_fname;
        std::free(real);
        return path;
    }
    return {};
}
// The directory part of the module path; "" when the path is unknown.
std::string EngineDirectory() { return vcl::ExtractFileDir(EngineModulePath()); }
std::string EngineModuleName() { return vcl::ExtractFileName(EngineModulePath()); }

// Start runs outside Guard, and only a failure to register is turned into a result code here.
DBIResult DbiInit() {
    Start();
    // Registered again on every explicit start: the system directory may have moved.
    return Guard([] {
        RegisterInstalled();
        return DBIERR_NONE;
    });
}

DBIResult DbiGetDefaultSession(hDBISes& hSes) {
    Start();
    hSes = Engine().defaultSession;
    return DBIERR_NONE;
}

// Session names are unique without regard to case. The default session is named "Default", so
// starting "default" fails.
DBIResult DbiStartSession(const std::string& name, hDBISes& hSes) {
    Start();
    for (auto& s : Engine().sessions)
        if (vcl::SameText(s->name, name)) return Fail(DBIERR_NAMENOTUNIQUE, "Duplicate session name: " + name);
    auto s = std::make_unique<TSessionObj>();
    s->handle = NewHandle(kSession);
    s->name = name;
    LoadCfgAliases(*s);
    hSes = s->handle;
    Engine().sessions.push_back(std::move(s));
    return DBIERR_NONE;
}

// The session's databases, and their cursors, are closed even for the default session, which then
// stays open and keeps its handle.
DBIResult DbiCloseSession(hDBISes hSes) {
    Start();
    TSessionObj* s = FindSession(hSes);
    if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
    // A copy is walked because CloseDatabaseObj erases from s->databases.
    for (hDBIDb d : std::vector<hDBIDb>(s->databases)) CloseDatabaseObj(d);
    TEngine& e = Engine();
    if (hSes == e.defaultSession) return DBIERR_NONE;  // the default session stays
    // Closing the current session makes the default session current.
    if (e.current == hSes) e.current = e.defaultSession;
    // s points into the list being erased and is not used after this line.
    std::erase_if(e.sessions, [&](const auto& x) { return x->handle == hSes; });
    FreeHandle(hSes);
    return DBIERR_NONE;
}

DBIResult DbiGetCurrSession(hDBISes& hSes) {
    Start();
    hSes = Engine().current;
    return DBIERR_NONE;
}

// Only a live session can become current.
DBIResult DbiSetCurrSession(hDBISes hSes) {
    Start();
    if (!FindSession(hSes)) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
    Engine().current = hSes;
    return DBIERR_NONE;
}

DBIResult DbiGetSessionName(hDBISes hSes, std::string& name) {
    TSessionObj* s = Session(hSes);
    if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
    name = s->name;
    return DBIERR_NONE;
}

DBIResult DbiGetSessions(std::vector<hDBISes>& sessions) {
    Start();
    sessions.clear();
    for (auto& s : Engine().sessions) sessions.push_back(s->handle);
    return DBIERR_NONE;
}

// Each generated setter stores the string as given, with no check that the directory exists, and
// the getter returns it.
#define SESSION_SETTING(Set, Get, member)                                      \
    DBIResult Set(hDBISes hSes, const std::string& dir) {                      \
        TSessionObj* s = Session(hSes);                                        \
        if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");     \
        s->member = dir;                                                       \
        return DBIERR_NONE;                                                    \
    }                                                                          \
    DBIResult Get(hDBISes hSes, std::string& dir) {                            \
        TSessionObj* s = Session(hSes);                                        \
        if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");     \
        dir = s->member;                                                       \
        return DBIERR_NONE;                                                    \
    }
SESSION_SETTING(DbiSetPrivateDir, DbiGetPrivateDir, privateDir)
SESSION_SETTING(DbiSetNetDir, DbiGetNetDir, netDir)
#undef SESSION_SETTING

DBIResult DbiAddAlias(hDBISes hSes, const std::string& name, const std::string& driver,
                      const std::vector<std::string>& params, bool persistent) {
    // Handle 0 adds the alias to the current session.
    TSessionObj* s = Session(hSes);
    if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
    std::string n = vcl::Trim(name);
    // The names are refused that would break the file's "[NAME]" and KEY=value lines, or that
    // IsDirectoryName would read as a directory.
    if (n.empty() || n.find_first_of("[]=\r\n/\\:") != std::string::npos)
        return Fail(DBIERR_INVALIDPARAM, "Invalid alias name: " + name);
    if (FindAlias(*s, n)) return Fail(DBIERR_ALIASEXISTS, "Alias already exists: " + n);
    // An empty, DBASE or PARADOX driver becomes STANDARD; any other name, upper-cased, must be
    // STANDARD.
    std::string drv = driver.empty() || vcl::SameText(driver, szDBASE) || vcl::SameText(driver, szPARADOX)
                          ? std::string("STANDARD") : vcl::UpperCase(driver);
    if (drv != "STANDARD") return Fail(DBIERR_INVALIDPARAM, "Unknown driver: " + driver);
    TAlias a{n, drv, {}, persistent};
    std::string path;
    std::vector<std::string> rest;
    bool hasDefault = false;
    for (const std::string& p : params) {
        size_t eq = p.find('=');
        // Every parameter needs '='; keys are upper-cased and trimmed like those read from the
        // file.
        if (eq == std::string::npos) return Fail(DBIERR_INVALIDPARAM, "Alias parameter without '=': " + p);
        std::string key = vcl::UpperCase(vcl::Trim(p.substr(0, eq)));
        std::string value = vcl::Trim(p.substr(eq + 1));
        // A value containing a line break would split the configuration line when saved, so it is
        // refused.
        if (value.find_first_of("\r\n") != std::string::npos) return Fail(DBIERR_INVALIDPARAM, "Invalid alias parameter: " + key);
        // PATH is set aside so it can be placed first, as AliasPath and the file expect. A later
        // PATH overrides an earlier one.
        if (key == "PATH") path = value;
        else {
            if (key == "DEFAULT DRIVER") hasDefault = true;
            rest.push_back(key + "=" + value);
        }
    }
    a.Params.push_back("PATH=" + path);
    // Without DEFAULT DRIVER, one is added. An empty driver, or exactly "STANDARD", gives szDBASE,
    // and any other driver is upper-cased, so "Paradox" gives PARADOX.
    if (!hasDefault) a.Params.push_back("DEFAULT DRIVER=" + (driver.empty() ? std::string(szDBASE) : vcl::UpperCase(driver == "STANDARD" ? std::string(szDBASE) : driver)));
    a.Params.insert(a.Params.end(), rest.begin(), rest.end());
    // A persistent alias replaces any configured alias of the same name. It reaches the file only
    // on the next DbiCfgSave, and reaches sessions started later through LoadCfgAliases.
    if (persistent) {
        auto& cfg = Engine().cfgAliases;
        std::erase_if(cfg, [&](const TAlias& x) { return vcl::SameText(x.Name, n); });
        cfg.push_back(a);
    }
    s->aliases.push_back(std::move(a));
    return DBIERR_NONE;
}

// Removes the alias from the session. A persistent alias also leaves the configuration list, and
// so leaves the file on the next save.
DBIResult DbiDeleteAlias(hDBISes hSes, const std::string& name) {
    TSessionObj* s = Session(hSes);
    if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
    auto it = std::find_if(s->aliases.begin(), s->aliases.end(), [&](const TAlias& a) { return vcl::SameText(a.Name, name); });
    if (it == s->aliases.end()) return Fail(DBIERR_OBJNOTFOUND, "Unknown alias: " + name);
    if (it->Persistent) std::erase_if(Engine().cfgAliases, [&](const TAlias& x) { return vcl::SameText(x.Name, name); });
    s->aliases.erase(it);
    return DBIERR_NONE;
}

DBIResult DbiGetAliasNames(hDBISes hSes, std::vector<std::string>& names) {
    TSessionObj* s = Session(hSes);
    if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
    names.clear();
    for (const TAlias& a : s->aliases) names.push_back(a.Name);
    // Names are sorted without regard to case.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return vcl::CompareText(a, b) < 0; });
    return DBIERR_NONE;
}

DBIResult DbiGetAliasParams(hDBISes hSes, const std::string& name, std::vector<std::string>& params) {
    TSessionObj* s = Session(hSes);
    if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
    const TAlias* a = FindAlias(*s, name);
    if (!a) return Fail(DBIERR_OBJNOTFOUND, "Unknown alias: " + name);
    params = a->Params;
    return DBIERR_NONE;
}

// With a session handle, its aliases not yet persistent become persistent first, each replacing a
// configured alias of the same name. The whole file is then rewritten from the configuration list.
DBIResult DbiCfgSave(hDBISes hSes) {
    Start();
    if (hSes) {
        TSessionObj* s = FindSession(hSes);
        if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
        auto& cfg = Engine().cfgAliases;
        for (TAlias& a : s->aliases) {
            if (a.Persistent) continue;
            a.Persistent = true;
            std::erase_if(cfg, [&](const TAlias& x) { return vcl::SameText(x.Name, a.Name); });
            cfg.push_back(a);
        }
    }
    return Guard([] {
        // The file is rebuilt from the list, so comments and unknown lines of the old file are not
        // kept.
        std::string text = "; aliases of the table engine\n";
        for (const TAlias& a : Engine().cfgAliases) {
            text += "[" + a.Name + "]\n";
            for (const std::string& p : a.Params) text += p + "\n";
        }
        // The directory is created when missing, so the file can be written.
        vcl::ForceDirectories(vcl::ExtractFileDir(CfgFileName()));
        try {
            // The text is written with WriteFileAtomic; a failure is reported as DBIERR_WRITEERR
            // together with the cause.
            vcl::WriteFileAtomic(CfgFileName(), text);
        } catch (const std::exception& e) {
            RaiseError(DBIERR_WRITEERR, std::string("Cannot write the configuration file: ") + e.what());
        }
        return DBIERR_NONE;
    });
}

DBIResult DbiGetDriverNames(std::vector<std::string>& names) {
    names = {"STANDARD"};
    return DBIERR_NONE;
}

DBIResult DbiGetDriverParams(const std::string& driver, std::vector<std::string>& params) {
    if (!vcl::SameText(driver, "STANDARD")) return Fail(DBIERR_OBJNOTFOUND, "Unknown driver: " + driver);
    // The parameters of the single driver: the keys an alias can carry and their defaults.
    params = {"PATH=", "DEFAULT DRIVER=DBASE", "ENABLE BCD=FALSE"};
    return DBIERR_NONE;
}

// Lists the .DBF and .DB files in a directory or in an alias's path, as bare file names sorted
// without case. ext filters by extension including its dot, such as ".DBF".
DBIResult DbiOpenTableList(hDBISes hSes, const std::string& database, const std::string& ext,
                           std::vector<std::string>& files) {
    TSessionObj* s = Session(hSes);
    if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
    return Guard([&] {
        std::string dir;
        if (IsDirectoryName(database)) dir = Strip(database);
        else if (const TAlias* a = FindAlias(*s, database)) dir = AliasPath(*a);
        else return Fail(DBIERR_UNKNOWNDB, "Unknown database: " + database);
        files.clear();
        for (const std::string& f : vcl::ListFiles(vcl::ToNativePath(dir), "*")) {
            std::string e = vcl::ExtractFileExt(f);
            bool table = vcl::SameText(e, ".DBF") || vcl::SameText(e, ".DB");
            if (table && (ext.empty() || vcl::SameText(e, ext))) files.push_back(vcl::ExtractFileName(f));
        }
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return vcl::CompareText(a, b) < 0; });
        return DBIERR_NONE;
    });
}

DBIResult DbiOpenDatabase(hDBISes hSes, const std::string& name, hDBIDb& hDb) {
    // The handle is cleared first, so every failure leaves it 0.
    hDb = 0;
    TSessionObj* s = Session(hSes);
    if (!s) return Fail(DBIERR_INVALIDHNDL, "Invalid session handle");
    std::string dir;
    if (IsDirectoryName(name)) dir = Strip(name);
    else if (const TAlias* a = FindAlias(*s, name)) dir = Strip(AliasPath(*a));
    else return Fail(DBIERR_UNKNOWNDB, "Unknown database: " + name);
    // The directory must exist; its tables are not looked at until a table is opened.
    if (!vcl::DirectoryExists(dir)) return Fail(DBIERR_UNKNOWNDB, "Directory does not exist: " + dir);
    auto d = std::make_unique<TDatabaseObj>();
    d->handle = NewHandle(kDatabase);
    d->session = s->handle;
    d->name = name;
    d->dir = dir;
    hDb = d->handle;
    s->databases.push_back(hDb);
    Engine().databases[hDb] = std::move(d);
    return DBIERR_NONE;
}

// Closes the database and every cursor opened through it, then clears the caller's handle.
DBIResult DbiCloseDatabase(hDBIDb& hDb) {
    if (!Database(hDb)) return Fail(DBIERR_INVALIDHNDL, "Invalid database handle");
    CloseDatabaseObj(hDb);
    hDb = 0;
    return DBIERR_NONE;
}

DBIResult DbiGetDirectory(hDBIDb hDb, std::string& dir) {
    TDatabaseObj* d = Database(hDb);
    if (!d) return Fail(DBIERR_INVALIDHNDL, "Invalid database handle");
    dir = d->dir;
    return DBIERR_NONE;
}

// Opens a cursor on a dBase or Paradox table in the database's directory. The handle is taken only
// after every step has succeeded. A failed open therefore uses up no handle, and the half-made
// cursor object is discarded.
DBIResult DbiOpenTable(hDBIDb hDb, const std::string& tableName, const std::string& tableType,
                       const std::string& indexName, DBIOpenMode openMode, DBIShareMode shareMode,
                       hDBICur& hCur) {
    hCur = 0;
    TDatabaseObj* d = Database(hDb);
    if (!d) return Fail(DBIERR_INVALIDHNDL, "Invalid database handle");
    return Guard([&] {
        auto c = std::make_unique<TCursorObj>();
        if (IsParadoxName(tableType, tableName)) {
            TPxOpenOptions po;
            po.ReadOnly = openMode == dbiREADONLY;
            po.Exclusive = shareMode == dbiOPENEXCL;
            c->px = TPxTable::Open(PxPath(d->dir, tableName, true), po);
            // An index name equal to the primary index's file name means the table's own order, as
            // an empty name does.
            if (!indexName.empty() && !vcl::SameText(indexName, vcl::ExtractFileName(c->px->IndexPath()))) {
                c->pxIndex = c->px->FindIndex(indexName);
                if (c->pxIndex < 0) RaiseError(DBIERR_NOSUCHINDEX, "Index does not exist: " + indexName);
            }
            c->tableName = tableName;
            c->openMode = openMode;
            c->shareMode = shareMode;
            c->db = hDb;
            c->handle = NewHandle(kCursor);
            hCur = c->handle;
            d->cursors.push_back(hCur);
            Engine().cursors[hCur] = std::move(c);
            return DBIERR_NONE;
        }
        CheckDbase(tableType, tableName);
        TDbfOpenOptions o;
        o.ReadOnly = openMode == dbiREADONLY;
        o.Exclusive = shareMode == dbiOPENEXCL;
        // The table must exist. ReadOnly and Exclusive follow the open and share modes.
        c->table = TDbfTable::Open(TablePath(d->dir, tableName, true), o);
        c->cursor = std::make_unique<TDbfCursor>(c->table);
        c->tableName = tableName;
        c->openMode = openMode;
        c->shareMode = shareMode;
        c->db = hDb;
        // A named tag sets the cursor's order; an unknown tag fails the whole open.
        if (!indexName.empty()) {
            std::shared_ptr<TIndexTag> tag = c->table->FindTag(indexName);
            if (!tag) RaiseError(DBIERR_NOSUCHINDEX, "Index does not exist: " + indexName);
            c->cursor->SetOrder(tag);
        }
        c->handle = NewHandle(kCursor);
        hCur = c->handle;
        d->cursors.push_back(hCur);
        Engine().cursors[hCur] = std::move(c);
        return DBIERR_NONE;
    });
}

// Closes the cursor, releasing its locks, filters and blobs, and clears the caller's handle.
DBIResult DbiCloseCursor(hDBICur& hCur) {
    if (!Cursor(hCur)) return Fail(DBIERR_INVALIDHNDL, "Invalid cursor handle");
    CloseCursorObj(hCur);
    hCur = 0;
    return DBIERR_NONE;
}

// The output is reset first, so any property a branch does not set keeps its default.
DBIResult DbiGetCursorProps(hDBICur hCur, CURProps& p) {
    CURProps props;
    p = props;
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) {
        TPxTable& t = *c->px;
        CopyName(p.szName, sizeof p.szName, vcl::ExtractFileName(t.Path()));
        CopyName(p.szTableType, sizeof p.szTableType, szPARADOX);
        p.iFields = uint16_t(t.FieldCount());
        p.iRecSize = p.iRecBufSize = t.RecordLength();
        const bool keyed = t.KeyFieldCount() > 0;
        p.iKeySize = t.KeyLength();
        // For a secondary index, the key size is the sum of the lengths of its fields.
        if (c->pxIndex >= 0) {
            p.iKeySize = 0;
            for (int f : t.Indexes()[size_t(c->pxIndex)].Def.Fields) p.iKeySize = uint16_t(p.iKeySize + t.Fields()[size_t(f)].Length);
        }
        p.bIndexed = keyed || c->pxIndex >= 0;
        // The primary key counts as one index when the table has one.
        p.iIndexes = uint16_t((keyed ? 1 : 0) + t.Indexes().size());
        p.bRanged = c->ranged;
        // Paradox bookmarks carry a sequence number plus the key, or the whole record when there
        // is no key; see PxBookmarkSize.
        p.iBookMarkSize = PxBookmarkSize(t);
        p.eOpenMode = c->openMode;
        p.eShareMode = c->shareMode;
        p.iSeqNums = 1;
        p.bFiltered = PxFiltered(*c);
        p.iRecordCount = t.RecordCount();
        return DBIERR_NONE;
    }
    TDbfTable& t = *c->table;
    CopyName(p.szName, sizeof p.szName, vcl::ExtractFileName(t.Path()));
    CopyName(p.szTableType, sizeof p.szTableType, szDBASE);
    p.iFields = uint16_t(t.FieldCount());
    p.iRecSize = p.iRecBufSize = t.RecordLength();
    const auto& order = c->cursor->GetOrder();
    p.bIndexed = bool(order);
    p.iKeySize = order ? uint16_t(order->GetKeyLength()) : 0;
    // Every tag of every open index file counts, the production index's and those of .NDX files
    // alike.
    for (const auto& f : t.IndexFiles()) p.iIndexes = uint16_t(p.iIndexes + f->Tags().size());
    // A dBase bookmark is only the record number.
    p.iBookMarkSize = sizeof(uint32_t);
    p.eOpenMode = c->openMode;
    p.eShareMode = c->shareMode;
    p.iSeqNums = 0;
    p.bSoftDeletes = true;
    p.bDeletedOn = c->cursor->GetShowDeleted();
    p.bFiltered = c->cursor->Filtered();
    p.bRanged = c->ranged;
    p.iRecordCount = t.RecordCount();
    return DBIERR_NONE;
}

// Only cursors have properties here. Paradox cursors accept turning deleted records off and
// setting the count step, and refuse turning deleted records on.
DBIResult DbiSetProp(hDBIObj hObj, uint32_t prop, uint32_t value) {
    CURSOR_OR_FAIL(c, hObj);
    if (c->px) {
        // Paradox records have no deletion mark: deleted records cannot be shown.
        if (prop == curSOFTDELETEON)
            return value ? Fail(DBIERR_NOTSUPPORTED, "Paradox tables keep no deleted records") : DBIERR_NONE;
        if (prop == curEXACTCOUNTSTEP) {
            // A step of 0 is stored as 1.
            c->countStep = std::max<uint32_t>(1, value);
            return DBIERR_NONE;
        }
        return Fail(DBIERR_UNKNOWNPROP, "Unknown property " + vcl::IntToHex(prop, 8));
    }
    switch (prop) {
        case curSOFTDELETEON: c->cursor->SetShowDeleted(value != 0); return DBIERR_NONE;
        case curEXACTCOUNTSTEP: c->countStep = std::max<uint32_t>(1, value); return DBIERR_NONE;
        default: return Fail(DBIERR_UNKNOWNPROP, "Unknown property " + vcl::IntToHex(prop, 8));
    }
}

// A Paradox cursor always reports deleted records as off.
DBIResult DbiGetProp(hDBIObj hObj, uint32_t prop, uint32_t& value) {
    CURSOR_OR_FAIL(c, hObj);
    if (c->px && prop == curSOFTDELETEON) {
        value = 0;
        return DBIERR_NONE;
    }
    if (c->px && prop == curEXACTCOUNTSTEP) {
        value = c->countStep;
        return DBIERR_NONE;
    }
    if (c->px) return Fail(DBIERR_UNKNOWNPROP, "Unknown property " + vcl::IntToHex(prop, 8));
    switch (prop) {
        case curSOFTDELETEON: value = c->cursor->GetShowDeleted() ? 1 : 0; return DBIERR_NONE;
        case curEXACTCOUNTSTEP: value = c->countStep; return DBIERR_NONE;
        default: return Fail(DBIERR_UNKNOWNPROP, "Unknown property " + vcl::IntToHex(prop, 8));
    }
}

// Field numbers in the descriptions start at 1.
DBIResult DbiGetFieldDescs(hDBICur hCur, std::vector<FLDDesc>& fields) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) {
        fields.clear();
        int no = 0;
        for (const TPxFieldDesc& d : c->px->Fields()) fields.push_back(PxDescOf(d, ++no));
        return DBIERR_NONE;
    }
    fields.clear();
    int no = 0;
    for (const TDbfFieldDesc& d : c->table->Fields()) fields.push_back(DescOf(d, ++no));
    return DBIERR_NONE;
}

// For a keyed Paradox table, the primary key comes first, over the leading fields 1..n. Secondary
// indexes follow with ids from 1. dBase tags are numbered from 1 across all open index files, in
// the order the files are kept.
DBIResult DbiGetIndexDescs(hDBICur hCur, std::vector<IDXDesc>& indexes) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) {
        indexes.clear();
        if (c->px->KeyFieldCount() > 0) {
            IDXDesc x;
            x.bPrimary = x.bUnique = x.bMaintained = true;
            CopyName(x.szName, sizeof x.szName, c->px->IndexPath());
            x.iFldsInKey = uint16_t(std::min(16, c->px->KeyFieldCount()));
            for (int i = 0; i < x.iFldsInKey; ++i) x.aiKeyFld[i] = uint16_t(i + 1);
            x.iKeyLen = c->px->KeyLength();
            indexes.push_back(x);
        }
        uint16_t id = 0;
        for (const TPxIndexInfo& i : c->px->Indexes()) {
            IDXDesc x;
            CopyName(x.szName, sizeof x.szName, i.Def.Name);
            x.iIndexId = ++id;
            x.bMaintained = i.Def.Maintained;
            x.bDescending = i.Def.Descending;
            x.iFldsInKey = uint16_t(i.Def.Fields.size());
            for (size_t k = 0; k < i.Def.Fields.size(); ++k) x.aiKeyFld[k] = uint16_t(i.Def.Fields[k] + 1);
            for (int f : i.Def.Fields) x.iKeyLen = uint16_t(x.iKeyLen + c->px->Fields()[size_t(f)].Length);
            indexes.push_back(x);
        }
        return DBIERR_NONE;
    }
    indexes.clear();
    uint16_t id = 0;
    for (const auto& f : c->table->IndexFiles())
        for (const auto& tag : f->Tags()) indexes.push_back(IdxDescOf(*c->table, *tag, ++id));
    return DBIERR_NONE;
}

// The Paradox branch only resets the cursor's position and cannot fail.
DBIResult DbiSetToBegin(hDBICur hCur) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) {
        PxToBegin(*c);
        return DBIERR_NONE;
    }
    c->cursor->SetToBegin();
    return DBIERR_NONE;
}

DBIResult DbiSetToEnd(hDBICur hCur) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        PxToEnd(*c);
        return DBIERR_NONE;
    });
    c->cursor->SetToEnd();
    return DBIERR_NONE;
}

// Moves, then locks if asked, then reads. When the lock is refused, the cursor stays on the new
// record and the call returns the lock's result.
static DBIResult Step(hDBICur hCur, bool forward, DBILockType lock, uint8_t* buf, RECProps* props) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        DBIResult r = PxStep(*c, forward ? 1 : -1);
        if (r) return r;
        if (lock == dbiWRITELOCK) {
            DBIResult l = LockRecord(*c, PxSeqAt(*c, c->pxAt));
            if (l) return l;
        }
        return PxRead(*c, buf, props);
    });
    return Guard([&] {
        DBIResult r = forward ? c->cursor->Next() : c->cursor->Prior();
        if (r) return r;
        if (lock == dbiWRITELOCK) {
            DBIResult l = LockRecord(*c, c->cursor->RecNo());
            if (l) return l;
        }
        return ReadCurrent(*c, buf, props);
    });
}

DBIResult DbiGetNextRecord(hDBICur hCur, DBILockType lock, uint8_t* buf, RECProps* props) {
    return Step(hCur, true, lock, buf, props);
}

DBIResult DbiGetPriorRecord(hDBICur hCur, DBILockType lock, uint8_t* buf, RECProps* props) {
    return Step(hCur, false, lock, buf, props);
}

// Reads the current record without moving. A shared open is refreshed only when a buffer is asked
// for.
DBIResult DbiGetRecord(hDBICur hCur, DBILockType lock, uint8_t* buf, RECProps* props) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        if (buf && !c->px->Exclusive()) c->px->Refresh();
        if (lock == dbiWRITELOCK && c->pxOn) {
            DBIResult l = LockRecord(*c, PxSeqAt(*c, c->pxAt));
            if (l) return l;
        }
        return PxRead(*c, buf, props);
    });
    return Guard([&] {
        // Reading the current record again sees what other opens wrote since it was read.
        if (buf && !c->table->Exclusive()) c->table->Refresh();
        // A write lock is taken only when the cursor stands on a record. Off a record, the read
        // then reports BOF or EOF.
        if (lock == dbiWRITELOCK && c->cursor->OnRecord()) {
            DBIResult l = LockRecord(*c, c->cursor->RecNo());
            if (l) return l;
        }
        return ReadCurrent(*c, buf, props);
    });
}

// Paradox cursors take the number as a place among the records they show. dBase cursors take it as
// a physical record number, which must be a record the cursor shows.
DBIResult DbiSetToRecordNo(hDBICur hCur, uint32_t recNo) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] { return PxSetToSeqNo(*c, recNo); });
    return Guard([&] {
        TDbfCursor& k = *c->cursor;
        if (!k.GetOrder()) {
            DBIResult r = k.SetToRecordNo(recNo);
            if (r == DBIERR_KEYORRECDELETED) return Fail(DBIERR_RECNOTFOUND, "Record " + std::to_string(recNo) + " is not shown by this cursor");
            return r;
        }
        // The position is saved so that a record the order does not show leaves the cursor where
        // it was.
        TDbfCursor saved = k;
        DBIResult r = k.SetToRecordNo(recNo);
        // BOF and EOF are returned without Fail and without restoring the saved position.
        if (r == DBIERR_BOF || r == DBIERR_EOF) return r;
        if (r == DBIERR_KEYORRECDELETED) return Fail(DBIERR_RECNOTFOUND, "Record " + std::to_string(recNo) + " is not shown by this cursor");
        // Under an order only a record the order shows counts (in its range, with a key).
        if (r == DBIERR_NONE && !k.ShownByOrder()) {
            k = saved;
            return Fail(DBIERR_RECNOTFOUND, "Record " + std::to_string(recNo) + " is not in this order or range");
        }
        return r;
    });
}

// Places the cursor on the seqNo-th record it shows. 0 puts it at the beginning with DBIERR_BOF.
DBIResult DbiSetToSeqNo(hDBICur hCur, uint32_t seqNo) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] { return PxSetToSeqNo(*c, seqNo); });
    return Guard([&] {
        TDbfCursor& k = *c->cursor;
        if (seqNo < 1) {
            k.SetToBegin();
            return DBIERR_BOF;
        }
        if (!c->table->Exclusive()) c->table->Refresh();
        // When every record shows, a sequence number is a key number or a record number, so the
        // cursor jumps there directly.
        if (AllVisibleByNumber(*c)) {
            uint32_t n = k.GetOrder() ? k.GetKeyCount() : c->table->RecordCount();
            if (seqNo > n) {
                k.SetToEnd();
                return DBIERR_EOF;
            }
            return k.GetOrder() ? k.SetToKeyNumber(seqNo) : k.SetToRecordNo(seqNo);
        }
        // Filtered, or with deleted records hidden, the cursor steps forward seqNo times from the
        // beginning.
        k.SetToBegin();
        for (uint32_t i = 0; i < seqNo; ++i)
            if (k.Next() != DBIERR_NONE) {
                k.SetToEnd();
                return DBIERR_EOF;
            }
        return DBIERR_NONE;
    });
}

DBIResult DbiGetSeqNo(hDBICur hCur, uint32_t& seqNo) {
    seqNo = 0;
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        // Off a record, nothing is counted: the result is EOF at the end and BOF otherwise.
        if (!c->pxOn) return c->pxEof ? DBIERR_EOF : DBIERR_BOF;
        seqNo = PxSeqNo(*c);
        return DBIERR_NONE;
    });
    return Guard([&] {
        if (!c->cursor->OnRecord()) return c->cursor->Bof() ? DBIERR_BOF : DBIERR_EOF;
        seqNo = SeqNoOf(*c);
        return DBIERR_NONE;
    });
}

// The size of a Paradox bookmark: a 4-byte sequence number plus the key, or the whole record when
// there is no key. A 10-byte key gives 14 bytes; an unkeyed 100-byte record gives 104.
uint16_t PxBookmarkSize(const TPxTable& table) {
    return uint16_t(sizeof(uint32_t) + (table.KeyFieldCount() > 0 ? table.KeyLength() : table.RecordLength()));
}

namespace {
// Where a Paradox bookmark's record is now (0: nowhere): at its old place when the record there
// still has its identity (key, or the whole record without key), else by its key, else (no
// key) at the nearest place before, where deletions before it would have moved it.
uint32_t PxFindBookmark(TCursorObj& c, const uint8_t* bookmark) {
    TPxTable& t = *c.px;
    if (!t.Exclusive()) t.Refresh();
    uint32_t at;
    // memcpy reads the number from a caller buffer that may not be aligned.
    std::memcpy(&at, bookmark, sizeof at);
    const uint8_t* ident = bookmark + sizeof at;
    const bool keyed = t.KeyFieldCount() > 0;
    const size_t len = keyed ? t.KeyLength() : t.RecordLength();
    const uint32_t n = t.RecordCount();
    std::vector<uint8_t> rec(t.RecordLength());
    // Compares the first len bytes of a record with the bookmark's identity, in key bytes or
    // record bytes.
    auto same = [&](uint32_t s) {
        t.ReadRecord(s, rec.data());
        return std::memcmp(rec.data(), ident, len) == 0;
    };
    // The record is still at its old place; this is the common case and costs one read.
    if (at >= 1 && at <= n && same(at)) return at;
    if (keyed) return t.FindKey(ident);
    // Unkeyed records move only down, as records before them are deleted. The search therefore
    // runs backward from the old place. For a record saved at 10 after two deletions before it,
    // the search looks at 9 and then finds it at 8. A saved place of 0 searches nothing.
    for (uint32_t s = std::min(at == 0 ? 0 : at - 1, n); s >= 1; --s)
        if (same(s)) return s;
    return 0;
}
}  // namespace

// Writes the current record's bookmark into a caller buffer of iBookMarkSize bytes.
DBIResult DbiGetBookMark(hDBICur hCur, uint8_t* bookmark) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        if (!c->pxOn) return Fail(DBIERR_NOCURRREC, "No current record");
        if (c->pxAt > c->px->RecordCount()) return Fail(DBIERR_RECNOTFOUND, "The record is gone");
        TPxTable& t = *c->px;
        // The record's place in the table (whatever the order), then its identity.
        const uint32_t seq = PxSeqAt(*c, c->pxAt);
        std::vector<uint8_t>& rec = c->pxScratch;
        rec.resize(t.RecordLength());
        t.ReadRecord(seq, rec.data());
        // The bookmark holds the sequence number, whatever the order, followed by the record's
        // first bytes, as many as the bookmark has room for.
        std::memcpy(bookmark, &seq, sizeof seq);
        std::memcpy(bookmark + sizeof seq, rec.data(), PxBookmarkSize(t) - sizeof seq);
        return DBIERR_NONE;
    });
    // A dBase bookmark is the 4-byte record number and needs the cursor on a record.
    if (!c->cursor->OnRecord()) return Fail(DBIERR_NOCURRREC, "No current record");
    uint32_t n = c->cursor->RecNo();
    std::memcpy(bookmark, &n, sizeof n);
    return DBIERR_NONE;
}

// Moves the cursor to a bookmarked record. For a dBase cursor the number is used as a record
// number.
DBIResult DbiSetToBookMark(hDBICur hCur, const uint8_t* bookmark) {
    uint32_t n;
    std::memcpy(&n, bookmark, sizeof n);
    if (TCursorObj* c = Cursor(hCur); c && c->px) {
        // The record wherever it is now; it must be one the cursor shows.
        return Guard([&] {
            const uint32_t at = PxFindBookmark(*c, bookmark);
            if (at == 0) return Fail(DBIERR_RECNOTFOUND, "The bookmarked record is gone");
            const uint32_t rank = PxRankOf(*c, at);
            auto [lo, hi] = PxBounds(*c);
            // The found record must lie in the cursor's range and pass its filters, or the call
            // fails and the cursor does not move.
            if (rank < lo || rank > hi || !PxKeeps(*c, rank)) return Fail(DBIERR_RECNOTFOUND, "The record is not shown by this cursor");
            c->pxAt = rank;
            c->pxOn = true;
            c->pxEof = false;
            return DBIERR_NONE;
        });
    }
    DBIResult r = DbiSetToRecordNo(hCur, n);
    // A number outside the table, which makes DbiSetToRecordNo answer BOF or EOF, is reported as
    // an invalid bookmark.
    if (r == DBIERR_BOF || r == DBIERR_EOF) return Fail(DBIERR_INVALIDPARAM, "Invalid bookmark");
    return r;
}

// cmp is -1, 0 or 1 as bookmark a comes before, with or after b in the cursor's order.
DBIResult DbiCompareBookMarks(hDBICur hCur, const uint8_t* a, const uint8_t* b, int& cmp) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        // By the records' places in the cursor's order now (a record that is gone keeps its old
        // place in the table).
        uint32_t x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        if (uint32_t at = PxFindBookmark(*c, a)) x = PxRankOf(*c, at);
        if (uint32_t at = PxFindBookmark(*c, b)) y = PxRankOf(*c, at);
        cmp = x < y ? -1 : x > y ? 1 : 0;
        return DBIERR_NONE;
    });
    return Guard([&] {
        uint32_t x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        // Under an order, records compare by their positions in it. In a flipped cursor the order
        // is swapped, so cmp follows the direction the cursor moves.
        if (const auto& order = c->cursor->GetOrder()) {
            x = order->PositionOfRecord(x);
            y = order->PositionOfRecord(y);
            if (c->cursor->GetFlipped()) std::swap(x, y);
        }
        cmp = x < y ? -1 : x > y ? 1 : 0;
        return DBIERR_NONE;
    });
}

// The quick count: a Paradox table's whole count ignores range and filters, and a dBase cursor
// gives its own RecordCount. DbiGetExactRecordCount counts what the cursor shows.
DBIResult DbiGetRecordCount(hDBICur hCur, uint32_t& count) {
    count = 0;
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        count = c->px->RecordCount();
        return DBIERR_NONE;
    });
    return Guard([&] {
        count = c->cursor->RecordCount();
        return DBIERR_NONE;
    });
}

DBIResult DbiGetExactRecordCount(hDBICur hCur, uint32_t& count) {
    count = 0;
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        count = PxExactCount(*c, ProgressOf(ProgressFor(c)));
        return DBIERR_NONE;
    });
    return Guard([&] {
        count = ExactCount(*c, ProgressOf(ProgressFor(c)));
        return DBIERR_NONE;
    });
}

// Fills the caller's record-length buffer with a blank record of the table.
DBIResult DbiInitRecord(hDBICur hCur, uint8_t* buf) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) {
        TPxRecord r(c->px);
        std::memcpy(buf, r.Data(), r.Size());
        return DBIERR_NONE;
    }
    TDbfRecord r(c->table);
    std::memcpy(buf, r.Data(), r.Size());
    return DBIERR_NONE;
}

// Posts the buffer as a new record, with the blob changes made on it. The buffer receives the
// stored record. A write lock, if asked, is taken on the new record after it has been written.
DBIResult DbiInsertRecord(hDBICur hCur, DBILockType lock, uint8_t* buf) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        DBIResult r = PxPost(*c, buf, true);
        if (r == DBIERR_NONE && lock == dbiWRITELOCK) return LockRecord(*c, PxSeqAt(*c, c->pxAt));
        return r;
    });
    return Guard([&] {
        TDbfRecord r = RecordOf(*c, buf, true);
        c->cursor->Append(r);
        BlobsWritten(*c, buf, buf, r);
        if (lock == dbiWRITELOCK) return LockRecord(*c, c->cursor->RecNo());
        return DBIERR_NONE;
    });
}

// Updates the current record from the buffer while holding its record lock. Paradox always
// releases a lock taken for the write. A dBase cursor keeps the lock unless freeLock is set, and
// freeLock also releases a lock held before the call.
DBIResult DbiModifyRecord(hDBICur hCur, uint8_t* buf, bool freeLock) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        if (!c->pxOn) return Fail(DBIERR_NOCURRREC, "No current record");
        uint32_t n = PxSeqAt(*c, c->pxAt);
        DBIResult result = DBIERR_NONE;
        // PxPost's result is kept apart, so a failure inside the locked write is returned when the
        // lock itself succeeded.
        DBIResult r = UnderRecordLock(*c, n, false, [&] { result = PxPost(*c, buf, false); });
        return r ? r : result;
    });
    return Guard([&] {
        if (!c->cursor->OnRecord()) return Fail(DBIERR_NOCURRREC, "No current record");
        uint32_t n = c->cursor->RecNo();
        return UnderRecordLock(*c, n, !freeLock, [&] {
            TDbfRecord r = RecordOf(*c, buf, false);
            c->cursor->Modify(r);
            BlobsWritten(*c, buf, buf, r);
            // Released inside the write, so a lock held before the call is freed too when freeLock
            // asks.
            if (freeLock) UnlockRecord(*c, n);
        });
    });
}

// buf, when given, receives the record as it was before the deletion.
DBIResult DbiDeleteRecord(hDBICur hCur, uint8_t* buf) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        if (!c->pxOn) return Fail(DBIERR_NOCURRREC, "No current record");
        const uint32_t rank = c->pxAt;
        uint32_t n = PxSeqAt(*c, rank);
        if (buf) c->px->ReadRecord(n, buf);
        DBIResult r = UnderRecordLock(*c, n, false, [&] { c->px->DeleteRecord(n); });
        if (r) return r;
        // At the crack where the record was: the next record follows, the previous precedes.
        c->pxAt = rank - 1;
        c->pxOn = false;
        c->pxEof = false;
        return DBIERR_NONE;
    });
    return Guard([&] {
        if (!c->cursor->OnRecord()) return Fail(DBIERR_NOCURRREC, "No current record");
        uint32_t n = c->cursor->RecNo();
        if (buf) c->table->ReadRecord(n, buf);
        return UnderRecordLock(*c, n, false, [&] { c->cursor->Delete(); });
    });
}

// Clears the deletion mark of the current record; a record that is not marked is refused.
DBIResult DbiUndeleteRecord(hDBICur hCur) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Fail(DBIERR_NOTSUPPORTED, "Paradox tables keep no deleted records");
    return Guard([&] {
        if (!c->cursor->OnRecord()) return Fail(DBIERR_NOCURRREC, "No current record");
        uint32_t n = c->cursor->RecNo();
        if (!c->table->IsDeleted(n)) return Fail(DBIERR_INVALIDPARAM, "The record is not deleted");
        return UnderRecordLock(*c, n, false, [&] { c->cursor->Undelete(); });
    });
}

// With all set, every lock of the cursor is released, on both table kinds. Otherwise only the
// current record's lock is released.
DBIResult DbiRelRecordLock(hDBICur hCur, bool all) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px && !all) {
        if (!c->pxOn) return Fail(DBIERR_NOCURRREC, "No current record");
        return Guard([&] {
            UnlockRecord(*c, PxSeqAt(*c, c->pxAt));
            return DBIERR_NONE;
        });
    }
    if (all) {
        for (uint32_t r : std::vector<uint32_t>(c->locks)) UnlockRecord(*c, r);
        return DBIERR_NONE;
    }
    if (!c->cursor->OnRecord()) return Fail(DBIERR_NOCURRREC, "No current record");
    UnlockRecord(*c, c->cursor->RecNo());
    return DBIERR_NONE;
}

// Reports only locks this cursor holds, for the record it stands on.
DBIResult DbiIsRecordLocked(hDBICur hCur, bool& locked) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        locked = c->pxOn && std::find(c->locks.begin(), c->locks.end(), PxSeqAt(*c, c->pxAt)) != c->locks.end();
        return DBIERR_NONE;
    });
    locked = c->cursor->OnRecord() &&
             std::find(c->locks.begin(), c->locks.end(), c->cursor->RecNo()) != c->locks.end();
    return DBIERR_NONE;
}

// Reads one field, counted from 1, from a copy of the caller's buffer; the buffer is not changed.
// A null field gives blank true and an empty value.
DBIResult DbiGetField(hDBICur hCur, uint16_t fieldNo, const uint8_t* buf, std::string& value, bool& blank) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        if (fieldNo < 1 || fieldNo > c->px->FieldCount()) return Fail(DBIERR_INVALIDFIELDNAME, "Field number out of range");
        TPxRecord r(c->px);
        std::memcpy(r.Data(), buf, r.Size());
        blank = r.IsNull(fieldNo - 1);
        value = blank ? std::string() : r.GetText(fieldNo - 1);
        return DBIERR_NONE;
    });
    return Guard([&] {
        if (fieldNo < 1 || fieldNo > c->table->FieldCount()) return Fail(DBIERR_INVALIDFIELDNAME, "Field number out of range");
        TDbfRecord r(c->table);
        std::memcpy(r.Data(), buf, r.Size());
        blank = r.IsNull(fieldNo - 1);
        value = blank ? std::string() : r.GetText(fieldNo - 1);
        return DBIERR_NONE;
    });
}

// Writes one field, counted from 1, into the caller's buffer from text. The text is parsed as the
// record's SetText does it. Memo and blob fields must go through the blob calls, so that their
// bytes become pending memos.
DBIResult DbiPutField(hDBICur hCur, uint16_t fieldNo, uint8_t* buf, const std::string& value) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        if (fieldNo < 1 || fieldNo > c->px->FieldCount()) return Fail(DBIERR_INVALIDFIELDNAME, "Field number out of range");
        if (PxIsBlobType(c->px->Fields()[fieldNo - 1u].Type))
            return Fail(DBIERR_NOTSUPPORTED, "Blob fields are written through the blob calls");
        TPxRecord r(c->px);
        std::memcpy(r.Data(), buf, r.Size());
        r.SetText(fieldNo - 1, value);
        std::memcpy(buf, r.Data(), r.Size());
        return DBIERR_NONE;
    });
    return Guard([&] {
        if (fieldNo < 1 || fieldNo > c->table->FieldCount()) return Fail(DBIERR_INVALIDFIELDNAME, "Field number out of range");
        if (c->table->Fields()[fieldNo - 1u].Kind == TDbfFieldKind::Memo)
            return Fail(DBIERR_NOTSUPPORTED, "Memo fields are written through the blob calls");
        TDbfRecord r(c->table);
        std::memcpy(r.Data(), buf, r.Size());
        r.SetText(fieldNo - 1, value);
        std::memcpy(buf, r.Data(), r.Size());
        return DBIERR_NONE;
    });
}

// ---- blobs ----

static TBlobObj* FindBlob(TCursorObj& c, uint8_t* buf, uint16_t fieldNo) {
    // Blobs are found by the same buffer address and field given to DbiOpenBlob.
    auto it = c.blobs.find({buf, int(fieldNo) - 1});
    return it == c.blobs.end() ? nullptr : &it->second;
}

// Opening a blob copies its current bytes for this buffer and field. Opening it again replaces the
// copy and drops unposted changes.
DBIResult DbiOpenBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, DBIOpenMode mode) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        if (fieldNo < 1 || fieldNo > c->px->FieldCount()) return Fail(DBIERR_INVALIDFIELDNAME, "Field number out of range");
        if (!PxIsBlobType(c->px->Fields()[fieldNo - 1u].Type)) return Fail(DBIERR_NOTABLOB, "Not a blob field");
        // A read-write blob needs a cursor not opened read-only.
        if (mode == dbiREADWRITE && c->openMode == dbiREADONLY) return Fail(DBIERR_TABLEREADONLY, "Table is read only");
        TBlobObj b;
        b.bytes = c->px->ReadBlob(buf, fieldNo - 1);
        b.writable = mode == dbiREADWRITE;
        c->blobs[{buf, int(fieldNo) - 1}] = std::move(b);
        return DBIERR_NONE;
    });
    return Guard([&] {
        if (fieldNo < 1 || fieldNo > c->table->FieldCount()) return Fail(DBIERR_INVALIDFIELDNAME, "Field number out of range");
        if (c->table->Fields()[fieldNo - 1u].Kind != TDbfFieldKind::Memo) return Fail(DBIERR_NOTABLOB, "Not a blob field");
        if (mode == dbiREADWRITE && c->openMode == dbiREADONLY) return Fail(DBIERR_TABLEREADONLY, "Table is read only");
        TDbfRecord r(c->table);
        std::memcpy(r.Data(), buf, r.Size());
        TBlobObj b;
        // The memo is read through the memo pointer in the caller's buffer.
        b.bytes = r.GetMemoRaw(fieldNo - 1);
        b.writable = mode == dbiREADWRITE;
        c->blobs[{buf, int(fieldNo) - 1}] = std::move(b);
        return DBIERR_NONE;
    });
}

DBIResult DbiGetBlobSize(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, uint32_t& size) {
    size = 0;
    CURSOR_OR_FAIL(c, hCur);
    TBlobObj* b = FindBlob(*c, buf, fieldNo);
    if (!b) return Fail(DBIERR_BLOBNOTOPENED, "Blob not opened");
    size = uint32_t(b->bytes.size());
    return DBIERR_NONE;
}

DBIResult DbiGetBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, uint32_t offset, uint32_t len, uint8_t* dest,
                     uint32_t& actual) {
    actual = 0;
    CURSOR_OR_FAIL(c, hCur);
    TBlobObj* b = FindBlob(*c, buf, fieldNo);
    if (!b) return Fail(DBIERR_BLOBNOTOPENED, "Blob not opened");
    // An offset at or past the end gives nothing. A zero length then succeeds, and a non-zero
    // length answers DBIERR_ENDOFBLOB.
    if (offset >= b->bytes.size()) return len ? DBIERR_ENDOFBLOB : DBIERR_NONE;
    // A 100-byte blob read at offset 90 for 50 bytes gives 10.
    actual = uint32_t(std::min<size_t>(len, b->bytes.size() - offset));
    std::memcpy(dest, b->bytes.data() + offset, actual);
    return DBIERR_NONE;
}

DBIResult DbiPutBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, uint32_t offset, uint32_t len, const uint8_t* src) {
    CURSOR_OR_FAIL(c, hCur);
    TBlobObj* b = FindBlob(*c, buf, fieldNo);
    if (!b) return Fail(DBIERR_BLOBNOTOPENED, "Blob not opened");
    if (!b->writable) return Fail(DBIERR_BLOBREADONLY, "Blob opened read only");
    // Writing past the end fills the gap with zeros. A 10-byte blob written at offset 20 gets
    // bytes 10..19 as 0.
    if (offset > b->bytes.size()) b->bytes.resize(offset, '\0');
    if (offset + len > b->bytes.size()) b->bytes.resize(size_t(offset) + len);
    std::memcpy(b->bytes.data() + offset, src, len);
    // The change stays in memory until DbiInsertRecord or DbiModifyRecord posts this buffer.
    b->changed = true;
    return DBIERR_NONE;
}

DBIResult DbiTruncateBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, uint32_t len) {
    CURSOR_OR_FAIL(c, hCur);
    TBlobObj* b = FindBlob(*c, buf, fieldNo);
    if (!b) return Fail(DBIERR_BLOBNOTOPENED, "Blob not opened");
    if (!b->writable) return Fail(DBIERR_BLOBREADONLY, "Blob opened read only");
    // Truncation only shrinks. A length at or beyond the size changes nothing and does not mark
    // the blob changed.
    if (len < b->bytes.size()) {
        b->bytes.resize(len);
        b->changed = true;
    }
    return DBIERR_NONE;
}

DBIResult DbiFreeBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo) {
    CURSOR_OR_FAIL(c, hCur);
    // Freeing drops the copy, including changes not yet posted.
    if (!c->blobs.erase({buf, int(fieldNo) - 1})) return Fail(DBIERR_BLOBNOTOPENED, "Blob not opened");
    return DBIERR_NONE;
}

// ---- filters, ranges, keys ----

DBIResult DbiAddFilter(hDBICur hCur, const std::string& expression, bool caseInsensitive, hDBIFilter& hFilter) {
    hFilter = 0;
    CURSOR_OR_FAIL(c, hCur);
    return Guard([&] {
        TExprOptions o;
        o.CaseInsensitive = caseInsensitive;
        TFilterObj f;
        // The expression is compiled against the cursor's table and must give a Logical result.
        // The handle is made only after both checks succeed.
        f.expr = c->px ? TExpr::Compile(expression, *c->px, o) : TExpr::Compile(expression, *c->table, o);
        if (f.expr->GetResultType().Type != TExprType::Logical)
            return Fail(DBIERR_INVALIDEXPR, "A filter expression must be Logical: " + expression);
        f.handle = NewHandle(kFilter);
        hFilter = f.handle;
        c->filters.push_back(std::move(f));
        // Paradox cursors test their filters on every move through PxKeeps, so only dBase cursors
        // need the filter installed.
        if (!c->px) ApplyFilters(*c);
        return DBIERR_NONE;
    });
}

DBIResult DbiAddFilter(hDBICur hCur, pfGENFilter fn, uintptr_t clientData, hDBIFilter& hFilter) {
    hFilter = 0;
    CURSOR_OR_FAIL(c, hCur);
    // A function filter needs a function; the client data is passed back to it with each record.
    if (!fn) return Fail(DBIERR_INVALIDPARAM, "A filter needs a function");
    TFilterObj f;
    f.fn = fn;
    f.clientData = clientData;
    f.handle = NewHandle(kFilter);
    hFilter = f.handle;
    c->filters.push_back(std::move(f));
    if (!c->px) ApplyFilters(*c);
    return DBIERR_NONE;
}

// what is 0 to deactivate, 1 to activate and 2 to drop; dropping also frees the filter's handle.
static DBIResult ChangeFilter(hDBICur hCur, hDBIFilter hFilter, int what) {
    CURSOR_OR_FAIL(c, hCur);
    auto it = std::find_if(c->filters.begin(), c->filters.end(), [&](const TFilterObj& f) { return f.handle == hFilter; });
    if (it == c->filters.end()) return Fail(DBIERR_INVALIDHNDL, "Invalid filter handle");
    if (what == 2) {
        FreeHandle(hFilter);
        c->filters.erase(it);
    } else {
        it->active = what == 1;
    }
    if (!c->px) ApplyFilters(*c);
    return DBIERR_NONE;
}

DBIResult DbiActivateFilter(hDBICur hCur, hDBIFilter hFilter) { return ChangeFilter(hCur, hFilter, 1); }
DBIResult DbiDeactivateFilter(hDBICur hCur, hDBIFilter hFilter) { return ChangeFilter(hCur, hFilter, 0); }
DBIResult DbiDropFilter(hDBICur hCur, hDBIFilter hFilter) { return ChangeFilter(hCur, hFilter, 2); }

// dBase cursors use only the first value of each side. An empty list still sets a bound, with an
// empty key. Paradox cursors need a key order, build key bytes from the values, and move to the
// beginning of the range.
DBIResult DbiSetRangeValues(hDBICur hCur, const std::vector<std::string>* low, bool lowIncl, const std::vector<std::string>* high,
                           bool highIncl, bool partial) {
    CURSOR_OR_FAIL(c, hCur);
    if (!c->px) {
        std::string lo = low && !low->empty() ? low->front() : std::string(), hi = high && !high->empty() ? high->front() : std::string();
        return DbiSetRange(hCur, low ? &lo : nullptr, lowIncl, high ? &hi : nullptr, highIncl);
    }
    return Guard([&] {
        PxKeyOrder(*c);  // an order with keys
        c->pxLow.reset();
        c->pxHigh.reset();
        if (low) c->pxLow = PxKeyOfText(*c, *low, partial);
        if (high) c->pxHigh = PxKeyOfText(*c, *high, partial);
        c->pxLowIncl = lowIncl;
        c->pxHighIncl = highIncl;
        // Either bound makes the cursor ranged; both absent clears the range.
        c->ranged = low || high;
        PxToBegin(*c);
        return DBIERR_NONE;
    });
}

// Paradox cursors turn the single values into lists and go through DbiSetRangeValues.
DBIResult DbiSetRange(hDBICur hCur, const std::string* low, bool lowIncl, const std::string* high, bool highIncl) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) {
        std::vector<std::string> lo, hi;
        if (low) lo.push_back(*low);
        if (high) hi.push_back(*high);
        return DbiSetRangeValues(hCur, low ? &lo : nullptr, lowIncl, high ? &hi : nullptr, highIncl);
    }
    return Guard([&] {
        const auto& tag = c->cursor->GetOrder();
        if (!tag) return Fail(DBIERR_NOSUCHINDEX, "A range needs an index");
        TDbfCursor::TKeyBound lo, hi;
        auto bound = [&](const std::string* text, bool incl, TDbfCursor::TKeyBound& b) {
            if (!text) return;
            b.Present = true;
            b.Key = tag->EncodeText(*text);
            b.Inclusive = incl;
            // Character keys compare as prefixes, so a low bound "SM" starts at "SMITH".
            b.Partial = tag->GetKeyType() == TKeyType::Character;
        };
        bound(low, lowIncl, lo);
        bound(high, highIncl, hi);
        c->cursor->SetRange(lo, hi);
        c->ranged = low || high;
        return DBIERR_NONE;
    });
}

// The range is dropped. A dBase cursor without an order has none to clear.
DBIResult DbiResetRange(hDBICur hCur) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) {
        c->ranged = false;
        c->pxLow.reset();
        c->pxHigh.reset();
        return DBIERR_NONE;
    }
    return Guard([&] {
        if (c->cursor->GetOrder()) c->cursor->ClearRange();
        c->ranged = false;
        return DBIERR_NONE;
    });
}

// dBase cursors search with the first value only.
DBIResult DbiSetToKeyValues(hDBICur hCur, DBISearchCond cond, const std::vector<std::string>& values, bool partial) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] { return PxSeek(*c, cond, values, partial); });
    return DbiSetToKey(hCur, cond, values.empty() ? std::string() : values.front());
}

// EQ needs a record whose key starts with the given key and fails with DBIERR_RECNOTFOUND naming
// the key. GE lands on the first key not below. GT then steps past every key that starts with the
// given one.
DBIResult DbiSetToKey(hDBICur hCur, DBISearchCond cond, const std::string& key) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] { return PxSeek(*c, cond, {key}); });
    return Guard([&] {
        const auto& tag = c->cursor->GetOrder();
        if (!tag) return Fail(DBIERR_NOSUCHINDEX, "A key search needs an index");
        std::string k = tag->EncodeText(key);
        if (cond == keySEARCHEQ) {
            DBIResult r = c->cursor->Seek(k, TDbfCursor::TSeekMode::Partial);
            return r ? Fail(r, "Key not found: " + key) : r;
        }
        DBIResult r = c->cursor->Seek(k, TDbfCursor::TSeekMode::Soft);
        // Nothing at or past the key leaves the cursor at the end.
        if (r == DBIERR_EOF) return r;
        if (cond == keySEARCHGT) {
            // Past every record whose key starts with the one given.
            while (c->cursor->OnRecord()) {
                uint32_t pos = tag->PositionOfRecord(c->cursor->RecNo());
                // With keys "AB", "ABC" and "AC", GT "AB" skips the first two and lands on "AC".
                if (pos >= tag->KeyCount() || tag->Compare(tag->KeyAt(pos), k, true) != 0) break;
                if (c->cursor->Next() == DBIERR_EOF) return DBIERR_EOF;
            }
        }
        return DBIERR_NONE;
    });
}

// An exact key search, then an unlocked read of the record found. A failed search is returned and
// nothing is read.
DBIResult DbiGetRecordForKey(hDBICur hCur, const std::string& key, uint8_t* buf) {
    DBIResult r = DbiSetToKey(hCur, keySEARCHEQ, key);
    if (r) return r;
    return DbiGetRecord(hCur, dbiNOLOCK, buf, nullptr);
}

// Changes the cursor's order. An empty name, or the primary index's file name, gives the table's
// own order. The range is dropped.
DBIResult DbiSwitchToIndex(hDBICur hCur, const std::string& indexName) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return Guard([&] {
        // "" (or the primary index's file name) is the table's own order.
        int i = -1;
        if (!indexName.empty() && !vcl::SameText(indexName, vcl::ExtractFileName(c->px->IndexPath()))) {
            i = c->px->FindIndex(indexName);
            if (i < 0) return Fail(DBIERR_NOSUCHINDEX, "Index does not exist: " + indexName);
        }
        // The current record stays current in the new order.
        uint32_t seq = c->pxOn ? PxSeqAt(*c, c->pxAt) : 0;
        c->pxIndex = i;
        c->ranged = false;
        c->pxLow.reset();
        c->pxHigh.reset();
        // When the record is gone or the cursor was off a record, the cursor goes to the
        // beginning.
        if (seq && seq <= c->px->RecordCount()) {
            c->pxAt = PxRankOf(*c, seq);
        } else {
            PxToBegin(*c);
        }
        return DBIERR_NONE;
    });
    return Guard([&] {
        TDbfCursor& k = *c->cursor;
        uint32_t rec = k.OnRecord() ? k.RecNo() : 0;
        std::shared_ptr<TIndexTag> tag;
        if (!indexName.empty()) {
            tag = c->table->FindTag(indexName);
            if (!tag) return Fail(DBIERR_NOSUCHINDEX, "Index does not exist: " + indexName);
        }
        // A null tag gives the table's natural order.
        k.SetOrder(tag);
        c->ranged = false;
        if (rec && k.SetToRecordNo(rec) != DBIERR_NONE) k.SetToBegin();
        // A record with no key in the new order, with key number 0, does not count as shown, so
        // the cursor goes to the beginning.
        if (rec && k.GetOrder() && k.GetKeyNumber() == 0) k.SetToBegin();
        return DBIERR_NONE;
    });
}

// The table's own order has the empty name for both kinds of table.
DBIResult DbiGetIndexName(hDBICur hCur, std::string& name) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) {
        name = c->pxIndex >= 0 ? c->px->Indexes()[size_t(c->pxIndex)].Def.Name : std::string();
        return DBIERR_NONE;
    }
    name = c->cursor->GetOrder() ? c->cursor->GetOrder()->GetName() : std::string();
    return DBIERR_NONE;
}

// ---- maintenance ----

// Pack or empty a Paradox table: on the cursor's exclusive open, or on one made for the call.
template <class F>
static DBIResult PxWhole(hDBIDb hDb, hDBICur hCur, const std::string& name, F&& op, bool toBegin = true) {
    // Runs a whole-table Paradox operation on the cursor's exclusive open, or on a new exclusive
    // open released at the end. toBegin is false for index changes, which leave records where they
    // are.
    return Guard([&] {
        if (hCur) {
            TCursorObj* c = Cursor(hCur);
            if (!c->px->Exclusive())
                return Fail(DBIERR_NEEDEXCLACCESS, "Table " + c->tableName + " must be opened exclusively");
            op(*c->px, ProgressFor(c));
            if (toBegin) PxToBegin(*c);
            return DBIERR_NONE;
        }
        TDatabaseObj* d = Database(hDb);
        if (!d) return Fail(DBIERR_INVALIDHNDL, "Invalid database handle");
        TPxOpenOptions o;
        o.Exclusive = true;
        std::shared_ptr<TPxTable> t = TPxTable::Open(PxPath(d->dir, name, true), o);
        TSessionObj* s = FindSession(d->session);
        op(*t, s && s->progress.fn ? &s->progress : nullptr);
        return DBIERR_NONE;
    });
}

// Given a cursor, its own table kind decides; otherwise the type or the name's extension does.
static bool ParadoxTarget(hDBICur hCur, const std::string& name, const std::string& type) {
    if (hCur) {
        TCursorObj* c = Cursor(hCur);
        return c && c->px;
    }
    return IsParadoxName(type, name);
}

// Removes deleted records on an exclusive open. regenIndexes rebuilds a dBase table's indexes
// after the pack; Paradox packs ignore it.
DBIResult DbiPackTable(hDBIDb hDb, hDBICur hCur, const std::string& tableName, const std::string& tableType,
                       bool regenIndexes) {
    if (ParadoxTarget(hCur, tableName, tableType))
        return PxWhole(hDb, hCur, tableName, [](TPxTable& t, const TCallback* cb) { t.Pack(ProgressOf(cb)); });
    return OnExclusive(hDb, hCur, tableName, tableType, [&](TDbfTable& t, const TCallback* cb) {
        t.Pack(ProgressOf(cb));
        if (regenIndexes) t.Reindex(ProgressOf(cb));
    });
}

// Needs a cursor, whose table must be open exclusively.
DBIResult DbiRegenIndexes(hDBICur hCur) {
    if (!hCur) return Fail(DBIERR_INVALIDHNDL, "Invalid cursor handle");
    if (TCursorObj* c = Cursor(hCur); c && c->px)
        return PxWhole(0, hCur, {}, [&](TPxTable& t, const TCallback*) { t.RebuildIndexes(); }, false);
    return OnExclusive(0, hCur, {}, {}, [&](TDbfTable& t, const TCallback* cb) { t.Reindex(ProgressOf(cb)); });
}

// The directory for a new .NDX is the cursor's table directory, or else the database's.
DBIResult DbiAddIndex(hDBIDb hDb, hDBICur hCur, const std::string& tableName, const std::string& tableType,
                      const IDXDesc& desc) {
    if (ParadoxTarget(hCur, tableName, tableType))
        return PxWhole(hDb, hCur, tableName, [&](TPxTable& t, const TCallback*) {
            t.AddIndex(PxIndexDefOf(desc));
        }, false);
    std::string dir;
    if (TCursorObj* c = Cursor(hCur)) dir = vcl::ExtractFileDir(PathOf(*c));
    else if (TDatabaseObj* d = Database(hDb)) dir = d->dir;
    return OnExclusive(hDb, hCur, tableName, tableType,
                       [&](TDbfTable& t, const TCallback* cb) { AddIndexTo(t, desc, cb, dir); });
}

DBIResult DbiDeleteIndex(hDBIDb hDb, hDBICur hCur, const std::string& tableName, const std::string& tableType,
                         const std::string& indexName) {
    if (ParadoxTarget(hCur, tableName, tableType))
        return PxWhole(hDb, hCur, tableName, [&](TPxTable& t, const TCallback*) {
            // The index's number is taken before it is dropped, so the cursor's order can be
            // adjusted afterwards.
            int i = t.FindIndex(indexName);
            t.DropIndex(indexName);
            if (TCursorObj* c = hCur ? Cursor(hCur) : nullptr; c && i >= 0) {
                // The cursor's order: gone (back to the table's own) or renumbered.
                if (c->pxIndex == i) {
                    c->pxIndex = -1;
                    c->ranged = false;
                    c->pxLow.reset();
                    c->pxHigh.reset();
                } else if (c->pxIndex > i) {
                    --c->pxIndex;
                }
            }
        }, false);
    return OnExclusive(hDb, hCur, tableName, tableType, [&](TDbfTable& t, const TCallback*) {
        // An unknown tag fails the call before anything changes.
        if (!t.FindTag(indexName)) RaiseError(DBIERR_NOSUCHINDEX, "Index does not exist: " + indexName);
        if (hCur) {
            TCursorObj* c = Cursor(hCur);
            // A cursor ordered by the dropped tag returns to natural order before the tag goes.
            if (c->cursor->GetOrder() && vcl::SameText(c->cursor->GetOrder()->GetName(), indexName))
                c->cursor->SetOrder(nullptr);
        }
        t.DropTag(indexName);
    });
}

// Writes are already in the files when each call returns; this adds a sync of fresh opens of the
// table and memo files. Paradox cursors have nothing further to do.
DBIResult DbiSaveChanges(hDBICur hCur) {
    CURSOR_OR_FAIL(c, hCur);
    if (c->px) return DBIERR_NONE;  // each post is on disk when it returns
    return Guard([&] {
        // Writes reach the file when each call returns; syncing makes them survive the machine.
        TOsFile f;
        f.Open(c->table->Path(), false);
        f.Sync();
        if (c->table->Memo()) {
            TOsFile m;
            m.Open(c->table->MemoPath(), false);
            m.Sync();
        }
        return DBIERR_NONE;
    });
}

// Removes every record on an exclusive open: Zap for dBase, Empty for Paradox.
DBIResult DbiEmptyTable(hDBIDb hDb, hDBICur hCur, const std::string& tableName, const std::string& tableType) {
    if (ParadoxTarget(hCur, tableName, tableType))
        return PxWhole(hDb, hCur, tableName, [](TPxTable& t, const TCallback*) { t.Empty(); });
    return OnExclusive(hDb, hCur, tableName, tableType, [&](TDbfTable& t, const TCallback*) { t.Zap(); });
}

// Deletes a table and its companion files. The exclusive open is closed, by leaving its block,
// before any file is deleted.
DBIResult DbiDeleteTable(hDBIDb hDb, const std::string& tableName, const std::string& tableType) {
    TDatabaseObj* d = Database(hDb);
    if (!d) return Fail(DBIERR_INVALIDHNDL, "Invalid database handle");
    return Guard([&] {
        if (IsParadoxName(tableType, tableName)) {
            std::string path = PxPath(d->dir, tableName, true);
            std::vector<std::string> files{path};
            {
                TPxOpenOptions o;
                o.Exclusive = true;
                files = TPxTable::Open(path, o)->CompanionFiles();
            }
            // A file already gone counts as deleted; only a file that remains after a failed
            // delete is an error.
            for (const std::string& f : files)
                if (!vcl::DeleteFile(f) && vcl::FileExists(f)) RaiseError(DBIERR_FILENOACCESS, "Cannot delete " + f);
            return DBIERR_NONE;
        }
        CheckDbase(tableType, tableName);
        std::string path = TablePath(d->dir, tableName, true);
        std::vector<std::string> files{path};
        {
            // An exclusive open proves no one has the table open, and names its companions.
            TDbfOpenOptions o;
            o.Exclusive = true;
            std::shared_ptr<TDbfTable> t = TDbfTable::Open(path, o);
            // The dBase files deleted are the table, its memo file and its production index.
            if (t->Memo()) files.push_back(t->MemoPath());
            if (t->ProductionIndex()) files.push_back(t->ProductionIndex()->GetPath());
        }
        for (const std::string& f : files)
            if (!vcl::DeleteFile(f) && vcl::FileExists(f)) RaiseError(DBIERR_FILENOACCESS, "Cannot delete " + f);
        return DBIERR_NONE;
    });
}

// Creates a table from field and index descriptions. With overwrite, an existing table is
// replaced.
DBIResult DbiCreateTable(hDBIDb hDb, bool overwrite, const CRTblDesc& desc) {
    TDatabaseObj* d = Database(hDb);
    if (!d) return Fail(DBIERR_INVALIDHNDL, "Invalid database handle");
    return Guard([&] {
        if (desc.fields.empty()) return Fail(DBIERR_INVALIDPARAM, "A table needs fields");
        if (IsParadoxName(desc.szTblType, desc.szTblName)) {
            // A primary index over the leading fields is the table's key; the others become
            // secondary indexes (a table whose indexes cannot be made is removed again).
            std::vector<TPxFieldDef> defs;
            for (const FLDDesc& f : desc.fields) defs.push_back(PxDefOf(f));
            TPxCreateOptions o;
            o.Replace = overwrite;
            std::vector<TPxIndexDef> secondary;
            for (const IDXDesc& x : desc.indexes) {
                // The last primary description decides the key field count.
                if (!x.bPrimary) {
                    secondary.push_back(PxIndexDefOf(x));
                    continue;
                }
                // The primary key must be fields 1..n in order: 1,2 is accepted and 2,1 is
                // refused.
                for (int i = 0; i < x.iFldsInKey; ++i)
                    if (x.aiKeyFld[i] != i + 1) return Fail(DBIERR_INVALIDPARAM, "A primary key takes the leading fields in order");
                o.KeyFields = x.iFldsInKey;
            }
            const std::string path = PxPath(d->dir, desc.szTblName, false);
            TPxTable::Create(path, defs, o);
            if (!secondary.empty()) {
                std::vector<std::string> files;
                try {
                    auto t = TPxTable::Open(path, {.Exclusive = true});
                    files = t->CompanionFiles();
                    for (const TPxIndexDef& x : secondary) {
                        t->AddIndex(x);
                        // The companion list is taken again after each index, so cleanup also
                        // removes the index files just made.
                        files = t->CompanionFiles();
                    }
                } catch (...) {
                    // Deletes the files known at the failure and passes the failure on.
                    for (const std::string& f : files) vcl::DeleteFile(f);
                    throw;
                }
            }
            return DBIERR_NONE;
        }
        CheckDbase(desc.szTblType, desc.szTblName);
        std::string path = TablePath(d->dir, desc.szTblName, false);
        std::vector<TDbfFieldDef> defs;
        for (const FLDDesc& f : desc.fields) defs.push_back(DefOf(f));
        // Index descriptions are checked before any file is written.
        for (const IDXDesc& x : desc.indexes)
            if (x.bPrimary) return Fail(DBIERR_NOTSUPPORTED, "dBase tables have no primary index");
        TDbfCreateOptions o;
        o.Replace = overwrite;
        TDbfTable::Create(path, defs, o);
        if (!desc.indexes.empty()) {
            try {
                TDbfOpenOptions oo;
                oo.Exclusive = true;
                std::shared_ptr<TDbfTable> t = TDbfTable::Open(path, oo);
                TSessionObj* s = FindSession(d->session);
                for (const IDXDesc& x : desc.indexes) AddIndexTo(*t, x, s && s->progress.fn ? &s->progress : nullptr, d->dir);
            } catch (...) {
                // A table whose indexes could not be made is not left half made.
                std::vector<std::string> files{path, vcl::ChangeFileExt(path, ".DBT"), vcl::ChangeFileExt(path, ".MDX")};
                for (const std::string& f : files) {
                    std::string found = vcl::FindFileNoCase(f);
                    if (!found.empty()) vcl::DeleteFile(found);
                }
                throw;
            }
        }
        return DBIERR_NONE;
    });
}

namespace {

// A Paradox table with its blob file, primary index and secondary index files, each copied to
// the destination's name with its own extension (in the case of the destination's). A table
// being overwritten loses its own companions first, so none of its indexes is left beside the
// copy.
DBIResult PxCopyTable(TDatabaseObj& d, bool overwrite, const std::string& srcName, const std::string& destName) {
    // The source must exist; the destination is built the same way but need not exist.
    const std::string src = PxPath(d.dir, srcName, true);
    std::string dest = PxPath(d.dir, destName, false);
    if (vcl::ExtractFileExt(destName).empty()) {
        // The destination takes the case of the source's extension.
        dest = vcl::ChangeFileExt(dest, vcl::ExtractFileExt(src));
        if (std::string found = vcl::FindFileNoCase(dest); !found.empty()) dest = found;
    }
    struct stat a, b;
    // Same device and inode means the same file even under another name, so copying onto it is
    // refused.
    if (::stat(src.c_str(), &a) == 0 && ::stat(dest.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return Fail(DBIERR_INVALIDPARAM, "A table cannot be copied onto itself: " + src);
    const std::string destExt = vcl::ExtractFileExt(dest);
    // A lower-case first letter of the destination's extension makes every companion extension
    // lower-case: "copy.db" yields lower-case extensions.
    const bool lower = destExt.size() > 1 && std::islower(static_cast<unsigned char>(destExt[1]));
    std::vector<std::string> old;
    if (vcl::FileExists(dest)) {
        if (!overwrite) return Fail(DBIERR_FILEEXISTS, "Table already exists: " + dest);
        TPxOpenOptions ex;
        ex.Exclusive = true;
        // An exclusive open of the existing destination fails while anyone uses it, and lists the
        // files to remove.
        old = TPxTable::Open(dest, ex)->CompanionFiles();
    }
    TPxOpenOptions ro;
    ro.ReadOnly = true;
    std::shared_ptr<TPxTable> t = TPxTable::Open(src, ro);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& from : t->CompanionFiles()) {
        std::string ext = vcl::ExtractFileExt(from);
        for (char& ch : ext) ch = char(lower ? std::tolower(static_cast<unsigned char>(ch)) : std::toupper(static_cast<unsigned char>(ch)));
        files.push_back({from, vcl::ChangeFileExt(dest, ext)});
    }
    // The old table's files go first, so none of its index files remain beside the copy.
    for (const std::string& f : old)
        if (!vcl::DeleteFile(f) && vcl::FileExists(f)) RaiseError(DBIERR_FILENOACCESS, "Cannot delete " + f);
    TProgressCallback progress = ProgressOf(ProgressFor(nullptr));
    for (size_t i = 0; i < files.size(); ++i) {
        // Progress follows the file count: four files report 0, 25, 50 and 75, then 100 at the
        // end. Cancelling deletes the copies already made.
        if (progress && !progress(int(i * 100 / files.size()), "Copying " + vcl::ExtractFileName(files[i].first))) {
            for (size_t j = 0; j < i; ++j) vcl::DeleteFile(files[j].second);
            RaiseError(DBIERR_USERABORT, "Operation cancelled");
        }
        // Each file is read whole into memory and written atomically under the destination name.
        vcl::WriteFileAtomic(files[i].second, vcl::ReadFileBytes(files[i].first));
    }
    // The index files name their table: written again under the copy's name.
    TPxOpenOptions ex;
    ex.Exclusive = true;
    TPxTable::Open(dest, ex)->RebuildIndexes();
    if (progress) progress(100, "Copied " + vcl::ExtractFileName(src));
    return DBIERR_NONE;
}

}  // namespace

// Copies a dBase table with its memo file and production index. Companions keep their source
// extensions. With overwrite, existing destination files are replaced one by one.
DBIResult DbiCopyTable(hDBIDb hDb, bool overwrite, const std::string& srcName, const std::string& srcType,
                       const std::string& destName) {
    TDatabaseObj* d = Database(hDb);
    if (!d) return Fail(DBIERR_INVALIDHNDL, "Invalid database handle");
    return Guard([&] {
        if (IsParadoxName(srcType, srcName)) return PxCopyTable(*d, overwrite, srcName, destName);
        CheckDbase(srcType, srcName);
        std::string src = TablePath(d->dir, srcName, true);
        std::string dest = TablePath(d->dir, destName, false);
        // Without overwrite, an existing destination table fails the call before anything is read.
        if (!overwrite && vcl::FileExists(dest)) return Fail(DBIERR_FILEEXISTS, "Table already exists: " + dest);
        TDbfOpenOptions ro;
        ro.ReadOnly = true;
        // The source is opened read-only, which finds its memo file and production index.
        std::shared_ptr<TDbfTable> t = TDbfTable::Open(src, ro);
        std::vector<std::pair<std::string, std::string>> files{{src, dest}};
        if (t->Memo()) files.push_back({t->MemoPath(), vcl::ChangeFileExt(dest, vcl::ExtractFileExt(t->MemoPath()))});
        if (t->ProductionIndex())
            files.push_back({t->ProductionIndex()->GetPath(), vcl::ChangeFileExt(dest, vcl::ExtractFileExt(t->ProductionIndex()->GetPath()))});
        TProgressCallback progress = ProgressOf(ProgressFor(nullptr));
        int i = 0;
        for (auto& [from, to] : files) {
            // Percent is by file number; cancelling removes the files copied so far.
            if (progress && !progress(i * 100 / int(files.size()), "Copying " + vcl::ExtractFileName(from))) {
                for (int j = 0; j < i; ++j) vcl::DeleteFile(files[size_t(j)].second);
                RaiseError(DBIERR_USERABORT, "Operation cancelled");
            }
            vcl::WriteFileAtomic(to, vcl::ReadFileBytes(from));
            ++i;
        }
        if (progress) progress(100, "Copied " + vcl::ExtractFileName(src));
        return DBIERR_NONE;
    });
}

// ---- errors and progress ----

std::string ErrorText(DBIResult code) {
    switch (code) {
        case DBIERR_NONE: return "";
        case DBIERR_BOF: return "Beginning of the table";
        case DBIERR_EOF: return "End of the table";
        case DBIERR_RECMOVED: return "The record moved: its key changed";
        case DBIERR_KEYORRECDELETED: return "The record or key was deleted";
        case DBIERR_NOCURRREC: return "There is no current record";
        case DBIERR_RECNOTFOUND: return "No such record";
        case DBIERR_ENDOFBLOB: return "Past the end of the blob";
        case DBIERR_OBJNOTFOUND: return "No such object";
        case DBIERR_BLOBFILEMISSING: return "The memo file is missing";
        case DBIERR_NOSUCHFILE: return "The table does not exist";
        case DBIERR_NOSUCHINDEX: return "The index does not exist";
        case DBIERR_HEADERCORRUPT: return "The header of the table or index is damaged";
        case DBIERR_FILECORRUPT: return "The file is damaged";
        case DBIERR_MEMOCORRUPT: return "The memo file is damaged";
        case DBIERR_INDEXCORRUPT: return "The index is damaged or out of date";
        case DBIERR_READERR: return "Reading the file failed";
        case DBIERR_WRITEERR: return "Writing the file failed";
        case DBIERR_FILENOACCESS: return "No permission to use the file";
        case DBIERR_FILEEXISTS: return "The file exists already";
        case DBIERR_RECTOOBIG: return "The record is too large for the table";
        case DBIERR_TOOMANYFIELDS: return "The table has too many fields";
        case DBIERR_INDEXLIMIT: return "An index limit was reached";
        case DBIERR_INVALIDPARAM: return "A parameter is not valid";
        case DBIERR_INVALIDFIELDNAME: return "The field name is not valid";
        case DBIERR_INVALIDFLDTYPE: return "The field type is not valid";
        case DBIERR_INVALIDFLDXFORM: return "The value does not convert to the field type";
        case DBIERR_INVALIDEXPR: return "The expression is not valid";
        case DBIERR_INVALIDRECNO: return "The record number is not valid";
        case DBIERR_NAMENOTUNIQUE: return "The name is used already";
        case DBIERR_TABLEREADONLY: return "The table is read-only";
        case DBIERR_NOTSUPPORTED: return "The driver does not offer this";
        case DBIERR_INVALIDHNDL: return "The handle is not valid";
        case DBIERR_UNKNOWNDB: return "No database of that name";
        case DBIERR_NOTINITIALIZED: return "The engine is not started";
        case DBIERR_ALIASEXISTS: return "The alias exists already";
        case DBIERR_BLOBNOTOPENED: return "The blob is not open";
        case DBIERR_BLOBREADONLY: return "The blob is open for reading only";
        case DBIERR_NOTABLOB: return "The field is not a blob";
        case DBIERR_UNKNOWNPROP: return "No such property";
        case DBIERR_KEYVIOL: return "The key is there already";
        case DBIERR_LOCKED: return "The record is locked by another user";
        case DBIERR_FILEBUSY: return "The table is in use";
        case DBIERR_FILELOCKED: return "The file is locked";
        case DBIERR_NEEDEXCLACCESS: return "The table must be open exclusively";
        case DBIERR_SQLSYNTAX: return "The statement does not parse";
        case DBIERR_SQLNAME: return "Unknown column, table or function";
        case DBIERR_SQLTYPE: return "The operand types do not fit";
        case DBIERR_SQLPARAM: return "A parameter has no value";
        case DBIERR_UNKNOWNTBLTYPE: return "No driver handles this table type";
        case DBIERR_USERABORT: return "The operation was cancelled";
        case DBIERR_INTERNAL: return "Unexpected failure inside the engine";
        default: return "Engine error " + std::to_string(code) + ".";
    }
}

// Always succeeds, whatever the code.
DBIResult DbiGetErrorString(DBIResult code, std::string& text) {
    text = ErrorText(code);
    return DBIERR_NONE;
}

// Reports the last failure recorded by Fail. Successful calls do not clear it, so it can belong to
// an earlier call.
DBIResult DbiGetErrorInfo(DBIResult& code, std::string& message) {
    code = LastError().code;
    message = LastError().message;
    return DBIERR_NONE;
}

// Only general progress is kept. A buffer that is given must hold a progress descriptor when a
// function is set. Registering on a cursor without a function makes it fall back to the session;
// handle 0 sets or clears the current session's registration.
DBIResult DbiRegisterCallBack(hDBICur hCur, CBType type, uintptr_t clientData, uint16_t bufLen, void* buf,
                              pfDBICallBack fn) {
    if (type != cbGENPROGRESS) return Fail(DBIERR_NOTSUPPORTED, "Only general progress callbacks are kept");
    if (fn && buf && bufLen < sizeof(CBPROGRESSDesc)) return Fail(DBIERR_INVALIDPARAM, "Callback buffer too small");
    TCallback cb{clientData, buf, bufLen, fn};
    if (hCur) {
        CURSOR_OR_FAIL(c, hCur);
        c->progress = cb;
        c->hasProgress = fn != nullptr;
        return DBIERR_NONE;
    }
    TSessionObj* s = Session(0);
    s->progress = fn ? cb : TCallback{};
    return DBIERR_NONE;
}

// The last recorded message is used only when its code matches. A code returned without Fail, such
// as DBIERR_EOF, would otherwise carry an older, unrelated message.
void Check(DBIResult result) {
    if (result == DBIERR_NONE) return;
    const TLastError& e = LastError();
    throw vcl::EDBEngineError(result, e.code == result && !e.message.empty() ? e.message : ErrorText(result));
}

// Null for Paradox cursors and unknown handles.
TDbfCursor* DbiDbfCursor(hDBICur hCur) {
    TCursorObj* c = Cursor(hCur);
    return c ? c->cursor.get() : nullptr;
}

// "" for an unknown handle.
std::string DbiCursorTableType(hDBICur hCur) {
    TCursorObj* c = Cursor(hCur);
    return !c ? "" : c->px ? szPARADOX : szDBASE;
}

// Null for dBase cursors and unknown handles.
TPxTable* DbiPxTable(hDBICur hCur) {
    TCursorObj* c = Cursor(hCur);
    return c ? c->px.get() : nullptr;
}

}  // namespace bde
