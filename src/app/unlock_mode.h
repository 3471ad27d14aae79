#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// Which proofs an attempt runs. Stored as its raw text.
enum class UnlockMode { both, camera, phone, near };

namespace UnlockModes {
inline constexpr std::array<UnlockMode, 4> allCases{UnlockMode::both, UnlockMode::camera,
                                                    UnlockMode::phone, UnlockMode::near};
std::string rawValue(UnlockMode m);
inline std::string id(UnlockMode m) { return rawValue(m); }
// Exact match, case included; any other text is none.
std::optional<UnlockMode> fromRaw(std::string_view raw);
std::string title(UnlockMode m);
bool usesCamera(UnlockMode m);
bool usesPhone(UnlockMode m);
} // namespace UnlockModes

} // namespace kestran
