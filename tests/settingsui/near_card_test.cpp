#include "app/keychain.h"
#include "app/l10n.h"
#include "settingsui/near_card.h"
#include "settingsui/overview_world.h"
#include "settingsui/segmented_picker.h"
#include "settingsui/settings_switch.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <memory>

namespace kestran {
namespace {

using Tone = NearCard::Status::Tone;

PairedPhone phone(const std::string& name, bool withKey, bool on = true)
{
    PairedPhone p;
    p.id = Uuid::random();
    p.name = name;
    if (withKey)
        p.nearPub = Bytes(65, 4);
    if (!on)
        p.disabled = true;
    return p;
}

class NearCardTest : public ::testing::Test {
protected:
    NearCardTest() { Lang::use("ru"); }
    ~NearCardTest() override { Lang::use("en"); }

    std::unique_ptr<NearCard> make()
    {
        return std::make_unique<NearCard>(settings, world.link, world.loop);
    }
    bool shown(const NearCard& card, const char* name)
    {
        QWidget* w = card.findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w && w->isVisibleTo(&card);
    }
    void answered(double secondsAgo, std::int64_t rssi)
    {
        world.link.lastNear = PhoneLink::NearAnswer{world.loop.uptime() - secondsAgo, rssi};
    }

    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    OverviewWorld world{settings, defaults};
};

TEST_F(NearCardTest, BothSwitchesOffShowTheControlsAndTheBluetoothCaptionOnly)
{
    auto card = make();
    EXPECT_TRUE(shown(*card, "nearUnlock"));
    EXPECT_TRUE(shown(*card, "nearKeepAwake"));
    EXPECT_TRUE(shown(*card, "distance"));
    EXPECT_TRUE(shown(*card, "signalCaption"));
    EXPECT_FALSE(shown(*card, "nearWarning"));
    EXPECT_FALSE(shown(*card, "nearStatus"));

    for (Published<bool>* feature : {&settings.nearUnlock, &settings.nearKeepAwake}) {
        *feature = true;
        EXPECT_TRUE(shown(*card, "nearWarning"));
        EXPECT_TRUE(shown(*card, "nearStatus"));
        EXPECT_FALSE(shown(*card, "signalCaption"));
        *feature = false;
        EXPECT_TRUE(shown(*card, "signalCaption"));
    }
}

TEST_F(NearCardTest, StatusRules)
{
    const std::string noKey = "Открой KESTRAN на разблокированном смартфоне один раз — он передаст "
                              "компьютеру ключ «рядом».";
    const std::string silent = "Сейчас смартфон не отвечает";
    const std::string nearLine = "Сейчас: смартфон ≈ 2,9 м от компьютера (-65 дБм) — рядом";
    const std::string fartherLine =
        "Сейчас: смартфон ≈ 2,9 м от компьютера (-65 дБм) — дальше выбранного";
    const struct {
        const char* name;
        std::vector<PairedPhone> phones;
        std::optional<double> age; // of the last answer, of -65 dBm
        NearCard::Status status;
    } cases[] = {
        {"no phones", {}, 1, {"Сначала привяжи смартфон (раздел «iPhone/Android»).", Tone::orange}},
        {"no key", {phone("iPhone Ани", false), phone("Pixel 8", false)}, 1, {noKey, Tone::orange}},
        {"no answer yet", {phone("Pixel 8", true)}, std::nullopt, {silent, Tone::secondary}},
        // A phone switched off still counts as holding a key.
        {"11 s",
         {phone("Pixel 8", false), phone("iPhone", true, false)},
         11,
         {nearLine, Tone::green}},
        {"12 s", {phone("Pixel 8", true)}, 12, {fartherLine, Tone::secondary}},
        {"14.9 s", {phone("Pixel 8", true)}, 14.9, {fartherLine, Tone::secondary}},
        {"15 s", {phone("Pixel 8", true)}, 15, {silent, Tone::secondary}},
    };
    settings.nearUnlock = true;
    auto card = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.link.phones = c.phones;
        if (c.age)
            answered(*c.age, -65);
        else
            world.link.lastNear = std::nullopt;
        EXPECT_EQ(card->status(), c.status);
        card->refresh();
        EXPECT_EQ(card->findChild<QLabel*>("nearStatus")->text().toStdString(), c.status.text);
    }
}

// The paired phones come from the keyring's worker after the card is up: until then the card says
// they are not known yet, and why, never "pair a phone"; it is redrawn when they come.
TEST(NearCardListTest, TheStatusSaysThePhonesAreNotKnownUntilTheListComes)
{
    Lang::use("ru");
    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    OverviewWorld world{settings, defaults, false};
    PairedPhone stored = phone("Pixel 8", false);
    stored.pub = Bytes(65, 3);
    world.keychain.put(PhoneLink::phonesService, Keychain::account(),
                       PairedPhones::encode({stored}));
    settings.nearUnlock = true;
    NearCard card(settings, world.link, world.loop);
    auto shown = [&] { return card.findChild<QLabel*>("nearStatus")->text().toStdString(); };
    EXPECT_EQ(
        card.status(),
        (NearCard::Status{"Привязанные телефоны пока неизвестны: связка ключей ещё не ответила",
                          Tone::orange}));
    EXPECT_EQ(shown(), card.status().text);

    world.loop.runUntilIdle();
    EXPECT_EQ(shown(), "Открой KESTRAN на разблокированном смартфоне один раз — он передаст "
                       "компьютеру ключ «рядом».");
    Lang::use("en");
}

TEST_F(NearCardTest, WeakerThanTheChosenDistanceReadsFartherWithItsSign)
{
    settings.nearKeepAwake = true;
    settings.nearRSSI = -60;
    world.link.phones = {phone("Pixel 8", true)};
    auto card = make();
    answered(2, -65);
    EXPECT_EQ(
        card->status(),
        (NearCard::Status{"Сейчас: смартфон ≈ 2,9 м от компьютера (-65 дБм) — дальше выбранного",
                          Tone::secondary}));
    settings.nearRSSI = -72; // redrawn at once
    EXPECT_EQ(card->findChild<QLabel*>("nearStatus")->text().toStdString(),
              "Сейчас: смартфон ≈ 2,9 м от компьютера (-65 дБм) — рядом");
}

TEST_F(NearCardTest, DistanceSegmentsWriteTheThreshold)
{
    auto card = make();
    auto* distance = card->findChild<SegmentedPicker*>("distance");
    EXPECT_EQ(distance->value(), -72);
    distance->segment(-60)->click();
    EXPECT_EQ(settings.nearRSSI.get(), -60);
    distance->segment(-82)->click();
    EXPECT_EQ(settings.nearRSSI.get(), -82);
    EXPECT_EQ(distance->segment(-60)->text().toStdString(), "≈ 2 м");
    EXPECT_EQ(distance->segment(-72)->text().toStdString(), "≈ 5–6 м");
}

TEST_F(NearCardTest, OnlyASwitchTurnedOnStartsTheLink)
{
    settings.nearUnlock = true; // on already when shown: starts nothing
    auto card = make();
    EXPECT_FALSE(world.link.started());
    settings.nearUnlock = false;
    EXPECT_FALSE(world.link.started());

    card->findChild<SettingsSwitch*>("nearKeepAwake")->button()->click();
    EXPECT_TRUE(settings.nearKeepAwake.get());
    EXPECT_TRUE(world.link.started());
    EXPECT_EQ(world.bluetooth.count, 1);
    // The second switch starts it again, which does nothing while it runs.
    card->findChild<SettingsSwitch*>("nearUnlock")->button()->click();
    EXPECT_EQ(world.bluetooth.count, 1);
}

} // namespace
} // namespace kestran
