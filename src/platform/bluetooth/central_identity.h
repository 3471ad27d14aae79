#pragma once

#include "base/uuid.h"

#include <string>
#include <string_view>

namespace kestran {

// The identifier of a peer device as seen through one adapter: a name-based (version 5) UUID of
// both Bluetooth addresses, the same in every run.
Uuid centralIdentifier(std::string_view adapterAddress, std::string_view peerAddress);

// "AA:BB:CC:DD:EE:FF" from a BlueZ device path ".../hci0/dev_AA_BB_CC_DD_EE_FF"; empty when the
// path has no such last element.
std::string peerAddressOfDevicePath(std::string_view path);

} // namespace kestran
