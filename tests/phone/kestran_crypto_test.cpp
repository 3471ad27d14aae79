#include "phone/kestran_crypto.h"

#include "hex.h"

#include <gtest/gtest.h>

namespace kestran {
namespace {

#include "data/signature_vectors.inc"

const Uuid kMac = *Uuid::parse(kMacID);
const Uuid kPhone = *Uuid::parse(kPhoneID);
const Uuid kOtherMac = *Uuid::parse("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5E");

Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

TEST(Payloads, UnlockPayloadOfTheExample)
{
    const Bytes payload = KestranCrypto::unlockPayload(kMac, counting(16), 1765700000000);
    EXPECT_EQ(textOf(payload), "KESTRAN-UNLOCK-v1|A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D|"
                               "AAECAwQFBgcICQoLDA0ODw==|1765700000000");
    EXPECT_EQ(payload.size(), 93u);
}

TEST(Payloads, MatchTheIndependentBuilderWithAPlainSlash)
{
    const Bytes nonce = fromHex(kNonce);
    EXPECT_EQ(KestranCrypto::unlockPayload(kMac, nonce, kTs), fromHex(kUnlockPayload));
    EXPECT_EQ(KestranCrypto::nearPayload(kMac, nonce, kRssi), fromHex(kNearPayload));
    EXPECT_EQ(KestranCrypto::nearProofPayload(kMac, kPhone, nonce), fromHex(kNearProofPayload));
    EXPECT_EQ(KestranCrypto::nearKeyPayload(kMac, fromHex(kPresencePub), kTs),
              fromHex(kNearKeyPayload));
    EXPECT_EQ(KestranCrypto::pairPayload(kMac, kPhone, fromHex(kPairingPub)),
              fromHex(kPairPayload));
    EXPECT_EQ(textOf(KestranCrypto::unlockPayload(kMac, nonce, kTs)).find("\\"), std::string::npos);
}

TEST(Payloads, StatedLengths)
{
    const Bytes nonce(16, 0xFF), pub = fromHex(kPairingPub);
    EXPECT_EQ(KestranCrypto::unlockPayload(kMac, nonce, kTs).size(), 93u);
    EXPECT_EQ(KestranCrypto::nearPayload(kMac, nonce, -61).size(), 81u);
    EXPECT_EQ(KestranCrypto::nearPayload(kMac, nonce, 5).size(), 79u);
    EXPECT_EQ(KestranCrypto::nearProofPayload(kMac, kPhone, nonce).size(), 114u);
    EXPECT_EQ(KestranCrypto::nearKeyPayload(kMac, pub, kTs).size(), 135u);
    EXPECT_EQ(KestranCrypto::pairPayload(kMac, kPhone, pub).size(), 155u);
}

TEST(Payloads, NearPayloadRssiTail)
{
    const std::string minusSeven = textOf(KestranCrypto::nearPayload(kMac, Bytes(16), -7));
    const std::string zero = textOf(KestranCrypto::nearPayload(kMac, Bytes(16), 0));
    EXPECT_TRUE(minusSeven.ends_with("==|-7"));
    EXPECT_TRUE(zero.ends_with("==|0"));
}

TEST(Payloads, KeyBytesAreAppendedRaw)
{
    const Bytes pub = fromHex(kPresencePub);
    const Bytes payload = KestranCrypto::nearKeyPayload(kMac, pub, kTs);
    EXPECT_EQ(Bytes(payload.end() - 66, payload.end()), [&] {
        Bytes tail{'|'};
        tail.insert(tail.end(), pub.begin(), pub.end());
        return tail;
    }());
}

TEST(ValidSig, AcceptsTheIndependentSignatures)
{
    EXPECT_TRUE(KestranCrypto::validSig(fromHex(kPairingPub), fromHex(kUnlockSig),
                                        fromHex(kUnlockPayload)));
    EXPECT_TRUE(
        KestranCrypto::validSig(fromHex(kPresencePub), fromHex(kNearSig), fromHex(kNearPayload)));
    EXPECT_TRUE(KestranCrypto::validSig(fromHex(kPresencePub), fromHex(kNearProofSig),
                                        fromHex(kNearProofPayload)));
    EXPECT_TRUE(KestranCrypto::validSig(fromHex(kPairingPub), fromHex(kNearKeySig),
                                        fromHex(kNearKeyPayload)));
}

TEST(ValidSig, RejectsAlteredKeysSignaturesAndPayloads)
{
    const Bytes pub = fromHex(kPairingPub), sig = fromHex(kUnlockSig);
    Bytes flipped = fromHex(kUnlockPayload);
    flipped[40] ^= 0x01;
    Bytes noPrefix(pub.begin() + 1, pub.end());
    Bytes hybrid = pub;
    hybrid[0] = 0x06 | (pub.back() & 1);
    const Bytes payload = fromHex(kUnlockPayload);
    const struct {
        const char* what;
        Bytes pub, sig, payload;
    } cases[] = {
        {"payload byte flipped", pub, sig, flipped},
        {"63-byte signature", pub, Bytes(sig.begin(), sig.end() - 1), payload},
        {"65-byte signature", pub,
         [&] {
             Bytes s = sig;
             s.push_back(0);
             return s;
         }(),
         payload},
        {"DER signature", pub, fromHex(kUnlockSigDer), payload},
        {"r = 0", pub, fromHex(kUnlockSigRZero), payload},
        {"s = n", pub, fromHex(kUnlockSigSIsN), payload},
        {"s = 2^256-1", pub, fromHex(kUnlockSigSAllOnes), payload},
        {"compressed key", fromHex(kPairingPubCompressed), sig, payload},
        {"hybrid key", hybrid, sig, payload},
        {"64-byte key", noPrefix, sig, payload},
        {"off-curve key", fromHex(kOffCurvePub), sig, payload},
        {"other key", fromHex(kPresencePub), sig, payload},
        {"empty", Bytes(), Bytes(), Bytes()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(KestranCrypto::validSig(c.pub, c.sig, c.payload)) << c.what;
}

struct UnlockFixture : ::testing::Test {
    UnlockResponse response{kPhone, kMac,        fromHex(kNonce), kTs, fromHex(kUnlockSig),
                            -60,    std::nullopt};
    Bytes pub = fromHex(kPairingPub);
    double sentAt = 5000.0;

    std::optional<std::string> verify(const UnlockResponse& r, double age,
                                      const Bytes& nonce = fromHex(kNonce)) const
    {
        return KestranCrypto::verifyUnlock(r, pub, kMac, nonce, sentAt, sentAt + age);
    }
};

TEST_F(UnlockFixture, GoodAnswerPassesUpToThirtySecondsAndTwice)
{
    EXPECT_EQ(verify(response, 0), std::nullopt);
    EXPECT_EQ(verify(response, 30.0), std::nullopt);
    EXPECT_EQ(verify(response, -100.0), std::nullopt);
    EXPECT_EQ(verify(response, 30.0), std::nullopt);
    EXPECT_EQ(verify(response, 30.001), "запрос устарел");
}

TEST_F(UnlockFixture, ReasonsInCheckOrder)
{
    UnlockResponse otherMac = response;
    otherMac.macID = kOtherMac;
    EXPECT_EQ(verify(otherMac, 1), "чужой компьютер");
    EXPECT_EQ(verify(response, 1, Bytes(16, 0xFE)), "nonce не совпадает");
    UnlockResponse otherTs = response;
    otherTs.ts += 1; // only signed, never compared with a clock
    EXPECT_EQ(verify(otherTs, 1), "подпись неверна");

    const std::pair<Bytes, const char*> keys[] = {
        {fromHex(kPairingPubCompressed), "битый ключ iPhone"},
        {fromHex(kOffCurvePub), "битый ключ iPhone"},
        {Bytes(pub.begin() + 1, pub.end()), "битый ключ iPhone"},
    };
    for (const auto& [badKey, reason] : keys)
        EXPECT_EQ(KestranCrypto::verifyUnlock(response, badKey, kMac, fromHex(kNonce), 0, 1),
                  reason);

    const Bytes good = fromHex(kUnlockSig);
    const std::pair<Bytes, const char*> sigs[] = {
        {Bytes(good.begin(), good.end() - 1), "битая подпись"},
        {fromHex(kUnlockSigDer), "битая подпись"},
        {fromHex(kUnlockSigRZero), "подпись неверна"},
        {fromHex(kUnlockSigSIsN), "подпись неверна"},
    };
    for (const auto& [badSig, reason] : sigs) {
        UnlockResponse r = response;
        r.sig = badSig;
        EXPECT_EQ(verify(r, 1), reason);
    }
}

TEST_F(UnlockFixture, ForeignMacWinsEvenWithAValidSignature)
{
    // Signed for kMac, checked by another computer.
    EXPECT_EQ(KestranCrypto::verifyUnlock(response, pub, kOtherMac, fromHex(kNonce), 0, 1),
              "чужой компьютер");
}

TEST(VerifyNearProof, GoodProofAndReasons)
{
    const Bytes nonce = fromHex(kNonce), nearPub = fromHex(kPresencePub);
    const NearProof proof{kPhone, nonce, fromHex(kNearProofSig)};
    auto verify = [&](const NearProof& p, double age, const Bytes& key, const Uuid& mac = kMac,
                      const Bytes& sent = fromHex(kNonce)) {
        return KestranCrypto::verifyNearProof(p, key, mac, sent, 100.0, 100.0 + age);
    };
    EXPECT_EQ(verify(proof, 0, nearPub), std::nullopt);
    EXPECT_EQ(verify(proof, 10.0, nearPub), std::nullopt);
    EXPECT_EQ(verify(proof, -3.0, nearPub), std::nullopt);
    EXPECT_EQ(verify(proof, 10.001, nearPub), "запрос устарел");
    EXPECT_EQ(verify(proof, 0, nearPub, kMac, Bytes(16)), "nonce не совпадает");
    EXPECT_EQ(verify(proof, 0, nearPub, kOtherMac), "подпись неверна");
    EXPECT_EQ(verify(proof, 0, fromHex(kPairingPub)), "подпись неверна");
    EXPECT_EQ(verify(proof, 0, fromHex(kOffCurvePub)), "подпись неверна");
    NearProof otherPhone = proof;
    otherPhone.phoneID = kMac;
    EXPECT_EQ(verify(otherPhone, 0, nearPub), "подпись неверна");
    NearProof der = proof;
    der.sig = fromHex(kUnlockSigDer);
    EXPECT_EQ(verify(der, 0, nearPub), "подпись неверна");
}

// With two faults at once the earlier check names the reason, so the reason a user sees
// cannot change with the order of the checks.
TEST_F(UnlockFixture, FirstFailingCheckNamesTheReasonWhenTwoFail)
{
    UnlockResponse der = response;
    der.sig = fromHex(kUnlockSigDer);
    UnlockResponse foreign = der;
    foreign.macID = kOtherMac;
    const Bytes badKey = fromHex(kPairingPubCompressed), wrongNonce(16, 0xFE);
    const struct {
        const char* what;
        const UnlockResponse& r;
        const Bytes& key;
        Bytes nonce;
        double age;
        const char* reason;
    } cases[] = {
        {"foreign Mac + wrong nonce + stale", foreign, badKey, wrongNonce, 31, "чужой компьютер"},
        {"wrong nonce + stale", response, pub, wrongNonce, 31, "nonce не совпадает"},
        {"wrong nonce + bad key", response, badKey, wrongNonce, 1, "nonce не совпадает"},
        {"stale + bad key", response, badKey, fromHex(kNonce), 31, "запрос устарел"},
        {"stale + DER signature", der, pub, fromHex(kNonce), 31, "запрос устарел"},
        {"bad key + DER signature", der, badKey, fromHex(kNonce), 1, "битый ключ iPhone"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KestranCrypto::verifyUnlock(c.r, c.key, kMac, c.nonce, sentAt, sentAt + c.age),
                  c.reason)
            << c.what;
}

TEST(VerifyNearProof, FirstFailingCheckNamesTheReasonWhenTwoFail)
{
    const Bytes nonce = fromHex(kNonce), nearPub = fromHex(kPresencePub);
    const NearProof proof{kPhone, nonce, fromHex(kNearProofSig)};
    NearProof der = proof;
    der.sig = fromHex(kUnlockSigDer);
    const Bytes badKey = fromHex(kOffCurvePub), wrongNonce(16);
    const struct {
        const char* what;
        const NearProof& p;
        const Bytes& key;
        const Bytes& sent;
        double age;
        const char* reason;
    } cases[] = {
        {"wrong nonce + stale", proof, nearPub, wrongNonce, 11, "nonce не совпадает"},
        {"wrong nonce + bad key", proof, badKey, wrongNonce, 0, "nonce не совпадает"},
        {"stale + bad key", proof, badKey, nonce, 11, "запрос устарел"},
        {"stale + DER signature", der, nearPub, nonce, 11, "запрос устарел"},
        {"bad key + DER signature", der, badKey, nonce, 0, "подпись неверна"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KestranCrypto::verifyNearProof(c.p, c.key, kMac, c.sent, 100.0, 100.0 + c.age),
                  c.reason)
            << c.what;
}

TEST(Hmac, Rfc4231TestCase2)
{
    EXPECT_EQ(KestranCrypto::hmacSHA256(bytesOf("Jefe"), bytesOf("what do ya want for nothing?")),
              fromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

TEST(RandomBytes, LengthsAndFreshness)
{
    EXPECT_TRUE(KestranCrypto::randomBytes(0).empty());
    const Bytes a = KestranCrypto::randomBytes(16), b = KestranCrypto::randomBytes(16);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_NE(a, b);
    EXPECT_EQ(KestranCrypto::randomBytes(32).size(), 32u);
}

struct FixedClock : Clock {
    double wallSeconds = 0;
    double wall() const override { return wallSeconds; }
    double uptime() const override { return 0; }
};

TEST(NowMs, TruncatesWallClockMilliseconds)
{
    FixedClock clock;
    clock.wallSeconds = 1765700000.1239;
    EXPECT_EQ(KestranCrypto::nowMs(clock), 1765700000123);
    clock.wallSeconds = 0.0009;
    EXPECT_EQ(KestranCrypto::nowMs(clock), 0);
}

} // namespace
} // namespace kestran
