// Binding the entry points of a loaded engine module by name, for the engine's own dataset,
// host programs and tests. Nothing is ever loaded or unloaded here: the host loads the module.
#pragma once
#include <string>

#include "kqm/kqengine.h"

// The 49 entry points hosts bind, in binding order (the probe first).
#define KQ_LIBRARY_ENTRY_POINTS(X)                                                              \
    X(kq_SetStringType) X(kq_Select) X(kq_WorkArea) X(kq_SysProp) X(kq_Alias) X(kq_IndexKeyField) \
    X(kq_IndexFlip) X(kq_IndexOrd) X(kq_OrderPosGet) X(kq_OrderRecNo) X(kq_RecNo) X(kq_Skip)      \
    X(kq_RecCount) X(kq_OrderPosSet) X(kq_Go) X(kq_SetOrder) X(kq_Close) X(kq_CreateNew)          \
    X(kq_CreateField) X(kq_CreateExec) X(kq_SetGaugeHook) X(kq_SetPassword) X(kq_IsEncrypted)     \
    X(kq_IndexOpen) X(kq_CopyStructureExtended) X(kq_Reindex) X(kq_EvalTest) X(kq_Query)          \
    X(kq_QueryTest) X(kq_QueryRecCount) X(kq_Count) X(kq_EvalLogical) X(kq_DBFilter) X(kq_GoTop)  \
    X(kq_SetMemoBlockSize) X(kq_Pack) X(kq_CreateFrom) X(kq_AppendFrom) X(kq_GetRecord)           \
    X(kq_PutRecord) X(kq_SetDeleted) X(kq_Recall) X(kq_ErrorLevel) X(kq_TagName) X(kq_EvalString) \
    X(kq_IndexKey) X(kq_Seek) X(kq_SetExact) X(kq_SetSoftSeek)

// The engine's further entry points.
#define KQ_ENGINE_ENTRY_POINTS(X)                                                                  \
    X(kq_Use) X(kq_Atom) X(kq_GoBottom) X(kq_Eof) X(kq_Bof) X(kq_Deleted) X(kq_Delete) X(kq_Refresh) \
    X(kq_Zap) X(kq_RecSize) X(kq_FieldCount) X(kq_FieldName) X(kq_FieldType) X(kq_FieldLen)          \
    X(kq_FieldDec) X(kq_FieldGet) X(kq_EditBegin) X(kq_FieldPut) X(kq_EditRecord) X(kq_EditPost)     \
    X(kq_EditCancel) X(kq_TagExpr) X(kq_TagFlags) X(kq_Encrypt) X(kq_ErrorCode) X(kq_ErrorText)

namespace kqm {

// The module names of the engine generations, newest first, and their generation numbers.
inline constexpr const char* kModuleNames[3] = {"libKQM32.so", "libKQM3032.so", "libKQM2532.so"};
inline constexpr int kGenerations[3] = {4, 3, 2};

// One slot per entry point; a name the module lacks leaves its slot null.
struct TKqApi {
#define KQ_API_SLOT(name) decltype(&::name) name = nullptr;
    KQ_LIBRARY_ENTRY_POINTS(KQ_API_SLOT)
    KQ_ENGINE_ENTRY_POINTS(KQ_API_SLOT)
#undef KQ_API_SLOT
    int Generation = 0;
    std::string ModuleName;

    // The entry points of the first engine module already loaded in the process (in the order
    // of kModuleNames); null when none is. Bound once per module and kept.
    static const TKqApi* Loaded();
    // True when every entry point the engine's dataset needs is bound.
    bool Complete() const;
};

}  // namespace kqm
