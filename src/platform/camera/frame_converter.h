#pragma once

#include "platform/camera/bgra_frame.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct v4lconvert_data;

namespace kestran {

// Turns captured V4L2 buffers (YUYV, MJPEG and the other formats libv4lconvert reads) into BGRA
// frames. Works on bytes alone, without a device; one converter per capture thread.
class FrameConverter {
public:
    // Larger pictures than this are refused rather than allocated.
    static constexpr int kMaxSide = 4096;

    // Whether `pixelFormat` (a V4L2 four-character code) is one the converter takes: MJPEG and
    // JPEG, and the raw YUV 4:2:2, YUV 4:2:0 and 24-bit RGB layouts whose size it can check.
    static bool reads(std::uint32_t pixelFormat);

    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // `pixelFormat` is the V4L2 four-character code of `data`; none when the format is not one
    // the converter reads, a raw buffer is too short for the picture, or the bytes do not decode.
    std::optional<BgraFrame> convert(std::uint32_t pixelFormat, int width, int height,
                                     std::uint32_t bytesPerLine, const std::uint8_t* data,
                                     std::size_t size);

private:
    v4lconvert_data* converter_;
    std::vector<std::uint8_t> bgr_;
};

} // namespace kestran
