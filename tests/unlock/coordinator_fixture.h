#pragma once

#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/log.h"
#include "platform/defaults/user_defaults.h"
#include "support/app_world.h"
#include "support/coordinator_world.h"
#include "support/log_texts.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"
#include "unlock/coordinator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestran {

// A coordinator on fakes and virtual time, started, with the screen unlocked and the automatic
// search switched off unless a test turns it on.
class CoordinatorFixture : public ::testing::Test, public AppWorld, public CoordinatorWorld {
public:
    CoordinatorFixture() : CoordinatorWorld(loop)
    {
        settings.autoScan = 0;
        settings.autoScanBattery = 0;
        settings.mode = UnlockMode::camera;
    }

    void SetUp() override { startCoordinator(); }

    void startCoordinator()
    {
        coordinator = std::make_unique<Coordinator>(services(loop, loop, log, settings));
        coordinator->start();
        newLog();
    }

    // The log lines written since the last call, without their time stamps.
    std::vector<std::string> newLog()
    {
        loop.runUntilIdle();
        return newLogTexts(log, seenLines_);
    }

    // Locks the screen and waits until triggers are well past the monitor's own gate.
    void lockScreen()
    {
        lock.lock();
        loop.advance(2.0);
    }

    void press() { lock.trigger("клавиша"); }

    std::vector<std::string> takeCalls()
    {
        auto calls = std::move(display.calls);
        display.calls.clear();
        return calls;
    }
    std::vector<std::string> takeSounds()
    {
        auto played = std::move(sounds.played);
        sounds.played.clear();
        return played;
    }

    std::unique_ptr<Coordinator> coordinator;

private:
    std::size_t seenLines_ = 0;
};

inline const FaceOutcome kNotRecognised{FaceOutcome::Kind::notRecognised, "лицо не совпало"};
inline const FaceOutcome kNobody{FaceOutcome::Kind::noFace, "лицо не найдено"};
inline const FaceOutcome kNoCamera{FaceOutcome::Kind::cameraUnavailable, "камера недоступна"};

} // namespace kestran
