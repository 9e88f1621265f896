// Binding of the external xBase engine's entry points. The library never loads the engine: it
// looks for an engine module the host has already loaded (libKQM32.so, libKQM3032.so or
// libKQM2532.so, newest generation first) and binds the "kq_" entry points by name, once.
// Until a module is found every call of isKQMLoaded probes again, so an engine loaded later is
// picked up by the next engine operation.
#pragma once
#include <cstdint>

namespace dbv {

namespace detail {
extern bool kqmBound;
bool BindKQM();
}  // namespace detail

// True when the engine's entry points are bound; binds them on the first call that finds an
// engine module. Once bound it only reads a flag.
inline bool isKQMLoaded() { return detail::kqmBound || detail::BindKQM(); }

// The engine generation of the module the probe was found in: 4 (libKQM32.so), 3
// (libKQM3032.so), 2 (libKQM2532.so). 0 before the first probe; 2 after a probe that found
// nothing. Read-only for callers.
extern const int& KQMVersion;

// The bound entry points, one slot per name; a name the module lacked leaves its slot null.
// Widths are the engine's: 16-bit area, property and order numbers, 8-bit Boolean results.
struct TKQMEntryPoints {
    int32_t (*SetStringType)(int32_t value) = nullptr;
    uint16_t (*Select)(uint16_t area) = nullptr;
    int32_t (*WorkArea)(const char* alias) = nullptr;
    int32_t (*SysProp)(uint16_t prop, int32_t value) = nullptr;
    const char* (*Alias)(uint16_t area) = nullptr;
    const char* (*IndexKeyField)() = nullptr;
    int32_t (*IndexFlip)() = nullptr;
    int16_t (*IndexOrd)() = nullptr;
    double (*OrderPosGet)() = nullptr;
    int32_t (*OrderRecNo)() = nullptr;
    int32_t (*RecNo)() = nullptr;
    int32_t (*Skip)(int32_t count) = nullptr;
    int32_t (*RecCount)() = nullptr;
    int32_t (*OrderPosSet)(double position) = nullptr;
    int32_t (*Go)(int32_t recNo) = nullptr;
    int32_t (*SetOrder)(int32_t order) = nullptr;
    int32_t (*Close)() = nullptr;
    int32_t (*CreateNew)(int32_t a, int32_t b, int32_t c, int16_t d) = nullptr;
    int32_t (*CreateField)(int32_t a, int32_t b, int32_t c, int16_t d) = nullptr;
    int32_t (*CreateExec)() = nullptr;
    int32_t (*SetGaugeHook)(uint32_t hwnd) = nullptr;
    int32_t (*SetPassword)(const char* password) = nullptr;
    uint8_t (*IsEncrypted)(const char* name) = nullptr;
    int32_t (*IndexOpen)(const char* fileName) = nullptr;
    int32_t (*CopyStructureExtended)(const char* fileName) = nullptr;
    int32_t (*Reindex)() = nullptr;
    int32_t (*EvalTest)(const char* expr) = nullptr;
    int32_t (*Query)(const char* expr) = nullptr;
    int32_t (*QueryTest)(const char* expr) = nullptr;
    int32_t (*QueryRecCount)() = nullptr;
    int32_t (*Count)() = nullptr;
    uint8_t (*EvalLogical)(const char* expr) = nullptr;
    const char* (*DBFilter)() = nullptr;
    int32_t (*GoTop)() = nullptr;
    int32_t (*SetMemoBlockSize)(int32_t size) = nullptr;
    int32_t (*Pack)() = nullptr;
    int32_t (*CreateFrom)(int32_t a, int32_t b, int32_t c, int32_t d) = nullptr;
    int32_t (*AppendFrom)(int32_t a, int32_t b, int32_t c) = nullptr;
    int32_t (*GetRecord)(void* buffer) = nullptr;
    int32_t (*PutRecord)(void* buffer) = nullptr;
    int32_t (*SetDeleted)(int32_t flag) = nullptr;
    int32_t (*Recall)() = nullptr;
    int16_t (*ErrorLevel)(int32_t level) = nullptr;
    const char* (*TagName)(int32_t order) = nullptr;
    const char* (*EvalString)(const char* expr) = nullptr;
    const char* (*IndexKey)() = nullptr;
    uint8_t (*Seek)(const char* key) = nullptr;
    int32_t (*SetExact)(int32_t flag) = nullptr;
    int32_t (*SetSoftSeek)(int32_t flag) = nullptr;
};

namespace detail {
extern TKQMEntryPoints kqmEntry;
}  // namespace detail

// The slots. All null until isKQMLoaded has bound them; callers test a slot before calling it.
inline const TKQMEntryPoints& KQMEntry() { return detail::kqmEntry; }

// How a module and an entry point are found: the address of Name in the already loaded module
// Module (a short engine module name such as "KQM32"), or null when either is not there. It must
// never load anything. The default asks the dynamic loader without loading; tests put a wrapper
// around it to watch the lookups. Returns the previous function; null restores the default.
using TKQMSymbolLookup = void* (*)(const char* Module, const char* Name);
TKQMSymbolLookup SetKQMSymbolLookup(TKQMSymbolLookup Lookup);
// The default lookup: "KQM32" is libKQM32.so, and so on.
void* KQMDefaultSymbolLookup(const char* Module, const char* Name);

}  // namespace dbv
