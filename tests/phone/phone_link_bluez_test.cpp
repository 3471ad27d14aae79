// The phone link and the near probe on the BlueZ backends, against a mock bluetoothd on a private
// bus: the service tree and the advertisement bluetoothd reads, a simulated phone's pairing write
// reaching the paired phones, reads by offset, subscriptions by StartNotify and by an acquired
// notification socket; and the probe asking a mock iPhone's own service for a proof that the
// simulator signs.
#include "app/app_settings.h"
#include "app/keychain.h"
#include "app/log.h"
#include "mock_iphone.h"
#include "phone/kestran_ble.h"
#include "phone/kestran_crypto.h"
#include "phone/near_probe.h"
#include "phone/phone_link.h"
#include "phone/wire.h"
#include "phone_link_services.h"
#include "platform/bluetooth/bluez_central.h"
#include "platform/bluetooth/bluez_peripheral.h"
#include "platform/bluetooth/central_identity.h"
#include "platform/defaults/user_defaults.h"
#include "support/app_world.h"
#include "support/bluez_mock.h"
#include "support/fake_keychain.h"
#include "support/fake_session.h"
#include "support/log_texts.h"
#include "support/manual_loop.h"
#include "support/phone_simulator.h"
#include "support/temp_dir.h"

#include <QDBusArgument>
#include <QDBusVariant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>

namespace kestran {
namespace {

const char* const kPhone = "AA:BB:CC:DD:EE:01";
const char* const kPhoneID = "6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

QByteArray bytes(const Bytes& value)
{
    return QByteArray(reinterpret_cast<const char*>(value.data()), qsizetype(value.size()));
}

// Between the BlueZ peripheral and the link: records the subscriptions the link is told of.
class SubscriptionRecorder final : public PeripheralDelegate {
public:
    struct Subscription {
        Central central;
        Uuid characteristic;
        bool operator==(const Subscription&) const = default;
    };
    PeripheralDelegate* link = nullptr;
    std::vector<Subscription> subscribed;
    std::vector<Subscription> unsubscribed;

    void peripheralDidUpdateState(PeripheralState state) override
    {
        link->peripheralDidUpdateState(state);
    }
    void peripheralDidAddService(const std::optional<std::string>& error) override
    {
        link->peripheralDidAddService(error);
    }
    void peripheralDidStartAdvertising(const std::optional<std::string>& error) override
    {
        link->peripheralDidStartAdvertising(error);
    }
    void peripheralCentralDidSubscribe(const Central& central, const Uuid& characteristic) override
    {
        subscribed.push_back({central, characteristic});
        link->peripheralCentralDidSubscribe(central, characteristic);
    }
    void peripheralCentralDidUnsubscribe(const Central& central,
                                         const Uuid& characteristic) override
    {
        unsubscribed.push_back({central, characteristic});
        link->peripheralCentralDidUnsubscribe(central, characteristic);
    }
    void peripheralIsReadyToUpdateSubscribers() override
    {
        link->peripheralIsReadyToUpdateSubscribers();
    }
    void peripheralDidReceiveRead(const AttRequest& request) override
    {
        link->peripheralDidReceiveRead(request);
    }
    void peripheralDidReceiveWrite(const std::vector<AttRequest>& requests) override
    {
        link->peripheralDidReceiveWrite(requests);
    }
};

class PhoneLinkBluezTest : public ::testing::Test, public AppWorld {
protected:
    FakeKeychain keychain;
    Made<SecretStore> madeKeychain{keychain};
    FakeSession session;
    std::optional<BluezMock> mock;
    SubscriptionRecorder recorder;
    std::unique_ptr<PhoneLink> link;
    NearProbe* probe = nullptr; // the link's

    void SetUp() override
    {
        if (!haveDbusMock())
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
        mock.emplace(dir.path().string());
        ASSERT_TRUE(mock->ok());
    }

    void TearDown() override { link.reset(); }

    // Lets both loops run until the condition holds.
    bool until(const std::function<bool()>& condition)
    {
        return BluezMock::deliverUntil([&] {
            loop.runUntilIdle();
            return condition();
        });
    }

    // What the adapter holds of ours, by the mock's Application or Advertisement.
    nlohmann::json mockJson(const char* method, const char* adapter = "hci0")
    {
        return nlohmann::json::parse(
            mock->call(method, {QString(adapter)}).arguments().value(0).toString().toStdString());
    }

