#pragma once

#include "unlock/lock_screen_display.h"

#include <functional>
#include <string>
#include <vector>

namespace kestran {

// Records every panel call as a short text; result callbacks wait for the test to run them.
class FakeLockScreenDisplay final : public LockScreenDisplay {
public:
    std::vector<std::string> calls;
    std::vector<std::function<void()>> resultCallbacks;
    bool isLifted = false;

    void showScanning() override { calls.push_back("showScanning"); }
    void showResult(bool success, std::function<void()> then) override
    {
        calls.push_back(success ? "showResult(success)" : "showResult(failure)");
        if (then)
            resultCallbacks.push_back(std::move(then));
    }
    void showMessage(const std::string& text, double hideAfter) override
    {
        calls.push_back("showMessage(" + text + ", " + std::to_string(int(hideAfter)) + ")");
    }
    void setMessage(const std::optional<std::string>& text) override
    {
        calls.push_back("setMessage(" + text.value_or("none") + ")");
    }
    void showChallenge(EnrollDir direction) override
    {
        calls.push_back("showChallenge(" + std::to_string(int(direction)) + ")");
    }
    void hide() override { calls.push_back("hide"); }
    bool lifted() const override { return isLifted; }

    // Runs the oldest waiting result callback, as the panel does when its animation ends.
    void finishResult()
    {
        auto then = std::move(resultCallbacks.front());
        resultCallbacks.erase(resultCallbacks.begin());
        then();
    }
};

class FakeResultPlayer final : public ResultPlayer {
public:
    std::vector<bool> played;
    void play(bool success, std::optional<int>) override { played.push_back(success); }
};

} // namespace kestran
