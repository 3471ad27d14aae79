#include "platform/bluetooth/bluez_peripheral.h"

#include "platform/bluetooth/bluez_dbus.h"
#include "platform/bluetooth/central_identity.h"
#include "platform/bluetooth/notify_socket.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kestran {

namespace {

using bluez::uuidText;
const QString& kBluez = bluez::service;
const QString& kObjectManager = bluez::objectManager;
const QString& kProperties = bluez::properties;
const QString& kAdapter = bluez::adapter;
const QString& kGattManager = bluez::gattManager;
const QString& kAdvertisingManager = bluez::advertisingManager;
const QString& kService = bluez::gattService;
const QString& kCharacteristic = bluez::gattCharacteristic;
const QString& kAdvertisement = bluez::advertisement;

// ATT allows values up to 512 bytes; used while a subscriber's MTU is not known.
constexpr std::size_t kUnknownUpdateLength = 512;
// bluetoothd reads at most this much of each packet on a notification socket and cuts every
// device's copy to that device's own MTU.
constexpr std::size_t kMaximumValueLength = 512;
// The smallest ATT MTU, which every link has; used when AcquireNotify names none.
constexpr unsigned kMinimumMtu = 23;
// ATT values are three bytes shorter than the exchanged MTU.
constexpr unsigned kAttHeader = 3;
constexpr std::uint8_t kNotify = 0x10;

QStringList flagsOf(std::uint8_t properties)
{
    QStringList flags;
    if (properties & 0x02)
        flags << "read";
    if (properties & 0x04)
        flags << "write-without-response";
    if (properties & 0x08)
        flags << "write";
    if (properties & kNotify)
        flags << "notify";
    if (properties & 0x20)
        flags << "indicate";
    return flags;
}

// The D-Bus error BlueZ turns into each ATT result.
QString errorNameOf(AttResult result)
{
    switch (result) {
    case AttResult::invalidOffset:
        return "org.bluez.Error.InvalidOffset";
    case AttResult::requestNotSupported:
        return "org.bluez.Error.NotSupported";
    case AttResult::writeNotPermitted:
        return "org.bluez.Error.NotPermitted";
    case AttResult::success:
        break;
    }
    return "org.bluez.Error.Failed";
}

class BluezPeripheral;

// Our object tree under one root: the application with its service and characteristics, and the
// advertisement. Every call on it goes to the peripheral.
class Tree final : public QDBusVirtualObject {
public:
    explicit Tree(BluezPeripheral& owner) : owner_(owner) {}
    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    BluezPeripheral& owner_;
};

class BluezPeripheral final : public QObject, public Peripheral {
    Q_OBJECT
public:
    BluezPeripheral(PeripheralDelegate& delegate, const BluezPlaces& places);
    ~BluezPeripheral() override;

    PeripheralState state() const override { return state_; }
    void removeAllServices() override;
    void addService(const GattService& service) override;
    void startAdvertising(const Advertisement& advertisement) override;
    bool isAdvertising() const override { return advertising_; }
    bool updateValue(const Bytes& value, const Uuid& characteristic,
                     const std::optional<std::vector<Central>>& centrals) override;
    void respond(const AttRequest& request, AttResult result, const Bytes& value) override;

    // Calls on our tree.
    QString introspect(const QString& path) const;
    bool handle(const QDBusMessage& message);

    static const QString root;
    static const QString appPath;
    static const QString servicePath;
    static const QString advertisementPath;

private:
    QString characteristicPath(std::size_t index) const;
    std::optional<std::size_t> characteristicAt(const QString& path) const;
    QVariantMap serviceProperties() const;
    QVariantMap characteristicProperties(std::size_t index) const;
    QVariantMap advertisementProperties() const;
    ManagedObjects managedObjects() const;

