// Sessions, their aliases and databases.
#include "data/session.h"

#include <algorithm>
#include <filesystem>

#include "bde/dbi.h"
#include "data/dbtables.h"
#include "rtl/sysutils.h"

namespace vcl {

// Keeps the list of sessions and the databases opened through them, and turns a DatabaseName into
// a directory. A TSession starts or borrows its facade session on first use and passes alias work
// to it. A TDatabase takes its directory from an explicit setting, an alias or its PATH parameter;
// when connected it holds a facade database or a bare handle id. OpenDatabase makes temporary
// databases on demand, and CloseDatabase frees them once no dataset uses them. Each TDatabase
// registers with the default session in its constructor, and each TSession stays in SessionList
// from construction to destruction.
DBV_IMPLEMENT_CLASS(TDatabase)
DBV_IMPLEMENT_CLASS(TSession)

namespace {
// A function-local static, so the list exists before the first TSession constructor pushes into
// it, whatever the order of static initialisation.
std::vector<TSession*>& SessionList() {
    static std::vector<TSession*> list;
    return list;
}
// A facade failure as the platform's exception, with the facade's message.
[[noreturn]] void RaiseFacade(bde::DBIResult r) {
    // bde::Check gets the first chance to raise for the code; if it returns, the platform
    // exception is thrown with the facade's text, so the function never returns.
    bde::Check(r);
    throw EDBEngineError(r, bde::ErrorText(r));
}

// Copies a string list into a vector for the facade calls; a null list gives an empty vector.
std::vector<std::string> Lines(TStrings* list) {
    std::vector<std::string> out;
    if (list)
        for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->Strings(i));
    return out;
}
}  // namespace

// Any '/', '\' or ':' marks a directory, so "C:data", "./data" and "." are directories while
// "data" is a database or alias name.
bool IsDirectoryName(const std::string& name) {
    return name.find_first_of("/\\:") != std::string::npos || name == ".";
}

// Made once, on the first call, under the name "Default"; its constructor puts it first in
// SessionList, before any other session can exist through these functions.
TSession* Session() {
    static TOwned<TSession> session = [] {
        auto s = MakeOwned<TSession>(nullptr);
        s->SetSessionName("Default");
        return s;
    }();
    return session.get();
}

// Calls Session() first so that the default session is counted even when nothing has asked for it
// yet.
int SessionCount() {
    Session();
    return int(SessionList().size());
}

// Session() is called first so index 0 is always the default session; an index out of range throws
// from at().
TSession* Sessions(int i) {
    Session();
    return SessionList().at(size_t(i));
}

// ---- TDatabase ----

TDatabase::TDatabase(TComponent* AOwner) : TComponent(AOwner), params_(Create<TStringList>()) {
    // Each database registers with the default session, even one owned by another session through
    // OpenDatabase.
    Session()->AddDatabase(this);
}

TDatabase::~TDatabase() = default;

// Disconnects while the object is still whole, which closes its datasets; then it scans every
// session because the one it is listed in is not recorded.
void TDatabase::BeforeDestruction() {
    SetConnected(false);
    for (TSession* s : SessionList()) s->RemoveDatabase(this);
    inherited::BeforeDestruction();
}

// Always the default session, whichever component owns the database.
TSession* TDatabase::Session() const { return vcl::Session(); }

// Names and drivers can change only while disconnected; connected, these setters raise and leave
// the value as it was.
void TDatabase::SetDatabaseName(const std::string& v) {
    if (connected_) DatabaseError("Cannot perform this operation on an open database");
    databaseName_ = v;
}
// An alias and a driver exclude each other: a nonempty alias clears the driver name.
void TDatabase::SetAliasName(const std::string& v) {
    if (connected_) DatabaseError("Cannot perform this operation on an open database");
    aliasName_ = v;
    if (!v.empty()) driverName_.clear();
}
// A nonempty driver clears the alias name, mirroring SetAliasName.
void TDatabase::SetDriverName(const std::string& v) {
    if (connected_) DatabaseError("Cannot perform this operation on an open database");
    driverName_ = v;
    if (!v.empty()) aliasName_.clear();
}
void TDatabase::SetDirectory(const std::string& v) { directory_ = v; }

