#include "unlock/unlocker.h"

#include "app/log.h"
#include "app/password_store.h"
#include "fake_input.h"
#include "fake_keychain.h"
#include "fake_session.h"
#include "keychain_here.h"
#include "log_texts.h"
#include "manual_loop.h"
#include "owner_services.h"
#include "platform/loop/main_queue.h"
#include "unlock/lock_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace kestran;

namespace {

const std::vector<std::string> kPrefix = {"ctrl+a", "backspace"};

std::vector<std::string> sequence(std::vector<std::string> chars)
{
    auto keys = kPrefix;
    keys.insert(keys.end(), chars.begin(), chars.end());
    keys.push_back("return");
    return keys;
}

class UnlockerTest : public ::testing::Test {
public:
    // The main queue and the log, as the program's owner makes them, and the keychain's calls
    // made at once, their answers posted to that queue.
    OwnerServices owner;
    ManualLoop loop;
    ManualExecutor typing;
    FakeSession session;
    FakeLockUI lockUI;
    FakeKeyInput input;
    FakeKeychain store;
    KeychainHere keychain{store, *owner.main};
    ManualExecutor logFiles;
    Log log{std::nullopt, loop, loop, logFiles};
    LockMonitor monitor{session, loop, loop};
    Unlocker unlocker{UnlockerServices{loop, loop, typing, session, lockUI, input,
                                       [this](double seconds) { loop.stall(seconds); }, log,
                                       [] { return PasswordStore::read(false); }}};
    // Return presses seen; the lock screen opens after the `opensAfterReturn`-th one (0: never).
    int returns = 0;
    int opensAfterReturn = 1;
    // When the first key went out; 0 before.
    double firstKey = 0;

    void SetUp() override
    {
        session.locked = true;
        input.onKey = [this] {
            if (firstKey == 0)
                firstKey = loop.uptime();
            if (input.events.back() == "return")
                ++returns;
        };
        session.lockedNow = [this] { return opensAfterReturn == 0 || returns < opensAfterReturn; };
        savePassword(bytesOf("ab"));
    }

    void savePassword(const Bytes& bytes)
    {
        store.put(PasswordStore::service, Keychain::account(), bytes);
    }

    // The lines the entry's log took since `from` lines, without their time stamps.
    std::vector<std::string> logSince(std::size_t from)
    {
        loop.runUntilIdle();
        return logTexts(log, from);
    }
    std::size_t logLength()
    {
        logSince(0);
        return log.lines.get().size();
    }

    // Runs one entry to its end and returns the text of its failure; the completion must come
    // exactly once, and every failure with the kind of its text.
    std::optional<std::string> run()
    {
        int calls = 0;
        std::optional<EntryFailure> result;
        unlocker.unlock(monitor, [&](std::optional<EntryFailure> failure) {
            ++calls;
            result = std::move(failure);
        });
        typing.runAll();
        loop.runUntilIdle();
        EXPECT_EQ(calls, 1);
        if (!result)
            return std::nullopt;
        expectKindOfText(*result);
        return result->text;
    }

