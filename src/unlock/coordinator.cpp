#include "unlock/coordinator.h"

#include "app/app_settings.h"
#include "app/keychain_names.h"
#include "app/l10n.h"
#include "app/log.h"
#include "hud/model/anim_style.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/timer.h"
#include "unlock/attempt.h"
#include "unlock/lock_screen_display.h"
#include "unlock/phone_proofs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestran {
namespace {

constexpr double kDefaultScanWindow = 10.0;
constexpr double kNearTimeout = 6.0;
constexpr double kShortestRequest = 28.0;
constexpr double kAutoGap = 0.3;
constexpr double kManualGap = 1.5;
constexpr double kCountedFailurePause = 1.7;
constexpr double kNothingToStartPause = 8.0;
constexpr double kSoundVolume = 0.35;

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out += "; ";
        out += p;
    }
    return out;
}

// Only a phone that was asked and did not confirm counts; without a paired or connected iPhone
// nobody was asked, and an ended request no longer belongs to any attempt.
bool countsAgainstOwner(RequestFailure::Kind kind)
{
    switch (kind) {
    case RequestFailure::Kind::notConfirmed:
        return true;
    case RequestFailure::Kind::notPaired:
    case RequestFailure::Kind::notConnected:
    case RequestFailure::Kind::ended:
        break;
    }
    return false;
}

std::int64_t wholeSeconds(double seconds)
{
    constexpr double limit = 9.0e18;
    return seconds < limit ? std::int64_t(seconds) : std::numeric_limits<std::int64_t>::max();
}

} // namespace

Coordinator::Coordinator(CoordinatorServices services)
    : state(&willChange, LS("Ожидание")), s_(std::move(services)), lastAttemptEnd_(kDistantPast),
      autoUntil_(kDistantPast), autoStart_(kDistantPast),
      axGranted_(s_.entry.accessibilityGranted())
{}

Coordinator::~Coordinator() = default;

void Coordinator::start()
{
    for (const auto& item : KeychainNames::all)
        s_.keychain.adopt(item.service, item.label);
    // Once; the keyring's own signals keep the answer true from here on.
    s_.keychain.askPassword();

    std::weak_ptr<int> alive = alive_;
    s_.lock.start({
        .onLocked =
            [this, alive] {
                if (alive.lock())
                    didLock();
            },
        .onUnlocked =
            [this, alive] {
                if (alive.lock())
                    didUnlock();
            },
        .onTrigger =
            [this, alive](const std::string& reason) {
                if (alive.lock())
                    trigger(reason, false);
            },
    });

    phonesWatch_ = s_.phones.onPhonesChanged([this] { followPhones(); });
    startPhoneLinkIfNeeded();

    const UnlockMode mode = s_.settings.mode;
    log(L("KESTRAN запущен. Режим: %@. Доступ к вводу: %@, камера: %@", UnlockModes::title(mode),
          axGranted_ ? L("есть") : L("НЕТ"),
          s_.face.cameraState() == CameraState::ready ? L("есть") : L("НЕТ")));
    if (!s_.face.descriptorInstalled())
        log(L("ЛИЦО: модели дескриптора лица нет — лица сравниваются простым отпечатком, "
              "разблокировка лицом слабая. %@",
              s_.face.descriptorAdvice()));
    if (const auto why = s_.phones.phonesUnknown(); why && !linkStarted_)
        log(L("IPHONE: привязанные телефоны пока неизвестны (%@) — Bluetooth запустится, если они "
              "есть, когда список прочтётся",
              *why));
    // What the application's start asks next, with phones still being read not known to be
    // missing.
    critical_ = criticalMissing();
    startAccessibilityWatch();
}

void Coordinator::startPhoneLinkIfNeeded()
{
    if (linkStarted_ || !(UnlockModes::usesPhone(s_.settings.mode) || s_.phones.hasPairedPhones()))
        return;
    linkStarted_ = true;
    s_.phones.start();
}

void Coordinator::followPhones()
{
    startPhoneLinkIfNeeded();
    const bool critical = criticalMissing();
    if (critical && !critical_ && !s_.lock.screenIsLocked())
        attention.emit();
    critical_ = critical;
}

void Coordinator::didLock()
{
    ++lockPeriod_;
    failures_ = 0;
    lockedOut_ = false;
    state = LS("Компьютер заблокирован — жду крышку, мышь или клавишу");
    log(L("БЛОКИРОВКА"));
    startAuto();
}