    void refresh();
    void adopt(const bluez::ObjectList& objects);
    void setState(PeripheralState state);
    void ownerChanged(const QString& oldOwner, const QString& newOwner);
    // Pieces of a long write: see write().
    void addPiece(const QString& device, AttRequest piece);
    void endLongWrite(const QString& device, std::uint64_t serial);
private Q_SLOTS:
    void onPropertiesChanged(const QDBusMessage& message);
    void onInterfacesChanged(const QDBusMessage& message);

private:
    Central centralOf(const QVariantMap& options);
    void read(const QDBusMessage& message, std::size_t index);
    void write(const QDBusMessage& message, std::size_t index);
    void startNotify(const QDBusMessage& message, std::size_t index);
    void stopNotify(const QDBusMessage& message, std::size_t index);
    void acquireNotify(const QDBusMessage& message, std::size_t index);
    void releaseNotify(std::size_t index, std::uint64_t serial);

    PeripheralDelegate& delegate_;
    bluez::Daemon daemon_;
    Tree tree_{*this};

    PeripheralState state_ = PeripheralState::unknown;
    QString adapterPath_;
    std::string adapterAddress_;

    std::optional<GattService> service_;
    std::optional<Advertisement> advertisement_;
    bool advertising_ = false;
    // The adapter on which bluetoothd holds, or may hold, our application and our advertisement.
    // bluetoothd keeps both while the adapter is switched off and answers a second registration
    // with AlreadyExists; a reply dropped by a power change leaves them held all the same. So
    // they are set when a registration is sent and cleared when it is withdrawn, the adapter goes
    // or bluetoothd restarts.
    QString appHeldOn_;
    QString adHeldOn_;

    // Anonymous subscribers per characteristic; BlueZ calls StartNotify once per subscribing
    // device and StopNotify when the last one has gone.
    std::map<std::size_t, int> subscribed_;
    std::size_t lastUpdateLength_ = kUnknownUpdateLength;

    // Where bluetoothd took a socket through AcquireNotify: it names the device that subscribed
    // first, and it closes the socket when the last subscriber of the characteristic has gone.
    struct Acquired {
        std::shared_ptr<NotifySocket> socket;
        std::uint64_t serial = 0;
        Central central;
        Uuid characteristic;
    };
    std::map<std::size_t, Acquired> acquired_;
    std::uint64_t nextSocket_ = 1;

    std::uint64_t nextRequest_ = 1;
    std::map<std::uint64_t, QDBusMessage> unanswered_;

    // The pieces of the long write each device is making, by device path.
    struct LongWrite {
        std::vector<AttRequest> pieces;
        std::uint64_t serial = 0; // of the newest piece
    };
    std::map<QString, LongWrite> longWrites_;
    std::uint64_t nextPiece_ = 1;
};

const QString BluezPeripheral::root = "/org/kestran";
const QString BluezPeripheral::appPath = "/org/kestran/gatt";
const QString BluezPeripheral::servicePath = "/org/kestran/gatt/service0";
const QString BluezPeripheral::advertisementPath = "/org/kestran/advertisement0";

QString Tree::introspect(const QString& path) const
{
    return owner_.introspect(path);
}

bool Tree::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    return owner_.handle(message);
}

