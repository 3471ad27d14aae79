#include "hostile_files.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace kestran {

namespace {

constexpr auto kBound = std::chrono::seconds(20);

bool writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    return bool(out);
}

} // namespace

Planted::Planted(Kind kind, const std::string& path, const std::string& content, std::size_t bound)
    : kind_(kind)
{
    switch (kind) {
    case Kind::fifo:
        if (::mkfifo(path.c_str(), 0600) == 0)
            fifo_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        planted_ = fifo_ >= 0;
        break;
    case Kind::device:
        planted_ = ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        break;
    case Kind::link:
        planted_ = writeFile(path + ".elsewhere", content) &&
                   ::symlink((path + ".elsewhere").c_str(), path.c_str()) == 0;
        break;
    case Kind::folder:
        planted_ = ::mkdir(path.c_str(), 0700) == 0;
        break;
    case Kind::oversized:
        planted_ = writeFile(path, content + std::string(bound + 1, '\n'));
        break;
    case Kind::foreign:
        planted_ = ::geteuid() == 0 && writeFile(path, content) &&
                   ::chown(path.c_str(), 65534, 65534) == 0;
        break;
    case Kind::hardLink:
        planted_ = writeFile(path + ".elsewhere", content) &&
                   ::link((path + ".elsewhere").c_str(), path.c_str()) == 0;
        break;
    }
}

Planted::~Planted()
{
    if (fifo_ >= 0)
        ::close(fifo_);
}

const char* Planted::name() const
{
    static constexpr const char* kNames[] = {
        "fifo", "device", "link", "folder", "oversized", "another user's file", "hard link"};
    return kNames[int(kind_)];
}

bool Planted::endsInTime(const std::function<void()>& read)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread reader([&] {
        read();
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    bool inTime;
    {
        std::unique_lock lock(m);
        inTime = cv.wait_for(lock, kBound, [&] { return done; });
    }
    if (!inTime && fifo_ >= 0) {
        ::close(fifo_);
        fifo_ = -1;
    }
    reader.join();
    return inTime;
}

void plantLargeFile(const std::string& path, std::size_t bytes, const std::string& tail)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::ftruncate(fd, off_t(bytes)) == 0 && !tail.empty())
        (void)::pwrite(fd, tail.data(), tail.size(), off_t(bytes));
    ::close(fd);
}

} // namespace kestran
