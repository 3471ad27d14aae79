#pragma once

// The lock-screen tests' world: a private Xvfb display, a mock logind that sets no LockedHint,
// the session and the key input on them, ordinary clients that log every key they receive, and
// real lockers with the stand-in PAM.

#include "app/log.h"
#include "app/password_store.h"
#include "fake_keychain.h"
#include "fake_session.h"
#include "keychain_here.h"
#include "log_texts.h"
#include "manual_loop.h"
#include "mock_bus.h"
#include "mock_logind.h"
#include "owner_services.h"
#include "platform/input/input_backends.h"
#include "platform/session/linux_session.h"
#include "platform/session/x11_lock_screen.h"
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

using namespace kestran;

namespace {

const char* const kI3lock = "/usr/bin/i3lock";
// The stand-in PAM's password, which opens no account.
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
bool pumpUntil(ManualLoop& loop, const std::function<bool()>& done, double seconds = 60.0)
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
        ready_ = process_.readLine(60.0) == (grab == Grab::none ? "focused" : "grabbed");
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
    // The main queue and the log, as the program's owner makes them, and the keychain's calls
    // made at once, their answers posted to that queue.
    OwnerServices owner;
    ManualLoop loop;
    std::optional<XvfbDisplay> xvfb;
    // What the session watches the display on and the key input types through.
    std::shared_ptr<X11LockScreen> x11;
    std::unique_ptr<Session> session;
    std::unique_ptr<LockMonitor> monitor;
    std::unique_ptr<KeyInput> input;
    std::vector<std::string> triggers;
    int locks = 0;
    int unlocks = 0;
    FakeKeychain store;
    std::optional<KeychainHere> keychain;
    ManualExecutor logFiles;
    std::optional<Log> log;

    void startServices() override
    {
        if (!haveXvfb() || !haveTool(kI3lock))
            GTEST_SKIP() << "Xvfb or i3lock is not installed";
        xvfb.emplace();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        ASSERT_TRUE(startLogindWithSession(*bus));
        startKestran();
        if (HasFatalFailure())
            return;
        keychain.emplace(store, loop);
        store.put(PasswordStore::service, Keychain::account(), bytesOf(kPassword));
        log.emplace(std::nullopt, loop, loop, logFiles);
    }

