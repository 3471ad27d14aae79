#include "platform/sound/system_sound.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kestran {

std::optional<std::string> themeEventFor(const std::string& name)
{
    static const std::map<std::string, std::string> events{
        {"Tink", "audio-volume-change"}, // a short tick: an attempt begins
        {"Pop", "message-new-instant"},  // the head-turn challenge
        {"Basso", "dialog-error"},       // a counted failure
        {"Funk", "dialog-warning"},      // the check could not run
    };
    const auto found = events.find(name);
    if (found == events.end())
        return std::nullopt;
    return found->second;
}

std::optional<double> volumeDecibels(double volume)
{
    if (!(volume > 0))
        return std::nullopt;
    return 20 * std::log10(std::min(volume, 1.0));
}

} // namespace kestran
