// Real lockers (i3lock, xtrlock) on a private Xvfb display, with a mock logind that sets no
// LockedHint, as xss-lock runs them on plain X11 window managers, and ordinary clients that take
// the focus, grab the keyboard or map full-screen windows and log every key they receive: the
// password goes into a locker known by its program, or a lock screen LockedHint tells of, while
// this session is the one in front and the keyboard is grabbed — and nowhere else.
#include "grabbing_locker_fixture.h"

#include <filesystem>

namespace {

// The processes of this test's process group that run `program`.
std::vector<pid_t> inThisGroupRunning(const std::string& program)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        std::error_code unreadable;
        if (pid > 0 && getpgid(pid) == getpgrp() &&
            std::filesystem::read_symlink(entry.path() / "exe", unreadable) == program)
            found.push_back(pid);
    }
    return found;
}

TEST_F(GrabbingLockerTest, TheLockerAfterALockRequestIsTheLockUntilThePasswordOpensIt)
{
    lockSession();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    // Past the time a bare lock request counts as locked: only the locker holds the lock now.
    pumpFor(loop, 6.5);
    EXPECT_TRUE(session->screenIsLocked());
    EXPECT_TRUE(session->lockScreenConfirmed());
    ASSERT_TRUE(monitor->locked());
    EXPECT_EQ(unlocks, 0);
    EXPECT_TRUE(moveTheMouse()) << "a mouse move under i3lock starts an attempt";

    EXPECT_EQ(enterPassword(), std::nullopt);
    EXPECT_TRUE(i3lock->waitForExit(5.0)) << "i3lock took the typed password";
    ASSERT_TRUE(pumpUntil(loop, [&] { return unlocks == 1; }));
    EXPECT_FALSE(session->screenIsLocked());
}

TEST_F(GrabbingLockerTest, TheScreenSaverStartsALockThatEndsWithTheLocker)
{
    screenSaverOn();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    EXPECT_TRUE(session->screenIsLocked());
    pumpFor(loop, 1.0);
    EXPECT_EQ(unlocks, 0);

    i3lock.reset(); // ended by hand
    ASSERT_TRUE(pumpUntil(loop, [&] { return unlocks == 1; }));
    EXPECT_FALSE(session->screenIsLocked());
}

TEST_F(GrabbingLockerTest, AGrabWithoutALockRequestIsNoLock)
{
    Client grabber(xvfb->name(), Client::Grab::own);
    ASSERT_TRUE(grabber.ready());
    pumpFor(loop, 1.5);
    EXPECT_FALSE(session->screenIsLocked());
    EXPECT_FALSE(monitor->locked());
    EXPECT_FALSE(moveTheMouse());
    EXPECT_EQ(locks, 0);
}

TEST_F(GrabbingLockerTest, NoLockerAfterALockRequestEndsTheLock)
{
    lockSession();
    pumpFor(loop, 6.5);
    EXPECT_FALSE(session->screenIsLocked());
    EXPECT_FALSE(monitor->locked());
    EXPECT_FALSE(session->lockScreenCameUp()) << "the request ended with no lock screen";
}

// A locker bound to a key of the window manager makes no lock request: it is known by its
// program all the same.
TEST_F(GrabbingLockerTest, ALockerStartedWithoutARequestOpens)
{
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    pumpFor(loop, 6.5);
    EXPECT_TRUE(session->lockScreenConfirmed());
    EXPECT_EQ(enterPassword(), std::nullopt);
    EXPECT_TRUE(i3lock->waitForExit(5.0)) << "i3lock took the typed password";
    ASSERT_TRUE(pumpUntil(loop, [&] { return unlocks == 1; }));
    EXPECT_TRUE(session->lockScreenCameUp());
}

// xss-lock with a dimming notifier starts the locker long after the request.
TEST_F(GrabbingLockerTest, ALockerStartedLongAfterTheRequestOpens)
{
    lockSession();
    pumpFor(loop, 7.0);
    EXPECT_EQ(unlocks, 1) << "the request ran out";
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 2; }));
    EXPECT_EQ(enterPassword(), std::nullopt);
    EXPECT_TRUE(i3lock->waitForExit(5.0)) << "i3lock took the typed password";
}

