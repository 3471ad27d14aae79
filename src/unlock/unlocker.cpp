#include "unlock/unlocker.h"

#include "app/l10n.h"
#include "app/log.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "unlock/lock_monitor.h"

#include <algorithm>
#include <memory>

namespace kestran {

namespace {

constexpr const char* kActivityName = "KESTRAN: разблокировка";

// Holds the password for one entry and wipes it when the entry ends.
struct Secret {
    std::u32string text;
    ~Secret() { std::fill(text.begin(), text.end(), U'\0'); }
};

EntryFailure screenOpen()
{
    return {EntryFailure::Kind::screenOpen, L("экран уже открыт")};
}

EntryFailure lockScreenGone()
{
    return {EntryFailure::Kind::noLockScreen, L("экран блокировки пропал во время ввода")};
}

std::string seconds1(double value)
{
    return fixedText(value, 1);
}

} // namespace

Unlocker::Unlocker(UnlockerServices services) : s_(std::move(services)), lastWake_(kDistantPast) {}

bool Unlocker::accessibilityGranted()
{
    return s_.input.permitted();
}

std::string Unlocker::accessibilityHowTo()
{
    return L("Чтобы вводить пароль на экране блокировки, KESTRAN нужен доступ на запись к "
             "/dev/uinput. Его даёт правило udev, которое ставит scripts/install-deps.sh; после "
             "установки выйди из сеанса и войди снова. В сеансе X11 хватает расширения XTest.");
}

void Unlocker::wakeLockScreen(LockMonitor& monitor)
{
    const double now = s_.clock.uptime();
    monitor.ignoreInputUntil = std::max(monitor.ignoreInputUntil, now + 3.0);
    lastWake_ = now;
    s_.session.declareUserActivity(kActivityName);
    s_.input.postMouseNudge();
}

void Unlocker::unlock(LockMonitor& monitor, Completion completion)
{
    if (!s_.session.screenIsLocked())
        return completion(screenOpen());
    if (!accessibilityGranted())
        return completion(
            EntryFailure{EntryFailure::Kind::noInputAccess, L("нет доступа к вводу")});

    auto read = s_.readPassword();
    switch (read.kind) {
    case KCResult::Kind::notFound:
        return completion(EntryFailure{EntryFailure::Kind::noPassword, L("пароль не сохранён")});
    case KCResult::Kind::needsApproval:
        return completion(EntryFailure{
            EntryFailure::Kind::keychainApproval,
            L("связка ключей просит разрешение — открой KESTRAN при открытом экране")});
    case KCResult::Kind::locked:
        return completion(EntryFailure{EntryFailure::Kind::keychainLocked,
                                       L("связка ключей заперта — открой её, и KESTRAN прочтёт "
                                         "пароль")});
    case KCResult::Kind::error:
        return completion(EntryFailure{EntryFailure::Kind::keychainError,
                                       L("ошибка связки ключей %@", read.status)});
    case KCResult::Kind::ok:
        break;
    }
    auto secret = std::make_shared<Secret>();
    auto decoded = decodeUtf8(
        std::string_view(reinterpret_cast<const char*>(read.data.data()), read.data.size()));
    wipe(read.data);
    if (!decoded)
        return completion(
            EntryFailure{EntryFailure::Kind::keychainError, L("ошибка связки ключей %@", "UTF-8")});
    secret->text = std::move(*decoded);
    for (char32_t cp : secret->text) {
        if (!s_.input.canType(cp))
            return completion(
                EntryFailure{EntryFailure::Kind::untypable,
                             L("в пароле есть символ, который нельзя набрать на этой раскладке")});
    }

    if (s_.clock.uptime() - lastWake_ > 5.0)
        wakeLockScreen(monitor);
    monitor.ignoreInputUntil = s_.clock.uptime() + 20.0;
    s_.typingQueue.post([this, &monitor, secret, completion = std::move(completion)] {
        runEntry(monitor, secret->text, completion);
    });
}

void Unlocker::runEntry(LockMonitor& monitor, const std::u32string& password,
                        const Completion& completion)
{
    auto done = [&](std::optional<EntryFailure> result) {
        s_.main.post([this, &monitor, completion, result = std::move(result)] {
            monitor.ignoreInputUntil = s_.clock.uptime() + 1.0;
            completion(result);
        });
    };
    const EntryFailure notOpened{EntryFailure::Kind::notOpened,
                                 L("экран не открылся после ввода пароля")};

    const auto [shown, waited, confirmed] = waitReady(0.6, 4.0);
    // A lock request alone is no lock screen: the keys would go to whatever has the focus.
    if (!confirmed) {
        if (!s_.session.screenIsLocked())
            return done(screenOpen());
        s_.log.add(L("ВВОД ПАРОЛЯ: за %@ с не появился экран блокировки — пароль не вводился",
                     seconds1(waited)));
        return done(
            EntryFailure{EntryFailure::Kind::noLockScreen, L("не появился экран блокировки")});
    }
    if (waited > 0.3 || shown != true) {
        const std::string state = !shown   ? L("не известно")
                                  : *shown ? L("показано")
                                           : L("НЕ показано");
        s_.log.add(
            L("ВВОД ПАРОЛЯ: ждал экран блокировки %@ с, окно пароля: %@", seconds1(waited), state));
    }

    if (!s_.lockUI.hasShownToken()) {
        if (auto stopped = typePasswordAndReturn(password))
            return done(stopped);
        if (unlockedWithin(1.5) || unlockedWithin(6.5))
            return done(std::nullopt);
        return done(notOpened);
    }

    s_.lockUI.raisedSinceLastCheck();
    if (auto stopped = typePasswordAndReturn(password))
        return done(stopped);
    bool redrawn = s_.lockUI.raisedSinceLastCheck();
    if (unlockedWithin(1.5))
        return done(std::nullopt);
    if (!redrawn && !s_.lockUI.raisedSinceLastCheck())
        return done(unlockedWithin(6.5) ? std::nullopt : std::optional(notOpened));

    s_.log.add(L("ВВОД ПАРОЛЯ: экран блокировки перерисовался во время ввода — ввожу ещё раз"));
    if (unlockedWithin(3.0))
        return done(std::nullopt);
    waitReady(0.8, 4.0);
    const auto idle = s_.session.idleSeconds();
    if (idle && *idle < 1.5)
        return done(EntryFailure{
            EntryFailure::Kind::retryBlocked,
            L("экран перерисовался во время ввода, а повторить не дал ввод с клавиатуры")});
    if (!s_.session.screenIsLocked())
        return done(std::nullopt);
    s_.lockUI.raisedSinceLastCheck();
    if (auto stopped = typePasswordAndReturn(password))
        return done(stopped);
    if (unlockedWithin(8.0))
        return done(std::nullopt);
    done(EntryFailure{EntryFailure::Kind::notOpened,
                      L("экран не открылся и после повторного ввода пароля")});
}

// Checks the lock screen before every key: once it has gone nothing more may be typed, since the
// keys would land in whatever window has the focus. None: every key went out, or one could not be
// posted (the screen's answer tells then).
std::optional<EntryFailure> Unlocker::typePasswordAndReturn(const std::u32string& password)
{
    std::optional<EntryFailure> failure;
    // False once the sequence has to stop.
    auto step = [&](auto post, double pauseAfter) {
        if (!s_.session.lockScreenConfirmed()) {
            failure = s_.session.screenIsLocked() ? lockScreenGone() : screenOpen();
            return false;
        }
        if (!post())
            return false;
        if (pauseAfter > 0)
            s_.pause(pauseAfter);
        return true;
    };
    if (!step([&] { return s_.input.postKey(NamedKey::a, true); }, 0.030) ||
        !step([&] { return s_.input.postKey(NamedKey::backspace); }, 0.030))
        return failure;
    for (char32_t cp : password) {
        if (!step([&] { return s_.input.postCharacter(cp); }, 0.012))
            return failure;
    }
    s_.pause(0.040);
    step([&] { return s_.input.postKey(NamedKey::returnKey); }, 0);
    return failure;
}

Unlocker::Readiness Unlocker::waitReady(double settle, double limit)
{
    const double start = s_.clock.uptime();
    std::optional<double> readySince;
    while (true) {
        const double now = s_.clock.uptime();
        const auto shown = s_.lockUI.isShowing();
        const bool confirmed = s_.session.lockScreenConfirmed();
        if (confirmed && s_.session.displayAwake() && shown != false) {
            if (!readySince)
                readySince = now;
        } else {
            readySince.reset();
        }
        const bool settled = readySince && now - *readySince >= settle && now - lastWake_ >= settle;
        if (settled || now - start >= limit)
            return {shown, now - start, confirmed};
        s_.pause(0.05);
    }
}

bool Unlocker::unlockedWithin(double seconds)
{
    const double start = s_.clock.uptime();
    while (s_.clock.uptime() - start < seconds) {
        if (!s_.session.screenIsLocked())
            return true;
        s_.pause(0.2);
    }
    return !s_.session.screenIsLocked();
}

} // namespace kestran
