#pragma once

#include "app/theme.h"
#include "base/made.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace kestran {

// The applier of the theme while it lives, as the interface's would be: tells `seen` each mode.
class ThemeSpy final : public ThemeApplier {
public:
    explicit ThemeSpy(std::function<void(std::int64_t)> seen) : seen_(std::move(seen)) {}
    void apply(std::int64_t mode) override { seen_(mode); }

private:
    std::function<void(std::int64_t)> seen_;
    Made<ThemeApplier> made_{*this};
};

} // namespace kestran
