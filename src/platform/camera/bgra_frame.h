#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestran {

// One picture of 32-bit pixels, bytes blue, green, red, alpha; rows top first, `bytesPerRow`
// apart. The bytes are shared and never change once the frame is made, so a frame is cheap to
// copy and safe to read from any thread.
struct BgraFrame {
    int width = 0;
    int height = 0;
    std::ptrdiff_t bytesPerRow = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;

    const std::uint8_t* pixels() const { return bytes ? bytes->data() : nullptr; }
    bool empty() const { return width <= 0 || height <= 0 || !bytes; }

    // Takes over `data`, which must hold `bytesPerRow` × `height` bytes.
    static BgraFrame adopt(int width, int height, std::ptrdiff_t bytesPerRow,
                           std::vector<std::uint8_t> data)
    {
        return {width, height, bytesPerRow,
                std::make_shared<const std::vector<std::uint8_t>>(std::move(data))};
    }
};

} // namespace kestran
