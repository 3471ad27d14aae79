// Presence checks played by simulated phones on the fake peripheral and virtual time: presence
// keys, signed replies, the near checks, the link test and keeping the screen awake.
#include "phone/kestran_crypto.h"
#include "phone/near_probe.h"
#include "phone_link_fixture.h"
#include "support/fake_central.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

using namespace kestran;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr std::int64_t kNowMs = 1800000000000; // the loop's wall clock, 1.8e9 s

// The n-th of a run of made-up identifiers.
std::string madeUpID(int n)
{
    char text[37];
    std::snprintf(text, sizeof text, "C0000000-0000-4000-8000-%012d", n);
    return text;
}

struct NearResult {
    bool near = false;
    std::optional<std::int64_t> rssi;
    bool operator==(const NearResult&) const = default;
};

class PresenceTest : public PhoneLinkFixture {
protected:
    void SetUp() override
    {
        startLink();
        pair(iphone);
        pm().subscribe(kPhoneA, KestranBLE::presence);
        newLog();
    }

    void writePresence(const std::optional<std::string>& reply,
                       const std::optional<std::string>& key, const Central& from = kPhoneA)
    {
        // Handled at once; the loop is left alone so that no repeat pings in between.
        pm().write(from, KestranBLE::presence, PhoneSimulator::presenceMessage(reply, key));
    }

    void registerKey(const PhoneSimulator& phone, std::int64_t ts = kNowMs)
    {
        writePresence(std::nullopt, phone.presenceKey(macID(), ts));
    }

    std::vector<Bytes> pings() const { return notified(KestranBLE::presence); }

    void answer(const PhoneSimulator& phone, std::int64_t rssi, const Bytes& ping)
    {
        writePresence(phone.presenceReply(ping, rssi).value(), std::nullopt);
    }
    void answer(const PhoneSimulator& phone, std::int64_t rssi)
    {
        answer(phone, rssi, pings().back());
    }

    std::shared_ptr<std::vector<NearResult>> check(double timeout = 6)
    {
        auto results = std::make_shared<std::vector<NearResult>>();
        link->checkNear(timeout, [results](bool near, std::optional<std::int64_t> rssi) {
            results->push_back({near, rssi});
        });
        return results;
    }

    std::optional<Bytes> storedNearPub() const { return link->phones.get().front().nearPub; }

    PhoneSimulator iphone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
};

TEST_F(PresenceTest, KeyIsAcceptedOnlyInsideFiveMinutes)
{
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t ts; // from now, or at an end of the range
        bool fromNow;
        bool accepted;
    };
    int n = 0;
    for (const auto& c :
         {Case{299999, true, true}, Case{-299999, true, true}, Case{300000, true, false},
          Case{-300000, true, false}, Case{lowest, false, false}, Case{highest, false, false},
          Case{lowest + 1, false, false}}) {
        SCOPED_TRACE(c.ts);
        // Past the limiter of the refusal line.
        loop.stall(61);
        // A new phone each time: accepted time stamps are remembered per phone.
        PhoneSimulator phone{"iPhone Бори",
                             "6E1F0C0A-1234-4ABC-9DEF-00112233AAB" + std::to_string(n++)};
        pair(phone, kPhoneB);
        newLog();
        const std::int64_t ts = c.fromNow ? KestranCrypto::nowMs(loop) + c.ts : c.ts;
        writePresence(std::nullopt, phone.presenceKey(macID(), ts), kPhoneB);
        const auto stored =
            std::find_if(link->phones.get().begin(), link->phones.get().end(),
                         [&](const PairedPhone& p) { return p.id.text() == phone.phoneID(); });
        ASSERT_NE(stored, link->phones.get().end());
        EXPECT_EQ(stored->nearPub.has_value(), c.accepted);
        EXPECT_THAT(newLog(),
                    ElementsAre(c.accepted ? "IPHONE: ключ «рядом» получен от «iPhone Бори»"
                                           : "IPHONE: ключ «рядом» отклонён"));
        link->forget(*stored);
        newLog();
    }
}

