// The phone tab and its Android sheet while the stored paired-phone list is still on the keyring's
// worker: an empty list not read yet is no "nothing paired", and the list coming in is no pairing.
#include "phone_tab_fixture.h"
#include "settingsui/android_setup_view.h"
#include "settingsui/tinted_text.h"

namespace kestran {
namespace {

class PhoneTabListTest : public PhoneTabFixture {
protected:
    // The link made again with a paired Pixel stored, its read held on the keyring's worker.
    void SetUp() override
    {
        link.reset();
        keyringWorker = &keyring;
        PairedPhone stored{Uuid::parse(pixel.phoneID()).value(),
                           pixel.name(),
                           pixel.publicKey(),
                           7.5e8,
                           std::nullopt,
                           std::nullopt};
        keychain.put(PhoneLink::phonesService, Keychain::account(), PairedPhones::encode({stored}));
        startLink();
    }
    void answerKeyring()
    {
        do {
            keyring.runAll();
            loop.runUntilIdle();
        } while (keyring.pending() > 0);
    }
    static std::string noPhone(const PhoneTab& tab)
    {
        SymbolLine* line = shown<SymbolLine>(tab, "noPhone");
        return line ? line->label()->text().toStdString() : std::string("<hidden>");
    }

    ManualExecutor keyring;
};

TEST_F(PhoneTabListTest, TheTabSaysThePhonesAreNotKnownUntilTheListComes)
{
    PhoneTab tab(services());
    EXPECT_EQ(noPhone(tab), "Привязанные телефоны пока неизвестны: связка ключей ещё не ответила");
    EXPECT_FALSE(visible(tab, "test"));

    answerKeyring();
    EXPECT_EQ(noPhone(tab), "<hidden>");
    ASSERT_EQ(tab.phoneRows().size(), 1u);
    EXPECT_TRUE(visible(tab, "test"));

    link->forget(link->phones.get().at(0));
    answerKeyring();
    EXPECT_EQ(noPhone(tab), "iPhone не привязан");
}

TEST_F(PhoneTabListTest, TheListComingInDuringThePairStepIsNoNewPhone)
{
    PhoneTab tab(services());
    click(tab, "android");
    AndroidSetupView& sheet = *tab.androidSheet();
    click(sheet, "next");
    ASSERT_EQ(text(sheet, "step"), "Шаг 2 из 3");

    answerKeyring();
    EXPECT_EQ(link->phones.get().size(), 1u);
    EXPECT_EQ(text(sheet, "step"), "Шаг 2 из 3");

    pair(galaxy, kPhoneB);
    answerKeyring();
    EXPECT_EQ(text(sheet, "step"), "Шаг 3 из 3");
    EXPECT_EQ(text(sheet, "paired"), "Готово: «Galaxy S24» привязан");
    click(sheet, "close");
}

} // namespace
} // namespace kestran