// An explicit directory wins, then the alias's PATH from the session, then this database's own
// PATH parameter; all empty gives "".
std::string TDatabase::GetDirectory() const {
    if (!directory_.empty()) return directory_;
    if (!aliasName_.empty()) return Session()->DirectoryOf(aliasName_);
    std::string p = params_->Values("PATH");
    return p;
}

// Setting the current state again does nothing, so Open on an open database and Close on a closed
// one are harmless.
void TDatabase::SetConnected(bool v) {
    if (v == connected_) return;
    if (v) {
        if (!aliasName_.empty() && !Session()->IsAlias(aliasName_))
            DatabaseError("Unknown database: " + aliasName_);
        // The facade database of the directory; a directory that is not there yet (a database
        // set up before its tables are made) is found when a dataset opens on it.
        std::string dir = GetDirectory();
        // No directory at all means the working directory.
        if (dir.empty()) dir.push_back('.');
        // A bare name gets "./" so that it reads as a directory by IsDirectoryName's rule: "data"
        // becomes "./data".
        if (!IsDirectoryName(dir)) dir.insert(0, "./");
        bde::hDBIDb h = 0;
        // Only an existing directory is opened in the facade; otherwise h stays 0 and a bare
        // handle id stands in.
        if (DirectoryExists(dir)) {
            bde::DBIResult r = bde::DbiOpenDatabase(Session()->GetHandle(), dir, h);
            if (r) RaiseFacade(r);
        }
        // handle_ is nonzero in both cases, so GetHandle stays nonzero while connected; ownsId_
        // records which kind must be released later.
        handle_ = h ? h : bde::DbiNewHandle();
        ownsId_ = h == 0;
        connected_ = true;
    } else {
        // Iterates over a copy because closing a dataset may call RemoveDataSet and change
        // dataSets_ during the loop.
        for (TDBDataSet* ds : std::vector<TDBDataSet*>(dataSets_)) ds->Close();
        connected_ = false;
        // A bare id is freed; a real facade database is closed.
        if (ownsId_) bde::DbiFreeHandle(handle_);
        else bde::DbiCloseDatabase(handle_);
        handle_ = 0;
    }
}

// Adding the same dataset twice keeps one entry.
void TDatabase::AddDataSet(TDBDataSet* ds) {
    if (std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end()) dataSets_.push_back(ds);
}

void TDatabase::RemoveDataSet(TDBDataSet* ds) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), ds), dataSets_.end());
}

// ---- TSession ----

TSession::TSession(TComponent* AOwner) : TComponent(AOwner) { SessionList().push_back(this); }

// Leaves SessionList first; the facade session is closed only when this TSession started it, never
// the facade's default session it borrowed.
TSession::~TSession() {
    auto& l = SessionList();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    if (handle_ && !isDefault_) bde::DbiCloseSession(handle_);
}

void TSession::AddDatabase(TDatabase* db) { databases_.push_back(db); }
void TSession::RemoveDatabase(TDatabase* db) {
    databases_.erase(std::remove(databases_.begin(), databases_.end(), db), databases_.end());
}

// Lazy: the first call picks the facade session, then applies directories set before it existed;
// the setters below forward later changes themselves.
uint32_t TSession::GetHandle() const {
    if (!handle_) {
        // The default TSession borrows the facade's default session and marks it so that the
        // destructor leaves it open.
        if (this == vcl::Session()) {
            isDefault_ = true;
            bde::DbiGetDefaultSession(handle_);
        } else {
            // Facade session names only need to differ; the TSession keeps the one shown.
            static int serial = 0;
            bde::DBIResult r = bde::DbiStartSession("session " + std::to_string(++serial), handle_);
            if (r) RaiseFacade(r);
        }
        if (!privateDir_.empty()) bde::DbiSetPrivateDir(handle_, privateDir_);
        if (!netFileDir_.empty()) bde::DbiSetNetDir(handle_, netFileDir_);
    }
    return handle_;
}

void TSession::SetNetFileDir(const std::string& v) {
    netFileDir_ = v;
    if (handle_) bde::DbiSetNetDir(handle_, v);
}