    // Every failure of the entry, by its text.
    static void expectKindOfText(const EntryFailure& failure)
    {
        using Kind = EntryFailure::Kind;
        static const std::map<std::string, Kind> kinds = {
            {"экран уже открыт", Kind::screenOpen},
            {"нет доступа к вводу", Kind::noInputAccess},
            {"пароль не сохранён", Kind::noPassword},
            {"связка ключей просит разрешение — открой KESTRAN при открытом экране",
             Kind::keychainApproval},
            {"связка ключей заперта — открой её, и KESTRAN прочтёт пароль", Kind::keychainLocked},
            {"ошибка связки ключей -25291", Kind::keychainError},
            {"ошибка связки ключей 0", Kind::keychainError},
            {"ошибка связки ключей UTF-8", Kind::keychainError},
            {"в пароле есть символ, который нельзя набрать на этой раскладке", Kind::untypable},
            {"настроено несколько раскладок, и какая из них сейчас включена, узнать нельзя",
             Kind::untypable},
            {"нельзя узнать, включён ли Caps Lock", Kind::untypable},
            {"экран не открылся после ввода пароля", Kind::notOpened},
            {"экран не открылся и после повторного ввода пароля", Kind::notOpened},
            {"экран перерисовался во время ввода, а повторить не дал ввод с клавиатуры",
             Kind::retryBlocked},
            {"не появился экран блокировки", Kind::noLockScreen},
            {"экран блокировки пропал во время ввода", Kind::noLockScreen},
            {"этот сеанс сейчас не на экране", Kind::sessionInactive},
            {"ввод с клавиатуры во время ввода пароля — ввод остановлен", Kind::othersTyping},
            {"раскладка клавиатуры сменилась во время ввода", Kind::keymapChanged},
            {"экран блокировки не получил клавиатуру", Kind::noLockScreen},
            {"клавишу не удалось отправить", Kind::noInputAccess},
            {"соединение с X-сервером оборвалось", Kind::noInputAccess},
            {"KESTRAN завершает работу", Kind::stopped},
        };
        const auto kind = kinds.find(failure.text);
        ASSERT_NE(kind, kinds.end()) << failure.text;
        EXPECT_EQ(failure.kind, kind->second) << failure.text;
    }
};

TEST_F(UnlockerTest, AnOpenScreenOrNoInputIsRefusedAtOnce)
{
    struct Case {
        const char* name;
        std::function<void(UnlockerTest&)> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"open", [](UnlockerTest& t) { t.session.lockedNow = [] { return false; }; },
         "экран уже открыт"},
        {"no access", [](UnlockerTest& t) { t.input.allowed = false; }, "нет доступа к вводу"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.lockedNow = [this] { return returns < opensAfterReturn; };
        input.allowed = true;
        c.arrange(*this);
        std::optional<std::string> result;
        int calls = 0;
        unlocker.unlock(monitor, [&](std::optional<EntryFailure> failure) {
            ++calls;
            ASSERT_TRUE(failure);
            expectKindOfText(*failure);
            result = failure->text;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result, std::optional(c.error));
        EXPECT_EQ(typing.pending(), 0u);
        EXPECT_TRUE(input.keys().empty());
    }
}

// The keyring is read on the typing queue, never on the main thread; what it refuses, and a
// password the layout cannot type, end the entry before any key.
TEST_F(UnlockerTest, WhatTheKeyringOrTheLayoutRefusesTypesNothing)
{
    struct Case {
        const char* name;
        std::function<void(UnlockerTest&)> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"not saved", [](UnlockerTest& t) { t.store.items.clear(); }, "пароль не сохранён"},
        {"approval",
         [](UnlockerTest& t) {
             t.store.put(PasswordStore::service, Keychain::account(), bytesOf("ab"), true);
         },
         "связка ключей просит разрешение — открой KESTRAN при открытом экране"},
        {"locked keyring", [](UnlockerTest& t) { t.store.locked = true; },
         "связка ключей заперта — открой её, и KESTRAN прочтёт пароль"},
        {"keychain error", [](UnlockerTest& t) { t.store.readStatus = -25291; },
         "ошибка связки ключей -25291"},
        {"no bytes", [](UnlockerTest& t) { t.store.readStatus = 0; }, "ошибка связки ключей 0"},
        {"not utf-8",
         [](UnlockerTest& t) {
             t.savePassword({'a', 0xC3, 0x28});
         },
         "ошибка связки ключей UTF-8"},
        {"surrogate",
         [](UnlockerTest& t) {
             t.savePassword({0xED, 0xA0, 0x80});
         },
         "ошибка связки ключей UTF-8"},
        {"untypable",
         [](UnlockerTest& t) {
             t.savePassword(bytesOf("aж"));
             t.input.untypable = {U'ж'};
         },
         "в пароле есть символ, который нельзя набрать на этой раскладке"},
        {"group unknown",
         [](UnlockerTest& t) {
             t.input.untypable = {U'a'};
             t.input.whyUntypable = Untypable::layoutGroupUnknown;
         },
         "настроено несколько раскладок, и какая из них сейчас включена, узнать нельзя"},
        {"caps lock unknown",
         [](UnlockerTest& t) {
             t.input.untypable = {U'a'};
             t.input.whyUntypable = Untypable::capsLockUnknown;
         },
         "нельзя узнать, включён ли Caps Lock"},
        {"no keyboard", [](UnlockerTest& t) { t.input.entryOpens = false; }, "нет доступа к вводу"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.readStatus.reset();
        store.locked = false;
        input.untypable.clear();
        input.whyUntypable = Untypable::character;
        input.entryOpens = true;
        savePassword(bytesOf("ab"));
        c.arrange(*this);
        int calls = 0;
        std::optional<EntryFailure> result;
        unlocker.unlock(monitor, [&](std::optional<EntryFailure> failure) {
            ++calls;
            result = std::move(failure);
        });
        EXPECT_EQ(calls, 0) << "the keyring is not read on the main thread";
        ASSERT_EQ(typing.pending(), 1u);
        typing.runAll();
        loop.runUntilIdle();
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(result);
        expectKindOfText(*result);
        EXPECT_EQ(result->text, c.error);
        EXPECT_TRUE(input.keys().empty());
    }
}

// The password comes from the entry's own reader, not from whatever the keychain holds.
TEST_F(UnlockerTest, ReadsThePasswordThroughItsServices)
{
    int reads = 0;
    Unlocker own{UnlockerServices{loop, loop, typing, session, lockUI, input,
                                  [this](double seconds) { loop.stall(seconds); }, log,
                                  [&] {
                                      ++reads;
                                      return KCResult::ok(bytesOf("xy"));
                                  }}};
    std::optional<EntryFailure> result{EntryFailure{}};
    own.unlock(monitor, [&](std::optional<EntryFailure> failure) { result = std::move(failure); });
    typing.runAll();
    loop.runUntilIdle();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(input.keys(), sequence({"U+0078", "U+0079"}));
}

TEST_F(UnlockerTest, TypesSelectAllBackspaceThePasswordAndReturn)
{
    const double start = loop.uptime();
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(input.keys(), sequence({"U+0061", "U+0062"}));
    // Our own keys start no attempt during the entry; one second after it, input counts again.
    EXPECT_DOUBLE_EQ(monitor.ignoreInputUntil, loop.uptime() + 1.0);
    EXPECT_GT(loop.uptime() - start, 0.6);
}

// Lock screens drop keys that come too fast: 30 ms after the field is emptied (the entry paces
// the keys that empty it), 12 ms after each character and 40 ms more before Return.
TEST_F(UnlockerTest, KeysArePacedForTheLockScreen)
{
    std::vector<double> at;
    input.onKey = [&] {
        at.push_back(loop.uptime());
        if (input.events.back() == "return")
            ++returns;
    };
    EXPECT_EQ(run(), std::nullopt);
    ASSERT_EQ(input.keys(), sequence({"U+0061", "U+0062"}));
    ASSERT_EQ(at.size(), 5u);
    const double gaps[] = {0.0, 0.030, 0.012, 0.052};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(at[i + 1] - at[i], gaps[i], 1e-9) << input.keys()[i];
}

TEST_F(UnlockerTest, RaisesIgnoreInputForTheWholeEntry)
{
    unlocker.unlock(monitor, [](auto) {});
    EXPECT_DOUBLE_EQ(monitor.ignoreInputUntil, loop.uptime() + 20.0);
    typing.runAll();
    loop.runUntilIdle();
}

TEST_F(UnlockerTest, OneKeyEventPerCodePoint)
{
    savePassword(bytesOf("a\xF0\x9F\x98\x80\xC3\xA9"));
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(input.keys(), sequence({"U+0061", "U+1F600", "U+00E9"}));
}

TEST_F(UnlockerTest, EmptyPasswordTypesOnlySelectAllBackspaceAndReturn)
{
    savePassword({});
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(input.keys(), sequence({}));
}

TEST_F(UnlockerTest, UnknownWindowStateWaitsSixTenthsOfAnAwakeDisplay)
{
    // The wake happens now, as part of the entry.
    const double start = loop.uptime();
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_GE(firstKey - start, 0.6);
    EXPECT_LT(firstKey - start, 0.66);
}

TEST_F(UnlockerTest, DarkDisplayWaitsUntilTheLimit)
{
    session.awake = false;
    const double start = loop.uptime();
    const std::size_t logged = logLength();
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_GE(firstKey - start, 4.0);
    EXPECT_LT(firstKey - start, 4.1);
    EXPECT_EQ(logSince(logged), std::vector<std::string>{"ВВОД ПАРОЛЯ: ждал экран блокировки "
                                                         "4.0 с, окно пароля: не известно"});
}

TEST_F(UnlockerTest, HiddenPasswordWindowIsLoggedAfterTheWait)
{
    lockUI.showing = false;
    const std::size_t logged = logLength();
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(logSince(logged), std::vector<std::string>{"ВВОД ПАРОЛЯ: ждал экран блокировки "
                                                         "4.0 с, окно пароля: НЕ показано"});
}

TEST_F(UnlockerTest, ARecentWakeIsNotRepeated)
{
    unlocker.wakeLockScreen(monitor);
    loop.advance(4.5);
    run();
    EXPECT_EQ(std::count(input.events.begin(), input.events.end(), "nudge"), 1);

    input.events.clear();
    returns = 0;
    loop.advance(5.5);
    run();
    EXPECT_EQ(std::count(input.events.begin(), input.events.end(), "nudge"), 1);
    EXPECT_EQ(session.activities,
              (std::vector<std::string>{"KESTRAN: разблокировка", "KESTRAN: разблокировка"}));
}

TEST_F(UnlockerTest, WakeKeepsTheLaterIgnoreMark)
{
    monitor.ignoreInputUntil = loop.uptime() + 10.0;
    unlocker.wakeLockScreen(monitor);
    EXPECT_DOUBLE_EQ(monitor.ignoreInputUntil, loop.uptime() + 10.0);
    loop.advance(9.0);
    unlocker.wakeLockScreen(monitor);
    EXPECT_DOUBLE_EQ(monitor.ignoreInputUntil, loop.uptime() + 3.0);
    EXPECT_EQ(input.events, (std::vector<std::string>{"nudge", "nudge"}));
}

TEST_F(UnlockerTest, ScreenThatStaysLockedReportsIt)
{
    opensAfterReturn = 0;
    const double start = loop.uptime();
    EXPECT_EQ(run(), std::optional<std::string>("экран не открылся после ввода пароля"));
    // The wait, then checks of 1.5 s and 6.5 s.
    EXPECT_GE(loop.uptime() - start, 8.6);
    EXPECT_EQ(input.keys(), sequence({"U+0061", "U+0062"}));
}

// After Return the lock screen is woken at each look, until it opens or the wait for it ends.
TEST_F(UnlockerTest, TheLockScreenIsWokenAfterReturnUntilItOpens)
{
    input.wakes = true;
    for (const int opensAtWake : {3, 0}) {
        SCOPED_TRACE(opensAtWake);
        input.events.clear();
        int wakes = 0;
        input.onKey = [&] {
            if (input.events.back() == "return")
                ++returns;
            if (input.events.back() == "wake")
                ++wakes;
        };
        session.lockedNow = [&] { return returns == 0 || opensAtWake == 0 || wakes < opensAtWake; };
        const double start = loop.uptime();
        const auto result = run();
        const auto keys = input.keys();
        const auto wake = std::find(keys.begin(), keys.end(), "wake");
        EXPECT_EQ(std::vector(keys.begin(), wake), sequence({"U+0061", "U+0062"}));
        EXPECT_TRUE(std::all_of(wake, keys.end(), [](const auto& k) { return k == "wake"; }));
        if (opensAtWake) {
            EXPECT_EQ(result, std::nullopt);
            EXPECT_EQ(wakes, opensAtWake);
        } else {
            EXPECT_EQ(result, std::optional<std::string>("экран не открылся после ввода пароля"));
            // Every 0.15 s of the 8 s that the entry waits for it.
            EXPECT_GE(wakes, 50);
            EXPECT_GE(loop.uptime() - start, 8.6);
        }
    }
}

// The session told of an unlock after Return, and a new lock came before the entry looked: the
// entry opened the screen.
TEST_F(UnlockerTest, AnUnlockFollowedAtOnceByALockIsAnOpening)
{
    opensAfterReturn = 0;
    input.onKey = [&] {
        if (input.events.back() == "return") {
            session.lockChanged.emit(false);
            session.lockChanged.emit(true);
        }
    };
    EXPECT_EQ(run(), std::nullopt);
}

// A keyboard map that changed during the entry stops it before Return; a fresh entry, with the
// map of its own moment, types the whole password again. A second change ends it.
TEST_F(UnlockerTest, AKeyboardMapChangeStopsTheEntryAndAFreshOneTypesAgain)
{
    input.keymapChangesAt = 3;
    const auto from = logLength();
    EXPECT_EQ(run(), std::nullopt);
    auto expected = std::vector<std::string>{"ctrl+a", "backspace", "U+0061"};
    const auto again = sequence({"U+0061", "U+0062"});
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(input.keys(), expected);
    EXPECT_EQ(input.entries, 2);
    // The first had put its keyboard back when the second read it.
    EXPECT_EQ(input.mostEntriesAtOnce, 1);
    const auto lines = logSince(from);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "ВВОД ПАРОЛЯ: раскладка клавиатуры сменилась — ввожу пароль заново с новой"),
        lines.end());

