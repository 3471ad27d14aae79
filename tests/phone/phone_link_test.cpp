// The peripheral side of the link: service and advertising, Bluetooth states, subscribers, the
// diagnostic limiter, and reads and writes by characteristic.
#include "phone/gatt_writes.h"
#include "phone/kestran_crypto.h"
#include "phone_link_fixture.h"

#include <functional>

using namespace kestran;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class PeripheralTest : public PhoneLinkFixture {};

TEST_F(PeripheralTest, NothingTouchesBluetoothBeforeStart)
{
    makeLink();
    link->ensureAdvertising("проверка");
    EXPECT_EQ(bluetooth.count, 0);
    EXPECT_EQ(L(link->status.get()), "Bluetooth не запущен");
    link->start();
    link->start();
    EXPECT_EQ(bluetooth.count, 1);
    EXPECT_TRUE(pm().calls.empty());
}

TEST_F(PeripheralTest, PoweringOnPublishesTheServiceAndAdvertises)
{
    makeLink();
    link->start();
    std::vector<std::string> statuses;
    ScopedConnection watch =
        link->status.changed.connect([&](const LS& s) { statuses.push_back(L(s)); });
    pm().report(PeripheralState::poweredOn);
    loop.runUntilIdle();
    EXPECT_THAT(pm().calls, ElementsAre("removeAllServices", "addService", "startAdvertising"));
    ASSERT_TRUE(pm().service);
    EXPECT_EQ(pm().service->uuid, KestranBLE::service);
    EXPECT_TRUE(pm().service->primary);
    std::vector<std::tuple<Uuid, int, int>> characteristics;
    for (const auto& c : pm().service->characteristics)
        characteristics.emplace_back(c.uuid, c.properties, c.permissions);
    EXPECT_THAT(characteristics, ElementsAre(std::tuple{KestranBLE::info, 0x02, 0x01},
                                             std::tuple{KestranBLE::request, 0x12, 0x01},
                                             std::tuple{KestranBLE::response, 0x08, 0x02},
                                             std::tuple{KestranBLE::pair, 0x18, 0x02},
                                             std::tuple{KestranBLE::presence, 0x18, 0x02}));
    ASSERT_TRUE(pm().advertisement);
    EXPECT_EQ(pm().advertisement->serviceUUIDs, std::vector<Uuid>{KestranBLE::service});
    EXPECT_EQ(pm().advertisement->localName, "KESTRAN");
    EXPECT_THAT(statuses, ElementsAre("Bluetooth включён", "Ждёт iPhone по Bluetooth"));
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: Bluetooth-реклама запущена"));
}

TEST_F(PeripheralTest, StatesSetTheirStatus)
{
    makeLink();
    link->start();
    const std::vector<std::pair<PeripheralState, std::string>> cases = {
        {PeripheralState::unsupported, "Адаптер Bluetooth не найден"},
        {PeripheralState::serviceMissing, "Служба Bluetooth не запущена"},
        {PeripheralState::busUnreachable, "Системная шина D-Bus недоступна"},
        {PeripheralState::unauthorized, "Нет разрешения на Bluetooth"},
        {PeripheralState::unknown, "Bluetooth: состояние 0"},
        {PeripheralState::poweredOff, "Bluetooth выключен"},
        {PeripheralState::resetting, "Bluetooth выключен"},
    };
    for (const auto& [state, text] : cases) {
        pm().report(state);
        EXPECT_EQ(L(link->status.get()), text);
    }
    EXPECT_TRUE(pm().calls.empty());
}

TEST_F(PeripheralTest, OffThenOnEmptiesTheSubscribersAndAddsTheServiceAgain)
{
    startLink();
    pm().subscribe(kPhoneA, KestranBLE::request);
    pm().subscribe(kPhoneB, KestranBLE::request);
    EXPECT_EQ(link->subscribers.get(), 2);
    EXPECT_EQ(L(link->status.get()), "iPhone на связи");
    pm().report(PeripheralState::poweredOff);
    EXPECT_EQ(link->subscribers.get(), 0);
    EXPECT_FALSE(link->canRequest());
    pm().calls.clear();
    pm().report(PeripheralState::poweredOn);
    loop.runUntilIdle();
    EXPECT_THAT(pm().calls, ElementsAre("removeAllServices", "addService", "startAdvertising"));
}