    // Started; with `advertised`, bluetoothd has read the tree and the advertisement on hci0.
    void startLink(bool advertised = true)
    {
        const std::string address = mock->address();
        auto services = phoneLinkServices(*this, session, [this, address](PeripheralDelegate& d) {
            recorder.link = &d;
            return makeBluezPeripheral(recorder, BluezPlaces{address});
        });
        services.makeProbe = [this, address] {
            auto made = std::make_unique<NearProbe>(
                loop, loop, settings, defaults, [address](CentralDelegate& delegate) {
                    return makeBluezCentral(delegate, BluezPlaces{address});
                });
            probe = made.get();
            return made;
        };
        link = std::make_unique<PhoneLink>(services);
        link->start();
        if (advertised) {
            ASSERT_TRUE(until([&] { return !mockJson("Advertisement").is_null(); }));
        }
    }

    void setPowered(const char* adapter, bool powered)
    {
        ASSERT_EQ(mock->call(QString("/org/bluez/") + adapter, "org.freedesktop.DBus.Mock",
                             "UpdateProperties",
                             {QString("org.bluez.Adapter1"), QVariantMap{{"Powered", powered}}})
                      .type(),
                  QDBusMessage::ReplyMessage);
    }
    bool adapterDiscovering(const char* adapter)
    {
        const auto reply =
            mock->call(QString("/org/bluez/") + adapter, "org.freedesktop.DBus.Properties", "Get",
                       {QString("org.bluez.Adapter1"), QString("Discovering")});
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool();
    }
    bool logHas(const std::string& text) const
    {
        const auto lines = logTexts(log);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    bool logHasPrefix(const std::string& prefix) const
    {
        const auto lines = logTexts(log);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    }

    // As a phone's GATT request through bluetoothd: the error name, "" for success.
    std::string writeToApp(const Uuid& characteristic, const Bytes& value)
    {
        return mock
            ->call("WriteToApp", {lower(characteristic), bytes(value),
                                  QVariant::fromValue(quint16(0)), QString(kPhone)})
            .arguments()
            .value(0)
            .toString()
            .toStdString();
    }
    // As bluetoothd when `device` enables notifications: the error name ("" for success) and the
    // MTU the application returned.
    std::pair<std::string, unsigned> acquireNotify(const Uuid& characteristic, const char* device,
                                                   unsigned mtu)
    {
        const auto reply = mock->call("AcquireNotifyApp", {lower(characteristic), QString(device),
                                                           QVariant::fromValue(quint16(mtu))});
        return {reply.arguments().value(0).toString().toStdString(),
                reply.arguments().value(1).toUInt()};
    }
    // What `device` received on the characteristic's acquired socket since the last call.
    std::vector<Bytes> notifications(const Uuid& characteristic, const char* device = kPhone)
    {
        const auto reply = mock->call("Notifications", {lower(characteristic), QString(device)});
        std::vector<Bytes> packets;
        for (const QByteArray& packet : qdbus_cast<QList<QByteArray>>(reply.arguments().value(0)))
            packets.emplace_back(packet.begin(), packet.end());
        return packets;
    }
    void pair(const PhoneSimulator& phone)
    {
        link->startPairing();
        const auto code = PhoneSimulator::scan(link->pairing.get()->url());
        ASSERT_TRUE(code);
        ASSERT_EQ(writeToApp(KestranBLE::pair, phone.pairRequest(*code)), "");
        ASSERT_TRUE(until([&] { return link->phones.get().size() == 1; }));
    }

    std::pair<std::string, Bytes> readFromApp(const Uuid& characteristic, std::size_t offset)
    {
        const auto reply =
            mock->call("ReadFromApp", {lower(characteristic), QVariant::fromValue(quint16(offset)),
                                       QString(kPhone)});
        const QByteArray value = reply.arguments().value(1).toByteArray();
        return {reply.arguments().value(0).toString().toStdString(),
                Bytes(value.begin(), value.end())};
    }
};

TEST_F(PhoneLinkBluezTest, BluetoothdReadsTheServiceTreeAndAnAdvertisementWithOnlyTheName)
{
    startLink();

    const auto tree = mockJson("Application");
    std::map<std::string, nlohmann::json> flags;
    std::string servicePath;
    for (const auto& [path, interfaces] : tree.items()) {
        if (interfaces.contains("org.bluez.GattService1")) {
            const auto& service = interfaces["org.bluez.GattService1"];
            EXPECT_EQ(service["UUID"], lower(KestranBLE::service).toStdString());
            EXPECT_EQ(service["Primary"], true);
            EXPECT_EQ(service["Characteristics"].size(), 5u);
            servicePath = path;
        }
        if (interfaces.contains("org.bluez.GattCharacteristic1")) {
            const auto& c = interfaces["org.bluez.GattCharacteristic1"];
            flags[c["UUID"]] = c["Flags"];
        }
    }
    ASSERT_FALSE(servicePath.empty());
    for (const auto& [path, interfaces] : tree.items()) {
        if (interfaces.contains("org.bluez.GattCharacteristic1")) {
            EXPECT_EQ(interfaces["org.bluez.GattCharacteristic1"]["Service"], servicePath);
        }
    }
    using J = nlohmann::json;
    EXPECT_EQ(flags, (std::map<std::string, J>{
                         {lower(KestranBLE::info).toStdString(), J{"read"}},
                         {lower(KestranBLE::request).toStdString(), J{"read", "notify"}},
                         {lower(KestranBLE::response).toStdString(), J{"write"}},
                         {lower(KestranBLE::pair).toStdString(), J{"write", "notify"}},
                         {lower(KestranBLE::presence).toStdString(), J{"write", "notify"}},
                     }));
    // Offered on every notifying characteristic, so that bluetoothd takes a socket.
    for (const auto& [path, interfaces] : tree.items()) {
        if (!interfaces.contains("org.bluez.GattCharacteristic1"))
            continue;
        const auto& c = interfaces["org.bluez.GattCharacteristic1"];
        const bool notifies = c["Flags"].back() == "notify";
        SCOPED_TRACE(c["UUID"].get<std::string>());
        EXPECT_EQ(c.contains("NotifyAcquired"), notifies);
        if (notifies) {
            EXPECT_EQ(c["NotifyAcquired"], false);
        }
    }

    EXPECT_EQ(mockJson("Advertisement"),
              (J{{"Type", "peripheral"},
                 {"ServiceUUIDs", J{lower(KestranBLE::service).toStdString()}},
                 {"LocalName", "KESTRAN"},
                 {"Discoverable", true}}));
}

TEST_F(PhoneLinkBluezTest, PairingWriteFromBluetoothdReachesThePairedPhones)
{
    startLink();
    link->startPairing();
    const auto code = PhoneSimulator::scan(link->pairing.get()->url());
    ASSERT_TRUE(code);
    const PhoneSimulator phone("iPhone Tester", kPhoneID);
    EXPECT_EQ(writeToApp(KestranBLE::pair, phone.pairRequest(*code)), "");
    ASSERT_TRUE(until([&] { return link->phones.get().size() == 1; }));
    EXPECT_EQ(link->phones.get()[0].id.text(), kPhoneID);
    EXPECT_EQ(link->phones.get()[0].name, "iPhone Tester");
    EXPECT_EQ(link->phones.get()[0].pub, phone.publicKey());
    EXPECT_NE(keychain.item(PhoneLink::phonesService, Keychain::account()), nullptr);

    // A write where nothing may be written.
    EXPECT_EQ(writeToApp(KestranBLE::info, {1, 2}), "org.bluez.Error.NotPermitted");
}

TEST_F(PhoneLinkBluezTest, ReadsByOffsetAndSubscriptionsGoThroughBluetoothd)
{
    startLink();
    const Bytes info = PhoneSimulator::macInfo(settings.macID().text(), "Studio");
    struct Case {
        Uuid characteristic;
        std::size_t offset;
        std::string error;
        Bytes value;
    };
    const Case cases[] = {
        {KestranBLE::info, 0, "", info},
        {KestranBLE::info, 5, "", Bytes(info.begin() + 5, info.end())},
        {KestranBLE::info, info.size(), "", {}},
        {KestranBLE::info, info.size() + 1, "org.bluez.Error.InvalidOffset", {}},
        {KestranBLE::request, 0, "", {}},
        {KestranBLE::request, 1, "org.bluez.Error.InvalidOffset", {}},
        {KestranBLE::response, 0, "org.bluez.Error.NotSupported", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.characteristic.text() + " at " + std::to_string(c.offset));
        const auto [error, value] = readFromApp(c.characteristic, c.offset);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(value, c.value);
    }

    EXPECT_EQ(mock->call("SubscribeApp", {lower(KestranBLE::request)}).arguments().value(0),
              QString(""));
    EXPECT_TRUE(until([&] { return link->subscribers.get() == 1; }));
}

TEST_F(PhoneLinkBluezTest, AnAcquiredSocketNamesTheSubscriberAndItsClosingUnsubscribes)
{
    startLink();
    struct Case {
        const char* device;
        unsigned mtu;
        std::size_t updateLength;
    };
    const Case cases[] = {
        {kPhone, 185, 182},
        {"AA:BB:CC:DD:EE:02", 23, 20},
        {kPhone, 517, 514},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " with MTU " + std::to_string(c.mtu));
        recorder.subscribed.clear();
        recorder.unsubscribed.clear();
        EXPECT_EQ(acquireNotify(KestranBLE::request, c.device, c.mtu),
                  std::make_pair(std::string(), c.mtu));
        ASSERT_TRUE(until([&] { return link->subscribers.get() == 1; }));
        const SubscriptionRecorder::Subscription expected{
            Central{centralIdentifier(BluezMock::adapterAddress, c.device), c.updateLength},
            KestranBLE::request};
        EXPECT_EQ(recorder.subscribed, std::vector{expected});

        mock->call("ReleaseNotifyApp", {lower(KestranBLE::request)});
        ASSERT_TRUE(until([&] { return link->subscribers.get() == 0; }));
        EXPECT_EQ(recorder.unsubscribed, std::vector{expected});
    }

