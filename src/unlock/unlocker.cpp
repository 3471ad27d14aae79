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

std::string whyUntypable(Untypable why)
{
    switch (why) {
    case Untypable::layoutGroupUnknown:
        return L("настроено несколько раскладок, и какая из них сейчас включена, узнать нельзя");
    case Untypable::capsLockUnknown:
        return L("нельзя узнать, включён ли Caps Lock");
    case Untypable::character:
        break;
    }
    return L("в пароле есть символ, который нельзя набрать на этой раскладке");
}

constexpr const char* kActivityName = "KESTRAN: разблокировка";

// How often the wait after Return looks whether the screen opened, and wakes the locker.
constexpr double kLook = 0.15;

// Holds the password for one entry and wipes it when the entry ends.
struct Secret {
    std::u32string text;
    ~Secret() { wipe(text.data(), text.size() * sizeof(char32_t)); }
};

EntryFailure screenOpen()
{
    return {EntryFailure::Kind::screenOpen, L("экран уже открыт")};
}

EntryFailure lockScreenGone()
{
    return {EntryFailure::Kind::noLockScreen, L("экран блокировки пропал во время ввода")};
}

EntryFailure sessionInactive()
{
    return {EntryFailure::Kind::sessionInactive, L("этот сеанс сейчас не на экране")};
}

EntryFailure quitting()
{
    return {EntryFailure::Kind::stopped, L("KESTRAN завершает работу")};
}

EntryFailure keyNotPosted()
{
    return {EntryFailure::Kind::noInputAccess, L("клавишу не удалось отправить")};
}

EntryFailure connectionLost()
{
    return {EntryFailure::Kind::noInputAccess, L("соединение с X-сервером оборвалось")};
}

std::string seconds1(double value)
{
    return fixedText(value, 1);
}

} // namespace

Unlocker::Unlocker(UnlockerServices services)
    : s_(std::move(services)), lastWake_(kDistantPast),
      lockWatch_(s_.session.lockChanged.connect([this](bool locked) {
          if (!locked)
              ++unlocks_;
      }))
{}

bool Unlocker::accessibilityGranted()
{
    return s_.input.permitted();
}

std::string Unlocker::accessibilityHowTo()
{
    return L("В сеансе X11 KESTRAN вводит пароль на экране блокировки через расширение XTest, и "
             "ничего давать не нужно. В сеансе Wayland ему нужен доступ на запись к /dev/uinput: "
             "его даёт правило udev, которое ставит scripts/install-deps.sh --uinput (./run.sh в "
             "сеансе Wayland ставит его сам); после этого выйди из сеанса и войди снова.");
}

void Unlocker::wakeLockScreen(LockMonitor& monitor)
{
    const double now = s_.clock.uptime();
    monitor.ignoreInputUntil = std::max(monitor.ignoreInputUntil, now + 3.0);
    lastWake_ = now;
    s_.session.declareUserActivity(kActivityName);
    s_.input.postMouseNudge();
}

void Unlocker::stop()
{
    stopping_ = true;
}

void Unlocker::unlock(LockMonitor& monitor, Completion completion)
{
    if (!s_.session.screenIsLocked())
        return completion(screenOpen());
    if (!accessibilityGranted())
        return completion(
            EntryFailure{EntryFailure::Kind::noInputAccess, L("нет доступа к вводу")});
    // The owner began to type during an entry of this lock: the rest is theirs.
    if (stoppedInLockAt_ == monitor.lockedAt())
        return completion(
            EntryFailure{EntryFailure::Kind::othersTyping,
                         L("ввод с клавиатуры во время ввода пароля — ввод остановлен")});

    if (s_.clock.uptime() - lastWake_ > 5.0)
        wakeLockScreen(monitor);
    monitor.ignoreInputUntil = s_.clock.uptime() + 20.0;
    // The keyring is read on the typing queue: a keyring that does not answer must not hold up
    // the main thread.
    s_.typingQueue.post(
        [this, &monitor, unlocks = unlocks_.load(), completion = std::move(completion)] {
            unlocksBefore_ = unlocks;
            runEntry(monitor, completion);
        });
}

std::optional<EntryFailure> Unlocker::readSecret(std::u32string& secret)
{
    auto read = s_.readPassword();
    switch (read.kind) {
    case KCResult::Kind::notFound:
        return EntryFailure{EntryFailure::Kind::noPassword, L("пароль не сохранён")};
    case KCResult::Kind::needsApproval:
        return EntryFailure{
            EntryFailure::Kind::keychainApproval,
            L("связка ключей просит разрешение — открой KESTRAN при открытом экране")};
    case KCResult::Kind::locked:
        return EntryFailure{EntryFailure::Kind::keychainLocked,
                            L("связка ключей заперта — открой её, и KESTRAN прочтёт пароль")};
    case KCResult::Kind::error:
        return EntryFailure{EntryFailure::Kind::keychainError,
                            L("ошибка связки ключей %@", read.status)};
    case KCResult::Kind::ok:
        break;
    }
    auto decoded = decodeUtf8(
        std::string_view(reinterpret_cast<const char*>(read.data.data()), read.data.size()));
    wipe(read.data);
    if (!decoded)
        return EntryFailure{EntryFailure::Kind::keychainError,
                            L("ошибка связки ключей %@", "UTF-8")};
    secret = std::move(*decoded);
    return std::nullopt;
}

