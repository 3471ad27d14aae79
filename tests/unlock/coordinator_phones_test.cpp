// The paired phones come after the coordinator's start, from the keyring's worker: what it decides
// from them (the phone link, the readiness list, the settings window at start) is decided again
// when they come and after each change.
#include "coordinator_fixture.h"

namespace kestran {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kNoAnswer = "связка ключей ещё не ответила";

// Started with the phones not known yet, the keyring not having answered.
class CoordinatorPhones : public CoordinatorFixture {
protected:
    void SetUp() override { phones.unknown = kNoAnswer; }

    // Started anew, with no phone known; the log lines of the start.
    std::vector<std::string> restart(UnlockMode mode, bool nearUnlock = false)
    {
        coordinator.reset();
        phones.starts = 0;
        phones.active.clear();
        phones.paired = false;
        phones.unknown = kNoAnswer;
        phones.pending = true;
        return start(mode, nearUnlock);
    }
    std::vector<std::string> start(UnlockMode mode, bool nearUnlock = false)
    {
        settings.mode = mode;
        settings.nearUnlock = nearUnlock;
        newLog();
        coordinator = std::make_unique<Coordinator>(services(loop, loop, log, settings));
        coordinator->start();
        return newLog();
    }
    // The list comes in from the keyring.
    void arrive(std::vector<ActivePhone> list)
    {
        phones.active = std::move(list);
        phones.unknown.reset();
        phones.changed();
    }
};

TEST_F(CoordinatorPhones, TheLinkStartsWhenTheListComesInWithAPhoneTheModeCanUse)
{
    struct Case {
        const char* what;
        UnlockMode mode;
        bool nearUnlock;
        std::vector<ActivePhone> list;
        int startsBefore;
        int startsAfter;
    };
    const std::vector<Case> cases = {
        {"near, an iPhone", UnlockMode::near, false, {iPhone()}, 0, 1},
        {"near, an Android phone", UnlockMode::near, false, {androidPhone()}, 0, 1},
        {"camera with «рядом», an iPhone", UnlockMode::camera, true, {iPhone()}, 0, 1},
        {"near, no phone paired: nothing to advertise", UnlockMode::near, false, {}, 0, 0},
        {"Face ID: the mode alone starts it", UnlockMode::phone, false, {}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart(c.mode, c.nearUnlock);
        EXPECT_EQ(phones.starts, c.startsBefore);
        arrive(c.list);
        EXPECT_EQ(phones.starts, c.startsAfter);
    }
}

// A pairing, a phone switched on or off, a phone forgotten: the link starts at the first change
// that gives it a phone, once, and a running link is not stopped.
TEST_F(CoordinatorPhones, EachLaterChangeOfTheListIsFollowed)
{
    start(UnlockMode::near);
    arrive({});
    EXPECT_EQ(phones.starts, 0);
    phones.paired = true; // switched off: paired, not active
    phones.changed();
    EXPECT_EQ(phones.starts, 1);
    phones.paired = false;
    phones.changed();
    phones.active = {androidPhone()};
    phones.changed();
    EXPECT_EQ(phones.starts, 1);
}

// A keyring that never answers, or stays locked: the mode alone decides, and the log and the
// readiness list say the phones are not known yet, and why; not known is never "not paired".
TEST_F(CoordinatorPhones, AListThatNeverComesLeavesTheModeToDecideAndSaysWhy)
{
    const std::string locked = "связка ключей заперта — открой её, и KESTRAN прочтёт список";
    phones.unknown = locked;
    phones.pending = false;
    EXPECT_THAT(start(UnlockMode::near),
                Contains("IPHONE: привязанные телефоны пока неизвестны (" + locked +
                         ") — Bluetooth запустится, если они есть, когда список прочтётся"));
    EXPECT_EQ(phones.starts, 0);
    const std::string row = "Привязанные телефоны пока неизвестны: " + locked;
    EXPECT_EQ(coordinator->readiness(), std::vector<std::string>{row});
    for (const UnlockMode mode : {UnlockMode::phone, UnlockMode::both}) {
        settings.mode = mode;
        EXPECT_EQ(coordinator->readiness(), std::vector<std::string>{row});
    }
    settings.mode = UnlockMode::camera;
    EXPECT_EQ(coordinator->readiness(), std::vector<std::string>{});
    settings.nearUnlock = true;
    EXPECT_EQ(coordinator->readiness(), std::vector<std::string>{row});

    // Face ID starts the link by its mode, and says nothing of phones not known.
    EXPECT_THAT(restart(UnlockMode::phone), Not(Contains(HasSubstr("пока неизвестны"))));
    EXPECT_EQ(phones.starts, 1);
}

// The readiness list follows the list as it comes and changes.
TEST_F(CoordinatorPhones, TheReadinessListFollowsTheList)
{
    start(UnlockMode::near);
    EXPECT_EQ(coordinator->readiness(),
              std::vector<std::string>{"Привязанные телефоны пока неизвестны: " + kNoAnswer});
    arrive({androidPhone()});
    EXPECT_THAT(coordinator->readiness(), IsEmpty());
    phones.active.clear();
    phones.changed();
    EXPECT_EQ(coordinator->readiness(),
              std::vector<std::string>{"Привяжи смартфон (раздел «iPhone/Android»)"});
}

// At start the settings window opens when nothing can open the session. Phones the keyring has
// not given yet are not known to be missing; once its answer (the list, a change of it, or a
// refusal) leaves nothing to open with, the window is asked for, once each time it comes to that,
// and never over the lock screen.
TEST_F(CoordinatorPhones, TheSettingsWindowIsAskedForWhenTheListLeavesNothingToOpenWith)
{
    start(UnlockMode::near);
    int attentions = 0;
    auto counting = coordinator->attention.connect([&] { ++attentions; });
    EXPECT_FALSE(coordinator->criticalMissing());

    arrive({iPhone()});
    EXPECT_FALSE(coordinator->criticalMissing());
    EXPECT_EQ(attentions, 0);
    phones.active.clear();
    phones.changed();
    EXPECT_TRUE(coordinator->criticalMissing());
    EXPECT_EQ(attentions, 1);
    phones.changed();
    EXPECT_EQ(attentions, 1) << "once";

    arrive({iPhone()});
    lock.screenLocked = true;
    phones.active.clear();
    phones.changed();
    EXPECT_EQ(attentions, 1) << "not over the lock screen";

    lock.screenLocked = false;
    restart(UnlockMode::near);
    auto again = coordinator->attention.connect([&] { ++attentions; });
    arrive({});
    EXPECT_EQ(attentions, 2) << "an empty list coming in";

    // A keyring that did not give the list: nothing opens until the user sees to it.
    restart(UnlockMode::phone);
    auto third = coordinator->attention.connect([&] { ++attentions; });
    EXPECT_FALSE(coordinator->criticalMissing());
    phones.unknown = "связка ключей заперта — открой её, и KESTRAN прочтёт список";
    phones.pending = false;
    phones.changed();
    EXPECT_TRUE(coordinator->criticalMissing());
    EXPECT_EQ(attentions, 3) << "a list the keyring did not give";
}

} // namespace
} // namespace kestran