    // Only a notifying characteristic gives a socket.
    EXPECT_EQ(acquireNotify(KestranBLE::info, kPhone, 185).first, "org.bluez.Error.NotSupported");
}

TEST_F(PhoneLinkBluezTest, NotificationsArriveWholeOnTheAcquiredSockets)
{
    startLink();
    ASSERT_EQ(acquireNotify(KestranBLE::pair, kPhone, 185).first, "");
    ASSERT_EQ(acquireNotify(KestranBLE::request, kPhone, 185).first, "");
    const PhoneSimulator phone("iPhone Tester", kPhoneID);
    pair(phone);
    EXPECT_EQ(notifications(KestranBLE::pair),
              std::vector<Bytes>{PhoneSimulator::pairResult(true, "Studio", std::nullopt)});

    link->requestUnlock(30, [](const std::optional<UnlockFailure>&) {});
    const auto requests = notifications(KestranBLE::request);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(phone.approve(requests[0]));

    // A request longer than the subscriber's MTU goes out whole all the same: bluetoothd cuts
    // only that device's copy.
    mock->call("ReleaseNotifyApp", {lower(KestranBLE::request)});
    ASSERT_TRUE(until([&] { return link->subscribers.get() == 0; }));
    ASSERT_EQ(acquireNotify(KestranBLE::request, kPhone, 23).first, "");
    ASSERT_TRUE(until([&] { return link->subscribers.get() == 1; }));
    link->requestUnlock(30, [](const std::optional<UnlockFailure>&) {});
    const auto cut = notifications(KestranBLE::request);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].size(), 20u);
}

