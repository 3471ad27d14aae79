// The end of a password entry into a real i3lock: after Return the locker is woken until it has
// opened, an unlock the Return caused is one at once, and a keyboard map that changes during the
// entry stops it before Return.
#include "grabbing_locker_fixture.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// The lock-screen world of the locker tests, as a suite of its own.
class EntryEndTest : public GrabbingLockerTest {};

// The rounds of the many-entries test; a run by hand takes more (KESTRAN_ENTRY_ROUNDS=100).
int entryRounds()
{
    const char* rounds = std::getenv("KESTRAN_ENTRY_ROUNDS");
    return rounds ? std::max(1, std::atoi(rounds)) : 25;
}

// i3lock reads X events only before it sleeps, and a redraw may leave a Return in its X
// library's queue: a password that ends in a shifted character puts the Return on that redraw.
// Every entry opens it, and none opens it after the entry has ended.
TEST_F(EntryEndTest, EveryEntryIntoI3lockOpensIt)
{
    const int rounds = entryRounds();
    int opened = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::optional<ChildProcess> i3lock;
        startI3lock(i3lock);
        ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
        const int unlocksBefore = unlocks;
        const auto failure = enterPassword();
        if (failure) {
            ADD_FAILURE() << *failure;
            // Past i3lock's longest sleep: nothing of the entry may still wait in it.
            pumpFor(loop, 65.0);
            EXPECT_FALSE(i3lock->waitForExit(0.1)) << "i3lock opened after the entry had ended";
            break;
        }
        ASSERT_TRUE(i3lock->waitForExit(5.0)) << "i3lock took the typed password";
        ASSERT_TRUE(pumpUntil(loop, [&] { return unlocks > unlocksBefore; }));
        ++opened;
    }
    EXPECT_EQ(opened, rounds);
    std::printf("entries that opened i3lock: %d of %d\n", opened, rounds);
}

// The window i3lock shows, the topmost mapped child of the root.
Window topWindow(Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window top = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                top = children[i];
        }
        XFree(children);
    }
    return top;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The wakes go to i3lock's own client: another client that selects every event on i3lock's
// window meanwhile gets nothing. A wrong password keeps i3lock up for all of them.
TEST_F(EntryEndTest, TheWakesReachNoOtherClient)
{
    store.put(PasswordStore::service, Keychain::account(), bytesOf("not it"));
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    Display* watcher = XOpenDisplay(xvfb->name().c_str());
    ASSERT_NE(watcher, nullptr);
    const Window window = topWindow(watcher);
    ASSERT_NE(window, 0u);
    // Every mask but those one client alone may hold, which i3lock may have taken.
    const auto previous = XSetErrorHandler(ignoreErrors);
    XSelectInput(watcher, window,
                 0x01FFFFFF & ~(ButtonPressMask | SubstructureRedirectMask | ResizeRedirectMask));
    XSync(watcher, False);
    XSetErrorHandler(previous);

    int wakes = 0;
    TappedKeyInput keys(*input, [&](const std::string& key, KeyPost result) {
        if (key == "wake" && result == KeyPost::sent)
            ++wakes;
    });
    EXPECT_EQ(enterPassword(keys), "экран не открылся после ввода пароля");
    EXPECT_GE(wakes, 1) << "i3lock was woken after Return";
    XSync(watcher, False);
    std::vector<int> received;
    while (XPending(watcher)) {
        XEvent event;
        XNextEvent(watcher, &event);
        received.push_back(event.type);
    }
    EXPECT_EQ(received, std::vector<int>{}) << "event types another client received";
    XCloseDisplay(watcher);
    EXPECT_FALSE(i3lock->waitForExit(0.1)) << "the wrong password left it locked";
}

// A wrapper locks again 0.3 s after the entry opened i3lock: the unlock is one all the same,
// the lock after it a new lock, and the next entry opens that.
TEST_F(EntryEndTest, ALockRightAfterTheEntrysUnlockIsANewLock)
{
    const std::string i3lock = std::string(kI3lock) + " -n -c 203040";
    ChildProcess wrapper(
        std::vector<std::string>{"/bin/sh", "-c", i3lock + "; sleep 0.3; exec " + i3lock},
        ChildProcess::Options{{{"DISPLAY", xvfb->name()},
                               {"LD_PRELOAD", KESTRAN_FAKE_PAM},
                               {"KESTRAN_FAKE_PAM_PASSWORD", kPassword}},
                              "",
                              -1});
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    ASSERT_TRUE(pumpUntil(loop, [&] { return monitor->locked(); }));
    const int locksBefore = locks;
    const int unlocksBefore = unlocks;
    std::chrono::steady_clock::time_point returned;
    TappedKeyInput keys(*input, [&](const std::string& key, KeyPost) {
        if (key == "return")
            returned = std::chrono::steady_clock::now();
    });
    EXPECT_EQ(enterPassword(keys), std::nullopt) << "the unlock came before the next lock";
    std::printf("the entry's success came %.2f s after its Return\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - returned).count());
    ASSERT_TRUE(pumpUntil(loop, [&] { return locks > locksBefore; })) << "a new lock";
    EXPECT_EQ(unlocks, unlocksBefore + 1);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    EXPECT_EQ(enterPassword(), std::nullopt);
    EXPECT_TRUE(wrapper.waitForExit(5.0)) << "the second i3lock took the typed password";
}

// Another layout loaded at any key of the entry: the entry stops before Return and types the
// password again with the new map; i3lock's PAM never gets a wrong one.
TEST_F(EntryEndTest, AKeyboardMapChangeStopsTheEntryBeforeReturn)
{
    if (!haveTool("/usr/bin/setxkbmap"))
        GTEST_SKIP() << "setxkbmap is not installed";
    const std::string record = (dir.path() / "pam-record").string();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock, record);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    // The map changes after one of the entry's keys.
    const int at = anyKeyBeforeReturn();
    SCOPED_TRACE(at);
    int sent = 0;
    TappedKeyInput keys(*input, [&](const std::string&, KeyPost result) {
        if (result == KeyPost::sent && ++sent == at)
            EXPECT_TRUE(TestUser::run({"/usr/bin/setxkbmap", "-display", xvfb->name(), "de"}));
    });
    EXPECT_EQ(enterPassword(keys), std::nullopt);
    EXPECT_TRUE(
        logged("ВВОД ПАРОЛЯ: раскладка клавиатуры сменилась — ввожу пароль заново с новой"));
    EXPECT_TRUE(i3lock->waitForExit(5.0)) << "i3lock took the password typed with the new map";
    EXPECT_EQ(passwordsGiven(record), std::vector<std::string>{kPassword});
}

