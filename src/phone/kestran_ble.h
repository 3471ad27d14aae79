#pragma once

#include "base/uuid.h"

#include <cstddef>
#include <cstdint>

namespace kestran::KestranBLE {

// The computer's own GATT service and its characteristics.
inline constexpr Uuid service = Uuid::parse("5A1CE7B0-0001-4F6E-9F0E-5A1CE7B00001").value();
inline constexpr Uuid info = Uuid::parse("5A1CE7B0-0002-4F6E-9F0E-5A1CE7B00001").value();
inline constexpr Uuid request = Uuid::parse("5A1CE7B0-0003-4F6E-9F0E-5A1CE7B00001").value();
inline constexpr Uuid response = Uuid::parse("5A1CE7B0-0004-4F6E-9F0E-5A1CE7B00001").value();
inline constexpr Uuid pair = Uuid::parse("5A1CE7B0-0005-4F6E-9F0E-5A1CE7B00001").value();
inline constexpr Uuid presence = Uuid::parse("5A1CE7B0-0006-4F6E-9F0E-5A1CE7B00001").value();

// The phone's service, which the computer reads as a central.
inline constexpr Uuid phoneService = Uuid::parse("5A1CE7B0-0101-4F6E-9F0E-5A1CE7B00001").value();
inline constexpr Uuid phoneNear = Uuid::parse("5A1CE7B0-0102-4F6E-9F0E-5A1CE7B00001").value();

// The longest value an attribute can carry, and so the longest notification that goes out whole.
inline constexpr std::size_t maximumValueLength = 512;

// Bluetooth attribute flags.
inline constexpr std::uint8_t propertyRead = 0x02;
inline constexpr std::uint8_t propertyWrite = 0x08;
inline constexpr std::uint8_t propertyNotify = 0x10;
inline constexpr std::uint8_t permissionReadable = 0x01;
inline constexpr std::uint8_t permissionWriteable = 0x02;

// Properties and permissions of each characteristic of the computer's service.
struct Characteristic {
    Uuid uuid;
    std::uint8_t properties;
    std::uint8_t permissions;
};
inline constexpr Characteristic infoCharacteristic{info, propertyRead, permissionReadable};
inline constexpr Characteristic requestCharacteristic{request, propertyRead | propertyNotify,
                                                      permissionReadable};
inline constexpr Characteristic responseCharacteristic{response, propertyWrite,
                                                       permissionWriteable};
inline constexpr Characteristic pairCharacteristic{pair, propertyWrite | propertyNotify,
                                                   permissionWriteable};
inline constexpr Characteristic presenceCharacteristic{presence, propertyWrite | propertyNotify,
                                                       permissionWriteable};

// Lifetimes in seconds.
inline constexpr double nearProofLifetime = 10; // a near proof after its ping
inline constexpr double requestLifetime = 30;   // an unlock answer after its request
inline constexpr double pairingLifetime = 300;  // an open pairing code

} // namespace kestran::KestranBLE
