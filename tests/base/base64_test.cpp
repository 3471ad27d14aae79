#include "base/base64.h"

#include <gtest/gtest.h>

namespace kestran {
namespace {

Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

TEST(Base64, EncodesRfc4648Vectors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64, SixteenBytesUseBothSpecialCharacters)
{
    EXPECT_EQ(base64Encode(counting(16)), "AAECAwQFBgcICQoLDA0ODw==");
    EXPECT_EQ(base64Encode(Bytes(16, 0xFF)), "/////////////////////w==");
    EXPECT_EQ(base64Encode(Bytes{0xFB, 0xEF, 0xBE}), "++++");
}

TEST(Base64, DecodingIsStrict)
{
    const char* bad[] = {
        "Zg",       // unpadded
        "Zg=",      // short padding
        "Zg===",    // length not a multiple of four
        "Z===",     // three pad characters
        "====",     // nothing but padding
        "Zg==Zm8=", // padding inside
        "Zm9v\n",   // line break
        " Zm9v",    // white space
        "Zm-v",     // URL-safe alphabet
        "Zm_v",
        "Zh==", // unused bits set
        "Zm9=",     "Zm9v*A==",
    };
    for (const char* text : bad)
        EXPECT_FALSE(base64Decode(text).has_value()) << text;
}

TEST(Base64, RoundTripsEveryLengthAndByte)
{
    for (std::size_t n = 0; n < 70; ++n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>(255 - i * 37);
        EXPECT_EQ(base64Decode(base64Encode(b)), b);
        EXPECT_EQ(base64URLDecode(base64URLEncode(b)), b);
    }
}

TEST(Base64URL, ThirtyTwoBytesGiveFortyThreeCharactersWithoutPadding)
{
    const std::string text = base64URLEncode(Bytes(32, 0xFF));
    EXPECT_EQ(text.size(), 43u);
    EXPECT_EQ(text, "__________________________________________8");
    EXPECT_EQ(base64URLEncode(Bytes{0xFB, 0xEF, 0xBE}), "----");
}

TEST(Base64URL, DecodingAcceptsPaddedAndStandardText)
{
    const Bytes expected{0xFB, 0xFF};
    EXPECT_EQ(base64URLDecode("-_8"), expected);
    EXPECT_EQ(base64URLDecode("-_8="), expected);
    EXPECT_EQ(base64URLDecode("+/8="), expected);
    EXPECT_EQ(base64URLDecode("+/8"), expected);
}

TEST(Base64URL, LengthFourKPlusOneFails)
{
    EXPECT_FALSE(base64URLDecode("A").has_value());
    EXPECT_FALSE(base64URLDecode("AAAAA").has_value());
    EXPECT_FALSE(base64URLDecode(base64URLEncode(Bytes(32, 7)) + "AA").has_value());
    EXPECT_FALSE(base64URLDecode("AA.A").has_value());
}

} // namespace
} // namespace kestran
