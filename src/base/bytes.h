#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The bytes as lower-case hexadecimal digits, two a byte.
std::string hexText(const std::uint8_t* data, std::size_t size);

// Overwrites a buffer that held a secret in a way the optimiser may not drop.
void wipe(void* data, std::size_t size);
inline void wipe(std::string& s) { wipe(s.data(), s.size()); s.clear(); }
inline void wipe(Bytes& b) { wipe(b.data(), b.size()); b.clear(); }

} // namespace kestran
