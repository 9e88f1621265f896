// The engine's cursor-level call facade: sessions, databases, cursors, records, blobs, filters,
// ranges, indexes, table maintenance, aliases, error texts and progress callbacks, reached
// through 32-bit handles. Every call answers a DBIResult (DBIERR_NONE on success) and never
// throws; Check turns a failure into vcl::EDBEngineError with its code and text.
//
// Handles of every kind come from one pool of 32-bit ids whose low 16 bits are 256 or more, so
// no handle is ever taken for an engine work area (1..255). Handles are positive as signed
// 32-bit values; 0 is "none". The facade is used from one thread at a time.
//
// Record buffers are the table's raw records (CURProps.iRecBufSize bytes), the deletion byte
// first ('*' for a deleted dBase record).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bde/errors.h"

namespace bde {

class TDbfCursor;
class TPxTable;

using hDBIObj = uint32_t;
using hDBISes = uint32_t;
using hDBIDb = uint32_t;
using hDBICur = uint32_t;
using hDBIFilter = uint32_t;

// Codes of the facade beside those of errors.h.
constexpr DBIResult DBIERR_INVALIDHNDL = ERRBASE_INVALIDREQ + 0x10;   // not a live handle
constexpr DBIResult DBIERR_UNKNOWNDB = ERRBASE_INVALIDREQ + 0x11;     // no alias or directory of that name
constexpr DBIResult DBIERR_NOTINITIALIZED = ERRBASE_INVALIDREQ + 0x12;
constexpr DBIResult DBIERR_ALIASEXISTS = ERRBASE_INVALIDREQ + 0x13;
constexpr DBIResult DBIERR_BLOBNOTOPENED = ERRBASE_INVALIDREQ + 0x14;
constexpr DBIResult DBIERR_BLOBREADONLY = ERRBASE_INVALIDREQ + 0x15;
constexpr DBIResult DBIERR_NOTABLOB = ERRBASE_INVALIDREQ + 0x16;
constexpr DBIResult DBIERR_UNKNOWNPROP = ERRBASE_INVALIDREQ + 0x17;
constexpr DBIResult DBIERR_INTERNAL = ERRBASE_OTHER + 0x10;  // an unexpected failure inside the engine

// ---- table types, modes, locks ----
constexpr const char* szDBASE = "DBASE";
constexpr const char* szPARADOX = "PARADOX";
enum DBIOpenMode { dbiREADWRITE = 0, dbiREADONLY = 1 };
enum DBIShareMode { dbiOPENSHARED = 0, dbiOPENEXCL = 1 };
enum DBILockType { dbiNOLOCK = 0, dbiREADLOCK = 1, dbiWRITELOCK = 2 };
enum DBISearchCond { keySEARCHEQ = 0, keySEARCHGT = 1, keySEARCHGEQ = 2 };

// Cursor properties (DbiSetProp / DbiGetProp).
constexpr uint32_t curSOFTDELETEON = 0x00050009;  // 1: deleted records are shown
constexpr uint32_t curMAXPROGRESS = 0x0005000A;   // read: progress steps of an exact count
constexpr uint32_t curEXACTCOUNTSTEP = 0x0005000B; // records between progress reports of counts

struct CURProps {
    char szName[261] = {};        // the table's file name
    uint16_t iFNameSize = 260;
    char szTableType[32] = {};    // szDBASE or szPARADOX
    uint16_t iFields = 0;
    uint16_t iRecSize = 0;        // bytes of a record
    uint16_t iRecBufSize = 0;     // bytes of a record buffer (the same here)
    uint16_t iKeySize = 0;        // bytes of the current order's key (0 in natural order)
    uint16_t iIndexes = 0;        // index tags open with the table
    uint16_t iBookMarkSize = 0;
    bool bBookMarkStable = true;
    DBIOpenMode eOpenMode = dbiREADWRITE;
    DBIShareMode eShareMode = dbiOPENSHARED;
    bool bIndexed = false;        // ordered by an index
    int16_t iSeqNums = 0;         // 0: physical record numbers (dBase), 1: sequence numbers
    bool bSoftDeletes = false;    // deleted records stay in the file until a pack
    bool bDeletedOn = false;      // deleted records are shown
    bool bFiltered = false;
    bool bRanged = false;
    uint32_t iRecordCount = 0;    // the count of the header
};

struct RECProps {
    uint32_t iSeqNum = 0;     // the record's place in what the cursor shows (1-based)
    uint32_t iPhyRecNum = 0;  // the record's place in the file (dBase); 0 for Paradox
    bool bSeqNumChanged = false;
    bool bDeleteFlag = false;
    bool bLocked = false;     // held by this cursor's record lock
};

// Logical field types.
enum : uint16_t {
    fldUNKNOWN = 0, fldZSTRING = 1, fldDATE = 2, fldBLOB = 3, fldBOOL = 4, fldINT16 = 5,
    fldINT32 = 6, fldFLOAT = 7, fldBCD = 8, fldBYTES = 9, fldTIME = 10, fldTIMESTAMP = 11,
    fldUINT16 = 12, fldAUTOINC = 13
};
// Blob subtypes.
enum : uint16_t { fldstNONE = 0, fldstMEMO = 22, fldstBINARY = 23, fldstFMTMEMO = 24, fldstGRAPHIC = 26 };

struct FLDDesc {
    uint16_t iFldNum = 0;    // 1-based
    char szName[32] = {};
    uint16_t iFldType = fldUNKNOWN;
    uint16_t iSubType = fldstNONE;
    int16_t iUnits1 = 0;     // length (characters, digits)
    int16_t iUnits2 = 0;     // decimals
    uint16_t iOffset = 0;    // in the record buffer
    uint16_t iLen = 0;       // bytes in the record buffer
    char cNativeType = 0;    // the driver's type letter ('C', 'N', ...); on create, wins over iFldType
};

struct IDXDesc {
    char szName[261] = {};       // an index file (.NDX for a single index); "" = the table's own
    uint16_t iIndexId = 0;
    char szTagName[32] = {};     // the tag of the table's own index file
    bool bPrimary = false;
    bool bUnique = false;
    bool bDescending = false;
    bool bMaintained = true;
    bool bSubset = false;        // with a FOR condition (szKeyCond)
    bool bExpIdx = false;        // keyed on szKeyExp rather than fields
    bool bCaseInsensitive = false;
    uint16_t iFldsInKey = 0;
    uint16_t aiKeyFld[16] = {};  // 1-based field numbers
    uint16_t iKeyLen = 0;        // read only
    char szKeyExp[221] = {};
    char szKeyCond[221] = {};
};

struct CRTblDesc {
    std::string szTblName;               // a file name; the extension picks the type when szTblType is ""
    std::string szTblType;               // szDBASE / szPARADOX / ""
    std::vector<FLDDesc> fields;
    std::vector<IDXDesc> indexes;
};

// ---- progress ----
enum CBType : uint16_t { cbGENPROGRESS = 23 };
enum CBRType : int { cbrUSEDEF = 0, cbrCONTINUE = 1, cbrABORT = 2 };
#pragma pack(push, 1)
struct CBPROGRESSDesc {
    int16_t iPercentDone = -1;  // below 0: not known
    char szMsg[128] = {};
};
#pragma pack(pop)
static_assert(sizeof(CBPROGRESSDesc) == 130);
using pfDBICallBack = CBRType (*)(CBType ecbType, uintptr_t iClientData, void* pCbInfo);

// A record filter callback: nonzero keeps the record.
using pfGENFilter = int (*)(uintptr_t iClientData, const uint8_t* pRecBuf, uint32_t iPhyRecNum);

// ---- handles ----
// A new id from the common pool (for a cursor of the data layer that the facade does not own).
uint32_t DbiNewHandle();
void DbiFreeHandle(uint32_t handle);

// ---- engine, sessions, configuration ----
// Starts the engine (loads the configuration's aliases, registers the engine as installed);
// repeated calls are harmless. Every other call starts it too when needed.
DBIResult DbiInit();
// The default session always exists; DbiStartSession adds named ones.
DBIResult DbiGetDefaultSession(hDBISes& hSes);
DBIResult DbiStartSession(const std::string& name, hDBISes& hSes);
DBIResult DbiCloseSession(hDBISes hSes);  // closes its databases; the default session stays
DBIResult DbiGetCurrSession(hDBISes& hSes);
DBIResult DbiSetCurrSession(hDBISes hSes);
DBIResult DbiGetSessionName(hDBISes hSes, std::string& name);
DBIResult DbiGetSessions(std::vector<hDBISes>& sessions);
// Kept as settings of the session; the engine does not use them.
DBIResult DbiSetPrivateDir(hDBISes hSes, const std::string& dir);
DBIResult DbiGetPrivateDir(hDBISes hSes, std::string& dir);
DBIResult DbiSetNetDir(hDBISes hSes, const std::string& dir);
DBIResult DbiGetNetDir(hDBISes hSes, std::string& dir);

// Aliases of a session: NAME -> "PATH=dir", "DEFAULT DRIVER=..." and further lines. The
// configuration file's aliases are in every session; a persistent alias goes there on DbiCfgSave.
DBIResult DbiAddAlias(hDBISes hSes, const std::string& name, const std::string& driver,
                      const std::vector<std::string>& params, bool persistent);
DBIResult DbiDeleteAlias(hDBISes hSes, const std::string& name);
DBIResult DbiGetAliasNames(hDBISes hSes, std::vector<std::string>& names);  // sorted, ignoring case
DBIResult DbiGetAliasParams(hDBISes hSes, const std::string& name, std::vector<std::string>& params);
// Writes the persistent aliases to the configuration file (CfgFileName); reports write failures.
// With a session, that session's other aliases become persistent and are written too.
DBIResult DbiCfgSave(hDBISes hSes = 0);
// "engine.cfg" in the system directory (rtl SystemDirectory).
std::string CfgFileName();
// Drivers: "STANDARD" (dBase and Paradox tables in a directory).
DBIResult DbiGetDriverNames(std::vector<std::string>& names);
DBIResult DbiGetDriverParams(const std::string& driver, std::vector<std::string>& params);
// Table files of a directory or alias whose extension is ext (".DBF", ".DB"; "" = both),
// sorted ignoring case.
DBIResult DbiOpenTableList(hDBISes hSes, const std::string& database, const std::string& ext,
                           std::vector<std::string>& files);

// Where the engine says it is installed: the key below HKEY_LOCAL_MACHINE whose value names the
// directory of the module (shared library or program) that holds the engine.
extern const char* const kEngineRegistryKey;
extern const char* const kEngineRegistryValue;
std::string EngineModulePath();  // the loaded file holding the engine, resolved
std::string EngineDirectory();   // its directory
std::string EngineModuleName();  // its file name

// ---- databases ----
// name: an alias of the session, or a directory (a name containing '/', '\' or ':').
DBIResult DbiOpenDatabase(hDBISes hSes, const std::string& name, hDBIDb& hDb);
DBIResult DbiCloseDatabase(hDBIDb& hDb);  // closes its cursors; sets hDb to 0
DBIResult DbiGetDirectory(hDBIDb hDb, std::string& dir);

// ---- tables and cursors ----
// tableType "" picks by extension (.DB Paradox, otherwise dBase; a name without one is tried as
// .DBF). indexName "" = natural order (for keyed Paradox tables: key order).
// Paradox cursors number records by sequence (iSeqNums 1; DbiSetToRecordNo takes a sequence
// number in what the cursor shows, RECProps.iPhyRecNum is 0, a bookmark is the record's place in
// the table); they keep no deleted records. indexName names a secondary index (by its name or
// file name); "" or the .PX file name is the table's own order.
DBIResult DbiOpenTable(hDBIDb hDb, const std::string& tableName, const std::string& tableType,
                       const std::string& indexName, DBIOpenMode openMode, DBIShareMode shareMode,
                       hDBICur& hCur);
DBIResult DbiCloseCursor(hDBICur& hCur);  // drops its locks, blobs and filters; sets hCur to 0
DBIResult DbiGetCursorProps(hDBICur hCur, CURProps& props);
DBIResult DbiSetProp(hDBIObj hObj, uint32_t prop, uint32_t value);
DBIResult DbiGetProp(hDBIObj hObj, uint32_t prop, uint32_t& value);
DBIResult DbiGetFieldDescs(hDBICur hCur, std::vector<FLDDesc>& fields);
DBIResult DbiGetIndexDescs(hDBICur hCur, std::vector<IDXDesc>& indexes);

// ---- navigation ----
DBIResult DbiSetToBegin(hDBICur hCur);
DBIResult DbiSetToEnd(hDBICur hCur);
// Move and read; buf and recProps may be null. BOF / EOF at the ends, the cursor at the crack.
DBIResult DbiGetNextRecord(hDBICur hCur, DBILockType lock, uint8_t* buf, RECProps* recProps);
DBIResult DbiGetPriorRecord(hDBICur hCur, DBILockType lock, uint8_t* buf, RECProps* recProps);
// Reads the current record (buf and recProps may be null); dbiWRITELOCK takes its record lock.
DBIResult DbiGetRecord(hDBICur hCur, DBILockType lock, uint8_t* buf, RECProps* recProps);
// Physical record number: 8705 below 1 (at the beginning), 8706 past the last record (at the
// end); a record the cursor does not show answers DBIERR_RECNOTFOUND and the cursor stays.
DBIResult DbiSetToRecordNo(hDBICur hCur, uint32_t recNo);
// Sequence number: the n-th record the cursor shows (order, range, filter, deleted records);
// 8705 below 1 and 8706 past the last, at the cracks.
DBIResult DbiSetToSeqNo(hDBICur hCur, uint32_t seqNo);
DBIResult DbiGetSeqNo(hDBICur hCur, uint32_t& seqNo);
// Bookmarks hold CURProps::iBookMarkSize bytes. dBase: the record's physical number (4 bytes).
// Paradox: the record's place (4 bytes), then what finds the record again when records before
// it come and go or its key moves it: its key bytes in a keyed table, the whole record in a
// table without key (PxBookmarkSize).
DBIResult DbiGetBookMark(hDBICur hCur, uint8_t* bookmark);
DBIResult DbiSetToBookMark(hDBICur hCur, const uint8_t* bookmark);
// cmp: -1, 0, 1 in the cursor's order.
DBIResult DbiCompareBookMarks(hDBICur hCur, const uint8_t* a, const uint8_t* b, int& cmp);
// The bytes of a Paradox bookmark: 4, then the key length (keyed) or the record length.
uint16_t PxBookmarkSize(const TPxTable& table);
// The header's count (deleted records included, for dBase); no filter or range applies.
DBIResult DbiGetRecordCount(hDBICur hCur, uint32_t& count);
// The records the cursor shows (filters, range, deleted-record visibility); reports progress.
DBIResult DbiGetExactRecordCount(hDBICur hCur, uint32_t& count);

// ---- records ----
DBIResult DbiInitRecord(hDBICur hCur, uint8_t* buf);  // a blank record
// Appends (dBase) or inserts (Paradox) and stands on it; lock keeps a write lock on it.
DBIResult DbiInsertRecord(hDBICur hCur, DBILockType lock, uint8_t* buf);
// Writes buf over the current record; freeLock drops its lock afterwards.
DBIResult DbiModifyRecord(hDBICur hCur, uint8_t* buf, bool freeLock);
DBIResult DbiDeleteRecord(hDBICur hCur, uint8_t* buf);   // buf (may be null) gets the record
DBIResult DbiUndeleteRecord(hDBICur hCur);
// Record locks (shared opens): another cursor's write lock on the record answers DBIERR_LOCKED.
DBIResult DbiRelRecordLock(hDBICur hCur, bool all);
DBIResult DbiIsRecordLocked(hDBICur hCur, bool& locked);

// Field values of a record buffer as text (the engine's conventions: dates YYYY-MM-DD, logical
// T/F, numbers as stored); blank = null. fieldNo counts from 1.
DBIResult DbiGetField(hDBICur hCur, uint16_t fieldNo, const uint8_t* buf, std::string& value, bool& blank);
DBIResult DbiPutField(hDBICur hCur, uint16_t fieldNo, uint8_t* buf, const std::string& value);

// ---- blobs (memo fields) ----
// A blob is opened on a record buffer; read-write changes go to the record with the next insert
// or modify of that buffer (and are dropped by DbiFreeBlob otherwise).
DBIResult DbiOpenBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, DBIOpenMode mode);
DBIResult DbiGetBlobSize(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, uint32_t& size);
DBIResult DbiGetBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, uint32_t offset, uint32_t len,
                     uint8_t* dest, uint32_t& actual);