TEST_F(PhoneLinkBluezTest, ProbeAsksTheIPhonesOwnServiceAndReadsTheSignal)
{
    const PhoneSimulator phone("iPhone Tester", kPhoneID);
    ASSERT_TRUE(addIPhoneInRange(*mock, kPhone));
    const std::string address = mock->address();
    NearProbe probe(loop, loop, settings, defaults, [address](CentralDelegate& delegate) {
        return makeBluezCentral(delegate, BluezPlaces{address});
    });
    std::vector<std::string> diags;
    probe.diag = [&](const std::string& text) { diags.push_back(text); };
    struct Answer {
        NearProof proof;
        Bytes nonce;
        std::int64_t rssi;
        Uuid peer;
    };
    std::optional<Answer> answer;
    probe.onProof = [&](const NearProof& proof, const Bytes& nonce, double, std::int64_t rssi,
                        const Uuid& peer) {
        answer = Answer{proof, nonce, rssi, peer};
    };

    // The peer as the peripheral names the phone when it writes to the computer.
    const Uuid peer = centralIdentifier(BluezMock::adapterAddress, kPhone);
    // Asked again until Bluetooth is reported on; then it connects and writes the question.
    ASSERT_TRUE(until([&] {
        if (diags.empty())
            probe.ask({peer});
        return mock->call("WaitingReads", {QString(kPhone)}).arguments().value(0).toUInt() == 1;
    }));
    EXPECT_EQ(diags, std::vector<std::string>{"опрос «рядом»: подключаюсь к iPhone"});

    const auto written = nlohmann::json::parse(
        mock->call("Written", {QString(kPhone)}).arguments().value(0).toString().toStdString());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["type"], "request");
    const Bytes ping = written[0]["value"].get<Bytes>();
    const auto sent = Wire::decode<PresencePing>(ping);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->macID, settings.macID());

    const auto proof = phone.nearProof(ping);
    ASSERT_TRUE(proof);
    mock->call("AnswerRead", {QString(kPhone), bytes(*proof)});
    ASSERT_TRUE(until([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->rssi, -60);
    EXPECT_EQ(answer->peer, peer);
    EXPECT_EQ(answer->nonce, sent->nonce);
    EXPECT_EQ(KestranCrypto::verifyNearProof(answer->proof, phone.presencePublicKey(),
                                             settings.macID(), answer->nonce, 0, 1),
              std::nullopt);
}

TEST_F(PhoneLinkBluezTest, AfterBluetoothWasSwitchedOffAndOnTheServiceIsAdvertisedAgain)
{
    startLink();
    ASSERT_TRUE(until([&] { return L(link->status.get()) == "Ждёт iPhone по Bluetooth"; }));
    // Twice: the second cycle finds what the first one registered again.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        setPowered("hci0", false);
        ASSERT_TRUE(until([&] { return L(link->status.get()) == "Bluetooth выключен"; }));
        // bluetoothd keeps both registrations while the adapter is off.
        EXPECT_FALSE(mockJson("Application").is_null());
        setPowered("hci0", true);
        ASSERT_TRUE(until([&] { return L(link->status.get()) == "Ждёт iPhone по Bluetooth"; }));
    }
    EXPECT_FALSE(mockJson("Application").is_null());
    EXPECT_FALSE(mockJson("Advertisement").is_null());
    EXPECT_FALSE(logHasPrefix("IPHONE: сервис не добавлен"));
    EXPECT_FALSE(logHasPrefix("IPHONE: реклама не запущена"));

    link->startPairing();
    EXPECT_TRUE(until([&] {
        return logHas("IPHONE: QR для привязки создан, действует 5 минут; Bluetooth: Ждёт "
                      "iPhone по Bluetooth, реклама идёт");
    }));
    // Phones reach the service registered again.
    const PhoneSimulator phone("iPhone Tester", kPhoneID);
    const auto code = PhoneSimulator::scan(link->pairing.get()->url());
    ASSERT_TRUE(code);
    EXPECT_EQ(writeToApp(KestranBLE::pair, phone.pairRequest(*code)), "");
    EXPECT_TRUE(until([&] { return link->phones.get().size() == 1; }));
}