    // From here on every key finds the map changed.
    input.events.clear();
    returns = 0;
    input.failAt = 0;
    input.failWith = KeyPost::keymapChanged;
    EXPECT_EQ(run(), std::optional<std::string>("раскладка клавиатуры сменилась во время ввода"));
    EXPECT_TRUE(input.keys().empty());
    EXPECT_EQ(input.entries, 4);
}

// A key that cannot go out, or a connection to the display that died, stops the sequence there:
// Return never goes out after it, the failure says why, and the log how far the keys came.
TEST_F(UnlockerTest, AKeyThatCannotGoOutStopsTheSequenceThere)
{
    const auto full = sequence({"U+0061", "U+0062"});
    const std::pair<KeyPost, std::string> outcomes[] = {
        {KeyPost::failed, "клавишу не удалось отправить"},
        {KeyPost::connectionLost, "соединение с X-сервером оборвалось"},
    };
    for (const auto& [post, why] : outcomes) {
        for (int k = 0; k < int(full.size()); ++k) {
            SCOPED_TRACE(why + ", key " + std::to_string(k));
            input = FakeKeyInput{};
            input.failAt = k;
            input.failWith = post;
            const std::size_t logged = logLength();
            EXPECT_EQ(run(), why);
            EXPECT_EQ(input.keys(), std::vector<std::string>(full.begin(), full.begin() + k));
            // The field's emptying (Control+A and BackSpace here) counts as one.
            const int sent = k < 2 ? 0 : k - 1;
            EXPECT_EQ(logSince(logged).back(), "ВВОД ПАРОЛЯ: остановлен (" + why +
                                                   "), клавиш отправлено: " + std::to_string(sent) +
                                                   ", Return не отправлен");
        }
    }
}

