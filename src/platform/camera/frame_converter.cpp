#include "platform/camera/frame_converter.h"

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestran {
namespace {

// libv4lconvert asks its device what it can do when it is created; ours is no device, only a
// plain capture source, so the converter never touches a real node.
int detachedIoctl(void*, int, unsigned long request, void* arg)
{
    if (request == VIDIOC_QUERYCAP) {
        auto* caps = static_cast<v4l2_capability*>(arg);
        std::memset(caps, 0, sizeof *caps);
        std::memcpy(caps->driver, "kestran", 8);
        caps->capabilities = caps->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

const libv4l_dev_ops detachedOps = {.init = nullptr,
                                    .close = nullptr,
                                    .ioctl = detachedIoctl,
                                    .read = nullptr,
                                    .write = nullptr,
                                    .reserved1 = nullptr,
                                    .reserved2 = nullptr,
                                    .reserved3 = nullptr,
                                    .reserved4 = nullptr,
                                    .reserved5 = nullptr,
                                    .reserved6 = nullptr,
                                    .reserved7 = nullptr};

enum class Layout { none, compressed, packed422, planar420, rgb24 };

Layout layoutOf(std::uint32_t format)
{
    switch (format) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return Layout::compressed;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_VYUY:
        return Layout::packed422;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
        return Layout::planar420;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return Layout::rgb24;
    default:
        return Layout::none;
    }
}

// libv4lconvert reads raw pictures without looking at the buffer's size, so a short buffer (a
// truncated frame) is refused here. Compressed frames carry their own length.
bool wholeBuffer(Layout layout, int width, int height, std::uint32_t bytesPerLine, std::size_t size)
{
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    switch (layout) {
    case Layout::compressed:
        return true;
    case Layout::packed422:
        return width % 2 == 0 && size >= std::max<std::size_t>(bytesPerLine, 2 * w) * h;
    case Layout::planar420:
        return width % 2 == 0 && height % 2 == 0 &&
               size >= std::max<std::size_t>(bytesPerLine, w) * h * 3 / 2;
    case Layout::rgb24:
        return size >= std::max<std::size_t>(bytesPerLine, 3 * w) * h;
    case Layout::none:
        return false;
    }
    return false;
}

} // namespace

bool FrameConverter::reads(std::uint32_t pixelFormat)
{
    return layoutOf(pixelFormat) != Layout::none;
}

FrameConverter::FrameConverter()
    : converter_(v4lconvert_create_with_dev_ops(-1, nullptr, &detachedOps))
{}

FrameConverter::~FrameConverter()
{
    if (converter_)
        v4lconvert_destroy(converter_);
}

std::optional<BgraFrame> FrameConverter::convert(std::uint32_t pixelFormat, int width, int height,
                                                 std::uint32_t bytesPerLine,
                                                 const std::uint8_t* data, std::size_t size)
{
    if (!converter_ || !data || size == 0 || width <= 0 || height <= 0 || width > kMaxSide ||
        height > kMaxSide || !wholeBuffer(layoutOf(pixelFormat), width, height, bytesPerLine, size))
        return std::nullopt;
    v4l2_format src{};
    src.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    src.fmt.pix.width = static_cast<std::uint32_t>(width);
    src.fmt.pix.height = static_cast<std::uint32_t>(height);
    src.fmt.pix.pixelformat = pixelFormat;
    src.fmt.pix.bytesperline = bytesPerLine;
    src.fmt.pix.sizeimage = static_cast<std::uint32_t>(size);
    src.fmt.pix.field = V4L2_FIELD_NONE;
    v4l2_format dst = src;
    dst.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    dst.fmt.pix.bytesperline = static_cast<std::uint32_t>(width) * 3;
    const std::size_t bgrSize = std::size_t(width) * height * 3;
    dst.fmt.pix.sizeimage = static_cast<std::uint32_t>(bgrSize);

    bgr_.resize(bgrSize);
    // libv4lconvert reads its source only; the cast is its signature's.
    const int written =
        v4lconvert_convert(converter_, &src, &dst, const_cast<std::uint8_t*>(data),
                           static_cast<int>(size), bgr_.data(), static_cast<int>(bgrSize));
    if (written != static_cast<int>(bgrSize))
        return std::nullopt;

    std::vector<std::uint8_t> bgra(std::size_t(width) * height * 4);
    for (std::size_t i = 0, o = 0; i < bgrSize; i += 3, o += 4) {
        bgra[o] = bgr_[i];
        bgra[o + 1] = bgr_[i + 1];
        bgra[o + 2] = bgr_[i + 2];
        bgra[o + 3] = 255;
    }
    return BgraFrame::adopt(width, height, std::ptrdiff_t(width) * 4, std::move(bgra));
}

} // namespace kestran