BluezPeripheral::BluezPeripheral(PeripheralDelegate& delegate, const BluezPlaces& places)
    : delegate_(delegate),
      daemon_(places, [this](const QString& oldOwner, const QString& newOwner) {
          ownerChanged(oldOwner, newOwner);
      })
{
    QDBusConnection& bus = daemon_.bus();
    bus.registerVirtualObject(root, &tree_, QDBusConnection::SubPath);
    bus.connect(kBluez, QString(), kProperties, "PropertiesChanged", this,
                SLOT(onPropertiesChanged(QDBusMessage)));
    bus.connect(kBluez, "/", kObjectManager, "InterfacesAdded", this,
                SLOT(onInterfacesChanged(QDBusMessage)));
    bus.connect(kBluez, "/", kObjectManager, "InterfacesRemoved", this,
                SLOT(onInterfacesChanged(QDBusMessage)));
    // The first state report comes from the event loop, after creation.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

BluezPeripheral::~BluezPeripheral()
{
    daemon_.bus().unregisterObject(root, QDBusConnection::UnregisterTree);
}

void BluezPeripheral::ownerChanged(const QString& oldOwner, const QString& newOwner)
{
    // A daemon that went away took our registrations with it.
    appHeldOn_.clear();
    adHeldOn_.clear();
    if (!oldOwner.isEmpty())
        setState(PeripheralState::resetting);
    if (!newOwner.isEmpty())
        refresh();
    else
        setState(PeripheralState::serviceMissing);
}

void BluezPeripheral::refresh()
{
    if (!daemon_.bus().isConnected()) {
        setState(PeripheralState::busUnreachable);
        return;
    }
    daemon_.fetchObjects([this](const bluez::ObjectList& objects) { adopt(objects); },
                         [this](PeripheralState state) {
                             // Nobody answered: no adapter is off, there is no service at all.
                             const QDBusConnectionInterface* bus = daemon_.bus().interface();
                             if (state == PeripheralState::poweredOff && bus &&
                                 !bus->isServiceRegistered(kBluez))
                                 state = PeripheralState::serviceMissing;
                             setState(state);
                         });
}

void BluezPeripheral::adopt(const bluez::ObjectList& objects)
{
    const auto listed = [&](const QString& path) {
        return std::any_of(objects.begin(), objects.end(),
                           [&](const auto& object) { return object.first.path() == path; });
    };
    // What bluetoothd held on an adapter that is gone went with it.
    if (!listed(appHeldOn_))
        appHeldOn_.clear();
    if (!listed(adHeldOn_))
        adHeldOn_.clear();

    const auto chosen = bluez::chooseAdapter(objects, adapterPath_);
    if (!chosen) {
        // The last adapter went: one that comes later needs the service added again.
        if (!adapterPath_.isEmpty())
            setState(PeripheralState::resetting);
        adapterPath_.clear();
        setState(PeripheralState::unsupported);
        return;
    }
    if (adapterPath_ != chosen->path()) {
        daemon_.dropReplies();
        // Another adapter: what the link set up on the old one is set up again on this one.
        if (!adapterPath_.isEmpty())
            setState(PeripheralState::resetting);
        adapterPath_ = chosen->path();
    }
    const auto entry = std::find_if(objects.begin(), objects.end(),
                                    [&](const auto& object) { return object.first == *chosen; });
    const QVariantMap adapter = entry->second.value(kAdapter);
    adapterAddress_ = adapter.value("Address").toString().toStdString();
    setState(adapter.value("Powered").toBool() ? PeripheralState::poweredOn
                                               : PeripheralState::poweredOff);
}

void BluezPeripheral::setState(PeripheralState state)
{
    if (state == state_)
        return;
    if (state != PeripheralState::poweredOn) {
        advertising_ = false;
        subscribed_.clear();
        acquired_.clear();
        longWrites_.clear();
    }
    state_ = state;
    delegate_.peripheralDidUpdateState(state);
}

void BluezPeripheral::onPropertiesChanged(const QDBusMessage& message)
{
    if (message.arguments().value(0).toString() != kAdapter)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().value(1));
    if (!changed.contains("Powered"))
        return;
    if (message.path() == adapterPath_) {
        daemon_.dropReplies();
        setState(changed.value("Powered").toBool() ? PeripheralState::poweredOn
                                                   : PeripheralState::poweredOff);
    }
    // Which adapter is the one to use may have changed with it.
    refresh();
}

void BluezPeripheral::onInterfacesChanged(const QDBusMessage& message)
{
    const QVariant interfaces = message.arguments().value(1);
    const bool adapterChanged = message.member() == "InterfacesAdded"
                                    ? qdbus_cast<InterfaceMap>(interfaces).contains(kAdapter)
                                    : interfaces.toStringList().contains(kAdapter);
    // An adapter came or went: look again.
    if (adapterChanged)
        refresh();
}

