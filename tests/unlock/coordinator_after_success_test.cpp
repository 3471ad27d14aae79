// The coordinator after a proof succeeded: the wake-up, the password entry and what its outcome
// leaves behind.
#include "unlock/coordinator_fixture.h"

namespace kestran {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CoordinatorAfterSuccess : public CoordinatorFixture {
protected:
    void SetUp() override
    {
        CoordinatorFixture::SetUp();
        lockScreen();
        press();
        face.last().finish(FaceOutcome::match());
        newLog();
        takeSounds();
    }
};

TEST_F(CoordinatorAfterSuccess, WakesTheScreenAndTypesOnceTheAnimationEnded)
{
    EXPECT_EQ(entry.wakes, 1);
    EXPECT_THAT(entry.entries, IsEmpty());
    EXPECT_TRUE(coordinator->scanning());

    display.finishResult();
    ASSERT_EQ(entry.entries.size(), 1u);
    entry.finishEntry(std::nullopt);

    EXPECT_FALSE(coordinator->scanning());
    EXPECT_EQ(coordinator->lastResult.get(), "Открыто: лицо, камера компьютера");
    EXPECT_THAT(newLog(), ElementsAre("РАЗБЛОКИРОВКА: успех (лицо, камера компьютера)"));

    lock.unlock();
    EXPECT_EQ(L(coordinator->state.get()), "Ожидание");
    EXPECT_THAT(newLog(), IsEmpty()); // our own unlock, not a manual one
}

TEST_F(CoordinatorAfterSuccess, TypesNothingWhenTheScreenWasOpenedMeanwhile)
{
    lock.screenLocked = false;
    display.finishResult();

    EXPECT_THAT(entry.entries, IsEmpty());
    EXPECT_FALSE(coordinator->scanning());
    EXPECT_EQ(coordinator->lastResult.get(), "");
    EXPECT_THAT(newLog(), ElementsAre("Компьютер уже открыт вручную — пароль не нужен"));
}

TEST_F(CoordinatorAfterSuccess, AFailedEntryIsReportedAndAsksForTheSettingsAfterAManualUnlock)
{
    display.finishResult();
    entry.finishEntry(
        EntryFailure{EntryFailure::Kind::notOpened, L("экран не открылся после ввода пароля")});

    EXPECT_EQ(
        coordinator->lastResult.get(),
        "Узнал (лицо, камера компьютера), но не открыл: экран не открылся после ввода пароля");
    EXPECT_THAT(takeSounds(), ElementsAre("Funk"));
    EXPECT_THAT(newLog(),
                ElementsAre("РАЗБЛОКИРОВКА НЕ ВЫШЛА: экран не открылся после ввода пароля"));

    int attentions = 0;
    auto counting = coordinator->attention.connect([&] { ++attentions; });
    takeCalls();
    lock.unlock();
    EXPECT_THAT(newLog(), ElementsAre("РАЗБЛОКИРОВАНО вручную"));
    EXPECT_THAT(takeCalls(), ElementsAre("hide"));
    loop.advance(0.75);
    EXPECT_EQ(attentions, 0);
    loop.advance(0.1);
    EXPECT_EQ(attentions, 1);

    // The problem is reported once.
    lockScreen();
    lock.unlock();
    loop.advance(1);
    EXPECT_EQ(attentions, 1);
    counting.disconnect();
}

TEST_F(CoordinatorAfterSuccess, AScreenAlreadyOpenIsNoProblem)
{
    display.finishResult();
    entry.finishEntry(EntryFailure{EntryFailure::Kind::screenOpen, L("экран уже открыт")});
    EXPECT_THAT(newLog(), ElementsAre("Компьютер уже открыт — пароль не вводился"));
    EXPECT_EQ(coordinator->lastResult.get(), "");

    int attentions = 0;
    auto counting = coordinator->attention.connect([&] { ++attentions; });
    lock.unlock();
    loop.advance(1);
    EXPECT_THAT(newLog(), ElementsAre("РАЗБЛОКИРОВАНО вручную"));
    EXPECT_EQ(attentions, 0);
    counting.disconnect();
}

// The kind decides: only a screen that was open already is no problem, whatever the text says.
TEST_F(CoordinatorAfterSuccess, EveryEntryFailureByItsKind)
{
    using Kind = EntryFailure::Kind;
    const Kind kinds[] = {Kind::screenOpen,       Kind::noInputAccess, Kind::noPassword,
                          Kind::keychainApproval, Kind::keychainError, Kind::untypable,
                          Kind::notOpened,        Kind::retryBlocked,  Kind::noLockScreen,
                          Kind::sessionInactive};
    for (const Kind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        if (kind != kinds[0]) {
            lock.unlock();
            lockScreen();
            press();
            face.last().finish(FaceOutcome::match());
        }
        display.resultCallbacks.back()();
        display.resultCallbacks.clear();
        newLog();
        takeSounds();
        coordinator->lastResult = "";
        entry.finishEntry(EntryFailure{kind, "причина"});
        if (kind == Kind::screenOpen) {
            EXPECT_THAT(newLog(), ElementsAre("Компьютер уже открыт — пароль не вводился"));
            EXPECT_THAT(takeSounds(), IsEmpty());
            EXPECT_EQ(coordinator->lastResult.get(), "");
        } else {
            EXPECT_THAT(newLog(), ElementsAre("РАЗБЛОКИРОВКА НЕ ВЫШЛА: причина"));
            EXPECT_THAT(takeSounds(), ElementsAre("Funk"));
            EXPECT_EQ(coordinator->lastResult.get(),
                      "Узнал (лицо, камера компьютера), но не открыл: причина");
        }
    }
}

TEST_F(CoordinatorAfterSuccess, PlaysTheResultAfterOurUnlockOnlyWhenThePanelWasNotSeen)
{
    struct Case {
        bool showAnimation;
        bool lifted;
        bool plays;
    };
    for (const auto& c :
         {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.showAnimation << c.lifted);
        settings.showAnimation = c.showAnimation;
        display.isLifted = c.lifted;
        player.played.clear();
        if (entry.entries.empty() && !display.resultCallbacks.empty())
            display.finishResult();
        ASSERT_EQ(entry.entries.size(), 1u);

        lock.unlock();
        entry.finishEntry(std::nullopt);
        loop.advance(0.1);
        EXPECT_THAT(player.played, IsEmpty());
        loop.advance(0.1);
        EXPECT_EQ(player.played, c.plays ? std::vector<bool>{true} : std::vector<bool>{});

        lockScreen();
        loop.advance(2);
        press();
        face.last().finish(FaceOutcome::match());
    }
}

TEST_F(CoordinatorAfterSuccess, ASuccessOfAnEarlierLockPeriodTypesNothing)
{
    lock.unlock();
    lockScreen();
    display.finishResult();
    EXPECT_THAT(entry.entries, IsEmpty());
}

TEST_F(CoordinatorAfterSuccess, ALateEntryCompletionLeavesANewerAttemptRunning)
{
    display.finishResult();
    lock.unlock();
    lockScreen();
    press();
    ASSERT_TRUE(coordinator->scanning());

    entry.finishEntry(std::nullopt);
    EXPECT_EQ(coordinator->lastResult.get(), "Открыто: лицо, камера компьютера");
    EXPECT_TRUE(coordinator->scanning());
    face.last().finish(kNotRecognised);
    EXPECT_FALSE(coordinator->scanning());
}

} // namespace
} // namespace kestran