// Quitting stops an entry before its next key: Return never goes out, and the log counts the keys
// that did.
TEST_F(UnlockerTest, StopEndsTheEntryBeforeItsNextKey)
{
    savePassword(bytesOf("abcdef"));
    input.onKey = [&] {
        if (input.events.back() == "U+0062")
            unlocker.stop();
    };
    const std::size_t logged = logLength();
    EXPECT_EQ(run(), std::optional<std::string>("KESTRAN завершает работу"));
    EXPECT_EQ(input.keys(), (std::vector<std::string>{"ctrl+a", "backspace", "U+0061", "U+0062"}));
    EXPECT_EQ(logSince(logged).back(),
              "ВВОД ПАРОЛЯ: остановлен (KESTRAN завершает работу), клавиш отправлено: 3, Return "
              "не отправлен");
}

// A stop ends the entry's waits at their next look, and an entry asked for after it types nothing.
// Each case on an entry of its own, made one at a time as the program's owner is.
TEST(UnlockerStop, EndsTheWaitsAtTheirNextLook)
{
    struct Case {
        const char* name;
        std::function<void(UnlockerTest&)> arrange;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"before the entry", [](UnlockerTest& t) { t.unlocker.stop(); }, {}},
        {"waiting for the lock screen",
         [](UnlockerTest& t) {
             t.session.confirmedNow = [&t, since = t.loop.uptime()] {
                 if (t.loop.uptime() >= since + 1.0)
                     t.unlocker.stop();
                 return false;
             };
         },
         {}},
        {"waiting for the screen to open",
         [](UnlockerTest& t) {
             t.opensAfterReturn = 0;
             t.input.onKey = [&t] {
                 if (t.input.events.back() == "return")
                     t.unlocker.stop();
             };
         },
         sequence({"U+0061", "U+0062"})},
    };
    struct Fresh : UnlockerTest {
        void TestBody() override {}
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh t;
        t.SetUp();
        c.arrange(t);
        const double start = t.loop.uptime();
        const std::size_t logged = t.logLength();
        EXPECT_NE(t.run(), std::nullopt);
        EXPECT_EQ(t.input.keys(), c.keys);
        // Far less than the 4 s wait for a lock screen or the 8 s wait for the screen to open.
        EXPECT_LT(t.loop.uptime() - start, 1.5);
        // No lock screen missed, no key stopped: only the wait, if anything.
        for (const auto& line : t.logSince(logged))
            EXPECT_TRUE(line.starts_with("ВВОД ПАРОЛЯ: ждал экран блокировки")) << line;
    }
}

