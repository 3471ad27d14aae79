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

} // namespace

Bytes FeaturePrint::archive() const
{
    Bytes out(std::begin(kMagic), std::end(kMagic));
    out.reserve(kHeader + 4 * values.size());
    putLE(out, version, 2);
    putLE(out, extractor, 2);
    putLE(out, static_cast<std::uint32_t>(values.size()), 4);
    for (float v : values)
        putLE(out, std::bit_cast<std::uint32_t>(v), 4);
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
    if (bytes.size() - kHeader != 4 * count)
        return std::nullopt;
    print.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float v = std::bit_cast<float>(getLE(bytes, kHeader + 4 * i, 4));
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
