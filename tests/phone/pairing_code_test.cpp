#include "phone/pairing_code.h"

#include "base/base64.h"
#include "phone/kestran_crypto.h"

#include "hex.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kestran {
namespace {

#include "data/signature_vectors.inc"

const Uuid kMac = *Uuid::parse(kMacID);
const Uuid kPhone = *Uuid::parse(kPhoneID);

// Codes are compared with == and printed through operator<<, which leaves the secret out.
PairingCode fixtureCode(std::string name = "Mac")
{
    return PairingCode(kMac, fromHex(kPairSecret), std::move(name));
}

const std::string kSecretText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
const std::string kBase =
    "kestran://pair?v=1&mac=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D&s=" + kSecretText;

TEST(PairingCode, UrlOfTheFixture)
{
    EXPECT_EQ(fixtureCode("MacBook Pro").url(), kBase + "&n=MacBook%20Pro");
    EXPECT_EQ(fixtureCode("a-b._~Z9").url(), kBase + "&n=a-b._~Z9");
    EXPECT_EQ(fixtureCode("%&=+# ").url(), kBase + "&n=%25%26%3D%2B%23%20");
    EXPECT_EQ(fixtureCode("Ё").url(), kBase + "&n=%D0%81");
    EXPECT_EQ(fixtureCode("").url(), kBase + "&n=");
}

TEST(PairingCode, SecretIsFortyThreeUrlSafeCharacters)
{
    const PairingCode code = PairingCode::random(kMac, "Mac");
    EXPECT_EQ(code.secret.size(), 32u);
    const std::string s = base64URLEncode(code.secret);
    EXPECT_EQ(s.size(), 43u);
    EXPECT_EQ(s.find_first_of("+/="), std::string::npos);
    EXPECT_NE(code.url().find("&s=" + s + "&n=Mac"), std::string::npos);
    EXPECT_FALSE(PairingCode::random(kMac, "Mac").secret == code.secret);
}

TEST(PairingCode, NamesComeBackUnchanged)
{
    for (const char* name : {"Anna's MacBook & iMac + more", "Мой Mac", "100% =#?/", "", "~"}) {
        const auto back = PairingCode::fromURL(fixtureCode(name).url());
        ASSERT_TRUE(back) << name;
        EXPECT_TRUE(*back == fixtureCode(name)) << *back;
    }
}

TEST(PairingCode, ReaderRules)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {kBase, "Linux"},                       // no n
        {kBase + "&n=", ""},                    // empty n
        {kBase + "&n", "Linux"},                // n without "=" is missing
        {kBase + "&n=First&n=Second", "First"}, // first duplicate wins
        {kBase + "&n=a+b", "a+b"},              // "+" stays "+"
        {kBase + "&n=a%2Bb%20c", "a+b c"},
        {kBase + "&x=1&n=%d0%81#frag", "Ё"}, // unknown items, lower-case escapes
        {"kestran://pair?n=N&s=" + kSecretText + "&mac=a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d&v=1",
         "N"},                       // any order, lower-case UUID
        {kBase + "&v=2&n=N", "N"},   // only the first v counts
        {kBase + "!", std::nullopt}, // s is not Base64 any more
        {"kestran://pair?v=2&mac=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D&s=" + kSecretText,
         std::nullopt},
        {"kestran://pair?mac=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D&s=" + kSecretText,
         std::nullopt}, // no v
        {"kestran://pair?v&v=1&mac=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D&s=" + kSecretText,
         std::nullopt}, // the first v has no value
        {"kestran://pairs?v=1&mac=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D&s=" + kSecretText,
         std::nullopt},
        {"kestrel://pair?v=1&mac=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D&s=" + kSecretText,
         std::nullopt},
        {"kestran:pair?v=1&mac=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D&s=" + kSecretText,
         std::nullopt},
        {"kestran://pair?v=1&mac=A1B2C3D4E5F64A7B8C9D0E1F2A3B4C5D&s=" + kSecretText, std::nullopt},
        {"kestran://pair?v=1&mac=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", std::nullopt},
        {kBase + "&n=a b", std::nullopt}, // not a URL
        {kBase + "&n=%zz", std::nullopt},
        {kBase + "&n=%FF", std::nullopt}, // not UTF-8
        {"", std::nullopt},
    };
    for (const auto& [url, name] : cases) {
        const auto code = PairingCode::fromURL(url);
        ASSERT_EQ(code.has_value(), name.has_value()) << url;
        if (code) {
            EXPECT_EQ(code->name, *name) << url;
            EXPECT_EQ(code->macID, kMac);
            EXPECT_TRUE(code->secret == fromHex(kPairSecret));
        }
    }
}

