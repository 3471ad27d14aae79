#include "phone/wire.h"

#include "base/base64.h"
#include "phone/kestran_ble.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestran {
namespace {

const Uuid kMac = *Uuid::parse("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
const Uuid kPhone = *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
const Bytes kSlashNonce(16, 0xFF); // "/////////////////////w=="

Bytes counting(std::size_t n, std::uint8_t from = 0)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

std::string text(const Bytes& b)
{
    return textOf(b);
}

TEST(KestranBLE, IdentifiersAndAttributeFlags)
{
    EXPECT_EQ(KestranBLE::service.text(), "5A1CE7B0-0001-4F6E-9F0E-5A1CE7B00001");
    EXPECT_EQ(KestranBLE::info.text(), "5A1CE7B0-0002-4F6E-9F0E-5A1CE7B00001");
    EXPECT_EQ(KestranBLE::request.text(), "5A1CE7B0-0003-4F6E-9F0E-5A1CE7B00001");
    EXPECT_EQ(KestranBLE::response.text(), "5A1CE7B0-0004-4F6E-9F0E-5A1CE7B00001");
    EXPECT_EQ(KestranBLE::pair.text(), "5A1CE7B0-0005-4F6E-9F0E-5A1CE7B00001");
    EXPECT_EQ(KestranBLE::presence.text(), "5A1CE7B0-0006-4F6E-9F0E-5A1CE7B00001");
    EXPECT_EQ(KestranBLE::phoneService.text(), "5A1CE7B0-0101-4F6E-9F0E-5A1CE7B00001");
    EXPECT_EQ(KestranBLE::phoneNear.text(), "5A1CE7B0-0102-4F6E-9F0E-5A1CE7B00001");
    EXPECT_EQ(KestranBLE::infoCharacteristic.properties, 0x02);
    EXPECT_EQ(KestranBLE::requestCharacteristic.properties, 0x12);
    EXPECT_EQ(KestranBLE::responseCharacteristic.properties, 0x08);
    EXPECT_EQ(KestranBLE::pairCharacteristic.properties, 0x18);
    EXPECT_EQ(KestranBLE::presenceCharacteristic.properties, 0x18);
    EXPECT_EQ(KestranBLE::requestCharacteristic.permissions, 0x01);
    EXPECT_EQ(KestranBLE::presenceCharacteristic.permissions, 0x02);
    EXPECT_EQ(KestranBLE::nearProofLifetime, 10);
    EXPECT_EQ(KestranBLE::requestLifetime, 30);
    EXPECT_EQ(KestranBLE::pairingLifetime, 300);
}

TEST(WireEncode, EveryMessageByteForByte)
{
    const PresenceReply reply{kPhone, kSlashNonce, -61, Bytes{0xFB, 0xFF}};
    const PresenceKey key{kPhone, Bytes{4, 1}, 1765700000000, Bytes{0xFF}, "Анна's \"iPhone\""};
    const std::pair<Bytes, std::string> cases[] = {
        {Wire::encode(MacInfo{1, kMac, "Mac/Book"}),
         R"({"macID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","name":"Mac\/Book","v":1})"},
        {Wire::encode(UnlockRequest{kMac, counting(16), 1765700000000}),
         R"({"macID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","nonce":"AAECAwQFBgcICQoLDA0ODw==","ts":1765700000000})"},
        {Wire::encode(UnlockRequest{kMac, kSlashNonce, 1765700000000}),
         R"({"macID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","nonce":"\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/w==","ts":1765700000000})"},
        {Wire::encode(UnlockResponse{kPhone, kMac, counting(16), -5, Bytes{1}, -60, "iPhone 15"}),
         R"({"macID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","model":"iPhone 15","nonce":"AAECAwQFBgcICQoLDA0ODw==","phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","rssi":-60,"sig":"AQ==","ts":-5})"},
        {Wire::encode(
             UnlockResponse{kPhone, kMac, Bytes{}, 0, Bytes{}, std::nullopt, std::nullopt}),
         R"({"macID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","nonce":"","phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","sig":"","ts":0})"},
        {Wire::encode(PresencePing{kMac, kSlashNonce}),
         R"({"macID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","nonce":"\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/w=="})"},
        {Wire::encode(reply),
         R"({"nonce":"\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/w==","phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","rssi":-61,"sig":"+\/8="})"},
        {Wire::encode(NearProof{kPhone, Bytes{0}, Bytes{0, 0}}),
         R"({"nonce":"AA==","phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","sig":"AAA="})"},
        {Wire::encode(key),
         R"({"name":"Анна's \"iPhone\"","phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","pub":"BAE=","sig":"\/w==","ts":1765700000000})"},
        {Wire::encode(PresenceKey{kPhone, Bytes{4}, 1, Bytes{}, std::nullopt}),
         R"({"phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","pub":"BA==","sig":"","ts":1})"},
        {Wire::encode(PresenceMsg{reply, key}),
         R"({"key":{"name":"Анна's \"iPhone\"","phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","pub":"BAE=","sig":"\/w==","ts":1765700000000},"reply":{"nonce":"\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/w==","phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","rssi":-61,"sig":"+\/8="}})"},
        {Wire::encode(PresenceMsg()), "{}"},
        {Wire::encode(PairRequest{kPhone, "iPhone\tA\x01", Bytes{4}, Bytes{0xFF, 0xFF}}),
         R"({"mac":"\/\/8=","name":"iPhone\tA\u0001","phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","pub":"BA=="})"},
        {Wire::encode(PairResult{true, "Mac", std::nullopt}), R"({"macName":"Mac","ok":true})"},
        {Wire::encode(PairResult{false, "Mac", "код не подошёл"}),
         R"({"error":"код не подошёл","macName":"Mac","ok":false})"},
    };
    for (const auto& [encoded, expected] : cases)
        EXPECT_EQ(text(encoded), expected);
}

TEST(WireEncode, UnlockRequestIs102BytesPlusOnePerSlash)
{
    EXPECT_EQ(Wire::encode(UnlockRequest{kMac, counting(16), 1765700000000}).size(), 102u);
    const std::string nonce = base64Encode(kSlashNonce);
    const auto slashes = std::count(nonce.begin(), nonce.end(), '/');
    EXPECT_EQ(Wire::encode(UnlockRequest{kMac, kSlashNonce, 1765700000000}).size(), 102u + slashes);
}

TEST(WireEncode, InvalidUtf8GivesEmptyBytes)
{
    EXPECT_TRUE(Wire::encode(MacInfo{1, kMac, "\xFF"}).empty());
    EXPECT_TRUE(Wire::encode(PairResult{false, "Mac", std::string("\xC3")}).empty());
}

TEST(WireDecode, RoundTripsEveryMessage)
{
    const PresenceReply reply{kPhone, kSlashNonce, -61, counting(64)};
    const PresenceKey key{kPhone, counting(65, 4), 1765700000000, counting(64), "Анна"};
    auto roundTrip = [](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        const auto back = Wire::decode<M>(Wire::encode(m));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == m);
    };
    roundTrip(MacInfo{1, kMac, "Mac"});
    roundTrip(UnlockRequest{kMac, kSlashNonce, 1765700000000});
    roundTrip(UnlockResponse{kPhone, kMac, kSlashNonce, 1, counting(64), -60, "iPhone"});
    roundTrip(
        UnlockResponse{kPhone, kMac, kSlashNonce, 1, counting(64), std::nullopt, std::nullopt});
    roundTrip(PresencePing{kMac, kSlashNonce});
    roundTrip(reply);
    roundTrip(NearProof{kPhone, kSlashNonce, counting(64)});
    roundTrip(key);
    roundTrip(PresenceMsg{reply, std::nullopt});
    roundTrip(PresenceMsg{std::nullopt, key});
    roundTrip(PairRequest{kPhone, "iPhone", counting(65), counting(32)});
    roundTrip(PairResult{false, "Mac", "нет"});
}

std::optional<UnlockResponse> response(const std::string& json)
{
    return Wire::decode<UnlockResponse>(bytesOf(json));
}

const std::string kIDs =
    R"("phoneID":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","macID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D")";

TEST(WireDecode, UnlockResponseOptionalsAndKinds)
{
    const auto plain = response("{" + kIDs + R"(,"nonce":"AA==","ts":5,"sig":"\/w=="})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->phoneID, kPhone);
    EXPECT_EQ(plain->sig, Bytes{0xFF});
    EXPECT_FALSE(plain->rssi);
    EXPECT_FALSE(plain->model);

    const auto nulls = response(
        "{ " + kIDs +
        R"(, "nonce" : "AA==", "ts": 5, "sig": "/w==", "rssi": null, "model": null, "version": 2 }  )");
    ASSERT_TRUE(nulls);
    EXPECT_TRUE(*nulls == *plain);

    const std::string failing[] = {
        R"(,"nonce":"AA==","ts":5,"sig":"AA==","rssi":"-60"})", // optional of the wrong kind
        R"(,"nonce":"AA==","ts":5,"sig":"AA==","model":7})",
        R"(,"nonce":"AA==","ts":5,"sig":"-_8"})",     // URL-safe Base64
        R"(,"nonce":"AA==","ts":5,"sig":"AA"})",      // unpadded
        R"(,"nonce":"AA==","ts":5})",                 // missing sig
        R"(,"nonce":"AA==","ts":null,"sig":"AA=="})", // required null
        R"(,"nonce":"AA==","ts":5.0,"sig":"AA=="})",  // not an integer
        R"(,"nonce":"AA==","ts":"5","sig":"AA=="})",
        R"(,"nonce":"AA==","ts":9223372036854775808,"sig":"AA=="})",
        R"(,"nonce":"AA==","ts":5,"sig":"AA=="} trailing)",
        R"(,"nonce":"AA==","ts":5,"sig":"AA==")", // truncated
    };
    for (const auto& tail : failing)
        EXPECT_FALSE(response("{" + kIDs + tail).has_value()) << tail;
    EXPECT_FALSE(response(
        R"({"phoneID":"0F1E2D3C4B5A49788695A4B3C2D1E0F9","macID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","nonce":"AA==","ts":5,"sig":"AA=="})"));
    EXPECT_FALSE(response("[]"));
    EXPECT_FALSE(response(""));
}

TEST(WireDecode, PresenceMessageParts)
{
    const std::string keyJson =
        R"({"phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","pub":"BA==","ts":1,"sig":"AA=="})";
    const auto empty = Wire::decode<PresenceMsg>(bytesOf("{}"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->reply || empty->key);

    const auto keyOnly =
        Wire::decode<PresenceMsg>(bytesOf(R"({"reply":null,"key":)" + keyJson + "}"));
    ASSERT_TRUE(keyOnly);
    EXPECT_FALSE(keyOnly->reply);
    ASSERT_TRUE(keyOnly->key);
    EXPECT_EQ(keyOnly->key->pub, Bytes{4});
    EXPECT_FALSE(keyOnly->key->name);

    EXPECT_FALSE(Wire::decode<PresenceMsg>(bytesOf(R"({"reply":{},"key":)" + keyJson + "}")));
    EXPECT_FALSE(Wire::decode<PresenceMsg>(bytesOf(R"({"reply":[]})")));
    EXPECT_FALSE(Wire::decode<PresenceMsg>(bytesOf(R"({"key":"x"})")));
}

TEST(WireDecode, RequiredFieldsOfEachMessage)
{
    EXPECT_TRUE(Wire::decode<PairResult>(bytesOf(R"({"ok":false,"macName":"M"})")));
    EXPECT_FALSE(Wire::decode<PairResult>(bytesOf(R"({"ok":0,"macName":"M"})")));
    EXPECT_FALSE(Wire::decode<PairResult>(bytesOf(R"({"ok":true})")));
    EXPECT_FALSE(Wire::decode<MacInfo>(
        bytesOf(R"({"macID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","name":"M"})")));
    EXPECT_FALSE(Wire::decode<PresenceReply>(bytesOf(
        R"({"phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","nonce":"AA==","sig":"AA=="})")));
    EXPECT_FALSE(Wire::decode<PairRequest>(bytesOf(
        R"({"phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","name":null,"pub":"BA==","mac":"AA=="})")));
    EXPECT_FALSE(Wire::decode<NearProof>(bytesOf(
        R"({"phoneID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","nonce":"AA==","sig":"AA=","x":1})")));
}

} // namespace
} // namespace kestran
