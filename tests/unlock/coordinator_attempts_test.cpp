// The coordinator's attempts: the guards, the proofs that start, how every answer weighs, the
// lock-out and what replaces or abandons a running attempt.
#include "hud/model/anim_style.h"
#include "unlock/attempt.h"
#include "unlock/coordinator_fixture.h"

#include <cmath>
#include <functional>
#include <limits>

namespace kestran {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kLockedState = "Компьютер заблокирован — жду крышку, мышь или клавишу";

class CoordinatorAttempts : public CoordinatorFixture {};

// --- guards -----------------------------------------------------------------------------------

struct GuardCase {
    const char* name;
    std::function<void(CoordinatorAttempts&)> arrange;
    bool starts;
    std::vector<std::string> log;
    std::string state;
};

TEST_F(CoordinatorAttempts, GuardsRefuseInTheirOrder)
{
    const std::vector<GuardCase> cases = {
        {"paused comes before the expiry",
         [](auto& f) {
             f.settings.paused = true;
             f.settings.expireHours = 1;
             f.loop.stall(3601);
         },
         false,
         {},
         kLockedState},
        {"a running attempt comes before the expiry",
         [](auto& f) {
             f.settings.expireHours = 1;
             f.press();
             f.loop.stall(3601);
         },
         false,
         {},
         "Сканирование…"},
        {"the lock-out comes before the expiry",
         [](auto& f) {
             f.settings.maxAttempts = 1;
             f.settings.expireHours = 1;
             f.press();
             f.face.last().finish(kNotRecognised);
             f.loop.stall(3601);
         },
         false,
         {},
         "Только пароль (неудач подряд: 1)"},
        {"the expiry comes before the gap",
         [](auto& f) {
             f.settings.expireHours = 1;
             f.loop.advance(3590);
             f.press();
             f.loop.advance(20);
             f.face.last().finish(kNoCamera);
         },
         false,
         {"СРОК: компьютер заблокирован дольше 1 ч — нужен пароль"},
         "Заблокирован дольше 1 ч — открой паролем"},
        {"no saved password",
         [](auto& f) { f.items.state = PasswordState::notSaved; },
         false,
         {},
         kLockedState},
        {"a password not known while the keyring stays silent",
         [](auto& f) { f.items.state = PasswordState::notKnown; },
         false,
         {},
         kLockedState},
        {"a password not known until the attempt asks",
         [](auto& f) {
             f.items.state = PasswordState::notKnown;
             f.items.answer = PasswordState::saved;
         },
         true,
         {"ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 3"},
         "Сканирование…"},
        {"an expiry of 0 hours never applies",
         [](auto& f) {
             f.settings.expireHours = 0;
             f.loop.stall(1.0e7);
         },
         true,
         {"ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 3"},
         "Сканирование…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        face.scans.clear();
        settings.paused = false;
        settings.maxAttempts = 3;
        settings.expireHours = 48;
        items.state = PasswordState::saved;
        items.answer.reset();
        startCoordinator();
        lockScreen();
        c.arrange(*this);
        const auto scansBefore = face.scans.size();
        newLog();

        press();

        EXPECT_EQ(face.scans.size() > scansBefore, c.starts);
        EXPECT_EQ(newLog(), c.log);
        EXPECT_EQ(L(coordinator->state.get()), c.state);
    }
}

// The keyring is asked once at the start, and while nothing is known once a lock, never at every
// trigger: the automatic search triggers on a timer.
TEST_F(CoordinatorAttempts, APasswordNotKnownIsAskedOnceALock)
{
    EXPECT_EQ(items.asks, 1);
    items.state = PasswordState::notKnown;
    lockScreen();
    for (int i = 0; i < 3; ++i) {
        press();
        loop.advance(2.0);
    }
    EXPECT_EQ(items.asks, 2);
    EXPECT_TRUE(face.scans.empty());
    lock.unlock();
    lockScreen();
    items.answer = PasswordState::saved;
    press();
    EXPECT_EQ(items.asks, 3);
    EXPECT_EQ(face.scans.size(), 1u);
    press(); // known now
    EXPECT_EQ(items.asks, 3);
}

// A lock exactly N hours old still opens; a moment later it needs the password.
TEST_F(CoordinatorAttempts, ExpiryBoundaryIsExactlyTheHours)
{
    constexpr double moment = 1.0 / 1024; // exact in binary, so the sums below are too
    const struct {
        std::int64_t hours;
        double lockedFor;
        bool starts;
    } cases[] = {{1, 3600.0, true},
                 {1, 3600.0 + moment, false},
                 {48, 172800.0, true},
                 {48, 172800.0 + moment, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockedFor);
        coordinator.reset();
        face.scans.clear();
        settings.expireHours = c.hours;
        startCoordinator();
        lock.lock();
        loop.stall(c.lockedFor);
        ASSERT_EQ(lock.secondsSinceLock(), c.lockedFor);
        press();
        EXPECT_EQ(face.scans.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(L(coordinator->state.get()) == "Сканирование…", c.starts);
        lock.unlock();
    }
}

TEST_F(CoordinatorAttempts, ExpiryLogsOncePerLockPeriodAndSetsTheStateEachTime)
{
    settings.expireHours = 2;
    lockScreen();
    loop.stall(7201);
    newLog();
    int stateSets = 0;
    auto counting = coordinator->state.changed.connect([&](const LS&) { ++stateSets; });

    press();
    loop.advance(2);
    press();

    EXPECT_EQ(stateSets, 2);
    EXPECT_THAT(newLog(), ElementsAre("СРОК: компьютер заблокирован дольше 2 ч — нужен пароль"));
    EXPECT_THAT(face.scans, IsEmpty());

    lock.unlock();
    lockScreen();
    loop.stall(7201);
    newLog();
    press();
    EXPECT_THAT(newLog(), ElementsAre("СРОК: компьютер заблокирован дольше 2 ч — нужен пароль"));
    counting.disconnect();
}

TEST_F(CoordinatorAttempts, ManualGapMustExceedOneAndAHalfSeconds)
{
    lockScreen();
    press();
    face.last().finish(kNoCamera);

    loop.advance(1.5);
    press();
    EXPECT_EQ(face.scans.size(), 1u);

    loop.advance(1.0 / 64);
    press();
    EXPECT_EQ(face.scans.size(), 2u);
}

TEST_F(CoordinatorAttempts, EndMarksDelayTheNextAttempt)
{
    struct Case {
        const char* name;
        // Runs one attempt to its end.
        std::function<void(CoordinatorAttempts&)> attempt;
        double refusedAt;
        double startsAt;
    };
    const std::vector<Case> cases = {
        {"technical failure: its end",
         [](auto& f) {
             f.press();
             f.face.last().finish(kNoCamera);
         },
         1.5, 1.55},
        {"counted failure: 1.7 s after its end",
         [](auto& f) {
             f.press();
             f.face.last().finish(kNotRecognised);
         },
         3.15, 3.25},
        {"nothing to start: 8 s after it",
         [](auto& f) {
             f.face.enrolled = false;
             f.press();
             f.face.enrolled = true;
         },
         9.45, 9.55},
        {"password entry: its completion",
         [](auto& f) {
             f.press();
             f.face.last().finish(FaceOutcome::match());
             f.display.finishResult();
             f.entry.finishEntry(EntryFailure{EntryFailure::Kind::notOpened,
                                              L("экран не открылся после ввода пароля")});
         },
         1.5, 1.55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        face.scans.clear();
        startCoordinator();
        lockScreen();
        c.attempt(*this);
        const auto scans = face.scans.size();

        loop.advance(c.refusedAt);
        press();
        EXPECT_EQ(face.scans.size(), scans);
        loop.advance(c.startsAt - c.refusedAt);
        press();
        EXPECT_EQ(face.scans.size(), scans + 1);
    }
}

// --- which proofs start --------------------------------------------------------------------------

enum class Phones { none, android, iphone };

struct ProofCase {
    UnlockMode mode;
    bool nearUnlock;
    Phones phones;
    bool profile;
    bool manual;
    bool near, faceScan, request;
    AnimGlyph glyph;
    // The result line once every started proof failed technically, or the log line when
    // nothing could start.
    std::string outcome;
};

TEST_F(CoordinatorAttempts, StartsTheProofsThatApply)
{
    using M = UnlockMode;
    const auto F = AnimGlyph::face;
    const auto P = AnimGlyph::phone;
    const std::vector<ProofCase> cases = {
        {M::both, false, Phones::none, true, true, false, true, false, F,
         "Не смог проверить: iPhone: не на связи; камера: камера недоступна"},
        {M::both, false, Phones::none, false, true, false, false, false, F,
         "НЕЧЕМ СКАНИРОВАТЬ: камера: лицо не зарегистрировано; iPhone: не на связи"},
        {M::both, false, Phones::iphone, true, true, false, true, true, F,
         "Не смог проверить: камера: камера недоступна; iPhone: не подключён"},
        {M::both, false, Phones::iphone, true, false, false, true, false, F,
         "Не смог проверить: камера: камера недоступна"},
        {M::both, true, Phones::android, true, true, true, true, false, F,
         "Не смог проверить: iPhone: не на связи; камера: камера недоступна; Смартфон не рядом"},
        {M::camera, false, Phones::iphone, true, true, false, true, false, F,
         "Не смог проверить: камера: камера недоступна"},
        {M::camera, true, Phones::none, false, false, false, false, false, F,
         "НЕЧЕМ СКАНИРОВАТЬ: камера: лицо не зарегистрировано"},
        {M::camera, true, Phones::iphone, true, false, true, true, false, F,
         "Не смог проверить: камера: камера недоступна; Смартфон не рядом"},
        {M::phone, false, Phones::iphone, false, true, false, false, true, F,
         "Не смог проверить: iPhone: не подключён"},
        {M::phone, false, Phones::android, false, true, false, false, false, F,
         "НЕЧЕМ СКАНИРОВАТЬ: iPhone: не на связи"},
        {M::phone, true, Phones::android, false, true, true, false, false, P,
         "Не смог проверить: iPhone: не на связи; Смартфон не рядом"},
        {M::phone, true, Phones::iphone, false, true, true, false, true, F,
         "Не смог проверить: iPhone: не подключён; Смартфон не рядом"},
        {M::phone, true, Phones::none, false, true, false, false, false, P,
         "НЕЧЕМ СКАНИРОВАТЬ: iPhone: не на связи"},
        {M::near, true, Phones::android, false, true, true, false, false, P,
         "Не смог проверить: Смартфон не рядом"},
        {M::near, true, Phones::iphone, true, true, true, false, false, P,
         "Не смог проверить: Смартфон не рядом"},
        {M::near, true, Phones::none, true, true, false, false, false, P, "НЕЧЕМ СКАНИРОВАТЬ: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << UnlockModes::rawValue(c.mode) << " near " << c.nearUnlock << " phones "
                     << int(c.phones) << " profile " << c.profile << " manual " << c.manual);
        coordinator.reset();
        face.scans.clear();
        phones.nearChecks.clear();
        phones.requests.clear();
        settings.mode = c.mode;
        settings.nearUnlock = c.nearUnlock;
        settings.autoScan = c.manual ? 0 : -1;
        face.enrolled = c.profile;
        phones.active.clear();
        if (c.phones == Phones::android)
            phones.active.push_back(androidPhone());
        if (c.phones == Phones::iphone)
            phones.active.push_back(iPhone());
        animGlyph = c.glyph == F ? P : F;
        startCoordinator();
        lock.lock();
        if (c.manual) {
            loop.advance(2.0);
            newLog();
            press();
        } else {
            loop.advance(1.5);
            newLog();
            loop.advance(0.5); // the first tick more than 1.5 s after locking
        }

        EXPECT_EQ(phones.nearChecks.size(), c.near ? 1u : 0u);
        EXPECT_EQ(face.scans.size(), c.faceScan ? 1u : 0u);
        EXPECT_EQ(phones.requests.size(), c.request ? 1u : 0u);
        EXPECT_EQ(animGlyph, c.glyph);
        if (!c.near && !c.faceScan && !c.request) {
            const auto lines = newLog();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.outcome);
            EXPECT_EQ(L(coordinator->state.get()), "Нечем проверить — открой паролем");
            EXPECT_FALSE(coordinator->scanning());
            continue;
        }
        if (c.faceScan) {
            EXPECT_EQ(face.last().startedWith, 10.0);
            EXPECT_EQ(face.last().economy, !c.manual);
            face.last().finish(kNoCamera);
        }
        for (auto& r : phones.requests) {
            EXPECT_EQ(r.timeout, 28.0);
            r.done(RequestFailure{RequestFailure::Kind::notConnected, "не подключён"});
        }
        for (auto& n : phones.nearChecks) {
            EXPECT_EQ(n.timeout, 6.0);
            n.done(NearResult{});
        }
        EXPECT_EQ(coordinator->lastResult.get(), c.outcome);
    }
}

TEST_F(CoordinatorAttempts, SettingsOutOfRangeAreReadSafely)
{
    struct Case {
        double scanWindow;
        std::int64_t maxAttempts;
        double faceTimeout;
        double requestTimeout;
        std::string line;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {40.0, 3, 40.0, 40.0, "ТРИГГЕР: клавиша. Сканирование 40 с, попытка 1 из 3"},
        {std::nan(""), 0, 10.0, 28.0, "ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 1"},
        {-5.0, -7, 10.0, 28.0, "ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 1"},
        {inf, 3, 10.0, 28.0, "ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 3"},
        {1.0e300, 3, 1.0e300, 1.0e300,
         "ТРИГГЕР: клавиша. Сканирование 9223372036854775807 с, попытка 1 из 3"},
    };
    settings.mode = UnlockMode::both;
    phones.active = {iPhone()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        coordinator.reset();
        face.scans.clear();
        phones.requests.clear();
        settings.scanWindow = c.scanWindow;
        settings.maxAttempts = c.maxAttempts;
        startCoordinator();
        lockScreen();
        newLog();
        press();
        EXPECT_THAT(newLog(), ElementsAre(c.line));
        EXPECT_EQ(face.last().startedWith, c.faceTimeout);
        ASSERT_EQ(phones.requests.size(), 1u);
        EXPECT_EQ(phones.requests[0].timeout, c.requestTimeout);
    }
}

// --- answers ---------------------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    UnlockMode mode;
    bool nearUnlock;
    bool manual;
    std::function<void(CoordinatorAttempts&)> answer;
    std::vector<std::string> sounds; // after the announcing "Tink"
    std::vector<std::string> hud;    // after "showScanning"
    std::string lastResult;
    std::string log;
    std::string state;
};

TEST_F(CoordinatorAttempts, ClassifiesEveryAnswer)
{
    const std::string tooFar = "Смартфон слишком далеко от компьютера (≈8 м)";
    const std::vector<AnswerCase> cases = {
        {"face not recognised counts",
         UnlockMode::camera,
         false,
         true,
         [](auto& f) { f.face.last().finish(kNotRecognised); },
         {"Basso"},
         {"setMessage(none)", "showResult(failure)"},
         "Не узнал: камера: лицо не совпало",
         "НЕ УЗНАЛ (1/3): камера: лицо не совпало",
         "Компьютер заблокирован — попробуй ещё раз"},
        {"nobody in a manual attempt counts",
         UnlockMode::camera,
         false,
         true,
         [](auto& f) { f.face.last().finish(kNobody); },
         {"Basso"},
         {"setMessage(none)", "showResult(failure)"},
         "Не узнал: камера: лицо не найдено",
         "НЕ УЗНАЛ (1/3): камера: лицо не найдено",
         "Компьютер заблокирован — попробуй ещё раз"},
        {"camera unavailable is technical",
         UnlockMode::camera,
         false,
         true,
         [](auto& f) { f.face.last().finish(kNoCamera); },
         {"Funk"},
         {"hide"},
         "Не смог проверить: камера: камера недоступна",
         "НЕ СМОГ ПРОВЕРИТЬ (попытка не засчитана): камера: камера недоступна",
         "Компьютер заблокирован — проверка недоступна"},
        {"nobody in an automatic attempt keeps searching quietly",
         UnlockMode::camera,
         false,
         false,
         [](auto& f) { f.face.last().finish(kNobody); },
         {},
         {},
         "",
         "АВТО: перед камерой никого, ищу дальше",
         "Компьютер заблокирован — ищу лицо"},
        {"an automatic attempt with the phone away is technical",
         UnlockMode::camera,
         true,
         false,
         [](auto& f) {
             f.phones.nearChecks[0].done(NearResult{});
             f.face.last().finish(kNobody);
         },
         {"Funk"},
         {"showMessage(Смартфон не отвечает, 3)"},
         "Не смог проверить: Смартфон не рядом; камера: лицо не найдено",
         "НЕ СМОГ ПРОВЕРИТЬ (попытка не засчитана): Смартфон не рядом; камера: лицо не найдено",
         "Компьютер заблокирован — проверка недоступна"},
        {"iPhone not connected is technical",
         UnlockMode::phone,
         false,
         true,
         [](auto& f) {
             f.phones.requests[0].done(
                 RequestFailure{RequestFailure::Kind::notConnected, "iPhone не подключён"});
         },
         {"Funk"},
         {"hide"},
         "Не смог проверить: iPhone: iPhone не подключён",
         "НЕ СМОГ ПРОВЕРИТЬ (попытка не засчитана): iPhone: iPhone не подключён",
         "Компьютер заблокирован — проверка недоступна"},
        {"iPhone not paired is technical",
         UnlockMode::phone,
         false,
         true,
         [](auto& f) {
             f.phones.requests[0].done(RequestFailure{RequestFailure::Kind::notPaired,
                                                      "iPhone не привязан или выключен"});
         },
         {"Funk"},
         {"hide"},
         "Не смог проверить: iPhone: iPhone не привязан или выключен",
         "НЕ СМОГ ПРОВЕРИТЬ (попытка не засчитана): iPhone: iPhone не привязан или выключен",
         "Компьютер заблокирован — проверка недоступна"},
        {"an ended iPhone request is technical",
         UnlockMode::phone,
         false,
         true,
         [](auto& f) {
             f.phones.requests[0].done(
                 RequestFailure{RequestFailure::Kind::ended, "запрос на разблокировку отменён"});
         },
         {"Funk"},
         {"hide"},
         "Не смог проверить: iPhone: запрос на разблокировку отменён",
         "НЕ СМОГ ПРОВЕРИТЬ (попытка не засчитана): iPhone: запрос на разблокировку отменён",
         "Компьютер заблокирован — проверка недоступна"},
        {"no iPhone confirmation in time counts",
         UnlockMode::phone,
         false,
         true,
         [](auto& f) {
             f.phones.requests[0].done(
                 RequestFailure{RequestFailure::Kind::notConfirmed, "iPhone не ответил вовремя"});
         },
         {"Basso"},
         {"setMessage(none)", "showResult(failure)"},
         "Не узнал: iPhone: iPhone не ответил вовремя",
         "НЕ УЗНАЛ (1/3): iPhone: iPhone не ответил вовремя",
         "Компьютер заблокирован — попробуй ещё раз"},
        {"iPhone refusal counts",
         UnlockMode::phone,
         false,
         true,
         [](auto& f) {
             f.phones.requests[0].done(
                 RequestFailure{RequestFailure::Kind::notConfirmed, "отменено на iPhone"});
         },
         {"Basso"},
         {"setMessage(none)", "showResult(failure)"},
         "Не узнал: iPhone: отменено на iPhone",
         "НЕ УЗНАЛ (1/3): iPhone: отменено на iPhone",
         "Компьютер заблокирован — попробуй ещё раз"},
        {"no phone answer is technical, with its message",
         UnlockMode::near,
         true,
         true,
         [](auto& f) { f.phones.nearChecks[0].done(NearResult{}); },
         {"Funk"},
         {"showMessage(Смартфон не отвечает, 3)"},
         "Не смог проверить: Смартфон не рядом",
         "НЕ СМОГ ПРОВЕРИТЬ (попытка не засчитана): Смартфон не рядом",
         "Компьютер заблокирован — проверка недоступна"},
        {"a phone too far is technical, with its distance",
         UnlockMode::near,
         true,
         true,
         [](auto& f) {
             f.phones.nearChecks[0].done(NearResult{false, -80});
         },
         {"Funk"},
         {"showMessage(" + tooFar + ", 3)"},
         "Не смог проверить: Смартфон не рядом (-80 дБм)",
         "НЕ СМОГ ПРОВЕРИТЬ (попытка не засчитана): Смартфон не рядом (-80 дБм)",
         "Компьютер заблокирован — проверка недоступна"},
        {"a counted failure shows the phone message on the panel",
         UnlockMode::camera,
         true,
         true,
         [](auto& f) {
             f.phones.nearChecks[0].done(NearResult{false, -80});
             f.face.last().finish(kNotRecognised);
         },
         {"Basso"},
         {"setMessage(" + tooFar + ")", "showResult(failure)"},
         "Не узнал: Смартфон не рядом (-80 дБм); камера: лицо не совпало",
         "НЕ УЗНАЛ (1/3): Смартфон не рядом (-80 дБм); камера: лицо не совпало",
         "Компьютер заблокирован — попробуй ещё раз"},
        {"a phone near succeeds",
         UnlockMode::near,
         true,
         true,
         [](auto& f) {
             f.phones.nearChecks[0].done(NearResult{true, -60});
         },
         {},
         {"showResult(success)"},
         "",
         "УЗНАЛ: Смартфон рядом (-60 дБм)",
         "Сканирование…"},
        {"Face ID succeeds",
         UnlockMode::phone,
         false,
         true,
         [](auto& f) { f.phones.requests[0].done(std::nullopt); },
         {},
         {"showResult(success)"},
         "",
         "УЗНАЛ: Face ID на iPhone",
         "Сканирование…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        face.scans.clear();
        phones.nearChecks.clear();
        phones.requests.clear();
        settings.mode = c.mode;
        settings.nearUnlock = c.nearUnlock;
        settings.autoScan = c.manual ? 0 : -1;
        phones.active = {c.mode == UnlockMode::phone ? iPhone() : androidPhone()};
        startCoordinator();
        lock.lock();
        loop.advance(c.manual ? 2.0 : 1.5);
        takeCalls();
        if (c.manual)
            press();
        else
            loop.advance(0.5);
        EXPECT_THAT(takeSounds(), ElementsAre("Tink"));
        EXPECT_THAT(takeCalls(), ElementsAre("showScanning"));
        newLog();

        c.answer(*this);

        EXPECT_EQ(takeSounds(), c.sounds);
        EXPECT_EQ(takeCalls(), c.hud);
        EXPECT_EQ(coordinator->lastResult.get(), c.lastResult);
        EXPECT_THAT(newLog(), ElementsAre(c.log));
        EXPECT_EQ(L(coordinator->state.get()), c.state);
    }
}

TEST_F(CoordinatorAttempts, SoundsFollowTheSetting)
{
    settings.sounds = false;
    lockScreen();
    press();
    face.last().finish(kNotRecognised);
    EXPECT_THAT(sounds.played, IsEmpty());

    settings.sounds = true;
    loop.advance(4);
    press();
    EXPECT_THAT(sounds.played, ElementsAre("Tink"));
    EXPECT_THAT(sounds.volumes, ElementsAre(0.35));
}

// --- deciding once ---------------------------------------------------------------------------

TEST_F(CoordinatorAttempts, AnAnswerBeforeTheLastProofStartedWaitsForTheOthers)
{
    settings.nearUnlock = true;
    phones.active = {androidPhone()};
    phones.nearAtOnce = NearResult{};
    lockScreen();
    newLog();

    press();

    ASSERT_EQ(face.scans.size(), 1u);
    EXPECT_TRUE(coordinator->scanning());
    EXPECT_EQ(L(coordinator->state.get()), "Сканирование…");
    EXPECT_EQ(coordinator->lastResult.get(), "");

    face.last().finish(FaceOutcome::match());
    EXPECT_THAT(newLog(), ElementsAre("ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 3",
                                      "УЗНАЛ: лицо, камера компьютера"));
    EXPECT_EQ(animGlyph, AnimGlyph::face);
}

TEST_F(CoordinatorAttempts, FirstSuccessWinsAndLateAnswersChangeNothing)
{
    settings.mode = UnlockMode::both;
    settings.nearUnlock = true;
    phones.active = {iPhone()};
    lockScreen();
    press();
    ASSERT_EQ(phones.requests.size(), 1u);
    ASSERT_EQ(phones.nearChecks.size(), 1u);

    face.last().finish(FaceOutcome::match());
    EXPECT_TRUE(face.last().cancelled);
    EXPECT_EQ(phones.cancelledRequests, 1);
    newLog();
    takeSounds();
    takeCalls();
    const std::string state = L(coordinator->state.get());

    phones.requests[0].done(
        RequestFailure{RequestFailure::Kind::notConfirmed, "отменено на iPhone"});
    phones.nearChecks[0].done(NearResult{true, -50});

    EXPECT_THAT(newLog(), IsEmpty());
    EXPECT_THAT(takeSounds(), IsEmpty());
    EXPECT_THAT(takeCalls(), IsEmpty());
    EXPECT_EQ(L(coordinator->state.get()), state);
    EXPECT_EQ(entry.wakes, 1);
    EXPECT_EQ(animGlyph, AnimGlyph::face);
}

TEST_F(CoordinatorAttempts, AChallengeSoundsAndShowsItsDirection)
{
    settings.headChallenge = true;
    lockScreen();
    press();
    EXPECT_TRUE(face.last().challengeEnabled);
    takeSounds();
    takeCalls();

    face.last().onChallenge(EnrollDir(1));
    EXPECT_THAT(takeSounds(), ElementsAre("Pop"));
    EXPECT_THAT(takeCalls(), ElementsAre("showScanning", "showChallenge(1)"));

    face.last().finish(FaceOutcome::match());
    takeCalls();
    face.last().onChallenge(EnrollDir(3));
    EXPECT_THAT(takeCalls(), IsEmpty());
}

// --- lock-out --------------------------------------------------------------------------------

TEST_F(CoordinatorAttempts, LocksOutAtMaxAttemptsUntilTheNextLock)
{
    lockScreen();
    for (int i = 1; i <= 3; ++i) {
        press();
        ASSERT_EQ(face.scans.size(), std::size_t(i));
        face.last().finish(kNotRecognised);
        loop.advance(4);
    }
    EXPECT_TRUE(coordinator->lockedOut());
    EXPECT_EQ(L(coordinator->state.get()), "Только пароль (неудач подряд: 3)");
    EXPECT_EQ(newLog().back(), "НЕ УЗНАЛ (3/3): камера: лицо не совпало");

    press();
    EXPECT_EQ(face.scans.size(), 3u);

    lock.unlock();
    lockScreen();
    EXPECT_FALSE(coordinator->lockedOut());
    newLog();
    press();
    EXPECT_EQ(face.scans.size(), 4u);
    EXPECT_THAT(newLog(), ElementsAre("ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 3"));
}

// --- after a success -------------------------------------------------------------------------

// --- attempts own their answers --------------------------------------------------------------

TEST_F(CoordinatorAttempts, AManualTriggerReplacesAnAutomaticScanAndDropsItsLateAnswers)
{
    settings.mode = UnlockMode::both;
    settings.nearUnlock = true;
    settings.autoScan = -1;
    phones.active = {iPhone()};
    phones.canRequestNow = true;
    lock.lock();
    loop.advance(2.0);
    ASSERT_EQ(face.scans.size(), 1u);
    ASSERT_EQ(phones.nearChecks.size(), 1u);
    auto automatic = face.scans[0];

    press();

    EXPECT_TRUE(automatic->cancelled);
    ASSERT_EQ(face.scans.size(), 2u);
    EXPECT_EQ(phones.requests.size(), 1u);
    EXPECT_FALSE(face.scans[1]->economy);
    newLog();
    takeCalls();

    automatic->finishLate(FaceOutcome::match());
    phones.nearChecks[0].done(NearResult{true, -40});
    EXPECT_THAT(newLog(), IsEmpty());
    EXPECT_EQ(entry.wakes, 0);
    EXPECT_FALSE(face.scans[1]->cancelled);
    EXPECT_TRUE(coordinator->scanning());

    face.scans[1]->finish(FaceOutcome::match());
    EXPECT_THAT(newLog(), ElementsAre("УЗНАЛ: лицо, камера компьютера"));
}

TEST_F(CoordinatorAttempts, AManualTriggerDoesNotReplaceAnAutomaticSuccess)
{
    settings.mode = UnlockMode::both;
    settings.autoScan = -1;
    phones.active = {iPhone()};
    phones.canRequestNow = true;
    lock.lock();
    loop.advance(2.0);
    face.last().finish(FaceOutcome::match());

    press();
    EXPECT_EQ(face.scans.size(), 1u);
    EXPECT_THAT(phones.requests, IsEmpty());
    display.finishResult();
    EXPECT_EQ(entry.entries.size(), 1u);
}

TEST_F(CoordinatorAttempts, AManualTriggerDoesNotReplaceWhenNoRequestCanBeSent)
{
    settings.mode = UnlockMode::both;
    settings.autoScan = -1;
    phones.active = {iPhone()};
    phones.canRequestNow = false;
    lock.lock();
    loop.advance(2.0);
    ASSERT_EQ(face.scans.size(), 1u);

    press();
    EXPECT_FALSE(face.scans[0]->cancelled);
    EXPECT_EQ(face.scans.size(), 1u);
}

TEST_F(CoordinatorAttempts, AnUnlockAbandonsTheRunningAttempt)
{
    settings.nearUnlock = true;
    phones.active = {androidPhone()};
    lockScreen();
    press();
    auto scan = face.scans[0];

    lock.unlock();
    EXPECT_TRUE(scan->cancelled);
    EXPECT_EQ(phones.cancelledRequests, 1);
    EXPECT_EQ(L(coordinator->state.get()), "Ожидание");
    newLog();

    phones.nearChecks[0].done(NearResult{true, -50});
    scan->finishLate(kNotRecognised);
    EXPECT_THAT(newLog(), IsEmpty());
    EXPECT_EQ(coordinator->lastResult.get(), "");
    EXPECT_EQ(L(coordinator->state.get()), "Ожидание");
    loop.runUntilIdle();
    EXPECT_TRUE(scan->destroyed);
}

// A lock request or a screen saver that ended with no lock screen ever up was no lock the owner
// opened by hand, and the log says what it was.
TEST_F(CoordinatorAttempts, ALockWithoutALockScreenIsNoManualUnlock)
{
    for (const bool cameUp : {true, false}) {
        SCOPED_TRACE(cameUp);
        lockScreen();
        newLog();
        lock.cameUp = cameUp;
        lock.unlock();
        EXPECT_THAT(newLog(), ElementsAre(cameUp ? "РАЗБЛОКИРОВАНО вручную"
                                                 : "ЗАПРОС БЛОКИРОВКИ ЗАКОНЧИЛСЯ: экран "
                                                   "блокировки так и не появился"));
    }
}

TEST_F(CoordinatorAttempts, NothingToStartHidesThePanel)
{
    face.enrolled = false;
    lockScreen();
    newLog();
    press();
    EXPECT_THAT(takeCalls(), ElementsAre("showScanning", "hide"));
    EXPECT_THAT(takeSounds(), ElementsAre("Tink"));
    EXPECT_THAT(newLog(), ElementsAre("ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 3",
                                      "НЕЧЕМ СКАНИРОВАТЬ: камера: лицо не зарегистрировано"));
}

// A stored face of the descriptor, once its model is gone, is reported as the missing model.
TEST_F(CoordinatorAttempts, AStoredFaceWithoutItsModelSaysTheModelIsMissing)
{
    face.comparable = false;
    face.descriptor = false;
    lockScreen();
    newLog();
    press();
    EXPECT_THAT(newLog(), ElementsAre("ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 3",
                                      "НЕЧЕМ СКАНИРОВАТЬ: камера: модели лица нет"));
}

TEST_F(CoordinatorAttempts, WithNoFaceEnrolledAndNoPhonePairedEveryAttemptEndsWithNothingToCheck)
{
    FakeFaceScanner noFace; // no face enrolled
    noFace.enrolled = false;
    FakePhoneProofs noPhones; // no phone paired
    settings.mode = UnlockMode::both;
    settings.nearUnlock = true;
    settings.autoScan = 60;
    coordinator = std::make_unique<Coordinator>(
        services(loop, loop, log, settings, {.face = &noFace, .phones = &noPhones}));
    coordinator->start();
    lock.lock();
    newLog();

    loop.advance(2.0);
    EXPECT_THAT(newLog(), ElementsAre("ТРИГГЕР: авто. Сканирование 10 с, попытка 1 из 3",
                                      "НЕЧЕМ СКАНИРОВАТЬ: камера: лицо не зарегистрировано"));
    EXPECT_EQ(L(coordinator->state.get()), "Нечем проверить — открой паролем");

    lock.look = false; // no more automatic attempts
    loop.advance(9.6);
    press();
    EXPECT_THAT(newLog(), ElementsAre("ТРИГГЕР: клавиша. Сканирование 10 с, попытка 1 из 3",
                                      "НЕЧЕМ СКАНИРОВАТЬ: камера: лицо не зарегистрировано; "
                                      "iPhone: не на связи"));
    EXPECT_EQ(L(coordinator->state.get()), "Нечем проверить — открой паролем");
}

} // namespace
} // namespace kestran
