// End to end on fakes: the coordinator asks the phone link, a simulated iPhone approves, and the
// password is typed.
#include "phone/wire.h"
#include "phone_coordinator_fixture.h"

using namespace kestran;
using ::testing::Contains;

namespace {

class EndToEndTest : public PhoneCoordinatorFixture {
protected:
    void SetUp() override
    {
        startCoordinator(UnlockMode::phone);
        pm().report(PeripheralState::poweredOn);
        loop.runUntilIdle();
        pair(iphone);
        pm().subscribe(kPhoneA, KestranBLE::request);
        lockScreen();
    }

    Bytes lastRequest() const { return lastNotification(KestranBLE::request); }
};

TEST_F(EndToEndTest, AnApprovingIPhoneHasThePasswordTyped)
{
    EXPECT_EQ(bluetooth.count, 1) << "started by the coordinator for its phone mode";
    lock.trigger("клавиша");
    loop.runUntilIdle();
    const auto answer = iphone.approve(lastRequest(), {.rssi = -60});
    ASSERT_TRUE(answer);
    pm().write(kPhoneB, KestranBLE::response, *answer);
    loop.runUntilIdle();
    display.finishResult(); // the success animation has played
    loop.runUntilIdle();
    ASSERT_EQ(entry.entries.size(), 1u) << "the password is being typed";
    entry.finishEntry(std::nullopt);
    loop.runUntilIdle();
    EXPECT_EQ(coordinator->lastResult.get(), "Открыто: Face ID на iPhone");
    EXPECT_THAT(newLog(), Contains("УЗНАЛ: Face ID на iPhone"));
}

TEST_F(EndToEndTest, AnUnansweredRequestIsACountedFailure)
{
    lock.trigger("клавиша");
    loop.advance(30);
    EXPECT_TRUE(entry.entries.empty());
    EXPECT_THAT(newLog(), Contains(::testing::HasSubstr("iPhone: iPhone не ответил вовремя")));
}

} // namespace