// A failed add leaves the service out, so the watchdog adds it again.
TEST_F(PeripheralTest, AFailedServiceAddIsRetriedByTheWatchdog)
{
    makeLink();
    link->start();
    pm().addError = "busy";
    pm().report(PeripheralState::poweredOn);
    loop.runUntilIdle();
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: сервис не добавлен: busy"));
    pm().addError.reset();
    pm().calls.clear();
    loop.advance(30);
    EXPECT_THAT(pm().calls, ElementsAre("removeAllServices", "addService", "startAdvertising"));
    EXPECT_TRUE(pm().advertising);
}

TEST_F(PeripheralTest, TheWatchdogAndAWakeRestartStoppedAdvertising)
{
    startLink();
    newLog();
    pm().advertising = false;
    pm().calls.clear();
    loop.advance(29);
    EXPECT_TRUE(pm().calls.empty());
    loop.advance(1);
    EXPECT_THAT(pm().calls, ElementsAre("startAdvertising"));
    EXPECT_THAT(newLog(),
                ElementsAre("IPHONE: реклама Bluetooth не шла (проверка) — запускаю снова",
                            "IPHONE: Bluetooth-реклама запущена"));

    pm().advertising = false;
    session.systemWoke.emit();
    loop.advance(1.5);
    EXPECT_THAT(newLog(), IsEmpty());
    loop.advance(0.5);
    EXPECT_THAT(
        newLog(),
        ElementsAre("IPHONE: реклама Bluetooth не шла (пробуждение системы) — запускаю снова",
                    "IPHONE: Bluetooth-реклама запущена"));
}

TEST_F(PeripheralTest, SubscribersAreCountedOncePerCentralOnRequestOnly)
{
    startLink();
    newLog();
    struct Case {
        Central central;
        Uuid characteristic;
        std::int64_t subscribers;
        std::vector<std::string> log;
    };
    const Central small{Uuid::random(), 119};
    const Central enough{Uuid::random(), 120};
    const std::vector<Case> cases = {
        {kPhoneA, KestranBLE::presence, 0, {"IPHONE: телефон подписался на запросы"}},
        {kPhoneA, KestranBLE::request, 1, {}},
        {kPhoneA, KestranBLE::request, 1, {}},
        {kPhoneB, KestranBLE::pair, 1, {"IPHONE: телефон подписался на привязку"}},
        {small, KestranBLE::request, 2, {"IPHONE: маленький MTU 119 — запрос может не влезть"}},
        {enough, KestranBLE::request, 3, {}},
    };
    for (const auto& c : cases) {
        pm().subscribe(c.central, c.characteristic);
        EXPECT_EQ(link->subscribers.get(), c.subscribers);
        EXPECT_EQ(newLog(), c.log);
    }
    EXPECT_EQ(L(link->status.get()), "iPhone на связи");
    pm().unsubscribe(kPhoneA, KestranBLE::presence);
    EXPECT_EQ(link->subscribers.get(), 3);
    for (const auto& c : {kPhoneA, small, enough})
        pm().unsubscribe(c, KestranBLE::request);
    EXPECT_EQ(link->subscribers.get(), 0);
    EXPECT_EQ(L(link->status.get()), "Ждёт iPhone по Bluetooth");
}

TEST_F(PeripheralTest, DiagnosticsAreLimitedToOncePerMinutePerText)
{
    makeLink();
    link->diag("один");
    link->diag("один");
    link->diag("два");
    loop.advance(59.5);
    link->diag("один");
    loop.advance(0.5);
    link->diag("один");
    loop.advance(60);
    link->diag("один");
    EXPECT_THAT(newLog(),
                ElementsAre("IPHONE: один", "IPHONE: два",
                            "IPHONE: один (не записано таких же строк: 2)", "IPHONE: один"));
}