void BluezPeripheral::removeAllServices()
{
    if (appHeldOn_.isEmpty())
        return;
    // Answered DoesNotExist when the registration had failed after all; nothing to do then.
    daemon_.call(std::exchange(appHeldOn_, QString()), kGattManager, "UnregisterApplication",
                 {QVariant::fromValue(QDBusObjectPath(appPath))}, nullptr);
}

void BluezPeripheral::addService(const GattService& service)
{
    service_ = service;
    if (adapterPath_.isEmpty()) {
        delegate_.peripheralDidAddService(std::string("no Bluetooth adapter"));
        return;
    }
    // bluetoothd refuses a second registration: whatever it may still hold goes first.
    removeAllServices();
    appHeldOn_ = adapterPath_;
    daemon_.call(adapterPath_, kGattManager, "RegisterApplication",
                 {QVariant::fromValue(QDBusObjectPath(appPath)), QVariantMap()},
                 [this](const QDBusMessage& reply) {
                     if (reply.type() != QDBusMessage::ReplyMessage) {
                         delegate_.peripheralDidAddService(
                             reply.errorMessage().isEmpty() ? reply.errorName().toStdString()
                                                            : reply.errorMessage().toStdString());
                         return;
                     }
                     delegate_.peripheralDidAddService(std::nullopt);
                 });
}

void BluezPeripheral::startAdvertising(const Advertisement& advertisement)
{
    advertisement_ = advertisement;
    if (adapterPath_.isEmpty()) {
        delegate_.peripheralDidStartAdvertising(std::string("no Bluetooth adapter"));
        return;
    }
    // BlueZ reads the properties only when it registers them, and refuses a second
    // registration: whatever it may still hold goes first.
    if (!adHeldOn_.isEmpty())
        daemon_.call(adHeldOn_, kAdvertisingManager, "UnregisterAdvertisement",
                     {QVariant::fromValue(QDBusObjectPath(advertisementPath))}, nullptr);
    adHeldOn_ = adapterPath_;
    advertising_ = false;
    daemon_.call(adapterPath_, kAdvertisingManager, "RegisterAdvertisement",
                 {QVariant::fromValue(QDBusObjectPath(advertisementPath)), QVariantMap()},
                 [this](const QDBusMessage& reply) {
                     if (reply.type() != QDBusMessage::ReplyMessage) {
                         delegate_.peripheralDidStartAdvertising(
                             reply.errorMessage().isEmpty() ? reply.errorName().toStdString()
                                                            : reply.errorMessage().toStdString());
                         return;
                     }
                     advertising_ = true;
                     delegate_.peripheralDidStartAdvertising(std::nullopt);
                 });
}

bool BluezPeripheral::updateValue(const Bytes& value, const Uuid& characteristic,
                                  const std::optional<std::vector<Central>>&)
{
    if (!service_)
        return false;
    const auto& list = service_->characteristics;
    const auto it = std::find_if(list.begin(), list.end(), [&](const GattCharacteristic& c) {
        return c.uuid == characteristic;
    });
    if (it == list.end())
        return false;
    const auto index = std::size_t(it - list.begin());
    if (const auto acquired = acquired_.find(index); acquired != acquired_.end()) {
        // One packet per value. bluetoothd cuts each device's copy to that device's MTU, so the
        // first subscriber's MTU says nothing about the others'.
        if (value.size() > kMaximumValueLength)
            return false;
        return acquired->second.socket->send(value) == NotifySocket::Sent::sent;
    }
    auto signal =
        QDBusMessage::createSignal(characteristicPath(index), kProperties, "PropertiesChanged");
    const QByteArray bytes(reinterpret_cast<const char*>(value.data()), qsizetype(value.size()));
    signal << kCharacteristic << QVariantMap{{"Value", bytes}} << QStringList();
    return daemon_.bus().send(signal);
}

