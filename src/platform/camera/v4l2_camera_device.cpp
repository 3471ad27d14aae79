#include "platform/camera/camera_device.h"
#include "platform/camera/camera_nodes.h"
#include "platform/camera/frame_converter.h"
#include "platform/camera/frame_interval.h"

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestran {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr unsigned kBuffers = 4;

int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

// /dev/video0, /dev/video1, … in number order.
std::vector<std::string> videoNodes()
{
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= 5 || name.compare(0, 5, "video") != 0 ||
            !std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.emplace_back(std::stoi(name.substr(5)), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& [n, path] : found)
        nodes.push_back(std::move(path));
    return nodes;
}

bool greyOrDepth(std::uint32_t format)
{
    switch (format) {
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_Y10:
    case V4L2_PIX_FMT_Y12:
    case V4L2_PIX_FMT_Y16:
    case V4L2_PIX_FMT_Y16_BE:
    case V4L2_PIX_FMT_Y10BPACK:
    case V4L2_PIX_FMT_Z16:
        return true;
    default:
        return false;
    }
}

// The capture formats of a streaming video-capture node; empty for metadata and output nodes.
std::vector<std::uint32_t> captureFormats(int fd)
{
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0)
        return {};
    const std::uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return {};
    std::vector<std::uint32_t> formats;
    for (std::uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0)
            break;
        formats.push_back(desc.pixelformat);
    }
    return formats;
}

bool colour(const std::vector<std::uint32_t>& formats)
{
    return std::any_of(formats.begin(), formats.end(),
                       [](std::uint32_t f) { return !greyOrDepth(f); });
}

// The format we ask for: MJPEG keeps USB bandwidth low at 640 × 480, YUYV is the common raw one;
// else any other that the converter reads.
std::uint32_t preferredFormat(const std::vector<std::uint32_t>& formats)
{
    for (std::uint32_t wanted : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV})
        if (std::find(formats.begin(), formats.end(), wanted) != formats.end())
            return wanted;
    for (std::uint32_t f : formats)
        if (FrameConverter::reads(f))
            return f;
    return 0;
}

// Where the driver lets the frame interval be set, asks for the one that serves frames used at
// most `usedRate` a second best. Whatever the driver then takes stands.
void askFrameInterval(int fd, const v4l2_pix_format& format, double usedRate)
{
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_G_PARM, &parm) != 0 ||
        !(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
        return;
    OfferedIntervals offered;
    for (std::uint32_t i = 0; i < 64; ++i) {
        v4l2_frmivalenum e{};
        e.index = i;
        e.pixel_format = format.pixelformat;
        e.width = format.width;
        e.height = format.height;
        if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0)
            break;
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            offered.listed.push_back({e.discrete.numerator, e.discrete.denominator});
            continue;
        }
        const auto& w = e.stepwise;
        offered.range =
            OfferedIntervals::Range{{w.min.numerator, w.min.denominator},
                                    {w.max.numerator, w.max.denominator},
                                    e.type == V4L2_FRMIVAL_TYPE_STEPWISE
                                        ? FrameInterval{w.step.numerator, w.step.denominator}
                                        : FrameInterval{}};
        break;
    }
    const auto& now = parm.parm.capture.timeperframe;
    const auto chosen = chooseFrameInterval(offered, {now.numerator, now.denominator}, usedRate);
    if (!chosen)
        return;
    parm.parm.capture.timeperframe.numerator = chosen->numerator;
    parm.parm.capture.timeperframe.denominator = chosen->denominator;
    xioctl(fd, VIDIOC_S_PARM, &parm);
}

class V4l2Camera final : public CameraDevice {
public:
    ~V4l2Camera() override { close(); }