void Coordinator::trigger(const std::string& reason, bool isAuto)
{
    const UnlockMode mode = s_.settings.mode;
    // An automatic attempt that has already succeeded is typing the password: not replaced.
    const bool undecided = current_ && !current_->finished;
    if (scanning_ && currentScanIsAuto_ && undecided && !isAuto && UnlockModes::usesPhone(mode) &&
        s_.phones.canRequest()) {
        abandonCurrent();
        scanning_ = false;
        lastAttemptEnd_ = kDistantPast;
    }
    if (s_.settings.paused || scanning_ || lockedOut_)
        return;

    const std::int64_t hours = s_.settings.expireHours;
    if (hours > 0 && s_.lock.secondsSinceLock() > double(hours) * 3600.0) {
        if (!expiredLogged_) {
            expiredLogged_ = true;
            log(L("СРОК: компьютер заблокирован дольше %@ ч — нужен пароль", hours));
        }
        state = LS("Заблокирован дольше %@ ч — открой паролем", hours);
        return;
    }
    const double gap = isAuto ? kAutoGap : kManualGap;
    if (!(now() - lastAttemptEnd_ > gap) || !passwordSaved())
        return;
    startAttempt(reason, isAuto);
}

bool Coordinator::passwordSaved()
{
    if (s_.keychain.password() == PasswordState::notKnown && passwordAskedIn_ != lockPeriod_) {
        passwordAskedIn_ = lockPeriod_;
        s_.keychain.askPassword();
    }
    return s_.keychain.password() == PasswordState::saved;
}

void Coordinator::startAttempt(const std::string& reason, bool isAuto)
{
    const UnlockMode mode = s_.settings.mode;
    const bool camera = UnlockModes::usesCamera(mode);
    const bool phone = UnlockModes::usesPhone(mode);
    const bool nearProof = s_.settings.nearUnlock || mode == UnlockMode::near;

    scanning_ = true;
    currentScanIsAuto_ = isAuto;
    const double window = scanWindow();
    state = LS("Сканирование…");
    const bool announce = !isAuto || !autoSounded_;
    if (announce)
        log(L("ТРИГГЕР: %@. Сканирование %@ с, попытка %@ из %@", reason, wholeSeconds(window),
              failures_ + 1, maxAttempts()));

    auto record = std::make_shared<AttemptRecord>();
    record->lockPeriod = lockPeriod_;
    record->isAuto = isAuto;
    current_ = record;
    std::weak_ptr<AttemptRecord> weakRecord = record;
    std::weak_ptr<int> alive = alive_;
    // Each answer acts only while both the coordinator and its own attempt exist.
    auto answer = [this, alive, weakRecord](auto handle) {
        return [this, alive, weakRecord, handle](const auto& result) {
            auto r = weakRecord.lock();
            if (!alive.lock() || !r)
                return;
            deliver(r, [this, r, handle, result] { handle(r, result); });
        };
    };

    const auto active = s_.phones.activePhones();
    const bool anyIPhone =
        std::any_of(active.begin(), active.end(), [](const ActivePhone& p) { return p.isIPhone; });
    animGlyph =
        (!camera && !(phone && anyIPhone) && nearProof) ? AnimGlyph::phone : AnimGlyph::face;
    if (announce) {
        sound("Tink");
        s_.display.showScanning();
        if (isAuto)
            autoSounded_ = true;
    }

    if (nearProof && !active.empty()) {
        ++record->pending;
        ++record->started;
        s_.phones.checkNear(
            kNearTimeout, answer([this](const auto& r, const NearResult& a) { answerNear(r, a); }));
    }
    if (camera) {
        auto scan = s_.face.makeScan(
            answer([this](const auto& r, const FaceOutcome& o) { answerFace(r, o); }));
        if (!scan) {
            // A stored face that cannot be compared without the descriptor's model.
            record->reasons.push_back(s_.face.profileExists() && !s_.face.descriptorInstalled()
                                          ? L("камера: модели лица нет")
                                          : L("камера: лицо не зарегистрировано"));
            record->onlyNobodySeen = false;
        } else {
            ++record->pending;
            ++record->started;
            scan->setEconomy(isAuto ? s_.settings.economy.get() : false);
            scan->setChallengeEnabled(s_.settings.headChallenge);
            scan->setOnChallenge([this, alive, weakRecord](EnrollDir direction) {
                auto r = weakRecord.lock();
                if (alive.lock() && r)
                    challenge(r, direction);
            });
            record->scan = std::move(scan);
            record->scan->start(window);
        }
    }
    if (!isAuto && phone) {
        if (anyIPhone) {
            ++record->pending;
            ++record->started;
            s_.phones.requestUnlock(
                std::max(window, kShortestRequest),
                answer([this](const auto& r, const std::optional<RequestFailure>& f) {
                    answerRequest(r, f);
                }));
        } else {
            record->reasons.push_back(L("iPhone: не на связи"));
            record->onlyNobodySeen = false;
        }
    }

    record->starting = false;
    if (record->started == 0) {
        record->finished = true;
        scanning_ = false;
        lastAttemptEnd_ = now() + kNothingToStartPause;
        s_.display.hide();
        log(L("НЕЧЕМ СКАНИРОВАТЬ: ") + joined(record->reasons));
        state = LS("Нечем проверить — открой паролем");
        return;
    }
    auto held = std::move(record->held);
    for (auto& a : held)
        a();
}