// Someone else typed at some key of the entry: it stops there, before Return, says why, and types
// nothing more for this lock; the next lock is typed into again.
TEST_F(UnlockerTest, OthersTypingStopsTheEntryAndTheLock)
{
    monitor.start();
    const auto full = sequence({"U+0061", "U+0062"});
    for (int k = 0; k < int(full.size()); ++k) {
        SCOPED_TRACE(k);
        input = FakeKeyInput{};
        input.othersTypeAt = k;
        const auto before = logLength();
        EXPECT_EQ(run(), "ввод с клавиатуры во время ввода пароля — ввод остановлен");
        EXPECT_EQ(input.keys(), std::vector<std::string>(full.begin(), full.begin() + k));
        const auto lines = logSince(before);
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(),
                       "ВВОД ПАРОЛЯ: ввод с клавиатуры во время ввода пароля — ввод остановлен"),
            1);
        const int entries = input.entries;
        input.othersTypeAt = -1;
        EXPECT_EQ(run(), "ввод с клавиатуры во время ввода пароля — ввод остановлен");
        EXPECT_EQ(input.entries, entries) << "no entry for the same lock";
        // The next lock.
        session.lockChanged(false);
        loop.advance(2.0);
        session.lockChanged(true);
        loop.advance(2.0);
    }
    input = FakeKeyInput{};
    input.onKey = [this] {
        if (input.events.back() == "return")
            ++returns;
    };
    returns = 0;
    EXPECT_EQ(run(), std::nullopt) << "a new lock is typed into";
    EXPECT_EQ(input.keys(), full);
}

