// Quitting while the program is at work, as the program quits. In the middle of a password entry
// (on a private Xvfb display with us,ru on its second group and Caps Lock on, a stand-in locker
// that tells of every key, and a mock logind): SIGTERM or the Quit menu item stop the keys before
// Return and put Caps Lock and the layout group back before the process ends; a crash in the
// middle writes no core. During an Android download, a keyring write that gets no answer, a face
// scan or an enrollment (on a camera that the test gives the program): the process ends. Each
// probe runs under the sanitizers, which make it fail on a use after free.
#include "child_process.h"
#include "mock_bus.h"
#include "platform/mock_logind.h"
#include "xvfb_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestran;

namespace {

// Lower-case letters and digits only: one key press each, without Shift.
std::string randomPassword(std::mt19937& random)
{
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string password;
    for (int i = 0; i < 150; ++i)
        password +=
            alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    return password;
}

bool isModifier(const std::string& key)
{
    return key == "key Control_L" || key == "key Shift_L" || key == "key ISO_Level3_Shift";
}

class EntryQuitTest : public MockBusTest {
protected:
    std::optional<XvfbDisplay> xvfb;
    Display* display = nullptr;
    std::optional<ChildProcess> locker;
    std::optional<ChildProcess> probe;
    std::vector<std::string> keys; // the locker's key presses, modifiers left out
    std::mt19937 random{std::random_device{}()};
    const std::string password = randomPassword(random);

    void startServices() override
    {
        if (!haveXvfb() || !haveTool("/usr/bin/setxkbmap"))
            GTEST_SKIP() << "Xvfb or setxkbmap is not installed";
        xvfb.emplace();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        ASSERT_TRUE(startLogindWithSession(*bus));
        // First: the server goes back to its own keymap when its last client leaves.
        display = XOpenDisplay(xvfb->name().c_str());
        ASSERT_NE(display, nullptr);
        ChildProcess layout({"/usr/bin/setxkbmap", "-display", xvfb->name(), "us,ru"});
        ASSERT_TRUE(layout.waitForExit(20.0));
    }

    // The locker, locked; KESTRAN takes only a grab that began while it watched.
    void startLocker()
    {
        locker.emplace(std::vector<std::string>{KESTRAN_STAND_IN_LOCKER, xvfb->name(), "0"});
        ASSERT_EQ(locker->readLine(60.0), "locked");
    }

    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }

    // Caps Lock on, the second group (ru) locked.
    void lockCapsAndRussian()
    {
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
        XkbLockGroup(display, XkbUseCoreKbd, 1);
        XSync(display, False);
        ASSERT_EQ(keyboard(), std::make_pair(unsigned(LockMask), 1));
    }

    // The locked modifiers and the locked group.
    std::pair<unsigned, int> keyboard()
    {
        XkbStateRec state{};
        XkbGetState(display, XkbUseCoreKbd, &state);
        return {state.locked_mods, state.locked_group};
    }

    void startProbe(const std::string& asanOptions = "detect_leaks=0")
    {
        lockCapsAndRussian();
        const std::string home = dir.file("home");
        probe.emplace(std::vector<std::string>{KESTRAN_ENTRY_QUIT_PROBE},
                      ChildProcess::Options{{{"DISPLAY", xvfb->name()},
                                             {"DBUS_SYSTEM_BUS_ADDRESS", bus->address()},
                                             {"DBUS_SESSION_BUS_ADDRESS", bus->address()},
                                             {"HOME", home},
                                             {"XDG_STATE_HOME", home + "/state"},
                                             {"XDG_CONFIG_HOME", home + "/config"},
                                             {"ASAN_OPTIONS", asanOptions}},
                                            password + "\n",
                                            -1});
        // Locked anew until the probe, which may not have been watching yet, says it types.
        for (int attempt = 0; attempt < 12; ++attempt) {
            startLocker();
            if (const auto line = probe->readLine(5.0)) {
                ASSERT_EQ(line, "typing");
                return;
            }
        }
        FAIL() << "the probe never typed";
    }