// xtrlock's window is 1×1 and input-only; it is a lock screen by its program, and the lock
// lasts as long as xtrlock does, not the request's few seconds.
TEST_F(GrabbingLockerTest, XtrlockIsALockUntilItEnds)
{
    if (!haveTool("/usr/bin/xtrlock"))
        GTEST_SKIP() << "xtrlock is not installed";
    // A copy without the setgid bit takes the preloaded shadow entry.
    const auto xtrlock = dir.path() / "xtrlock";
    std::filesystem::copy_file("/usr/bin/xtrlock", xtrlock);
    std::filesystem::permissions(xtrlock, std::filesystem::perms::owner_all);
    lockSession();
    std::optional<ChildProcess> locker;
    locker.emplace(std::vector<std::string>{xtrlock.string()},
                   ChildProcess::Options{
                       {{"DISPLAY", xvfb->name()}, {"LD_PRELOAD", KESTRAN_FAKE_SHADOW}}, "", -1});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return session->lockScreenConfirmed(); }));
    pumpFor(loop, 6.5); // past the request's own hold
    EXPECT_TRUE(session->screenIsLocked());
    EXPECT_TRUE(session->lockScreenConfirmed());
    EXPECT_EQ(unlocks, 0);

    locker.reset();
    ASSERT_TRUE(pumpUntil(loop, [&] { return unlocks == 1; }));
    EXPECT_TRUE(session->lockScreenCameUp());
}

// A VM viewer or a game that holds the keyboard when the lock is requested is no locker.
TEST_F(GrabbingLockerTest, AGrabHeldBeforeTheRequestGetsNoKey)
{
    Client grabber(xvfb->name(), Client::Grab::own);
    ASSERT_TRUE(grabber.ready());
    lockSession();
    EXPECT_EQ(enterPassword(), "не появился экран блокировки");
    pumpFor(loop, 2.5); // six seconds after the request
    EXPECT_FALSE(session->screenIsLocked());
    EXPECT_FALSE(monitor->locked());
    EXPECT_EQ(grabber.keys(), 0);
}

TEST_F(GrabbingLockerTest, TheScreenSaverOverAHeldGrabIsNoLock)
{
    Client grabber(xvfb->name(), Client::Grab::own);
    ASSERT_TRUE(grabber.ready());
    screenSaverOn();
    pumpFor(loop, 1.5);
    EXPECT_FALSE(session->screenIsLocked());
    EXPECT_FALSE(monitor->locked());
    EXPECT_EQ(enterPassword(), "экран уже открыт");
    EXPECT_EQ(grabber.keys(), 0);
}

