#pragma once

#include "base/signal.h"
#include "hud/lock_hud_model.h"

#include <QVariantAnimation>
#include <QWidget>

#include <vector>

class QGraphicsOpacityEffect;

namespace kestran {

class AppSettings;
class ChallengeBadge;
class Clock;
class LiveHUD;
class MessageLine;
class MotionPreference;

// The status panel's 260-point view: the animation of the model's phase, the head-turn badge
// over a dimmed scan, and the message line near the lower edge. It follows every change of the
// model and of the chosen style; the desktop's reduce-motion wish is read at each new animation.
class LockHUDView : public QWidget {
public:
    LockHUDView(LockHUDModel& model, AppSettings& settings, const MotionPreference& motion,
                const Clock& clock, QWidget* parent = nullptr);

    LiveHUD* animation() const { return live_; }
    ChallengeBadge* badge() const { return badge_; }
    MessageLine* messageLine() const { return message_; }
    // The scan's opacity under the badge.
    double animationOpacity() const;

private:
    void rebuildContent();
    void followChallenge();
    void followMessage();
    void setBadgePresence(double presence);
    void placeMessage();

    LockHUDModel& model_;
    AppSettings& settings_;
    const MotionPreference& motion_;
    const Clock& clock_;
    LiveHUD* live_ = nullptr;
    QGraphicsOpacityEffect* dim_ = nullptr;
    ChallengeBadge* badge_;
    MessageLine* message_;
    double badgePresence_ = 0;
    QVariantAnimation* badgeSpring_;
    QVariantAnimation* messageFade_;
    std::vector<ScopedConnection> connections_;
};

} // namespace kestran