// The keyboard map as every client reads it, a key code's keysyms after another's.
std::vector<KeySym> keyboardMap(Display* display)
{
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perKey);
    std::vector<KeySym> map(syms, syms + std::size_t(last - first + 1) * std::size_t(perKey));
    XFree(syms);
    return map;
}

// Killed at any moment of an entry into xscreensaver's lock, which reads the modifiers late: of
// the password's four shifted characters, at most one is left on a spare key.
TEST_F(EntryEndTest, AKillInTheMiddleLeavesAtMostOneSpareKeyBound)
{
    Display* display = XOpenDisplay(xvfb->name().c_str());
    ASSERT_NE(display, nullptr);
    long status[3] = {long(XInternAtom(display, "LOCK", False)), 0, 0};
    XChangeProperty(display, DefaultRootWindow(display),
                    XInternAtom(display, "_SCREENSAVER_STATUS", False), XA_INTEGER, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(status), 3);
    XSync(display, False);
    const auto before = keyboardMap(display);
    ChildProcess entry(std::vector<std::string>{KESTRAN_X11_ENTRY_HELPER, xvfb->name(), "K#P!"});
    ASSERT_EQ(entry.readLine(60.0), "watching");
    ChildProcess saver(std::vector<std::string>{KESTRAN_STAND_IN_XSCREENSAVER, xvfb->name(), "0"});
    ASSERT_EQ(saver.readLine(60.0), "locked");

    std::mt19937 random(std::random_device{}());
    const int after = std::uniform_int_distribution<int>(1, 3)(random);
    const auto wait =
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2000)(random));
    SCOPED_TRACE("killed " + std::to_string(wait.count()) + " ms after character " +
                 std::to_string(after));
    // xscreensaver's dialog never comes up here: the entry waits its whole while for it.
    for (int key = 0; key <= after; ++key)
        ASSERT_EQ(entry.readLine(30.0), "key " + std::to_string(key));
    std::this_thread::sleep_for(wait);
    entry.signal(SIGKILL);
    ASSERT_TRUE(entry.waitForExit(20.0));

    const auto now = keyboardMap(display);
    ASSERT_EQ(now.size(), before.size());
    int perKey = 0;
    XFree(XGetKeyboardMapping(display, KeyCode(8), 1, &perKey));
    int bound = 0;
    for (std::size_t key = 0; key + std::size_t(perKey) <= now.size(); key += std::size_t(perKey)) {
        const auto was =
            std::vector(before.begin() + long(key), before.begin() + long(key) + perKey);
        const auto is = std::vector(now.begin() + long(key), now.begin() + long(key) + perKey);
        if (was != is)
            ++bound;
    }
    EXPECT_LE(bound, 1) << "spare keys left bound";
    XCloseDisplay(display);
}

// The same layout loaded again during an entry into xscreensaver's lock, whose spare keys it
// wipes: the entry stops before Return and types again; xscreensaver's own check, the real
// pam_unix, gets the password once, right.
TEST_F(EntryEndTest, AKeyboardMapLoadedDuringAnXscreensaverEntryStopsIt)
{
    if (!RealXscreensaver::available() || !haveTool("/usr/bin/setxkbmap"))
        GTEST_SKIP() << "needs root in a private mount namespace (CTest runs it in one), "
                        "xscreensaver, useradd and setxkbmap";
    TestUser user("xss");
    ASSERT_TRUE(user.ok());
    const std::string& password = user.password();
    store.put(PasswordStore::service, Keychain::account(), bytesOf(password));
    RealXscreensaver saver(xvfb->name(), user);
    ASSERT_TRUE(saver.ok()) << "xscreensaver answers";
    ASSERT_TRUE(saver.command("-lock"));
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }))
        << "xscreensaver's lock is known";
    pumpFor(loop, 1.0);
    // The field emptied and the characters: the map is loaded after one of them.
    const int at = std::uniform_int_distribution<int>(1, int(password.size()) + 1)(
        *std::make_unique<std::mt19937>(std::random_device{}()));
    SCOPED_TRACE(at);
    int sent = 0;
    TappedKeyInput keys(*input, [&](const std::string&, KeyPost result) {
        if (result == KeyPost::sent && ++sent == at)
            EXPECT_TRUE(TestUser::run({"/usr/bin/setxkbmap", "-display", xvfb->name(), "us"}));
    });
    const int unlocksBefore = unlocks;
    EXPECT_EQ(enterPassword(keys), std::nullopt) << "the first password it checked opened it";
    EXPECT_TRUE(
        logged("ВВОД ПАРОЛЯ: раскладка клавиатуры сменилась — ввожу пароль заново с новой"));
    EXPECT_TRUE(pumpUntil(loop, [&] { return unlocks > unlocksBefore; }));
}

} // namespace
