#pragma once

#include "platform/bluetooth/peripheral.h"

#include <memory>
#include <string>

namespace kestran {

// Where the BlueZ backend looks: empty means the system bus.
struct BluezPlaces {
    std::string systemBus;
};

// The peripheral on bluetoothd over D-Bus: our service tree registered with GattManager1 and an
// advertisement with LEAdvertisingManager1 of the adapter that bluez::chooseAdapter picks (the
// central picks the same one). The adapter's Powered property and bluetoothd's presence on the
// bus make the state (a restart of the daemon, or a move to another adapter, counts as
// resetting). Registrations that bluetoothd keeps over a power cycle are withdrawn before they
// are made again. BlueZ never notifies single devices: every notification reaches every
// subscriber of its characteristic, each device's copy cut to its own MTU. Where bluetoothd
// takes a notification socket (AcquireNotify) the first subscribing device is named with its
// MTU, and the socket's closing is the last one going; where it calls StartNotify instead,
// subscribers are counted, each one anonymous. Reads and writes carry the device they come from;
// the pieces of a long write are handed on as one batch.
// Needs a running Qt event loop on the main thread.
std::unique_ptr<Peripheral> makeBluezPeripheral(PeripheralDelegate& delegate,
                                                const BluezPlaces& places = {});

} // namespace kestran
