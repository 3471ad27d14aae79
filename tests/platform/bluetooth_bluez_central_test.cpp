// The BlueZ central against a mock bluetoothd on a private bus: known devices by the peripheral's
// identifiers, LE discovery filtered by service, connection and resolved services, writes with
// response, reads, the signal strength, and operations on one device kept in order.
#include "platform/bluetooth/bluez_central.h"
#include "platform/bluetooth/central_identity.h"
#include "support/bluez_mock.h"
#include "support/temp_dir.h"

#include <QDBusArgument>
#include <QDBusVariant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestran {
namespace {

using ::testing::ElementsAre;

const Uuid kService = Uuid::parse("5A1CE7B0-0101-4F6E-9F0E-5A1CE7B00001").value();
const Uuid kNear = Uuid::parse("5A1CE7B0-0102-4F6E-9F0E-5A1CE7B00001").value();
const Uuid kOther = Uuid::parse("0000180F-0000-1000-8000-00805F9B34FB").value();
const char* const kPhone = "AA:BB:CC:DD:EE:01";
const char* const kAndroid = "AA:BB:CC:DD:EE:02";

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Every report of the central as one line.
class Recorder final : public CentralDelegate {
public:
    std::vector<std::string> events;
    PeripheralState state = PeripheralState::unknown;

    bool has(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    void centralDidUpdateState(PeripheralState s) override
    {
        state = s;
        events.push_back("state " + std::to_string(int(s)));
    }
    void centralDidDiscover(const Uuid& peer) override
    {
        events.push_back("discover " + name(peer));
    }
    void centralDidConnect(const Uuid& peer) override { events.push_back("connect " + name(peer)); }
    void centralDidFailToConnect(const Uuid& peer, const std::optional<std::string>& error) override
    {
        events.push_back("fail " + name(peer) + ": " + error.value_or("-"));
    }
    void centralDidDisconnect(const Uuid& peer) override
    {
        events.push_back("disconnect " + name(peer));
    }
    void peerDidDiscoverServices(const Uuid& peer) override
    {
        events.push_back("services " + name(peer));
    }
    void peerDidDiscoverCharacteristics(const Uuid& peer) override
    {
        events.push_back("characteristics " + name(peer));
    }
    void peerDidModifyServices(const Uuid& peer) override
    {
        events.push_back("modified " + name(peer));
    }
    void peerDidWrite(const Uuid& peer, const Uuid&,
                      const std::optional<std::string>& error) override
    {
        events.push_back("write " + name(peer) + ": " + error.value_or("ok"));
    }
    void peerDidRead(const Uuid& peer, const Uuid&, const std::optional<Bytes>& value,
                     const std::optional<std::string>& error) override
    {
        events.push_back("read " + name(peer) + ": " +
                         (error   ? "error " + *error
                          : value ? text(*value)
                                  : "-"));
    }
    void peerDidReadRSSI(const Uuid& peer, std::int64_t rssi,
                         const std::optional<std::string>& error) override
    {
        events.push_back("rssi " + name(peer) + ": " +
                         (error ? "error " + *error : std::to_string(rssi)));
    }

private:
    static std::string name(const Uuid& peer)
    {
        if (peer == centralIdentifier(BluezMock::adapterAddress, kPhone))
            return "phone";
        if (peer == centralIdentifier(BluezMock::adapterAddress, kAndroid))
            return "android";
        return peer.text();
    }
};

class BluezCentralTest : public ::testing::Test {
protected:
    TempDir dir;
    std::optional<BluezMock> mock;
    Recorder recorder;
    std::unique_ptr<BluetoothCentral> central;
    const Uuid phone = centralIdentifier(BluezMock::adapterAddress, kPhone);
    const Uuid android = centralIdentifier(BluezMock::adapterAddress, kAndroid);

    void SetUp() override
    {
        if (!haveDbusMock())
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
        mock.emplace(dir.path().string());
        ASSERT_TRUE(mock->ok());
    }