    // The session, the lock monitor and the key input on the display, as KESTRAN makes them at
    // its start; made again, they see the display as a KESTRAN started anew would.
    void startKestran()
    {
        monitor.reset();
        input.reset();
        session.reset();
        x11.reset();
        // The session keeps its time on the test's clock, so that a busy machine stretches no
        // wait of its own.
        // One connection to the display for the session and the key input, as in the program.
        x11 = X11LockScreen::open(xvfb->name());
        session =
            makeLinuxSession({bus->address(), bus->address(), xvfb->name(), &loop, &loop, x11});
        ASSERT_TRUE(
            MockBus::deliverUntil([&] { return session->lockScreenFacts().sessionActive(); }));
        monitor = std::make_unique<LockMonitor>(*session, loop, loop);
        monitor->onLocked = [this] { ++locks; };
        monitor->onUnlocked = [this] { ++unlocks; };
        monitor->onTrigger = [this](const std::string& reason) { triggers.push_back(reason); };
        monitor->start();
        input = makeXTestKeyInput(x11);
        ASSERT_NE(input, nullptr);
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
        ASSERT_EQ(locker->readLine(60.0), "locked");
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

    // One of the entry's keys before Return, picked at random: the field emptied, or one of the
    // password's characters (counted from 1).
    static int anyKeyBeforeReturn()
    {
        const int keysInEntry = int(std::strlen(kPassword)) + 1;
        std::mt19937 random(std::random_device{}());
        return std::uniform_int_distribution<int>(1, keysInEntry)(random);
    }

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

// The tests that need root run in a mount namespace of their own (tests/support/private_system.sh,
// as CTest runs them), whose /etc, /usr/local/bin and /tmp no process outside it sees: what they
// make there goes with the namespace, also when a test is killed.
inline bool inPrivateSystem()
{
    return geteuid() == 0 && std::getenv("KESTRAN_PRIVATE_SYSTEM") != nullptr;
}

// The prefix of every test user's name: the first step of a run removes any account that has it.
const char* const kTestUserPrefix = "kestran-test-";

// A user for one test, with a password for the real pam_unix: xscreensaver locks for no one but
// an ordinary user. It exists only in the private mount namespace, has no shell, and its password
// is drawn anew for each user.
class TestUser {
public:
    explicit TestUser(const std::string& role)
        : name_(kTestUserPrefix + role), password_(randomPassword())
    {
        if (!available())
            return;
        made_ = run({"/usr/sbin/useradd", "--create-home", "--home-dir", home(), "--shell",
                     "/usr/sbin/nologin", "--no-log-init", name_});
        ok_ = made_ && run({"/usr/sbin/chpasswd"}, name_ + ":" + password_ + "\n");
    }
    ~TestUser()
    {
        if (made_)
            run({"/usr/sbin/userdel", "--remove", "--force", name_});
    }
    static bool available() { return inPrivateSystem() && haveTool("/usr/sbin/useradd"); }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }
    std::string home() const { return "/tmp/" + name_; }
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
    // Ten characters: capitals, small letters, digits and symbols, each at least twice.
    static std::string randomPassword()
    {
        static const std::string kinds[] = {
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789", "!#%*+-=?@_"};
        std::random_device random;
        std::string password;
        for (std::size_t i = 0; i < 10; ++i) {
            const auto& kind = kinds[i % std::size(kinds)];
            password +=
                kind[std::uniform_int_distribution<std::size_t>(0, kind.size() - 1)(random)];
        }
        std::shuffle(password.begin(), password.end(), std::mt19937(random()));
        return password;
    }

    std::string name_;
    std::string password_;
    bool made_ = false;
    bool ok_ = false;
};

// xscreensaver 6 run by a test user, with settings that lock at once and draw nothing; running
// once it answers its commands.
class RealXscreensaver {
public:
    RealXscreensaver(const std::string& display, const TestUser& user)
        : display_(display), user_(user)
    {
        {
            std::ofstream settings(user_.home() + "/.xscreensaver");
            settings << "lock: True\nlockTimeout: 0:00:00\nmode: blank\nsplash: False\n"
                        "fade: False\nunfade: False\ndpmsEnabled: False\n";
        }
        TestUser::run({"/usr/bin/chown", user_.name(), user_.home() + "/.xscreensaver"});
        daemon_.emplace(user_.as(display_, {"/usr/bin/xscreensaver", "-no-splash"}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(ok_ = command("-version")) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    static bool available() { return TestUser::available() && haveTool("/usr/bin/xscreensaver"); }
    bool ok() const { return ok_; }
    bool command(const std::string& what)
    {
        return TestUser::run(user_.as(display_, {"/usr/bin/xscreensaver-command", what}));
    }

private:
    std::string display_;
    const TestUser& user_;
    std::optional<ChildProcess> daemon_;
    bool ok_ = false;
};

} // namespace

#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>

namespace {

// While it lives, this thread reads other processes as the user `uid` reads them: with that
// user's file ids and without CAP_SYS_PTRACE, the kernel hides the executable of a set-gid,
// set-uid or file-capability program, and of another user's process, as it hides them from
// KESTRAN's own user.
class AsAnOrdinaryUser {
public:
    AsAnOrdinaryUser(uid_t uid, gid_t gid)
    {
        ok_ = setPtrace(false);
        setfsgid(gid);
        setfsuid(uid);
        ok_ = ok_ && setfsuid(uid_t(-1)) == int(uid);
    }
    ~AsAnOrdinaryUser()
    {
        setfsuid(0);
        setfsgid(0);
        setPtrace(true);
    }
    bool ok() const { return ok_; }

private:
    static bool setPtrace(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            return false;
        constexpr std::uint32_t ptrace = 1u << CAP_SYS_PTRACE;
        data[0].effective = on ? data[0].effective | ptrace : data[0].effective & ~ptrace;
        return syscall(SYS_capset, &header, data) == 0;
    }
    bool ok_ = false;
};

// A copy of a program installed for one test, with the owner, group and mode given, in place of
// what is at its name: in the private mount namespace, that is no file of the machine's.
class InstalledCopy {
public:
    InstalledCopy(const std::string& from, const std::string& to, gid_t group, mode_t mode)
        : to_(to)
    {
        std::error_code error;
        if (!inPrivateSystem() ||
            !std::filesystem::copy_file(from, to_,
                                        std::filesystem::copy_options::overwrite_existing, error))
            return;
        installed_ = true;
        ok_ = chown(to_.c_str(), 0, group) == 0 && chmod(to_.c_str(), mode) == 0;
    }
    ~InstalledCopy()
    {
        std::error_code error;
        if (installed_)
            std::filesystem::remove(to_, error);
    }
    bool ok() const { return ok_; }

private:
    std::string to_;
    bool installed_ = false;
    bool ok_ = false;
};

} // namespace
