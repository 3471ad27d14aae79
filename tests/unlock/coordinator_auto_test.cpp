#include "unlock/coordinator_fixture.h"

#include <functional>

namespace kestran {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kAutoTrigger = "ТРИГГЕР: авто. Сканирование 10 с, попытка 1 из 3";
const std::string kTimeUp = "АВТО: время вышло — дальше по мыши, клавише или крышке";
const std::string kNobodyLine = "АВТО: перед камерой никого, ищу дальше";

class CoordinatorSearch : public CoordinatorFixture {
public:
    CoordinatorSearch()
    {
        settings.autoScan = 60;
        settings.autoScanBattery = 30;
    }

    // The lock, then the ticks up to the first one that may start an attempt.
    void lockAndReachFirstAttempt()
    {
        lock.lock();
        loop.advance(2.0);
    }
};

TEST_F(CoordinatorSearch, StartsWithItsLogLineOnlyWhenItRuns)
{
    struct Case {
        std::int64_t autoScan;
        bool battery;
        bool economy;
        UnlockMode mode;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {60,
         false,
         true,
         UnlockMode::camera,
         {"БЛОКИРОВКА", "АВТО: ищу лицо 60 с без движения мыши (от сети), экономно"}},
        {60,
         true,
         false,
         UnlockMode::both,
         {"БЛОКИРОВКА", "АВТО: ищу лицо 30 с без движения мыши (от батареи)"}},
        {-1,
         false,
         false,
         UnlockMode::camera,
         {"БЛОКИРОВКА", "АВТО: ищу лицо, пока экран горит (от сети)"}},
        {0, false, true, UnlockMode::camera, {"БЛОКИРОВКА"}},
        {60, false, true, UnlockMode::phone, {"БЛОКИРОВКА"}},
        {-1, false, true, UnlockMode::near, {"БЛОКИРОВКА"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        coordinator.reset();
        face.scans.clear();
        settings.autoScan = c.autoScan;
        settings.economy = c.economy;
        settings.mode = c.mode;
        onBattery = c.battery;
        startCoordinator();

        lock.lock();
        EXPECT_EQ(newLog(), c.lines);
        loop.advance(2.0);
        const auto attempts = newLog();
        if (c.lines.size() > 1)
            EXPECT_THAT(attempts, ElementsAre(kAutoTrigger));
        else
            EXPECT_THAT(attempts, IsEmpty());
        lock.unlock();
    }
}

TEST_F(CoordinatorSearch, LooksOnlyAfterOneAndAHalfSecondsAndAnnouncesItselfOnce)
{
    lock.lock();
    loop.advance(1.5);
    EXPECT_THAT(face.scans, IsEmpty());
    EXPECT_THAT(takeCalls(), ElementsAre("hide", "hide", "hide"));
    newLog();

    loop.advance(0.5);
    ASSERT_EQ(face.scans.size(), 1u);
    EXPECT_TRUE(face.last().economy);
    EXPECT_THAT(newLog(), ElementsAre(kAutoTrigger));
    EXPECT_THAT(takeSounds(), ElementsAre("Tink"));
    EXPECT_THAT(takeCalls(), ElementsAre("showScanning"));

    // Nobody in front of the camera: searched on quietly, logged once per search.
    face.last().finish(kNobody);
    EXPECT_EQ(L(coordinator->state.get()), "Компьютер заблокирован — ищу лицо");
    loop.advance(0.5);
    ASSERT_EQ(face.scans.size(), 2u);
    face.last().finish(kNobody);
    EXPECT_THAT(newLog(), ElementsAre(kNobodyLine));
    EXPECT_THAT(takeSounds(), IsEmpty());
    EXPECT_THAT(takeCalls(), IsEmpty());

    // A counted failure makes the next automatic attempt announce itself again.
    loop.advance(0.5);
    face.last().finish(kNotRecognised);
    newLog();
    takeSounds();
    takeCalls();
    loop.advance(2.5);
    EXPECT_THAT(newLog(), ElementsAre("ТРИГГЕР: авто. Сканирование 10 с, попытка 2 из 3"));
    EXPECT_THAT(takeSounds(), ElementsAre("Tink"));
    EXPECT_THAT(takeCalls(), ElementsAre("showScanning"));

    // A new search logs its nobody line again.
    lock.unlock();
    lockAndReachFirstAttempt();
    face.last().finish(kNobody);
    EXPECT_THAT(newLog(), Contains(kNobodyLine));
}

TEST_F(CoordinatorSearch, TheNextAutomaticAttemptNeedsMoreThanThreeTenthsOfASecond)
{
    struct Case {
        double answeredAfter; // seconds after the tick that started the attempt
        bool nextTickStarts;
    };
    for (const auto& c : {Case{0.2, false}, Case{0.19, true}}) {
        SCOPED_TRACE(c.answeredAfter);
        lock.unlock();
        face.scans.clear();
        lockAndReachFirstAttempt();
        ASSERT_EQ(face.scans.size(), 1u);
        loop.advance(c.answeredAfter);
        face.last().finish(kNobody);

        loop.advance(0.5 - c.answeredAfter + 0.01);
        EXPECT_EQ(face.scans.size(), c.nextTickStarts ? 2u : 1u);
        loop.advance(0.5);
        EXPECT_EQ(face.scans.size(), 2u);
    }
}

TEST_F(CoordinatorSearch, ADeadlineReachedDuringAScanEndsTheSearchAfterIt)
{
    settings.autoScan = 15;
    lockAndReachFirstAttempt();
    ASSERT_EQ(face.scans.size(), 1u);
    newLog();
    takeCalls();

    loop.advance(14.0); // the deadline passes at 15 s after locking
    EXPECT_THAT(newLog(), IsEmpty());
    face.last().finish(kNobody);
    newLog();

    loop.advance(0.5);
    EXPECT_THAT(newLog(), ElementsAre(kTimeUp));
    EXPECT_THAT(takeCalls(), ElementsAre("hide"));

    loop.advance(10);
    EXPECT_EQ(face.scans.size(), 1u);
    EXPECT_THAT(newLog(), IsEmpty());
}

TEST_F(CoordinatorSearch, APowerChangeRecomputesTheDeadlineFromTheSearchStart)
{
    struct Case {
        std::int64_t batteryTime;
        double endsAt; // seconds after locking
    };
    for (const auto& c : {Case{30, 30.0}, Case{0, 10.5}, Case{-1, -1}}) {
        SCOPED_TRACE(c.batteryTime);
        lock.unlock();
        onBattery = false;
        settings.autoScanBattery = c.batteryTime;
        lock.look = false; // no attempts, only the search's own decisions
        lock.lock();
        loop.advance(10.0);
        newLog();

        onBattery = true;
        loop.advance(0.5);
        auto lines = newLog();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "АВТО: питание от батареи — срок поиска пересчитан");
        if (c.endsAt < 0) {
            loop.advance(100);
            EXPECT_THAT(newLog(), Not(Contains(kTimeUp)));
            continue;
        }
        if (c.endsAt > 10.5) {
            EXPECT_EQ(lines.size(), 1u);
            loop.advance(c.endsAt - 10.5 - 0.5);
            EXPECT_THAT(newLog(), IsEmpty());
            loop.advance(0.5);
            lines = newLog();
        } else {
            lines.erase(lines.begin());
        }
        EXPECT_THAT(lines, ElementsAre(kTimeUp));
    }
}

TEST_F(CoordinatorSearch, NoLookWhileTheDisplaySleepsOrTheLidIsClosed)
{
    lock.look = false;
    lock.lock();
    loop.advance(5.0);
    EXPECT_THAT(face.scans, IsEmpty());
    const auto calls = takeCalls();
    EXPECT_EQ(calls.size(), 10u);
    EXPECT_THAT(calls, Each(std::string("hide")));

    lock.look = true;
    loop.advance(0.5);
    EXPECT_EQ(face.scans.size(), 1u);

    // The monitor seeing the screen open ends the search at the next tick.
    face.last().finish(kNobody);
    lock.isLocked = false;
    loop.advance(0.5);
    takeCalls();
    lock.isLocked = true;
    loop.advance(5.0);
    EXPECT_EQ(face.scans.size(), 1u);
    EXPECT_THAT(takeCalls(), IsEmpty());
}

// --- the Accessibility watch -----------------------------------------------------------------

TEST_F(CoordinatorSearch, AccessibilityLossAsksForTheSettingsOnceWhileUnlocked)
{
    int attentions = 0;
    auto counting = coordinator->attention.connect([&] { ++attentions; });

    entry.granted = false;
    loop.advance(2.5);
    EXPECT_THAT(newLog(), IsEmpty());
    loop.advance(0.5);
    EXPECT_THAT(newLog(), ElementsAre("Доступ к вводу: ВЫКЛЮЧЕН"));
    EXPECT_EQ(attentions, 1);
    loop.advance(9);
    EXPECT_EQ(attentions, 1);

    entry.granted = true;
    loop.advance(3);
    EXPECT_THAT(newLog(), ElementsAre("Доступ к вводу: включён"));

    settings.autoScan = 0;
    lock.lock();
    newLog();
    entry.granted = false;
    loop.advance(3);
    EXPECT_THAT(newLog(), ElementsAre("Доступ к вводу: ВЫКЛЮЧЕН"));
    EXPECT_EQ(attentions, 1);
    counting.disconnect();
}

// --- readiness -------------------------------------------------------------------------------

struct ReadinessCase {
    const char* name;
    UnlockMode mode;
    bool nearUnlock;
    bool saved, accessibility, profile, camera;
    std::vector<ActivePhone> phones;
    std::vector<std::string> rows;
    bool critical;
    bool cameraPresent = true;
    bool descriptor = true;
};

TEST_F(CoordinatorSearch, ReadinessListsWhatIsMissing)
{
    const std::string optionalIPhone = "По желанию: привяжи iPhone (вкладка «iPhone/Android»)";
    const std::vector<ReadinessCase> cases = {
        {"ready by face", UnlockMode::camera, false, true, true, true, true, {}, {}, false},
        {"nothing set up",
         UnlockMode::both,
         false,
         false,
         false,
         false,
         false,
         {},
         {"Сохрани пароль входа (вкладка «Пароль»)",
          "Дай KESTRAN доступ к вводу (/dev/uinput или XTest)",
          "Зарегистрируй лицо (вкладка «Лицо»)", "Разреши доступ к камере", optionalIPhone},
         true},
        {"both with an Android phone still lacks the iPhone",
         UnlockMode::both,
         false,
         true,
         true,
         true,
         true,
         {androidPhone()},
         {optionalIPhone},
         false},
        {"phone mode with an Android phone has no proof",
         UnlockMode::phone,
         false,
         true,
         true,
         false,
         false,
         {androidPhone()},
         {"Привяжи iPhone (вкладка «iPhone/Android»)"},
         true},
        {"phone mode with an iPhone",
         UnlockMode::phone,
         false,
         true,
         true,
         false,
         false,
         {iPhone()},
         {},
         false},
        {"near mode without a phone",
         UnlockMode::near,
         true,
         true,
         true,
         true,
         true,
         {},
         {"Привяжи смартфон (раздел «iPhone/Android»)"},
         true},
        {"near mode with an Android phone",
         UnlockMode::near,
         true,
         true,
         true,
         false,
         false,
         {androidPhone()},
         {},
         false},
        {"a phone nearby stands in for a missing face",
         UnlockMode::camera,
         true,
         true,
         true,
         false,
         true,
         {androidPhone()},
         {"Зарегистрируй лицо (вкладка «Лицо»)"},
         false},
        {"no camera access",
         UnlockMode::camera,
         false,
         true,
         true,
         true,
         false,
         {},
         {"Разреши доступ к камере"},
         true},
        // No device: not sent after a permission that nothing would grant.
        {"no camera at all",
         UnlockMode::camera,
         false,
         true,
         true,
         true,
         true,
         {},
         {"Подключи камеру: устройство не найдено"},
         true,
         false},
        // Face unlock still works without the face model, only weakly: a row, nothing critical.
        {"no face model",
         UnlockMode::camera,
         false,
         true,
         true,
         true,
         true,
         {},
         {"Установи модель лица (scripts/install-deps.sh): без неё лица различаются плохо"},
         false,
         true,
         false},
        {"no face model matters only to the camera",
         UnlockMode::phone,
         false,
         true,
         true,
         false,
         true,
         {iPhone()},
         {},
         false,
         true,
         false},
        {"no Accessibility",
         UnlockMode::camera,
         false,
         true,
         false,
         true,
         true,
         {},
         {"Дай KESTRAN доступ к вводу (/dev/uinput или XTest)"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.mode = c.mode;
        settings.nearUnlock = c.nearUnlock;
        items.state = c.saved ? PasswordState::saved : PasswordState::notSaved;
        entry.granted = c.accessibility;
        face.enrolled = c.profile;
        face.authorized = c.camera;
        face.present = c.cameraPresent;
        face.descriptor = c.descriptor;
        phones.active = c.phones;
        EXPECT_EQ(coordinator->readiness(), c.rows);
        EXPECT_EQ(coordinator->criticalMissing(), c.critical);
    }
}

// Not known is never "not saved": the list says the keyring has not answered, and a password
// not known to be missing is not critical.
TEST_F(CoordinatorSearch, APasswordNotKnownIsListedAsSuchAndIsNotCritical)
{
    settings.mode = UnlockMode::camera;
    items.state = PasswordState::notKnown;
    EXPECT_EQ(
        coordinator->readiness(),
        std::vector<std::string>{"Пока неизвестно, сохранён ли пароль: связка ключей не отвечает"});
    EXPECT_FALSE(coordinator->criticalMissing());
    items.state = PasswordState::notSaved;
    EXPECT_TRUE(coordinator->criticalMissing());
}

// --- start -----------------------------------------------------------------------------------

TEST_F(CoordinatorSearch, StartAdoptsTheItemsStartsTheMonitorAndLogs)
{
    EXPECT_THAT(items.adopted, ElementsAre("kestran.password / KESTRAN — пароль входа",
                                           "kestran.face / KESTRAN — профиль лица",
                                           "kestran.phones / KESTRAN — привязанные iPhone"));
    EXPECT_EQ(lock.starts, 1);

    struct Case {
        UnlockMode mode;
        bool paired;
        bool axGranted;
        bool camera;
        int phoneStarts;
        std::string line;
    };
    const std::vector<Case> cases = {
        {UnlockMode::camera, false, true, false, 0,
         "KESTRAN запущен. Режим: Только камера компьютера. Доступ к вводу: есть, камера: НЕТ"},
        {UnlockMode::camera, true, false, true, 1,
         "KESTRAN запущен. Режим: Только камера компьютера. Доступ к вводу: НЕТ, камера: есть"},
        {UnlockMode::phone, false, true, true, 1,
         "KESTRAN запущен. Режим: Только iPhone (Face ID). Доступ к вводу: есть, камера: "
         "есть"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        coordinator.reset();
        phones.starts = 0;
        settings.mode = c.mode;
        phones.paired = c.paired;
        entry.granted = c.axGranted;
        face.authorized = c.camera;
        newLog();
        coordinator = std::make_unique<Coordinator>(services(loop, loop, log, settings));
        coordinator->start();
        EXPECT_EQ(phones.starts, c.phoneStarts);
        EXPECT_THAT(newLog(), ElementsAre(c.line));
    }
}

TEST_F(CoordinatorSearch, StartSaysFaceUnlockIsWeakWithoutTheDescriptor)
{
    coordinator.reset();
    face.descriptor = false;
    newLog();
    coordinator = std::make_unique<Coordinator>(services(loop, loop, log, settings));
    coordinator->start();
    EXPECT_THAT(newLog(), Contains(HasSubstr("модели дескриптора лица нет — лица сравниваются "
                                             "простым отпечатком, разблокировка лицом слабая")));
}

} // namespace
} // namespace kestran
