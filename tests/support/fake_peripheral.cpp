#include "fake_peripheral.h"

#include <memory>

namespace kestran {

void FakePeripheral::removeAllServices()
{
    calls.push_back("removeAllServices");
    service.reset();
}

void FakePeripheral::addService(const GattService& added)
{
    calls.push_back("addService");
    service = added;
    main_.post([this, error = addError] { delegate_.peripheralDidAddService(error); });
}

void FakePeripheral::startAdvertising(const Advertisement& ad)
{
    calls.push_back("startAdvertising");
    advertisement = ad;
    main_.post([this, error = advertiseError] {
        advertising = !error;
        delegate_.peripheralDidStartAdvertising(error);
    });
}

bool FakePeripheral::updateValue(const Bytes& value, const Uuid& characteristic,
                                 const std::optional<std::vector<Central>>& centrals)
{
    if (refuseUpdates > 0) {
        --refuseUpdates;
        refused.push_back({value, characteristic, centrals});
        return false;
    }
    notifications.push_back({value, characteristic, centrals});
    return true;
}

void FakePeripheral::respond(const AttRequest&, AttResult result, const Bytes& value)
{
    answers_.push_back({result, value});
    if (onRespond)
        onRespond(answers_.back());
}

void FakePeripheral::report(PeripheralState state)
{
    state_ = state;
    if (state != PeripheralState::poweredOn)
        advertising = false;
    delegate_.peripheralDidUpdateState(state);
}

void FakePeripheral::subscribe(const Central& central, const Uuid& characteristic)
{
    delegate_.peripheralCentralDidSubscribe(central, characteristic);
}

void FakePeripheral::unsubscribe(const Central& central, const Uuid& characteristic)
{
    delegate_.peripheralCentralDidUnsubscribe(central, characteristic);
}

std::vector<FakePeripheral::Response>
FakePeripheral::read(const Central& central, const Uuid& characteristic, std::size_t offset)
{
    answers_.clear();
    delegate_.peripheralDidReceiveRead(AttRequest{nextId_++, central, characteristic, offset, {}});
    return std::move(answers_);
}

std::vector<FakePeripheral::Response> FakePeripheral::write(const std::vector<AttRequest>& pieces)
{
    answers_.clear();
    delegate_.peripheralDidReceiveWrite(pieces);
    return std::move(answers_);
}

std::vector<FakePeripheral::Response>
FakePeripheral::write(const Central& central, const Uuid& characteristic, const Bytes& value)
{
    return write({AttRequest{nextId_++, central, characteristic, 0, value}});
}

PeripheralFactory FakeBluetooth::factory()
{
    return [this](PeripheralDelegate& delegate) {
        auto made = std::make_unique<FakePeripheral>(delegate, main);
        peripheral = made.get();
        ++count;
        return made;
    };
}

} // namespace kestran
