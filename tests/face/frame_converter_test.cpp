#include "platform/camera/frame_converter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <fstream>
#include <iterator>

namespace kestran {
namespace {

struct Bgra {
    int b, g, r, a;
};

Bgra pixel(const BgraFrame& f, int x, int y)
{
    const std::uint8_t* p = f.pixels() + y * f.bytesPerRow + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(const Bgra& got, const Bgra& want, int tolerance)
{
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_EQ(got.a, 255);
}

std::vector<std::uint8_t> fixture(const std::string& name)
{
    std::ifstream in(std::string(KESTRAN_FACE_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FrameConverter, YuyvBecomesBgra)
{
    // Two pixels per four bytes (Y0 U Y1 V), full range as libv4lconvert reads it (JPEG's
    // YCbCr): red, green, blue and white pairs in a row, then black and grey pairs below.
    const std::vector<std::uint8_t> yuyv = {
        76, 85,  76, 255, 150, 44,  150, 21,  29, 255, 29, 107, 255, 128, 255, 128,
        0,  128, 0,  128, 128, 128, 128, 128, 0,  128, 0,  128, 128, 128, 128, 128,
    };
    FrameConverter converter;
    const auto frame = converter.convert(V4L2_PIX_FMT_YUYV, 8, 2, 16, yuyv.data(), yuyv.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 8);
    EXPECT_EQ(frame->height, 2);
    EXPECT_EQ(frame->bytesPerRow, 32);
    expectNear(pixel(*frame, 0, 0), {0, 0, 255, 255}, 6);
    expectNear(pixel(*frame, 3, 0), {0, 255, 0, 255}, 6);
    expectNear(pixel(*frame, 4, 0), {255, 0, 0, 255}, 6);
    expectNear(pixel(*frame, 7, 0), {255, 255, 255, 255}, 6);
    expectNear(pixel(*frame, 0, 1), {0, 0, 0, 255}, 6);
    expectNear(pixel(*frame, 2, 1), {128, 128, 128, 255}, 6);
}

TEST(FrameConverter, MjpegBecomesBgraAlsoWithoutHuffmanTables)
{
    // Red, green / blue, white quadrants; webcams leave out the standard Huffman tables.
    for (const char* name : {"quadrants.jpg", "quadrants-no-huffman.jpg"}) {
        SCOPED_TRACE(name);
        const auto jpeg = fixture(name);
        ASSERT_FALSE(jpeg.empty());
        FrameConverter converter;
        const auto frame =
            converter.convert(V4L2_PIX_FMT_MJPEG, 32, 16, 0, jpeg.data(), jpeg.size());
        ASSERT_TRUE(frame);
        expectNear(pixel(*frame, 3, 3), {0, 0, 255, 255}, 12);
        expectNear(pixel(*frame, 28, 3), {0, 255, 0, 255}, 12);
        expectNear(pixel(*frame, 3, 12), {255, 0, 0, 255}, 12);
        expectNear(pixel(*frame, 28, 12), {255, 255, 255, 255}, 12);
    }
}

TEST(FrameConverter, RefusesBytesThatDoNotMakeTheFrame)
{
    FrameConverter converter;
    const std::vector<std::uint8_t> shortYuyv(10, 128);
    EXPECT_FALSE(
        converter.convert(V4L2_PIX_FMT_YUYV, 8, 2, 16, shortYuyv.data(), shortYuyv.size()));
    const std::vector<std::uint8_t> notJpeg(400, 7);
    EXPECT_FALSE(converter.convert(V4L2_PIX_FMT_MJPEG, 32, 16, 0, notJpeg.data(), notJpeg.size()));
    EXPECT_FALSE(converter.convert(V4L2_PIX_FMT_YUYV, 0, 2, 16, shortYuyv.data(), 10));
    EXPECT_FALSE(converter.convert(V4L2_PIX_FMT_YUYV, 8192, 2, 16384, shortYuyv.data(), 10));
    EXPECT_FALSE(converter.convert(V4L2_PIX_FMT_YUYV, 8, 2, 16, nullptr, 32));
}

} // namespace
} // namespace kestran
