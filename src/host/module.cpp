/*
 * Finds entry points in shared libraries loaded on demand, remembering each library by file name
 * under a lock so that threads can ask at once.
 */
#include "host/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace host {

void* module_entry(const char* file, const char* built_at, const char* name, std::string& why) {
    static std::mutex mutex;  // live sound loads SDL on a thread of its own
    static std::map<std::string, void*> loaded;
    std::lock_guard lock(mutex);
    // A failed load stays in the map as null, so later calls do not try again.
    auto [it, first] = loaded.try_emplace(file, nullptr);
    if (first) {
        std::string beside = file;
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            std::string path(exe, size_t(n));
            beside = path.substr(0, path.rfind('/') + 1) + file;
        }
        // RTLD_NOW makes unresolved symbols fail here, where `why` can report them, and not in the
        // middle of a call.
        it->second = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!it->second) it->second = dlopen(built_at, RTLD_NOW | RTLD_LOCAL);
    }
    void* entry = it->second ? dlsym(it->second, name) : nullptr;
    if (!entry) {
        const char* error = dlerror();
        why = error ? error : std::string(file) + " not found";
    }
    return entry;
}

}  // namespace host