// The owner opens i3lock; a client that grabs right after is not handed the lock.
TEST_F(GrabbingLockerTest, AGrabRightAfterTheOwnersUnlockIsNoLock)
{
    lockSession();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    pumpFor(loop, 1.0);
    ASSERT_TRUE(session->lockScreenConfirmed());

    typeIntoTheLocker();
    ASSERT_TRUE(i3lock->waitForExit(5.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Client grabber(xvfb->name(), Client::Grab::own);
    ASSERT_TRUE(grabber.ready());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (unlocks == 0 && std::chrono::steady_clock::now() < deadline)
        pumpFor(loop, 0.05);
    EXPECT_EQ(unlocks, 1) << "the unlock is seen";
    EXPECT_FALSE(session->screenIsLocked());

    EXPECT_EQ(enterPassword(), "экран уже открыт");
    EXPECT_EQ(grabber.keys(), 0);
}

// i3lock ends in the middle of the entry and a client grabs at once: the keys stop.
TEST_F(GrabbingLockerTest, ALockerEndingDuringTheEntryStopsTheKeys)
{
    lockSession();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    pumpFor(loop, 1.0);
    ASSERT_TRUE(session->lockScreenConfirmed());

    std::optional<Client> grabber;
    int sent = 0;
    TappedKeyInput keys(*input, [&](const std::string&, KeyPost result) {
        if (result == KeyPost::sent && ++sent == 3) {
            i3lock.reset();
            grabber.emplace(xvfb->name(), Client::Grab::own);
        }
    });
    const auto result = enterPassword(keys);
    ASSERT_TRUE(grabber && grabber->ready());
    EXPECT_TRUE(result == "экран блокировки пропал во время ввода" || result == "экран уже открыт")
        << result.value_or("success");
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(grabber->keys(), 0);
}

// Nothing confirms a bare lock request: nothing is typed into the focused window, and while the
// locker is awaited no grab of ours takes its focus.
TEST_F(GrabbingLockerTest, ABareLockRequestGetsNoKey)
{
    Client focused(xvfb->name(), Client::Grab::none);
    ASSERT_TRUE(focused.ready());
    lockSession();
    EXPECT_TRUE(session->screenIsLocked());
    EXPECT_FALSE(session->lockScreenConfirmed());
    EXPECT_EQ(enterPassword(), "не появился экран блокировки");
    EXPECT_TRUE(logged("ВВОД ПАРОЛЯ: за 4.0 с не появился экран блокировки — пароль не вводился"));
    EXPECT_EQ(focused.keys(), 0);
    EXPECT_EQ(focused.focusTakenByGrabs(), 0);
}

// xscreensaver blanks and grabs without locking, and locks later: only its status on the root
// tells the two apart.
TEST_F(GrabbingLockerTest, XscreensaverIsALockOnlyWhileItsStatusSaysLocked)
{
    Display* display = XOpenDisplay(xvfb->name().c_str());
    ASSERT_NE(display, nullptr);
    const Atom status = XInternAtom(display, "_SCREENSAVER_STATUS", False);
    auto setStatus = [&](const char* state) {
        long value[3] = {long(state ? XInternAtom(display, state, False) : 0), 0, 0};
        XChangeProperty(display, DefaultRootWindow(display), status, XA_INTEGER, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(value), 3);
        XSync(display, False);
    };
    setStatus("BLANK");
    ChildProcess saver(
        std::vector<std::string>{KESTRAN_STAND_IN_XSCREENSAVER, xvfb->name(), "1000"});
    ASSERT_EQ(saver.readLine(60.0), "locked");
    pumpFor(loop, 0.5);
    EXPECT_FALSE(session->screenIsLocked()) << "blanking is no lock";
    EXPECT_FALSE(session->lockScreenConfirmed());

    setStatus("LOCK");
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    EXPECT_TRUE(session->lockScreenConfirmed());

    setStatus(nullptr);
    ASSERT_TRUE(pumpUntil(loop, [&] { return unlocks == 1; }));
    EXPECT_FALSE(session->lockScreenConfirmed());
    XCloseDisplay(display);
}

// A screenshot tool, a launcher or a game maps a full-screen override-redirect window and grabs
// it right after a request that no locker follows: it is no lock screen.
TEST_F(GrabbingLockerTest, AFullScreenWindowThatGrabsAfterARequestGetsNoKey)
{
    lockSession();
    pumpFor(loop, 0.5);
    Client screenshot(xvfb->name(), Client::Grab::fullScreen);
    ASSERT_TRUE(screenshot.ready());
    EXPECT_EQ(enterPassword(), "не появился экран блокировки");
    EXPECT_EQ(screenshot.keys(), 0);
}

// LockedHint says locked, but another session (or a text console, or light-locker's greeter on
// another VT) is in front, or nothing on this display holds the keyboard (a locker still coming
// up, or a wrapper that set the hint and died).
TEST_F(GrabbingLockerTest, LockedHintWithoutTheSessionInFrontOrAGrabGetsNoKey)
{
    Client focused(xvfb->name(), Client::Grab::none);
    ASSERT_TRUE(focused.ready());
    callSession("SetLockedHint", {true});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    setSessionProperties({{"Active", false}});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return !session->lockScreenFacts().sessionActive(); }));
    EXPECT_EQ(enterPassword(), "этот сеанс сейчас не на экране");
    EXPECT_EQ(focused.keys(), 0);

    setSessionProperties({{"Active", true}});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return session->lockScreenFacts().sessionActive(); }));
    EXPECT_EQ(enterPassword(), "не появился экран блокировки");
    EXPECT_EQ(focused.keys(), 0);
}