TEST_F(PhoneLinkBluezTest, ARegistrationWhoseAnswerAPowerChangeDroppedIsNotRefusedLater)
{
    ASSERT_EQ(mock->call("PowerOffBeforeRegistrationReply", {QString("hci0")}).type(),
              QDBusMessage::ReplyMessage);
    startLink(false);
    ASSERT_TRUE(until([&] { return L(link->status.get()) == "Bluetooth выключен"; }));
    // Registered all the same: bluetoothd only answered after the power went.
    EXPECT_FALSE(mockJson("Application").is_null());
    setPowered("hci0", true);
    ASSERT_TRUE(until([&] {
        return L(link->status.get()) == "Ждёт iPhone по Bluetooth" &&
               !mockJson("Advertisement").is_null();
    }));
    EXPECT_FALSE(logHasPrefix("IPHONE: сервис не добавлен"));
}

TEST_F(PhoneLinkBluezTest, AFirstSubscriberWithASmallMtuSilencesNoOtherPhone)
{
    const char* const android = "AA:BB:CC:DD:EE:02";
    startLink();
    const PhoneSimulator phone("iPhone Tester", kPhoneID);
    pair(phone);
    // An Android phone at the smallest MTU subscribes first; bluetoothd names only it.
    ASSERT_EQ(acquireNotify(KestranBLE::request, android, 23).first, "");
    ASSERT_TRUE(until([&] { return link->subscribers.get() == 1; }));
    EXPECT_TRUE(until([&] { return logHas("IPHONE: маленький MTU 20 — запрос может не влезть"); }));
    mock->call("JoinNotifyApp",
               {lower(KestranBLE::request), QString(kPhone), QVariant::fromValue(quint16(185))});

    std::vector<std::optional<UnlockFailure>> outcomes;
    link->requestUnlock(
        30, [&](const std::optional<UnlockFailure>& failure) { outcomes.push_back(failure); });
    const auto received = notifications(KestranBLE::request, kPhone);
    ASSERT_EQ(received.size(), 1u);
    const auto answer = phone.approve(received[0]);
    ASSERT_TRUE(answer);
    EXPECT_EQ(notifications(KestranBLE::request, android).at(0).size(), 20u);
    EXPECT_EQ(writeToApp(KestranBLE::response, *answer), "");
    ASSERT_TRUE(until([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector<std::optional<UnlockFailure>>{std::nullopt});
}

TEST_F(PhoneLinkBluezTest, PiecesOfALongWriteAreJoinedByOffsetInWhateverOrderTheyCame)
{
    startLink();
    struct Case {
        std::vector<std::size_t> cuts; // where each piece begins, in the order they are sent
    };
    const Case cases[] = {{{0, 60, 120}}, {{60, 0}}, {{0, 120, 60}}, {{120, 0, 60}}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F" + std::to_string(n++);
        SCOPED_TRACE(id);
        const PhoneSimulator phone("iPhone Tester", id);
        link->startPairing();
        const auto code = PhoneSimulator::scan(link->pairing.get()->url());
        ASSERT_TRUE(code);
        const Bytes request = phone.pairRequest(*code);
        ASSERT_GT(request.size(), 180u);
        std::vector<std::size_t> starts = c.cuts;
        std::sort(starts.begin(), starts.end());
        QDBusArgument offsets;
        QDBusArgument pieces;
        offsets.beginArray(QMetaType::fromType<quint16>());
        pieces.beginArray(QMetaType::fromType<QByteArray>());
        for (const std::size_t cut : c.cuts) {
            const auto next = std::upper_bound(starts.begin(), starts.end(), cut);
            const std::size_t end = next == starts.end() ? request.size() : *next;
            offsets << quint16(cut);
            pieces << bytes(Bytes(request.begin() + std::ptrdiff_t(cut),
                                  request.begin() + std::ptrdiff_t(end)));
        }
        offsets.endArray();
        pieces.endArray();
        const auto reply =
            mock->call("LongWriteToApp", {lower(KestranBLE::pair), QVariant::fromValue(offsets),
                                          QVariant::fromValue(pieces), QString(kPhone)});
        EXPECT_EQ(reply.arguments().value(0).toString(), QString(""));
        ASSERT_TRUE(until([&] {
            return std::any_of(link->phones.get().begin(), link->phones.get().end(),
                               [&](const PairedPhone& p) { return p.id.text() == id; });
        }));
    }
}

TEST_F(PhoneLinkBluezTest, PeripheralAndCentralUseOneAdapterAndMoveTogether)
{
    // hci0 is listed first but off; hci1, plugged in later, is on.
    setPowered("hci0", false);
    ASSERT_EQ(
        mock->call("AddLEAdapter", {QString("hci1"), QString("00:01:02:03:04:15"), true}).type(),
        QDBusMessage::ReplyMessage);
    startLink(false);
    ASSERT_TRUE(until([&] { return !mockJson("Advertisement", "hci1").is_null(); }));
    EXPECT_TRUE(mockJson("Application", "hci0").is_null());
    ASSERT_NE(probe, nullptr);
    // Nobody known to ask: the probe scans, on the same adapter.
    ASSERT_TRUE(until([&] {
        probe->ask({});
        return adapterDiscovering("hci1");
    }));
    EXPECT_FALSE(adapterDiscovering("hci0"));

    // hci1 is unplugged: both go to hci0, and work there once it is on.
    mock->call("RemoveAdapter", {QString("hci1")});
    ASSERT_TRUE(until([&] { return L(link->status.get()) == "Bluetooth выключен"; }));
    setPowered("hci0", true);
    ASSERT_TRUE(until([&] {
        return L(link->status.get()) == "Ждёт iPhone по Bluetooth" &&
               !mockJson("Advertisement", "hci0").is_null();
    }));
    EXPECT_FALSE(mockJson("Application", "hci0").is_null());
    ASSERT_TRUE(until([&] {
        probe->ask({});
        return adapterDiscovering("hci0");
    }));
}

// hci0 is listed first but off; hci1, plugged in later, is on and carries the link, scanning.
class TwoAdaptersTest : public PhoneLinkBluezTest {
protected:
    void startOnTheSecondAdapter()
    {
        setPowered("hci0", false);
        ASSERT_EQ(mock->call("AddLEAdapter", {QString("hci1"), QString("00:01:02:03:04:15"), true})
                      .type(),
                  QDBusMessage::ReplyMessage);
        startLink(false);
        ASSERT_TRUE(until([&] { return !mockJson("Advertisement", "hci1").is_null(); }));
        ASSERT_NE(probe, nullptr);
        ASSERT_TRUE(until([&] {
            probe->ask({});
            return adapterDiscovering("hci1");
        }));
    }
};

TEST_F(TwoAdaptersTest, AnotherAdapterSwitchedOnTakesNothingFromTheOneInUse)
{
    startOnTheSecondAdapter();
    setPowered("hci0", true);
    // Time for a move to show, were there one.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    until([&] {
        probe->ask({});
        return std::chrono::steady_clock::now() > settle;
    });
    EXPECT_FALSE(mockJson("Advertisement", "hci1").is_null());
    EXPECT_FALSE(mockJson("Application", "hci1").is_null());
    EXPECT_TRUE(mockJson("Advertisement", "hci0").is_null());
    EXPECT_TRUE(mockJson("Application", "hci0").is_null());
    EXPECT_TRUE(adapterDiscovering("hci1"));
    EXPECT_FALSE(adapterDiscovering("hci0"));
}