TEST_F(UnlockerTest, UnlockedDuringTheWaitTypesNothing)
{
    const double openAt = loop.uptime() + 0.3;
    session.lockedNow = [&] { return loop.uptime() < openAt; };
    EXPECT_EQ(run(), std::optional<std::string>("экран уже открыт"));
    EXPECT_TRUE(input.keys().empty());
}

TEST_F(UnlockerTest, UnlockedWhileTypingStopsAtOnce)
{
    savePassword(bytesOf("abcdef"));
    input.onKey = [&] {
        if (input.events.back() == "U+0062")
            session.lockedNow = [] { return false; };
    };
    EXPECT_EQ(run(), std::optional<std::string>("экран уже открыт"));
    EXPECT_EQ(input.keys(), (std::vector<std::string>{"ctrl+a", "backspace", "U+0061", "U+0062"}));
}

// A lock request alone starts the attempt, but no key goes out before a lock screen is there.
TEST_F(UnlockerTest, NoKeyWithoutAConfirmedLockScreen)
{
    session.confirmedNow = [] { return false; };
    const std::size_t logged = logLength();
    const double start = loop.uptime();
    EXPECT_EQ(run(), std::optional<std::string>("не появился экран блокировки"));
    EXPECT_TRUE(input.keys().empty());
    EXPECT_NEAR(loop.uptime() - start, 4.0, 0.06);
    EXPECT_EQ(logSince(logged),
              std::vector<std::string>{
                  "ВВОД ПАРОЛЯ: за 4.0 с не появился экран блокировки — пароль не вводился"});
}

TEST_F(UnlockerTest, ALockScreenConfirmedDuringTheWaitIsTypedInto)
{
    const double confirmedAt = loop.uptime() + 1.0;
    session.confirmedNow = [&] { return loop.uptime() >= confirmedAt; };
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_GE(firstKey, confirmedAt + 0.6);
    EXPECT_EQ(input.keys(), sequence({"U+0061", "U+0062"}));
}

TEST_F(UnlockerTest, ALockScreenGoneWhileTypingStopsTheKeys)
{
    savePassword(bytesOf("abcdef"));
    bool there = true;
    session.confirmedNow = [&] { return there; };
    input.onKey = [&] {
        if (input.events.back() == "U+0062")
            there = false;
    };
    EXPECT_EQ(run(), std::optional<std::string>("экран блокировки пропал во время ввода"));
    EXPECT_EQ(input.keys(), (std::vector<std::string>{"ctrl+a", "backspace", "U+0061", "U+0062"}));
}

