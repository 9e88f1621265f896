#include "engine/kqmbind.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "controls/msgbox.h"

namespace dbv {

namespace {

// The entry points after the probe, in binding order.
#define DBV_KQM_BOUND_ENTRIES(X)                                                               \
    X(Select) X(WorkArea) X(SysProp) X(Alias) X(IndexKeyField) X(IndexFlip) X(IndexOrd)          \
    X(OrderPosGet) X(OrderRecNo) X(RecNo) X(Skip) X(RecCount) X(OrderPosSet) X(Go) X(SetOrder)   \
    X(Close) X(CreateNew) X(CreateField) X(CreateExec) X(SetGaugeHook) X(SetPassword)            \
    X(IsEncrypted) X(IndexOpen) X(CopyStructureExtended) X(Reindex) X(EvalTest) X(Query)         \
    X(QueryTest) X(QueryRecCount) X(Count) X(EvalLogical) X(DBFilter) X(GoTop)                   \
    X(SetMemoBlockSize) X(Pack) X(CreateFrom) X(AppendFrom) X(GetRecord) X(PutRecord)            \
    X(SetDeleted) X(Recall) X(ErrorLevel) X(TagName) X(EvalString) X(IndexKey) X(Seek)           \
    X(SetExact) X(SetSoftSeek)

// The engine modules in the fixed lookup order, with the generation each stands for.
constexpr const char* kModules[3] = {"KQM32", "KQM3032", "KQM2532"};
constexpr int kVersions[3] = {4, 3, 2};

int version = 0;
TKQMSymbolLookup lookup = &KQMDefaultSymbolLookup;

template <class Fn>
void Store(Fn& slot, void* address) {
    slot = reinterpret_cast<Fn>(address);
}

// One entry point, from the first module of the fixed order that has it. A name found nowhere
// is reported once in an information box and leaves its slot null.
void* LookUp(const char* name) {
    char buffer[260];
    std::strncpy(buffer, name, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    for (const char* module : kModules)
        if (void* address = lookup(module, buffer)) return address;
    vcl::MessageDlg(std::string("Could not find : ") + buffer, vcl::mtInformation, {vcl::mbOK}, 0);
    return nullptr;
}

}  // namespace

namespace detail {
TKQMEntryPoints kqmEntry;
bool kqmBound = false;

bool BindKQM() {
    // A box of the binding pass runs a modal loop; whatever asks for the engine meanwhile (a
    // repaint, a timer) finds it not yet bound instead of starting a second pass.
    static bool binding = false;
    if (binding) return false;
    struct TBinding {
        TBinding() { binding = true; }
        ~TBinding() { binding = false; }
    } pass;
    // The probe: the module it is found in sets the generation.
    void* probe = nullptr;
    for (int i = 0; i < 3 && !probe; ++i) {
        version = kVersions[i];
        probe = lookup(kModules[i], "kq_SetStringType");
    }
    if (!probe) return false;
    // The slots are filled aside and published together, so no call sees half a binding.
    TKQMEntryPoints found;
    Store(found.SetStringType, probe);
    found.SetStringType(1);
#define DBV_KQM_BIND(name) Store(found.name, LookUp("kq_" #name));
    DBV_KQM_BOUND_ENTRIES(DBV_KQM_BIND)
#undef DBV_KQM_BIND
    kqmEntry = found;
    kqmBound = true;
    return true;
}
}  // namespace detail

const int& KQMVersion = version;

void* KQMDefaultSymbolLookup(const char* Module, const char* Name) {
    std::string file = std::string("lib") + Module + ".so";
    // Only asks whether the module is loaded; the reference this takes is given back at once.
    void* module = dlopen(file.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (!module) return nullptr;
    void* address = dlsym(module, Name);
    dlclose(module);
    return address;
}

TKQMSymbolLookup SetKQMSymbolLookup(TKQMSymbolLookup Lookup) {
    TKQMSymbolLookup old = lookup;
    lookup = Lookup ? Lookup : &KQMDefaultSymbolLookup;
    return old;
}

}  // namespace dbv
