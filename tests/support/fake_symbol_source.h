#pragma once

#include "hud/sky_light.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestran {

// The five window-server functions as recording stand-ins. The functions are plain C functions,
// so they write into one recorder that the test sets up; one test at a time.
class FakeSymbolSource final : public SymbolSource {
public:
    std::set<std::string> missing;
    std::map<std::string, int> lookups;
    std::vector<std::string> calls;
    std::uint64_t nextSpace = 7;

    FakeSymbolSource() { current() = this; }
    ~FakeSymbolSource() override { current() = nullptr; }

    void* symbol(const char* name) override
    {
        ++lookups[name];
        if (missing.count(name))
            return nullptr;
        const std::string n = name;
        if (n == "SLSMainConnectionID")
            return reinterpret_cast<void*>(&mainConnection);
        if (n == "SLSSpaceCreate")
            return reinterpret_cast<void*>(&spaceCreate);
        if (n == "SLSSpaceSetAbsoluteLevel")
            return reinterpret_cast<void*>(&setLevel);
        if (n == "SLSShowSpaces")
            return reinterpret_cast<void*>(&showSpaces);
        if (n == "SLSSpaceAddWindowsAndRemoveFromSpaces")
            return reinterpret_cast<void*>(&addWindows);
        return nullptr;
    }

private:
    static FakeSymbolSource*& current()
    {
        static FakeSymbolSource* source = nullptr;
        return source;
    }
    static void record(std::string call) { current()->calls.push_back(std::move(call)); }
    template <class T> static std::string list(NumberArray<T> a)
    {
        std::string out = "[";
        for (std::size_t i = 0; i < a.count; ++i)
            out += (i ? "," : "") + std::to_string(a.values[i]);
        return out + "]";
    }

    static std::int32_t mainConnection()
    {
        record("connection");
        return 42;
    }
    static std::uint64_t spaceCreate(std::int32_t connection, std::int32_t flag,
                                     const void* options)
    {
        record("create(" + std::to_string(connection) + "," + std::to_string(flag) + "," +
               (options ? "options" : "none") + ")");
        return current()->nextSpace;
    }
    static void setLevel(std::int32_t connection, std::uint64_t space, std::int32_t level)
    {
        record("level(" + std::to_string(connection) + "," + std::to_string(space) + "," +
               std::to_string(level) + ")");
    }
    static void showSpaces(std::int32_t connection, NumberArray<std::uint64_t> spaces)
    {
        record("show(" + std::to_string(connection) + "," + list(spaces) + ")");
    }
    static void addWindows(std::int32_t connection, std::uint64_t space,
                           NumberArray<std::int64_t> windows, std::int32_t flags)
    {
        record("add(" + std::to_string(connection) + "," + std::to_string(space) + "," +
               list(windows) + "," + std::to_string(flags) + ")");
    }
};

} // namespace kestran
