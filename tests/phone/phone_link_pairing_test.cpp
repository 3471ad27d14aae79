// QR pairing played by the phone simulator: it reads the URL with its own reader, reads the
// computer's info, writes its request in shuffled long-write pieces and reads the result.
#include "base/utf8.h"
#include "phone/wire.h"
#include "phone_link_fixture.h"

#include <algorithm>
#include <random>

using namespace kestran;
using ::testing::ElementsAre;

namespace {

class PairingTest : public PhoneLinkFixture {
protected:
    void SetUp() override
    {
        settings.mode = UnlockMode::camera;
        startLink();
        newLog();
    }

    // The request in pieces of 20 bytes, delivered in a shuffled order as one batch.
    std::vector<AttRequest> shuffledPieces(const Bytes& value, const Central& central)
    {
        std::vector<AttRequest> pieces;
        for (std::size_t offset = 0; offset < value.size(); offset += 20) {
            const auto end =
                value.begin() + static_cast<std::ptrdiff_t>(std::min(value.size(), offset + 20));
            pieces.push_back(
                AttRequest{pieces.size() + 1, central, KestranBLE::pair, offset,
                           Bytes(value.begin() + static_cast<std::ptrdiff_t>(offset), end)});
        }
        std::mt19937 random(7);
        std::shuffle(pieces.begin(), pieces.end(), random);
        return pieces;
    }

    PhoneSimulator iphone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
};

TEST_F(PairingTest, APhoneScansReadsWritesInPiecesAndIsPaired)
{
    pm().subscribe(kPhoneA, KestranBLE::pair);
    pm().subscribe(kPhoneB, KestranBLE::pair);
    link->startPairing();
    ASSERT_TRUE(link->pairingExpires.get());
    EXPECT_DOUBLE_EQ(*link->pairingExpires.get(), loop.wall() + 300);
    const auto code = PhoneSimulator::scan(link->pairing.get()->url());
    ASSERT_TRUE(code);
    EXPECT_EQ(code->macID, macID());
    EXPECT_EQ(code->name, "Studio");

    const auto info = pm().read(kPhoneA, KestranBLE::info, 0);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].value, PhoneSimulator::macInfo(macID(), "Studio"));

    const auto answers = pm().write(shuffledPieces(iphone.pairRequest(*code), kPhoneA));
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result, AttResult::success);

    ASSERT_EQ(pm().notifications.size(), 1u);
    const auto& result = pm().notifications[0];
    EXPECT_EQ(result.characteristic, KestranBLE::pair);
    EXPECT_EQ(result.value, PhoneSimulator::pairResult(true, "Studio", {}));
    EXPECT_EQ(result.centrals, std::vector<Central>{kPhoneA}) << "only the phone that asked";

    ASSERT_EQ(storedPhones().size(), 1u);
    const PairedPhone stored = storedPhones()[0];
    EXPECT_EQ(stored.id.text(), iphone.phoneID());
    EXPECT_EQ(stored.name, "iPhone Ани");
    EXPECT_EQ(stored.pub, iphone.publicKey());
    EXPECT_DOUBLE_EQ(stored.added, loop.wall() - kSecondsFrom1970To2001);
    EXPECT_EQ(link->phones.get(), storedPhones());
    EXPECT_FALSE(link->pairing.get());
    EXPECT_FALSE(link->pairingExpires.get());
    EXPECT_EQ(link->lastEvent.get(), "Привязан «iPhone Ани»");
    EXPECT_EQ(settings.mode.get(), UnlockMode::both);
    EXPECT_THAT(newLog(),
                ElementsAre("IPHONE: телефон подписался на привязку",
                            "IPHONE: QR для привязки создан, действует 5 минут; Bluetooth: Ждёт "
                            "iPhone по Bluetooth, реклама идёт",
                            "IPHONE: телефон подключился и читает данные компьютера",
                            "IPHONE: привязан «iPhone Ани»",
                            "РЕЖИМ: был «только камера» — включил «камера компьютера и iPhone»"));

    // One code pairs one phone.
    pm().write(kPhoneA, KestranBLE::pair, iphone.pairRequest(*code));
    EXPECT_EQ(pm().notifications.back().value,
              PhoneSimulator::pairResult(false, "Studio",
                                         "QR-код не активен, создай новый на компьютере"));
}

