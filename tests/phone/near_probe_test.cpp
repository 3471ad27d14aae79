// The near probe on a scripted central and virtual time: who is asked, the question's steps, the
// avoided devices and the remembered phones.
#include "app/app_settings.h"
#include "phone/kestran_ble.h"
#include "phone/near_probe.h"
#include "phone/wire.h"
#include "platform/defaults/user_defaults.h"
#include "support/fake_central.h"
#include "support/manual_loop.h"
#include "support/phone_simulator.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kestran;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const Uuid kPeer = Uuid::parse("0C0C0C0C-0000-4000-8000-00000000000C").value();
const Uuid kOther = Uuid::parse("0D0D0D0D-0000-4000-8000-00000000000D").value();
const std::string kNoService = "опрос «рядом»: на устройстве нет сервиса KESTRAN для iPhone "
                               "(Android или старая версия KESTRAN на iPhone)";

struct Handed {
    NearProof proof;
    Bytes nonce;
    double sentAt;
    std::int64_t rssi;
    Uuid peer;
};

class NearProbeTest : public ::testing::Test {
protected:
    NearProbeTest()
    {
        probe =
            std::make_unique<NearProbe>(loop, loop, settings, defaults, [this](CentralDelegate& d) {
                auto made = std::make_unique<FakeCentral>(d);
                cm = made.get();
                return made;
            });
        probe->diag = [this](const std::string& text) { diags.push_back(text); };
        probe->onProof = [this](const NearProof& proof, const Bytes& nonce, double at,
                                std::int64_t rssi, const Uuid& peer) {
            handed.push_back({proof, nonce, at, rssi, peer});
        };
    }

    // A connected phone whose near characteristic is known.
    void connectedPhone(const Uuid& peer = kPeer)
    {
        cm->connectedWithService.insert(peer);
        cm->states[peer] = PeerState::connected;
        cm->withService.insert(peer);
        cm->withNear.insert(peer);
    }

    // Writes, reads and measures one question to `peer` with the simulated phone's proof.
    void answer(std::int64_t rssi, const Uuid& peer = kPeer)
    {
        const Bytes ping = cm->written.back();
        cm->delegate.peerDidWrite(peer, KestranBLE::phoneNear, std::nullopt);
        cm->delegate.peerDidRead(peer, KestranBLE::phoneNear, phone.nearProof(ping), std::nullopt);
        cm->delegate.peerDidReadRSSI(peer, rssi, std::nullopt);
    }

    std::vector<std::string> known() const
    {
        std::vector<std::string> out;
        for (const auto& v :
             defaults.arrayForKey(NearProbe::peersKey).value_or(UserDefaults::Value::array_t{}))
            out.push_back(v.is_string() ? v.get<std::string>() : "?");
        return out;
    }

    ManualLoop loop;
    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    FakeCentral* cm = nullptr;
    std::unique_ptr<NearProbe> probe;
    std::vector<std::string> diags;
    std::vector<Handed> handed;
    PhoneSimulator phone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
};

TEST_F(NearProbeTest, BluetoothOffAsksNobody)
{
    cm->powered = PeripheralState::poweredOff;
    connectedPhone();
    probe->ask({kPeer});
    EXPECT_THAT(cm->calls, IsEmpty());
    EXPECT_THAT(diags, IsEmpty());
}