void Coordinator::deliver(const std::shared_ptr<AttemptRecord>& record,
                          std::function<void()> answer)
{
    if (record->starting)
        record->held.push_back(std::move(answer));
    else
        answer();
}

bool Coordinator::isCurrent(const std::shared_ptr<AttemptRecord>& record) const
{
    return record == current_ && !record->abandoned;
}

void Coordinator::answerFace(const std::shared_ptr<AttemptRecord>& record,
                             const FaceOutcome& outcome)
{
    if (!isCurrent(record))
        return;
    if (outcome.matched()) {
        success(record, L("лицо, камера компьютера"), false);
        return;
    }
    const bool nobody = outcome.kind == FaceOutcome::Kind::noFace;
    const bool technical =
        outcome.kind == FaceOutcome::Kind::cameraUnavailable || (record->isAuto && nobody);
    failed(record, L("камера: %@", outcome.reason), technical, nobody);
}

void Coordinator::answerRequest(const std::shared_ptr<AttemptRecord>& record,
                                const std::optional<RequestFailure>& failure)
{
    if (!isCurrent(record))
        return;
    if (!failure) {
        success(record, L("Face ID на iPhone"), false);
        return;
    }
    failed(record, "iPhone: " + failure->text, !countsAgainstOwner(failure->kind), false);
}

void Coordinator::answerNear(const std::shared_ptr<AttemptRecord>& record, const NearResult& answer)
{
    if (!isCurrent(record))
        return;
    if (answer.near) {
        success(record, L("Смартфон рядом (%@ дБм)", answer.rssi.value_or(0)), true);
        return;
    }
    record->hudMessage = answer.rssi ? L("Смартфон слишком далеко от компьютера (%@)",
                                         s_.phones.approxMeters(*answer.rssi))
                                     : L("Смартфон не отвечает");
    failed(record,
           L("Смартфон не рядом") + (answer.rssi ? L(" (%@ дБм)", *answer.rssi) : std::string()),
           true, false);
}

void Coordinator::challenge(const std::shared_ptr<AttemptRecord>& record, EnrollDir direction)
{
    if (!isCurrent(record) || record->finished)
        return;
    sound("Pop");
    s_.display.showScanning();
    s_.display.showChallenge(direction);
}

void Coordinator::success(const std::shared_ptr<AttemptRecord>& record, const std::string& method,
                          bool byProximity)
{
    if (record->finished)
        return;
    record->finished = true;
    retire(record->scan);
    s_.phones.cancelRequest();
    animGlyph = byProximity ? AnimGlyph::phone : AnimGlyph::face;
    log(L("УЗНАЛ: %@", method));
    s_.entry.wakeLockScreen();
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<AttemptRecord> weakRecord = record;
    s_.display.showResult(true, [this, alive, weakRecord, method] {
        auto r = weakRecord.lock();
        if (alive.lock() && r)
            continueAfterSuccess(r, method);
    });
}

void Coordinator::continueAfterSuccess(const std::shared_ptr<AttemptRecord>& record,
                                       const std::string& method)
{
    if (!isCurrent(record) || record->lockPeriod != lockPeriod_)
        return;
    if (!s_.lock.screenIsLocked()) {
        scanning_ = false;
        log(L("Компьютер уже открыт вручную — пароль не нужен"));
        return;
    }
    expectingUnlock_ = true;
    std::weak_ptr<int> alive = alive_;
    s_.entry.unlock([this, alive, record, method](const std::optional<EntryFailure>& failure) {
        if (alive.lock())
            entryFinished(record, method, failure);
    });
}

// The entry reports its own outcome even when an unlock came first; it touches the attempt
// state only while no newer attempt has begun.
void Coordinator::entryFinished(const std::shared_ptr<AttemptRecord>& record,
                                const std::string& method,
                                const std::optional<EntryFailure>& failure)
{
    const bool own = record == current_;
    if (own) {
        scanning_ = false;
        lastAttemptEnd_ = now();
    }
    if (!failure) {
        lastResult = L("Открыто: %@", method);
        log(L("РАЗБЛОКИРОВКА: успех (%@)", method));
        return;
    }
    if (own)
        expectingUnlock_ = false;
    if (failure->kind == EntryFailure::Kind::screenOpen) {
        log(L("Компьютер уже открыт — пароль не вводился"));
        return;
    }
    lastResult = L("Узнал (%@), но не открыл: %@", method, failure->text);
    unlockProblem_ = failure->text;
    sound("Funk");
    log(L("РАЗБЛОКИРОВКА НЕ ВЫШЛА: %@", failure->text));
}

