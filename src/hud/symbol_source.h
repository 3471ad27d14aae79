#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace kestran {

// Looks functions up by name in a library that is not linked.
class SymbolSource {
public:
    virtual ~SymbolSource() = default;
    // Null when the library cannot be opened or lacks the symbol.
    virtual void* symbol(const char* name) = 0;
};

// A library opened by path with the dynamic loader on the first look-up, once per object.
class DynamicLibrary final : public SymbolSource {
public:
    explicit DynamicLibrary(std::string path) : path_(std::move(path)) {}
    ~DynamicLibrary() override;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* symbol(const char* name) override;

private:
    std::string path_;
    std::once_flag opened_;
    void* handle_ = nullptr;
};

} // namespace kestran
