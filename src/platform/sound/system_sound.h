#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kestran {

// Short event sounds by their macOS names ("Tink", "Pop", "Basso", "Funk"), played at a volume
// from 0 to 1 without waiting for them to end. A name without a sound plays nothing.
class SystemSound {
public:
    virtual ~SystemSound() = default;
    virtual void play(const std::string& name, double volume) = 0;
};

// The desktop's sound theme through libcanberra.
std::unique_ptr<SystemSound> makeCanberraSound();

// The freedesktop sound-theme event closest to a macOS sound name; none for other names.
std::optional<std::string> themeEventFor(const std::string& name);

// A volume from 0 to 1 as a gain in decibels; none when nothing should be heard.
std::optional<double> volumeDecibels(double volume);

} // namespace kestran