void BluezPeripheral::respond(const AttRequest& request, AttResult result, const Bytes& value)
{
    const auto it = unanswered_.find(request.id);
    if (it == unanswered_.end())
        return;
    const QDBusMessage& call = it->second;
    QDBusMessage reply;
    if (result != AttResult::success) {
        reply = call.createErrorReply(errorNameOf(result), QString());
    } else if (call.member() == "ReadValue") {
        reply = call.createReply(QVariant::fromValue(
            QByteArray(reinterpret_cast<const char*>(value.data()), qsizetype(value.size()))));
    } else {
        reply = call.createReply();
    }
    unanswered_.erase(it);
    daemon_.bus().send(reply);
}

QString BluezPeripheral::characteristicPath(std::size_t index) const
{
    return servicePath + QString("/char%1").arg(index);
}

std::optional<std::size_t> BluezPeripheral::characteristicAt(const QString& path) const
{
    if (!service_)
        return std::nullopt;
    for (std::size_t i = 0; i < service_->characteristics.size(); ++i)
        if (characteristicPath(i) == path)
            return i;
    return std::nullopt;
}

QVariantMap BluezPeripheral::serviceProperties() const
{
    QList<QDBusObjectPath> paths;
    for (std::size_t i = 0; i < service_->characteristics.size(); ++i)
        paths << QDBusObjectPath(characteristicPath(i));
    return {
        {"UUID", uuidText(service_->uuid)},
        {"Primary", service_->primary},
        {"Characteristics", QVariant::fromValue(paths)},
    };
}

