// The server on loopback under awkward peers and load.
#include "apkserver/http_answers.h"
#include "loopback_client.h"
#include "server_fixture.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

using namespace kestran;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Another host on the network, as loopback lets a client pick its own 127.0.0.x address.
LoopbackOptions host(int n)
{
    return LoopbackOptions{.source = "127.0.0." + std::to_string(n)};
}

// Whether the server still holds the connection open.
bool established(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_state == TCP_ESTABLISHED;
}

class ApkServerLoadTest : public ServerFixture {
protected:
    // Downloads the package and compares it as it arrives; true when byte-exact.
    static bool downloadMatches(int port, const std::string& package,
                                const LoopbackOptions& from = {})
    {
        LoopbackClient client(port, from);
        return client.connected() && downloadMatches(client, package);
    }

    // With `bytesPerSecond`, read no faster than that, as a phone on a slow network does.
    static bool downloadMatches(LoopbackClient& client, const std::string& package,
                                double bytesPerSecond = 0)
    {
        if (!client.send("GET /kestran.apk HTTP/1.1\r\nHost: x\r\n\r\n"))
            return false;
        const std::string expected = packageAnswerHeader(package.size());
        std::size_t matched = 0; // of the header, then of the package
        bool inBody = false;
        std::vector<char> buffer(bytesPerSecond > 0 ? 1 << 16 : 1 << 18);
        const auto start = std::chrono::steady_clock::now();
        std::size_t received = 0;
        for (;;) {
            if (bytesPerSecond > 0)
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(double(received) / bytesPerSecond)));
            const ssize_t n = ::recv(client.fd(), buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return inBody && matched == package.size();
            received += std::size_t(n);
            std::string_view data(buffer.data(), std::size_t(n));
            if (!inBody) {
                const std::size_t take = std::min(data.size(), expected.size() - matched);
                if (expected.compare(matched, take, data.substr(0, take)) != 0)
                    return false;
                data.remove_prefix(take);
                matched += take;
                if (matched < expected.size())
                    continue;
                inBody = true;
                matched = 0;
            }
            if (matched + data.size() > package.size() ||
                std::memcmp(package.data() + matched, data.data(), data.size()) != 0)
                return false;
            matched += data.size();
        }
    }
};

