#pragma once

namespace kestran {

// An sRGB colour triple, components from 0 to 1; opacity is always given apart.
struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
    bool operator==(const Rgb&) const = default;
};

} // namespace kestran