TEST_F(PresenceTest, StoredKeyIsSavedAndASameKeyWithANewNameOnlyRenames)
{
    const int writes = keychainWrites();
    registerKey(iphone);
    loop.runUntilIdle();
    EXPECT_EQ(storedNearPub(), iphone.presencePublicKey());
    EXPECT_EQ(storedPhones().front().nearPub, iphone.presencePublicKey());
    EXPECT_EQ(keychainWrites(), writes + 1);
    newLog();
    writePresence(std::nullopt, iphone.presenceKey(macID(), kNowMs + 1, "iPhone 15 Ани"));
    loop.runUntilIdle();
    EXPECT_EQ(link->phones.get().front().name, "iPhone 15 Ани");
    EXPECT_EQ(keychainWrites(), writes + 2);
    EXPECT_THAT(newLog(), IsEmpty());
}

TEST_F(PresenceTest, TheSameKeySentAgainWithAReplyChangesNothingAndTheReplyCounts)
{
    const std::string key = iphone.presenceKey(macID(), kNowMs);
    writePresence(std::nullopt, key);
    loop.runUntilIdle();
    const int writes = keychainWrites();
    newLog();
    for (const std::int64_t rssi : {-50, -55}) {
        SCOPED_TRACE(rssi);
        auto results = check();
        writePresence(iphone.presenceReply(pings().back(), rssi).value(), key);
        EXPECT_THAT(*results, ElementsAre(NearResult{true, rssi}));
        loop.advance(61);
    }
    EXPECT_EQ(keychainWrites(), writes);
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: «iPhone Ани» отвечает «рядом» (-50 дБм)",
                                      "IPHONE: «iPhone Ани» отвечает «рядом» (-55 дБм)"));

    // Paired anew, the phone has no presence key stored: the same key registers it again.
    link->forget(link->phones.get().front());
    pair(iphone);
    writePresence(std::nullopt, key);
    EXPECT_EQ(storedNearPub(), iphone.presencePublicKey());
}

TEST_F(PresenceTest, KeyOlderThanTheLastAcceptedIsRefusedInsideTheWindow)
{
    registerKey(iphone, kNowMs);
    newLog();
    struct Case {
        std::int64_t ts;
        bool renamed;
        std::vector<std::string> log;
    };
    const std::vector<std::string> refused{"IPHONE: ключ «рядом» отклонён"};
    // Within a minute of the first refusal the next ones are only counted.
    for (const auto& c : {Case{kNowMs - 1, false, refused}, Case{kNowMs - 299999, false, {}},
                          Case{kNowMs, false, {}}, Case{kNowMs + 1, true, {}}}) {
        SCOPED_TRACE(c.ts - kNowMs);
        // The name shows whether the key was taken; the same key again changes nothing, not
        // even the name.
        const std::string name = "iPhone Ани " + std::to_string(c.ts - kNowMs);
        writePresence(std::nullopt, iphone.presenceKey(macID(), c.ts, name));
        EXPECT_EQ(link->phones.get().front().name == name, c.renamed);
        EXPECT_EQ(newLog(), c.log);
    }
}

TEST_F(PresenceTest, UnnamedPhoneKeyIsIgnoredAndItsReplyStillCounts)
{
    registerKey(iphone);
    PhoneSimulator stranger{"iPhone Чужой", "7E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    auto results = check();
    writePresence(iphone.presenceReply(pings().back(), -60).value(),
                  stranger.presenceKey(macID(), kNowMs));
    EXPECT_THAT(*results, ElementsAre(NearResult{true, -60}));
}

TEST_F(PresenceTest, KeyAndReplyInOneWriteAreBothTaken)
{
    // No key yet: a check has nobody to ask.
    auto none = check();
    EXPECT_THAT(*none, ElementsAre(NearResult{false, std::nullopt}));
    EXPECT_TRUE(pings().empty());

    // The key arrives with the answer to a ping sent for another reason.
    link->testNear([](const std::map<Uuid, std::int64_t>&) {});
    writePresence(iphone.presenceReply(pings().back(), -55).value(),
                  iphone.presenceKey(macID(), kNowMs));
    ASSERT_TRUE(link->lastNear.get());
    EXPECT_EQ(link->lastNear.get()->rssi, -55);
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: ключ «рядом» получен от «iPhone Ани»",
                                      "IPHONE: «iPhone Ани» отвечает «рядом» (-55 дБм)"));
}

