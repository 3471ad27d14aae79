#pragma once

#include "hud/compositor_lock.h"
#include "hud/lock_hud_model.h"
#include "platform/loop/main_queue.h"
#include "unlock/lock_screen_display.h"

#include <memory>

namespace kestran {

class AppSettings;
class Clock;
class HudPanel;
class HudPanelFactory;
class Log;
class Session;
class SkyLight;

// The status panel above the lock screen during an unlock attempt: scanning, the head-turn badge,
// the result and a message line. Every call posts its work to the main queue. Behind a lock
// screen the compositor draws over every window no panel is made, and one already there goes
// when such a lock is known: a result then calls back at once, as without a screen.
class LockScreenHUD final : public LockScreenDisplay {
public:
    struct Services {
        MainQueue& main;
        Clock& clock;
        AppSettings& settings;
        Log& log;
        HudPanelFactory& panels;
        SkyLight& lift;
        // Whose lock screen is up; none: one a panel can show above.
        Session* session = nullptr;
        LockScreenDesktop desktop = LockScreenDesktop::ofThisSession();
    };

    explicit LockScreenHUD(Services services);
    ~LockScreenHUD() override;
    LockScreenHUD(const LockScreenHUD&) = delete;
    LockScreenHUD& operator=(const LockScreenHUD&) = delete;

    static LockScreenHUD& shared();

    void showScanning() override;
    void showResult(bool success, std::function<void()> then) override;
    void showMessage(const std::string& text, double hideAfterSeconds = 3) override;
    void setMessage(const std::optional<std::string>& text) override;
    void showChallenge(EnrollDir direction) override;
    void hide() override;
    bool lifted() const override { return lifted_; }

private:
    // Runs `work` one main-queue turn later while this owner still exists.
    void later(std::function<void()> work);
    bool makePanel();
    void scheduleHide(double after);
    // No panel can be seen now; told in the log once per such lock.
    bool behindCompositorLock();
    void compositorLockChanged(bool holds);

    Services s_;
    std::unique_ptr<CompositorLock> compositorLock_;
    bool toldBehind_ = false;
    ScopedConnection compositorWatch_;
    std::unique_ptr<HudPanel> panel_;
    LockHUDModel model_;
    Cancellable hideWork_;
    bool lifted_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestran
