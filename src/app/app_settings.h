#pragma once

#include "app/unlock_mode.h"
#include "base/signal.h"
#include "base/uuid.h"
#include "hud/model/anim_palette.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestran {

class UserDefaults;

// Every user setting, read once from the user defaults and written back on each assignment.
// Assignments happen on the main thread.
class AppSettings {
public:
    using LogLine = std::function<void(const std::string&)>;

    // A settings file that could not be read, and the first write that failed, are said once
    // with `log` (the application log when none is given); the first also on stderr.
    explicit AppSettings(UserDefaults& defaults, LogLine log = nullptr);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The program's, as its owner made it.
    static AppSettings& shared();

    // Opaque: without the macOS blur beneath, a see-through window is the user's choice.
    static constexpr double defaultBg = 1.0;
    static constexpr double defaultCard = 0.29;

    Signal<> willChange;

    Published<UnlockMode> mode;
    Published<std::int64_t> animationStyle;
    Published<double> scanWindow;
    Published<std::int64_t> maxAttempts;
    Published<bool> strictLiveness;
    Published<double> matchStrictness;
    Published<bool> paused;
    Published<bool> showMenuBarIcon;
    Published<bool> showInDock;
    Published<bool> showAnimation;
    Published<bool> sounds;
    Published<std::int64_t> autoScan;
    Published<std::int64_t> autoScanBattery;
    Published<bool> economy;
    Published<bool> headChallenge;
    Published<double> turnStrictness;
    Published<bool> nearUnlock;
    Published<bool> nearKeepAwake;
    Published<std::int64_t> nearRSSI;
    Published<std::int64_t> expireHours;
    Published<std::int64_t> theme;
    Published<double> bgOpacity;
    Published<double> cardOpacity;
    Published<std::int64_t> textTone;
    Published<std::int64_t> accentIndex;
    Published<std::vector<double>> accentRGB;
    Published<AnimPalette> palette;

    const Uuid& macID() const { return macID_; }

    // `turnStrictness` for the face queues, which read it off the main thread.
    double turnStrictnessAnyThread() const { return turnStrictnessCopy_.load(); }

private:
    Uuid macID_;
    std::atomic<double> turnStrictnessCopy_;
};

// What the user is told about a settings file that could not be read; none when it was read.
std::optional<std::string> settingsFileProblemText(const UserDefaults& defaults);

// The 14 choices of the automatic search time, titles in the current language.
std::vector<std::pair<std::int64_t, std::string>> autoScanChoices();

} // namespace kestran
