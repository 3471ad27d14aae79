#include "platform/loop/pool_threads.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace kestran;

namespace {

int highestOpenDescriptor()
{
    int highest = 2;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            highest = std::max(highest, std::atoi(entry->d_name));
        ::closedir(fds);
    }
    return highest;
}

// Takes every descriptor the open-file limit leaves, and gives them and the limit back.
class DescriptorsExhausted {
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = rlim_t(highestOpenDescriptor() + 16);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::eventfd(0, EFD_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
    }
    ~DescriptorsExhausted()
    {
        for (int fd : taken_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

} // namespace

// A large blended fill runs on Qt's pool threads; one made at the limit would end the process.
TEST(QtPoolThreads, PaintingAtTheOpenFileLimitNeedsNoNewThread)
{
    QThreadPool::globalInstance()->waitForDone(); // the threads of earlier tests are gone
    keepQtPoolThreads();
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 4);

    const QColor glaze(10, 200, 30, 128);
    const auto paint = [&glaze](QImage& image, const QRect& area) {
        QPainter painter(&image);
        painter.fillRect(area, glaze);
    };
    QImage small(8, 8, QImage::Format_ARGB32_Premultiplied), large(1600, 1200, small.format());
    small.fill(Qt::white);
    large.fill(Qt::white);
    paint(small, small.rect());
    const QRect area = large.rect(); // the sanitizer's type check of a call needs a descriptor
    {
        const DescriptorsExhausted exhausted;
        ASSERT_LT(::eventfd(0, EFD_CLOEXEC), 0);
        paint(large, area);
    }
    EXPECT_EQ(large.pixelColor(0, 0), small.pixelColor(0, 0));
    EXPECT_EQ(large.pixelColor(1599, 1199), small.pixelColor(0, 0));
}
