// The Android and iPhone setup sheets opened from the phone tab: the download server runs only
// while the Android sheet is shown, the steps follow the buttons and the phone count, and
// leaving closes the pairing code.
#include "phone_tab_fixture.h"
#include "qr_reader.h"
#include "settingsui/android_setup_view.h"
#include "settingsui/iphone_setup_view.h"
#include "settingsui/qr_image.h"
#include "settingsui/settings_switch.h"
#include "settingsui/warning_box.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <openssl/sha.h>

namespace kestran {
namespace {

const Central kPhoneC{Uuid::parse("0C0C0C0C-0000-4000-8000-00000000000C").value(), 180};

std::string sha256Hex(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    std::string hex;
    for (unsigned char b : digest) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

class AndroidSheetTest : public PhoneTabFixture {
public:
    AndroidSetupView& open(PhoneTab& tab)
    {
        click(tab, "android");
        EXPECT_TRUE(tab.showingAndroid());
        return *tab.androidSheet();
    }
    std::string step(const QWidget& sheet) { return text(sheet, "step"); }
    std::optional<std::string> shownCode(const QWidget& sheet)
    {
        QrView* qr = shown<QrView>(sheet, "qr");
        if (!qr)
            return std::nullopt;
        EXPECT_EQ(qr->size(), QSize(220, 220));
        return readQr(renderAt2x(*qr));
    }
};

TEST_F(AndroidSheetTest, ServerRunsWhileShownAndTheStepsFollowTheButtonsAndTheCount)
{
    ASSERT_TRUE(haveTool("/usr/bin/zbarimg")) << "zbar-tools is not installed";
    pair(iphone, kPhoneA);
    pair(galaxy, kPhoneB);
    flow.step = 3; // left over from an earlier setup
    PhoneTab tab(services());
    AndroidSetupView& sheet = open(tab);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(flow.phonesBefore, 2);
    EXPECT_EQ(step(sheet), "Шаг 1 из 3");
    EXPECT_TRUE(visible(sheet, "progress")) << "until the server publishes its address";

    loop.runUntilIdle();
    ASSERT_TRUE(server->url.get());
    EXPECT_FALSE(visible(sheet, "progress"));
    EXPECT_EQ(shownCode(sheet), server->url.get());
    EXPECT_EQ(text(sheet, "url"), *server->url.get());
    const std::string digest = sha256Hex("PK\x03\x04 app");
    EXPECT_EQ(text(sheet, "sha256"),
              "SHA-256 приложения: \n" + digest.substr(0, 32) + "\n" + digest.substr(32));
    EXPECT_FALSE(visible(sheet, "downloaded"));
    server->downloads = 1;
    EXPECT_TRUE(visible(sheet, "downloaded"));

    // Return presses "next" on the install step.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(step(sheet), "Шаг 2 из 3");
    EXPECT_EQ(flow.phonesBefore, 2);
    ASSERT_TRUE(link->pairing.get());
    EXPECT_EQ(shownCode(sheet), link->pairing.get()->url());
    EXPECT_TRUE(visible(sheet, "back"));
    EXPECT_FALSE(visible(sheet, "next"));
    QTest::keyClick(&sheet, Qt::Key_Return); // no default button on the pair step
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(step(sheet), "Шаг 2 из 3");

    pair(pixel, kPhoneC);
    loop.runUntilIdle();
    EXPECT_EQ(step(sheet), "Шаг 3 из 3");
    EXPECT_EQ(text(sheet, "paired"), "Готово: «Pixel 8» привязан");

    QTest::keyClick(&sheet, Qt::Key_Return); // "Готово"
    EXPECT_FALSE(tab.showingAndroid());
    EXPECT_FALSE(server->url.get()) << "stopped";
    EXPECT_FALSE(link->pairing.get());
    EXPECT_EQ(flow.step.get(), 3) << "kept for the next opening";
    EXPECT_EQ(server->downloads.get(), 1);

    AndroidSetupView& again = open(tab);
    EXPECT_EQ(step(again), "Шаг 1 из 3");
    EXPECT_EQ(flow.phonesBefore, 3);
    loop.runUntilIdle();
    EXPECT_TRUE(visible(again, "downloaded")) << "downloads are never reset";
    click(again, "close");
}

TEST_F(AndroidSheetTest, ARepairedPhoneDoesNotCountAndClosingOnThePairStepEndsTheCode)
{
    pair(pixel, kPhoneB);
    PhoneTab tab(services());
    AndroidSetupView& sheet = open(tab);
    loop.runUntilIdle();
    click(sheet, "next");
    const std::string first = link->pairing.get()->url();

    // "Назад" keeps the code open; going on again opens a new one.
    click(sheet, "back");
    EXPECT_EQ(step(sheet), "Шаг 1 из 3");
    ASSERT_TRUE(link->pairing.get());
    EXPECT_EQ(link->pairing.get()->url(), first);
    click(sheet, "next");
    EXPECT_NE(link->pairing.get()->url(), first);

    pair(pixel, kPhoneB); // the same phone again replaces its entry
    loop.runUntilIdle();
    EXPECT_EQ(link->phones.get().size(), 1u);
    EXPECT_EQ(step(sheet), "Шаг 2 из 3");
    EXPECT_FALSE(link->pairing.get()) << "the pairing used the code";
    EXPECT_FALSE(visible(sheet, "qr"));
    click(sheet, "again");
    EXPECT_TRUE(link->pairing.get());
    EXPECT_TRUE(visible(sheet, "qr"));
    EXPECT_EQ(step(sheet), "Шаг 2 из 3");

    click(sheet, "close");
    EXPECT_FALSE(tab.showingAndroid());
    EXPECT_FALSE(link->pairing.get());
    EXPECT_FALSE(server->url.get());
    EXPECT_TRUE(visible(tab, "phoneList"));
}

TEST_F(AndroidSheetTest, APairingThatCouldNotBeStoredIsNoNewPhone)
{
    PhoneTab tab(services());
    AndroidSetupView& sheet = open(tab);
    click(sheet, "next");
    keychain.writeStatus = -25293;
    pair(pixel, kPhoneB);
    loop.runUntilIdle();
    EXPECT_TRUE(link->phones.get().empty());
    EXPECT_EQ(step(sheet), "Шаг 2 из 3");
    keychain.writeStatus.reset();
    pair(pixel, kPhoneB);
    loop.runUntilIdle();
    EXPECT_EQ(step(sheet), "Шаг 3 из 3");
}

TEST_F(AndroidSheetTest, AStartThatFailsAtOnceShowsTheErrorAndLetsThePairingGoOn)
{
    packagePath.reset();
    PhoneTab tab(services());
    AndroidSetupView& sheet = open(tab);
    WarningBox* box = shown<WarningBox>(sheet, "error");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->level(), WarningBox::Level::weak);
    EXPECT_EQ(server->error.get(), "В эту сборку KESTRAN не встроено приложение для Android");
    EXPECT_FALSE(visible(sheet, "progress"));
    click(sheet, "next");
    EXPECT_EQ(step(sheet), "Шаг 2 из 3");
    EXPECT_TRUE(link->pairing.get());
}

// The install step names only what it shows. The download's steps stand only where a code to
// scan comes, and the firewall's port is named as the one "of the address above" only where an
// address shows; a build without the app inside shows neither and asks for the phone's
// permissions alone, unnumbered.
TEST_F(AndroidSheetTest, TheInstallStepNamesOnlyWhatItShows)
{
    const std::string both = "Приложение уже стоит? Сразу жми «Дальше». Если включён брандмауэр "
                             "(ufw, firewalld), открой в нём для локальной сети порт из адреса "
                             "выше.";
    const std::string alone = "Приложение уже стоит? Сразу жми «Дальше».";
    const std::string permissions =
        "Открой KESTRAN на телефоне и разреши «Устройства поблизости» и уведомления.";
    auto shownStarting = [](const QWidget& sheet, const char* start) {
        std::vector<std::string> found;
        for (const QLabel* l : sheet.findChildren<QLabel*>())
            if (l->isVisibleTo(&sheet) && l->text().startsWith(QString::fromUtf8(start)))
                found.push_back(l->text().toStdString());
        return found;
    };
    for (bool packaged : {true, false}) {
        if (!packaged)
            packagePath.reset();
        PhoneTab tab(services());
        AndroidSetupView& sheet = open(tab);
        loop.runUntilIdle();
        EXPECT_EQ(visible(sheet, "url"), packaged);
        EXPECT_EQ(visible(sheet, "qr"), packaged);
        EXPECT_EQ(visible(sheet, "error"), !packaged);
        EXPECT_EQ(text(sheet, "alreadyInstalled"), packaged ? both : alone) << packaged;
        for (const char* numbered : {"1. ", "2. ", "3. ", "4. "})
            EXPECT_EQ(shownStarting(sheet, numbered).size(), packaged ? 1u : 0u)
                << numbered << packaged;
        EXPECT_EQ(shownStarting(sheet, "Открой KESTRAN"),
                  packaged ? std::vector<std::string>{} : std::vector<std::string>{permissions});
        sheet.done(0);
        loop.runUntilIdle();
    }
}

// The pair step shows no code no phone could use while Bluetooth is not on; it says what the
// phone tab says, and the code comes when Bluetooth does.
TEST_F(AndroidSheetTest, ThePairStepWithoutBluetoothSaysItNeedsBluetoothInsteadOfACode)
{
    PhoneTab tab(services());
    AndroidSetupView& sheet = open(tab);
    click(sheet, "next");
    for (auto [state, why] :
         {std::pair{PeripheralState::serviceMissing, "Служба Bluetooth не запущена"},
          std::pair{PeripheralState::poweredOff, "Bluetooth выключен"},
          std::pair{PeripheralState::unsupported, "Адаптер Bluetooth не найден"}}) {
        pm().report(state);
        loop.runUntilIdle();
        EXPECT_EQ(shown<QrView>(sheet, "qr"), nullptr) << why;
        EXPECT_EQ(text(sheet, "pairingNeedsBluetooth"),
                  std::string("Для привязки нужен Bluetooth. Сейчас: ") + why + ".");
    }
    pm().report(PeripheralState::poweredOn);
    loop.runUntilIdle();
    EXPECT_NE(shown<QrView>(sheet, "qr"), nullptr);
    EXPECT_FALSE(visible(sheet, "pairingNeedsBluetooth"));
}

TEST_F(AndroidSheetTest, FinishWithNoPhoneLeftNamesAPhoneAndBindsTheSetting)
{
    flow.step = 3;
    int closed = 0;
    AndroidSetupView sheet([&] { ++closed; }, services().server, *link, settings, flow, loop);
    EXPECT_EQ(text(sheet, "paired"), "Готово: «телефон» привязан");
    const bool before = settings.nearUnlock.get();
    SwitchButton* toggle = nullptr;
    for (QWidget* w : sheet.findChildren<QWidget*>())
        if (auto* b = dynamic_cast<SwitchButton*>(w))
            toggle = b;
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->isChecked(), before);
    toggle->click();
    EXPECT_EQ(settings.nearUnlock.get(), !before);
    click(sheet, "finish");
    EXPECT_EQ(closed, 1);
}

TEST_F(AndroidSheetTest, TheSheetGoingWithTheTabStopsTheServer)
{
    auto tab = std::make_unique<PhoneTab>(services());
    open(*tab);
    click(*tab->androidSheet(), "next");
    loop.runUntilIdle();
    ASSERT_TRUE(server->url.get());
    tab.reset(); // the window closed with the sheet open
    EXPECT_FALSE(server->url.get());
    EXPECT_FALSE(link->pairing.get());
}

TEST_F(PhoneTabFixture, IPhoneSheetClosesWithItsButtonOrReturn)
{
    PhoneTab tab(services());
    click(tab, "iphone");
    ASSERT_TRUE(tab.showingIPhone());
    IPhoneSetupView* sheet = tab.iphoneSheet();
    EXPECT_EQ(sheet->size(), QSize(520, 330));
    EXPECT_EQ(sheet->windowTitle().toStdString(), "Подключить iPhone"); // not the program's name
    auto* box = shown<WarningBox>(*sheet, "notice");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->level(), WarningBox::Level::medium);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(tab.showingIPhone());

    click(tab, "iphone");
    ASSERT_TRUE(tab.showingIPhone());
    click(*tab.iphoneSheet(), "ok");
    EXPECT_FALSE(tab.showingIPhone());
}

} // namespace
} // namespace kestran