void Unlocker::runEntry(LockMonitor& monitor, const Completion& completion)
{
    const double lockedAt = monitor.lockedAt();
    auto done = [&](std::optional<EntryFailure> result) {
        s_.main.post([this, &monitor, lockedAt, completion, result = std::move(result)] {
            monitor.ignoreInputUntil = s_.clock.uptime() + 1.0;
            if (result && result->kind == EntryFailure::Kind::othersTyping)
                stoppedInLockAt_ = lockedAt;
            completion(result);
        });
    };
    const EntryFailure notOpened{EntryFailure::Kind::notOpened,
                                 L("экран не открылся после ввода пароля")};

    if (stopping_)
        return done(quitting());
    Secret secret;
    if (auto failure = readSecret(secret.text))
        return done(failure);

    // One entry from the wait to the last key: the keys are checked as the wait checks.
    auto keys = s_.input.beginEntry(s_.session.lockScreenFacts());
    if (!keys)
        return done(EntryFailure{EntryFailure::Kind::noInputAccess, L("нет доступа к вводу")});
    const auto [shown, waited, confirmed] = waitReady(*keys, 0.6, 4.0);
    if (stopping_)
        return done(quitting());
    // A lock request alone is no lock screen: the keys would go to whatever has the focus.
    if (!confirmed) {
        if (keys->heldByAnEndedProcess()) {
            s_.log.add(L("ВВОД ПАРОЛЯ: экран блокировки не удалось проверить — клавиатуру держит "
                         "программа, чей процесс завершился; пароль не вводился. Так бывает, "
                         "когда i3lock без -n запускает программа, которая не делает его "
                         "лидером группы процессов (например, xautolock): запускай i3lock -n"));
            return done(EntryFailure{EntryFailure::Kind::noLockScreen,
                                     L("экран блокировки не удалось проверить")});
        }
        if (keys->lockerWithoutKeyboard()) {
            s_.log.add(L("ВВОД ПАРОЛЯ: экран блокировки так и не получил клавиатуру — её держит "
                         "другая программа; пароль не вводился"));
            return done(EntryFailure{EntryFailure::Kind::noLockScreen,
                                     L("экран блокировки не получил клавиатуру")});
        }
        if (!s_.session.screenIsLocked())
            return done(screenOpen());
        if (!s_.session.lockScreenFacts().sessionActive()) {
            s_.log.add(L("ВВОД ПАРОЛЯ: этот сеанс сейчас не на экране — пароль не вводился"));
            return done(sessionInactive());
        }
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

    const std::u32string& password = secret.text;
    if (!s_.lockUI.hasShownToken()) {
        if (auto stopped = typeWithTheMapOfNow(keys, password))
            return done(stopped);
        if (unlockedWithin(1.5, *keys) || unlockedWithin(6.5, *keys))
            return done(std::nullopt);
        return done(notOpened);
    }

    s_.lockUI.raisedSinceLastCheck();
    if (auto stopped = typeWithTheMapOfNow(keys, password))
        return done(stopped);
    bool redrawn = s_.lockUI.raisedSinceLastCheck();
    if (unlockedWithin(1.5, *keys))
        return done(std::nullopt);
    if (!redrawn && !s_.lockUI.raisedSinceLastCheck())
        return done(unlockedWithin(6.5, *keys) ? std::nullopt : std::optional(notOpened));

    s_.log.add(L("ВВОД ПАРОЛЯ: экран блокировки перерисовался во время ввода — ввожу ещё раз"));
    if (unlockedWithin(3.0, *keys))
        return done(std::nullopt);
    // The second typing is an entry of its own, with the keyboard of that moment, once the first
    // has put back what it changed.
    keys.reset();
    auto again = s_.input.beginEntry(s_.session.lockScreenFacts());
    if (!again)
        return done(EntryFailure{EntryFailure::Kind::noInputAccess, L("нет доступа к вводу")});
    waitReady(*again, 0.8, 4.0);
    if (stopping_)
        return done(quitting());
    const auto idle = s_.session.idleSeconds();
    if (idle && *idle < 1.5)
        return done(EntryFailure{
            EntryFailure::Kind::retryBlocked,
            L("экран перерисовался во время ввода, а повторить не дал ввод с клавиатуры")});
    if (opened())
        return done(std::nullopt);
    s_.lockUI.raisedSinceLastCheck();
    if (auto stopped = typeWithTheMapOfNow(again, password))
        return done(stopped);
    if (unlockedWithin(8.0, *again))
        return done(std::nullopt);
    done(EntryFailure{EntryFailure::Kind::notOpened,
                      L("экран не открылся и после повторного ввода пароля")});
}

// Each key is checked by the key input against the lock screen as it goes out: once the lock
// screen has gone nothing more may be typed, since the keys would land in whatever window has the
// focus. None: every key went out, Return too.
std::optional<EntryFailure> Unlocker::typePasswordAndReturn(KeyEntry& keys,
                                                            const std::u32string& password)
{
    if (!keys.canType(password))
        return EntryFailure{EntryFailure::Kind::untypable, whyUntypable(keys.whyUntypable())};
    std::optional<EntryFailure> failure;
    int sent = 0;
    // Says how far the sequence came: Return never goes out after a stop.
    auto stop = [&](EntryFailure why) {
        s_.log.add(L("ВВОД ПАРОЛЯ: остановлен (%@), клавиш отправлено: %@, Return не отправлен",
                     why.text, sent));
        failure = std::move(why);
        return false;
    };
    // False once the sequence has to stop.
    auto step = [&](auto post, double pauseAfter) {
        if (stopping_)
            return stop(quitting());
        switch (post()) {
        case KeyPost::sent:
            ++sent;
            if (pauseAfter > 0)
                s_.pause(pauseAfter);
            return true;
        case KeyPost::notInFront:
            return stop(notInFront());
        case KeyPost::othersTyping:
            s_.log.add(L("ВВОД ПАРОЛЯ: ввод с клавиатуры во время ввода пароля — ввод остановлен"));
            return stop(
                EntryFailure{EntryFailure::Kind::othersTyping,
                             L("ввод с клавиатуры во время ввода пароля — ввод остановлен")});
        case KeyPost::failed:
            return stop(keyNotPosted());
        case KeyPost::connectionLost:
            return stop(connectionLost());
        case KeyPost::keymapChanged:
            return stop(EntryFailure{EntryFailure::Kind::keymapChanged,
                                     L("раскладка клавиатуры сменилась во время ввода")});
        }
        return false;
    };
    if (!step([&] { return keys.postClearField(); }, 0.030))
        return failure;
    for (char32_t cp : password) {
        if (!step([&] { return keys.postCharacter(cp); }, 0.012))
            return failure;
    }
    s_.pause(0.040);
    step([&] { return keys.postKey(NamedKey::returnKey); }, 0);
    return failure;
}

std::optional<EntryFailure> Unlocker::typeWithTheMapOfNow(std::unique_ptr<KeyEntry>& keys,
                                                          const std::u32string& password)
{
    auto failure = typePasswordAndReturn(*keys, password);
    if (!failure || failure->kind != EntryFailure::Kind::keymapChanged || stopping_)
        return failure;
    s_.log.add(L("ВВОД ПАРОЛЯ: раскладка клавиатуры сменилась — ввожу пароль заново с новой"));
    // Ended first: what it changed of the keyboard is back before the new entry reads it.
    keys.reset();
    keys = s_.input.beginEntry(s_.session.lockScreenFacts());
    if (!keys)
        return EntryFailure{EntryFailure::Kind::noInputAccess, L("нет доступа к вводу")};
    if (!waitReady(*keys, 0.3, 4.0).confirmed)
        return stopping_ ? quitting() : notInFront();
    return typePasswordAndReturn(*keys, password);
}

EntryFailure Unlocker::notInFront()
{
    if (!s_.session.screenIsLocked())
        return screenOpen();
    if (!s_.session.lockScreenFacts().sessionActive())
        return sessionInactive();
    return lockScreenGone();
}

Unlocker::Readiness Unlocker::waitReady(KeyEntry& keys, double settle, double limit)
{
    const double start = s_.clock.uptime();
    std::optional<double> readySince;
    while (true) {
        const double now = s_.clock.uptime();
        const auto shown = s_.lockUI.isShowing();
        const bool confirmed = keys.lockScreenInFront();
        if (confirmed && s_.session.displayAwake() && shown != false) {
            if (!readySince)
                readySince = now;
        } else {
            readySince.reset();
        }
        const bool settled = readySince && now - *readySince >= settle && now - lastWake_ >= settle;
        if (settled || now - start >= limit || stopping_)
            return {shown, now - start, confirmed};
        s_.pause(0.05);
    }
}

// A locker whose X library read the Return into its own queue while it drew may sleep on it
// until something else comes: it is woken at each look, for as long as the wait lasts or until
// there is no locker to wake.
bool Unlocker::unlockedWithin(double seconds, KeyEntry& keys)
{
    const double start = s_.clock.uptime();
    bool waking = true;
    while (s_.clock.uptime() - start < seconds && !stopping_) {
        if (opened())
            return true;
        waking = waking && keys.postWake() == KeyPost::sent;
        s_.pause(kLook);
    }
    return opened();
}

bool Unlocker::opened() const
{
    return !s_.session.screenIsLocked() || unlocks_ != unlocksBefore_;
}

} // namespace kestran
