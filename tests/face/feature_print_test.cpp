#include "face/face_engine.h"
#include "platform/vision/feature_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestran {
namespace {

constexpr float kIncomparable = 3.4028235e38f;

FeaturePrint printOf(std::vector<float> values, std::uint16_t version = FeaturePrint::kVersion,
                     std::uint16_t extractor = FeaturePrint::kLbpGrid)
{
    FeaturePrint p;
    p.version = version;
    p.extractor = extractor;
    p.values = std::move(values);
    return p;
}

TEST(FeaturePrintTest, ArchiveIsTheLittleEndianLayoutAndReadsBack)
{
    const FeaturePrint print = printOf({1.0f, -2.5f});
    const Bytes expected{'K',  'F',  'P',  'R',  0x01, 0x00, 0x01, 0x00, 0x02, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0};
    EXPECT_EQ(print.archive(), expected);
    EXPECT_EQ(FeaturePrint::unarchive(expected), print);

    const FeaturePrint odd = printOf({0.0f, -0.0f, 1e-40f, -3.4e38f, 0.1f}, 7, 300);
    EXPECT_EQ(FeaturePrint::unarchive(odd.archive()), odd);
}

// The bytes of `print` with `edit` applied.
template <class Edit> Bytes edited(const FeaturePrint& print, Edit edit)
{
    Bytes b = print.archive();
    edit(b);
    return b;
}

TEST(FeaturePrintTest, RefusesBytesThatAreNotExactlyOnePrint)
{
    const FeaturePrint print = printOf({0.25f, 0.5f, 0.75f});
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"header cut", edited(print, [](Bytes& b) { b.resize(11); })},
        {"wrong magic", edited(print, [](Bytes& b) { b[0] = 'k'; })},
        {"magic of another kind", edited(print, [](Bytes& b) { b[3] = 'X'; })},
        {"last value cut", edited(print, [](Bytes& b) { b.pop_back(); })},
        {"one value missing", edited(print, [](Bytes& b) { b.resize(b.size() - 4); })},
        {"a byte more", edited(print, [](Bytes& b) { b.push_back(0); })},
        {"a value more", edited(print, [](Bytes& b) { b.insert(b.end(), 4, 0); })},
        {"count too large", edited(print, [](Bytes& b) { b[8] = 4; })},
        {"count near the limit",
         edited(print, [](Bytes& b) { b[8] = b[9] = b[10] = b[11] = 0xff; })},
        {"count wrapping in 32 bits", edited(print, [](Bytes& b) { b[11] = 0x40; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeaturePrint::unarchive(c.bytes), std::nullopt);
    }
}

TEST(FeaturePrintTest, RefusesNonFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::vector<float> values;
    } cases[] = {
        {"NaN first", {nan, 0.5f}},
        {"NaN last", {0.5f, 0.5f, nan}},
        {"signalling NaN", {std::numeric_limits<float>::signaling_NaN()}},
        {"plus infinity", {0.5f, inf}},
        {"minus infinity", {-inf, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeaturePrint::unarchive(printOf(c.values).archive()), std::nullopt);
    }
}

TEST(FeaturePrintTest, OnlyPrintsOfOneExtractorVersionAndLengthCompare)
{
    ASSERT_EQ(kIncomparable, std::numeric_limits<float>::max());
    const FeaturePrint base = printOf({0.0f, 0.0f});
    const struct {
        const char* name;
        FeaturePrint other;
        float distance;
    } cases[] = {
        {"equal", printOf({0.0f, 0.0f}), 0.0f},
        {"Euclidean", printOf({3.0f, 4.0f}), 5.0f},
        {"another version", printOf({0.0f, 0.0f}, FeaturePrint::kVersion + 1), kIncomparable},
        {"another extractor", printOf({0.0f, 0.0f}, FeaturePrint::kVersion, 2), kIncomparable},
        {"shorter", printOf({0.0f}), kIncomparable},
        {"longer", printOf({0.0f, 0.0f, 0.0f}), kIncomparable},
        {"empty", printOf({}), kIncomparable},
        {"beyond the float range", printOf({3e38f, 3e38f}), kIncomparable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeaturePrint::distance(base, c.other), c.distance);
        EXPECT_EQ(FeaturePrint::distance(c.other, base), c.distance);
        EXPECT_EQ(FaceEngine::distance(base, c.other), c.distance);
    }
}

TEST(FeaturePrintTest, StoredPrintOfAnotherVersionReadsButNeverCompares)
{
    const auto stored = FeaturePrint::unarchive(printOf({0.5f, 0.5f}, 2).archive());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, 2);
    EXPECT_EQ(FeaturePrint::distance(*stored, printOf({0.5f, 0.5f})), kIncomparable);
}

} // namespace
} // namespace kestran
