#include "app/ui/single_instance.h"
#include "child_process.h"
#include "platform/desktop/instance_socket.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kestran {
namespace {

// Runs the event loop until `done` holds or no more events arrive within a bounded number of
// rounds; nothing here waits on a clock.
template <class Done> void pump(Done done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir runtime;
    QString socketPath() const { return runtime.filePath("kestran.sock"); }
};

TEST_F(SingleInstanceTest, SecondLaunchAsksTheRunningOneToOpenItsSettings)
{
    int reopened = 0;
    SingleInstance running(socketPath());
    ASSERT_TRUE(running.listen([&] { ++reopened; }));

    SingleInstance second(socketPath());
    EXPECT_TRUE(second.askRunningToOpen());
    pump([&] { return reopened > 0; });
    EXPECT_EQ(reopened, 1);
}

TEST_F(SingleInstanceTest, NothingRunningMeansTheLaunchGoesOn)
{
    SingleInstance first(socketPath());
    EXPECT_FALSE(first.askRunningToOpen());
}

TEST_F(SingleInstanceTest, AStaleSocketFileIsReplaced)
{
    // The socket file of an instance that ended without closing it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath().toUtf8().constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socketPath()));

    EXPECT_FALSE(SingleInstance(socketPath()).askRunningToOpen());
    int reopened = 0;
    SingleInstance running(socketPath());
    ASSERT_TRUE(running.listen([&] { ++reopened; }));
    EXPECT_TRUE(SingleInstance(socketPath()).askRunningToOpen());
    pump([&] { return reopened > 0; });
    EXPECT_EQ(reopened, 1);
}

TEST_F(SingleInstanceTest, OnlyTheOneRequestIsUnderstood)
{
    int reopened = 0;
    SingleInstance running(socketPath());
    ASSERT_TRUE(running.listen([&] { ++reopened; }));

    for (const QByteArray& request :
         {QByteArray("open-settings"), QByteArray("open-settings\nopen-settings\n"),
          QByteArray("quit\n"), QByteArray("open-settingz\n")}) {
        QLocalSocket client;
        client.connectToServer(socketPath());
        ASSERT_TRUE(client.waitForConnected(1000));
        client.write(request);
        client.waitForBytesWritten(1000);
        client.disconnectFromServer();
        pump([&] { return false; });
    }
    EXPECT_EQ(reopened, 0);
}

// Every descriptor the process may have, taken but the one left; given back on destruction.
class AllDescriptorsTaken {
public:
    AllDescriptorsTaken()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024); // a bounded number to fill
        ::setrlimit(RLIMIT_NOFILE, &lower);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
        if (!held_.empty()) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    ~AllDescriptorsTaken()
    {
        for (const int fd : held_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

// At the open-file limit Qt closes the server and deletes its socket: the instance listens again
// once descriptors are free, and later launches reach it.
TEST_F(SingleInstanceTest, AServerClosedAtTheOpenFileLimitListensAgain)
{
    int reopened = 0;
    SingleInstance running(socketPath(), nullptr, 0); // a closed server is tried at every turn
    ASSERT_TRUE(running.listen([&] { ++reopened; }));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath().toUtf8().constData(), sizeof address.sun_path - 1);
    bool dropped = false;
    {
        // No test macro in here: a failure report needs descriptors too.
        AllDescriptorsTaken full;
        // A launch takes the last descriptor to connect: accepting it fails, and Qt drops it
        // with its server.
        const int launch = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(launch, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pump([&] {
                pollfd ended{launch, POLLIN, 0};
                return ::poll(&ended, 1, 0) == 1;
            });
            char byte;
            const ssize_t n = ::recv(launch, &byte, 1, MSG_DONTWAIT);
            dropped = n == 0 || (n < 0 && errno != EAGAIN);
        }
        ::close(launch);
    }
    EXPECT_TRUE(dropped);
    pump([&] { return QFile::exists(socketPath()); });
    EXPECT_TRUE(SingleInstance(socketPath()).askRunningToOpen());
    pump([&] { return reopened > 0; });
    EXPECT_EQ(reopened, 1);
}

// A socket file taken away while the server listens (a cleaner of old files) is made again, and
// later launches still reach the instance.
TEST_F(SingleInstanceTest, ASocketFileTakenAwayIsMadeAgain)
{
    int reopened = 0;
    SingleInstance running(socketPath());
    ASSERT_TRUE(running.listen([&] { ++reopened; }));
    ASSERT_TRUE(QFile::remove(socketPath()));
    pump([&] { return QFile::exists(socketPath()); });
    EXPECT_TRUE(SingleInstance(socketPath()).askRunningToOpen());
    pump([&] { return reopened > 0; });
    EXPECT_EQ(reopened, 1);
}

// A launch that finds the guard taken but nobody answering says so instead of ending quietly.
TEST_F(SingleInstanceTest, ARunningInstanceThatDoesNotAnswerIsReported)
{
    const InstanceLock held((socketPath() + ".lock").toStdString());
    ASSERT_EQ(held.state(), InstanceLock::State::taken);
    SingleInstance late(socketPath());
    EXPECT_EQ(late.claim([] {}), SingleInstance::Claim::unreachable);
}

TEST(InstanceSocket, PeerOfALocalSocketPairIsThisUser)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(peerIsCurrentUser(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(peerIsCurrentUser(-1));
}

TEST(InstanceSocket, LivesInAPrivateRuntimeFolderElseInAPrivateFolderOfOurOwn)
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    EXPECT_EQ(instanceSocketPath(), dir.path().toStdString() + "/kestran.sock");

    // A runtime folder that others may write to, or none at all: the guard stays, in our own.
    const std::string ours = cache.path().toStdString() + "/kestran";
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::WriteOther | QFile::ExeOther);
    EXPECT_EQ(instanceSocketPath(), ours + "/kestran.sock");
    qputenv("XDG_RUNTIME_DIR", "relative");
    EXPECT_EQ(instanceSocketPath(), ours + "/kestran.sock");
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(instanceSocketPath(), ours + "/kestran.sock");
    struct stat st {};
    ASSERT_EQ(::stat(ours.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    qputenv("XDG_RUNTIME_DIR", saved);
    qputenv("XDG_CACHE_HOME", savedCache);
    if (savedCache.isNull())
        qunsetenv("XDG_CACHE_HOME");
}

TEST_F(SingleInstanceTest, ASocketThatAnswersIsNeverTakenOver)
{
    int reopened = 0;
    SingleInstance running(socketPath());
    ASSERT_TRUE(running.listen([&] { ++reopened; }));
    SingleInstance late(socketPath());
    EXPECT_FALSE(late.listen([] {}));
    EXPECT_TRUE(SingleInstance(socketPath()).askRunningToOpen());
    pump([&] { return reopened > 0; });
    EXPECT_EQ(reopened, 1);
}

// Two launches at the same moment, as separate processes: one serves, the other hands over.
TEST_F(SingleInstanceTest, RacingLaunchesLeaveExactlyOneRunning)
{
    const std::string helper =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "instance_claim_helper")
            .string();
    ASSERT_TRUE(haveTool(helper)) << helper;
    for (int trial = 0; trial < 15; ++trial) {
        SCOPED_TRACE(trial);
        const std::string path = runtime.filePath(QString("race-%1.sock").arg(trial)).toStdString();
        ChildProcess a({helper, path});
        ChildProcess b({helper, path});
        const auto claimA = a.readLine(60);
        const auto claimB = b.readLine(60);
        ASSERT_TRUE(claimA && claimB);
        EXPECT_EQ((std::multiset<std::string>{*claimA, *claimB}),
                  (std::multiset<std::string>{"another", "first"}));
        ChildProcess& first = *claimA == "first" ? a : b;
        EXPECT_EQ(first.readLine(60), "reopened");
    }
}

} // namespace
} // namespace kestran