TEST_F(PresenceTest, RepliesAreJudgedAgainstTheSetting)
{
    registerKey(iphone);
    struct Case {
        std::int64_t rssi;
        NearResult expected;
    };
    for (const auto& c :
         {Case{-71, {true, -71}}, Case{-72, {true, -72}}, Case{-73, {false, -73}}}) {
        SCOPED_TRACE(c.rssi);
        auto results = check();
        answer(iphone, c.rssi);
        EXPECT_THAT(*results, ElementsAre(c.expected));
        EXPECT_EQ(link->isNear(), c.expected.near);
        loop.advance(6);
    }
    settings.nearRSSI = -80;
    EXPECT_TRUE(link->isNear()) << "the setting is read at each evaluation";
    loop.advance(12);
    EXPECT_FALSE(link->isNear()) << "12 s after the last answer";
}

TEST_F(PresenceTest, StaleOrForgedRepliesChangeNothing)
{
    registerKey(iphone);
    newLog();
    auto results = check();
    const Bytes first = pings().back();
    loop.advance(1.5);
    ASSERT_EQ(pings().size(), 2u);
    answer(iphone, -50, first); // the second ping made the first one stale
    PhoneSimulator impostor{"iPhone Ани", iphone.phoneID()};
    answer(impostor, -50);
    EXPECT_THAT(*results, IsEmpty());
    EXPECT_FALSE(link->lastNear.get());
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: ответ «рядом» на старый запрос — пропускаю",
                                      "IPHONE: подпись ответа «рядом» не сошлась"));
    answer(iphone, -50);
    EXPECT_THAT(*results, ElementsAre(NearResult{true, -50}));
}

TEST_F(PresenceTest, ReplyIsStaleTenSecondsAfterItsPing)
{
    registerKey(iphone);
    link->testNear([](const std::map<Uuid, std::int64_t>&) {});
    const Bytes ping = pings().front();
    loop.stall(9.5);
    answer(iphone, -50, ping);
    EXPECT_TRUE(link->lastNear.get());
    loop.stall(0.5);
    newLog();
    answer(iphone, -50, ping);
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: ответ «рядом» на старый запрос — пропускаю"));
}

TEST_F(PresenceTest, SwitchedOffPhoneIsReportedOnce)
{
    registerKey(iphone);
    link->testNear([](const std::map<Uuid, std::int64_t>&) {});
    link->setEnabled(link->phones.get().front(), false);
    newLog();
    answer(iphone, -50);
    loop.stall(61); // past the diagnostic limiter
    answer(iphone, -50);
    EXPECT_THAT(newLog(),
                ElementsAre("IPHONE: ответ «рядом» от неизвестного или выключенного смартфона"));
    EXPECT_FALSE(link->lastNear.get());
}

TEST_F(PresenceTest, OnlyABoundedNumberOfUnknownPhonesIsKeptQuiet)
{
    constexpr std::size_t kKeptQuiet = 256; // the link's bound
    constexpr int kPhones = 300;
    registerKey(iphone);
    link->testNear([](const std::map<Uuid, std::int64_t>&) {});
    std::vector<std::string> replies;
    for (int i = 0; i < kPhones; ++i) {
        const PhoneSimulator stranger{"iPhone Чужой", madeUpID(i)};
        replies.push_back(stranger.presenceReply(pings().back(), -50).value());
        writePresence(replies.back(), std::nullopt);
    }
    newLog();
    // Past the limiter each time: only a phone that was not kept quiet is reported again.
    std::size_t reported = 0;
    for (const auto& reply : replies) {
        loop.stall(61);
        writePresence(reply, std::nullopt);
        const auto lines = newLog();
        // The line may end in the count of the ones the limiter left out.
        reported += std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with(
                "IPHONE: ответ «рядом» от неизвестного или выключенного смартфона");
        });
    }
    EXPECT_GE(reported, kPhones - kKeptQuiet);
}

