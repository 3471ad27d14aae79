// What is known of the saved password follows a real Secret Service: gnome-keyring daemons on a
// private session bus that start after the first ask, restart, and see the item changed by
// another client (secret-tool).
#include "app/keychain.h"
#include "app/password_store.h"
#include "child_process.h"
#include "platform/keychain/secret_service_watch.h"
#include "platform/keychain/secret_store.h"
#include "temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace kestran;

namespace {

constexpr const char* kKeyringPassword = "keyring test password";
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
        // What an earlier test of this process learnt goes with its daemon.
        SecretStore::install(nullptr);
        SecretStore::shared().reconnect();
        for (const char* folder : {"home", "runtime"})
            ::mkdir(home.file(folder).c_str(), 0700);
    }

    void TearDown() override
    {
        watch.reset();
        daemon.reset();
    }

    const std::string& address() const { return shared->bus->address(); }

    void follow()
    {
        watch =
            watchSecretService([](SecretServiceEvent e) { PasswordStore::follow(e); }, address());
    }

    // A daemon on this test's keyring files, which keep what an earlier daemon stored.
    void startDaemon()
    {
        const std::string data = home.file("home");
        daemon.emplace(std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--foreground",
                                                "--unlock", "--components=secrets"},
                       ChildProcess::Options{{{"DBUS_SESSION_BUS_ADDRESS", address()},
                                              {"HOME", data},
                                              {"XDG_DATA_HOME", data + "/data"},
                                              {"XDG_CONFIG_HOME", data + "/config"},
                                              {"XDG_RUNTIME_DIR", home.file("runtime")}},
                                             kKeyringPassword,
                                             -1});
        ASSERT_TRUE(shared->bus->waitForName("org.freedesktop.secrets"));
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

    static std::string readBack()
    {
        const KCResult read = PasswordStore::read(false);
        return read.isOk() ? std::string(read.data.begin(), read.data.end()) : "";
    }

    TempDir home;
    std::optional<ChildProcess> daemon;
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
    EXPECT_EQ(PasswordStore::ask(), PasswordState::notKnown);
    EXPECT_FALSE(PasswordStore::isSaved());

    startDaemon();
    EXPECT_TRUE(becomes(PasswordState::saved));
    EXPECT_EQ(readBack(), "right horse");
}

TEST_F(KeychainFollowTest, AnItemDeletedOrStoredByAnotherClientShowsAtOnce)
{
    startDaemon();
    follow();
    EXPECT_EQ(PasswordStore::ask(), PasswordState::notSaved);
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
    EXPECT_EQ(PasswordStore::ask(), PasswordState::saved);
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

} // namespace
