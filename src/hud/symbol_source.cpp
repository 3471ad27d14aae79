#include "hud/symbol_source.h"

#include <dlfcn.h>

namespace kestran {

DynamicLibrary::~DynamicLibrary()
{
    if (handle_)
        dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name)
{
    std::call_once(opened_, [this] { handle_ = dlopen(path_.c_str(), RTLD_NOW); });
    return handle_ ? dlsym(handle_, name) : nullptr;
}

} // namespace kestran
