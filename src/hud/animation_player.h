#pragma once

#include "unlock/lock_screen_display.h"

#include <memory>

namespace kestran {

class AppSettings;
class HudPanel;
class HudPanelFactory;
class MainQueue;

// Plays one result animation in a floating click-through panel and closes it when it has run;
// used after an unlock when the status panel could not show above the lock screen, and by the
// animation tab's previews. Main thread only.
class AnimationPlayer final : public ResultPlayer {
public:
    AnimationPlayer(MainQueue& main, AppSettings& settings, HudPanelFactory& panels);
    AnimationPlayer(const AnimationPlayer&) = delete;
    AnimationPlayer& operator=(const AnimationPlayer&) = delete;

    static AnimationPlayer& shared();

    // No style plays the one chosen in the settings at the moment of the call.
    void play(bool success, std::optional<int> style) override;

    bool playing() const { return panel_ != nullptr; }

private:
    MainQueue& main_;
    AppSettings& settings_;
    HudPanelFactory& panels_;
    std::shared_ptr<HudPanel> panel_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestran
