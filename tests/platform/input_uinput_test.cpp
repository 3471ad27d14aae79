// The uinput key input with a stand-in for the kernel's device: only in a Wayland session, one
// device for each entry and only while this session is in front, the layout of the session's
// settings.
// Before Qt, whose `signals` keyword would break GIO's headers.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "fake_session.h"
#include "mock_bus.h"
#include "mock_logind.h"
#include "platform/input/input_backends.h"
#include "platform/loop/clock.h"
#include "platform/loop/qt_main_queue.h"
#include "platform/session/linux_session.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "unlock_run.h"
#include "x11_key_log.h"
#include "xvfb_display.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <linux/input-event-codes.h>

#include <filesystem>
#include <utility>

using namespace kestran;

namespace {

// No bus answers here, so the machine's own localed is never asked.
const std::string kNoBus = "unix:path=/nonexistent/kestran-bus";

// Stands in for the kernel's uinput: counts the devices made and gone and records their keys.
class UinputStandIn {
public:
    using Key = std::pair<int, int>; // evdev code, 1 down or 0 up
    int made = 0;
    int gone = 0;
    std::vector<Key> keys;

    UinputPlaces places(const std::string& systemBus = kNoBus)
    {
        return {dir.file("uinput"), systemBus,
                [this](const std::string&) {
                    ++made;
                    return std::unique_ptr<UinputDevice>(std::make_unique<Device>(*this));
                },
                dir.file("leds")};
    }
    UinputStandIn()
    {
        dir.write("uinput", "");
        capsLockLights({"0"});
    }
    // The brightness of each keyboard's Caps Lock light, "0" dark; none, no light.
    void capsLockLights(const std::vector<std::string>& brightness)
    {
        std::filesystem::remove_all(dir.file("leds"));
        std::filesystem::create_directories(dir.file("leds"));
        for (std::size_t i = 0; i < brightness.size(); ++i)
            dir.write("leds/input" + std::to_string(i) + "::capslock/brightness",
                      brightness[i] + "\n");
    }

private:
    class Device final : public UinputDevice {
    public:
        explicit Device(UinputStandIn& owner) : owner_(owner) {}
        ~Device() override { ++owner_.gone; }
        bool emit(std::uint16_t type, std::uint16_t code, std::int32_t value) override
        {
            if (type == EV_KEY)
                owner_.keys.emplace_back(code, value);
            return true;
        }

    private:
        UinputStandIn& owner_;
    };
    TempDir dir;
};

std::vector<UinputStandIn::Key> tapped(std::initializer_list<int> codes, int held = 0)
{
    std::vector<UinputStandIn::Key> keys;
    for (int code : codes) {
        if (held)
            keys.emplace_back(held, 1);
        keys.emplace_back(code, 1);
        keys.emplace_back(code, 0);
        if (held)
            keys.emplace_back(held, 0);
    }
    return keys;
}

std::vector<UinputStandIn::Key> joined(std::initializer_list<std::vector<UinputStandIn::Key>> parts)
{
    std::vector<UinputStandIn::Key> keys;
    for (const auto& part : parts)
        keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

TEST(UinputTyping, EachEntryMakesItsOwnDeviceAndKeysGoOutOnlyUnderTheLockScreen)
{
    UinputStandIn uinput;
    auto input = makeUinputKeyInput(uinput.places());
    FakeSession session;
    session.locked = true;
    {
        auto entry = input->beginEntry(session.lockScreenFacts());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(uinput.made, 1);
        EXPECT_EQ(entry->postKey(NamedKey::returnKey), KeyPost::sent);
        session.locked = false; // LockedHint went: the lock screen is gone
        EXPECT_EQ(entry->postKey(NamedKey::returnKey), KeyPost::notInFront);
    }
    EXPECT_EQ(uinput.gone, 1) << "the device goes with its entry";
    EXPECT_EQ(uinput.keys, tapped({KEY_ENTER}));

    session.locked = true;
    session.active = false; // another session or a text console is in front
    {
        auto entry = input->beginEntry(session.lockScreenFacts());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->postKey(NamedKey::returnKey), KeyPost::notInFront);
    }
    EXPECT_EQ(uinput.made, 1) << "no device while the session is not in front";
    session.active = true;
    input->beginEntry(session.lockScreenFacts());
    EXPECT_EQ(uinput.made, 2);
    EXPECT_EQ(uinput.gone, 2);
}

TEST(UinputTyping, PermittedIsAWritableDeviceAndTheNudgeMakesNone)
{
    UinputStandIn uinput;
    EXPECT_TRUE(makeUinputKeyInput(uinput.places())->permitted());
    auto missing = uinput.places();
    missing.devicePath = "/nonexistent/uinput";
    auto input = makeUinputKeyInput(missing);
    EXPECT_FALSE(input->permitted());
    EXPECT_FALSE(input->postMouseNudge());
    EXPECT_EQ(uinput.made, 0);
}

// A Wayland session of the real session backend, whose logind says this session is not the one
// in front of its seat while its lock screen is up.
class UinputInactiveSession : public MockBusTest {
protected:
    ScopedEnv env;
    // The session's own work runs on the Qt loop, as in the program.
    SystemClock clock;
    const std::unique_ptr<MainQueue> main = makeQtMainQueue(clock);
    std::unique_ptr<Session> session;

    void startServices() override
    {
        env.set("XDG_SESSION_TYPE", "wayland");
        env.unset("DISPLAY");
        env.unset("XDG_CURRENT_DESKTOP"); // GNOME's layout of whoever runs the test
        ASSERT_TRUE(startLogindWithSession(*bus, false));
        auto hint = QDBusMessage::createMethodCall(
            "org.freedesktop.login1", "/org/freedesktop/login1/session/kt1",
            "org.freedesktop.login1.Session", "SetLockedHint");
        hint << true;
        ASSERT_EQ(bus->driver().call(hint).type(), QDBusMessage::ReplyMessage);
        session = makeLinuxSession({bus->address(), bus->address(), "", &clock, main.get()});
        ASSERT_TRUE(MockBus::deliverUntil([&] { return session->lockScreenFacts().lockedHint(); }));
        ASSERT_FALSE(session->lockScreenFacts().sessionActive());
    }

    void TearDown() override { session.reset(); }
};

TEST_F(UinputInactiveSession, NoDeviceIsMadeAndTheEntrySaysWhy)
{
    UinputStandIn uinput;
    auto input = makeSessionKeyInput(sessionLockScreen(), uinput.places());
    EXPECT_EQ(unlockOnce(*session, *input, "Ab1z-y"),
              std::optional<std::string>("этот сеанс сейчас не на экране"));
    // Nor when the entry is begun all the same.
    auto entry = input->beginEntry(session->lockScreenFacts());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->canType(U"Ab1z-y"));
    EXPECT_EQ(entry->postClearField(), KeyPost::notInFront);
    EXPECT_EQ(entry->postCharacter(U'A'), KeyPost::notInFront);
    EXPECT_EQ(uinput.made, 0);
    EXPECT_TRUE(uinput.keys.empty());
}

// GSettings' in-memory store of this process stands in for GNOME's settings, a mock localed on a
// private bus for systemd-localed.
class UinputLayout : public MockBusTest {
protected:
    ScopedEnv env;
    GSettings* sources = nullptr;

    void startServices() override
    {
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
        GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            schemas
                ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.input-sources", TRUE)
                : nullptr;
        if (!schema)
            GTEST_SKIP()
                << "the GNOME desktop schemas are not installed (gsettings-desktop-schemas)";
        g_settings_schema_unref(schema);
        sources = g_settings_new("org.gnome.desktop.input-sources");
        ASSERT_TRUE(bus->start(
            MockBus::Kind::system,
            {"org.freedesktop.locale1", "/org/freedesktop/locale1", "org.freedesktop.locale1"},
            "org.freedesktop.locale1"));
        mockLocaled("AddProperties", "us");
    }

    void TearDown() override
    {
        if (sources)
            g_object_unref(sources);
    }