TEST_F(NearProbeTest, ProofReadWithTheSignalStrength)
{
    struct Case {
        std::int64_t rssi;
        std::optional<std::string> readError;
        bool handedOn;
        std::optional<std::string> diag;
    };
    const std::vector<Case> cases = {
        {-60, std::nullopt, true, std::nullopt},
        {0, std::nullopt, false, "опрос «рядом»: сила сигнала не прочитана: 0"},
        {127, std::nullopt, false, "опрос «рядом»: сила сигнала не прочитана: 127"},
        {-60, "нет связи", false, "опрос «рядом»: сила сигнала не прочитана: нет связи"},
    };
    connectedPhone();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rssi);
        handed.clear();
        diags.clear();
        loop.advance(3);
        probe->ask({kPeer});
        ASSERT_EQ(cm->calls.back(), "write " + kPeer.text());
        const auto ping = Wire::decode<PresencePing>(cm->written.back());
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->macID, settings.macID());
        cm->delegate.peerDidWrite(kPeer, KestranBLE::phoneNear, std::nullopt);
        EXPECT_EQ(cm->calls.back(), "read " + kPeer.text());
        cm->delegate.peerDidRead(kPeer, KestranBLE::phoneNear, phone.nearProof(cm->written.back()),
                                 std::nullopt);
        EXPECT_EQ(cm->calls.back(), "readRSSI " + kPeer.text());
        cm->delegate.peerDidReadRSSI(kPeer, c.rssi, c.readError);
        ASSERT_EQ(handed.size(), c.handedOn ? 1u : 0u);
        if (c.handedOn) {
            EXPECT_EQ(handed[0].proof.nonce, ping->nonce);
            EXPECT_EQ(handed[0].nonce, ping->nonce);
            EXPECT_EQ(handed[0].sentAt, loop.uptime());
            EXPECT_EQ(handed[0].rssi, c.rssi);
            EXPECT_EQ(handed[0].peer, kPeer);
        }
        EXPECT_EQ(diags, c.diag ? std::vector<std::string>{*c.diag} : std::vector<std::string>{});
    }
    EXPECT_THAT(known(), IsEmpty()) << "remembered only once the link verified the proof";
    probe->proofVerified(kPeer);
    EXPECT_THAT(known(), ElementsAre(kPeer.text()));
}

TEST_F(NearProbeTest, OnlyTheNewestRememberedPhonesAreKept)
{
    // iPhones that are not bonded come back under a new address every few minutes.
    std::vector<std::string> verified;
    for (std::size_t i = 0; i < NearProbe::rememberedPeers + 3; ++i) {
        const Uuid peer = Uuid::random();
        probe->proofVerified(peer);
        verified.push_back(peer.text());
    }
    probe->proofVerified(Uuid::parse(verified.back()).value()); // again: no change
    EXPECT_EQ(known(), std::vector<std::string>(verified.end() - NearProbe::rememberedPeers,
                                                verified.end()));

    // Only those are asked, though the system still knows every one.
    for (const auto& id : verified)
        cm->systemKnows.insert(Uuid::parse(id).value());
    probe->ask({});
    std::vector<std::string> asked;
    for (const auto& call : cm->calls)
        if (call.starts_with("connect "))
            asked.push_back(call.substr(8));
    std::sort(asked.begin(), asked.end());
    auto newest = known();
    std::sort(newest.begin(), newest.end());
    EXPECT_EQ(asked, newest);
}

TEST_F(NearProbeTest, FailedStepsEndTheQuestion)
{
    connectedPhone();
    probe->ask({kPeer});
    cm->delegate.peerDidWrite(kPeer, KestranBLE::phoneNear, "отказ");
    probe->ask({kPeer}); // asked again at once: the question is over
    cm->delegate.peerDidWrite(kPeer, KestranBLE::phoneNear, std::nullopt);
    cm->delegate.peerDidRead(kPeer, KestranBLE::phoneNear, std::nullopt, "ошибка чтения");
    probe->ask({kPeer});
    cm->delegate.peerDidWrite(kPeer, KestranBLE::phoneNear, std::nullopt);
    const std::string otherShape = R"({"macID":"X","nonce":"AAAA"})";
    cm->delegate.peerDidRead(kPeer, KestranBLE::phoneNear,
                             Bytes(otherShape.begin(), otherShape.end()), std::nullopt);
    EXPECT_EQ(cm->written.size(), 3u);
    EXPECT_THAT(diags, ElementsAre("опрос «рядом»: iPhone не принял вопрос: отказ",
                                   "опрос «рядом»: ответ iPhone не прочитан: ошибка чтения",
                                   "опрос «рядом»: iPhone ответил пусто"));
    EXPECT_TRUE(handed.empty());
}

