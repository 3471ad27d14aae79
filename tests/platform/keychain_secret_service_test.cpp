// The keychain on a real Secret Service: a gnome-keyring daemon on a private session bus.
#include "app/keychain.h"
#include "child_process.h"
#include "platform/keychain/libsecret_store.h"
#include "temp_dir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kestran;

namespace {

class SecretServiceTest : public ::testing::Test {
protected:
    struct Keyring {
        TempDir dir;
        std::optional<PrivateBus> bus;
        std::optional<ChildProcess> daemon;
        std::string problem;
    };
    // One daemon per test process: libsecret keeps its bus connection for the process's life,
    // and GLib ends a process whose shared bus connection closes while its loop runs. So the
    // bus stays up until the process exits; only the keyring daemon stops with the suite.
    static Keyring* keyring;

    static void SetUpTestSuite()
    {
        static std::unique_ptr<Keyring> lifetime;
        if (keyring)
            return;
        lifetime = std::make_unique<Keyring>();
        keyring = lifetime.get();
        if (!haveTool("/usr/bin/dbus-daemon") || !haveTool("/usr/bin/gnome-keyring-daemon")) {
            keyring->problem = "dbus-daemon or gnome-keyring-daemon is not installed";
            return;
        }
        const std::string home = keyring->dir.file("home");
        const std::string runtime = keyring->dir.file("runtime");
        mkdir(home.c_str(), 0700);
        mkdir(runtime.c_str(), 0700);
        keyring->bus.emplace(keyring->dir.path().string());
        ASSERT_TRUE(keyring->bus->ok());
        // The daemon creates and unlocks a "login" keyring with the password on its input.
        keyring->daemon.emplace(
            std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock",
                                     "--components=secrets"},
            ChildProcess::Options{{{"DBUS_SESSION_BUS_ADDRESS", keyring->bus->address()},
                                   {"HOME", home},
                                   {"XDG_DATA_HOME", home + "/data"},
                                   {"XDG_CONFIG_HOME", home + "/config"},
                                   {"XDG_RUNTIME_DIR", runtime}},
                                  "keyring test password",
                                  -1});
        ASSERT_TRUE(keyring->bus->waitForName("org.freedesktop.secrets"));
        setenv("DBUS_SESSION_BUS_ADDRESS", keyring->bus->address().c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        if (keyring)
            keyring->daemon.reset();
    }

    void SetUp() override
    {
        if (!keyring->problem.empty())
            GTEST_SKIP() << keyring->problem;
    }

    // The Secret Service as the program asks it, also through the keychain's functions.
    const std::unique_ptr<SecretStore> secretService = makeLibsecretStore();
    SecretStore& store = *secretService;
    const Made<SecretStore> madeStore{store};
    const std::string& account = Keychain::account();
};

SecretServiceTest::Keyring* SecretServiceTest::keyring = nullptr;

TEST_F(SecretServiceTest, StoresReadsReplacesAndDeletes)
{
    const std::string service = "kestran.test.roundtrip";
    EXPECT_EQ(Keychain::get(service, false).kind, KCResult::Kind::notFound);
    EXPECT_FALSE(Keychain::exists(service));

    Bytes binary = {0x00, 0xFF, 0x10, 'a'};
    ASSERT_EQ(Keychain::set(service, binary, "KESTRAN — профиль лица"), 0);
    EXPECT_TRUE(Keychain::exists(service));
    auto read = Keychain::get(service, false);
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read.data, binary);

    ASSERT_EQ(Keychain::set(service, bytesOf("second"), "KESTRAN — профиль лица"), 0);
    EXPECT_EQ(Keychain::get(service, false).data, bytesOf("second"));

    EXPECT_EQ(Keychain::remove(service), 0);
    EXPECT_EQ(Keychain::get(service, false).kind, KCResult::Kind::notFound);
    EXPECT_EQ(Keychain::remove(service), -25300);
}

TEST_F(SecretServiceTest, EmptyDataReadsBackEmpty)
{
    ASSERT_EQ(Keychain::set("kestran.test.empty", {}, "L"), 0);
    const auto read = Keychain::get("kestran.test.empty", false);
    EXPECT_TRUE(read.isOk());
    EXPECT_TRUE(read.data.empty());
}