DBIResult DbiPutBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, uint32_t offset, uint32_t len,
                     const uint8_t* src);
DBIResult DbiTruncateBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo, uint32_t len);
DBIResult DbiFreeBlob(hDBICur hCur, uint8_t* buf, uint16_t fieldNo);

// ---- filters, ranges, keys, indexes ----
// An expression filter (the engine's expressions; caseInsensitive folds string comparisons) or
// a callback filter; every active filter of a cursor must keep a record.
DBIResult DbiAddFilter(hDBICur hCur, const std::string& expression, bool caseInsensitive, hDBIFilter& hFilter);
DBIResult DbiAddFilter(hDBICur hCur, pfGENFilter fn, uintptr_t clientData, hDBIFilter& hFilter);
DBIResult DbiActivateFilter(hDBICur hCur, hDBIFilter hFilter);
DBIResult DbiDeactivateFilter(hDBICur hCur, hDBIFilter hFilter);
DBIResult DbiDropFilter(hDBICur hCur, hDBIFilter hFilter);
// Keys are given as text in the order's key type (Character as UTF-8, Numeric as a number,
// Date as YYYY-MM-DD); an empty optional bound is open. A Character bound compares over its
// own length. Needs an order.
DBIResult DbiSetRange(hDBICur hCur, const std::string* low, bool lowIncl, const std::string* high, bool highIncl);
// Paradox orders take a bound as the values of the key's first fields, as text in the
// conventions of DbiPutField (with partial, an alpha field given last compares over its own
// length; else over the whole field); a string bound is the first field's value. dBase
// cursors take the first value.
DBIResult DbiSetRangeValues(hDBICur hCur, const std::vector<std::string>* low, bool lowIncl, const std::vector<std::string>* high,
                           bool highIncl, bool partial = true);
