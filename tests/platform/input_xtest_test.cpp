// Typing the password with XTest into a window of a private Xvfb server.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/log.h"
#include "app/password_store.h"
#include "child_process.h"
#include "fake_keychain.h"
#include "fake_session.h"
#include "keychain_here.h"
#include "manual_loop.h"
#include "owner_services.h"
#include "platform/input/input_backends.h"
#include "platform/session/linux_session.h"
#include "platform/session/x11_lock_screen.h"
#include "tapped_key_input.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"
#include "x11_key_log.h"
#include "xvfb_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>

using namespace kestran;

namespace {

class XTestTyping : public ::testing::Test {
protected:
    // The session's own work runs on the Qt loop, as in the program; the keychain's calls are
    // made at once, their answers posted there.
    OwnerServices owner;
    std::optional<XvfbDisplay> xvfb;
    std::string displayName;
    std::optional<X11KeyLog> client;
    Display* display = nullptr;

    void SetUp() override
    {
        if (!haveXvfb())
            GTEST_SKIP() << "Xvfb is not installed";
        xvfb.emplace();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        displayName = xvfb->name();
        client.emplace(displayName);
        ASSERT_TRUE(client->ok());
        display = client->display();
    }

    // Held as a lock screen holds it: no key of the password goes out without such a grab.
    void grabTheKeyboard() { ASSERT_TRUE(client->grabKeyboard()); }

    // The key presses the window received, as text; modifier keys themselves are left out.
    std::vector<std::string> received(std::size_t expected) { return client->received(expected); }
};

TEST_F(XTestTyping, PasswordEntryTypesExactlyTheExpectedKeys)
{
    grabTheKeyboard();
    auto input = makeXTestKeyInput(X11LockScreen::open(displayName));
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->permitted());

    FakeKeychain store;
    ManualLoop loop;
    const KeychainHere keychain(store, loop);
    const std::string password = "Ab1 ~x?";
    store.put(PasswordStore::service, Keychain::account(), bytesOf(password));

    ManualExecutor typing;
    FakeSession session;
    FakeLockUI lockUI;
    bool returned = false;
    session.lockedNow = [&] { return !returned; };
    EXPECT_FALSE(input->beginEntry(session.lockScreenFacts())->canType(U"ж"))
        << "not on the server's US layout";
    TappedKeyInput watched(*input, [&](const std::string& key, KeyPost result) {
        if (key == "return")
            returned = result == KeyPost::sent;
    });
    LockMonitor monitor(session, loop, loop);
    ManualExecutor logFiles;
    Log log(std::nullopt, loop, loop, logFiles);
    Unlocker unlocker({loop, loop, typing, session, lockUI, watched,
                       [&](double seconds) { loop.stall(seconds); }, log,
                       [] { return PasswordStore::read(false); }});

    std::optional<std::string> result = "not finished";
    unlocker.unlock(monitor, [&](std::optional<EntryFailure> failure) {
        result = failure ? std::optional(failure->text) : std::nullopt;
    });
    // The fake lock screen opens once Return went out.
    typing.runAll();
    loop.runUntilIdle();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(received(2 + password.size() + 1),
              (std::vector<std::string>{"ctrl+a", "backspace", "A", "b", "1", " ", "~", "x", "?",
                                        "return"}));
    // The wake-up nudge moved the pointer by one pixel and back.
    EXPECT_EQ(session.activities, std::vector<std::string>{"KESTRAN: разблокировка"});
}

TEST_F(XTestTyping, SessionSeesRawInputAndIdleTimeOfTheDisplay)
{
    // No bus answers here; only the display is real.
    const std::string noBus = "unix:path=/nonexistent/kestran-bus";
    // The two on one connection, as the program makes them.
    const auto connection = X11LockScreen::open(displayName);
    auto session =
        makeLinuxSession({noBus, noBus, displayName, &owner.clock, owner.main.get(), connection});
    auto input = makeXTestKeyInput(connection);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(session->idleSeconds().has_value());
    EXPECT_FALSE(session->screenIsLocked());

    std::vector<InputEvent> events;
    ScopedConnection watch = session->input.connect([&](InputEvent e) { events.push_back(e); });
    ASSERT_TRUE(session->startInputMonitor());
    for (const KeySym sym : {XK_Control_L, XK_a}) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), False, CurrentTime);
    }
    XSync(display, False);
    ASSERT_TRUE(input->postMouseNudge());
    auto has = [&](InputEvent e) {
        return std::find(events.begin(), events.end(), e) != events.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(has(InputEvent::keyDown) && has(InputEvent::modifiersChanged) &&
             has(InputEvent::mouseMoved)) &&
           std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(has(InputEvent::keyDown));
    EXPECT_TRUE(has(InputEvent::modifiersChanged));
    EXPECT_TRUE(has(InputEvent::mouseMoved));
    EXPECT_FALSE(has(InputEvent::leftMouseDown));
    session->stopInputMonitor();
}

// The session's input on the real display, as the lock monitor sees it on a locked screen.
class LockedDisplay final : public Session {
public:
    explicit LockedDisplay(Session& display) : display_(display)
    {
        forward_ = display_.input.connect([this](InputEvent event) { input(event); });
    }
    bool screenIsLocked() override { return true; }
    bool lockScreenConfirmed() override { return true; }
    const LockScreenFacts& lockScreenFacts() override { return display_.lockScreenFacts(); }
    bool lockScreenCameUp() override { return true; }
    std::optional<double> idleSeconds() override { return display_.idleSeconds(); }
    std::optional<bool> lidClosed() override { return std::nullopt; }
    bool displayAwake() override { return true; }
    void declareUserActivity(const std::string&) override {}
    bool startInputMonitor() override { return display_.startInputMonitor(); }
    void stopInputMonitor() override { display_.stopInputMonitor(); }

private:
    Session& display_;
    ScopedConnection forward_;
};

TEST_F(XTestTyping, AMoveWhileALockerGrabsThePointerIsAMouseTrigger)
{
    ChildProcess locker(std::vector<std::string>{KESTRAN_X11_GRAB_HELPER, displayName});
    ASSERT_EQ(locker.readLine(60.0), "grabbed");
    const std::string noBus = "unix:path=/nonexistent/kestran-bus";
    const auto connection = X11LockScreen::open(displayName);
    auto display =
        makeLinuxSession({noBus, noBus, displayName, &owner.clock, owner.main.get(), connection});
    LockedDisplay session(*display);
    ManualLoop loop;
    LockMonitor monitor(session, loop, loop);
    std::vector<std::string> triggers;
    monitor.onTrigger = [&](const std::string& reason) { triggers.push_back(reason); };
    monitor.start();
    loop.stall(1.5); // past the moment after locking in which input counts for nothing

    auto input = makeXTestKeyInput(connection);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->postMouseNudge());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (triggers.empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_FALSE(triggers.empty());
    EXPECT_EQ(triggers.front(), "мышь");
}

} // namespace
