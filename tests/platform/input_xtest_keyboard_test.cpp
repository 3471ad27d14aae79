// The password typed with XTest whatever the keyboard of the moment: layouts switched, keys
// remapped, groups and lock modifiers set after the key input was made.
#include <gtest/gtest.h>

#include "child_process.h"
#include "fake_session.h"
#include "platform/input/input_backends.h"
#include "platform/session/x11_lock_screen.h"
#include "tapped_key_input.h"
#include "unlock_run.h"
#include "x11_key_log.h"
#include "xvfb_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <ostream>

using namespace kestran;

namespace {

struct Locks {
    unsigned mods = 0;
    int group = 0;
    bool operator==(const Locks&) const = default;
};

void PrintTo(const Locks& locks, std::ostream* out)
{
    *out << "mods " << locks.mods << ", group " << locks.group;
}

Locks locksOf(Display* display)
{
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    return {state.locked_mods, state.locked_group};
}

void lock(Display* display, Locks locks)
{
    XkbLockModifiers(display, XkbUseCoreKbd, locks.mods, locks.mods);
    XkbLockGroup(display, XkbUseCoreKbd, locks.group);
    XSync(display, False);
}

// The AccessX controls an owner sets: which are on, and their options.
struct Controls {
    unsigned enabled = 0;
    unsigned short options = 0;
    bool operator==(const Controls&) const = default;
};

void PrintTo(const Controls& controls, std::ostream* out)
{
    *out << "enabled " << controls.enabled << ", options " << controls.options;
}

Controls controlsOf(Display* display)
{
    XkbDescPtr xkb = XkbAllocKeyboard();
    XkbGetControls(display, XkbAllControlsMask, xkb);
    const Controls controls{xkb->ctrls->enabled_ctrls, xkb->ctrls->ax_options};
    XkbFreeKeyboard(xkb, 0, True);
    return controls;
}

// Slow Keys and Bounce Keys with 300 ms, Sticky Keys switched off by two keys pressed together
// and locking a modifier pressed twice, as the desktops' accessibility settings offer them.
void turnOn(Display* display, unsigned controls)
{
    XkbDescPtr xkb = XkbAllocKeyboard();
    XkbGetControls(display, XkbAllControlsMask, xkb);
    xkb->ctrls->slow_keys_delay = 300;
    xkb->ctrls->debounce_delay = 300;
    xkb->ctrls->ax_options |= XkbAX_TwoKeysMask | XkbAX_LatchToLockMask;
    xkb->ctrls->enabled_ctrls |= controls;
    XkbSetControls(display,
                   XkbSlowKeysMask | XkbBounceKeysMask | XkbStickyKeysMask | XkbControlsEnabledMask,
                   xkb);
    XkbFreeKeyboard(xkb, 0, True);
    XSync(display, False);
}

// Runs a keyboard tool on the display and waits for it.
void run(std::vector<std::string> command, const std::string& displayName)
{
    command.insert(command.begin() + 1, {"-display", displayName});
    ChildProcess tool(command);
    ASSERT_TRUE(tool.waitForExit(20.0)) << command.front();
}

const std::vector<std::string> kSelectAll{"ctrl+a", "backspace"};

struct Case {
    const char* keyboard;
    std::vector<std::vector<std::string>> tools; // run after the key input was made
    Locks locked;                                // then locked
    std::vector<std::string> password;           // its characters
    std::vector<std::string> clearing = kSelectAll;
    unsigned accessX = 0; // the controls turned on
    unsigned latched = 0; // modifiers then latched
};

std::vector<std::string> expectedKeys(const Case& c)
{
    std::vector<std::string> keys = c.clearing;
    keys.insert(keys.end(), c.password.begin(), c.password.end());
    keys.push_back("return");
    return keys;
}

TEST(XTestKeyboard, ThePasswordArrivesWhateverTheKeyboardOfTheMoment)
{
    if (!haveXvfb() || !haveTool("/usr/bin/setxkbmap") || !haveTool("/usr/bin/xmodmap"))
        GTEST_SKIP() << "Xvfb, setxkbmap or xmodmap is not installed";
    const std::vector<std::string> latin{"A", "b", "1", "z", "-", "y", "@", "Q"};
    const std::vector<std::string> doubled{"M", "i", "s", "s", "i", "s", "s",
                                           "i", "p", "p", "i", "7", "!"};
    const std::string setxkbmap = "/usr/bin/setxkbmap", xmodmap = "/usr/bin/xmodmap";
    const unsigned capsLock = LockMask;
    const Case cases[] = {
        {"us", {}, {}, latin},
        {"us, Caps Lock on", {}, {capsLock, 0}, latin},
        {"setxkbmap de", {{setxkbmap, "de"}}, {}, latin},
        {"setxkbmap fr", {{setxkbmap, "fr"}}, {}, latin},
        {"us,de with de locked", {{setxkbmap, "us,de"}}, {0, 1}, latin},
        {"us,ru with ru locked, a Latin password", {{setxkbmap, "us,ru"}}, {0, 1}, latin},
        {"caps:shiftlock with Shift locked",
         {{setxkbmap, "us", "-option", "caps:shiftlock"}},
         {ShiftMask, 0},
         latin},
        {"us,de with de locked, the backslash key the third level of us alone",
         {{setxkbmap, "us,de", "-option", "lv3:bksl_switch"}},
         {0, 1},
         latin},
        {"us,ru, the left Shift switches the group",
         {{setxkbmap, "us,ru", "-option", "grp:lshift_toggle"}},
         {0, 1},
         latin},
        {"xmodmap swaps y and z",
         {{xmodmap, "-e", "keycode 29 = z Z", "-e", "keycode 52 = y Y"}},
         {},
         latin},
        {"Bounce Keys", {}, {}, doubled, kSelectAll, XkbBounceKeysMask},
        {"Slow Keys", {}, {}, latin, kSelectAll, XkbSlowKeysMask},
        {"Sticky Keys", {}, {}, latin, kSelectAll, XkbStickyKeysMask},
        {"Sticky Keys with Shift latched", {}, {}, latin, kSelectAll, XkbStickyKeysMask, ShiftMask},
        // Num Lock off: the key 1 only types "!", so "1" is on the keypad alone.
        {"1 on the keypad alone", {{xmodmap, "-e", "keycode 10 = exclam exclam"}}, {}, latin},
        {"setxkbmap ru, no key types a",
         {{setxkbmap, "ru"}},
         {},
         {"Ж", "ж", "1", "-", "!"},
         std::vector<std::string>(64, "backspace")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyboard);
        XvfbDisplay xvfb;
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        auto input = makeXTestKeyInput(X11LockScreen::open(xvfb.name()));
        ASSERT_NE(input, nullptr);
        for (const auto& tool : c.tools)
            run(tool, xvfb.name());
        X11KeyLog lockScreen(xvfb.name());
        ASSERT_TRUE(lockScreen.ok());
        lock(lockScreen.display(), c.locked);
        ASSERT_EQ(locksOf(lockScreen.display()), c.locked);
        turnOn(lockScreen.display(), c.accessX);
        const Controls owners = controlsOf(lockScreen.display());
        ASSERT_EQ(owners.enabled & c.accessX, c.accessX);
        XkbLatchModifiers(lockScreen.display(), XkbUseCoreKbd, c.latched, c.latched);
        XSync(lockScreen.display(), False);
        ASSERT_TRUE(lockScreen.grabKeyboard());

        FakeSession session;
        bool returned = false;
        session.lockedNow = [&] { return !returned; };
        TappedKeyInput watched(*input, [&](const std::string& key, KeyPost result) {
            if (key == "return")
                returned = result == KeyPost::sent;
        });
        std::string password;
        for (const auto& character : c.password)
            password += character;
        EXPECT_EQ(unlockOnce(session, watched, password), std::nullopt);
        const auto expected = expectedKeys(c);
        EXPECT_EQ(lockScreen.received(expected.size()), expected);
        EXPECT_EQ(locksOf(lockScreen.display()), c.locked) << "put back after the entry";
        EXPECT_EQ(controlsOf(lockScreen.display()), owners) << "as the owner left them";
    }
}

} // namespace

