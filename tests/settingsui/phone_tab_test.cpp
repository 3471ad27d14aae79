// The phone tab on a phone link of fakes: the countdown, the link test's report, the phone list
// with its switches and the pairing view with a readable code.
#include "phone_tab_fixture.h"
#include "qr_reader.h"
#include "settingsui/confirm_clicks.h"
#include "settingsui/phone_tab_text.h"
#include "settingsui/qr_image.h"
#include "settingsui/settings_switch.h"

#include <QApplication>
#include <QLabel>

namespace kestran {
namespace {

constexpr std::int64_t kNowMs = 1800000000000; // the loop's wall clock

TEST(PhoneTabText, CountdownTruncatesAndNeverGoesBelowZero)
{
    Lang::use("ru");
    const struct {
        double now, expires;
        std::int64_t left;
    } cases[] = {
        {1000, 1300, 300}, {1000.4, 1300, 299}, {1000, 1300.9, 300}, {1299.99, 1300, 0},
        {1300, 1300, 0},   {1301, 1300, 0},     {2000, 1300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(PhoneTabText::secondsLeft(c.now, c.expires), c.left);
        EXPECT_EQ(PhoneTabText::countdown(c.now, c.expires),
                  "Код действует ещё " + std::to_string(c.left) + " с и годится один раз.");
    }
}

PairedPhone phone(const char* name, const char* id, bool withKey)
{
    PairedPhone p;
    p.id = Uuid::parse(id).value();
    p.name = name;
    if (withKey)
        p.nearPub = Bytes(65, 4);
    return p;
}

TEST(PhoneTabText, PresenceReportHasOneLinePerTestedPhoneInOrder)
{
    Lang::use("ru");
    const PairedPhone strong = phone("iPhone Ани", "0A000000-0000-4000-8000-000000000001", true);
    const PairedPhone equal = phone("Pixel 8", "0A000000-0000-4000-8000-000000000002", true);
    const PairedPhone weak = phone("Galaxy", "0A000000-0000-4000-8000-000000000003", true);
    const PairedPhone silent = phone("Xperia", "0A000000-0000-4000-8000-000000000004", true);
    const PairedPhone keyless = phone("Moto", "0A000000-0000-4000-8000-000000000005", false);
    const std::map<Uuid, std::int64_t> answers{
        {strong.id, -40}, {equal.id, -72}, {weak.id, -73}, {keyless.id, -40}};
    EXPECT_EQ(PhoneTabText::presenceReport({strong, equal, weak, silent}, answers, -72),
              "✅ iPhone Ани: меньше 0,5 м от компьютера (сигнал -40 дБм)\n"
              "✅ Pixel 8: ≈ 5 м от компьютера (сигнал -72 дБм)\n"
              "📶 Galaxy: ≈ 5 м от компьютера (сигнал -73 дБм) — дальше выбранного расстояния\n"
              "❌ Xperia: не отвечает (KESTRAN на телефоне выключен или далеко)");
    // An answer counts even from a phone without a key; no answer without a key asks for one.
    EXPECT_EQ(PhoneTabText::presenceReport({keyless}, {}, -72),
              "⚠️ Moto: ещё не прислал ключ "
              "«рядом» — открой KESTRAN на "
              "телефоне");
    EXPECT_EQ(PhoneTabText::presenceReport({keyless}, answers, -72),
              "✅ Moto: меньше 0,5 м от компьютера (сигнал -40 дБм)");
    EXPECT_EQ(PhoneTabText::presenceReport({}, answers, -72), "");

    Lang::use("en");
    EXPECT_EQ(
        PhoneTabText::presenceReport({weak}, answers, -72),
        "📶 Galaxy: ≈ 5 m from the computer (signal -73 dBm) — farther than the chosen distance");
    Lang::use("ru");
}

TEST(PhoneTabText, FaceIDOutcomeAndKindLine)
{
    Lang::use("ru");
    EXPECT_EQ(PhoneTabText::faceIDOutcome(std::nullopt),
              "✅ iPhone: Face ID подтверждён, подпись верна");
    EXPECT_EQ(PhoneTabText::faceIDOutcome("iPhone не ответил вовремя"),
              "❌ iPhone Face ID: iPhone не ответил вовремя");
    EXPECT_EQ(PhoneTabText::kindLine(
                  phone("iPhone 15", "0A000000-0000-4000-8000-000000000001", false), "5 янв. 2027"),
              "Face ID и «рядом» · с 5 янв. 2027");
    EXPECT_EQ(PhoneTabText::kindLine(phone("Pixel", "0A000000-0000-4000-8000-000000000002", true),
                                     "5 янв. 2027"),
              "только «рядом» · с 5 янв. 2027");
}

class PhoneTabTest : public PhoneTabFixture {
public:
    void registerKey(const PhoneSimulator& phone, const Central& from)
    {
        pm().write(
            from, KestranBLE::presence,
            PhoneSimulator::presenceMessage(std::nullopt, phone.presenceKey(macID(), kNowMs)));
    }
    void answerLastPing(const PhoneSimulator& phone, std::int64_t rssi, const Central& from)
    {
        Bytes ping;
        for (const auto& n : pm().notifications)
            if (n.characteristic == KestranBLE::presence)
                ping = n.value;
        pm().write(
            from, KestranBLE::presence,
            PhoneSimulator::presenceMessage(phone.presenceReply(ping, rssi).value(), std::nullopt));
    }
    std::string rowText(const PhoneTab& tab, std::size_t row, const char* name)
    {
        return text(*tab.phoneRows().at(row), name);
    }
};

const Central kPhoneC{Uuid::parse("0C0C0C0C-0000-4000-8000-00000000000C").value(), 180};

// The Bluetooth status keeps its text apart from the language it was set in.
TEST_F(PhoneTabTest, StatusShowsInTheLanguageOfTheMoment)
{
    ASSERT_EQ(text(PhoneTab(services()), "status"), "Ждёт iPhone по Bluetooth");
    Lang::use("en");
    EXPECT_EQ(text(PhoneTab(services()), "status"), "Waiting for the iPhone over Bluetooth");
    Lang::use("de");
    EXPECT_EQ(text(PhoneTab(services()), "status"), "Wartet auf das iPhone über Bluetooth");
    Lang::use("ru");
}

TEST_F(PhoneTabTest, NothingPairedShowsTheOrangeLabelAndOnlyTheQRButton)
{
    PhoneTab tab(services());
    EXPECT_TRUE(visible(tab, "noPhone"));
    EXPECT_EQ(shown<QAbstractButton>(tab, "pair")->text().toStdString(), "Только QR привязки");
    EXPECT_FALSE(visible(tab, "test"));
    EXPECT_FALSE(visible(tab, "pairingView"));
    EXPECT_EQ(text(tab, "status"), L(link->status.get()));

    pair(pixel, kPhoneB);
    EXPECT_FALSE(visible(tab, "noPhone"));
    EXPECT_EQ(shown<QAbstractButton>(tab, "pair")->text().toStdString(), "Привязать ещё один");
    EXPECT_TRUE(visible(tab, "test"));
    EXPECT_EQ(text(tab, "lastEvent"), "Привязан «Pixel 8»");
}

TEST_F(PhoneTabTest, RowsFollowTheListAndTheirSwitchesAndButtonsActOnTheirPhone)
{
    pair(iphone, kPhoneA);
    pair(pixel, kPhoneB);
    PhoneTab tab(services());
    ASSERT_EQ(tab.phoneRows().size(), 2u);
    EXPECT_EQ(rowText(tab, 0, "name"), "iPhone Ани");
    EXPECT_EQ(rowText(tab, 1, "name"), "Pixel 8");
    EXPECT_EQ(rowText(tab, 0, "kind").rfind("Face ID и «рядом» · с ", 0), 0u);
    EXPECT_EQ(rowText(tab, 1, "kind").rfind("только «рядом» · с ", 0), 0u);
    EXPECT_NE(rowText(tab, 1, "kind").find("2027"), std::string::npos);

    // The switch acts from inside its own signal, and its row is rebuilt meanwhile.
    SwitchButton* on = shown<SwitchButton>(*tab.phoneRows()[1], "on");
    ASSERT_TRUE(on->isChecked());
    on->click();
    loop.runUntilIdle();
    EXPECT_EQ(storedPhones().at(1).disabled, true);
    ASSERT_EQ(tab.phoneRows().size(), 2u);
    EXPECT_FALSE(shown<SwitchButton>(*tab.phoneRows()[1], "on")->isChecked());
    EXPECT_EQ(shown<QLabel>(*tab.phoneRows()[1], "name")->foregroundRole(),
              QPalette::PlaceholderText);
    EXPECT_NE(shown<QLabel>(*tab.phoneRows()[0], "name")->foregroundRole(),
              QPalette::PlaceholderText);

    tab.show();
    click(*tab.phoneRows()[0], "forget");
    answer(tab, true);
    loop.runUntilIdle();
    ASSERT_EQ(tab.phoneRows().size(), 1u);
    EXPECT_EQ(rowText(tab, 0, "name"), "Pixel 8");
    ASSERT_EQ(storedPhones().size(), 1u);
    EXPECT_EQ(storedPhones()[0].name, "Pixel 8");
}

// A double click on «Отвязать» asks once, naming the phone, and unpairs only that one; the rows
// rebuilt under the pointer take no click for a double-click interval.
TEST_F(PhoneTabTest, ADoubleClickUnpairsOnlyThePhoneChosenAfterAsking)
{
    pair(iphone, kPhoneA);
    pair(pixel, kPhoneB);
    PhoneTab tab(services());
    tab.show();
    auto forget = [&](std::size_t row) {
        return shown<QAbstractButton>(*tab.phoneRows().at(row), "forget");
    };
    windowClick(forget(0), true);
    ASSERT_EQ(openQuestions(tab).size(), 1u);
    EXPECT_EQ(openQuestions(tab)[0]->text().toStdString(), "Отвязать «iPhone Ани»?");
    EXPECT_EQ(storedPhones().size(), 2u);
    answer(tab, true);
    loop.runUntilIdle();
    ASSERT_EQ(storedPhones().size(), 1u);
    EXPECT_EQ(storedPhones()[0].name, "Pixel 8");
    windowClick(forget(0), true); // lands on the row that took the place of the first
    EXPECT_TRUE(openQuestions(tab).empty());
    loop.advance(QApplication::doubleClickInterval() / 1000.0);
    windowClick(forget(0));
    ASSERT_EQ(openQuestions(tab).size(), 1u);
    EXPECT_EQ(openQuestions(tab)[0]->text().toStdString(), "Отвязать «Pixel 8»?");
    answer(tab, false);
    EXPECT_EQ(storedPhones().size(), 1u);
}

TEST_F(PhoneTabTest, PhoneNamesAreShownAsPlainText)
{
    PhoneSimulator marked{"<b>Pixel</b>", "8E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    pair(marked, kPhoneB);
    PhoneTab tab(services());
    QLabel* name = shown<QLabel>(*tab.phoneRows().at(0), "name");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text().toStdString(), "<b>Pixel</b>");
    EXPECT_EQ(shown<QLabel>(tab, "lastEvent")->textFormat(), Qt::PlainText);
}

// No phone can use a code while Bluetooth is not on: the sheet names what is missing instead,
// and the code shows as soon as Bluetooth is back.
TEST_F(PhoneTabTest, PairingWithoutBluetoothSaysItNeedsBluetoothInsteadOfACode)
{
    PhoneTab tab(services());
    for (auto [state, why] :
         {std::pair{PeripheralState::serviceMissing, "Служба Bluetooth не запущена"},
          std::pair{PeripheralState::poweredOff, "Bluetooth выключен"},
          std::pair{PeripheralState::unsupported, "Адаптер Bluetooth не найден"}}) {
        pm().report(state);
        loop.runUntilIdle();
        EXPECT_EQ(text(tab, "status"), why);
        click(tab, "pair");
        EXPECT_EQ(shown<QrView>(tab, "qr"), nullptr) << why;
        EXPECT_EQ(text(tab, "pairingNeedsBluetooth"),
                  std::string("Для привязки нужен Bluetooth. Сейчас: ") + why + ".");
        click(tab, "cancel");
        EXPECT_FALSE(link->pairing.get());
    }
    click(tab, "pair");
    pm().report(PeripheralState::poweredOn);
    loop.runUntilIdle();
    EXPECT_NE(shown<QrView>(tab, "qr"), nullptr);
    EXPECT_FALSE(visible(tab, "pairingNeedsBluetooth"));
}

TEST_F(PhoneTabTest, PairingViewShowsAReadableCodeAndCountsDown)
{
    PhoneTab tab(services());
    click(tab, "pair");
    ASSERT_TRUE(link->pairing.get());
    EXPECT_TRUE(visible(tab, "pairingView"));
    EXPECT_FALSE(visible(tab, "phoneList"));
    QrView* qr = shown<QrView>(tab, "qr");
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->size(), QSize(216, 216));
    EXPECT_EQ(qr->image().width() % 8, 0);
    EXPECT_EQ(qr->image().height() % 8, 0);
    // As drawn on screen, scaled without smoothing, a reader still takes it.
    ASSERT_TRUE(haveTool("/usr/bin/zbarimg")) << "zbar-tools is not installed";
    EXPECT_EQ(readQr(renderAt2x(*qr)), link->pairing.get()->url());

    EXPECT_EQ(text(tab, "countdown"), "Код действует ещё 300 с и годится один раз.");
    loop.advance(1);
    EXPECT_EQ(text(tab, "countdown"), "Код действует ещё 299 с и годится один раз.");
    loop.advance(0.5);
    EXPECT_EQ(text(tab, "countdown"), "Код действует ещё 299 с и годится один раз.");
    loop.advance(0.5);
    EXPECT_EQ(text(tab, "countdown"), "Код действует ещё 298 с и годится один раз.");

    click(tab, "cancel");
    EXPECT_FALSE(link->pairing.get());
    EXPECT_FALSE(visible(tab, "pairingView"));
    EXPECT_TRUE(visible(tab, "phoneList"));

    // A code without an expiry is not shown as open.
    link->pairing = PairingCode::random(settings.macID(), "Studio");
    EXPECT_FALSE(visible(tab, "pairingView"));
    EXPECT_TRUE(visible(tab, "phoneList"));

    // The code runs out after 300 s and the list comes back.
    click(tab, "pair");
    EXPECT_TRUE(visible(tab, "pairingView"));
    loop.advance(300);
    EXPECT_FALSE(visible(tab, "pairingView"));
}

TEST_F(PhoneTabTest, LinkTestReportsEachSwitchedOnPhoneThenTheFaceIDOutcome)
{
    pair(iphone, kPhoneA);
    pair(pixel, kPhoneB);
    pair(galaxy, kPhoneC);
    link->setEnabled(link->phones.get()[2], false);
    for (const Central& c : {kPhoneA, kPhoneB})
        pm().subscribe(c, KestranBLE::presence);
    registerKey(iphone, kPhoneA);
    registerKey(pixel, kPhoneB);
    PhoneTab tab(services());

    click(tab, "test");
    EXPECT_EQ(tab.testResult(), "Жду Face ID на iPhone (разблокируй его лицом)…");
    EXPECT_EQ(text(tab, "testResult"), tab.testResult());
    EXPECT_FALSE(visible(tab, "nearResult"));
    answerLastPing(iphone, -60, kPhoneA);
    answerLastPing(pixel, -80, kPhoneB);
    loop.advance(4);
    EXPECT_EQ(tab.nearResult(),
              "✅ iPhone Ани: ≈ 2,0 м от компьютера (сигнал -60 дБм)\n"
              "📶 Pixel 8: ≈ 9 м от компьютера (сигнал -80 дБм) — дальше выбранного "
              "расстояния");
    EXPECT_EQ(text(tab, "nearResult"), tab.nearResult());
    EXPECT_EQ(tab.testResult(), "Жду Face ID на iPhone (разблокируй его лицом)…")
        << "left for the Face ID outcome";

    loop.advance(6); // no phone subscribed to requests within 10 s
    EXPECT_EQ(tab.testResult(), "❌ iPhone Face ID: iPhone не подключён по Bluetooth");
    EXPECT_EQ(text(tab, "testResult"), tab.testResult());
}

TEST_F(PhoneTabTest, LinkTestWithEveryPhoneOffEndsEmpty)
{
    pair(pixel, kPhoneB);
    link->setEnabled(link->phones.get()[0], false);
    PhoneTab tab(services());
    click(tab, "test");
    EXPECT_EQ(tab.testResult(), "Проверяю «рядом»…");
    EXPECT_TRUE(visible(tab, "testResult"));
    loop.advance(4);
    EXPECT_EQ(tab.testResult(), "");
    EXPECT_EQ(tab.nearResult(), "");
    EXPECT_FALSE(visible(tab, "testResult"));
    EXPECT_FALSE(visible(tab, "nearResult"));
}

TEST_F(PhoneTabTest, AnswersArrivingAfterTheTabWentChangeNothing)
{
    pair(iphone, kPhoneA);
    auto tab = std::make_unique<PhoneTab>(services());
    click(*tab, "test");
    tab.reset();
    loop.advance(12); // both callbacks come and find the tab gone
    SUCCEED();
}

TEST_F(PhoneTabTest, ComingOnScreenStartsTheLink)
{
    link = nullptr;
    makeLink();
    QWidget picture; // drawn for a picture only
    picture.setAttribute(Qt::WA_DontShowOnScreen);
    auto* drawn = new PhoneTab(services());
    drawn->setParent(&picture);
    picture.show();
    EXPECT_FALSE(link->started());

    PhoneTab tab(services());
    EXPECT_FALSE(link->started());
    tab.show();
    EXPECT_TRUE(link->started());
}

} // namespace
} // namespace kestran