TEST_F(PeripheralTest, NoNearbyDeviceCanFloodTheLog)
{
    startLink();
    const PhoneSimulator iphone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    // Knows the paired phone's id, not its keys.
    const PhoneSimulator impostor{"iPhone Ани", iphone.phoneID()};
    pair(iphone);
    pm().subscribe(kPhoneA, KestranBLE::request);
    link->requestUnlock(30, [](const std::optional<UnlockFailure>&) {});
    const Bytes request = pm().notifications.back().value;
    link->cancelRequest();
    const Bytes answer = *iphone.approve(request);
    const Bytes pairing = iphone.pairRequest(
        *PhoneSimulator::scan(PairingCode::random(settings.macID(), "Studio").url()));
    const Bytes key = PhoneSimulator::presenceMessage(
        std::nullopt, impostor.presenceKey(macID(), KestranCrypto::nowMs(loop)));
    newLog();

    // Each of these a stranger can send as often as the radio allows.
    const std::vector<std::function<void(int)>> floods = {
        [&](int) { pm().write(kPhoneB, KestranBLE::response, answer); },
        [&](int) { pm().write(kPhoneB, KestranBLE::pair, pairing); },
        [&](int) { pm().write(kPhoneB, KestranBLE::presence, key); },
        [&](int i) {
            pm().subscribe(Central{Uuid::random(), std::size_t(20 + i % 90)}, KestranBLE::request);
        },
    };
    const auto flood = [&](int times) {
        for (const auto& one : floods)
            for (int i = 0; i < times; ++i)
                one(i);
        link->requestUnlock(30, [](const std::optional<UnlockFailure>&) {});
        const Bytes forged = *impostor.approve(pm().notifications.back().value);
        for (int i = 0; i < times; ++i)
            pm().write(kPhoneB, KestranBLE::response, forged);
        link->cancelRequest();
    };
    flood(1000);
    auto lines = newLog();
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("IPHONE: запрос на"); });
    EXPECT_THAT(lines, ElementsAre("IPHONE: ответ без активного запроса — игнор",
                                   "IPHONE: запрос привязки, но QR не активен",
                                   "IPHONE: ключ «рядом» отклонён",
                                   "IPHONE: маленький MTU 20 — запрос может не влезть",
                                   "IPHONE: ответ отклонён: подпись неверна"));

    // A minute later one line of each kind tells how many were left out.
    loop.advance(60);
    flood(1);
    lines = newLog();
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("IPHONE: запрос на"); });
    EXPECT_THAT(
        lines,
        ElementsAre("IPHONE: ответ без активного запроса — игнор (не записано таких же строк: 999)",
                    "IPHONE: запрос привязки, но QR не активен (не записано таких же строк: 999)",
                    "IPHONE: ключ «рядом» отклонён (не записано таких же строк: 999)",
                    "IPHONE: маленький MTU 20 — запрос может не влезть (не записано таких же "
                    "строк: 999)",
                    // Subscriptions too: the first one of the test was within the minute.
                    "IPHONE: телефон подписался на запросы (не записано таких же строк: 1000)",
                    "IPHONE: ответ отклонён: подпись неверна (не записано таких же строк: 999)"));
}