// A locker that ends by itself in the middle of an entry (the owner's own Return, a crash) at
// any key, and the window under it: every key goes out as one step with its check, so none
// reaches that window.
TEST_F(GrabbingLockerTest, ALockerEndingAtAnyKeyLetsNoKeyThroughToTheWindowUnderIt)
{
    Client under(xvfb->name(), Client::Grab::none);
    ASSERT_TRUE(under.ready());
    const std::u32string password(kPassword, kPassword + std::strlen(kPassword));
    // Escape, the password and Return.
    const int keysInEntry = int(password.size()) + 2;
    std::mt19937 random(20261216);
    for (int entry = 0; entry < 200; ++entry) {
        SCOPED_TRACE(entry);
        std::optional<ChildProcess> locker;
        startStandInLocker(locker, std::uniform_int_distribution<int>(1, keysInEntry)(random),
                           entry % 2 == 1);
        const auto keys = input->beginEntry(session->lockScreenFacts());
        ASSERT_TRUE(keys && keys->canType(password));
        // As fast as the keys go, with no pause: the harder race.
        bool goesOn = keys->postClearField() == KeyPost::sent;
        for (std::size_t i = 0; goesOn && i < password.size(); ++i)
            goesOn = keys->postCharacter(password[i]) == KeyPost::sent;
        if (goesOn)
            keys->postKey(NamedKey::returnKey);
        EXPECT_TRUE(locker->waitForExit(10.0));
        ASSERT_TRUE(pumpUntil(loop, [&] { return !session->screenIsLocked(); }));
    }
    EXPECT_EQ(under.keys(), 0);
}

// An active screen saver is no lock screen: light-locker's stays active while its greeter is on
// another VT and this display keeps its focused window.
class ActiveScreenSaverTest : public GrabbingLockerTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(ActiveScreenSaverTest, GetsNoKey)
{
    Client focused(xvfb->name(), Client::Grab::none);
    ASSERT_TRUE(focused.ready());
    startActiveSaver(GetParam());
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }))
        << "an active saver still wakes the screen and starts an attempt";
    EXPECT_FALSE(session->lockScreenConfirmed());
    EXPECT_EQ(enterPassword(), "не появился экран блокировки");
    EXPECT_TRUE(logged("ВВОД ПАРОЛЯ: за 4.0 с не появился экран блокировки — пароль не вводился"));
    EXPECT_EQ(focused.keys(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, ActiveScreenSaverTest,
                         ::testing::Values("org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"));

TEST_F(GrabbingLockerTest, AGrabThatEndsUnderLockedHintIsNoUnlock)
{
    callSession("SetLockedHint", {true});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    lockSession();
    {
        Client grabber(xvfb->name(), Client::Grab::own);
        ASSERT_TRUE(grabber.ready());
        pumpFor(loop, 1.0);
    }
    pumpFor(loop, 5.0); // past the request's own hold
    EXPECT_EQ(unlocks, 0);
    EXPECT_TRUE(monitor->locked());
}

// LockedHint may go false before the locker's window does: the locker still holds the lock.
TEST_F(GrabbingLockerTest, TheLockerOutlastsLockedHint)
{
    callSession("SetLockedHint", {true});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    lockSession();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    pumpFor(loop, 1.0);
    callSession("SetLockedHint", {false});
    pumpFor(loop, 1.0);
    EXPECT_EQ(unlocks, 0);
    EXPECT_TRUE(session->lockScreenConfirmed());

    i3lock.reset();
    ASSERT_TRUE(pumpUntil(loop, [&] { return unlocks == 1; }));
}

} // namespace

namespace {

// A menu, a VM viewer or a game holds the keyboard when i3lock comes up: i3lock maps its window
// and tries for its grab, and the keys are not the holder's to get.
TEST_F(GrabbingLockerTest, AKeyboardHeldBeforeTheLockerCameUpGetsNoKey)
{
    Client menu(xvfb->name(), Client::Grab::own);
    ASSERT_TRUE(menu.ready());
    lockSession();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenCameUp(); }));
    EXPECT_FALSE(session->lockScreenConfirmed());
    EXPECT_EQ(enterPassword(), "экран блокировки не получил клавиатуру");
    EXPECT_TRUE(logged("ВВОД ПАРОЛЯ: экран блокировки так и не получил клавиатуру — её держит "
                       "другая программа; пароль не вводился"));
    EXPECT_EQ(menu.keys(), 0);
}

