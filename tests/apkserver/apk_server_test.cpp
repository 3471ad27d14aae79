#include "loopback_client.h"
#include "server_fixture.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestran;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class ApkServerTest : public ServerFixture {};

TEST_F(ApkServerTest, MissingPackageEndsTheStartWithItsError)
{
    make().start();
    EXPECT_EQ(server->error.get(), "This build of KESTRAN has no Android app built in");
    loop.runUntilIdle();
    EXPECT_EQ(server->url.get(), std::nullopt);

    packagePath = dir.file("missing.apk"); // named but unreadable
    server->start();
    EXPECT_EQ(server->error.get(), "This build of KESTRAN has no Android app built in");
}

// Each of these passes a check by name but fails on opening or reading.
TEST_F(ApkServerTest, UnreadablePackageEndsTheStartWithTheNoPackageError)
{
    std::filesystem::create_directory(dir.file("folder.apk"));
    std::filesystem::create_symlink("/proc/self/mem", dir.file("memory.apk"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.apk").c_str(), 0600), 0);
    make();
    for (const std::string& path : {dir.file("folder.apk"), std::string("/proc/self/mem"),
                                    dir.file("memory.apk"), dir.file("fifo.apk")}) {
        SCOPED_TRACE(path);
        packagePath = path;
        server->start();
        EXPECT_EQ(server->error.get(), "This build of KESTRAN has no Android app built in");
        loop.runUntilIdle();
        EXPECT_EQ(server->url.get(), std::nullopt);
    }
}

TEST_F(ApkServerTest, NoAddressEndsTheStartWithItsError)
{
    writePackage(10);
    address = std::nullopt;
    make().start();
    EXPECT_EQ(server->error.get(), "The computer is not connected to Wi-Fi or a network");
    loop.runUntilIdle();
    EXPECT_EQ(server->url.get(), std::nullopt);
}

TEST_F(ApkServerTest, ReadyPublishesTheAddressAndLogsIt)
{
    writePackage(10);
    const int free = freeLoopbackPort();
    config.port = free;
    make().start();
    EXPECT_EQ(server->url.get(), std::nullopt); // the ready state comes one turn later
    loop.runUntilIdle();
    const std::string url = "http://127.0.0.1:" + std::to_string(free) + "/";
    EXPECT_EQ(server->url.get(), url);
    EXPECT_EQ(server->error.get(), std::nullopt);
    EXPECT_THAT(logged, ElementsAre("ANDROID: serving the app over Wi-Fi: " + url));
}

TEST_F(ApkServerTest, BusyPortFallsBackToOneTheSystemChooses)
{
    writePackage(10);
    std::string why;
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&where), &size);
    config.port = ntohs(where.sin_port);

    make();
    const int port = startAndWait();
    EXPECT_NE(port, 0);
    EXPECT_NE(port, config.port);
    EXPECT_THAT(bodyOf(roundTrip(port, "GET / HTTP/1.1\r\n\r\n").value_or("")),
                HasSubstr("href=\"/kestran.apk\""));
    ::close(blocker);
}