void Coordinator::failed(const std::shared_ptr<AttemptRecord>& record, const std::string& reason,
                         bool technical, bool nobodySeen)
{
    record->reasons.push_back(reason);
    if (!technical)
        ++record->countedFailures;
    if (!nobodySeen)
        record->onlyNobodySeen = false;
    if (--record->pending > 0 || record->finished)
        return;

    record->finished = true;
    scanning_ = false;
    lastAttemptEnd_ = now();
    const std::string reasons = joined(record->reasons);

    if (record->countedFailures == 0 && record->isAuto && record->onlyNobodySeen) {
        if (!autoNobodyLogged_) {
            log(L("АВТО: перед камерой никого, ищу дальше"));
            autoNobodyLogged_ = true;
        }
        state = LS("Компьютер заблокирован — ищу лицо");
        return;
    }
    if (record->countedFailures > 0) {
        ++failures_;
        autoSounded_ = false;
        lastAttemptEnd_ = now() + kCountedFailurePause;
        sound("Basso");
        s_.display.setMessage(record->hudMessage);
        s_.display.showResult(false, nullptr);
        lastResult = L("Не узнал: ") + reasons;
        const std::int64_t limit = maxAttempts();
        log(L("НЕ УЗНАЛ (%@/%@): ", failures_, limit) + reasons);
        if (failures_ < limit) {
            state = LS("Компьютер заблокирован — попробуй ещё раз");
        } else {
            lockedOut_ = true;
            state = LS("Только пароль (неудач подряд: %@)", limit);
        }
        return;
    }
    lastResult = L("Не смог проверить: ") + reasons;
    log(L("НЕ СМОГ ПРОВЕРИТЬ (попытка не засчитана): ") + reasons);
    sound("Funk");
    if (record->hudMessage)
        s_.display.showMessage(*record->hudMessage);
    else
        s_.display.hide();
    state = LS("Компьютер заблокирован — проверка недоступна");
}

void Coordinator::didUnlock()
{
    ++lockPeriod_;
    expiredLogged_ = false;
    stopAuto();
    abandonCurrent();
    scanning_ = false;
    s_.phones.cancelRequest();
    failures_ = 0;
    lockedOut_ = false;
    state = LS("Ожидание");

    std::weak_ptr<int> alive = alive_;
    if (expectingUnlock_) {
        expectingUnlock_ = false;
        if (s_.settings.showAnimation && !s_.display.lifted())
            s_.main.postAfter(0.15, [this, alive] {
                if (alive.lock())
                    s_.player.play(true, std::nullopt);
            });
        return;
    }
    if (s_.lock.lockScreenCameUp())
        log(L("РАЗБЛОКИРОВАНО вручную"));
    else
        log(L("ЗАПРОС БЛОКИРОВКИ ЗАКОНЧИЛСЯ: экран блокировки так и не появился"));
    s_.display.hide();
    if (unlockProblem_) {
        unlockProblem_.reset();
        s_.main.postAfter(0.8, [this, alive] {
            if (alive.lock())
                attention.emit();
        });
    }
}

void Coordinator::abandonCurrent()
{
    if (!current_)
        return;
    current_->abandoned = true;
    current_->finished = true;
    retire(current_->scan);
}

// A scan may be retired from inside its own callback, so it is let go one turn later.
void Coordinator::retire(std::unique_ptr<FaceScanner::Scan>& scan)
{
    if (!scan)
        return;
    scan->cancel();
    std::shared_ptr<FaceScanner::Scan> last(std::move(scan));
    s_.main.post([last] {});
}

void Coordinator::sound(const char* name)
{
    if (s_.settings.sounds)
        s_.sound.play(name, kSoundVolume);
}

void Coordinator::log(const std::string& text)
{
    s_.log.add(text);
}

double Coordinator::now() const
{
    return s_.clock.uptime();
}

double Coordinator::scanWindow() const
{
    const double w = s_.settings.scanWindow;
    return std::isfinite(w) && w > 0 ? w : kDefaultScanWindow;
}

std::int64_t Coordinator::maxAttempts() const
{
    return std::max<std::int64_t>(1, s_.settings.maxAttempts);
}

} // namespace kestran