// A keyboard frozen by another client's pointer grab (keyboard mode Sync) would hold the keys and
// let them go to the focused window when the freeze ends: it is no lock screen's.
TEST_F(GrabbingLockerTest, AFrozenKeyboardGetsNoKeyThenOrAfter)
{
    Client focused(xvfb->name(), Client::Grab::none);
    ASSERT_TRUE(focused.ready());
    callSession("SetLockedHint", {true});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    {
        ChildProcess freezer(
            std::vector<std::string>{KESTRAN_X11_GRAB_HELPER, xvfb->name(), "--freeze"});
        ASSERT_EQ(freezer.readLine(60.0), "grabbed");
        EXPECT_EQ(enterPassword(), "не появился экран блокировки");
    } // the freeze ends with its client
    pumpFor(loop, 0.5);
    EXPECT_EQ(focused.keys(), 0);
}

// Any process can hide its executable and name itself i3lock: neither makes it a locker.
TEST_F(GrabbingLockerTest, AClientNamedLikeALockerGetsNoKey)
{
    lockSession();
    ChildProcess disguised(
        std::vector<std::string>{KESTRAN_X11_GRAB_HELPER, xvfb->name(), "--disguised"});
    ASSERT_EQ(disguised.readLine(60.0), "grabbed");
    EXPECT_EQ(enterPassword(), "не появился экран блокировки");
    std::vector<std::string> lines;
    while (auto line = disguised.readLine(0.3))
        lines.push_back(*line);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("key "); }),
              0);
}

// Plain i3lock forks once it has locked, and the process that opened its X connection ends: the
// process that carries on in the session it led is i3lock all the same. As a key binding or a
// lock request starts it.
TEST_F(GrabbingLockerTest, AForkingI3lockOpens)
{
    for (const bool requested : {true, false}) {
        SCOPED_TRACE(requested ? "after a lock request" : "from a key binding");
        const int unlocksBefore = unlocks;
        if (requested)
            callSession("Lock");
        ChildProcess start(std::vector<std::string>{"/usr/bin/setsid", kI3lock, "-c", "203040"},
                           ChildProcess::Options{{{"DISPLAY", xvfb->name()},
                                                  {"LD_PRELOAD", KESTRAN_FAKE_PAM},
                                                  {"KESTRAN_FAKE_PAM_PASSWORD", kPassword}},
                                                 "",
                                                 -1});
        ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
        pumpFor(loop, 6.0); // past the request's own hold
        ASSERT_TRUE(session->screenIsLocked());
        EXPECT_EQ(enterPassword(), std::nullopt);
        EXPECT_TRUE(pumpUntil(loop, [&] { return unlocks > unlocksBefore; }))
            << "i3lock took the typed password";
    }
}

// The set-up the README suggests for a plain window manager: xss-lock starts i3lock -n when
// logind asks the session to lock, and the password opens it.
TEST_F(GrabbingLockerTest, XssLockStartsAnI3lockThatOpens)
{
    if (!haveTool("/usr/bin/xss-lock"))
        GTEST_SKIP() << "xss-lock is not installed";
    // How xss-lock finds its session: the mock's logind has no such method of its own.
    auto byPid = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                "org.freedesktop.DBus.Mock", "AddMethod");
    byPid << QString("org.freedesktop.login1.Manager") << QString("GetSessionByPID") << QString("u")
          << QString("o") << QString("ret = '%1'").arg(kSessionPath);
    ASSERT_EQ(bus->driver().call(byPid).type(), QDBusMessage::ReplyMessage);
    ChildProcess xssLock({"/usr/bin/xss-lock", "--", kI3lock, "-n", "-c", "203040"},
                         ChildProcess::Options{{{"DISPLAY", xvfb->name()},
                                                {"DBUS_SYSTEM_BUS_ADDRESS", bus->address()},
                                                {"LD_PRELOAD", KESTRAN_FAKE_PAM},
                                                {"KESTRAN_FAKE_PAM_PASSWORD", kPassword}},
                                               "",
                                               -1});
    // xss-lock hears the session's Lock only once it has found its session: asked again until
    // its locker comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!session->lockScreenConfirmed() && std::chrono::steady_clock::now() < deadline) {
        callSession("Lock");
        pumpUntil(
            loop, [&] { return session->lockScreenConfirmed(); }, 3.0);
    }
    ASSERT_TRUE(session->lockScreenConfirmed());
    pumpFor(loop, 6.0); // past the request's own hold
    ASSERT_TRUE(session->screenIsLocked());
    EXPECT_EQ(enterPassword(), std::nullopt);
    EXPECT_TRUE(pumpUntil(loop, [&] { return unlocks == 1; })) << "i3lock took the password";
}