    void TearDown() override { central.reset(); }

    void start()
    {
        central = makeBluezCentral(recorder, BluezPlaces{mock->address()});
        ASSERT_TRUE(
            BluezMock::deliverUntil([&] { return recorder.state == PeripheralState::poweredOn; }));
    }

    // A device advertising `services` (the first one holds the characteristic `services[1]`).
    void addDevice(const char* address, QStringList services, int rssi)
    {
        ASSERT_EQ(mock->call("AddPhone", {QString(address), QString("iPhone"), services,
                                          QVariant::fromValue(qint16(rssi))})
                      .type(),
                  QDBusMessage::ReplyMessage);
    }
    static QStringList phoneService()
    {
        return {QString::fromStdString(kService.text()), QString::fromStdString(kNear.text())};
    }

    bool waitFor(const std::string& event)
    {
        return BluezMock::deliverUntil([&] { return recorder.has(event); });
    }

    void connectAndResolve(const Uuid& peer, const std::string& name)
    {
        central->connect(peer);
        EXPECT_EQ(central->peerState(peer), PeerState::connecting);
        ASSERT_TRUE(waitFor("connect " + name));
        central->discoverServices(peer, kService);
        ASSERT_TRUE(waitFor("services " + name));
        EXPECT_EQ(central->peerState(peer), PeerState::connected);
    }

    nlohmann::json written(const char* address)
    {
        const auto reply = mock->call("Written", {QString(address)});
        return nlohmann::json::parse(reply.arguments().value(0).toString().toStdString());
    }

    QVariant adapterProperty(const char* name)
    {
        const auto reply = mock->call(BluezMock::adapterPath, "org.freedesktop.DBus.Properties",
                                      "Get", {QString("org.bluez.Adapter1"), QString(name)});
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
    }
};

TEST_F(BluezCentralTest, KnownPhoneIsConnectedAskedAndReadInOrder)
{
    addDevice(kPhone, phoneService(), -60);
    start();
    EXPECT_EQ(central->retrieve({android, phone}), std::vector<Uuid>{phone});
    EXPECT_EQ(central->peerState(phone), PeerState::disconnected);
    EXPECT_TRUE(central->retrieveConnected(kService).empty());

    connectAndResolve(phone, "phone");
    EXPECT_TRUE(central->hasService(phone, kService));
    EXPECT_FALSE(central->hasService(phone, kOther));
    EXPECT_TRUE(central->hasCharacteristic(phone, kService, kNear));
    EXPECT_FALSE(central->hasCharacteristic(phone, kOther, kNear));
    EXPECT_EQ(central->retrieveConnected(kService), std::vector<Uuid>{phone});
    central->discoverCharacteristics(phone, kService, kNear);
    ASSERT_TRUE(waitFor("characteristics phone"));

    // Write, read and signal strength at once: each goes out when the one before is answered.
    const std::string ping = R"({"nonce":"AAAA"})";
    central->write(phone, kNear, Bytes(ping.begin(), ping.end()));
    central->read(phone, kNear);
    central->readRSSI(phone);
    ASSERT_TRUE(BluezMock::deliverUntil([&] {
        return mock->call("WaitingReads", {QString(kPhone)}).arguments().value(0).toUInt() == 1;
    }));
    const auto writes = written(kPhone);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["type"], "request");
    EXPECT_EQ(writes[0]["value"], nlohmann::json(std::vector<int>(ping.begin(), ping.end())));
    EXPECT_FALSE(recorder.has("rssi phone: -60")) << "the signal strength went out before the read";