void TSession::SetPrivateDir(const std::string& v) {
    privateDir_ = v;
    if (handle_) bde::DbiSetPrivateDir(handle_, v);
}

// True for any alias the facade knows, even without a PATH entry (path is then ""); the match on
// "PATH=" ignores case and the last such entry wins.
bool TSession::AliasPath(const std::string& name, std::string& path) const {
    std::vector<std::string> params;
    if (bde::DbiGetAliasParams(GetHandle(), name, params) != bde::DBIERR_NONE) return false;
    path.clear();
    for (const std::string& p : params)
        if (p.size() >= 5 && SameText(p.substr(0, 5), "PATH=")) path = p.substr(5);
    return true;
}

// Directory-like names are refused because DatabaseName would read them as directories, never as
// this alias. An empty default driver becomes DBASE.
void TSession::AddStandardAlias(const std::string& name, const std::string& path, const std::string& defaultDriver) {
    if (name.empty() || IsDirectoryName(name)) DatabaseError("Invalid alias name " + name);
    if (IsAlias(name)) DatabaseError("Alias " + name + " already exists");
    bde::DBIResult r = bde::DbiAddAlias(GetHandle(), name, "STANDARD",
                                        {"PATH=" + path, "DEFAULT DRIVER=" + (defaultDriver.empty() ? std::string("DBASE") : defaultDriver),
                                         "ENABLE BCD=FALSE"},
                                        false);
    if (r) RaiseFacade(r);
}

void TSession::AddAlias(const std::string& name, const std::string& driver, TStrings* params) {
    if (name.empty() || IsDirectoryName(name)) DatabaseError("Invalid alias name " + name);
    if (IsAlias(name)) DatabaseError("Alias " + name + " already exists");
    bde::DBIResult r = bde::DbiAddAlias(GetHandle(), name, driver, Lines(params), false);
    if (r) RaiseFacade(r);
}

void TSession::SaveConfigFile() {
    bde::DBIResult r = bde::DbiCfgSave(GetHandle());
    if (r) RaiseFacade(r);
}

// Any facade failure is reported as an unknown database, whatever the facade's reason.
void TSession::DeleteAlias(const std::string& name) {
    if (bde::DbiDeleteAlias(GetHandle(), name) != bde::DBIERR_NONE) DatabaseError("Unknown database: " + name);
}

bool TSession::IsAlias(const std::string& name) const {
    std::string path;
    return AliasPath(name, path);
}

void TSession::GetAliasNames(TStrings* list) const {
    list->Clear();
    std::vector<std::string> names;
    bde::DbiGetAliasNames(GetHandle(), names);
    for (const std::string& n : names) list->Add(n);
}

void TSession::GetAliasParams(const std::string& alias, TStrings* list) const {
    std::vector<std::string> params;
    if (bde::DbiGetAliasParams(GetHandle(), alias, params) != bde::DBIERR_NONE) DatabaseError("Unknown database: " + alias);
    list->Clear();
    for (const std::string& p : params) list->Add(p);
}

// Only STANDARD is listed, matching GetDriverParams, which accepts no other driver.
void TSession::GetDriverNames(TStrings* list) const {
    list->Clear();
    list->Add("STANDARD");
}

// Fills the defaults that AddStandardAlias would write, with an empty PATH.
void TSession::GetDriverParams(const std::string& driver, TStrings* list) const {
    list->Clear();
    if (!SameText(driver, "STANDARD")) DatabaseError("Driver not found: " + driver);
    list->Add("PATH=");
    list->Add("DEFAULT DRIVER=DBASE");
    list->Add("ENABLE BCD=FALSE");
}

// Matches database names ignoring case; the first match in registration order wins.
TDatabase* TSession::FindDatabase(const std::string& name) const {
    for (TDatabase* d : databases_)
        if (SameText(d->GetDatabaseName(), name)) return d;
    return nullptr;
}

