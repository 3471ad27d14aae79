#include "apkserver/http_request.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestran;

namespace {

TEST(RouteRequest, PathDecidesTheAnswer)
{
    const struct {
        const char* line;
        HttpRoute route;
    } cases[] = {
        {"GET / HTTP/1.1", HttpRoute::page},
        {"GET /?lang=de HTTP/1.1", HttpRoute::page},
        {"GET /kestran.apk HTTP/1.1", HttpRoute::package},
        {"GET /kestran.apk?v=2 HTTP/1.1", HttpRoute::package},
        {"GET /kestran.apkfoo HTTP/1.1", HttpRoute::package},
        {"HEAD /kestran.apk HTTP/1.1", HttpRoute::package},
        {"POST / HTTP/1.1", HttpRoute::page},
        {"GET /index.html HTTP/1.1", HttpRoute::notFound},
        {"GET /kestran.ap HTTP/1.1", HttpRoute::notFound},
        {"GET kestran.apk HTTP/1.1", HttpRoute::notFound},
        {"GET", HttpRoute::page},
        {"", HttpRoute::page},
        {"GET  /kestran.apk", HttpRoute::package},
        {"   GET   /index.html   ", HttpRoute::notFound},
        {"GET\t/kestran.apk", HttpRoute::page}, // only blanks separate words
    };
    for (const auto& c : cases)
        EXPECT_EQ(routeRequest(c.line), c.route) << c.line;
}

TEST(RequestLineReader, LineEndsAtTheFirstLineFeed)
{
    RequestLineReader r;
    r.add("GET /kestran", 12);
    EXPECT_FALSE(r.complete());
    r.add(".apk HTTP/1.1\r\nHost: a b\r\n", 27);
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.line(), "GET /kestran.apk HTTP/1.1");
}

TEST(RequestLineReader, LimitEndsALineWithoutLineFeed)
{
    RequestLineReader r;
    const std::string big(RequestLineReader::kLimit + 100, 'x');
    r.add(big.data(), big.size());
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.room(), 0u);
    EXPECT_EQ(r.line().size(), RequestLineReader::kLimit);
}

TEST(RequestLineReader, WithoutLineFeedEverythingReceivedIsTheLine)
{
    RequestLineReader r;
    EXPECT_TRUE(r.empty());
    r.add("GET /", 5);
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(r.line(), "GET /");
}

// Seeded random requests cut at random places: the line never depends on the cut.
TEST(RequestLineReader, RandomRequestsReadTheSameHoweverTheyArrive)
{
    std::mt19937 random(20261215);
    const std::string alphabet = "GET /kestran.apk?\r\n \x00\xff\xc3";
    for (int i = 0; i < 10000; ++i) {
        std::string request(random() % 200, '\0');
        for (auto& c : request)
            c = alphabet[random() % alphabet.size()];
        RequestLineReader whole, cut;
        whole.add(request.data(), request.size());
        for (std::size_t at = 0; at < request.size();) {
            const std::size_t n = std::min<std::size_t>(1 + random() % 7, request.size() - at);
            cut.add(request.data() + at, n);
            at += n;
        }
        ASSERT_EQ(whole.line(), cut.line());
        ASSERT_EQ(whole.line().find('\n'), std::string_view::npos);
        (void)routeRequest(whole.line());
    }
}

} // namespace