    // Reads the locker's key presses until `count` have come, or until none comes for a while.
    void readKeys(std::size_t count, double wait)
    {
        while (keys.size() < count) {
            const auto line = locker->readLine(wait);
            if (!line)
                return;
            if (!isModifier(*line))
                keys.push_back(*line);
        }
    }

    std::string log()
    {
        std::ifstream file(dir.file("home") + "/state/kestran/KESTRAN.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(EntryQuitTest, QuittingStopsTheKeysAndPutsTheKeyboardBack)
{
    struct Case {
        const char* name;
        int signal;
        const char* logged; // the line of the signal, if any
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, "KESTRAN завершает работу: получен SIGTERM"},
        {"the Quit menu item", SIGUSR1, nullptr},
    };
    const std::size_t all = 2 + password.size() + 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys.clear();
        startProbe();
        // At a random key of the password: its first keys are the field's select-all and
        // BackSpace.
        const auto at = std::uniform_int_distribution<std::size_t>(3, 30)(random);
        readKeys(at, 20.0);
        ASSERT_EQ(keys.size(), at);
        std::size_t before = at;
        if (c.signal == SIGTERM) {
            // Held still, so that every key before the signal is counted as before it.
            probe->signal(SIGSTOP);
            readKeys(all, 1.0);
            before = keys.size();
            probe->signal(SIGTERM);
            probe->signal(SIGCONT);
        } else {
            probe->signal(c.signal);
        }
        ASSERT_TRUE(probe->waitForExit(10.0)) << "still running 10 s after the quit";
        readKeys(all, 1.0);
        EXPECT_TRUE(WIFEXITED(probe->waitStatus()) && WEXITSTATUS(probe->waitStatus()) == 0)
            << "wait status " << probe->waitStatus();

        EXPECT_EQ(std::count(keys.begin(), keys.end(), "key Return"), 0);
        EXPECT_LT(keys.size(), all);
        // The one key whose step was under way when the signal came.
        if (c.signal == SIGTERM) {
            EXPECT_LE(keys.size(), before + 1);
        }
        EXPECT_EQ(keyboard(), std::make_pair(unsigned(LockMask), 1))
            << "Caps Lock and the second group are not back";
        const std::string text = log();
        EXPECT_NE(text.find("ВВОД ПАРОЛЯ: остановлен (KESTRAN завершает работу), клавиш "
                            "отправлено: " +
                            std::to_string(keys.size()) + ", Return не отправлен"),
                  std::string::npos)
            << text;
        if (c.logged) {
            EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        }
        EXPECT_EQ(text.find(password.substr(0, 8)), std::string::npos);
        probe.reset();
        std::filesystem::remove_all(dir.file("home"));
    }
}

// With cores allowed and the sanitizer's own SIGSEGV handler off, a crash in the middle of an
// entry writes no core: the process is not dumpable.
TEST_F(EntryQuitTest, ACrashInTheMiddleOfAnEntryWritesNoCore)
{
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    rlimit old{};
    getrlimit(RLIMIT_CORE, &old);
    if (setrlimit(RLIMIT_CORE, &unlimited) != 0)
        GTEST_SKIP() << "core files cannot be allowed here";
    // Whether this machine writes a core for an ordinary process at all.
    ChildProcess ordinary(
        {"/bin/sh", "-c", "cd \"$0\" && exec /bin/sh -c 'kill -SEGV $$'", dir.path().string()});
    ASSERT_TRUE(ordinary.waitForExit(10.0));
    if (!WCOREDUMP(ordinary.waitStatus())) {
        setrlimit(RLIMIT_CORE, &old);
        GTEST_SKIP() << "this machine writes no core even for an ordinary process";
    }

    startProbe("detect_leaks=0:handle_segv=0:disable_coredump=0");
    readKeys(5, 20.0);
    ASSERT_EQ(keys.size(), 5u);
    probe->signal(SIGSEGV);
    ASSERT_TRUE(probe->waitForExit(10.0));
    setrlimit(RLIMIT_CORE, &old);
    const int status = probe->waitStatus();
    ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status)) << "a core was written";
}