    const std::string proof = R"({"sig":"x"})";
    mock->call("AnswerRead", {QString(kPhone), QByteArray(proof.data(), qsizetype(proof.size()))});
    ASSERT_TRUE(waitFor("rssi phone: -60"));
    const auto first = std::find(recorder.events.begin(), recorder.events.end(), "write phone: ok");
    EXPECT_THAT(std::vector<std::string>(first, recorder.events.end()),
                ElementsAre("write phone: ok", "read phone: " + proof, "rssi phone: -60"));
}

TEST_F(BluezCentralTest, ScanFindsOnlyDevicesWithTheService)
{
    start();
    central->scan(kService);
    ASSERT_TRUE(BluezMock::deliverUntil([&] { return adapterProperty("Discovering").toBool(); }));
    const QVariantMap filter = qdbus_cast<QVariantMap>(adapterProperty("DiscoveryFilter"));
    EXPECT_EQ(filter.value("UUIDs").toStringList(),
              QStringList{QString::fromStdString(kService.text()).toLower()});
    EXPECT_EQ(filter.value("Transport").toString(), "le");

    addDevice(kAndroid, {}, -50);
    addDevice(kPhone, phoneService(), -70);
    ASSERT_TRUE(waitFor("discover phone"));
    EXPECT_FALSE(recorder.has("discover android"));
    EXPECT_EQ(central->retrieve({android}), std::vector<Uuid>{android});

    central->stopScan();
    ASSERT_TRUE(BluezMock::deliverUntil([&] { return !adapterProperty("Discovering").toBool(); }));
}

TEST_F(BluezCentralTest, FailuresReachTheDelegate)
{
    addDevice(kPhone, phoneService(), 0); // no RSSI property
    addDevice(kAndroid, {}, -50);
    start();

    mock->call("RefuseConnect", {QString(kAndroid), true});
    central->connect(android);
    ASSERT_TRUE(waitFor("fail android: Page Timeout"));
    mock->call("RefuseConnect", {QString(kAndroid), false});
    connectAndResolve(android, "android");
    EXPECT_FALSE(central->hasService(android, kService));

    connectAndResolve(phone, "phone");
    central->read(phone, kNear);
    ASSERT_TRUE(BluezMock::deliverUntil([&] {
        return mock->call("WaitingReads", {QString(kPhone)}).arguments().value(0).toUInt() == 1;
    }));
    mock->call("FailRead", {QString(kPhone), QString("Not paired")});
    ASSERT_TRUE(waitFor("read phone: error Not paired"));
    central->readRSSI(phone);
    ASSERT_TRUE(waitFor("rssi phone: error no such property RSSI"));

    // The device goes away, then the adapter is switched off.
    central->cancelConnection(phone);
    ASSERT_TRUE(waitFor("disconnect phone"));
    EXPECT_EQ(central->peerState(phone), PeerState::disconnected);
    mock->call(BluezMock::adapterPath, "org.freedesktop.DBus.Mock", "UpdateProperties",
               {QString("org.bluez.Adapter1"), QVariantMap{{"Powered", false}}});
    ASSERT_TRUE(waitFor("state 4"));
}

TEST_F(BluezCentralTest, ALinkTheDeviceMadeIsNotEnded)
{
    // The phone connected by itself, as it does to the computer's peripheral.
    addDevice(kPhone, phoneService(), -60);
    const QString path = QString(BluezMock::adapterPath) + "/dev_AA_BB_CC_DD_EE_01";
    ASSERT_EQ(mock->call(path, "org.bluez.Device1", "Connect", {}).type(),
              QDBusMessage::ReplyMessage);
    start();
    EXPECT_EQ(central->peerState(phone), PeerState::connected);
    EXPECT_EQ(central->retrieveConnected(kService), std::vector<Uuid>{phone});

    central->cancelConnection(phone);
    // bluetoothd answers one client in order: had a disconnection gone out, it came first.
    central->readRSSI(phone);
    ASSERT_TRUE(waitFor("rssi phone: -60"));
    const auto connected = mock->call(path, "org.freedesktop.DBus.Properties", "Get",
                                      {QString("org.bluez.Device1"), QString("Connected")});
    EXPECT_TRUE(qvariant_cast<QDBusVariant>(connected.arguments().value(0)).variant().toBool());
    EXPECT_FALSE(recorder.has("disconnect phone"));
}

} // namespace
} // namespace kestran