DBIResult DbiResetRange(hDBICur hCur);
// keySEARCHEQ: the first record with the key (a Character key over its length), else
// DBIERR_RECNOTFOUND; GEQ/GT: the first at or after / after it (DBIERR_EOF past the last).
DBIResult DbiSetToKey(hDBICur hCur, DBISearchCond cond, const std::string& key);
DBIResult DbiSetToKeyValues(hDBICur hCur, DBISearchCond cond, const std::vector<std::string>& values, bool partial = true);
DBIResult DbiGetRecordForKey(hDBICur hCur, const std::string& key, uint8_t* buf);
// Orders by a tag (name or .NDX file base name; "" = natural order), keeping the current record.
DBIResult DbiSwitchToIndex(hDBICur hCur, const std::string& indexName);
DBIResult DbiGetIndexName(hDBICur hCur, std::string& name);

// ---- maintenance ----
// hCur may be 0 to name the table by hDb and tableName (opened exclusively for the call).
DBIResult DbiPackTable(hDBIDb hDb, hDBICur hCur, const std::string& tableName, const std::string& tableType,
                       bool regenIndexes);
DBIResult DbiRegenIndexes(hDBICur hCur);
DBIResult DbiAddIndex(hDBIDb hDb, hDBICur hCur, const std::string& tableName, const std::string& tableType,
                      const IDXDesc& desc);
