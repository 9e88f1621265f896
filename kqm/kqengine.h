// The C interface of the stand-in xBase engine modules (libKQM32.so, libKQM3032.so,
// libKQM2532.so): every entry point a host binds by name, with its exact widths.
//
// The engine works on numbered work areas 1..255 and always acts on the currently selected one
// (area 1 when the module is loaded). Text goes in and out as null-terminated 8-bit strings in
// the table's stored bytes; a text result points into engine-owned memory that stays valid until
// a few more text results have been returned, so callers copy it at once and never free it.
// No entry point lets an exception out: failures answer 0 (or the value documented below) and
// are recorded for kq_ErrorCode / kq_ErrorText as far as the error level asks.
//
// Record positions follow the xBase model: the area always stands on a record or at the end
// (kq_Eof, record number = count + 1); moving before the first record leaves it on the first
// with kq_Bof set.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- the entry points the library binds, in its binding order ----

// Sets how text crosses the interface (1: null-terminated 8-bit strings, the only kind
// supported); returns the previous setting.
int32_t kq_SetStringType(int32_t value);
// Selects an area and returns the previously selected one. Area 0 selects the lowest area that
// holds no table; a number above 255 selects nothing.
uint16_t kq_Select(uint16_t area);
// The area whose alias is given (ignoring case; 0 when none); a null or empty alias gives the
// selected area.
int32_t kq_WorkArea(const char* alias);
// System properties: KQ_PROP_AREA_IN_USE (value: an area number) answers 1 when that area holds
// a table; KQ_PROP_ORDER_COUNT (value ignored) the number of orders of the selected area;
// KQ_PROP_BUFFERING (value 1 or 0) sets write buffering and answers the previous setting (the
// stand-in always writes through; the setting is only kept). Unknown properties answer 0.
int32_t kq_SysProp(uint16_t prop, int32_t value);
// The alias of an area (0: the selected one); "" when it holds no table.
const char* kq_Alias(uint16_t area);
// The first field named in the current order's key expression ("" in natural order).
const char* kq_IndexKeyField(void);
// Reverses the direction of the current order (natural order too), keeping the record;
// 1 done, 0 no table.
int32_t kq_IndexFlip(void);
// The controlling order (0: natural record order).
int16_t kq_IndexOrd(void);
// Relative position of the record within the current order: 0.0 at the first key, 1.0 at the
// last (and at the end).
double kq_OrderPosGet(void);
// The record's number within the current order (1-based; 0 at the end).
int32_t kq_OrderRecNo(void);
// Physical record number (1-based; count + 1 at the end).
int32_t kq_RecNo(void);
// Moves count records in the current order; answers how many were passed (signed): stepping
// from the last record onto the end counts, stopping on the first record does not.
int32_t kq_Skip(int32_t count);
// Records in the table (deleted ones included).
int32_t kq_RecCount(void);
// Moves to a relative position 0.0..1.0 within the current order; 1 done, 0 none.
int32_t kq_OrderPosSet(double position);
// Moves to a physical record; 1 done, 0 when there is no such visible record (no move).
int32_t kq_Go(int32_t recNo);
// Makes an order controlling (0: natural order), keeping the record when the order shows it;
// answers the previous order, -1 for an order that does not exist (no change).
int32_t kq_SetOrder(int32_t order);
// Closes the table of the selected area; 1 done, 0 none.
int32_t kq_Close(void);
// Table creation in three steps: kq_CreateNew names the file, kq_CreateField adds fields,
// kq_CreateExec writes the table. Text arguments are atoms (kq_Atom).
//   kq_CreateNew(file atom, alias atom (0: the file's name), dBase level 3 or 4 (0: 4),
//                open: 1 opens the new table in the selected area after kq_CreateExec)
//   kq_CreateField(name atom, type letter C N F D L M, length, decimals)
int32_t kq_CreateNew(int32_t fileAtom, int32_t aliasAtom, int32_t level, int16_t open);
int32_t kq_CreateField(int32_t nameAtom, int32_t type, int32_t length, int16_t decimals);
int32_t kq_CreateExec(void);
// Reports the progress of long operations (reindex, pack, append from) to a window as
// key-down messages whose key code is (65536 - percent) mod 65536, through the window system's
// C interface when the host exports it. Generation 4 modules keep one hook per area (set on the
// selected area); older generations one hook for all. 0 removes it; answers the previous hook.
int32_t kq_SetGaugeHook(uint32_t hwnd);
// Unlocks the encrypted table of the area; 1 when the password is right.
int32_t kq_SetPassword(const char* password);
// Whether a table is encrypted: the selected area's (null or empty name) or the named file's.
uint8_t kq_IsEncrypted(const char* name);
// Opens an .NDX index on the area (a bare name is looked for beside the table); its order
// comes after the existing ones. Answers the new number of orders, 0 on failure.
int32_t kq_IndexOpen(const char* fileName);
// Writes the structure of the area's table as a structure-extended table (fields FIELD_NAME C10,
// FIELD_TYPE C1, FIELD_LEN N3, FIELD_DEC N3; one record per field); 1 done.
int32_t kq_CopyStructureExtended(const char* fileName);
// Rebuilds the indexes of the area (exclusive opens); 1 done.
int32_t kq_Reindex(void);
// The type of an expression's value: KQ_TYPE_CHARACTER, _NUMERIC, _LOGICAL, _DATE, or
// KQ_TYPE_INVALID when it does not compile.
int32_t kq_EvalTest(const char* expr);
// Sets a record filter (a logical expression; empty removes it); 1 done, 0 when the expression
// is not a logical one (the old filter stays).
int32_t kq_Query(const char* expr);
// How far the current order serves a filter expression: 2 every conjunct compares the order's
// key, 1 some conjunct does, 0 none (or natural order); -1 for an expression that is not logical.
int32_t kq_QueryTest(const char* expr);
// Records that pass the current filter (and the deleted-record setting).
int32_t kq_QueryRecCount(void);
// Records the current order shows under the filter and the deleted-record setting.
int32_t kq_Count(void);
// A logical expression's value for the current record (the blank record at the end).
uint8_t kq_EvalLogical(const char* expr);
// The current filter expression.
const char* kq_DBFilter(void);
// To the first record of the current order; 1 done, 0 no table.
int32_t kq_GoTop(void);
// Memo block size for tables created later (multiples of 64 from 64 to 32768); answers the
// previous size, 0 for a size refused.
int32_t kq_SetMemoBlockSize(int32_t size);
// Removes the deleted records of the area's table (exclusive opens); 1 done.
int32_t kq_Pack(void);
//   kq_CreateFrom(file atom, structure-extended table atom, alias atom (0: the file's name),
//                 open: 1 opens the new table in the selected area); 1 done.
int32_t kq_CreateFrom(int32_t fileAtom, int32_t structureAtom, int32_t aliasAtom, int32_t open);
//   kq_AppendFrom(source table atom, FOR condition atom (0: every record), flags:
//                 KQ_APPEND_DELETED also takes deleted records); appends the values of the
//                 fields of the same names; 1 done, 0 failed.
int32_t kq_AppendFrom(int32_t sourceAtom, int32_t forAtom, int32_t flags);
// The raw current record (deletion byte first, kq_RecSize bytes) into a buffer; 1 done.
int32_t kq_GetRecord(void* buffer);
// Writes a raw record over the current one (appends it at the end); the deletion byte must be
// ' ' or '*'. 1 done.
int32_t kq_PutRecord(const void* buffer);
// Deleted records of the area: 0 shows them, any other value (all bits set) hides them; the
// area does not move (a record hidden now stays current until it does). With no table selected
// it sets the default of tables opened later. Answers the previous flag (0 or -1).
int32_t kq_SetDeleted(int32_t flag);
// Undeletes the current record; 1 done.
int32_t kq_Recall(void);
// Which errors are recorded: 0 none, 1 fatal ones (files, damaged data), 2 all. Clears the
// recorded error and answers the previous level.
int16_t kq_ErrorLevel(int32_t level);
// The name of an order ("" for none).
const char* kq_TagName(int32_t order);
// An expression's value for the current record as text: Character as stored, Numeric in its
// width and decimals, Date as YYYYMMDD, Logical T or F; "" when it does not compile.
const char* kq_EvalString(const char* expr);
// The key expression of the current order ("" in natural order).
const char* kq_IndexKey(void);
// Seeks a key in the current order. Exact on: the whole key must match; off: keys starting with
// it match. Found: stands on the first match. Not found: soft seek on stands on the next key (or
// the end), off at the end.
uint8_t kq_Seek(const char* key);
// Exact key matching and soft seek on or off (the low byte counts); answer the previous setting.
int32_t kq_SetExact(int32_t flag);
int32_t kq_SetSoftSeek(int32_t flag);

