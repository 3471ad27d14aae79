// The automatic face search after locking.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "platform/loop/clock.h"
#include "platform/loop/timer.h"
#include "unlock/coordinator.h"
#include "unlock/lock_screen_display.h"

#include <algorithm>

namespace kestran {
namespace {

constexpr double kAutoTick = 0.5;
constexpr double kLookAfterLock = 1.5;

// The search deadline for a search time: none when negative, `from` + n seconds otherwise.
double searchDeadline(double from, std::int64_t seconds)
{
    if (seconds < 0)
        return kDistantFuture;
    return std::min(from + double(seconds), kDistantFuture);
}

} // namespace

std::int64_t Coordinator::autoScanSeconds(bool onBattery) const
{
    return onBattery ? s_.settings.autoScanBattery.get() : s_.settings.autoScan.get();
}

void Coordinator::startAuto()
{
    autoTimer_.reset();
    autoStart_ = now();
    autoBattery_ = s_.onBattery();
    const std::int64_t n = autoScanSeconds(autoBattery_);
    if (n == 0 || !UnlockModes::usesCamera(s_.settings.mode))
        return;

    autoUntil_ = searchDeadline(autoStart_, n);
    autoSounded_ = false;
    autoNobodyLogged_ = false;
    log((n < 0 ? L("АВТО: ищу лицо, пока экран горит")
               : L("АВТО: ищу лицо %@ с без движения мыши", n)) +
        (autoBattery_ ? L(" (от батареи)") : L(" (от сети)")) +
        (s_.settings.economy ? L(", экономно") : std::string()));
    autoTimer_ = std::make_unique<Timer>(
        s_.main, kAutoTick, [this] { autoTick(); }, alive_);
}

void Coordinator::autoTick()
{
    if (!s_.lock.locked()) {
        stopAuto();
        return;
    }
    const bool battery = s_.onBattery();
    if (battery != autoBattery_) {
        autoBattery_ = battery;
        const std::int64_t n = autoScanSeconds(battery);
        autoUntil_ = n == 0 ? now() : searchDeadline(autoStart_, n);
        log(L("АВТО: питание %@ — срок поиска пересчитан",
              battery ? L("от батареи") : L("от сети")));
    }
    if (now() >= autoUntil_) {
        if (!scanning_) {
            s_.display.hide();
            log(L("АВТО: время вышло — дальше по мыши, клавише или крышке"));
            stopAuto();
        }
        return;
    }
    if (s_.lock.canLook() && s_.lock.secondsSinceLock() > kLookAfterLock)
        trigger(L("авто"), true);
    else if (!scanning_)
        s_.display.hide();
}

void Coordinator::stopAuto()
{
    autoTimer_.reset();
    autoUntil_ = kDistantPast;
}

} // namespace kestran
