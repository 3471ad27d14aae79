#pragma once

#include <cstddef>
#include <cstdint>

namespace kestran {

// A view of a 32-bit image, bytes blue, green, red, alpha; rows stored top row first,
// `bytesPerRow` apart. The pixels belong to the caller.
struct BgraImage {
    int width = 0;
    int height = 0;
    std::ptrdiff_t bytesPerRow = 0;
    const std::uint8_t* pixels = nullptr;
};

} // namespace kestran