TEST_F(TwoAdaptersTest, DiscoveryStopsWhereItRanWhenTheLinkMoves)
{
    startOnTheSecondAdapter();
    setPowered("hci0", true);
    setPowered("hci1", false);
    ASSERT_TRUE(until([&] { return !mockJson("Advertisement", "hci0").is_null(); }));
    ASSERT_TRUE(until([&] {
        probe->ask({});
        return adapterDiscovering("hci0");
    }));
    EXPECT_FALSE(adapterDiscovering("hci1"));
}

// Without a system bus at all the link says so, not that Bluetooth is off or not running.
TEST(PhoneLinkWithoutASystemBus, SaysTheBusIsNotReachable)
{
    AppWorld world;
    FakeKeychain keychain;
    Made<SecretStore> madeKeychain{keychain};
    FakeSession session;
    const std::string nowhere = "unix:path=" + (world.dir.path() / "no-bus").string();
    PhoneLink link(phoneLinkServices(world, session, [&](PeripheralDelegate& d) {
        return makeBluezPeripheral(d, BluezPlaces{nowhere});
    }));
    link.start();
    EXPECT_TRUE(MockBus::deliverUntil([&] {
        world.loop.runUntilIdle();
        return L(link.status.get()) == "Системная шина D-Bus недоступна";
    })) << L(link.status.get());
    EXPECT_FALSE(link.bluetoothOn());
}

// Without bluetoothd on the bus the link says that the service is not running, not that
// Bluetooth is off.
TEST(PhoneLinkWithoutBluetoothd, SaysTheServiceIsNotRunning)
{
    if (!haveDbusMock())
        GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
    AppWorld world;
    FakeKeychain keychain;
    Made<SecretStore> madeKeychain{keychain};
    FakeSession session;
    MockBus bus(world.dir.path().string());
    ASSERT_TRUE(bus.ok());
    SubscriptionRecorder recorder;
    const std::string address = bus.address();
    PhoneLink link(phoneLinkServices(world, session, [&](PeripheralDelegate& d) {
        recorder.link = &d;
        return makeBluezPeripheral(recorder, BluezPlaces{address});
    }));
    link.start();
    EXPECT_TRUE(MockBus::deliverUntil([&] {
        world.loop.runUntilIdle();
        return L(link.status.get()) == "Служба Bluetooth не запущена";
    })) << L(link.status.get());
    EXPECT_FALSE(link.bluetoothOn());
}

} // namespace
} // namespace kestran