// ---- the engine's own further entry points (hosts and the engine's dataset use them) ----

// Opens a table in the selected area (closing what it held). flags: KQ_OPEN_EXCLUSIVE,
// KQ_OPEN_READONLY. alias null or empty: the file's base name in upper case. Answers the area,
// 0 on failure (an alias used by another area fails too).
int32_t kq_Use(const char* path, const char* alias, int32_t flags);
// Keeps a text for the integer arguments of the creation entry points; equal texts give the
// same atom. 0 for null.
int32_t kq_Atom(const char* text);
int32_t kq_GoBottom(void);
uint8_t kq_Eof(void);
uint8_t kq_Bof(void);
uint8_t kq_Deleted(void);
// Marks the current record deleted; 1 done.
int32_t kq_Delete(void);
// Rereads the record count (appends by other opens).
int32_t kq_Refresh(void);
// Removes every record (exclusive opens); 1 done.
int32_t kq_Zap(void);
// Fields of the area's table (numbered from 1).
int32_t kq_RecSize(void);
int32_t kq_FieldCount(void);
const char* kq_FieldName(int32_t field);
int32_t kq_FieldType(int32_t field);  // the type letter
int32_t kq_FieldLen(int32_t field);
int32_t kq_FieldDec(int32_t field);
// A field's value as text (C trimmed on the right, N as stored, D as YYYY-MM-DD, L as T or F,
// M the memo text; "" for a blank value), read from a raw record buffer, or with a null buffer
// from the record being edited (or the current record when none is).
const char* kq_FieldGet(int32_t field, const void* record);
// Editing: kq_EditBegin(1) starts a new blank record, kq_EditBegin(0) the current one;
// kq_FieldPut sets a field from text in kq_FieldGet's form; kq_EditRecord copies the raw edit
// record into a buffer; kq_EditPost writes it (appended or over the record it was read from)
// and stands on it; kq_EditCancel drops it. 1 done, 0 failed.
int32_t kq_EditBegin(int32_t append);
int32_t kq_FieldPut(int32_t field, const char* text);
int32_t kq_EditRecord(void* buffer);
int32_t kq_EditPost(void);
int32_t kq_EditCancel(void);
// Order details: key expression and KQ_TAG_ flags of any order.
const char* kq_TagExpr(int32_t order);
int32_t kq_TagFlags(int32_t order);
// Sets the password of the area's table (an empty one removes it); 1 done. The stand-in's
// scheme only gates access through the engine: the data stays as it was written and a check
// value of the password is kept beside the table (.KQP). It is not secure.
int32_t kq_Encrypt(const char* password);
// The last recorded error (0 and "" when none).
int32_t kq_ErrorCode(void);
const char* kq_ErrorText(void);

