// Real lockers (i3lock, xtrlock) on a private Xvfb display, with a mock logind that sets no
// LockedHint, as xss-lock runs them on plain X11 window managers, and ordinary clients that take
// the focus, grab the keyboard or map full-screen windows and log every key they receive: the
// password goes into a locker known by its program, or a lock screen LockedHint tells of, while
// this session is the one in front and the keyboard is grabbed — and nowhere else.
#include "app/log.h"
#include "app/password_store.h"
#include "fake_keychain.h"
#include "fake_session.h"
#include "log_texts.h"
#include "manual_loop.h"
#include "mock_bus.h"
#include "mock_logind.h"
#include "platform/input/input_backends.h"
#include "platform/session/linux_session.h"
#include "scoped_install.h"
#include "tapped_key_input.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"
#include "xvfb_display.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

using namespace kestran;

namespace {

const char* const kI3lock = "/usr/bin/i3lock";
const char* const kPassword = "Ab1 ~x?";
const char* const kSessionPath = "/org/freedesktop/login1/session/kt1";

// Lets the Qt loop run for `seconds` of real time, with the monitor's virtual clock along.
void pumpFor(ManualLoop& loop, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    loop.advance(seconds);
}

// Waits, with the Qt loop and the session's clock going, for `done`.
bool pumpUntil(ManualLoop& loop, const std::function<bool()>& done, double seconds = 20.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        pumpFor(loop, 0.05);
    return done();
}

// An ordinary client of the display, with or without a grab of its own, and what reached it.
class Client {
public:
    // No grab, a grab on its own window, or a full-screen override-redirect window grabbed as a
    // screenshot tool or a launcher grabs it.
    enum class Grab { none, own, fullScreen };
    Client(const std::string& display, Grab grab)
        : process_(std::vector<std::string>{KESTRAN_X11_GRAB_HELPER, display,
                                            grab == Grab::none         ? "--focus-only"
                                            : grab == Grab::fullScreen ? "--fullscreen"
                                                                       : "--own"})
    {
        ready_ = process_.readLine(20.0) == (grab == Grab::none ? "focused" : "grabbed");
    }
    bool ready() const { return ready_; }
    // The keys that reached it, and the times another client's grab took its focus, once the
    // display has had a moment to deliver them.
    int keys() { return count("key "); }
    int focusTakenByGrabs() { return count("lost-focus-to-grab"); }

private:
    int count(const std::string& prefix)
    {
        while (auto line = process_.readLine(0.3))
            lines_.push_back(*line);
        return int(std::count_if(lines_.begin(), lines_.end(),
                                 [&](const std::string& l) { return l.starts_with(prefix); }));
    }

    ChildProcess process_;
    bool ready_ = false;
    std::vector<std::string> lines_;
};

class GrabbingLockerTest : public MockBusTest {
protected:
    ManualLoop loop;
    std::optional<XvfbDisplay> xvfb;
    std::unique_ptr<Session> session;
    std::unique_ptr<LockMonitor> monitor;
    std::unique_ptr<KeyInput> input;
    std::vector<std::string> triggers;
    int locks = 0;
    int unlocks = 0;
    FakeKeychain store;
    std::optional<ScopedInstall<SecretStore>> installedStore;
    ManualExecutor logFiles;
    std::optional<Log> log;

    void startServices() override
    {
        if (!haveXvfb() || !haveTool(kI3lock))
            GTEST_SKIP() << "Xvfb or i3lock is not installed";
        xvfb.emplace();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        ASSERT_TRUE(startLogindWithSession(*bus));

        // The session keeps its time on the test's clock, so that a busy machine stretches no
        // wait of its own.
        session = makeLinuxSession({bus->address(), bus->address(), xvfb->name(), &loop, &loop});
        ASSERT_TRUE(
            MockBus::deliverUntil([&] { return session->lockScreenFacts().sessionActive(); }));
        monitor = std::make_unique<LockMonitor>(*session, loop, loop);
        monitor->onLocked = [this] { ++locks; };
        monitor->onUnlocked = [this] { ++unlocks; };
        monitor->onTrigger = [this](const std::string& reason) { triggers.push_back(reason); };
        monitor->start();
        input = makeXTestKeyInput(xvfb->name());
        ASSERT_NE(input, nullptr);
        installedStore.emplace(store);
        store.put(PasswordStore::service, Keychain::account(), bytesOf(kPassword));
        log.emplace(std::nullopt, loop, loop, logFiles);
    }

    void TearDown() override
    {
        monitor.reset();
        session.reset();
    }

