#include "platform/bluetooth/bluez_central.h"

#include "platform/bluetooth/bluez_dbus.h"
#include "platform/bluetooth/central_identity.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

#include <deque>
#include <map>
#include <set>
#include <utility>

namespace kestran {

namespace {

using namespace bluez;

std::string errorText(const QDBusMessage& reply)
{
    return (reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage())
        .toStdString();
}

std::optional<std::string> failureOf(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return std::nullopt;
    return errorText(reply);
}

class BluezCentral final : public QObject, public BluetoothCentral {
    Q_OBJECT
public:
    BluezCentral(CentralDelegate& delegate, const BluezPlaces& places);
    ~BluezCentral() override;

    PeripheralState state() const override { return state_; }
    std::vector<Uuid> retrieve(const std::vector<Uuid>& ids) override;
    std::vector<Uuid> retrieveConnected(const Uuid& service) override;
    void scan(const Uuid& service) override;
    void stopScan() override;
    PeerState peerState(const Uuid& peer) const override;
    void connect(const Uuid& peer) override;
    void cancelConnection(const Uuid& peer) override;
    void discoverServices(const Uuid& peer, const Uuid& service) override;
    void discoverCharacteristics(const Uuid& peer, const Uuid& service,
                                 const Uuid& characteristic) override;
    bool hasService(const Uuid& peer, const Uuid& service) const override;
    bool hasCharacteristic(const Uuid& peer, const Uuid& service,
                           const Uuid& characteristic) const override;
    void write(const Uuid& peer, const Uuid& characteristic, const Bytes& value) override;
    void read(const Uuid& peer, const Uuid& characteristic) override;
    void readRSSI(const Uuid& peer) override;

private Q_SLOTS:
    void onPropertiesChanged(const QDBusMessage& message);
    void onInterfacesAdded(const QDBusMessage& message);
    void onInterfacesRemoved(const QDBusMessage& message);

private:
    using Done = Daemon::Reply;
    struct Call {
        QString path, interface, method;
        QVariantList args;
        Done done;
    };
    // What we do with one device beyond bluetoothd's own state.
    struct Peer {
        bool connecting = false;
        bool disconnecting = false;
        // We made the connection. One the device made (to our peripheral) is not ours to end:
        // a disconnection ends the whole link, not only our use of it.
        bool ours = false;
        bool wantServices = false;
        bool wantCharacteristics = false;
        std::deque<Call> queue; // GATT operations not yet sent
        bool busy = false;      // one of them is in flight
    };

    void refresh();
    void adopt(const ObjectList& objects);
    void setState(PeripheralState state);
    void ownerChanged(const QString& newOwner);
    // Forgets every operation in flight: replies to them are dropped from now on.
    void resetPeers();
    void stopDiscovery();

    std::optional<Uuid> peerOf(const QString& devicePath) const;
    QString pathOf(const Uuid& peer) const;
    QVariantMap deviceProperties(const QString& path) const;
    bool advertises(const QString& path, const Uuid& service) const;
    QString characteristicPath(const Uuid& peer, const std::optional<Uuid>& service,
                               const Uuid& characteristic) const;
    void deviceChanged(const QString& path, const QVariantMap& before);
    void maybeDiscovered(const QString& path);

    void enqueue(const Uuid& peer, Call call);
    void runNext(const Uuid& peer);
    // Runs `report` from the event loop, as a platform answer would come.
    void later(std::function<void()> report);

    CentralDelegate& delegate_;
    Daemon daemon_;

    PeripheralState state_ = PeripheralState::unknown;
    ManagedObjects objects_;
    QString adapterPath_;
    std::string adapterAddress_;
    std::map<Uuid, Peer> peers_;