    CameraState state() const override
    {
        std::vector<CameraNode> nodes;
        for (const auto& path : videoNodes()) {
            CameraNode node;
            const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                node.open = CameraNode::Open::opened;
                node.colourCapture = colour(captureFormats(fd));
                ::close(fd);
            } else if (errno == EACCES || errno == EPERM) {
                node.open = CameraNode::Open::denied;
            }
            nodes.push_back(node);
        }
        return cameraState(nodes);
    }

    OpenResult open(Callbacks callbacks, double usedRate) override
    {
        std::lock_guard lock(lock_);
        release();
        for (const auto& node : videoNodes()) {
            const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            const auto formats = captureFormats(fd);
            if (!colour(formats)) {
                ::close(fd);
                continue;
            }
            fd_ = fd;
            if (!configure(preferredFormat(formats), usedRate)) {
                release();
                return OpenResult::refused;
            }
            callbacks_ = std::move(callbacks);
            return OpenResult::ok;
        }
        return OpenResult::noDevice;
    }

    bool running() const override { return running_; }

    void start() override
    {
        std::lock_guard lock(lock_);
        if (running_ || fd_ < 0)
            return;
        joinCapture();
        for (unsigned i = 0; i < buffers_.size(); ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd_, VIDIOC_QBUF, &buf) != 0) {
                failedToStream(Problem::queueFailed);
                return;
            }
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
            failedToStream(Problem::streamFailed);
            return;
        }
        stopFd_ = ::eventfd(0, EFD_CLOEXEC);
        running_ = true;
        capture_ = std::thread([this] { captureLoop(); });
    }

    void stop() override
    {
        std::lock_guard lock(lock_);
        stopStreaming();
    }

    void close() override
    {
        std::lock_guard lock(lock_);
        release();
    }

    std::optional<BgraFrame> convert(const CapturedBuffer& b) override
    {
        return converter_.convert(b.pixelFormat, b.width, b.height, b.bytesPerLine, b.data, b.size);
    }

private:
    bool configure(std::uint32_t pixelFormat, double usedRate)
    {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = kWidth;
        fmt.fmt.pix.height = kHeight;
        fmt.fmt.pix.pixelformat = pixelFormat;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (pixelFormat == 0 || xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0)
            return false;
        format_ = fmt.fmt.pix;

        // A mirrored picture would swap left and right for the head-turn challenge.
        v4l2_control flip{V4L2_CID_HFLIP, 0};
        xioctl(fd_, VIDIOC_S_CTRL, &flip);
        askFrameInterval(fd_, format_, usedRate);

        v4l2_requestbuffers req{};
        req.count = kBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0)
            return false;
        for (unsigned i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0)
                return false;
            void* p =
                ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
            if (p == MAP_FAILED)
                return false;
            buffers_.push_back({static_cast<std::uint8_t*>(p), buf.length});
        }
        return true;
    }

    // A camera that cannot stream gives no frames: the subscribers learn it at once.
    void failedToStream(Problem problem)
    {
        if (callbacks_.problem)
            callbacks_.problem(problem);
        if (callbacks_.lost)
            callbacks_.lost();
    }

    // On the capture thread; touches only what stays fixed while streaming. A buffer goes back to
    // the driver once the callback has seen it.
    void captureLoop()
    {
        DequeueErrors errors;
        std::optional<Problem> problem;
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
                break;
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                break;
            if (!(fds[0].revents & POLLIN))
                continue;
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
                if (errors.failed(errno) != DequeueErrors::Verdict::lost)
                    continue;
                break;
            }
            errors.succeeded();
            if (buf.index < buffers_.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR) &&
                callbacks_.frame) {
                const auto& b = buffers_[buf.index];
                callbacks_.frame({format_.pixelformat, int(format_.width), int(format_.height),
                                  format_.bytesperline, b.data,
                                  std::min<std::size_t>(buf.bytesused, b.length)});
            }
            if (xioctl(fd_, VIDIOC_QBUF, &buf) != 0) {
                problem = Problem::queueFailed;
                break;
            }
        }
        // The device went away (or stopped answering): report it once and end.
        running_ = false;
        if (problem && callbacks_.problem)
            callbacks_.problem(*problem);
        if (callbacks_.lost)
            callbacks_.lost();
    }

    void joinCapture()
    {
        if (capture_.joinable())
            capture_.join();
        if (stopFd_ >= 0) {
            ::close(stopFd_);
            stopFd_ = -1;
        }
    }

    void stopStreaming()
    {
        if (running_) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
        }
        joinCapture();
        if (running_.exchange(false) && fd_ >= 0) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
    }

    void release()
    {
        stopStreaming();
        for (const auto& b : buffers_)
            ::munmap(b.data, b.length);
        buffers_.clear();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        callbacks_ = {};
    }

    struct Buffer {
        std::uint8_t* data;
        std::size_t length;
    };

    std::mutex lock_; // open, start, stop and close
    int fd_ = -1;
    int stopFd_ = -1;
    v4l2_pix_format format_{};
    std::vector<Buffer> buffers_;
    Callbacks callbacks_;
    std::atomic<bool> running_{false};
    std::thread capture_;
    FrameConverter converter_; // convert() only
};

} // namespace

std::unique_ptr<CameraDevice> makeV4l2Camera()
{
    return std::make_unique<V4l2Camera>();
}

} // namespace kestran