TEST_F(NearProbeTest, OnePeerIsAskedAtMostEveryTwoAndAHalfSeconds)
{
    connectedPhone();
    probe->ask({kPeer});
    loop.advance(1.5);
    probe->ask({kPeer});
    EXPECT_EQ(cm->written.size(), 1u);
    loop.advance(1.5);
    probe->ask({kPeer});
    ASSERT_EQ(cm->written.size(), 2u);
    EXPECT_NE(cm->written[0], cm->written[1]) << "a new nonce";
    answer(-50);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(Wire::decode<PresencePing>(cm->written[1])->nonce, handed[0].nonce);
}

TEST_F(NearProbeTest, PhoneWithoutTheServiceIsAvoidedForTwoMinutes)
{
    defaults.setObject(NearProbe::peersKey, UserDefaults::Value::array({kPeer.text(), "kein"}));
    cm->systemKnows.insert(kPeer);
    cm->states[kPeer] = PeerState::connected;
    probe->ask({});
    EXPECT_THAT(cm->calls, ElementsAre("discoverServices " + kPeer.text()));
    cm->delegate.peerDidDiscoverServices(kPeer);
    EXPECT_THAT(cm->calls.back(), "cancel " + kPeer.text());
    EXPECT_THAT(diags, ElementsAre(kNoService));
    EXPECT_THAT(known(), IsEmpty());
    cm->calls.clear();
    loop.advance(119);
    probe->ask({kPeer});
    EXPECT_THAT(cm->calls, ElementsAre("scan")) << "nobody else to ask";
    cm->delegate.centralDidDiscover(kPeer);
    EXPECT_THAT(cm->calls, ElementsAre("scan")) << "an avoided device does not end the scan";
    loop.advance(1);
    cm->calls.clear();
    probe->ask({kPeer});
    EXPECT_THAT(cm->calls, ElementsAre("discoverServices " + kPeer.text()));
}

TEST_F(NearProbeTest, BriefScanFindsAndConnects)
{
    probe->ask({});
    probe->ask({});
    EXPECT_THAT(cm->calls, ElementsAre("scan"));
    EXPECT_THAT(diags, ElementsAre("опрос «рядом»: iPhone не найден среди подключённых — ищу по "
                                   "Bluetooth"));
    cm->delegate.centralDidDiscover(kPeer);
    EXPECT_THAT(cm->calls, ElementsAre("scan", "stopScan", "connect " + kPeer.text()));
    cm->states[kPeer] = PeerState::connected;
    cm->delegate.centralDidConnect(kPeer);
    EXPECT_EQ(cm->calls.back(), "discoverServices " + kPeer.text());
    cm->withService.insert(kPeer);
    cm->delegate.peerDidDiscoverServices(kPeer);
    EXPECT_EQ(cm->calls.back(), "discoverCharacteristics " + kPeer.text());
    cm->withNear.insert(kPeer);
    cm->delegate.peerDidDiscoverCharacteristics(kPeer);
    EXPECT_EQ(cm->calls.back(), "write " + kPeer.text());
    answer(-61);
    ASSERT_EQ(handed.size(), 1u);
}

TEST_F(NearProbeTest, AnOldScanStopDoesNotStopANewScan)
{
    probe->ask({});
    loop.advance(8);
    EXPECT_THAT(cm->calls, ElementsAre("scan", "stopScan"));
    loop.advance(1);
    probe->ask({});
    cm->delegate.centralDidDiscover(kPeer); // ends the second scan at once
    loop.advance(2);
    probe->ask({kOther}); // nobody known to the system: a third scan
    cm->calls.clear();
    loop.advance(6); // the second scan's stop is due now
    EXPECT_THAT(cm->calls, IsEmpty());
    loop.advance(2);
    EXPECT_THAT(cm->calls, ElementsAre("stopScan"));
}

TEST_F(NearProbeTest, BluetoothOffForgetsTheQuestion)
{
    connectedPhone();
    probe->ask({kPeer});
    cm->delegate.centralDidUpdateState(PeripheralState::poweredOff);
    cm->delegate.peerDidWrite(kPeer, KestranBLE::phoneNear, std::nullopt);
    EXPECT_EQ(cm->calls.back(), "write " + kPeer.text()) << "a late answer is ignored";
}

} // namespace
