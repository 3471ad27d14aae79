// Spare keys bound for an entry on a private Xvfb server, read back as a client reads them.
#include "platform/input/x11_spare_keys.h"
#include "xvfb_display.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <memory>
#include <optional>

using namespace kestran;

namespace {

class SpareKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveXvfb())
            GTEST_SKIP() << "Xvfb is not installed";
        xvfb.emplace();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        connection = xcb_connect(xvfb->name().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
    }
    void TearDown() override
    {
        if (connection)
            xcb_disconnect(connection);
    }

    // What a client that has just connected reads from the key with no modifier and with Shift.
    std::pair<KeySym, KeySym> levelsOf(std::uint32_t keycode)
    {
        Display* display = XOpenDisplay(xvfb->name().c_str());
        EXPECT_NE(display, nullptr);
        if (!display)
            return {};
        int perKey = 0;
        KeySym* syms = XGetKeyboardMapping(display, KeyCode(keycode), 1, &perKey);
        const std::pair<KeySym, KeySym> levels{perKey > 0 ? syms[0] : NoSymbol,
                                               perKey > 1 ? syms[1] : NoSymbol};
        XFree(syms);
        XCloseDisplay(display);
        return levels;
    }

    std::optional<XvfbDisplay> xvfb;
    xcb_connection_t* connection = nullptr;
};

// One character at a time: binding the next lets go of the one before, and the last goes with
// the object.
TEST_F(SpareKeys, ACharacterThatNeedsShiftIsOneKeyWithNoneUntilTheNext)
{
    std::vector<std::uint32_t> keys;
    {
        X11SpareKeys spare(connection);
        for (const std::uint32_t keysym : {XK_K, XK_numbersign}) {
            const auto key = spare.bind(keysym);
            ASSERT_TRUE(key) << keysym;
            // The same keysym on both levels: a single capital would read as its lowercase.
            EXPECT_EQ(levelsOf(*key), std::pair(KeySym(keysym), KeySym(keysym)));
            for (const auto before : keys) {
                if (before != *key)
                    EXPECT_EQ(levelsOf(before), std::pair(KeySym(NoSymbol), KeySym(NoSymbol)));
            }
            keys.push_back(*key);
        }
        EXPECT_EQ(levelsOf(keys[1]).first, KeySym(XK_numbersign));
    }
    for (const auto key : keys)
        EXPECT_EQ(levelsOf(key), std::pair(KeySym(NoSymbol), KeySym(NoSymbol))) << key;
}

// The keys of a keyboard map another program loaded meanwhile stay as it made them.
TEST_F(SpareKeys, AKeyReboundMeanwhileIsLeftAsItIs)
{
    std::uint32_t key = 0;
    {
        X11SpareKeys spare(connection);
        key = spare.bind(XK_P).value_or(0);
        ASSERT_NE(key, 0u);
        Display* display = XOpenDisplay(xvfb->name().c_str());
        ASSERT_NE(display, nullptr);
        KeySym theirs[2] = {XK_F13, NoSymbol};
        XChangeKeyboardMapping(display, int(key), 2, theirs, 1);
        XCloseDisplay(display);
    }
    EXPECT_EQ(levelsOf(key).first, KeySym(XK_F13));
}

} // namespace