QVariantMap BluezPeripheral::characteristicProperties(std::size_t index) const
{
    const GattCharacteristic& c = service_->characteristics[index];
    QVariantMap properties{
        {"UUID", uuidText(c.uuid)},
        {"Service", QVariant::fromValue(QDBusObjectPath(servicePath))},
        {"Flags", flagsOf(c.properties)},
        {"Descriptors", QVariant::fromValue(QList<QDBusObjectPath>())},
    };
    // Its presence makes bluetoothd take a socket through AcquireNotify instead of calling
    // StartNotify; offered only where the bus passes file descriptors.
    if ((c.properties & kNotify) &&
        (daemon_.bus().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        properties["NotifyAcquired"] = acquired_.contains(index);
    return properties;
}

QVariantMap BluezPeripheral::advertisementProperties() const
{
    QStringList uuids;
    for (const auto& uuid : advertisement_->serviceUUIDs)
        uuids << uuidText(uuid);
    return {
        {"Type", QString("peripheral")},
        {"ServiceUUIDs", uuids},
        {"LocalName", QString::fromStdString(advertisement_->localName)},
        // LE general discoverable, so that scanners that look only for such devices see it.
        {"Discoverable", true},
    };
}

ManagedObjects BluezPeripheral::managedObjects() const
{
    ManagedObjects objects;
    if (!service_)
        return objects;
    objects[QDBusObjectPath(servicePath)] = {{kService, serviceProperties()}};
    for (std::size_t i = 0; i < service_->characteristics.size(); ++i)
        objects[QDBusObjectPath(characteristicPath(i))] = {
            {kCharacteristic, characteristicProperties(i)}};
    return objects;
}

QString BluezPeripheral::introspect(const QString& path) const
{
    QString xml;
    if (path == appPath)
        xml += "<interface name=\"" + kObjectManager + "\"/>";
    if (service_ && path == servicePath)
        xml += "<interface name=\"" + kService + "\"/>";
    if (characteristicAt(path))
        xml += "<interface name=\"" + kCharacteristic + "\"/>";
    if (path == advertisementPath)
        xml += "<interface name=\"" + kAdvertisement + "\"/>";
    return xml;
}

bool BluezPeripheral::handle(const QDBusMessage& message)
{
    const QString path = message.path();
    const QString interface = message.interface();
    const QString member = message.member();
    auto answer = [&](const QVariant& value) {
        daemon_.bus().send(message.createReply(value));
        return true;
    };

    if (path == appPath && interface == kObjectManager && member == "GetManagedObjects")
        return answer(QVariant::fromValue(managedObjects()));
    if (interface == kProperties && member == "GetAll") {
        const QString asked = message.arguments().value(0).toString();
        if (service_ && path == servicePath && asked == kService)
            return answer(serviceProperties());
        if (const auto index = characteristicAt(path); index && asked == kCharacteristic)
            return answer(characteristicProperties(*index));
        if (advertisement_ && path == advertisementPath && asked == kAdvertisement)
            return answer(advertisementProperties());
        return false;
    }
    if (path == advertisementPath && interface == kAdvertisement && member == "Release") {
        // bluetoothd dropped it (its adapter went away).
        advertising_ = false;
        adHeldOn_.clear();
        if (!message.isReplyRequired())
            return true;
        daemon_.bus().send(message.createReply());
        return true;
    }
    const auto index = characteristicAt(path);
    if (!index || interface != kCharacteristic)
        return false;
    if (member == "ReadValue")
        read(message, *index);
    else if (member == "WriteValue")
        write(message, *index);
    else if (member == "StartNotify")
        startNotify(message, *index);
    else if (member == "StopNotify")
        stopNotify(message, *index);
    else if (member == "AcquireNotify")
        acquireNotify(message, *index);
    else
        return false;
    return true;
}

Central BluezPeripheral::centralOf(const QVariantMap& options)
{
    const std::string device =
        qvariant_cast<QDBusObjectPath>(options.value("device")).path().toStdString();
    const std::string peer = peerAddressOfDevicePath(device);
    Central central{centralIdentifier(adapterAddress_, peer.empty() ? device : peer),
                    lastUpdateLength_};
    const unsigned mtu = options.value("mtu").toUInt();
    if (mtu > kAttHeader) {
        central.maximumUpdateValueLength = mtu - kAttHeader;
        lastUpdateLength_ = central.maximumUpdateValueLength;
    }
    return central;
}

void BluezPeripheral::read(const QDBusMessage& message, std::size_t index)
{
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
    AttRequest request{nextRequest_++, centralOf(options), service_->characteristics[index].uuid,
                       options.value("offset").toUInt(), std::nullopt};
    message.setDelayedReply(true);
    unanswered_[request.id] = message;
    delegate_.peripheralDidReceiveRead(request);
    respond(request, AttResult::requestNotSupported, {});
}

void BluezPeripheral::write(const QDBusMessage& message, std::size_t index)
{
    const QByteArray value = message.arguments().value(0).toByteArray();
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(1));
    AttRequest request{nextRequest_++, centralOf(options), service_->characteristics[index].uuid,
                       options.value("offset").toUInt(), Bytes(value.begin(), value.end())};
    if (options.value("type").toString() == "reliable") {
        // A piece of a long write, carried out at the device's Execute Write: bluetoothd joins
        // pieces that came in order and sends the others one call each, each one only after our
        // answer to the one before. The pieces are answered as they come and handed on together.
        daemon_.bus().send(message.createReply());
        addPiece(qvariant_cast<QDBusObjectPath>(options.value("device")).path(),
                 std::move(request));
        return;
    }
    message.setDelayedReply(true);
    unanswered_[request.id] = message;
    delegate_.peripheralDidReceiveWrite({request});
    respond(request, AttResult::writeNotPermitted, {});
}

// bluetoothd handles our answer to a piece, and sends the next piece if there is one, before it
// looks at a call that we send after that answer: a Ping answered with no piece in between ends
// the long write.
void BluezPeripheral::addPiece(const QString& device, AttRequest piece)
{
    LongWrite& write = longWrites_[device];
    write.pieces.push_back(std::move(piece));
    write.serial = nextPiece_++;
    auto* watch =
        new QDBusPendingCallWatcher(daemon_.bus().asyncCall(QDBusMessage::createMethodCall(
                                        kBluez, "/", "org.freedesktop.DBus.Peer", "Ping")),
                                    this);
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, this,
                     [this, device, serial = write.serial](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         endLongWrite(device, serial);
                     });
}