TEST_F(PairingTest, RefusedRequestsAnswerThePhoneAndLeaveTheCodeOpen)
{
    struct Case {
        const char* what;
        double after;            // seconds after the first code
        bool secondCode = false; // a second code opened at 100 s
        std::function<Bytes(const PhoneSimulator&, const PhoneSimulator::ScannedCode&)> request;
        std::optional<std::string> error;
        std::vector<std::string> log;
    };
    auto proper = [](const PhoneSimulator& p, const PhoneSimulator::ScannedCode& c) {
        return p.pairRequest(c);
    };
    const std::vector<Case> cases = {
        {"in time",
         299,
         false,
         proper,
         std::nullopt,
         {"IPHONE: привязан «iPhone Ани»",
          "РЕЖИМ: был «только камера» — включил «камера компьютера и iPhone»"}},
        {"expired",
         300,
         false,
         proper,
         "QR-код не активен, создай новый на компьютере",
         {"IPHONE: запрос привязки, но QR не активен"}},
        {"stale secret",
         150,
         true,
         proper,
         "код не подошёл",
         {"IPHONE: запрос привязки с неверным кодом"}},
        {"junk",
         10,
         false,
         [](const PhoneSimulator&, const PhoneSimulator::ScannedCode&) {
             return bytesOf("{\"phoneID\":\"nope\"");
         },
         "непонятный запрос",
         {}},
        {"bare key",
         70,
         false,
         [](const PhoneSimulator& p, const PhoneSimulator::ScannedCode& c) {
             auto json = nlohmann::json::parse(textOf(p.pairRequest(c)));
             json["pub"] = PhoneSimulator::base64(Bytes(64, 1));
             return bytesOf(json.dump());
         },
         "код не подошёл",
         {"IPHONE: запрос привязки с неверным кодом"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link->cancelPairing();
        link->startPairing();
        const auto first = PhoneSimulator::scan(link->pairing.get()->url());
        if (c.secondCode) {
            loop.advance(100);
            link->startPairing();
            loop.advance(c.after - 100);
        } else {
            loop.advance(c.after);
        }
        newLog();
        pm().write(kPhoneA, KestranBLE::pair, c.request(iphone, *first));
        loop.runUntilIdle();
        EXPECT_EQ(pm().notifications.back().value,
                  PhoneSimulator::pairResult(!c.error, "Studio", c.error));
        EXPECT_EQ(newLog(), c.log);
        if (c.error && c.after < 300) {
            EXPECT_TRUE(link->pairing.get()) << "still open";
        }
    }
}

TEST_F(PairingTest, TheFirstCodesExpiryLeavesALaterCodeOpen)
{
    link->startPairing();
    loop.advance(100);
    link->startPairing();
    loop.advance(200.5);
    EXPECT_TRUE(link->pairing.get());
    loop.advance(100);
    EXPECT_FALSE(link->pairing.get());
    EXPECT_FALSE(link->pairingExpires.get());
}

TEST_F(PairingTest, RepairingTheSameIdReplacesTheEntryAtTheEnd)
{
    PhoneSimulator android("Pixel 8", Uuid::random().text());
    pair(iphone);
    pair(android);
    link->setEnabled(link->phones.get()[0], false);
    settings.mode = UnlockMode::near;
    newLog();

    PhoneSimulator again("iPhone neu", iphone.phoneID());
    pair(again);
    ASSERT_EQ(storedPhones().size(), 2u);
    EXPECT_EQ(storedPhones()[0].name, "Pixel 8");
    const PairedPhone repaired = storedPhones()[1];
    EXPECT_EQ(repaired.name, "iPhone neu");
    EXPECT_EQ(repaired.pub, again.publicKey());
    EXPECT_TRUE(repaired.isOn());
    EXPECT_EQ(settings.mode.get(), UnlockMode::near);
    EXPECT_THAT(newLog(),
                ElementsAre(::testing::StartsWith("IPHONE: QR"), "IPHONE: привязан «iPhone neu»"));
}

// The name is not covered by the pairing proof: it is cleaned and shortened before it is kept.
TEST_F(PairingTest, NamesAreCleanedOfControlCharactersAndCapped)
{
    link->startPairing();
    const auto code = PhoneSimulator::scan(link->pairing.get()->url());
    pm().write(kPhoneA, KestranBLE::pair,
               iphone.pairRequest(*code, "iPhone\n\x1b[31mEvil\u0085" + std::string(100, 'x')));
    loop.runUntilIdle();
    ASSERT_EQ(link->phones.get().size(), 1u);
    const std::string name = link->phones.get()[0].name;
    EXPECT_EQ(name, "iPhone[31mEvil" + std::string(50, 'x'));
}

TEST_F(PairingTest, WrongCodesAreLoggedAtMostOncePerMinute)
{
    link->startPairing();
    auto code = PhoneSimulator::scan(link->pairing.get()->url());
    code->secret[0] ^= 1;
    newLog();
    for (int i = 0; i < 5; ++i)
        pm().write(kPhoneB, KestranBLE::pair, iphone.pairRequest(*code));
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: запрос привязки с неверным кодом"));
    EXPECT_EQ(pm().notifications.size(), 5u);
}

TEST_F(PairingTest, AHostNameTooLongForTheResultIsCutOnACharacterBoundary)
{
    // 301 bytes of two-byte letters, a three-byte one and quotes that the JSON doubles.
    std::string hostName = "\"\"";
    for (int i = 0; i < 150; ++i)
        hostName += "Ж";
    hostName += "€";
    auto withLongName = services();
    withLongName.hostName = [&] { return hostName + hostName; };
    link = std::make_unique<PhoneLink>(withLongName);
    startLink();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        link->startPairing();
        const auto code = PhoneSimulator::scan(link->pairing.get()->url());
        ASSERT_TRUE(code);
        pm().write(kPhoneA, KestranBLE::pair,
                   refused ? Bytes{'{', '}'} : iphone.pairRequest(*code));
        loop.runUntilIdle();
        ASSERT_FALSE(pm().notifications.empty());
        const Bytes& sent = pm().notifications.back().value;
        EXPECT_LE(sent.size(), KestranBLE::maximumValueLength);
        EXPECT_GT(sent.size(), KestranBLE::maximumValueLength - 8) << "cut no more than needed";
        const auto result = Wire::decode<PairResult>(sent);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->ok, !refused);
        EXPECT_TRUE(isValidUtf8(result->macName));
        EXPECT_EQ((hostName + hostName).rfind(result->macName, 0), 0u);
        EXPECT_LT(result->macName.size(), 2 * hostName.size());
    }
}

TEST_F(PairingTest, CancelClosesTheCode)
{
    link->cancelPairing();
    EXPECT_FALSE(link->pairing.get());
    link->startPairing();
    link->cancelPairing();
    EXPECT_FALSE(link->pairing.get());
    EXPECT_FALSE(link->pairingExpires.get());
}

} // namespace
