#pragma once

#include "base/bytes.h"
#include "platform/bluetooth/peripheral.h"

#include <vector>

namespace kestran {

// The value of one write batch: the pieces for the first piece's characteristic, joined in
// offset order (delivery order among equal offsets); pieces without a value add nothing.
Bytes joinWrites(const std::vector<AttRequest>& requests);

} // namespace kestran