void BluezPeripheral::endLongWrite(const QString& device, std::uint64_t serial)
{
    const auto it = longWrites_.find(device);
    if (it == longWrites_.end() || it->second.serial != serial)
        return;
    const std::vector<AttRequest> pieces = std::move(it->second.pieces);
    longWrites_.erase(it);
    // Already answered: the delegate's answer finds nothing left to send.
    delegate_.peripheralDidReceiveWrite(pieces);
}

void BluezPeripheral::startNotify(const QDBusMessage& message, std::size_t index)
{
    daemon_.bus().send(message.createReply());
    const int n = ++subscribed_[index];
    const Central central{centralIdentifier(adapterAddress_, "subscriber-" + std::to_string(n)),
                          lastUpdateLength_};
    delegate_.peripheralCentralDidSubscribe(central, service_->characteristics[index].uuid);
}

void BluezPeripheral::stopNotify(const QDBusMessage& message, std::size_t index)
{
    daemon_.bus().send(message.createReply());
    const int n = subscribed_[index];
    subscribed_.erase(index);
    for (int k = 1; k <= n; ++k)
        delegate_.peripheralCentralDidUnsubscribe(
            Central{centralIdentifier(adapterAddress_, "subscriber-" + std::to_string(k)),
                    lastUpdateLength_},
            service_->characteristics[index].uuid);
}

void BluezPeripheral::acquireNotify(const QDBusMessage& message, std::size_t index)
{
    const GattCharacteristic& characteristic = service_->characteristics[index];
    if (!(characteristic.properties & kNotify) ||
        !(daemon_.bus().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        daemon_.bus().send(message.createErrorReply("org.bluez.Error.NotSupported", QString()));
        return;
    }
    const std::uint64_t serial = nextSocket_++;
    std::shared_ptr<NotifySocket> socket = NotifySocket::open({
        .closed = [this, index, serial] { releaseNotify(index, serial); },
        .writable = [this] { delegate_.peripheralIsReadyToUpdateSubscribers(); },
    });
    if (!socket) {
        daemon_.bus().send(message.createErrorReply("org.bluez.Error.Failed", QString()));
        return;
    }
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
    const unsigned asked = options.value("mtu").toUInt();
    const unsigned mtu = asked > kAttHeader ? asked : kMinimumMtu;
    Central central = centralOf(options);
    central.maximumUpdateValueLength = mtu - kAttHeader;

    QDBusUnixFileDescriptor far;
    far.giveFileDescriptor(socket->takeFarEnd());
    daemon_.bus().send(message.createReply(
        QVariantList{QVariant::fromValue(far), QVariant::fromValue(quint16(mtu))}));

    // bluetoothd asks again only once it has lost the old socket.
    if (const auto old = acquired_.find(index); old != acquired_.end())
        releaseNotify(index, old->second.serial);
    acquired_[index] = Acquired{std::move(socket), serial, central, characteristic.uuid};
    delegate_.peripheralCentralDidSubscribe(central, characteristic.uuid);
}

void BluezPeripheral::releaseNotify(std::size_t index, std::uint64_t serial)
{
    const auto it = acquired_.find(index);
    if (it == acquired_.end() || it->second.serial != serial)
        return;
    Acquired gone = std::move(it->second);
    acquired_.erase(it);
    // Its own notifier may be reporting this: the socket goes once that is over.
    QMetaObject::invokeMethod(
        this, [socket = std::move(gone.socket)] {}, Qt::QueuedConnection);
    delegate_.peripheralCentralDidUnsubscribe(gone.central, gone.characteristic);
}

} // namespace

std::unique_ptr<Peripheral> makeBluezPeripheral(PeripheralDelegate& delegate,
                                                const BluezPlaces& places)
{
    return std::make_unique<BluezPeripheral>(delegate, places);
}

} // namespace kestran

#include "bluez_peripheral.moc"
