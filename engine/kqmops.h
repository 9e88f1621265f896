// Engine operations: a work-area guard that runs engine calls against one table's work area,
// table-level operations (krTable...) that run inside such a guard and keep the dataset and the
// engine's cursor in step, and plain operations (kr...) on the engine's current area.
//
// With no engine loaded every operation returns its neutral value (0, False, empty text;
// krSelect -1, krIndexFlip True) and touches neither the engine nor the dataset. The same holds
// for an entry point the loaded engine lacks, and for a table-level operation given a table that
// is not open in an engine work area: nothing runs on whatever area happens to be current.
#pragma once
#include <cstdint>
#include <string>

#include "classes/object.h"

namespace vcl {
class TBDEDataSet;
class TTable;
}  // namespace vcl

namespace dbv {

// Selects a table's work area for the length of one operation and selects the area that was
// current before again when it is freed (unless that area was closed in between).
class TKQMWorkArea : public vcl::TObject {
    DBV_CLASS(TKQMWorkArea, vcl::TObject)
public:
    // Binds the engine when needed; selects Table's area when the engine reports it in use.
    // Only Table's Handle is read (null: no table).
    explicit TKQMWorkArea(vcl::TBDEDataSet* Table);
    ~TKQMWorkArea() override;

    // Re-checks an area number: outside 1..255 sets Invalid and answers false; otherwise
    // selects the area when it is in use and answers true.
    bool SelectAgain(int Area);
    // Selects the guard's own area and reverses the direction of its current order; false when
    // the guard's area is not a work area (nothing runs then).
    bool IndexFlip();

    // The table's Handle is not a work area number (1..255).
    bool GetInvalid() const { return invalid_; }
    // The area current before the guard acted: 0 none, -2 not determined.
    int GetSavedArea() const { return savedArea_; }
    // The table's Handle, as a signed number.
    int GetArea() const { return area_; }
    // The table's own area is selected (bound engine, valid area in use): engine calls made now
    // act on the table.
    bool OnTable() const { return onTable_; }

private:
    bool invalid_ = false;
    int savedArea_ = -2;
    int area_ = 0;
    bool onTable_ = false;
};

// ---- table-level operations (the table's area, through a guard) ----
// Those that read or move the record pointer first put the table in browse mode and its cursor
// on the active record; those that move it refresh the table afterwards, so it shows the record
// the engine stands on. Text results are copied out of the engine at once.

bool krTableSeek(const char* Key, vcl::TTable* Table);
void krTableGo(vcl::TTable* Table, int RecNo);
void krTableOrderPosSet(vcl::TTable* Table, double Position);
void krTableReindex(vcl::TTable* Table);
bool krTableEvalLogical(vcl::TTable* Table, const char* Expr);
int krTableQueryTest(vcl::TTable* Table, const char* Expr);
int krTableQueryRecCount(vcl::TTable* Table);
void krTableDBFilter(vcl::TTable* Table, std::string& S);
int krTableEvalTest(vcl::TTable* Table, const char* Expr);
int krTableQuery(vcl::TTable* Table, const char* Expr);
void krTableTagName(vcl::TTable* Table, int Tag, std::string& S);
void krTableIndexKey(vcl::TTable* Table, std::string& S);
int krTableRecNo(vcl::TTable* Table);
int krTableRecCount(vcl::TTable* Table);
int krTableCopyStructureExtended(vcl::TTable* Table, const std::string& FileName);
// Hook: a window handle (0 removes the hook).
void krTableSetGaugeHook(vcl::TTable* Table, uint32_t Hook);
void krTableSetPassWord(const char* Password, vcl::TTable* Table);
bool krTableIsEncrypted(const char* Name, vcl::TTable* Table);
int krTableIndexOpen(const char* FileName, vcl::TTable* Table);
void krTableSetMemoBlockSize(vcl::TTable* Table, int Size);
void krTablePack(vcl::TTable* Table);
void krTableRecall(vcl::TTable* Table);
int krTableCreateFrom(vcl::TTable* Table, int A, int B, int C, int D);
// True when the engine answered non-zero.
bool krTableAppendFrom(vcl::TTable* Table, int A, int B, int C);
void krTableGetRecord(vcl::TTable* Table, void* Buffer);
void krTablePutRecord(vcl::TTable* Table, void* Buffer);

// The number of Table's order whose key is built on FieldName (compared without case), 0 when
// none; the order that controlled the table before is controlling again afterwards.
int krFindIndexForField(vcl::TTable* Table, const std::string& FieldName);

// ---- plain operations (the engine's current area) ----

// The previously selected area; -1 without an engine.
int krSelect(uint16_t Area);
// Null alias: the selected area (above 255: none).
int krWorkArea(const char* Alias);
int krSysProp(uint16_t Prop, int Value);
// Write buffering on or off.
void krSetoBuffer(bool On);
// "" when the area holds no table.
std::string krAlias(uint16_t Area);
void krIndexKeyField(std::string& S);
// True without an engine.
bool krIndexFlip();
int16_t krIndexOrd();
int krSetOrder(int Order);
double krOrderPosGet();
int krOrderPosSet(double Position);
int krOrderRecNo();
int krRecNo();
int krRecCount();
int krCount();
int krQueryRecCount();
int krSkip(int Count);
int krGo(int RecNo);
int krGoTop();
int krClose();
int krReindex();
int krCreateExec();
std::string krTagName(int Order);
void krEvalString(const char* Expr, std::string& S);
int krEvalTest(const char* Expr);
int krQuery(const char* Expr);
int krQueryTest(const char* Expr);
bool krEvalLogical(const char* Expr);
std::string krDBFilter();
int krSetSoftSeek(bool On);
int krSetExact(bool On);
// Hide false shows deleted records, true hides them (all bits set for the engine).
int krSetDeleted(bool Hide);
// 0 none, 1 fatal errors, 2 all; answers the previous level.
int16_t krErrorLevel(int Level);
// Hook: a window handle (0 clears).
int krSetGaugeHook(uint32_t Hook);
int krSetPassWord(const char* Password);
bool krIsEncrypted(const char* Name);
int krIndexOpen(const char* FileName);
int krCopyStructureExtended(const char* FileName);
int krCreateNew(int A, int B, int C, int16_t D);
int krCreateField(int A, int B, int C, int16_t D);
int krCreateFrom(int A, int B, int C, int D);
// Only binds (the probe sets the string type): answers isKQMLoaded.
bool krSetStringType();

}  // namespace dbv
