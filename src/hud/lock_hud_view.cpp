#include "hud/lock_hud_view.h"

#include "app/app_settings.h"
#include "hud/challenge_badge.h"
#include "hud/hud_content.h"
#include "hud/hud_panels.h"
#include "hud/live_hud.h"
#include "hud/message_line.h"
#include "platform/motion/motion_preference.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace kestran {
namespace {

constexpr double kDimmedScan = 0.45;
constexpr double kMessageBottomGap = 6;
constexpr int kMessageFadeMs = 200;

// A spring of 0.3 s response and 0.7 damping fraction, starting at rest; its motion has died
// away after kSpringMs.
constexpr int kSpringMs = 600;
qreal springCurve(qreal progress)
{
    if (progress >= 1)
        return 1;
    const double t = progress * kSpringMs / 1000.0;
    const double omega = 2 * M_PI / 0.3, zeta = 0.7;
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) *
                   (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

} // namespace

LockHUDView::LockHUDView(LockHUDModel& model, AppSettings& settings, const MotionPreference& motion,
                         const Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings), motion_(motion), clock_(clock),
      badge_(new ChallengeBadge(model.challenge.get().value_or(EnrollDir::up), this)),
      message_(new MessageLine(HUDContent::kViewSize, this)),
      badgeSpring_(new QVariantAnimation(this)), messageFade_(new QVariantAnimation(this))
{
    setFixedSize(int(HUDContent::kViewSize), int(HUDContent::kViewSize));
    setAttribute(Qt::WA_TransparentForMouseEvents);

    badgeSpring_->setDuration(kSpringMs);
    QEasingCurve spring;
    spring.setCustomType(&springCurve);
    badgeSpring_->setEasingCurve(spring);
    connect(badgeSpring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setBadgePresence(v.toDouble()); });
    messageFade_->setDuration(kMessageFadeMs);
    messageFade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(messageFade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { message_->setOpacity(v.toDouble()); });

    rebuildContent();
    badgePresence_ = model_.challenge.get() ? 1 : 0;
    setBadgePresence(badgePresence_);
    if (model_.message.get()) {
        message_->setText(QString::fromStdString(*model_.message.get()));
        message_->setOpacity(1);
    }
    placeMessage();

    connections_.emplace_back(model_.phase.changed.connect([this](auto&) { rebuildContent(); }));
    connections_.emplace_back(model_.start.changed.connect([this](auto&) { rebuildContent(); }));
    connections_.emplace_back(
        settings_.animationStyle.changed.connect([this](auto&) { rebuildContent(); }));
    connections_.emplace_back(
        model_.challenge.changed.connect([this](auto&) { followChallenge(); }));
    connections_.emplace_back(model_.message.changed.connect([this](auto&) { followMessage(); }));
}

double LockHUDView::animationOpacity() const
{
    return dim_ ? dim_->opacity() : 1;
}

void LockHUDView::rebuildContent()
{
    delete live_;
    const bool reduceMotion = motion_.reduceMotion();
    const auto phase = model_.phase.get();
    if (phase == LockHUDModel::Phase::scanning)
        live_ = new LiveHUD(model_.start, false, 3, reduceMotion, true, clock_, this);
    else
        live_ = new LiveHUD(model_.start, phase == LockHUDModel::Phase::success,
                            hudStyle(settings_.animationStyle.get()), reduceMotion, false, clock_,
                            this);
    dim_ = new QGraphicsOpacityEffect(live_);
    live_->setGraphicsEffect(dim_);
    live_->lower();
    live_->show();
    setBadgePresence(badgePresence_);
}

void LockHUDView::followChallenge()
{
    if (const auto dir = model_.challenge.get())
        badge_->setDir(*dir);
    badgeSpring_->stop();
    badgeSpring_->setStartValue(badgePresence_);
    badgeSpring_->setEndValue(model_.challenge.get() ? 1.0 : 0.0);
    badgeSpring_->start();
}

void LockHUDView::setBadgePresence(double presence)
{
    badgePresence_ = presence;
    const bool scanning = model_.phase.get() == LockHUDModel::Phase::scanning;
    badge_->setPresence(presence);
    badge_->move((width() - badge_->width()) / 2, (height() - badge_->height()) / 2);
    badge_->setVisible(scanning && presence > 0);
    const double shown = std::clamp(presence, 0.0, 1.0);
    dim_->setOpacity(scanning ? 1 - (1 - kDimmedScan) * shown : 1);
}

void LockHUDView::followMessage()
{
    const auto& text = model_.message.get();
    if (text) {
        message_->setText(QString::fromStdString(*text));
        placeMessage();
    }
    messageFade_->stop();
    messageFade_->setStartValue(message_->opacity());
    messageFade_->setEndValue(text ? 1.0 : 0.0);
    messageFade_->start();
}

void LockHUDView::placeMessage()
{
    const double bottom = height() - kMessageBottomGap + MessageLine::kShadowRoom;
    message_->move((width() - message_->width()) / 2,
                   int(std::lround(bottom)) - message_->height());
    message_->raise();
}

} // namespace kestran
