// Feeds arbitrary bytes to the camera's frame conversion as a captured buffer. The first byte
// picks the pixel format, the next two the width and height (1…64 each); the rest is the buffer.
// A frame that converts must be whole and opaque.
#include "platform/camera/frame_converter.h"

#include <linux/videodev2.h>

#include <cstdlib>

using namespace kestran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static constexpr std::uint32_t formats[] = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV,
                                                V4L2_PIX_FMT_UYVY,  V4L2_PIX_FMT_JPEG,
                                                V4L2_PIX_FMT_NV12,  V4L2_PIX_FMT_RGB24};
    if (size < 4)
        return 0;
    const std::uint32_t format = formats[data[0] % std::size(formats)];
    const int width = 1 + data[1] % 64, height = 1 + data[2] % 64;
    static FrameConverter converter;
    const auto frame = converter.convert(format, width, height, 0, data + 3, size - 3);
    if (!frame)
        return 0;
    if (frame->width != width || frame->height != height || frame->bytesPerRow != width * 4 ||
        frame->bytes->size() != std::size_t(width) * height * 4)
        std::abort();
    for (std::size_t i = 3; i < frame->bytes->size(); i += 4)
        if ((*frame->bytes)[i] != 255)
            std::abort();
    return 0;
}
