#pragma once

#include "app/enroll_dir.h"

#include <functional>
#include <optional>
#include <string>

namespace kestran {

// The status panel above the lock screen. Every call does its work on the main queue, so its
// effects and callbacks come at least one turn later, in call order.
class LockScreenDisplay {
public:
    virtual ~LockScreenDisplay() = default;
    virtual void showScanning() = 0;
    // `then` comes after the success animation (1.25 s), at once without a panel; never in the
    // turn of the call.
    virtual void showResult(bool success, std::function<void()> then) = 0;
    virtual void showMessage(const std::string& text, double hideAfterSeconds = 3) = 0;
    virtual void setMessage(const std::optional<std::string>& text) = 0;
    virtual void showChallenge(EnrollDir direction) = 0;
    virtual void hide() = 0;
    // The last panel made was lifted above the lock screen.
    virtual bool lifted() const = 0;
};

// Plays the result animation after an unlock, when the panel could not be seen on the lock screen.
class ResultPlayer {
public:
    virtual ~ResultPlayer() = default;
    // No style means the chosen one.
    virtual void play(bool success, std::optional<int> style) = 0;
};

} // namespace kestran
