// The Face ID request played by simulated iPhones on the fake peripheral and virtual time.
#include "phone/wire.h"
#include "phone_link_fixture.h"

using namespace kestran;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class UnlockTest : public PhoneLinkFixture {
protected:
    void SetUp() override
    {
        startLink();
        pair(iphone);
        newLog();
    }

    // Starts a request; the text of its outcome lands in the returned slot.
    std::shared_ptr<std::vector<std::optional<std::string>>> request(double timeout = 28)
    {
        auto outcomes = std::make_shared<std::vector<std::optional<std::string>>>();
        link->requestUnlock(timeout, [outcomes](const std::optional<UnlockFailure>& failure) {
            outcomes->push_back(failure ? std::optional(failure->text) : std::nullopt);
        });
        return outcomes;
    }

    // Starts a request; its whole outcome lands in the returned slot.
    std::shared_ptr<std::vector<std::optional<UnlockFailure>>> requestFailures(double timeout = 28)
    {
        auto outcomes = std::make_shared<std::vector<std::optional<UnlockFailure>>>();
        link->requestUnlock(timeout, [outcomes](const std::optional<UnlockFailure>& failure) {
            outcomes->push_back(failure);
        });
        return outcomes;
    }

    // The last request notified to the subscribers.
    Bytes lastRequest()
    {
        for (auto it = pm().notifications.rbegin(); it != pm().notifications.rend(); ++it)
            if (it->characteristic == KestranBLE::request)
                return it->value;
        return {};
    }

    void answer(const PhoneSimulator& phone, const PhoneSimulator::Answer& how = {},
                const Central& from = kPhoneA)
    {
        const auto bytes = phone.approve(lastRequest(), how);
        ASSERT_TRUE(bytes);
        pm().write(from, KestranBLE::response, *bytes);
    }

    PhoneSimulator iphone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
};

using Outcomes = std::vector<std::optional<std::string>>;

TEST_F(UnlockTest, ASubscribedIPhoneApproves)
{
    pm().subscribe(kPhoneA, KestranBLE::request);
    EXPECT_TRUE(link->canRequest());
    newLog();
    auto outcomes = request();
    const auto notified = pm().notifications.back();
    EXPECT_EQ(notified.characteristic, KestranBLE::request);
    EXPECT_FALSE(notified.centrals) << "every subscriber";
    const auto sent = Wire::decode<UnlockRequest>(notified.value);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->macID, settings.macID());
    EXPECT_EQ(sent->nonce.size(), 16u);
    EXPECT_EQ(sent->ts, std::int64_t(loop.wall() * 1000));
    EXPECT_EQ(pm().read(kPhoneA, KestranBLE::request, 0).at(0).value, notified.value);

    answer(iphone, {.rssi = -58});
    EXPECT_EQ(*outcomes, Outcomes{std::nullopt});
    EXPECT_EQ(link->lastEvent.get(), "Face ID подтверждён на «iPhone Ани»");
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: запрос на разблокировку отправлен (подписчиков: 1)",
                                      "IPHONE: Face ID подтверждён на «iPhone Ани», подпись "
                                      "верна, сигнал -58 дБм"));
    EXPECT_TRUE(pm().read(kPhoneA, KestranBLE::request, 0).at(0).value.empty());
}

