#include "kqm/kqapi.h"

#include <dlfcn.h>

#include <map>
#include <memory>

namespace kqm {

const TKqApi* TKqApi::Loaded() {
    static std::map<void*, std::unique_ptr<TKqApi>> bound;
    for (int i = 0; i < 3; ++i) {
        // Only asks whether the module is there; the reference taken is given back at once.
        void* module = dlopen(kModuleNames[i], RTLD_NOLOAD | RTLD_LAZY);
        if (!module) continue;
        std::unique_ptr<TKqApi>& api = bound[module];
        if (!api) {
            api = std::make_unique<TKqApi>();
            api->Generation = kGenerations[i];
            api->ModuleName = kModuleNames[i];
#define KQ_API_BIND(name) api->name = reinterpret_cast<decltype(&::name)>(dlsym(module, #name));
            KQ_LIBRARY_ENTRY_POINTS(KQ_API_BIND)
            KQ_ENGINE_ENTRY_POINTS(KQ_API_BIND)
#undef KQ_API_BIND
        }
        dlclose(module);
        return api.get();
    }
    return nullptr;
}

bool TKqApi::Complete() const {
    bool all = true;
#define KQ_API_CHECK(name) all = all && name != nullptr;
    KQ_LIBRARY_ENTRY_POINTS(KQ_API_CHECK)
    KQ_ENGINE_ENTRY_POINTS(KQ_API_CHECK)
#undef KQ_API_CHECK
    return all;
}

}  // namespace kqm