// The group, locks and controls change at the first key that goes out, and only then.
TEST(XTestKeyboard, NothingOfTheKeyboardChangesWhereNoKeyGoesOut)
{
    if (!haveXvfb() || !haveTool("/usr/bin/setxkbmap"))
        GTEST_SKIP() << "Xvfb or setxkbmap is not installed";
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    auto input = makeXTestKeyInput(X11LockScreen::open(xvfb.name()));
    ASSERT_NE(input, nullptr);
    run({"/usr/bin/setxkbmap", "us,ru"}, xvfb.name());
    X11KeyLog focused(xvfb.name());
    ASSERT_TRUE(focused.ok());
    const Locks left{LockMask, 1}; // Caps Lock on, ru
    lock(focused.display(), left);
    turnOn(focused.display(), XkbSlowKeysMask | XkbStickyKeysMask);
    const Controls owners = controlsOf(focused.display());
    FakeSession session;
    session.locked = true;

    auto entry = input->beginEntry(session.lockScreenFacts());
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->canType(U"Ab1"));
    // Nothing holds the keyboard: no lock screen is in front.
    EXPECT_EQ(entry->postCharacter(U'A'), KeyPost::notInFront);
    EXPECT_EQ(locksOf(focused.display()), left);
    EXPECT_EQ(controlsOf(focused.display()), owners);
    ASSERT_TRUE(focused.grabKeyboard());
    EXPECT_EQ(entry->postCharacter(U'A'), KeyPost::sent);
    EXPECT_EQ(locksOf(focused.display()), (Locks{0, 0}));
    EXPECT_EQ(controlsOf(focused.display()).enabled & XkbSlowKeysMask, 0u);
    // The entry ends before its Return.
    entry.reset();
    EXPECT_EQ(locksOf(focused.display()), left);
    EXPECT_EQ(controlsOf(focused.display()), owners);
    EXPECT_EQ(focused.received(1), std::vector<std::string>{"A"});
}
