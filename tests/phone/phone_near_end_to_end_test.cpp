// End to end on fakes in the near mode: the coordinator's proximity proof goes through the phone
// link, and only a near phone's signed, fresh answer has the password typed.
#include "phone_coordinator_fixture.h"

using namespace kestran;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class NearEndToEndTest : public PhoneCoordinatorFixture {
protected:
    void SetUp() override
    {
        startCoordinator(UnlockMode::near);
        link->start();
        pm().report(PeripheralState::poweredOn);
        loop.runUntilIdle();
        pair(iphone);
        pm().subscribe(kPhoneA, KestranBLE::presence);
        key = iphone.presenceKey(macID(), static_cast<std::int64_t>(loop.wall() * 1000));
        pm().write(kPhoneA, KestranBLE::presence,
                   PhoneSimulator::presenceMessage(std::nullopt, key));
        lockScreen();
        newLog();
    }

    Bytes lastPing() const { return lastNotification(KestranBLE::presence); }

    void answer(const PhoneSimulator& phone, std::int64_t rssi, const Bytes& ping,
                const std::optional<std::string>& withKey = std::nullopt)
    {
        pm().write(
            kPhoneA, KestranBLE::presence,
            PhoneSimulator::presenceMessage(phone.presenceReply(ping, rssi).value(), withKey));
        loop.runUntilIdle();
    }

    // The success shown played out and the typed password taken: the attempt's result.
    std::string opened()
    {
        display.finishResult();
        loop.runUntilIdle();
        EXPECT_EQ(entry.entries.size(), 1u) << "the password is being typed";
        if (entry.entries.empty())
            return {};
        entry.finishEntry(std::nullopt);
        loop.runUntilIdle();
        return coordinator->lastResult.get();
    }

    std::string key; // the presence key the phone registered
};

TEST_F(NearEndToEndTest, NearSignedPhoneOpensTheSession)
{
    ASSERT_TRUE(link->phones.get().front().nearPub);
    lock.trigger("клавиша");
    loop.runUntilIdle();
    answer(iphone, -60, lastPing());
    EXPECT_EQ(opened(), "Открыто: Смартфон рядом (-60 дБм)");
}

TEST_F(NearEndToEndTest, APhoneThatSendsItsKeyAgainWithItsAnswerOpensTheSession)
{
    lock.trigger("клавиша");
    loop.runUntilIdle();
    answer(iphone, -60, lastPing(), key);
    ASSERT_EQ(display.resultCallbacks.size(), 1u) << "a success is shown";
    EXPECT_EQ(opened(), "Открыто: Смартфон рядом (-60 дБм)");
    EXPECT_THAT(newLog(), Not(Contains(HasSubstr("ключ «рядом» отклонён"))));
}

TEST_F(NearEndToEndTest, UnsignedOrStaleAnswersDoNotOpen)
{
    lock.trigger("клавиша");
    loop.runUntilIdle();
    const Bytes first = lastPing();
    PhoneSimulator impostor{"iPhone Ани", iphone.phoneID()};
    answer(impostor, -50, first);
    loop.advance(1.5);
    answer(iphone, -50, first); // the ping at 1.5 s made it stale
    loop.advance(5);
    EXPECT_TRUE(entry.entries.empty());
    const auto lines = newLog();
    EXPECT_THAT(lines, Contains(HasSubstr("подпись ответа «рядом» не сошлась")));
    EXPECT_THAT(lines, Contains(HasSubstr("ответ «рядом» на старый запрос — пропускаю")));
    EXPECT_THAT(lines, Contains(HasSubstr("Смартфон не рядом")));
}

} // namespace