// An existing database is reused and connected; a new one is made only for an empty name, a
// directory or a known alias, and any other name raises before anything is created.
TDatabase* TSession::OpenDatabase(const std::string& name) {
    TDatabase* db = FindDatabase(name);
    if (!db) {
        if (!IsDirectoryName(name) && !name.empty() && !IsAlias(name)) DatabaseError("Unknown database: " + name);
        db = Create<TDatabase>(this);
        db->SetDatabaseName(name);
        db->SetTemporary(true);
        db->SetKeepConnection(keepConnections_);
        // An empty name stands for "."; a directory name becomes the directory, any other name the
        // alias.
        if (IsDirectoryName(name) || name.empty()) db->SetDirectory(name.empty() ? "." : name);
        else db->SetAliasName(name);
    }
    db->Open();
    return db;
}

// A temporary database goes with its last dataset unless connections are kept.
void TSession::CloseDatabase(TDatabase* db) {
    // The new temporary database copies the session's KeepConnections, so with the default true it
    // survives here until the session changes that setting before opening.
    if (!db) return;
    if (db->GetTemporary() && db->DataSetCount() == 0 && !db->GetKeepConnection()) db->Free();
}

// Order: "" is ".", a directory name is itself, a non-temporary TDatabase of that name gives its
// directory, then an alias path; anything else raises. Trailing separators are trimmed but one
// character stays, so "data//" gives "data" and "/" stays "/"; an alias with an empty PATH gives
// ".".
std::string TSession::DirectoryOf(const std::string& databaseName) const {
    std::string d;
    if (databaseName.empty()) d = ".";
    else if (IsDirectoryName(databaseName)) d = databaseName;
    else if (TDatabase* db = FindDatabase(databaseName); db && !db->GetTemporary()) d = db->GetDirectory();
    else if (!AliasPath(databaseName, d)) DatabaseError("Unknown database: " + databaseName);
    while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    return d.empty() ? "." : d;
}

// dBase (.dbf) and Paradox (.db) tables. A pattern may name an extension, which then picks that
// kind; a trailing '*' of its name is a prefix match. Without extensions a name that both kinds
// use is listed once.
void TSession::GetTableNames(const std::string& databaseName, const std::string& pattern, bool extensions,
                             bool /*systemTables*/, TStrings* list) const {
    // Worked case: "cust*.db" becomes "CUST*.DB", patExt ".DB", pat "CUST*", then prefix with pat
    // "CUST"; "*.*", "*" and "" mean all.
    list->Clear();
    std::string dir = DirectoryOf(databaseName);
    std::string pat = pattern.empty() || pattern == "*" || pattern == "*.*" ? "" : UpperCase(pattern);
    std::string patExt = UpperCase(ExtractFileExt(pat));
    // The extension is split off first, so "*.dbf" leaves pat "*", which the next line clears to
    // mean any name of that kind.
    if (!patExt.empty()) pat = pat.substr(0, pat.size() - patExt.size());
    if (pat == "*") pat.clear();
    // Only a trailing '*' is a wildcard; one elsewhere in the name is compared literally.
    const bool prefix = !pat.empty() && pat.back() == '*';
    if (prefix) pat.pop_back();
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code form a missing or unreadable directory yields an empty loop, so the list
    // ends empty instead of raising.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        std::string ext = UpperCase(ExtractFileExt(n));
        if (ext != ".DBF" && ext != ".DB") continue;
        // patExt ".*" matches both kinds; another extension such as ".TXT" matches neither kind,
        // so nothing is listed.
        if (!patExt.empty() && patExt != ".*" && ext != patExt) continue;
        std::string base = n.substr(0, n.size() - ext.size());
        if (!pat.empty()) {
            std::string ub = UpperCase(base);
            if (prefix ? ub.compare(0, pat.size(), pat) != 0 : ub != pat) continue;
        }
        names.push_back(extensions ? n : base);
    }
    // Sorted ignoring case so that the case-insensitive unique below sees equal names side by
    // side.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    // Without extensions "orders.dbf" and "orders.db" both give "orders" and collapse to one
    // entry; with extensions they differ and both stay.
    names.erase(std::unique(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return SameText(a, b); }),
                names.end());
    for (const std::string& n : names) list->Add(n);
}

}  // namespace vcl