    // i3lock with the stand-in PAM, which writes what it is given to `pamRecord` when set.
    void startI3lock(std::optional<ChildProcess>& i3lock, const std::string& pamRecord = {})
    {
        std::map<std::string, std::string> env{{"DISPLAY", xvfb->name()},
                                               {"LD_PRELOAD", KESTRAN_FAKE_PAM},
                                               {"KESTRAN_FAKE_PAM_PASSWORD", kPassword}};
        if (!pamRecord.empty())
            env["KESTRAN_FAKE_PAM_RECORD"] = pamRecord;
        i3lock.emplace(std::vector<std::string>{kI3lock, "-n", "-c", "203040"},
                       ChildProcess::Options{env, "", -1});
    }

    // What the stand-in PAM was given, one password a line.
    static std::vector<std::string> passwordsGiven(const std::string& pamRecord)
    {
        std::ifstream in(pamRecord);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Keys typed by someone else, through XTest as the entry types.
    void typeText(const std::u32string& text)
    {
        const auto keys = input->beginEntry(session->lockScreenFacts());
        ASSERT_NE(keys, nullptr);
        ASSERT_TRUE(keys->canType(text));
        for (char32_t c : text)
            ASSERT_EQ(keys->postCharacter(c), KeyPost::sent);
    }

    void callSession(const char* method, QVariantList args = {})
    {
        auto message = QDBusMessage::createMethodCall("org.freedesktop.login1", kSessionPath,
                                                      "org.freedesktop.login1.Session", method);
        message.setArguments(args);
        ASSERT_EQ(bus->driver().call(message).type(), QDBusMessage::ReplyMessage) << method;
    }

    // This session's properties in the mock logind, changed as logind tells of a change.
    void setSessionProperties(const QVariantMap& properties)
    {
        auto message =
            QDBusMessage::createMethodCall("org.freedesktop.login1", kSessionPath,
                                           "org.freedesktop.DBus.Mock", "UpdateProperties");
        message << QString("org.freedesktop.login1.Session") << properties;
        ASSERT_EQ(bus->driver().call(message).type(), QDBusMessage::ReplyMessage);
    }

    // A ScreenSaver service of the desktop that says the saver is on, and stays on through
    // every input, as light-locker's does while its greeter is on another VT.
    void startActiveSaver(const QString& service)
    {
        const QString path = "/" + QString(service).replace('.', '/');
        ASSERT_TRUE(bus->start(MockBus::Kind::session,
                               {service.toStdString(), path.toStdString(), service.toStdString()},
                               service.toStdString()));
        auto mock = [&](const char* method, const QVariantList& args) {
            auto message =
                QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Mock", method);
            message.setArguments(args);
            ASSERT_EQ(bus->driver().call(message).type(), QDBusMessage::ReplyMessage) << method;
        };
        mock("AddMethod", {service, "GetActive", "", "b", "ret = True"});
        mock("EmitSignal", {service, "ActiveChanged", "b", QVariantList{true}});
    }

    // The stand-in locker that ends at the `keys`-th key it receives.
    void startStandInLocker(std::optional<ChildProcess>& locker, int keys, bool ungrabFirst)
    {
        std::vector<std::string> argv{KESTRAN_STAND_IN_LOCKER, xvfb->name(), std::to_string(keys)};
        if (ungrabFirst)
            argv.push_back("--ungrab-first");
        locker.emplace(argv);
        ASSERT_EQ(locker->readLine(20.0), "locked");
        ASSERT_TRUE(MockBus::deliverUntil([&] { return session->lockScreenConfirmed(); }));
    }

    void lockSession()
    {
        if (monitor->locked()) { // by LockedHint: nothing to see but the request's arrival
            callSession("Lock");
            pumpFor(loop, 0.3);
            return;
        }
        callSession("Lock");
        ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    }

    void screenSaverOn()
    {
        Display* display = XOpenDisplay(xvfb->name().c_str());
        ASSERT_NE(display, nullptr);
        XForceScreenSaver(display, ScreenSaverActive);
        XCloseDisplay(display);
    }

    bool moveTheMouse()
    {
        triggers.clear();
        loop.stall(1.5); // past the moment after locking in which input counts for nothing
        if (!input->postMouseNudge())
            return false;
        pumpFor(loop, 0.5);
        return std::find(triggers.begin(), triggers.end(), "мышь") != triggers.end();
    }

    // The password entry after a proof succeeded, typing with `keys`, run as the typing queue
    // runs it: its pauses leave the main thread free for the display's events. Returns the text
    // of its failure.
    std::optional<std::string> enterPassword(KeyInput& keys)
    {
        ManualExecutor typing;
        FakeLockUI lockUI;
        Unlocker unlocker({loop, loop, typing, *session, lockUI, keys,
                           [&](double seconds) { pumpFor(loop, seconds); }, *log,
                           [] { return PasswordStore::read(false); }});
        std::optional<std::string> result = "not finished";
        unlocker.unlock(*monitor, [&](std::optional<EntryFailure> failure) {
            result = failure ? std::optional(failure->text) : std::nullopt;
        });
        typing.runAll();
        loop.runUntilIdle();
        return result;
    }
    std::optional<std::string> enterPassword() { return enterPassword(*input); }

    bool logged(const std::string& text)
    {
        loop.runUntilIdle();
        const auto lines = logTexts(*log);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    // The owner's own typing into i3lock.
    void typeIntoTheLocker()
    {
        const auto keys = input->beginEntry(session->lockScreenFacts());
        ASSERT_NE(keys, nullptr);
        const std::u32string password(kPassword, kPassword + std::strlen(kPassword));
        ASSERT_TRUE(keys->canType(password));
        for (char32_t c : password)
            ASSERT_EQ(keys->postCharacter(c), KeyPost::sent);
        ASSERT_EQ(keys->postKey(NamedKey::returnKey), KeyPost::sent);
    }
};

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
    ASSERT_EQ(saver.readLine(20.0), "locked");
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
        ASSERT_EQ(freezer.readLine(20.0), "grabbed");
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
    ASSERT_EQ(disguised.readLine(20.0), "grabbed");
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
    // The field emptied and the characters: the owner's keys come after one of them.
    const int keysInEntry = int(std::strlen(kPassword)) + 1;
    const int at = std::uniform_int_distribution<int>(1, keysInEntry)(
        *std::make_unique<std::mt19937>(std::random_device{}()));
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

// A user of this machine for one test, made and removed by it, with a password for the real
// pam_unix: xscreensaver locks for no one but an ordinary user.
class TestUser {
public:
    TestUser(const std::string& name, const std::string& password) : name_(name)
    {
        ok_ = run({"/usr/sbin/useradd", "--create-home", "--shell", "/bin/sh", name_}) &&
              run({"/usr/sbin/chpasswd"}, name_ + ":" + password + "\n");
    }
    ~TestUser() { run({"/usr/sbin/userdel", "--remove", "--force", name_}); }
    bool ok() const { return ok_; }
    std::string home() const { return "/home/" + name_; }
    // A command run as this user, with the display.
    std::vector<std::string> as(const std::string& display, std::vector<std::string> argv) const
    {
        std::vector<std::string> full{
            "/usr/sbin/runuser", "-u", name_, "--", "/usr/bin/env", "DISPLAY=" + display,
            "HOME=" + home()};
        full.insert(full.end(), argv.begin(), argv.end());
        return full;
    }
    static bool run(const std::vector<std::string>& argv, const std::string& input = {})
    {
        ChildProcess child(argv, ChildProcess::Options{{}, input, -1});
        return child.waitForExit(30.0) && WIFEXITED(child.waitStatus()) &&
               WEXITSTATUS(child.waitStatus()) == 0;
    }

private:
    std::string name_;
    bool ok_ = false;
};

// xscreensaver 6 locked for real, as an ordinary user locks it, with its own password check:
// a password of capitals, digits and symbols opens it, lock after lock. Its dialog asks the
// server for the modifiers only when it gets round to a key, late on a busy machine.
TEST_F(GrabbingLockerTest, XscreensaverLockedForRealOpens)
{
    if (geteuid() != 0 || !haveTool("/usr/bin/xscreensaver") || !haveTool("/usr/sbin/useradd"))
        GTEST_SKIP() << "needs root, xscreensaver and useradd";
    const std::string password = "Kq7#zPw!";
    store.put(PasswordStore::service, Keychain::account(), bytesOf(password));
    TestUser user("kestran-xss-" + std::to_string(getpid()), password);
    ASSERT_TRUE(user.ok());
    {
        std::ofstream settings(user.home() + "/.xscreensaver");
        settings << "lock: True\nlockTimeout: 0:00:00\nmode: blank\nsplash: False\n"
                    "fade: False\nunfade: False\ndpmsEnabled: False\n";
    }
    TestUser::run({"/usr/bin/chown", "kestran-xss-" + std::to_string(getpid()),
                   user.home() + "/.xscreensaver"});
    ChildProcess daemon(user.as(xvfb->name(), {"/usr/bin/xscreensaver", "-no-splash"}));
    ASSERT_TRUE(pumpUntil(loop, [&] {
        return TestUser::run(user.as(xvfb->name(), {"/usr/bin/xscreensaver-command", "-version"}));
    })) << "xscreensaver answers";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int unlocksBefore = unlocks;
        ASSERT_TRUE(
            TestUser::run(user.as(xvfb->name(), {"/usr/bin/xscreensaver-command", "-lock"})));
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
