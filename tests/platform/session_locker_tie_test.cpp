// The lockers as Debian installs them, run as an ordinary user with the real pam_unix, and seen
// as KESTRAN's own user sees them: the kernel hides the executable of a set-gid, set-uid or
// file-capability locker. And the client that grabs the keyboard first when a locker comes up,
// which that locker then tries for in vain: it gets no key.
#include "grabbing_locker_fixture.h"

#include "platform/session/process_credentials.h"
#include "platform/session/x11_lock_screen.h"

#include <grp.h>
#include <list>
#include <pwd.h>
#include <sys/xattr.h>

namespace {

class LockerTieTest : public GrabbingLockerTest {
protected:
    void startServices() override
    {
        GrabbingLockerTest::startServices();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!TestUser::available())
            GTEST_SKIP() << "needs root in a private mount namespace (CTest runs it in one) and "
                            "useradd";
        user.emplace("tie");
        ASSERT_TRUE(user->ok());
        // The user's own password, which the lockers check with the real pam_unix.
        store.put(PasswordStore::service, Keychain::account(), bytesOf(user->password()));
        readAsTheUser();
    }

    // From here on this thread reads processes as the user's own KESTRAN would; reset to make
    // files as root.
    void readAsTheUser()
    {
        const passwd* entry = getpwnam(user->name().c_str());
        ASSERT_NE(entry, nullptr);
        ordinary.emplace(entry->pw_uid, entry->pw_gid);
        ASSERT_TRUE(ordinary->ok()) << "this thread cannot read processes as the user does";
    }

    void TearDown() override
    {
        ordinary.reset();
        GrabbingLockerTest::TearDown();
    }

    // i3lock run by the user, with the real pam_unix.
    void startUsersI3lock(std::optional<ChildProcess>& i3lock)
    {
        i3lock.emplace(asUser({kI3lock, "-n", "-c", "203040"}));
    }

    // A request to lock, each time anew.
    void requestLock()
    {
        const int before = locks;
        callSession("Lock");
        ASSERT_TRUE(MockBus::deliverUntil([&] { return locks > before; }));
    }

    // A locker run by the user, as the user's session runs it.
    std::vector<std::string> asUser(std::vector<std::string> argv) const
    {
        return user->as(xvfb->name(), std::move(argv));
    }

    // The first proof after the locker came up opens it.
    void proofOpens(ChildProcess& locker)
    {
        const int unlocksBefore = unlocks;
        ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }))
            << "the locker is known";
        EXPECT_EQ(enterPassword(), std::nullopt);
        EXPECT_TRUE(locker.waitForExit(10.0)) << "the locker took the typed password";
        EXPECT_TRUE(pumpUntil(loop, [&] { return unlocks > unlocksBefore; }));
    }

    // Made as root, and removed once the test is over, as root again.
    std::list<InstalledCopy> installed;
    std::optional<TestUser> user;
    std::optional<AsAnOrdinaryUser> ordinary;
};

gid_t groupOf(const char* name, gid_t otherwise)
{
    const group* found = getgrnam(name);
    return found ? found->gr_gid : otherwise;
}

gid_t shadowGroup()
{
    return groupOf("shadow", 42);
}

TEST_F(LockerTieTest, XtrlockAsInstalledOpens)
{
    if (!haveTool("/usr/bin/xtrlock"))
        GTEST_SKIP() << "xtrlock is not installed";
    ChildProcess xtrlock(asUser({"/usr/bin/xtrlock"}));
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; })) << "xtrlock is a lock screen";
    proofOpens(xtrlock);
}

// slock reads the hash with privileges its file gives it: a set-gid copy, and slock with the
// file capabilities Debian gives it.
TEST_F(LockerTieTest, ASetGidSlockOpens)
{
    if (!haveTool("/usr/bin/slock"))
        GTEST_SKIP() << "slock is not installed";
    ordinary.reset();
    ASSERT_TRUE(
        installed.emplace_back("/usr/bin/slock", "/usr/local/bin/slock", shadowGroup(), 02755)
            .ok());
    readAsTheUser();
    ChildProcess slock(asUser({"/usr/local/bin/slock"}));
    proofOpens(slock);
}

TEST_F(LockerTieTest, SlockWithItsFileCapabilitiesOpens)
{
    if (!haveTool("/usr/bin/slock"))
        GTEST_SKIP() << "slock is not installed";
    std::uint8_t attribute[24]{};
    const auto length =
        getxattr("/usr/bin/slock", "security.capability", attribute, sizeof attribute);
    const auto permitted =
        length > 0 ? filePermittedCapabilities({attribute, std::size_t(length)}) : std::nullopt;
    if (!permitted || *permitted == 0)
        GTEST_SKIP() << "/usr/bin/slock carries no file capabilities here";
    std::ifstream status("/proc/self/status");
    std::uint64_t bounding = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("CapBnd:"))
            bounding = std::stoull(line.substr(7), nullptr, 16);
    }
    if ((*permitted & ~bounding) != 0)
        GTEST_SKIP() << "the kernel gives this container no " << std::hex
                     << (*permitted & ~bounding)
                     << " capability, so it refuses to run slock with its file capabilities";
    ChildProcess slock(asUser({"/usr/bin/slock"}));
    proofOpens(slock);
}