TEST_F(PresenceTest, UnansweredCheckPingsEveryOneAndAHalfSecondsAndFailsAtSix)
{
    registerKey(iphone);
    auto results = check();
    std::vector<std::size_t> sent{pings().size()};
    for (int tick = 0; tick < 4; ++tick) {
        loop.advance(1.5);
        sent.push_back(pings().size());
    }
    EXPECT_THAT(sent, ElementsAre(1u, 2u, 3u, 4u, 4u));
    EXPECT_THAT(*results, ElementsAre(NearResult{false, std::nullopt}));
    loop.advance(10);
    EXPECT_EQ(pings().size(), 4u) << "the repeat has ended";
}

TEST_F(PresenceTest, EachCheckKeepsItsOwnDeadline)
{
    registerKey(iphone);
    auto first = check();
    loop.advance(3);
    auto second = check();
    loop.advance(3);
    EXPECT_THAT(*first, ElementsAre(NearResult{false, std::nullopt}));
    EXPECT_THAT(*second, IsEmpty()) << "the earlier deadline does not answer the later check";
    answer(iphone, -60);
    EXPECT_THAT(*second, ElementsAre(NearResult{true, -60}));
    EXPECT_THAT(*first, ElementsAre(NearResult{false, std::nullopt}));
}

TEST_F(PresenceTest, OneAnswerAnswersEveryWaitingCheck)
{
    registerKey(iphone);
    auto first = check();
    auto second = check();
    answer(iphone, -80);
    EXPECT_THAT(*first, ElementsAre(NearResult{false, -80}));
    EXPECT_THAT(*second, ElementsAre(NearResult{false, -80}));
}

TEST_F(PresenceTest, AnswersOnOneRouteAreLoggedOncePerMinute)
{
    registerKey(iphone);
    newLog();
    for (int i = 0; i < 3; ++i) {
        link->testNear([](const std::map<Uuid, std::int64_t>&) {});
        answer(iphone, -50);
        loop.advance(30);
    }
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: «iPhone Ани» отвечает «рядом» (-50 дБм)",
                                      "IPHONE: «iPhone Ани» отвечает «рядом» (-50 дБм)"));
}

TEST_F(PresenceTest, LinkTestPingsAtZeroAndTwoAndReportsAtFour)
{
    registerKey(iphone);
    PhoneSimulator second{"Pixel Бори", "6E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    pair(second, kPhoneB);
    writePresence(std::nullopt, second.presenceKey(macID(), kNowMs), kPhoneB);
    link->testNear([](const std::map<Uuid, std::int64_t>&) {});
    answer(second, -70); // before the test: not reported
    loop.advance(5);

    std::optional<std::map<Uuid, std::int64_t>> result;
    link->testNear([&](const std::map<Uuid, std::int64_t>& r) { result = r; });
    const std::size_t atStart = pings().size();
    answer(iphone, -65);
    loop.advance(2);
    EXPECT_EQ(pings().size(), atStart + 1);
    answer(iphone, -58); // the latest answer counts
    loop.advance(1.5);
    EXPECT_FALSE(result);
    loop.advance(0.5);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result,
              (std::map<Uuid, std::int64_t>{{Uuid::parse(iphone.phoneID()).value(), -58}}));
}

TEST_F(PresenceTest, KeepAwakeAtMostEveryTwentySecondsAndNotWhileLocked)
{
    registerKey(iphone);
    settings.nearKeepAwake = true;
    // The presence tick pings every 5 s; the phone answers every ping at once.
    std::size_t answered = pings().size();
    for (int tick = 0; tick < 12; ++tick) {
        loop.advance(5);
        if (pings().size() > answered) {
            answer(iphone, -50);
            answered = pings().size();
        }
    }
    EXPECT_THAT(session.activities, ElementsAre("KESTRAN: iPhone рядом", "KESTRAN: iPhone рядом",
                                                "KESTRAN: iPhone рядом"));
    session.locked = true;
    loop.advance(30);
    EXPECT_EQ(session.activities.size(), 3u);
}

