#pragma once

#include "platform/bluetooth/bluez_peripheral.h"
#include "platform/bluetooth/central.h"

#include <memory>

namespace kestran {

// The central on bluetoothd over D-Bus, through the adapter the peripheral uses too
// (bluez::chooseAdapter), moving with it. Devices are the adapter's Device1 objects, named with
// the same identifiers the peripheral gives its centrals. A scan is LE discovery filtered by the
// service; connecting resolves every service at once, so discovery of services and
// characteristics only waits for ServicesResolved. Writes, reads and signal-strength reads go to
// each device one after the other. The signal strength is the device's RSSI property, which
// bluetoothd keeps from advertisements; without one the read fails.
// Needs a running Qt event loop on the main thread.
std::unique_ptr<BluetoothCentral> makeBluezCentral(CentralDelegate& delegate,
                                                   const BluezPlaces& places = {});

} // namespace kestran