// The probe at work on something other than an entry, on a private bus without logind.
class BusyQuitTest : public MockBusTest {
protected:
    std::optional<ChildProcess> probe;

    void startProbe(const std::string& mode, std::map<std::string, std::string> env = {})
    {
        const std::string home = dir.file("home");
        env.insert({{"DBUS_SYSTEM_BUS_ADDRESS", bus->address()},
                    {"DBUS_SESSION_BUS_ADDRESS", bus->address()},
                    {"DISPLAY", ""},
                    {"HOME", home},
                    {"XDG_STATE_HOME", home + "/state"},
                    {"XDG_CONFIG_HOME", home + "/config"},
                    {"ASAN_OPTIONS", "detect_leaks=0"}});
        probe.emplace(std::vector<std::string>{KESTRAN_ENTRY_QUIT_PROBE, mode},
                      ChildProcess::Options{env, "", -1});
    }

    // The Quit menu item (or a signal from outside); the process has to end, without a
    // sanitizer's report.
    void quit(int how = SIGUSR1)
    {
        probe->signal(how);
        ASSERT_TRUE(probe->waitForExit(10.0)) << "still running 10 s after the quit";
        const int status = probe->waitStatus();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
};

// A phone that takes the package slowly holds a download open: quitting cuts it.
TEST_F(BusyQuitTest, QuittingDuringAnAndroidDownloadEnds)
{
    const std::string resources = dir.file("resources");
    std::filesystem::create_directories(resources);
    {
        std::ofstream package(resources + "/KESTRAN-android.apk", std::ios::binary);
        const std::string block(1 << 20, 'k');
        for (int i = 0; i < 16; ++i)
            package << block;
    }
    startProbe("android", {{"KESTRAN_RESOURCES", resources}});
    const auto line = probe->readLine(60.0);
    ASSERT_TRUE(line);
    if (line->starts_with("no server"))
        GTEST_SKIP() << *line;
    ASSERT_TRUE(line->starts_with("serving http://")) << *line;
    const int port = std::stoi(line->substr(line->rfind(':') + 1));

    const int phone = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(phone, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(phone, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string request = "GET /kestran.apk HTTP/1.1\r\nHost: kestran\r\n\r\n";
    ASSERT_EQ(send(phone, request.data(), request.size(), 0), ssize_t(request.size()));
    // The answer has begun; the rest waits for a reader that does not come.
    char first[4096];
    std::size_t got = 0;
    while (got < sizeof first) {
        const auto n = recv(phone, first + got, sizeof first - got, 0);
        ASSERT_GT(n, 0);
        got += std::size_t(n);
    }
    EXPECT_EQ(std::string(first, 12), "HTTP/1.1 200");
    quit();
    close(phone);
}

// A keyring that owns its name on the bus and never answers holds a write for ever: quitting
// does not wait for it.
TEST_F(BusyQuitTest, QuittingDuringAKeyringWriteThatGetsNoAnswerEnds)
{
    ASSERT_TRUE(bus->start(
        MockBus::Kind::session,
        {"org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service"},
        "org.freedesktop.secrets"));
    bus->newestService().signal(SIGSTOP);
    startProbe("keyring");
    ASSERT_EQ(probe->readLine(60.0), "writing");
    quit();
}

// The camera keeps bringing frames without a face; the scan's and the camera's work stop.
TEST_F(BusyQuitTest, QuittingDuringAFaceScanEnds)
{
    startProbe("scan");
    ASSERT_EQ(probe->readLine(60.0), "scanning");
    quit(SIGTERM);
}

// The enrollment goes with its window, while frames keep coming.
TEST_F(BusyQuitTest, QuittingDuringAnEnrollmentEnds)
{
    startProbe("enroll");
    ASSERT_EQ(probe->readLine(60.0), "enrolling");
    quit();
}

} // namespace
