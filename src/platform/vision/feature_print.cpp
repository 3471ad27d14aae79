#include "platform/vision/feature_print.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestran {
namespace {

constexpr std::uint8_t kMagic[4] = {'K', 'F', 'P', 'R'};
constexpr std::size_t kHeader = 12;

void putLE(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t getLE(const Bytes& in, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    return v;
}

bool halfPrecision(std::uint16_t extractor)
{
    return extractor == FeaturePrint::kFaceDescriptor;
}

// Round to nearest, ties to even; too large becomes infinite, not-a-number stays one.
std::uint16_t toHalf(float value)
{
    const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (f >> 16) & 0x8000u;
    const std::uint32_t magnitude = f & 0x7fffffffu;
    if (magnitude >= 0x7f800000u) // infinite or not a number
        return static_cast<std::uint16_t>(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0));
    if (magnitude >= 0x477ff000u) // rounds past the largest half
        return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (magnitude < 0x38800000u) { // below the smallest normal half: a subnormal or zero
        const float scaled = std::fabs(value) * 0x1p24f; // in units of the smallest subnormal
        return static_cast<std::uint16_t>(sign |
                                          static_cast<std::uint32_t>(std::nearbyint(scaled)));
    }
    const std::uint32_t exponent = ((magnitude >> 23) - 112) << 10;
    const std::uint32_t mantissa = magnitude & 0x7fffffu;
    std::uint32_t half = exponent | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // a carry into the exponent is still the right value
    return static_cast<std::uint16_t>(sign | half);
}

float fromHalf(std::uint16_t h)
{
    const float sign = (h & 0x8000u) ? -1.0f : 1.0f;
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    if (exponent == 0x1f)
        return mantissa ? std::numeric_limits<float>::quiet_NaN()
                        : sign * std::numeric_limits<float>::infinity();
    if (exponent == 0)
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    return sign * std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
}

} // namespace

Bytes FeaturePrint::archive() const
{
    Bytes out(std::begin(kMagic), std::end(kMagic));
    out.reserve(kHeader + 4 * values.size());
    putLE(out, version, 2);
    putLE(out, extractor, 2);
    putLE(out, static_cast<std::uint32_t>(values.size()), 4);
    const bool half = halfPrecision(extractor);
    for (float v : values) {
        if (half)
            putLE(out, toHalf(v), 2);
        else
            putLE(out, std::bit_cast<std::uint32_t>(v), 4);
    }
    return out;
}

std::optional<FeaturePrint> FeaturePrint::unarchive(const Bytes& bytes)
{
    if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, 4) != 0)
        return std::nullopt;
    FeaturePrint print;
    print.version = static_cast<std::uint16_t>(getLE(bytes, 4, 2));
    print.extractor = static_cast<std::uint16_t>(getLE(bytes, 6, 2));
    const std::uint64_t count = getLE(bytes, 8, 4);
    const int width = halfPrecision(print.extractor) ? 2 : 4;
    if (bytes.size() - kHeader != width * count)
        return std::nullopt;
    print.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t raw = getLE(bytes, kHeader + width * i, width);
        const float v =
            width == 2 ? fromHalf(static_cast<std::uint16_t>(raw)) : std::bit_cast<float>(raw);
        if (!std::isfinite(v))
            return std::nullopt;
        print.values[i] = v;
    }
    return print;
}

float FeaturePrint::distance(const FeaturePrint& a, const FeaturePrint& b)
{
    constexpr float kIncomparable = std::numeric_limits<float>::max();
    if (a.version != b.version || a.extractor != b.extractor || a.values.size() != b.values.size())
        return kIncomparable;
    double sum = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const double d = double(a.values[i]) - double(b.values[i]);
        sum += d * d;
    }
    const double d = std::sqrt(sum);
    return std::isfinite(d) && d < kIncomparable ? static_cast<float>(d) : kIncomparable;
}

} // namespace kestran