// At the descriptor limit the listening socket can be the last descriptor the process gets, and
// the server thread's wake-up descriptor then cannot be made. In a forked child with a lowered
// limit; the alarm ends a child whose stop hangs.
TEST_F(ApkServerTest, NoWakeUpDescriptorEndsTheStartWithItsErrorAndStopStillReturns)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    writePackage(10);
    // The sanitizers' type checks need descriptors of their own the first time they meet a type;
    // one whole start and stop first lets the child meet them all before its limit is lowered.
    make();
    ASSERT_NE(startAndWait(), 0);
    server->stop();
    make();
    EXPECT_EXIT(
        {
            ::alarm(30);
            const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::close(lowest);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = rlim_t(lowest + 1); // one more descriptor: the listening socket
            ::setrlimit(RLIMIT_NOFILE, &limit);
            server->start();
            loop.runUntilIdle();
            const auto error = server->error.get();
            const bool listening = server->url.get().has_value();
            server->stop();
            const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            std::fprintf(stderr, "error: %s, listening: %d, next descriptor: %d of %d\n",
                         error.value_or("none").c_str(), int(listening), next, lowest);
            std::_Exit(error == "Could not start sharing: " + std::string(std::strerror(EMFILE)) &&
                               !listening && next == lowest
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ApkServerTest, DefaultsAreThePublishedPortAndFifteenMinutes)
{
    const ApkServerConfig defaults;
    EXPECT_EQ(defaults.port, 8765);
    EXPECT_EQ(defaults.lifetime, 900.0);
    EXPECT_EQ(defaults.bindAddress, "0.0.0.0");
}

TEST_F(ApkServerTest, StopsByItselfAfterFifteenMinutes)
{
    writePackage(10);
    make();
    const int port = startAndWait();
    ASSERT_NE(port, 0);
    loop.advance(899.0);
    EXPECT_NE(server->url.get(), std::nullopt);
    loop.advance(1.5);
    EXPECT_EQ(server->url.get(), std::nullopt);
    EXPECT_FALSE(LoopbackClient(port).connected());
}

TEST_F(ApkServerTest, AStopCancelsTheAutomaticStopAndANewStartSchedulesItsOwn)
{
    writePackage(10);
    make();
    ASSERT_NE(startAndWait(), 0);
    loop.advance(600.0);
    server->stop();
    EXPECT_EQ(server->url.get(), std::nullopt);
    ASSERT_NE(startAndWait(), 0);
    loop.advance(600.0); // 1200 s after the first start: the first automatic stop is gone
    EXPECT_NE(server->url.get(), std::nullopt);
    loop.advance(301.0);
    EXPECT_EQ(server->url.get(), std::nullopt);
}

TEST_F(ApkServerTest, StartWhileRunningChangesNothing)
{
    writePackage(10);
    make();
    const int port = startAndWait();
    server->start();
    loop.runUntilIdle();
    EXPECT_EQ(server->url.get(), "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(ApkServerTest, DownloadsCountEveryRequestAndLogAtMostOncePerMinute)
{
    const std::string package = writePackage(1000);
    make();
    int port = startAndWait();
    logged.clear();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(bodyOf(roundTrip(port, "GET /kestran.apk HTTP/1.1\r\n\r\n").value_or("")),
                  package);
    collect();
    EXPECT_EQ(server->downloads.get(), 2);
    EXPECT_THAT(logged, ElementsAre("ANDROID: the phone is downloading the app"));

    // Stopping and starting again keeps the count; a minute later the line comes again.
    server->stop();
    loop.advance(61.0);
    port = startAndWait();
    logged.clear();
    roundTrip(port, "GET /kestran.apk?x=1 HTTP/1.1\r\n\r\n");
    roundTrip(port, "GET / HTTP/1.1\r\n\r\n");
    server->stop(); // reports still in the mailbox are picked up by the stop
    EXPECT_EQ(server->downloads.get(), 3);
    EXPECT_THAT(logged, ElementsAre("ANDROID: the phone is downloading the app"));
    EXPECT_EQ(server->error.get(), std::nullopt);
}

TEST_F(ApkServerTest, PageFollowsTheInterfaceLanguage)
{
    writePackage(10);
    make();
    const int port = startAndWait();
    EXPECT_THAT(bodyOf(*roundTrip(port, "GET / HTTP/1.1\r\n\r\n")),
                HasSubstr("<html lang=\"en\">"));
    Lang::use("ru");
    Lang::changed().emit();
    const std::string page = bodyOf(*roundTrip(port, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_THAT(page, HasSubstr("<html lang=\"ru\">"));
    EXPECT_THAT(page, HasSubstr(">Скачать приложение</a>"));
}

} // namespace
