#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestran {

// A descriptor of a face crop whose distance to another print tells how alike the two pictures
// are. Prints carry the extractor and version that made them; only prints of the same extractor
// and version can be compared.
struct FeaturePrint {
    // The byte form: "KFPR", version (u16), extractor (u16), value count (u32), then the values,
    // all little-endian: as float32, or for the face descriptor as IEEE half precision, which
    // keeps its distances to within a thousandth at a quarter of the size of a stored profile.
    static constexpr std::uint16_t kVersion = 1;
    static constexpr std::uint16_t kLbpGrid = 1;        // uniform-LBP histograms on a grid
    static constexpr std::uint16_t kFaceDescriptor = 2; // the face-recognition network's 128 values

    std::uint16_t version = kVersion;
    std::uint16_t extractor = kLbpGrid;
    std::vector<float> values;

    // Values too large for half precision become infinite and the print then reads back as none.
    Bytes archive() const;
    // None unless the bytes are exactly one print of finite values.
    static std::optional<FeaturePrint> unarchive(const Bytes& bytes);

    // The distance of `a` to `b`: 0 for equal prints; the largest finite float when they come
    // from another extractor or version or differ in length.
    static float distance(const FeaturePrint& a, const FeaturePrint& b);

    bool operator==(const FeaturePrint&) const = default;
};

} // namespace kestran