TEST_F(UnlockTest, WaitsTenSecondsForAPhoneToSubscribe)
{
    struct Case {
        double subscribeAt;
        Outcomes atTen; // outcomes right after 10 s
        bool sent;
    };
    const std::vector<Case> cases = {
        {4, {}, true},
        {11, {"iPhone не подключён по Bluetooth"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subscribeAt);
        pm().unsubscribe(kPhoneA, KestranBLE::request);
        pm().notifications.clear();
        newLog();
        auto outcomes = request(28);
        EXPECT_THAT(newLog(), ElementsAre("IPHONE: телефон пока не на связи — жду его до 10 с"));
        if (c.subscribeAt < 10) {
            loop.advance(c.subscribeAt);
            pm().subscribe(kPhoneA, KestranBLE::request);
            loop.runUntilIdle();
            loop.advance(10 - c.subscribeAt);
        } else {
            loop.advance(10);
        }
        EXPECT_EQ(*outcomes, c.atTen);
        if (c.subscribeAt >= 10) {
            loop.advance(c.subscribeAt - 10);
            pm().subscribe(kPhoneA, KestranBLE::request);
            loop.runUntilIdle();
        }
        EXPECT_EQ(!lastRequest().empty(), c.sent);
        if (c.sent) {
            // The answer time-out runs from the moment the request went out.
            loop.advance(27.5 - (10 - c.subscribeAt));
            EXPECT_TRUE(outcomes->empty());
            loop.advance(0.5);
            EXPECT_EQ(*outcomes, Outcomes{"iPhone не ответил вовремя"});
        }
        loop.advance(60);
        EXPECT_LE(outcomes->size(), 1u);
    }
}

TEST_F(UnlockTest, AnswersAreCheckedAgainstTheRequestInFlight)
{
    PhoneSimulator stranger("iPhone чужой", Uuid::random().text());
    PhoneSimulator second("iPhone 2", Uuid::random().text());
    pair(second);
    pm().subscribe(kPhoneA, KestranBLE::request);
    struct Case {
        const char* what;
        std::function<void()> play;
        Outcomes outcome;
        std::vector<std::string> log;
    };
    Bytes earlier; // the request of the case before
    const std::vector<Case> cases = {
        {"approve",
         [&] { answer(iphone); },
         {std::nullopt},
         {"IPHONE: Face ID подтверждён на «iPhone Ани», подпись верна"}},
        {"deny", [&] { loop.advance(30); }, {"iPhone не ответил вовремя"}, {}},
        {"late but in time",
         [&] {
             loop.stall(30.0);
             answer(iphone);
         },
         {std::nullopt},
         {"IPHONE: Face ID подтверждён на «iPhone Ани», подпись верна"}},
        {"too late",
         [&] {
             loop.stall(30.001);
             answer(iphone);
             loop.advance(0);
         },
         {"iPhone не ответил вовремя"},
         {"IPHONE: ответ отклонён: запрос устарел"}},
        {"replay",
         [&] {
             pm().write(kPhoneA, KestranBLE::response, *iphone.approve(earlier));
             loop.advance(30);
         },
         {"iPhone не ответил вовремя"},
         {"IPHONE: ответ отклонён: nonce не совпадает"}},
        {"lower-case id",
         [&] { answer(iphone, {.lowerCaseID = true}); },
         {std::nullopt},
         {"IPHONE: Face ID подтверждён на «iPhone Ани», подпись верна"}},
        {"another Mac",
         [&] {
             answer(iphone, {.otherMac = Uuid::random().text()});
             loop.advance(30);
         },
         {"iPhone не ответил вовремя"},
         {"IPHONE: ответ отклонён: чужой компьютер"}},
        {"unpaired",
         [&] {
             answer(stranger);
             loop.advance(30);
         },
         {"iPhone не ответил вовремя"},
         {"IPHONE: ответ от непривязанного телефона — игнор"}},
        {"bad signature, then another iPhone",
         [&] {
             answer(iphone, {.wrongSignature = true});
             answer(second);
         },
         {std::nullopt},
         {"IPHONE: ответ отклонён: подпись неверна",
          "IPHONE: Face ID подтверждён на «iPhone 2», подпись верна"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        earlier = lastRequest();
        auto outcomes = request(45);
        newLog();
        c.play();
        EXPECT_EQ(*outcomes, c.outcome);
        auto lines = newLog();
        std::erase_if(lines,
                      [](const std::string& l) { return l.starts_with("IPHONE: запрос на"); });
        EXPECT_EQ(lines, c.log);
        loop.advance(40);
    }
}

TEST_F(UnlockTest, AnAnswerAfterTheTimeOutHasNoRequest)
{
    pm().subscribe(kPhoneA, KestranBLE::request);
    auto outcomes = request(28);
    const Bytes sent = lastRequest();
    loop.advance(28);
    EXPECT_EQ(*outcomes, Outcomes{"iPhone не ответил вовремя"});
    EXPECT_EQ(pm().read(kPhoneA, KestranBLE::request, 0).at(0).value, sent) << "still readable";
    newLog();
    answer(iphone);
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: ответ без активного запроса — игнор"));
}

TEST_F(UnlockTest, TimeOutIsTheSmallerOfThirtySecondsAndTheAskedOne)
{
    pm().subscribe(kPhoneA, KestranBLE::request);
    for (const auto& [asked, fires] : std::vector<std::pair<double, double>>{{28, 28}, {45, 30}}) {
        auto outcomes = request(asked);
        loop.advance(fires - 0.5);
        EXPECT_TRUE(outcomes->empty()) << asked;
        loop.advance(0.5);
        EXPECT_EQ(outcomes->size(), 1u) << asked;
    }
}

TEST_F(UnlockTest, ARefusedNotificationGoesOutWhenThePeripheralIsReady)
{
    pm().subscribe(kPhoneA, KestranBLE::request);
    pm().refuseUpdates = 1;
    auto outcomes = request();
    ASSERT_EQ(pm().refused.size(), 1u);
    EXPECT_TRUE(lastRequest().empty());
    pm().ready();
    EXPECT_EQ(lastRequest(), pm().refused[0].value);
    pm().ready();
    EXPECT_EQ(pm().notifications.size(), 2u) << "sent once (the pairing result and the request)";
    answer(iphone);
    EXPECT_EQ(*outcomes, Outcomes{std::nullopt});
}

TEST_F(UnlockTest, ARefusedNotificationOfARequestThatIsOverNeverGoesOut)
{
    pm().subscribe(kPhoneA, KestranBLE::request);
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"cancelled", [&] { link->cancelRequest(); }},
        {"timed out", [&] { loop.advance(31); }},
        {"replaced by one that went out", [&] { request(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pm().refuseUpdates = 1;
        auto outcomes = request();
        ASSERT_FALSE(pm().refused.empty());
        const Bytes refused = pm().refused.back().value;
        c.end();
        pm().ready();
        for (const auto& sent : pm().notifications)
            EXPECT_NE(sent.value, refused);
        link->cancelRequest();
        loop.runUntilIdle();
    }
}

TEST_F(UnlockTest, AModelRenamesTheIPhoneOnlyWhenItStaysAnIPhone)
{
    pm().subscribe(kPhoneA, KestranBLE::request);
    struct Case {
        std::optional<std::string> model;
        std::string nameAfter;
    };
    const std::vector<Case> cases = {
        {"iPhone 15 Pro", "iPhone 15 Pro"}, {"", "iPhone 15 Pro"},
        {"iPhone 15 Pro", "iPhone 15 Pro"}, {"Pixel 8", "iPhone 15 Pro"},
        {"iPhone\t16", "iPhone16"},
    };
    std::string before = "iPhone Ани";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model.value_or("-"));
        const int writes = keychainWrites();
        request();
        newLog();
        answer(iphone, {.model = c.model});
        loop.runUntilIdle();
        EXPECT_EQ(link->phones.get()[0].name, c.nameAfter);
        EXPECT_EQ(storedPhones()[0].name, c.nameAfter);
        EXPECT_EQ(keychainWrites(), writes + (c.nameAfter != before ? 1 : 0));
        EXPECT_EQ(link->lastEvent.get(), "Face ID подтверждён на «" + before + "»");
        before = c.nameAfter;
    }
}

TEST_F(UnlockTest, ReplacedAndCancelledRequestsAnswerWithAFailure)
{
    // Waiting, replaced by a second wait, then cancelled.
    auto first = request();
    auto second = request();
    EXPECT_EQ(*first, Outcomes{"запрос на разблокировку отменён"});
    link->cancelRequest();
    EXPECT_EQ(*second, Outcomes{"запрос на разблокировку отменён"});
    loop.advance(20);
    EXPECT_EQ(second->size(), 1u);

    // In flight, replaced by a second request, then cancelled.
    pm().subscribe(kPhoneA, KestranBLE::request);
    auto third = request();
    auto fourth = request();
    EXPECT_EQ(*third, Outcomes{"запрос на разблокировку отменён"});
    link->cancelRequest();
    EXPECT_EQ(*fourth, Outcomes{"запрос на разблокировку отменён"});
    EXPECT_TRUE(pm().read(kPhoneA, KestranBLE::request, 0).at(0).value.empty());
    loop.advance(40);
    EXPECT_EQ(fourth->size(), 1u);
}

// A phone that subscribes queues the waiting request; a cancel before it runs stops it.
TEST_F(UnlockTest, AQueuedRerunDoesNotSendAfterACancel)
{
    auto outcomes = request();
    pm().subscribe(kPhoneA, KestranBLE::request);
    link->cancelRequest();
    loop.runUntilIdle();
    EXPECT_TRUE(lastRequest().empty());
    EXPECT_EQ(*outcomes, Outcomes{"запрос на разблокировку отменён"});
    pm().subscribe(kPhoneB, KestranBLE::request);
    loop.runUntilIdle();
    EXPECT_TRUE(lastRequest().empty()) << "nothing waits any more";
}

TEST_F(UnlockTest, RequestsNeedAnActiveIPhoneAndBluetooth)
{
    PhoneSimulator android("Pixel 8", Uuid::random().text());
    pair(android);
    pm().subscribe(kPhoneA, KestranBLE::request);
    EXPECT_TRUE(link->canRequest());
    link->setEnabled(link->phones.get()[0], false);
    EXPECT_FALSE(link->canRequest()) << "only an Android phone is on";
    auto outcomes = request();
    EXPECT_EQ(*outcomes, Outcomes{"iPhone не привязан или выключен"});
    link->setEnabled(link->phones.get()[0], true);
    pm().unsubscribe(kPhoneA, KestranBLE::request);
    EXPECT_FALSE(link->canRequest()) << "no subscriber";

    link.reset();
    makeLink();
    outcomes = request();
    EXPECT_EQ(*outcomes, Outcomes{"iPhone не подключён по Bluetooth"});
}

// Every way a request fails, with the kind that decides whether it counts against the owner.
TEST_F(UnlockTest, EveryFailureSaysItsKind)
{
    using Kind = UnlockFailure::Kind;
    using Failures = std::shared_ptr<std::vector<std::optional<UnlockFailure>>>;
    struct Case {
        const char* name;
        std::function<Failures()> run;
        Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no active iPhone",
         [this] {
             link->setEnabled(link->phones.get()[0], false);
             auto failures = requestFailures();
             link->setEnabled(link->phones.get()[0], true);
             return failures;
         },
         Kind::notPaired, "iPhone не привязан или выключен"},
        {"nobody subscribes within 10 s",
         [this] {
             auto failures = requestFailures();
             loop.advance(10);
             return failures;
         },
         Kind::notConnected, "iPhone не подключён по Bluetooth"},
        {"no answer in time",
         [this] {
             pm().subscribe(kPhoneA, KestranBLE::request);
             auto failures = requestFailures(28);
             loop.advance(28);
             return failures;
         },
         Kind::notConfirmed, "iPhone не ответил вовремя"},
        {"replaced while in flight",
         [this] {
             pm().subscribe(kPhoneA, KestranBLE::request);
             auto failures = requestFailures();
             request();
             return failures;
         },
         Kind::ended, "запрос на разблокировку отменён"},
        {"replaced while waiting",
         [this] {
             auto failures = requestFailures();
             request();
             return failures;
         },
         Kind::ended, "запрос на разблокировку отменён"},
        {"cancelled",
         [this] {
             pm().subscribe(kPhoneA, KestranBLE::request);
             auto failures = requestFailures();
             link->cancelRequest();
             return failures;
         },
         Kind::ended, "запрос на разблокировку отменён"},
        {"cancelled before the queued re-run",
         [this] {
             auto failures = requestFailures();
             pm().subscribe(kPhoneA, KestranBLE::request);
             link->cancelRequest();
             loop.runUntilIdle();
             return failures;
         },
         Kind::ended, "запрос на разблокировку отменён"},
        {"Bluetooth not started",
         [this] {
             link.reset();
             makeLink();
             return requestFailures();
         },
         Kind::notConnected, "iPhone не подключён по Bluetooth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failures = c.run();
        ASSERT_EQ(failures->size(), 1u);
        ASSERT_TRUE(failures->front());
        EXPECT_EQ(*failures->front(), (UnlockFailure{c.kind, c.text}));
        link->cancelRequest();
        if (link->started())
            pm().unsubscribe(kPhoneA, KestranBLE::request);
        loop.advance(60);
        EXPECT_EQ(failures->size(), 1u) << "exactly once";
    }
}

TEST_F(UnlockTest, AnAnswerFromASwitchedOffPhoneIsIgnored)
{
    pm().subscribe(kPhoneA, KestranBLE::request);
    link->setEnabled(link->phones.get()[0], false);
    PhoneSimulator second("iPhone 2", Uuid::random().text());
    pair(second);
    auto outcomes = request();
    newLog();
    answer(iphone);
    EXPECT_TRUE(outcomes->empty());
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: ответ от непривязанного телефона — игнор"));
}

} // namespace