TEST_F(PeripheralTest, ReadsAreServedByOffset)
{
    startLink();
    const Bytes info = PhoneSimulator::macInfo(macID(), "Studio");
    struct Case {
        Uuid characteristic;
        std::size_t offset;
        AttResult result;
        Bytes value;
    };
    const std::vector<Case> cases = {
        {KestranBLE::info, 0, AttResult::success, info},
        {KestranBLE::info, 20, AttResult::success, Bytes(info.begin() + 20, info.end())},
        {KestranBLE::info, info.size(), AttResult::success, {}},
        {KestranBLE::info, info.size() + 1, AttResult::invalidOffset, {}},
        {KestranBLE::request, 0, AttResult::success, {}},
        {KestranBLE::request, 1, AttResult::invalidOffset, {}},
        {KestranBLE::response, 0, AttResult::requestNotSupported, {}},
        {KestranBLE::presence, 0, AttResult::requestNotSupported, {}},
    };
    newLog();
    for (const auto& c : cases) {
        const auto answers = pm().read(kPhoneA, c.characteristic, c.offset);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].result, c.result) << c.offset;
        EXPECT_EQ(answers[0].value, c.value) << c.offset;
    }
    // Only a read from the start is a new phone reading; and at most once a minute.
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: телефон подключился и читает данные компьютера"));
}

TEST_F(PeripheralTest, WithoutAHostNameThePhonesSeeTheSystemName)
{
    auto withoutName = services();
    withoutName.hostName = [] { return std::string(); };
    link = std::make_unique<PhoneLink>(withoutName);
    startLink();
    const auto info = pm().read(kPhoneA, KestranBLE::info, 0);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].value, PhoneSimulator::macInfo(macID(), "Linux"));
    link->startPairing();
    ASSERT_TRUE(link->pairing.get());
    EXPECT_EQ(link->pairing.get()->name, "Linux");
}

TEST_F(PeripheralTest, WritesAreAnsweredOnceBeforeTheirContentIsLookedAt)
{
    startLink();
    struct Case {
        Uuid characteristic;
        AttResult result;
    };
    for (const auto& c : std::vector<Case>{{KestranBLE::response, AttResult::success},
                                           {KestranBLE::pair, AttResult::success},
                                           {KestranBLE::presence, AttResult::success},
                                           {KestranBLE::info, AttResult::writeNotPermitted},
                                           {KestranBLE::request, AttResult::writeNotPermitted}}) {
        const auto answers = pm().write(kPhoneA, c.characteristic, bytesOf("garbage"));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].result, c.result);
    }
    EXPECT_TRUE(pm().write(std::vector<AttRequest>{}).empty());

    // A valid pairing request is answered while the phone is not yet stored.
    PhoneSimulator iphone("iPhone", Uuid::random().text());
    link->startPairing();
    bool storedAtAnswer = true;
    pm().onRespond = [&](const FakePeripheral::Response&) {
        storedAtAnswer = !link->phones.get().empty();
    };
    pair(iphone);
    EXPECT_FALSE(storedAtAnswer);
    EXPECT_EQ(link->phones.get().size(), 1u);
}

TEST_F(PeripheralTest, GarbageAnswersAreLoggedAtMostOncePerMinute)
{
    startLink();
    newLog();
    for (int i = 0; i < 20; ++i)
        pm().write(kPhoneB, KestranBLE::response, bytesOf("{}"));
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: непонятный ответ"));
}

TEST(GattWritesTest, PiecesAreJoinedInOffsetOrderForTheFirstCharacteristic)
{
    auto piece = [](Uuid c, std::size_t offset, std::optional<std::string> value) {
        return AttRequest{0, kPhoneA, c, offset,
                          value ? std::optional(bytesOf(*value)) : std::nullopt};
    };
    const Uuid r = KestranBLE::response;
    const Uuid p = KestranBLE::presence;
    EXPECT_EQ(textOf(joinWrites({piece(r, 40, "C"), piece(r, 0, "A"), piece(r, 20, "B")})), "ABC");
    EXPECT_EQ(textOf(joinWrites({piece(r, 0, "A"), piece(p, 1, "X"), piece(r, 1, "B")})), "AB");
    EXPECT_EQ(textOf(joinWrites({piece(r, 0, "A"), piece(r, 1, std::nullopt), piece(r, 1, "B"),
                                 piece(r, 1, "C")})),
              "ABC");
    EXPECT_TRUE(joinWrites({}).empty());
}

} // namespace