TEST(PairingCode, SecretMustDecodeToExactly32Bytes)
{
    auto withSecret = [](const Bytes& secret) {
        return "kestran://pair?v=1&mac=A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D&s=" +
               base64URLEncode(secret);
    };
    EXPECT_FALSE(PairingCode::fromURL(withSecret(Bytes(31, 1))));
    EXPECT_FALSE(PairingCode::fromURL(withSecret(Bytes(33, 1))));
    EXPECT_TRUE(PairingCode::fromURL(withSecret(Bytes(32, 0xFF))));
    // Padded and standard-alphabet text reads the same.
    EXPECT_TRUE(PairingCode::fromURL(withSecret(Bytes(32, 0xFF)) + "%3D"));
    // 44 characters: 4k+1 past the 43 of the secret.
    EXPECT_FALSE(PairingCode::fromURL(withSecret(Bytes(32, 0xFF)) + "A"));
}

TEST(PairingCode, PrintingLeavesTheSecretOut)
{
    std::ostringstream out;
    out << fixtureCode("Mac");
    EXPECT_EQ(out.str().find(kSecretText), std::string::npos);
    EXPECT_EQ(out.str().find(kPairSecret), std::string::npos);
    EXPECT_NE(out.str().find("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"), std::string::npos);
}

TEST(PairingProof, TagMatchesPythonHmac)
{
    const Bytes tag = KestranCrypto::pairMAC(fixtureCode(), kPhone, fromHex(kPairingPub));
    EXPECT_EQ(tag, fromHex(kPairTag));
}

TEST(PairingProof, VerifyPair)
{
    const PairingCode code = fixtureCode();
    const PairRequest good{kPhone, "iPhone", fromHex(kPairingPub), fromHex(kPairTag)};
    EXPECT_TRUE(KestranCrypto::verifyPair(good, code));

    PairRequest renamed = good;
    renamed.name = "iPhone of someone else"; // the name is not covered
    EXPECT_TRUE(KestranCrypto::verifyPair(renamed, code));

    PairRequest lower = good;
    lower.mac = fromHex(kPairTagLowerPhoneID);
    PairRequest flipped = good;
    flipped.mac[31] ^= 1;
    PairRequest shortMac = good;
    shortMac.mac.pop_back();
    PairRequest longMac = good;
    longMac.mac.push_back(0);
    PairRequest otherPhone = good;
    otherPhone.phoneID = kMac;
    PairRequest badKey = good;
    badKey.pub = fromHex(kOffCurvePub);
    badKey.mac = KestranCrypto::pairMAC(code, kPhone, badKey.pub);
    PairRequest compressed = good;
    compressed.pub = fromHex(kPairingPubCompressed);
    compressed.mac = KestranCrypto::pairMAC(code, kPhone, compressed.pub);
    for (const PairRequest* r :
         {&lower, &flipped, &shortMac, &longMac, &otherPhone, &badKey, &compressed})
        EXPECT_FALSE(KestranCrypto::verifyPair(*r, code));

    PairingCode otherSecret = code;
    otherSecret.secret[0] ^= 1;
    EXPECT_FALSE(KestranCrypto::verifyPair(good, otherSecret));
}

} // namespace
} // namespace kestran
