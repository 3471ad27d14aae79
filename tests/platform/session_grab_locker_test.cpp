// A real i3lock on a private Xvfb display, with a mock logind that sets no LockedHint, as xss-lock
// runs it on plain X11 window managers, and an ordinary client that takes the focus and logs
// every key it receives: the password goes into the locker found after a lock request and
// nowhere else — not into a client that holds the grab, nor one that grabs after the locker.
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

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

// An ordinary client of the display, with or without a grab of its own, and what reached it.
class Client {
public:
    enum class Grab { none, own };
    Client(const std::string& display, Grab grab)
        : process_(grab == Grab::own
                       ? std::vector<std::string>{KESTRAN_X11_GRAB_HELPER, display}
                       : std::vector<std::string>{KESTRAN_X11_GRAB_HELPER, display, "--focus-only"})
    {
        ready_ = process_.readLine(20.0) == (grab == Grab::own ? "grabbed" : "focused");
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

        session = makeLinuxSession({bus->address(), bus->address(), xvfb->name()});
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

    void startI3lock(std::optional<ChildProcess>& i3lock)
    {
        i3lock.emplace(std::vector<std::string>{kI3lock, "-n", "-c", "203040"},
                       ChildProcess::Options{{{"DISPLAY", xvfb->name()},
                                              {"LD_PRELOAD", KESTRAN_FAKE_PAM},
                                              {"KESTRAN_FAKE_PAM_PASSWORD", kPassword}},
                                             "",
                                             -1});
    }

    void callSession(const char* method, QVariantList args = {})
    {
        auto message = QDBusMessage::createMethodCall("org.freedesktop.login1", kSessionPath,
                                                      "org.freedesktop.login1.Session", method);
        message.setArguments(args);
        ASSERT_EQ(bus->driver().call(message).type(), QDBusMessage::ReplyMessage) << method;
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
    ASSERT_TRUE(MockBus::deliverUntil([&] { return unlocks == 1; }));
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
    ASSERT_TRUE(MockBus::deliverUntil([&] { return unlocks == 1; }));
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (unlocks == 0 && std::chrono::steady_clock::now() < deadline)
        pumpFor(loop, 0.05);
    EXPECT_EQ(unlocks, 1) << "the unlock is seen within a second";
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
    ASSERT_TRUE(MockBus::deliverUntil([&] { return unlocks == 1; }));
}

} // namespace