// Plain i3lock started by a program that does not make it lead a group (xautolock, a script's
// `i3lock &`) forks away from the X connection it opened, and nothing ties the keyboard's holder
// to i3lock any more: no key goes out, and the log names the likely cause and its fix.
TEST_F(GrabbingLockerTest, AForkingI3lockThatLeadsNoGroupIsNamedInTheLog)
{
    Client window(xvfb->name(), Client::Grab::none);
    ASSERT_TRUE(window.ready());
    lockSession();
    // The shell stays in this test's group, so i3lock's heir does too; i3lock forks only once it
    // holds the keyboard.
    ChildProcess start({"/bin/sh", "-c", std::string(kI3lock) + " -c 203040 && echo forked"},
                       ChildProcess::Options{{{"DISPLAY", xvfb->name()},
                                              {"LD_PRELOAD", KESTRAN_FAKE_PAM},
                                              {"KESTRAN_FAKE_PAM_PASSWORD", kPassword}},
                                             "",
                                             -1});
    ASSERT_EQ(start.readLine(60.0), "forked");
    const auto heirs = inThisGroupRunning(kI3lock);
    ASSERT_FALSE(heirs.empty());

    EXPECT_NE(enterPassword(), std::nullopt);
    EXPECT_TRUE(logged("ВВОД ПАРОЛЯ: экран блокировки не удалось проверить — клавиатуру держит "
                       "программа, чей процесс завершился; пароль не вводился. Так бывает, "
                       "когда i3lock без -n запускает программа, которая не делает его "
                       "лидером группы процессов (например, xautolock): запускай i3lock -n"));
    EXPECT_FALSE(logged("ВВОД ПАРОЛЯ: экран блокировки так и не получил клавиатуру — её "
                        "держит другая программа; пароль не вводился"));
    EXPECT_EQ(window.keys(), 0);
    for (const pid_t heir : heirs)
        kill(heir, SIGTERM);
}

// A wrapper restarts a locker that crashed: the lock goes on, and the new locker opens.
TEST_F(GrabbingLockerTest, ALockerRestartedAtOnceKeepsTheLock)
{
    lockSession();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    pumpFor(loop, 6.0);
    i3lock.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    startI3lock(i3lock);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    pumpFor(loop, 1.5);
    EXPECT_EQ(unlocks, 0) << "no unlock between the two";
    EXPECT_EQ(enterPassword(), std::nullopt);
    EXPECT_TRUE(i3lock->waitForExit(5.0)) << "the new i3lock took the typed password";
}

// LockedHint with nothing on screen: the wait asks who holds the keyboard without taking the
// focused window's focus, and not again while nothing changes.
TEST_F(GrabbingLockerTest, TheWaitUnderLockedHintTakesNoFocus)
{
    Client focused(xvfb->name(), Client::Grab::none);
    ASSERT_TRUE(focused.ready());
    callSession("SetLockedHint", {true});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    EXPECT_EQ(enterPassword(), "не появился экран блокировки");
    EXPECT_EQ(focused.focusTakenByGrabs(), 0);
    EXPECT_EQ(focused.keys(), 0);
}

// What the owner began to type is emptied as i3lock empties it: its PAM gets the password alone.
TEST_F(GrabbingLockerTest, WhatWasTypedBeforeIsEmptiedTheLockersWay)
{
    const std::string record = (dir.path() / "pam-record").string();
    lockSession();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock, record);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    typeText(U"xy");
    EXPECT_EQ(enterPassword(), std::nullopt);
    EXPECT_TRUE(i3lock->waitForExit(5.0));
    EXPECT_EQ(passwordsGiven(record), std::vector<std::string>{kPassword});
}