#ifdef __cplusplus
}
#endif

// Values of the interface.
#define KQ_PROP_AREA_IN_USE 65002
#define KQ_PROP_ORDER_COUNT 3000
#define KQ_PROP_BUFFERING 1009

#define KQ_TYPE_INVALID 0
#define KQ_TYPE_CHARACTER 1
#define KQ_TYPE_NUMERIC 2
#define KQ_TYPE_LOGICAL 3
#define KQ_TYPE_DATE 4

#define KQ_OPEN_EXCLUSIVE 1
#define KQ_OPEN_READONLY 2

#define KQ_APPEND_DELETED 1

#define KQ_TAG_UNIQUE 1
#define KQ_TAG_DESCENDING 2
#define KQ_TAG_FOR 4

// Engine errors of its own (the table engine's codes are passed on as they are).
#define KQ_ERR_NOTABLE 0x7001
#define KQ_ERR_BADAREA 0x7002
#define KQ_ERR_ALIASUSED 0x7003
#define KQ_ERR_NOORDER 0x7004
#define KQ_ERR_PASSWORD 0x7005
#define KQ_ERR_BADARG 0x7006
#define KQ_ERR_NOEDIT 0x7007
#define KQ_ERR_BUSY 0x7008  // the area runs a long operation (a progress report called back)
