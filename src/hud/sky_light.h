#pragma once

#include "hud/symbol_source.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kestran {

// The window server's arrays of numbers. macOS takes Core Foundation arrays; this system has no
// Core Foundation, so the numbers travel as a plain view of their values.
template <class T> struct NumberArray {
    const T* values;
    std::size_t count;
};

// Moves a window into a window-server space of our own set above the lock screen, through the
// private SkyLight framework opened at run time. Where the framework is missing (every Linux
// desktop) nothing is available and no window is moved.
class SkyLight {
public:
    using MainConnectionID = std::int32_t (*)();
    using SpaceCreate = std::uint64_t (*)(std::int32_t connection, std::int32_t flag,
                                          const void* options);
    using SpaceSetAbsoluteLevel = void (*)(std::int32_t connection, std::uint64_t space,
                                           std::int32_t level);
    using ShowSpaces = void (*)(std::int32_t connection, NumberArray<std::uint64_t> spaces);
    using SpaceAddWindowsAndRemoveFromSpaces = void (*)(std::int32_t connection,
                                                        std::uint64_t space,
                                                        NumberArray<std::int64_t> windows,
                                                        std::int32_t flags);

    static constexpr const char* kFrameworkPath =
        "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";

    explicit SkyLight(SymbolSource& symbols) : symbols_(symbols) {}
    SkyLight(const SkyLight&) = delete;
    SkyLight& operator=(const SkyLight&) = delete;

    // All five functions are there; looked up in order, stopping at the first one missing.
    bool available();
    // True when the move of the window into the space above the lock screen was requested.
    bool liftAboveLockScreen(std::int64_t windowNumber);

private:
    // One function, looked up once on first use even when two threads get there together.
    template <class Fn> struct Ref {
        explicit Ref(const char* symbol) : name(symbol) {}
        const char* name;
        std::once_flag once;
        Fn fn = nullptr;
    };
    template <class Fn> Fn get(Ref<Fn>& ref);

    SymbolSource& symbols_;
    Ref<MainConnectionID> mainConn_{"SLSMainConnectionID"};
    Ref<SpaceCreate> spaceCreate_{"SLSSpaceCreate"};
    Ref<SpaceSetAbsoluteLevel> setLevel_{"SLSSpaceSetAbsoluteLevel"};
    Ref<ShowSpaces> showSpaces_{"SLSShowSpaces"};
    Ref<SpaceAddWindowsAndRemoveFromSpaces> addWindows_{"SLSSpaceAddWindowsAndRemoveFromSpaces"};
    std::uint64_t space_ = 0;
};

// The lift on the system's own framework, opened with it.
class SystemSkyLight {
public:
    SkyLight& lift() { return lift_; }

private:
    DynamicLibrary framework_{SkyLight::kFrameworkPath};
    SkyLight lift_{framework_};
};

} // namespace kestran