// Another session or a text console in front of the seat: nothing is typed, and the entry says
// why, also when the session leaves the front in the middle of the entry.
TEST_F(UnlockerTest, NoKeyWhileTheSessionIsNotInFront)
{
    session.active = false;
    const std::size_t logged = logLength();
    EXPECT_EQ(run(), std::optional<std::string>("этот сеанс сейчас не на экране"));
    EXPECT_TRUE(input.keys().empty());
    EXPECT_EQ(logSince(logged), std::vector<std::string>{"ВВОД ПАРОЛЯ: этот сеанс сейчас не на "
                                                         "экране — пароль не вводился"});

    session.active = true;
    savePassword(bytesOf("abcdef"));
    input.onKey = [&] {
        if (input.events.back() == "U+0062")
            session.active = false;
    };
    EXPECT_EQ(run(), std::optional<std::string>("этот сеанс сейчас не на экране"));
    EXPECT_EQ(input.keys(), (std::vector<std::string>{"ctrl+a", "backspace", "U+0061", "U+0062"}));
}

// A layout with no key for "a" has no select-all: BackSpace clears the field instead.
TEST_F(UnlockerTest, WithoutAKeyForATheFieldIsClearedByBackSpaces)
{
    input.selectAll = false;
    EXPECT_EQ(run(), std::nullopt);
    std::vector<std::string> expected(64, "backspace");
    for (const char* key : {"U+0061", "U+0062", "return"})
        expected.push_back(key);
    EXPECT_EQ(input.keys(), expected);
}

// Desktops that tell when the lock screen is redrawn.
class RedrawTest : public UnlockerTest {
protected:
    void SetUp() override
    {
        UnlockerTest::SetUp();
        lockUI.token = true;
        lockUI.showing = true;
    }
};

TEST_F(RedrawTest, RedrawDuringTypingTypesASecondTime)
{
    lockUI.raises = {false, true};
    opensAfterReturn = 2;
    const std::size_t logged = logLength();
    EXPECT_EQ(run(), std::nullopt);
    const auto lines = logSince(logged);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "ВВОД ПАРОЛЯ: экран блокировки перерисовался во время ввода — ввожу ещё раз"),
        1);
    auto twice = sequence({"U+0061", "U+0062"});
    const auto once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(input.keys(), twice);
    // Each typing begins an entry of its own, with the keyboard of that moment, once the one
    // before has ended.
    EXPECT_EQ(input.entries, 2);
    EXPECT_EQ(input.mostEntriesAtOnce, 1);
}

TEST_F(RedrawTest, RedrawNoticedOnTheSecondCheckAlsoRetypes)
{
    lockUI.raises = {false, false, true};
    opensAfterReturn = 2;
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(returns, 2);
}

TEST_F(RedrawTest, OpeningDuringTheFirstCheckNeedsNoSecondTyping)
{
    lockUI.raises = {false, true};
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(returns, 1);
}

TEST_F(RedrawTest, SomeoneTypingStopsTheSecondTyping)
{
    lockUI.raises = {false, true};
    opensAfterReturn = 0;
    session.idle = 0.5;
    EXPECT_EQ(run(),
              std::optional<std::string>(
                  "экран перерисовался во время ввода, а повторить не дал ввод с клавиатуры"));
    EXPECT_EQ(returns, 1);
}

TEST_F(RedrawTest, NoRedrawAndNoUnlockReportsIt)
{
    opensAfterReturn = 0;
    EXPECT_EQ(run(), std::optional<std::string>("экран не открылся после ввода пароля"));
    EXPECT_EQ(returns, 1);
}

TEST_F(RedrawTest, SecondTypingThatDoesNotOpenReportsIt)
{
    lockUI.raises = {false, true};
    opensAfterReturn = 0;
    session.idle = 3.0;
    EXPECT_EQ(run(),
              std::optional<std::string>("экран не открылся и после повторного ввода пароля"));
    EXPECT_EQ(returns, 2);
}

TEST_F(RedrawTest, HiddenPasswordWindowKeepsWaiting)
{
    lockUI.showing = false;
    const double start = loop.uptime();
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_GE(firstKey - start, 4.0);
}

} // namespace
