// What is known of the saved password follows a real Secret Service: gnome-keyring daemons on a
// private session bus that start after the first ask, restart, and see the item changed by
// another client (secret-tool).
#include "app/keychain.h"
#include "app/keychain_calls.h"
#include "app/password_store.h"
#include "child_process.h"
#include "face/face_profile.h"
#include "fake_auth.h"
#include "keychain_here.h"
#include "keyring_daemon.h"
#include "main_thread_probe.h"
#include "owner_services.h"
#include "platform/keychain/libsecret_store.h"
#include "platform/keychain/secret_service_watch.h"
#include "platform/loop/main_queue.h"
#include "temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kestran;

namespace {

constexpr const char* kSecretTool = "/usr/bin/secret-tool";

class KeychainFollowTest : public ::testing::Test {
protected:
    // One bus per process: GLib ends a process whose shared bus connection closes while its
    // loop runs. The daemons come and go on it.
    struct Bus {
        TempDir dir;
        std::optional<PrivateBus> bus;
    };
    static Bus* shared;

    static void SetUpTestSuite()
    {
        static std::unique_ptr<Bus> lifetime;
        if (shared || !haveTool("/usr/bin/dbus-daemon"))
            return;
        lifetime = std::make_unique<Bus>();
        shared = lifetime.get();
        shared->bus.emplace(shared->dir.path().string());
        if (shared->bus->ok())
            setenv("DBUS_SESSION_BUS_ADDRESS", shared->bus->address().c_str(), 1);
    }