// i3lock ends in the middle of an entry and xtrlock takes its place at once: the lock goes on,
// the entry stops, and the next proof opens xtrlock.
TEST_F(LockerTieTest, ALockerReplacedDuringAnEntryKeepsTheLock)
{
    if (!haveTool("/usr/bin/xtrlock"))
        GTEST_SKIP() << "xtrlock is not installed";
    lockSession();
    std::optional<ChildProcess> i3lock;
    startUsersI3lock(i3lock);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));

    std::optional<ChildProcess> xtrlock;
    int sent = 0;
    TappedKeyInput keys(*input, [&](const std::string&, KeyPost result) {
        if (result == KeyPost::sent && ++sent == 3) {
            i3lock.reset();
            xtrlock.emplace(asUser({"/usr/bin/xtrlock"}));
        }
    });
    EXPECT_EQ(enterPassword(keys), "экран блокировки пропал во время ввода");
    EXPECT_EQ(sent, 3);
    ASSERT_TRUE(xtrlock);
    EXPECT_TRUE(session->screenIsLocked());
    EXPECT_EQ(unlocks, 0) << "no unlock between the two lockers";
    proofOpens(*xtrlock);
    EXPECT_EQ(locks, 1);
}

// KESTRAN starts again while i3lock is up, with no LockedHint: i3lock still shows that the grab
// it holds is its own.
TEST_F(LockerTieTest, ALockerUpBeforeKestranStartedOpens)
{
    std::optional<ChildProcess> i3lock;
    startUsersI3lock(i3lock);
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    startKestran();
    ASSERT_TRUE(monitor->locked());
    EXPECT_EQ(enterPassword(), std::nullopt);
    EXPECT_TRUE(i3lock->waitForExit(10.0)) << "i3lock took the typed password";
}

// What names itself a locker and hides its executable, or runs as a set-gid file of another group
// under a set-gid locker's name, outside the folders lockers are installed in, is no locker.
TEST_F(LockerTieTest, ImpostorsGetNoKey)
{
    ordinary.reset();
    const auto folder =
        std::filesystem::path("/tmp") / ("kestran-impostor-" + std::to_string(getpid()));
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    ASSERT_TRUE(installed
                    .emplace_back(KESTRAN_X11_GRAB_HELPER, (folder / "xtrlock").string(),
                                  groupOf("games", 60), 02755)
                    .ok());
    readAsTheUser();
    const struct {
        const char* what;
        std::vector<std::string> argv;
    } cases[] = {
        {"a client that names itself i3lock and hides its executable",
         asUser({KESTRAN_X11_GRAB_HELPER, xvfb->name(), "--disguised"})},
        {"a set-gid program of another group named xtrlock, outside the lockers' folders",
         asUser({(folder / "xtrlock").string(), xvfb->name(), "--fullscreen"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        requestLock();
        ChildProcess impostor(c.argv);
        ASSERT_EQ(impostor.readLine(60.0), "grabbed");
        EXPECT_EQ(enterPassword(), "не появился экран блокировки");
        int keys = 0;
        while (auto line = impostor.readLine(0.3))
            keys += line->starts_with("key ");
        EXPECT_EQ(keys, 0);
        pumpFor(loop, 6.5); // the request's own hold runs out
    }
    ordinary.reset();
    installed.clear();
    std::filesystem::remove_all(folder);
}

// xscreensaver's password dialog, drawn by the set-uid xscreensaver-auth, is known as soon as
// its window is up, and the password opens it.
TEST_F(LockerTieTest, XscreensaversDialogIsKnown)
{
    if (!haveTool("/usr/bin/xscreensaver"))
        GTEST_SKIP() << "xscreensaver is not installed";
    RealXscreensaver saver(xvfb->name(), *user);
    ASSERT_TRUE(saver.ok()) << "xscreensaver answers";
    ASSERT_TRUE(saver.command("-lock"));
    ASSERT_TRUE(pumpUntil(loop, [&] { return session->lockScreenConfirmed(); }));
    const auto& screen = x11;
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->programWindowUp("xscreensaver-auth"));
    // xscreensaver takes a moment after locking before input brings its dialog up.
    EXPECT_TRUE(pumpUntil(loop, [&] {
        input->postMouseNudge();
        pumpFor(loop, 0.3);
        return screen->programWindowUp("xscreensaver-auth");
    }));
    const int unlocksBefore = unlocks;
    EXPECT_EQ(enterPassword(), std::nullopt);
    EXPECT_TRUE(pumpUntil(loop, [&] { return unlocks > unlocksBefore; }));
}

// A client that grabs the keyboard on the root as soon as a locker's window is created, before
// the locker's own grab: i3lock tries for the grab in vain and gives up, and the client gets no
// key. KESTRAN_GRAB_RACE_ROUNDS sets how many rounds.
class GrabRaceTest : public GrabbingLockerTest {};

TEST_F(GrabRaceTest, AGrabAtTheLockersCreationGetsNoKey)
{
    const char* asked = std::getenv("KESTRAN_GRAB_RACE_ROUNDS");
    const int rounds = asked ? std::atoi(asked) : 5;
    int won = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        ChildProcess grabber(
            std::vector<std::string>{KESTRAN_X11_GRAB_HELPER, xvfb->name(), "--at-create"});
        ASSERT_EQ(grabber.readLine(60.0), "watching");
        std::optional<ChildProcess> i3lock;
        startI3lock(i3lock);
        const auto grab = grabber.readLine(20.0);
        ASSERT_TRUE(grab == "grabbed" || grab == "missed") << grab.value_or("nothing");
        ASSERT_TRUE(pumpUntil(loop, [&] { return session->screenIsLocked(); }));
        const auto result = enterPassword();
        if (grab == "grabbed") {
            ++won;
            EXPECT_NE(result, std::nullopt) << "no success while another client holds the keyboard";
        }
        int keys = 0;
        while (auto line = grabber.readLine(0.3))
            keys += line->starts_with("key ");
        EXPECT_EQ(keys, 0);
        EXPECT_TRUE(i3lock->waitForExit(30.0));
        ASSERT_TRUE(pumpUntil(loop, [&] { return !session->screenIsLocked(); }));
    }
    RecordProperty("grabs_won", won);
}

} // namespace