    void setSources(const char* key,
                    std::initializer_list<std::pair<const char*, const char*>> list)
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
        for (const auto& [type, id] : list)
            g_variant_builder_add(&builder, "(ss)", type, id);
        ASSERT_TRUE(g_settings_set_value(sources, key, g_variant_builder_end(&builder)));
    }

    void setLocaled(const char* layout) { mockLocaled("UpdateProperties", layout); }

    void mockLocaled(const char* method, const char* layout)
    {
        auto set =
            QDBusMessage::createMethodCall("org.freedesktop.locale1", "/org/freedesktop/locale1",
                                           "org.freedesktop.DBus.Mock", method);
        set << QString("org.freedesktop.locale1")
            << QVariantMap{{"X11Layout", QString(layout)},
                           {"X11Model", QString("pc105")},
                           {"X11Variant", QString()},
                           {"X11Options", QString()}};
        ASSERT_EQ(bus->driver().call(set).type(), QDBusMessage::ReplyMessage);
    }
};

TEST_F(UinputLayout, TheKeysAreThoseOfTheSessionLayout)
{
    using Sources = std::initializer_list<std::pair<const char*, const char*>>;
    struct Case {
        const char* what;
        const char* desktop;
        Sources sources, recent;
        const char* localed;
        int a, z; // the keys that type them
    };
    const Case cases[] = {
        {"GNOME's only source", "GNOME", {{"xkb", "de+nodeadkeys"}}, {}, "us", KEY_A, KEY_Y},
        {"GNOME's source in use",
         "ubuntu:GNOME",
         {{"xkb", "us"}, {"xkb", "fr"}},
         {{"xkb", "fr"}, {"xkb", "us"}},
         "us",
         KEY_Q,
         KEY_W},
        {"GNOME without sources: localed", "GNOME", {}, {}, "fr", KEY_Q, KEY_W},
        {"an input method in use: localed",
         "GNOME",
         {{"ibus", "anthy"}, {"xkb", "fr"}},
         {{"ibus", "anthy"}},
         "de",
         KEY_A,
         KEY_Y},
        {"another desktop: localed", "KDE", {{"xkb", "fr"}}, {}, "de", KEY_A, KEY_Y},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env.set("XDG_CURRENT_DESKTOP", c.desktop);
        setSources("sources", c.sources);
        setSources("mru-sources", c.recent);
        setLocaled(c.localed);
        UinputStandIn uinput;
        auto input = makeUinputKeyInput(uinput.places(bus->address()));
        FakeSession session;
        session.locked = true;
        auto entry = input->beginEntry(session.lockScreenFacts());
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->canType(U"az"));
        EXPECT_EQ(entry->postClearField(), KeyPost::sent);
        EXPECT_EQ(entry->postCharacter(U'a'), KeyPost::sent);
        EXPECT_EQ(entry->postCharacter(U'z'), KeyPost::sent);
        std::vector<UinputStandIn::Key> expected{{KEY_LEFTCTRL, 1},  {c.a, 1},
                                                 {c.a, 0},           {KEY_LEFTCTRL, 0},
                                                 {KEY_BACKSPACE, 1}, {KEY_BACKSPACE, 0}};
        for (const auto& key : tapped({c.a, c.z}))
            expected.push_back(key);
        EXPECT_EQ(uinput.keys, expected);
    }
}