TEST_F(ApkServerLoadTest, RequestTable)
{
    const std::string package = writePackage(3000);
    make();
    const int port = startAndWait();
    ASSERT_NE(port, 0);
    const std::string pageHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
    const std::string packageAnswer = packageAnswerHeader(package.size()) + package;
    const struct {
        std::string request;
        std::string answerStart;
        bool whole; // the answer must equal answerStart exactly
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", pageHead, false},
        {"GET /?lang=de HTTP/1.1\r\n\r\n", pageHead, false},
        {"GET /kestran.apk HTTP/1.1\r\n\r\n", packageAnswer, true},
        {"GET /kestran.apk?from=qr HTTP/1.1\r\n\r\n", packageAnswer, true},
        {"HEAD /kestran.apk HTTP/1.1\r\n\r\n", packageAnswer, true},
        {"GET /index.html HTTP/1.1\r\n\r\n", notFoundAnswer(), true},
        {"GET", pageHead, false},
        {"GET  /kestran.apk HTTP/1.1\r\n\r\n", packageAnswer, true},
        {"", pageHead, false},
    };
    for (const auto& c : cases) {
        const auto answer = roundTrip(port, c.request);
        ASSERT_TRUE(answer.has_value()) << c.request;
        if (c.whole)
            EXPECT_EQ(*answer, c.answerStart) << c.request;
        else
            EXPECT_THAT(*answer, StartsWith(c.answerStart)) << c.request;
    }
    const std::string page = bodyOf(*roundTrip(port, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_THAT(*roundTrip(port, "GET / HTTP/1.1\r\n\r\n"),
                HasSubstr("Content-Length: " + std::to_string(page.size()) + "\r\n"));
}

TEST_F(ApkServerLoadTest, IdleConnectionsNeitherBlockARequestNorOutliveTheirDeadline)
{
    writePackage(100);
    config.limits.requestDeadline = 3.0;
    make();
    const int port = startAndWait();
    ASSERT_NE(port, 0);
    const std::size_t before = openDescriptors();

    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<LoopbackClient>(port, host(10 + i / 8)));
        ASSERT_TRUE(idle.back()->connected());
    }
    const auto answer = roundTrip(port, "GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(answer.has_value());
    EXPECT_THAT(*answer, StartsWith("HTTP/1.1 200 OK\r\n"));

    // The newest idle connections are still open: the request did not wait for the deadline.
    int stillOpen = 0;
    for (const auto& c : idle) {
        pollfd p{c->fd(), POLLIN, 0};
        stillOpen += ::poll(&p, 1, 0) == 0;
    }
    EXPECT_GT(stillOpen, 0);

    // Every idle connection is closed by the server without an answer.
    for (const auto& c : idle)
        EXPECT_EQ(c->readToEnd(), std::string());
    idle.clear();
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ApkServerLoadTest, RequestSentOneBytePerFiftyMillisecondsIsStillRouted)
{
    const std::string package = writePackage(500);
    make();
    const int port = startAndWait();
    LoopbackClient client(port);
    for (const char c : std::string("GET /kestran.apk HTTP/1.1\r\n")) {
        ASSERT_TRUE(client.send(std::string(1, c)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto answer = client.readToEnd();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(bodyOf(*answer), package);
}

TEST_F(ApkServerLoadTest, HugeRequestStillGetsItsWholeAnswer)
{
    const std::string package = writePackage(256 * 1024);
    make();
    const int port = startAndWait();
    const std::string request =
        "GET /kestran.apk HTTP/1.1\r\nX-Pad: " + std::string(1024 * 1024, 'a') + "\r\n\r\n";
    const auto answer = roundTrip(port, request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, packageAnswerHeader(package.size()) + package);
}

TEST_F(ApkServerLoadTest, FiftyClientsDownloadTwentyTimesEachByteExact)
{
    const std::string package = writePackage(8 * 1024 * 1024);
    make();
    const int port = startAndWait();
    std::atomic<int> exact{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 50; ++i)
        clients.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n)
                exact += downloadMatches(port, package, host(10 + i));
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(exact.load(), 1000);
    server->stop();
    EXPECT_EQ(server->downloads.get(), 1000);
}

TEST_F(ApkServerLoadTest, SlowReaderIsDroppedWithoutHurtingTheOthers)
{
    const std::string package = writePackage(8 * 1024 * 1024);
    config.limits.sendStall = 2.0;
    make();
    const int port = startAndWait();

    const int slow = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(std::uint16_t(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    const std::string request = "GET /kestran.apk HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(slow, request.data(), request.size(), 0), ssize_t(request.size()));

    std::vector<std::thread> others;
    std::atomic<int> exact{0};
    for (int i = 0; i < 4; ++i)
        others.emplace_back([&] { exact += downloadMatches(port, package); });
    for (auto& t : others)
        t.join();
    EXPECT_EQ(exact.load(), 4);

    // The stalled answer is reset by the server; the reader never read a byte.
    bool reset = false;
    for (int i = 0; i < 600 && !reset; ++i) {
        tcp_info info{};
        socklen_t size = sizeof info;
        ::getsockopt(slow, IPPROTO_TCP, TCP_INFO, &info, &size);
        reset = info.tcpi_state == TCP_CLOSE;
        if (!reset)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(reset);
    ::close(slow);
}

TEST_F(ApkServerLoadTest, SeededRandomRequestsAllGetOneOfTheThreeAnswers)
{
    const std::string package = writePackage(64);
    make();
    const int port = startAndWait();
    const std::string packageAnswer = packageAnswerHeader(package.size()) + package;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&, t] {
            std::mt19937 random(1000 + t);
            const std::string words[] = {
                "GET", "HEAD", "/",    "/kestran.apk", "/?",   "?",      " ",        "  ",
                "\r",  "\n",   "\r\n", "\xff\xfe",     "\xd0", "/index", "HTTP/1.1", "\x00"};
            for (int i = 0; i < 2500; ++i) {
                std::string request;
                const int count = int(random() % 12);
                for (int w = 0; w < count; ++w)
                    request += words[random() % std::size(words)];
                if (random() % 4 == 0)
                    request += std::string(random() % 20000, char(random()));
                const auto answer = roundTrip(port, request, host(10 + t));
                if (!answer)
                    continue;
                good += *answer == packageAnswer || *answer == notFoundAnswer() ||
                        answer->starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html");
            }
        });
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(good.load(), 10000);
    EXPECT_EQ(bodyOf(*roundTrip(port, "GET /kestran.apk HTTP/1.1\r\n\r\n")), package);
}

TEST_F(ApkServerLoadTest, DownloadRunningAtTheStopArrivesWhole)
{
    const std::string package = writePackage(32 * 1024 * 1024);
    config.port = freeLoopbackPort();
    make();
    const int port = startAndWait();
    ASSERT_EQ(port, config.port);

    // A small receive buffer keeps most of the answer out of the kernel's hands at the stop.
    LoopbackClient phone(port, {.receiveBuffer = 4096});
    ASSERT_TRUE(phone.send("GET /kestran.apk HTTP/1.1\r\n\r\n"));
    const auto first = phone.readSome(65536);
    ASSERT_TRUE(first.has_value() && !first->empty());

    server->stop();
    EXPECT_EQ(server->url.get(), std::nullopt);
    EXPECT_FALSE(LoopbackClient(port).connected());
    // The sheet shown again serves on the same port while the first download still runs.
    EXPECT_EQ(startAndWait(), port);
    EXPECT_TRUE(downloadMatches(port, package, host(2)));
    server->stop();

    const auto rest = phone.readToEnd();
    ASSERT_TRUE(rest.has_value());
    EXPECT_TRUE(*first + *rest == packageAnswerHeader(package.size()) + package)
        << "received " << first->size() + rest->size() << " bytes";
    collect();
    EXPECT_EQ(server->downloads.get(), 2);
}

TEST_F(ApkServerLoadTest, AfterAStopAStalledDownloadEndsAtItsDeadlineAndTheServersEndCutsAtOnce)
{
    writePackage(8 * 1024 * 1024);
    config.limits.sendStall = 0.5;
    const std::size_t before = openDescriptors();
    make();
    const int port = startAndWait();
    LoopbackClient stalled(port, {.receiveBuffer = 4096});
    ASSERT_TRUE(stalled.send("GET /kestran.apk HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(stalled.readSome(100).has_value());
    server->stop();

    bool reset = false;
    for (int i = 0; i < 600 && !reset; ++i) {
        reset = !established(stalled.fd());
        if (!reset)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(reset);
    stalled.close();
    // With its last answer gone the server thread ends and gives its descriptors back.
    for (int i = 0; i < 600 && openDescriptors() != before; ++i) {
        collect();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(openDescriptors(), before);

    // Destroying the server, as the process ends, does not wait for a download.
    config.limits.sendStall = 600.0;
    make();
    const int again = startAndWait();
    LoopbackClient running(again, {.receiveBuffer = 4096});
    ASSERT_TRUE(running.send("GET /kestran.apk HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(running.readSome(100).has_value());
    server->stop();
    server.reset();
    EXPECT_TRUE(running.readToEnd().has_value());
}

// Attackers on five other hosts, eight connections each: more than the server has places.
class SlotAttackTest : public ApkServerLoadTest {
protected:
    std::vector<std::unique_ptr<LoopbackClient>> attackers;

    void SetUp() override
    {
        ApkServerLoadTest::SetUp();
        // Nothing frees a place by its own deadline while the test runs.
        config.limits.requestDeadline = 600.0;
        config.limits.sendStall = 600.0;
    }

    void attack(int port, const std::string& request, int receiveBuffer = 0)
    {
        for (int h = 0; h < 5; ++h)
            for (int i = 0; i < 8; ++i) {
                auto options = host(2 + h);
                options.receiveBuffer = receiveBuffer;
                attackers.push_back(std::make_unique<LoopbackClient>(port, options));
                ASSERT_TRUE(attackers.back()->connected());
                ASSERT_TRUE(attackers.back()->send(request));
            }
    }

    // A phone's request, answered long before any attacker's deadline.
    void expectThePageWhileMostAttackersHold(int port)
    {
        const auto answer = roundTrip(port, "GET / HTTP/1.1\r\n\r\n", {.receiveTimeout = 20.0});
        ASSERT_TRUE(answer.has_value());
        EXPECT_THAT(*answer, StartsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html"));
        int holding = 0;
        for (const auto& a : attackers)
            holding += established(a->fd());
        EXPECT_GE(holding, 24);
    }
};

TEST_F(SlotAttackTest, RequestLinesThatNeverEndCannotHoldThePage)
{
    writePackage(100);
    make();
    const int port = startAndWait();
    attack(port, "GET /kestran.apk HTTP/1.1");
    expectThePageWhileMostAttackersHold(port);
}

TEST_F(SlotAttackTest, DownloadersThatNeverReadCannotHoldThePage)
{
    writePackage(8 * 1024 * 1024);
    make();
    const int port = startAndWait();
    attack(port, "GET /kestran.apk HTTP/1.1\r\n\r\n", 4096);
    expectThePageWhileMostAttackersHold(port);
}

TEST_F(SlotAttackTest, WhenEveryPlaceIsTakenAHostAtItsShareTradesOnlyItsOwnPlaces)
{
    writePackage(100);
    config.limits.maxConnections = 12;
    make();
    const int port = startAndWait();
    std::vector<std::unique_ptr<LoopbackClient>> greedy, other;
    for (int i = 0; i < 8; ++i) {
        greedy.push_back(std::make_unique<LoopbackClient>(port, host(9)));
        ASSERT_TRUE(greedy.back()->send("GET / HTTP/1.1"));
    }
    for (int i = 0; i < 4; ++i) {
        other.push_back(std::make_unique<LoopbackClient>(port, host(10)));
        ASSERT_TRUE(other.back()->send("GET / HTTP/1.1"));
    }
    // The request lines have arrived: the ninth of host 9 finds the table full.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto options = host(9);
    options.receiveTimeout = 20.0;
    EXPECT_THAT(roundTrip(port, "GET / HTTP/1.1\r\n\r\n", options).value_or(""),
                StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(greedy.front()->readToEnd(), std::string()); // its oldest, closed unanswered
    for (const auto& c : other)
        EXPECT_TRUE(established(c->fd()));
}

// Raises the soft limit of open descriptors to what a test needs, as far as the hard limit lets.
bool descriptorsFor(std::size_t count)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= count)
        return true;
    if (limit.rlim_max < count)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Hosts 127.0.1.1 to 127.0.1.40, eight connections each, that take a place again the moment
// they lose one, until stopped or until their bounded number of connections is spent.
class Crowd {
public:
    enum class Way { partialRequestLine, idle, downloadNeverRead };

    Crowd(int port, Way way) : port_(port), way_(way)
    {
        for (int h = 0; h < kHosts; ++h)
            for (int i = 0; i < kPerHost; ++i)
                fds_.push_back(connectFrom(h));
        thread_ = std::thread([this] { run(); });
    }
    ~Crowd()
    {
        stop_ = true;
        thread_.join();
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    int reconnects() const { return reconnects_; }

    static constexpr int kHosts = 40;
    static constexpr int kPerHost = 8;

private:
    static constexpr int kMaxReconnects = 100000;

    int connectFrom(int h)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        if (way_ == Way::downloadNeverRead) {
            const int small = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000101u + std::uint32_t(h));
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(std::uint16_t(port_));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            ::close(fd);
            return -1;
        }
        const std::string request = way_ == Way::partialRequestLine ? "GET /kestran.apk HTTP/1.1"
                                    : way_ == Way::downloadNeverRead
                                        ? "GET /kestran.apk HTTP/1.1\r\n\r\n"
                                        : "";
        if (!request.empty())
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return fd;
    }

    void run()
    {
        // A download that is never read only ends with an error or a hang-up.
        const short watch = way_ == Way::downloadNeverRead ? 0 : POLLIN;
        std::vector<pollfd> polled(fds_.size());
        while (!stop_ && reconnects_ < kMaxReconnects) {
            for (std::size_t i = 0; i < fds_.size(); ++i)
                polled[i] = {fds_[i], watch, 0};
            if (::poll(polled.data(), polled.size(), 20) < 0)
                continue;
            for (std::size_t i = 0; i < fds_.size() && !stop_; ++i) {
                if (fds_[i] >= 0 && !polled[i].revents)
                    continue;
                if (fds_[i] >= 0)
                    ::close(fds_[i]);
                fds_[i] = connectFrom(int(i) / kPerHost);
                ++reconnects_;
            }
        }
    }

    int port_;
    Way way_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reconnects_{0};
    std::thread thread_;
};

TEST_F(ApkServerLoadTest, ThePageIsAnsweredWhileFortyHostsHoldEightConnectionsEach)
{
    ASSERT_TRUE(descriptorsFor(2048)) << "the test needs 2048 open descriptors";
    const std::string package = writePackage(8 * 1024 * 1024);
    make();
    const int port = startAndWait();
    ASSERT_NE(port, 0);
    const struct {
        Crowd::Way way;
        const char* name;
    } ways[] = {
        {Crowd::Way::partialRequestLine, "request lines that never end"},
        {Crowd::Way::idle, "connections that send nothing"},
        {Crowd::Way::downloadNeverRead, "downloads that are never read"},
    };
    for (const auto& w : ways) {
        Crowd crowd(port, w.way);
        for (int round = 0; round < 5; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // A starved page never comes while the crowd holds on; how fast it comes is for a
            // quiet machine to say, not a test on a busy one.
            const auto answer =
                roundTrip(port, "GET / HTTP/1.1\r\n\r\n", {.receiveTimeout = 10.0});
            ASSERT_TRUE(answer.has_value()) << w.name << ", round " << round;
            EXPECT_THAT(*answer, StartsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html"))
                << w.name;
        }
    }
    // The crowd gone, the places are given back.
    EXPECT_TRUE(downloadMatches(port, package));
}

// Hosts 127.0.0.10 to 127.0.0.49, eight connections each, that keep opening and dropping
// connections: every 1/60 s each host opens one, in the place of one the server closed or else
// of its oldest, with a request line that never ends. About 2,400 connections a second, more than
// the server's places at any moment.
class Churn {
public:
    explicit Churn(int port) : port_(port)
    {
        for (int h = 0; h < kHosts; ++h)
            for (int i = 0; i < kPerHost; ++i)
                fds_.push_back(connectFrom(h));
        thread_ = std::thread([this] { run(); });
    }
    ~Churn()
    {
        stop_ = true;
        thread_.join();
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    Churn(const Churn&) = delete;
    Churn& operator=(const Churn&) = delete;

    int opened() const { return opened_; }

private:
    static constexpr int kHosts = 40;
    static constexpr int kPerHost = 8;

    int connectFrom(int h)
    {
        LoopbackOptions options = host(10 + h);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, options.source.c_str(), &from.sin_addr);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(std::uint16_t(port_));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 &&
             errno != EINPROGRESS)) {
            ::close(fd);
            return -1;
        }
        ++opened_;
        return fd;
    }

    void run()
    {
        const std::string request = "GET /kestran.apk HTTP/1.1";
        std::vector<bool> sent(fds_.size(), false);
        std::vector<pollfd> polled(fds_.size());
        auto turn = std::chrono::steady_clock::now();
        for (std::size_t round = 0; !stop_; ++round) {
            for (std::size_t i = 0; i < fds_.size(); ++i)
                polled[i] = {fds_[i], short(POLLIN | (sent[i] ? 0 : POLLOUT)), 0};
            ::poll(polled.data(), polled.size(), 0);
            for (std::size_t i = 0; i < fds_.size(); ++i)
                if (!sent[i] && (polled[i].revents & POLLOUT) && !(polled[i].revents & POLLIN))
                    sent[i] = ::send(fds_[i], request.data(), request.size(), MSG_NOSIGNAL) > 0;
            for (int h = 0; h < kHosts; ++h) {
                // A place the server took back, else the host's oldest connection.
                std::size_t slot = std::size_t(h * kPerHost) + round % kPerHost;
                for (int i = 0; i < kPerHost; ++i) {
                    const std::size_t at = std::size_t(h * kPerHost + i);
                    if (fds_[at] < 0 || (polled[at].revents & (POLLIN | POLLERR | POLLHUP))) {
                        slot = at;
                        break;
                    }
                }
                if (fds_[slot] >= 0)
                    ::close(fds_[slot]);
                fds_[slot] = connectFrom(h);
                sent[slot] = false;
            }
            turn += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(turn);
        }
    }

    int port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

// The phone holds one or two places (its download and a page), the churning hosts hold all the
// others: the download in progress keeps its place, and so does a page request that comes a
// while after its connection.
TEST_F(ApkServerLoadTest, APhoneReadingAtOneMebibyteASecondGetsThePackageWholeUnderChurn)
{
    ASSERT_TRUE(descriptorsFor(2048)) << "the test needs 2048 open descriptors";
    const std::string package = writePackage(3 * 1024 * 1024);
    make();
    const int port = startAndWait();
    ASSERT_NE(port, 0);
    Churn churn(port);
    // Every place is taken before the phone comes.
    while (churn.opened() < 600)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const LoopbackOptions phone = host(2);
    bool exact = false;
    std::thread download([&] {
        LoopbackClient client(port, {.source = phone.source, .receiveBuffer = 65536});
        exact = client.connected() && downloadMatches(client, package, 1024.0 * 1024.0);
    });
    // Meanwhile the phone asks for the page again and again, each request 0.15 s after its
    // connection.
    constexpr int kPages = 10;
    int answered = 0;
    for (int i = 0; i < kPages; ++i) {
        LoopbackClient client(port, phone);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (client.send("GET / HTTP/1.1\r\n\r\n"))
            answered += client.readToEnd().value_or("").starts_with("HTTP/1.1 200 OK\r\n");
    }
    download.join();
    EXPECT_TRUE(exact);
    EXPECT_EQ(answered, kPages);
}

TEST_F(ApkServerLoadTest, TwentyParallelDownloadsFromOneAddressAllArriveWhole)
{
    const std::string package = writePackage(8 * 1024 * 1024);
    make();
    const int port = startAndWait();
    // Every connection is open before the first request goes out.
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(port, host(7)));
        ASSERT_TRUE(clients.back()->connected());
    }
    std::atomic<int> exact{0};
    std::vector<std::thread> downloads;
    for (auto& c : clients)
        downloads.emplace_back(
            [&, client = c.get()] { exact += downloadMatches(*client, package); });
    for (auto& t : downloads)
        t.join();
    EXPECT_EQ(exact.load(), 20);
}

TEST_F(ApkServerLoadTest, EightClientsOfOneAddressAreNeverRefused)
{
    writePackage(100);
    make();
    const int port = startAndWait();
    // As a benchmark tool does: the request, the answer read to its end, the next connection;
    // the sending side is never shut, so each answered connection lingers until it sees the close.
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                LoopbackClient client(port, host(7));
                if (client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"))
                    answered += client.readToEnd().value_or("").starts_with("HTTP/1.1 200 OK\r\n");
            }
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(answered.load(), 2400);
}

} // namespace