TEST_F(SecretServiceTest, ItemsOfOtherServicesAndAccountsStayApart)
{
    ASSERT_EQ(store.write("kestran.test.a", account, "L", bytesOf("mine")), 0);
    ASSERT_EQ(store.write("kestran.test.a", "somebody", "L", bytesOf("theirs")), 0);
    ASSERT_EQ(store.write("kestran.test.b", account, "L", bytesOf("other")), 0);
    EXPECT_EQ(store.read("kestran.test.a", account, false).data, bytesOf("mine"));
    EXPECT_EQ(store.read("kestran.test.a", "somebody", false).data, bytesOf("theirs"));
    EXPECT_EQ(store.remove("kestran.test.a", account), 0);
    EXPECT_EQ(store.read("kestran.test.a", "somebody", false).data, bytesOf("theirs"));
    EXPECT_EQ(store.read("kestran.test.b", account, false).data, bytesOf("other"));
}

// Every descriptor the process may still open is taken, but `spare`, until the guard ends.
class OpenFileLimitReached {
public:
    explicit OpenFileLimitReached(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &tight);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            held_.push_back(fd);
        }
        for (int i = 0; i < spare && !held_.empty(); ++i) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    ~OpenFileLimitReached()
    {
        for (const int fd : held_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    OpenFileLimitReached(const OpenFileLimitReached&) = delete;
    OpenFileLimitReached& operator=(const OpenFileLimitReached&) = delete;

private:
    rlimit saved_{};
    std::vector<int> held_;
};

TEST_F(SecretServiceTest, AtTheOpenFileLimitEveryCallFailsAndTheProcessLives)
{
    const std::string service = "kestran.test.limit";
    ASSERT_EQ(Keychain::set(service, bytesOf("kept"), "L"), 0);
    // Taken before the limit: the sanitizers' first check of a fixture's member needs a pipe.
    SecretStore& secrets = store;
    const std::string& user = account;
    for (const int spare : {0, 4}) {
        OpenFileLimitReached limit(spare);
        EXPECT_EQ(secrets.exists(service, user), std::nullopt) << spare;
        EXPECT_EQ(secrets.read(service, user, false).status, KeychainStatus::notAvailable);
        EXPECT_EQ(secrets.write(service, user, "L", bytesOf("x")), KeychainStatus::notAvailable);
        EXPECT_EQ(secrets.remove(service, user), KeychainStatus::notAvailable);
    }
    // Released, the keyring answers again and nothing was changed meanwhile.
    EXPECT_EQ(store.exists(service, account), ItemPresence::present);
    EXPECT_EQ(Keychain::get(service, false).data, bytesOf("kept"));
    EXPECT_EQ(Keychain::remove(service), 0);
}

// Locks the login keyring for good, so it runs last.
TEST_F(SecretServiceTest, ZLockedCollectionIsLockedWithoutAPrompt)
{
    const std::string service = "kestran.test.locked";
    ASSERT_EQ(Keychain::set(service, bytesOf("hidden"), "L"), 0);

    auto bus = QDBusConnection::connectToBus(QString::fromStdString(keyring->bus->address()),
                                             "kestran-test-lock");
    auto lock =
        QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                       "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(
        QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    const auto reply = bus.call(lock);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();

    EXPECT_EQ(Keychain::get(service, false).kind, KCResult::Kind::locked);
    EXPECT_EQ(Keychain::lookup(service), ItemPresence::locked);
    EXPECT_FALSE(Keychain::exists(service));
}

// Stops the daemon, so it runs after everything else.
TEST_F(SecretServiceTest, ZZNoSecretServiceIsAnErrorNotAFallback)
{
    keyring->daemon.reset();
    const auto read = Keychain::get("kestran.test.gone", false);
    EXPECT_EQ(read.kind, KCResult::Kind::error);
    EXPECT_EQ(read.status, KeychainStatus::notAvailable);
    EXPECT_EQ(Keychain::set("kestran.test.gone", bytesOf("x"), "L"), KeychainStatus::notAvailable);
    EXPECT_FALSE(Keychain::exists("kestran.test.gone"));
}

} // namespace