// The same link with the near probe as its second route.
class ProbeRouteTest : public PresenceTest {
protected:
    void SetUp() override
    {
        auto withProbe = services();
        withProbe.makeProbe = [this] {
            return std::make_unique<NearProbe>(loop, loop, settings, defaults,
                                               [this](CentralDelegate& d) {
                                                   auto made = std::make_unique<FakeCentral>(d);
                                                   central = made.get();
                                                   return made;
                                               });
        };
        link = std::make_unique<PhoneLink>(withProbe);
        PresenceTest::SetUp();
        // The phone's central is connected and its near characteristic known.
        central->systemKnows.insert(kPhoneA.identifier);
        central->states[kPhoneA.identifier] = PeerState::connected;
        central->withNear.insert(kPhoneA.identifier);
    }

    void proofFrom(const PhoneSimulator& phone, std::int64_t rssi)
    {
        const Uuid peer = kPhoneA.identifier;
        const Bytes ping = central->written.back();
        central->delegate.peerDidWrite(peer, KestranBLE::phoneNear, std::nullopt);
        central->delegate.peerDidRead(peer, KestranBLE::phoneNear, phone.nearProof(ping),
                                      std::nullopt);
        central->delegate.peerDidReadRSSI(peer, rssi, std::nullopt);
    }

    std::size_t knownPeers() const
    {
        return defaults.arrayForKey(NearProbe::peersKey)
            .value_or(UserDefaults::Value::array_t{})
            .size();
    }

    FakeCentral* central = nullptr;
};

TEST_F(ProbeRouteTest, SignedProofAnswersTheCheckAndRemembersThePhone)
{
    registerKey(iphone);
    newLog();
    auto results = check();
    ASSERT_EQ(central->written.size(), 1u);
    proofFrom(iphone, -60);
    EXPECT_THAT(*results, ElementsAre(NearResult{true, -60}));
    EXPECT_THAT(
        newLog(),
        ElementsAre("IPHONE: «iPhone Ани» отвечает «рядом» (-60 дБм, компьютер спросил сам)"));
    EXPECT_EQ(knownPeers(), 1u);
}

TEST_F(ProbeRouteTest, UnsignedProofIsRejectedAndNotRemembered)
{
    registerKey(iphone);
    newLog();
    auto results = check();
    PhoneSimulator impostor{"iPhone Ани", iphone.phoneID()};
    proofFrom(impostor, -60);
    EXPECT_THAT(*results, IsEmpty());
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: опрос «рядом»: ответ отклонён: подпись неверна"));
    EXPECT_EQ(knownPeers(), 0u);
}