    void SetUp() override
    {
        for (const char* tool :
             {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", kSecretTool})
            if (!haveTool(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(shared && shared->bus->ok());
    }

    void TearDown() override
    {
        watch.reset();
        daemon.reset();
    }

    const std::string& address() const { return shared->bus->address(); }

    void follow()
    {
        watch = watchSecretService(
            *store, [](SecretServiceEvent e) { PasswordStore::follow(e); }, address());
    }

    // A daemon on this test's keyring files, which keep what an earlier daemon stored.
    void startDaemon(KeyringDaemon::Login login = KeyringDaemon::Login::unlocked)
    {
        daemon.reset();
        daemon.emplace(*shared->bus, home.file("home"), login);
        ASSERT_TRUE(daemon->ready());
    }

    // Another keyring client changing our item, as a keyring manager would.
    void secretTool(const std::vector<std::string>& args, const std::string& input = {})
    {
        std::vector<std::string> argv{kSecretTool};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess tool(
            argv, ChildProcess::Options{{{"DBUS_SESSION_BUS_ADDRESS", address()}}, input, -1});
        ASSERT_TRUE(tool.waitForExit(20.0)) << args.front();
    }
    void storeElsewhere(const std::string& secret)
    {
        secretTool({"store", "--label=KESTRAN — пароль входа", "xdg:schema", "local.kestran.Item",
                    "service", PasswordStore::service, "account", Keychain::account()},
                   secret);
    }
    void clearElsewhere()
    {
        secretTool({"clear", "service", PasswordStore::service, "account", Keychain::account()});
    }

    // Runs the main thread's events until the state is `wanted`, for at most 20 s.
    static bool becomes(PasswordState wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (PasswordStore::state() != wanted) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Asks, and runs the main thread's events until the answer came, for at most 20 s.
    static PasswordState askAndWait()
    {
        bool told = false;
        ScopedConnection answered = PasswordStore::changed().connect([&told] { told = true; });
        PasswordStore::ask();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!told && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(told);
        return PasswordStore::state();
    }

    static std::string readBack()
    {
        const KCResult read = PasswordStore::read(false);
        return read.isOk() ? std::string(read.data.begin(), read.data.end()) : "";
    }

    // The main queue and the log the keyring's answers go to, as the program's owner makes them.
    const OwnerServices owner;
    // The Secret Service as the program asks it; what an earlier test learnt went with it.
    const std::unique_ptr<SecretStore> store = makeLibsecretStore();
    KeychainOnWorker keychain{*store, *owner.main};
    TempDir home;
    std::optional<KeyringDaemon> daemon;
    std::unique_ptr<SecretServiceWatch> watch;
};

KeychainFollowTest::Bus* KeychainFollowTest::shared = nullptr;

// As at a login where the keyring starts after KESTRAN: no answer is not known, and the
// password saved in the keyring shows once the daemon is there.
TEST_F(KeychainFollowTest, AKeyringThatStartsAfterTheFirstAskIsAskedAgain)
{
    // An earlier session stored the password.
    startDaemon();
    storeElsewhere("right horse");
    daemon.reset();

    follow();
    EXPECT_EQ(askAndWait(), PasswordState::notKnown);
    EXPECT_FALSE(PasswordStore::isSaved());

    startDaemon();
    EXPECT_TRUE(becomes(PasswordState::saved));
    EXPECT_EQ(readBack(), "right horse");
}

TEST_F(KeychainFollowTest, AnItemDeletedOrStoredByAnotherClientShowsAtOnce)
{
    startDaemon();
    follow();
    EXPECT_EQ(askAndWait(), PasswordState::notSaved);
    storeElsewhere("right horse");
    EXPECT_TRUE(becomes(PasswordState::saved));
    clearElsewhere();
    EXPECT_TRUE(becomes(PasswordState::notSaved));
    EXPECT_EQ(PasswordStore::read(false).kind, KCResult::Kind::notFound);
}

TEST_F(KeychainFollowTest, AfterTheDaemonRestartsTheItemReadsAgain)
{
    startDaemon();
    follow();
    ASSERT_EQ(Keychain::set(PasswordStore::service, bytesOf("right horse"), PasswordStore::label),
              KeychainStatus::success);
    EXPECT_EQ(askAndWait(), PasswordState::saved);
    EXPECT_EQ(readBack(), "right horse");

    daemon.reset();
    EXPECT_TRUE(becomes(PasswordState::notKnown));
    startDaemon();
    EXPECT_TRUE(becomes(PasswordState::saved));
    EXPECT_EQ(readBack(), "right horse");
    // And writes reach the new daemon too.
    ASSERT_EQ(Keychain::set(PasswordStore::service, bytesOf("new horse"), PasswordStore::label),
              KeychainStatus::success);
    EXPECT_EQ(readBack(), "new horse");
}

// What KESTRAN does not stand against: while the keyring is open, any program of the user reads
// the stored password with one command, `secret-tool lookup service kestran.password account
// "$(id -un)"`.
TEST_F(KeychainFollowTest, AnyProgramOfTheUserReadsTheStoredPasswordWhileTheKeyringIsOpen)
{
    startDaemon();
    ASSERT_EQ(Keychain::set(PasswordStore::service, bytesOf("right horse"), PasswordStore::label),
              KeychainStatus::success);
    // secret-tool ends the secret with no line break where its output is no terminal.
    ChildProcess lookup(
        {"/bin/sh", "-c",
         std::string(kSecretTool) + " lookup service kestran.password account \"$(id -un)\"; echo"},
        ChildProcess::Options{{{"DBUS_SESSION_BUS_ADDRESS", address()}}, "", -1});
    EXPECT_EQ(lookup.readLine(20.0), "right horse");
}

// A Secret Service that takes the name and never answers: every call to it waits for D-Bus's
// 25 s. After a second it gives the name up but stays, with those calls still waiting. The main
// thread, where the watch tells of both and where the overview and a window look, answers
// throughout, and nothing is known meanwhile.
TEST_F(KeychainFollowTest, AKeyringThatNeverAnswersHoldsUpNoMainThread)
{
    constexpr const char* kSilentService = R"(
import sys, dbus, dbus.bus, dbus.lowlevel, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
bus.add_message_filter(lambda b, m: dbus.lowlevel.HANDLER_RESULT_HANDLED
                       if m.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL
                       else dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED)
bus.request_name("org.freedesktop.secrets")
GLib.timeout_add(1000, lambda: bus.release_name("org.freedesktop.secrets") and False)
GLib.MainLoop().run()
)";
    if (!haveDbusMock())
        GTEST_SKIP() << "Debian's python3-dbus is not installed";
    watch = watchSecretService(
        *store,
        [](SecretServiceEvent e) {
            PasswordStore::follow(e);
            FaceProfile::follow(e);
        },
        address());
    std::optional<ChildProcess> silent;
    silent.emplace(std::vector<std::string>{kPython, "-c", kSilentService, address()});
    ASSERT_TRUE(shared->bus->waitForName("org.freedesktop.secrets"));

    // Round trips to the main thread from another one.
    MainThreadProbe probe(*owner.main);
    // Three seconds of what the main thread does meanwhile: the overview's look at the face
    // profile and at the password each second, the password tab opened.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        EXPECT_FALSE(FaceProfile::exists());
        EXPECT_EQ(PasswordStore::askIfNotKnown(), PasswordState::notKnown);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    probe.expectAnsweredThroughout();
    EXPECT_EQ(PasswordStore::state(), PasswordState::notKnown);

    // Gone, it leaves nothing known, and the calls that waited for it end.
    silent.reset();
    EXPECT_TRUE(becomes(PasswordState::notKnown));
}

// After a login that did not unlock it (an automatic one, or the daemon restarted), the login
// keyring hides the saved password from a search: it is locked, never "not saved"; a read says
// so; a save asks the keyring to unlock it (its Unlock, the keyring's own prompt, which no
// prompter answers here) and writes no second item.
TEST_F(KeychainFollowTest, ALockedLoginKeyringIsLockedAndASaveAsksItToUnlock)
{
    startDaemon();
    storeElsewhere("right horse");
    startDaemon(KeyringDaemon::Login::locked);
    follow();
    EXPECT_EQ(askAndWait(), PasswordState::locked);
    EXPECT_EQ(PasswordStore::read(false).kind, KCResult::Kind::locked);

    ChildProcess unlocks(
        {"/usr/bin/dbus-monitor", "--address", address(),
         "type='method_call',interface='org.freedesktop.Secret.Service',member='Unlock'"});
    // It watches once it has given up its name (its own first lines).
    bool watching = false;
    while (!watching) {
        const auto line = unlocks.readLine(10.0);
        ASSERT_TRUE(line);
        watching = line->find("member=NameLost") != std::string::npos;
    }
    FakePasswordCheck check;
    check.accounts[Keychain::account()] = "new horse";
    const Made<PasswordCheck> madeCheck(check);
    EXPECT_EQ(PasswordStore::save("new horse"),
              std::optional<std::string>("Связка ключей осталась запертой — ничего не сохранено"));
    EXPECT_EQ(PasswordStore::state(), PasswordState::locked);
    bool asked = false;
    while (const auto line = unlocks.readLine(asked ? 0.5 : 10.0))
        asked = asked || line->find("member=Unlock") != std::string::npos;
    EXPECT_TRUE(asked);

    // Unlocked as at a login, the keyring holds the one item it held, unchanged.
    startDaemon();
    EXPECT_TRUE(becomes(PasswordState::saved));
    EXPECT_EQ(readBack(), "right horse");
    ChildProcess items({kSecretTool, "search", "--all", "service", PasswordStore::service},
                       ChildProcess::Options{{{"DBUS_SESSION_BUS_ADDRESS", address()}}, "", -1});
    int found = 0;
    while (const auto line = items.readLine(5.0))
        found += line->rfind("[/", 0) == 0;
    EXPECT_EQ(found, 1);
}

} // namespace