DBIResult DbiDeleteIndex(hDBIDb hDb, hDBICur hCur, const std::string& tableName, const std::string& tableType,
                         const std::string& indexName);
// Makes what this open has written durable (syncs the table's files).
DBIResult DbiSaveChanges(hDBICur hCur);
DBIResult DbiEmptyTable(hDBIDb hDb, hDBICur hCur, const std::string& tableName, const std::string& tableType);
DBIResult DbiDeleteTable(hDBIDb hDb, const std::string& tableName, const std::string& tableType);
DBIResult DbiCreateTable(hDBIDb hDb, bool overwrite, const CRTblDesc& desc);
// Copies a table's files (table, memo, production index) to a new name in the same database.
DBIResult DbiCopyTable(hDBIDb hDb, bool overwrite, const std::string& srcName, const std::string& srcType,
                       const std::string& destName);

// ---- errors and progress ----
// The text of a code; DbiGetErrorInfo gives the last failure's code and full message.
DBIResult DbiGetErrorString(DBIResult code, std::string& text);
std::string ErrorText(DBIResult code);
DBIResult DbiGetErrorInfo(DBIResult& code, std::string& message);
// Registers a progress callback for the current session (hCur 0) or one cursor; fn null
// removes it. buf (bufLen >= sizeof(CBPROGRESSDesc)) receives the descriptor before each call.
DBIResult DbiRegisterCallBack(hDBICur hCur, CBType type, uintptr_t clientData, uint16_t bufLen, void* buf,
                              pfDBICallBack fn);
// The current session's registered progress callback as a TProgressCallback (empty when none),
// for work done outside the facade's calls (the local SQL of a query).
std::function<bool(int percent, const std::string& message)> DbiSessionProgress();
// Raises vcl::EDBEngineError(code, text) for a failure: the last failure's message when it has
// this code, else the code's text.
void Check(DBIResult result);

// ---- for the data layer ----
// The engine cursor beneath a dBase cursor handle (null for other handles): the data layer's
// datasets navigate it directly and read field values through it.
TDbfCursor* DbiDbfCursor(hDBICur hCur);
// The table type of a cursor: szDBASE or szPARADOX ("" for a dead handle).
std::string DbiCursorTableType(hDBICur hCur);
// The Paradox table beneath a Paradox cursor handle (null for other handles).
TPxTable* DbiPxTable(hDBICur hCur);

}  // namespace bde