    std::optional<Uuid> scanService_;
    bool discovering_ = false;
    // The adapter this central started discovery on and has not stopped it on since.
    QString discoveryOn_;
    std::set<Uuid> foundInScan_;
};

BluezCentral::BluezCentral(CentralDelegate& delegate, const BluezPlaces& places)
    : delegate_(delegate),
      daemon_(places, [this](const QString&, const QString& newOwner) { ownerChanged(newOwner); })
{
    QDBusConnection& bus = daemon_.bus();
    bus.connect(service, QString(), properties, "PropertiesChanged", this,
                SLOT(onPropertiesChanged(QDBusMessage)));
    bus.connect(service, "/", objectManager, "InterfacesAdded", this,
                SLOT(onInterfacesAdded(QDBusMessage)));
    bus.connect(service, "/", objectManager, "InterfacesRemoved", this,
                SLOT(onInterfacesRemoved(QDBusMessage)));
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

BluezCentral::~BluezCentral()
{
    stopDiscovery();
}

void BluezCentral::later(std::function<void()> report)
{
    QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
}

void BluezCentral::ownerChanged(const QString& newOwner)
{
    resetPeers();
    objects_.clear();
    discovering_ = false;
    discoveryOn_.clear(); // went with the daemon
    setState(PeripheralState::resetting);
    if (!newOwner.isEmpty())
        refresh();
    else
        setState(PeripheralState::poweredOff);
}

void BluezCentral::refresh()
{
    daemon_.fetchObjects([this](const ObjectList& objects) { adopt(objects); },
                         [this](PeripheralState state) { setState(state); });
}

// The same adapter as the peripheral's, by the same rule.
void BluezCentral::adopt(const ObjectList& objects)
{
    objects_.clear();
    for (const auto& [path, interfaces] : objects)
        objects_.insert(path, interfaces);
    const auto chosen = chooseAdapter(objects, adapterPath_);
    if (!chosen) {
        adapterPath_.clear();
        setState(PeripheralState::unsupported);
        return;
    }
    if (adapterPath_ != chosen->path()) {
        // Discovery runs where it was started until it is stopped there.
        stopDiscovery();
        daemon_.dropReplies();
        resetPeers();
        // Another adapter: its devices are other peers.
        if (!adapterPath_.isEmpty())
            setState(PeripheralState::resetting);
        adapterPath_ = chosen->path();
    }
    const QVariantMap properties = objects_.value(*chosen).value(adapter);
    adapterAddress_ = properties.value("Address").toString().toStdString();
    setState(properties.value("Powered").toBool() ? PeripheralState::poweredOn
                                                  : PeripheralState::poweredOff);
}

void BluezCentral::setState(PeripheralState state)
{
    if (state == state_)
        return;
    if (state != PeripheralState::poweredOn) {
        resetPeers();
        discovering_ = false;
        scanService_.reset();
    }
    state_ = state;
    delegate_.centralDidUpdateState(state);
}

void BluezCentral::resetPeers()
{
    peers_.clear();
}

std::optional<Uuid> BluezCentral::peerOf(const QString& devicePath) const
{
    if (adapterPath_.isEmpty() || !devicePath.startsWith(adapterPath_ + "/"))
        return std::nullopt;
    const std::string address = peerAddressOfDevicePath(devicePath.toStdString());
    if (address.empty())
        return std::nullopt;
    return centralIdentifier(adapterAddress_, address);
}

QString BluezCentral::pathOf(const Uuid& peer) const
{
    for (auto it = objects_.begin(); it != objects_.end(); ++it)
        if (it.value().contains(device) && peerOf(it.key().path()) == peer)
            return it.key().path();
    return {};
}

QVariantMap BluezCentral::deviceProperties(const QString& path) const
{
    return objects_.value(QDBusObjectPath(path)).value(device);
}

bool BluezCentral::advertises(const QString& path, const Uuid& wanted) const
{
    return deviceProperties(path).value("UUIDs").toStringList().contains(uuidText(wanted),
                                                                         Qt::CaseInsensitive);
}

QString BluezCentral::characteristicPath(const Uuid& peer, const std::optional<Uuid>& wantedService,
                                         const Uuid& characteristic) const
{
    const QString devicePath = pathOf(peer);
    if (devicePath.isEmpty())
        return {};
    for (auto it = objects_.begin(); it != objects_.end(); ++it) {
        const QString path = it.key().path();
        if (!path.startsWith(devicePath + "/") || !it.value().contains(gattCharacteristic))
            continue;
        const QVariantMap c = it.value().value(gattCharacteristic);
        if (c.value("UUID").toString().compare(uuidText(characteristic), Qt::CaseInsensitive))
            continue;
        if (wantedService) {
            const QString servicePath = qvariant_cast<QDBusObjectPath>(c.value("Service")).path();
            const QVariantMap s = objects_.value(QDBusObjectPath(servicePath)).value(gattService);
            if (s.value("UUID").toString().compare(uuidText(*wantedService), Qt::CaseInsensitive))
                continue;
        }
        return path;
    }
    return {};
}

std::vector<Uuid> BluezCentral::retrieve(const std::vector<Uuid>& ids)
{
    std::vector<Uuid> out;
    for (const auto& id : ids)
        if (!pathOf(id).isEmpty())
            out.push_back(id);
    return out;
}

std::vector<Uuid> BluezCentral::retrieveConnected(const Uuid& wanted)
{
    std::vector<Uuid> out;
    for (auto it = objects_.begin(); it != objects_.end(); ++it) {
        const QString path = it.key().path();
        const auto peer = peerOf(path);
        if (!peer || !it.value().contains(device) ||
            !it.value().value(device).value("Connected").toBool())
            continue;
        if (advertises(path, wanted) || hasService(*peer, wanted))
            out.push_back(*peer);
    }
    return out;
}

void BluezCentral::scan(const Uuid& wanted)
{
    if (adapterPath_.isEmpty())
        return;
    scanService_ = wanted;
    foundInScan_.clear();
    const QVariantMap filter{{"UUIDs", QStringList{uuidText(wanted)}},
                             {"Transport", QString("le")}};
    daemon_.call(adapterPath_, adapter, "SetDiscoveryFilter", {filter}, nullptr);
    if (discovering_)
        return;
    if (discoveryOn_ != adapterPath_)
        stopDiscovery();
    discovering_ = true;
    discoveryOn_ = adapterPath_;
    daemon_.call(adapterPath_, adapter, "StartDiscovery", {}, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            discovering_ = false;
    });
}

void BluezCentral::stopScan()
{
    scanService_.reset();
    discovering_ = false;
    stopDiscovery();
}

void BluezCentral::stopDiscovery()
{
    if (discoveryOn_.isEmpty())
        return;
    // Not through the daemon's calls: a move drops their replies, and this one needs none.
    daemon_.bus().asyncCall(
        QDBusMessage::createMethodCall(service, discoveryOn_, adapter, "StopDiscovery"));
    discoveryOn_.clear();
}

PeerState BluezCentral::peerState(const Uuid& peer) const
{
    const auto it = peers_.find(peer);
    if (it != peers_.end() && it->second.connecting)
        return PeerState::connecting;
    if (it != peers_.end() && it->second.disconnecting)
        return PeerState::disconnecting;
    const QString path = pathOf(peer);
    return !path.isEmpty() && deviceProperties(path).value("Connected").toBool()
               ? PeerState::connected
               : PeerState::disconnected;
}

void BluezCentral::connect(const Uuid& peer)
{
    const QString path = pathOf(peer);
    if (path.isEmpty()) {
        later([this, peer] {
            delegate_.centralDidFailToConnect(peer, std::string("unknown Bluetooth device"));
        });
        return;
    }
    peers_[peer].connecting = true;
    const bool linked = deviceProperties(path).value("Connected").toBool();
    daemon_.call(path, device, "Connect", {},
                 [this, peer, path, linked](const QDBusMessage& reply) {
                     peers_[peer].connecting = false;
                     if (reply.type() == QDBusMessage::ReplyMessage ||
                         reply.errorName() == "org.bluez.Error.AlreadyConnected") {
                         // The Connected signal may still be on its way.
                         const QDBusObjectPath key(path);
                         if (objects_.contains(key) && objects_[key].contains(device))
                             objects_[key][device]["Connected"] = true;
                         peers_[peer].ours = !linked;
                         delegate_.centralDidConnect(peer);
                     } else
                         delegate_.centralDidFailToConnect(peer, errorText(reply));
                 });
}

void BluezCentral::cancelConnection(const Uuid& peer)
{
    const QString path = pathOf(peer);
    const auto it = peers_.find(peer);
    if (path.isEmpty() || it == peers_.end() || !it->second.ours)
        return;
    it->second.ours = false;
    it->second.disconnecting = true;
    daemon_.call(path, device, "Disconnect", {},
                 [this, peer](const QDBusMessage&) { peers_[peer].disconnecting = false; });
}

void BluezCentral::discoverServices(const Uuid& peer, const Uuid&)
{
    if (deviceProperties(pathOf(peer)).value("ServicesResolved").toBool())
        later([this, peer] { delegate_.peerDidDiscoverServices(peer); });
    else
        peers_[peer].wantServices = true;
}

void BluezCentral::discoverCharacteristics(const Uuid& peer, const Uuid&, const Uuid&)
{
    if (deviceProperties(pathOf(peer)).value("ServicesResolved").toBool())
        later([this, peer] { delegate_.peerDidDiscoverCharacteristics(peer); });
    else
        peers_[peer].wantCharacteristics = true;
}

bool BluezCentral::hasService(const Uuid& peer, const Uuid& wanted) const
{
    const QString devicePath = pathOf(peer);
    if (devicePath.isEmpty())
        return false;
    for (auto it = objects_.begin(); it != objects_.end(); ++it)
        if (it.key().path().startsWith(devicePath + "/") && it.value().contains(gattService) &&
            !it.value()
                 .value(gattService)
                 .value("UUID")
                 .toString()
                 .compare(uuidText(wanted), Qt::CaseInsensitive))
            return true;
    return false;
}

bool BluezCentral::hasCharacteristic(const Uuid& peer, const Uuid& wantedService,
                                     const Uuid& characteristic) const
{
    return !characteristicPath(peer, wantedService, characteristic).isEmpty();
}

void BluezCentral::write(const Uuid& peer, const Uuid& characteristic, const Bytes& value)
{
    const QString path = characteristicPath(peer, std::nullopt, characteristic);
    if (path.isEmpty()) {
        later([this, peer, characteristic] {
            delegate_.peerDidWrite(peer, characteristic, std::string("no such characteristic"));
        });
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(value.data()), qsizetype(value.size()));
    enqueue(peer, {path,
                   gattCharacteristic,
                   "WriteValue",
                   {bytes, QVariantMap{{"type", QString("request")}}},
                   [this, peer, characteristic](const QDBusMessage& reply) {
                       delegate_.peerDidWrite(peer, characteristic, failureOf(reply));
                   }});
}

void BluezCentral::read(const Uuid& peer, const Uuid& characteristic)
{
    const QString path = characteristicPath(peer, std::nullopt, characteristic);
    if (path.isEmpty()) {
        later([this, peer, characteristic] {
            delegate_.peerDidRead(peer, characteristic, std::nullopt,
                                  std::string("no such characteristic"));
        });
        return;
    }
    enqueue(peer, {path,
                   gattCharacteristic,
                   "ReadValue",
                   {QVariantMap()},
                   [this, peer, characteristic](const QDBusMessage& reply) {
                       if (const auto failure = failureOf(reply)) {
                           delegate_.peerDidRead(peer, characteristic, std::nullopt, failure);
                           return;
                       }
                       const QByteArray value = reply.arguments().value(0).toByteArray();
                       delegate_.peerDidRead(peer, characteristic,
                                             Bytes(value.begin(), value.end()), std::nullopt);
                   }});
}

void BluezCentral::readRSSI(const Uuid& peer)
{
    const QString path = pathOf(peer);
    if (path.isEmpty()) {
        later([this, peer] {
            delegate_.peerDidReadRSSI(peer, 0, std::string("unknown Bluetooth device"));
        });
        return;
    }
    enqueue(peer, {path,
                   properties,
                   "Get",
                   {device, QString("RSSI")},
                   [this, peer](const QDBusMessage& reply) {
                       if (const auto failure = failureOf(reply)) {
                           delegate_.peerDidReadRSSI(peer, 0, failure);
                           return;
                       }
                       const QVariant value =
                           qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
                       delegate_.peerDidReadRSSI(peer, value.toLongLong(), std::nullopt);
                   }});
}

void BluezCentral::enqueue(const Uuid& peer, Call call)
{
    Peer& p = peers_[peer];
    p.queue.push_back(std::move(call));
    if (!p.busy)
        runNext(peer);
}

void BluezCentral::runNext(const Uuid& peer)
{
    Peer& p = peers_[peer];
    if (p.queue.empty()) {
        p.busy = false;
        return;
    }
    p.busy = true;
    Call call = std::move(p.queue.front());
    p.queue.pop_front();
    daemon_.call(call.path, call.interface, call.method, call.args,
                 [this, peer, done = std::move(call.done)](const QDBusMessage& reply) {
                     // The next operation goes out first: the report may queue more.
                     runNext(peer);
                     done(reply);
                 });
}

void BluezCentral::onPropertiesChanged(const QDBusMessage& message)
{
    const QString path = message.path();
    const QString interface = message.arguments().value(0).toString();
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().value(1));
    const QStringList invalidated = message.arguments().value(2).toStringList();
    const QDBusObjectPath key(path);
    if (!objects_.contains(key) || !objects_[key].contains(interface))
        return;
    const QVariantMap before = objects_[key][interface];
    QVariantMap& now = objects_[key][interface];
    for (auto it = changed.begin(); it != changed.end(); ++it)
        now[it.key()] = it.value();
    for (const auto& name : invalidated)
        now.remove(name);