TEST_F(ProbeRouteTest, AnAndroidPhoneIsAskedOnlyByNotification)
{
    PhoneSimulator android{"Pixel 8", "6E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    link->forget(link->phones.get().front());
    pair(android);
    writePresence(std::nullopt, android.presenceKey(macID(), kNowMs));
    auto results = check();
    EXPECT_TRUE(central->calls.empty());
    EXPECT_EQ(pings().size(), 1u);
}

// Which phone a central carries is learnt from verified messages only, and kept for a bounded
// number of centrals. It shows in the probe: a central carrying the Android phone is not asked.
class CentralPhoneTest : public ProbeRouteTest {
protected:
    void SetUp() override
    {
        ProbeRouteTest::SetUp();
        registerKey(iphone);
        pair(android, kPhoneB);
        newLog();
    }

    // A central the system knows, disconnected, subscribed to the Face ID requests.
    Central newCentral()
    {
        const Central made{Uuid::parse(madeUpID(++centrals_)).value(), 180};
        central->systemKnows.insert(made.identifier);
        pm().subscribe(made, KestranBLE::request);
        return made;
    }

    // `phone`'s answer to a fresh Face ID request.
    void unlockAnswer(const Central& from, const PhoneSimulator& phone, bool wrongSignature = false)
    {
        link->requestUnlock(28, [](const std::optional<UnlockFailure>&) {});
        const auto bytes =
            phone.approve(pm().notifications.back().value, {.wrongSignature = wrongSignature});
        ASSERT_TRUE(bytes);
        pm().write(from, KestranBLE::response, *bytes);
    }

    void presenceKey(const Central& from, const PhoneSimulator& phone)
    {
        writePresence(std::nullopt, phone.presenceKey(macID(), kNowMs + ++keyTs_), from);
    }

    // How many of `list` the next ping asks as iPhones.
    std::size_t askedOf(const std::vector<Central>& list)
    {
        central->calls.clear();
        link->testNear([](const std::map<Uuid, std::int64_t>&) {});
        std::size_t n = 0;
        for (const auto& c : list)
            n += std::count(central->calls.begin(), central->calls.end(),
                            "connect " + c.identifier.text());
        return n;
    }

    PhoneSimulator android{"Pixel 8", "6E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    // Claims to be the Android phone without its keys.
    PhoneSimulator impostor{"Pixel 8", android.phoneID()};

private:
    int centrals_ = 0;
    std::int64_t keyTs_ = 0;
};

TEST_F(CentralPhoneTest, OnlyVerifiedMessagesTellWhichPhoneACentralCarries)
{
    struct Case {
        const char* what;
        std::function<void(const Central&)> send;
        bool mapped;
    };
    const auto reply = [&](const PhoneSimulator& phone) {
        return [this, from = &phone](const Central& c) {
            askedOf({}); // a fresh ping to answer
            writePresence(from->presenceReply(pings().back(), -50).value(), std::nullopt, c);
        };
    };
    const std::vector<Case> cases = {
        {"signed Face ID answer", [&](const Central& c) { unlockAnswer(c, android); }, true},
        {"Face ID answer over another nonce",
         [&](const Central& c) { unlockAnswer(c, android, true); }, false},
        {"Face ID answer signed by another key",
         [&](const Central& c) { unlockAnswer(c, impostor); }, false},
        {"signed presence key", [&](const Central& c) { presenceKey(c, android); }, true},
        {"presence key signed by another key", [&](const Central& c) { presenceKey(c, impostor); },
         false},
        {"signed presence reply", reply(android), true},
        {"presence reply signed by another key", reply(impostor), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Central from = newCentral();
        c.send(from);
        EXPECT_EQ(askedOf({from}), c.mapped ? 0u : 1u);
    }
}

TEST_F(CentralPhoneTest, OnlyABoundedNumberOfCentralsIsRemembered)
{
    constexpr std::size_t kRemembered = 64; // the link's bound
    constexpr int kEach = 80;
    struct Route {
        const char* what;
        std::function<void(const Central&)> send;
    };
    const std::vector<Route> routes = {
        {"Face ID answers", [&](const Central& c) { unlockAnswer(c, android); }},
        {"presence keys", [&](const Central& c) { presenceKey(c, android); }},
    };
    std::vector<Central> all;
    for (const auto& route : routes) {
        SCOPED_TRACE(route.what);
        for (int i = 0; i < kEach; ++i) {
            all.push_back(newCentral());
            route.send(all.back());
        }
        EXPECT_GE(askedOf(all), all.size() - kRemembered);
    }
}

TEST(ApproxMetersTest, DistanceTexts)
{
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {-41, "меньше 0,5 м"}, {-42, "≈ 0,5 м"},     {-50, "≈ 1,0 м"},    {-60, "≈ 2,0 м"},
        {-65, "≈ 2,9 м"},      {-66, "≈ 3 м"},       {-72, "≈ 5 м"},      {-82, "≈ 10 м"},
        {-87, "≈ 14 м"},       {-88, "дальше 15 м"}, {0, "меньше 0,5 м"}, {20, "меньше 0,5 м"},
    };
    for (const auto& [rssi, text] : cases)
        EXPECT_EQ(PhoneLink::approxMeters(rssi), text) << rssi;
}

} // namespace