// Only keys that the device declares go out, with the compositor's Caps Lock as the keyboards'
// lights show it; where its group or its Caps Lock cannot be known, nothing is typed and the
// entry says why.
TEST_F(UinputLayout, EveryKeyIsDeclaredAndRightOrNoneGoesOut)
{
    // The key <LVL3> of XKB's evdev codes, which sets the third level.
    constexpr int kLevel3 = 92 - 8;
    struct Case {
        const char* what;
        const char* localed;
        std::vector<std::string> lights;
        std::string password;
        std::optional<Untypable> refused;
        std::vector<UinputStandIn::Key> keys;
    };
    const Case cases[] = {
        {"us: $ is Shift+4",
         "us",
         {"0"},
         "pa$$1",
         std::nullopt,
         joined({tapped({KEY_P, KEY_A}), tapped({KEY_4, KEY_4}, KEY_LEFTSHIFT), tapped({KEY_1})})},
        {"us: no declared key types €", "us", {"0"}, "pa$$€1", Untypable::character, {}},
        {"de: € is AltGr+E",
         "de",
         {"0"},
         "pa$$€1",
         std::nullopt,
         joined({tapped({KEY_P, KEY_A}), tapped({KEY_4, KEY_4}, KEY_LEFTSHIFT),
                 tapped({KEY_E}, kLevel3), tapped({KEY_1})})},
        {"Caps Lock lit",
         "us",
         {"1", "1"},
         "pa$$1",
         std::nullopt,
         joined({tapped({KEY_P, KEY_A, KEY_4, KEY_4}, KEY_LEFTSHIFT), tapped({KEY_1})})},
        {"no Caps Lock light", "us", {}, "pa$$1", Untypable::capsLockUnknown, {}},
        {"the lights disagree", "us", {"0", "1"}, "pa$$1", Untypable::capsLockUnknown, {}},
        {"us,ru outside GNOME", "us,ru", {"0"}, "pa$$1", Untypable::layoutGroupUnknown, {}},
    };
    env.set("XDG_CURRENT_DESKTOP", "KDE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setLocaled(c.localed);
        UinputStandIn uinput;
        uinput.capsLockLights(c.lights);
        auto input = makeUinputKeyInput(uinput.places(bus->address()));
        FakeSession session;
        session.locked = true;
        auto entry = input->beginEntry(session.lockScreenFacts());
        ASSERT_NE(entry, nullptr);
        const std::u32string password = decodeUtf8(c.password).value();
        EXPECT_EQ(entry->canType(password), !c.refused);
        if (c.refused) {
            EXPECT_EQ(entry->whyUntypable(), *c.refused);
            EXPECT_NE(unlockOnce(session, *input, c.password), std::nullopt);
        } else {
            for (char32_t cp : password)
                EXPECT_EQ(entry->postCharacter(cp), KeyPost::sent);
        }
        EXPECT_EQ(uinput.keys, c.keys);
    }
}

// Which key input the session gets: uinput keys would reach whatever is in front of the seat,
// while on X11 the lock screen is checked on this session's display.
// A VT switch in the middle of an entry: the seat's front is read at each key, so no key goes
// after the switch, whenever it comes.
TEST(UinputEntry, NoKeyAfterTheSeatSwitchesAway)
{
    for (int switchAt = 0; switchAt <= 6; ++switchAt) {
        SCOPED_TRACE(switchAt);
        UinputStandIn uinput;
        auto input = makeUinputKeyInput(uinput.places("unix:path=/nonexistent/kestran-bus"));
        FakeSession session;
        session.locked = true;
        int keys = 0;
        session.inFrontNow = [&] { return keys < switchAt; };
        auto entry = input->beginEntry(session.lockScreenFacts());
        ASSERT_NE(entry, nullptr);
        for (char32_t c : std::u32string(U"abcdef")) {
            const auto posted = entry->postCharacter(c);
            EXPECT_EQ(posted, keys < switchAt ? KeyPost::sent : KeyPost::notInFront);
            if (posted == KeyPost::sent)
                ++keys;
        }
        EXPECT_EQ(uinput.keys.size(), std::size_t(2 * std::min(switchAt, 6)));
    }
}

TEST(SessionKeyInput, UinputOnlyInAWaylandSession)
{
    if (!haveXvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok());
    X11KeyLog lockScreen(xvfb.name());
    ASSERT_TRUE(lockScreen.ok());
    ASSERT_TRUE(lockScreen.grabKeyboard());
    ScopedEnv env;
    env.set("DISPLAY", xvfb.name());
    env.unset("XDG_CURRENT_DESKTOP");
    FakeSession session;
    session.locked = true;

    UinputStandIn uinput;
    // A WAYLAND_DISPLAY left in an X11 session's environment does not make it one.
    env.set("WAYLAND_DISPLAY", "wayland-0");
    env.set("XDG_SESSION_TYPE", "x11");
    auto x11 = makeSessionKeyInput(sessionLockScreen(), uinput.places());
    EXPECT_EQ(x11->beginEntry(session.lockScreenFacts())->postCharacter(U'k'), KeyPost::sent);
    EXPECT_EQ(lockScreen.received(1), std::vector<std::string>{"k"});
    EXPECT_EQ(uinput.made, 0);

    env.set("XDG_SESSION_TYPE", "wayland");
    auto wayland = makeSessionKeyInput(sessionLockScreen(), uinput.places());
    EXPECT_EQ(wayland->beginEntry(session.lockScreenFacts())->postCharacter(U'k'), KeyPost::sent);
    EXPECT_EQ(uinput.made, 1);
    EXPECT_EQ(uinput.keys, tapped({KEY_K}));
}

} // namespace