    if (interface == adapter && changed.contains("Powered")) {
        if (path == adapterPath_) {
            daemon_.dropReplies();
            setState(changed.value("Powered").toBool() ? PeripheralState::poweredOn
                                                       : PeripheralState::poweredOff);
        }
        // Which adapter is the one to use may have changed with it.
        refresh();
    } else if (interface == device) {
        deviceChanged(path, before);
    }
}

void BluezCentral::deviceChanged(const QString& path, const QVariantMap& before)
{
    const auto peer = peerOf(path);
    if (!peer)
        return;
    const QVariantMap now = deviceProperties(path);
    const bool wasConnected = before.value("Connected").toBool();
    const bool connected = now.value("Connected").toBool();
    const bool wasResolved = before.value("ServicesResolved").toBool();
    const bool resolved = now.value("ServicesResolved").toBool();

    if (wasConnected && !connected) {
        // Operations not yet sent are void; the one in flight gets bluetoothd's error.
        auto it = peers_.find(*peer);
        if (it != peers_.end()) {
            it->second.queue.clear();
            it->second.wantServices = it->second.wantCharacteristics = false;
            it->second.ours = it->second.disconnecting = false;
        }
        delegate_.centralDidDisconnect(*peer);
        return;
    }
    if (connected && wasResolved && !resolved) {
        delegate_.peerDidModifyServices(*peer);
    } else if (connected && !wasResolved && resolved) {
        Peer& p = peers_[*peer];
        const bool services = std::exchange(p.wantServices, false);
        const bool characteristics = std::exchange(p.wantCharacteristics, false);
        if (services)
            delegate_.peerDidDiscoverServices(*peer);
        if (characteristics)
            delegate_.peerDidDiscoverCharacteristics(*peer);
    }
    maybeDiscovered(path);
}

void BluezCentral::maybeDiscovered(const QString& path)
{
    const auto peer = peerOf(path);
    if (!scanService_ || !peer || !advertises(path, *scanService_) ||
        !foundInScan_.insert(*peer).second)
        return;
    delegate_.centralDidDiscover(*peer);
}

void BluezCentral::onInterfacesAdded(const QDBusMessage& message)
{
    const QDBusObjectPath path = qvariant_cast<QDBusObjectPath>(message.arguments().value(0));
    const InterfaceMap added = qdbus_cast<InterfaceMap>(message.arguments().value(1));
    InterfaceMap& interfaces = objects_[path];
    for (auto it = added.begin(); it != added.end(); ++it)
        interfaces[it.key()] = it.value();
    if (added.contains(adapter))
        refresh();
    else if (added.contains(device))
        maybeDiscovered(path.path());
}

void BluezCentral::onInterfacesRemoved(const QDBusMessage& message)
{
    const QDBusObjectPath path = qvariant_cast<QDBusObjectPath>(message.arguments().value(0));
    const QStringList removed = message.arguments().value(1).toStringList();
    if (!objects_.contains(path))
        return;
    for (const auto& interface : removed)
        objects_[path].remove(interface);
    if (objects_[path].isEmpty())
        objects_.remove(path);
    if (removed.contains(adapter))
        refresh();
}

} // namespace

std::unique_ptr<BluetoothCentral> makeBluezCentral(CentralDelegate& delegate,
                                                   const BluezPlaces& places)
{
    return std::make_unique<BluezCentral>(delegate, places);
}

} // namespace kestran

#include "bluez_central.moc"