// The owner types while the entry runs, at any key of it: the entry stops before Return, and no
// password made of both reaches the locker.
TEST_F(GrabbingLockerTest, TheOwnersTypingStopsTheEntryBeforeReturn)
{
    const std::string record = (dir.path() / "pam-record").string();
    lockSession();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock, record);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    // The owner's keys come after one of the entry's keys.
    const int at = anyKeyBeforeReturn();
    SCOPED_TRACE(at);
    int sent = 0;
    TappedKeyInput keys(*input, [&](const std::string&, KeyPost result) {
        if (result == KeyPost::sent && ++sent == at)
            typeText(U"zz");
    });
    EXPECT_EQ(enterPassword(keys), "ввод с клавиатуры во время ввода пароля — ввод остановлен");
    EXPECT_TRUE(logged("ВВОД ПАРОЛЯ: ввод с клавиатуры во время ввода пароля — ввод остановлен"));
    EXPECT_EQ(sent, at) << "no key after the owner's";
    pumpFor(loop, 0.5);
    EXPECT_TRUE(passwordsGiven(record).empty()) << "no Return went out";
    EXPECT_TRUE(session->screenIsLocked());
}

} // namespace

namespace {

// xscreensaver 6 locked for real, as an ordinary user locks it, with its own password check:
// a password of capitals, digits and symbols opens it, lock after lock. Its dialog asks the
// server for the modifiers only when it gets round to a key, late on a busy machine.
TEST_F(GrabbingLockerTest, XscreensaverLockedForRealOpens)
{
    if (!RealXscreensaver::available())
        GTEST_SKIP() << "needs root in a private mount namespace (CTest runs it in one), "
                        "xscreensaver and useradd";
    TestUser user("xss");
    ASSERT_TRUE(user.ok());
    store.put(PasswordStore::service, Keychain::account(), bytesOf(user.password()));
    RealXscreensaver saver(xvfb->name(), user);
    ASSERT_TRUE(saver.ok()) << "xscreensaver answers";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int unlocksBefore = unlocks;
        ASSERT_TRUE(saver.command("-lock"));
        ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }))
            << "xscreensaver's lock is known";
        pumpFor(loop, 1.0);
        EXPECT_EQ(enterPassword(), std::nullopt);
        EXPECT_TRUE(pumpUntil(loop, [&] { return unlocks > unlocksBefore; }))
            << "xscreensaver took the typed password";
    }
}

} // namespace

namespace {

// slock and xsecurelock, as i3lock above: what the owner began to type is emptied the locker's
// way, and the locker gets exactly the password.
TEST_F(GrabbingLockerTest, SlockAndXsecurelockOpenAfterWhatWasTypedBefore)
{
    const std::string record = (dir.path() / "pam-record").string();
    for (const char* locker : {"/usr/bin/slock", "/usr/bin/xsecurelock"}) {
        SCOPED_TRACE(locker);
        if (!haveTool(locker)) {
            ADD_FAILURE() << locker << " is not installed (scripts/install-deps.sh)";
            continue;
        }
        // Debian's slock carries file capabilities, which a test run inside a container may
        // not grant; a plain copy takes the preloaded PAM all the same.
        const auto program = dir.path() / std::filesystem::path(locker).filename();
        std::filesystem::copy_file(locker, program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const int unlocksBefore = unlocks;
        ChildProcess process(std::vector<std::string>{program.string()},
                             ChildProcess::Options{{{"DISPLAY", xvfb->name()},
                                                    {"LD_PRELOAD", KESTRAN_FAKE_PAM},
                                                    {"KESTRAN_FAKE_PAM_PASSWORD", kPassword},
                                                    {"KESTRAN_FAKE_PAM_RECORD", record}},
                                                   "",
                                                   -1});
        ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
        pumpFor(loop, 1.0);
        typeText(U"xy");
        pumpFor(loop, 0.5);
        EXPECT_EQ(enterPassword(), std::nullopt);
        EXPECT_TRUE(process.waitForExit(10.0)) << "the locker took the typed password";
        EXPECT_TRUE(pumpUntil(loop, [&] { return unlocks > unlocksBefore; }));
    }
    const auto given = passwordsGiven(record);
    EXPECT_EQ(given, (std::vector<std::string>{kPassword, kPassword}));
}

} // namespace
