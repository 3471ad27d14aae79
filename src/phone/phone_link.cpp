#include "phone/phone_link.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/log.h"
#include "phone/kestran_ble.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/timer.h"
#include "platform/session/session.h"

#include <algorithm>
#include <utility>

namespace kestran {

namespace {

constexpr double kWatchdogInterval = 30;
constexpr double kPresenceInterval = 5;
constexpr double kWakeDelay = 2;
constexpr double kDiagInterval = 60;
// A request notification is about 102 bytes; a smaller maximum cannot carry it.
constexpr std::size_t kSmallUpdateLength = 119;

GattCharacteristic characteristic(const KestranBLE::Characteristic& c)
{
    return {c.uuid, c.properties, c.permissions};
}

// One entry per central: the newest object for an identifier goes to the end.
void addSubscriber(std::vector<Central>& list, const Central& central)
{
    std::erase_if(list, [&](const Central& c) { return c.identifier == central.identifier; });
    list.push_back(central);
}

void removeSubscriber(std::vector<Central>& list, const Central& central)
{
    std::erase_if(list, [&](const Central& c) { return c.identifier == central.identifier; });
}

} // namespace

PhoneLink::PhoneLink(Services services)
    : status(&willChange, LS("Bluetooth не запущен")), s_(std::move(services))
{
    loadPhones(true);
}

PhoneLink::~PhoneLink() = default;

double PhoneLink::now() const
{
    return s_.clock.uptime();
}

void PhoneLink::log(const std::string& line)
{
    s_.log.add(line);
}

void PhoneLink::logLimited(const std::string& kind, const std::string& line)
{
    const auto [entry, first] = limited_.try_emplace(kind);
    Limited& limited = entry->second;
    if (!first && now() - limited.at < kDiagInterval) {
        ++limited.dropped;
        return;
    }
    limited.at = now();
    if (limited.dropped == 0) {
        log(line);
        return;
    }
    log(line + L(" (не записано таких же строк: %@)", std::exchange(limited.dropped, 0)));
}

void PhoneLink::diag(const std::string& text)
{
    logLimited(L("IPHONE: %@", text));
}

std::string PhoneLink::macName() const
{
    std::string name = s_.hostName ? s_.hostName() : std::string();
    // The phones show this name; without a host name they show the system's.
    return name.empty() ? "Linux" : name;
}

void PhoneLink::start()
{
    if (pm_)
        return;
    pm_ = s_.makePeripheral(*this);
    presence_.startProbe();
    std::weak_ptr<int> alive = alive_;
    wakeWatch_ = s_.session.systemWoke.connect([this, alive] {
        s_.main.postAfter(kWakeDelay, [this, alive] {
            if (alive.lock())
                ensureAdvertising(L("пробуждение системы"));
        });
    });
    watchdog_ = std::make_unique<Timer>(
        s_.main, kWatchdogInterval, [this] { ensureAdvertising(L("проверка")); }, alive_);
    presenceTimer_ = std::make_unique<Timer>(
        s_.main, kPresenceInterval, [this] { presence_.tick(); }, alive_);
}

void PhoneLink::addService()
{
    pm_->removeAllServices();
    pm_->addService(GattService{
        KestranBLE::service,
        true,
        {characteristic(KestranBLE::infoCharacteristic),
         characteristic(KestranBLE::requestCharacteristic),
         characteristic(KestranBLE::responseCharacteristic),
         characteristic(KestranBLE::pairCharacteristic),
         characteristic(KestranBLE::presenceCharacteristic)},
    });
    serviceAdded_ = true;
}

void PhoneLink::advertise()
{
    if (pm_)
        pm_->startAdvertising(Advertisement{{KestranBLE::service}, "KESTRAN"});
}

bool PhoneLink::bluetoothOn() const
{
    return pm_ && pm_->state() == PeripheralState::poweredOn;
}

void PhoneLink::ensureAdvertising(const std::string& reason)
{
    if (!pm_ || pm_->state() != PeripheralState::poweredOn)
        return;
    if (!serviceAdded_) {
        addService();
    } else if (!pm_->isAdvertising()) {
        log(L("IPHONE: реклама Bluetooth не шла (%@) — запускаю снова", reason));
        advertise();
    }
}

void PhoneLink::peripheralDidUpdateState(PeripheralState state)
{
    switch (state) {
    case PeripheralState::resetting:
    case PeripheralState::poweredOff:
    case PeripheralState::serviceMissing:
    case PeripheralState::busUnreachable:
        status = state == PeripheralState::serviceMissing ? LS("Служба Bluetooth не запущена")
                 : state == PeripheralState::busUnreachable ? LS("Системная шина D-Bus недоступна")
                                                            : LS("Bluetooth выключен");
        serviceAdded_ = false;
        reqSubs_.clear();
        pairSubs_.clear();
        nearSubs_.clear();
        subscribers = 0;
        break;
    case PeripheralState::unsupported: // BlueZ lists no adapter
        status = LS("Адаптер Bluetooth не найден");
        break;
    case PeripheralState::unauthorized:
        status = LS("Нет разрешения на Bluetooth");
        break;
    case PeripheralState::poweredOn:
        status = LS("Bluetooth включён");
        if (!serviceAdded_)
            addService();
        else if (!pm_->isAdvertising())
            advertise();
        break;
    default:
        status = LS("Bluetooth: состояние %@", static_cast<int>(state));
        break;
    }
}

void PhoneLink::peripheralDidAddService(const std::optional<std::string>& error)
{
    if (error) {
        log(L("IPHONE: сервис не добавлен: %@", *error));
        // Not added after all: the watchdog adds it again.
        serviceAdded_ = false;
        return;
    }
    advertise();
}

void PhoneLink::peripheralDidStartAdvertising(const std::optional<std::string>& error)
{
    if (error) {
        log(L("IPHONE: реклама не запущена: %@", *error));
        return;
    }
    status = LS("Ждёт iPhone по Bluetooth");
    log(L("IPHONE: Bluetooth-реклама запущена"));
}

void PhoneLink::peripheralCentralDidSubscribe(const Central& central, const Uuid& characteristic)
{
    if (characteristic == KestranBLE::request) {
        addSubscriber(reqSubs_, central);
        request_.phoneSubscribed();
        // Only this phone gets a shortened copy: every value goes out whole to the others.
        if (central.maximumUpdateValueLength <= kSmallUpdateLength)
            logLimited("small MTU", L("IPHONE: маленький MTU %@ — запрос может не влезть",
                                      central.maximumUpdateValueLength));
    }
    logLimited(L("IPHONE: телефон подписался на %@",
                 characteristic == KestranBLE::pair ? L("привязку") : L("запросы")));
    if (characteristic == KestranBLE::presence)
        addSubscriber(nearSubs_, central);
    if (characteristic == KestranBLE::pair)
        addSubscriber(pairSubs_, central);
    updateSubscriberStatus();
}

void PhoneLink::peripheralCentralDidUnsubscribe(const Central& central, const Uuid& characteristic)
{
    if (characteristic == KestranBLE::request)
        removeSubscriber(reqSubs_, central);
    else if (characteristic == KestranBLE::pair)
        removeSubscriber(pairSubs_, central);
    else if (characteristic == KestranBLE::presence)
        removeSubscriber(nearSubs_, central);
    updateSubscriberStatus();
}

bool PhoneLink::canRequest() const
{
    const auto on = active();
    return !reqSubs_.empty() &&
           std::any_of(on.begin(), on.end(), [](const PairedPhone& p) { return p.isIPhone(); });
}

void PhoneLink::requestUnlock(double timeout, UnlockDone done)
{
    request_.request(timeout, std::move(done));
}

void PhoneLink::cancelRequest()
{
    request_.cancel();
}

bool PhoneLink::isNear() const
{
    return presence_.isNear();
}

void PhoneLink::checkNear(double timeout, NearDone done)
{
    presence_.checkNear(timeout, std::move(done));
}

void PhoneLink::testNear(std::function<void(const std::map<Uuid, std::int64_t>&)> done)
{
    presence_.testNear(std::move(done));
}

void PhoneLink::updateSubscriberStatus()
{
    subscribers = static_cast<std::int64_t>(reqSubs_.size());
    status = reqSubs_.empty() ? LS("Ждёт iPhone по Bluetooth") : LS("iPhone на связи");
}

} // namespace kestran
