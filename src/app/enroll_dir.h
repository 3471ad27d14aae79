#pragma once

#include <array>
#include <optional>
#include <string>

namespace kestran {

// The four head-turn directions, in the enrollment's order; the raw value indexes an
// appearance's turn peaks.
enum class EnrollDir { up = 0, right = 1, down = 2, left = 3 };

inline constexpr std::array<EnrollDir, 4> allEnrollDirs{EnrollDir::up, EnrollDir::right,
                                                        EnrollDir::down, EnrollDir::left};

std::optional<EnrollDir> enrollDirFromRaw(int raw);
inline int rawValue(EnrollDir d)
{
    return static_cast<int>(d);
}

// Localised texts: the word for log lines and reasons, the short order on the badge, the long
// explanation of the enrollment.
std::string title(EnrollDir d);
std::string command(EnrollDir d);
std::string instruction(EnrollDir d);

} // namespace kestran
