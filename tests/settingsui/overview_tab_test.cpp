#include "app/l10n.h"
#include "settingsui/card.h"
#include "settingsui/near_card.h"
#include "settingsui/overview_tab.h"
#include "settingsui/overview_world.h"
#include "settingsui/segmented_picker.h"
#include "settingsui/settings_switch.h"
#include "settingsui/tinted_text.h"
#include "settingsui/warning_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kestran {
namespace {

namespace fs = std::filesystem;

const std::string kOptionalIPhone = "По желанию: привяжи iPhone (вкладка «iPhone/Android»)";

class OverviewTabTest : public ::testing::Test {
protected:
    OverviewTabTest() { Lang::use("ru"); }
    ~OverviewTabTest() override { Lang::use("en"); }

    std::unique_ptr<OverviewTab> make() { return std::make_unique<OverviewTab>(world.services); }

    template <class W> W* child(const QWidget& tab, const char* name)
    {
        W* w = tab.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool shown(const QWidget& tab, const char* name)
    {
        return child<QWidget>(tab, name)->isVisibleTo(&tab);
    }
    std::string text(const QWidget& tab, const char* name)
    {
        return child<QLabel>(tab, name)->text().toStdString();
    }
    // Our widgets carry no meta-object of their own, so Qt's typed search cannot tell them apart.
    template <class W> static std::vector<const W*> all(const QWidget& within)
    {
        std::vector<const W*> found;
        for (const QWidget* w : within.findChildren<QWidget*>())
            if (const W* typed = dynamic_cast<const W*>(w))
                found.push_back(typed);
        return found;
    }
    // The readiness lines top to bottom, as symbol and text.
    static std::vector<std::pair<std::string, std::string>> readiness(const QWidget& tab)
    {
        std::vector<std::pair<std::string, std::string>> lines;
        for (const SymbolLine* l : all<SymbolLine>(*tab.findChild<QWidget*>("readinessRows")))
            lines.emplace_back(l->symbol(), l->label()->text().toStdString());
        return lines;
    }
    // The notices shown, top to bottom, as level and text.
    static std::vector<std::pair<WarningBox::Level, std::string>> notices(const QWidget& within,
                                                                          const QWidget& tab)
    {
        std::vector<std::pair<WarningBox::Level, std::string>> out;
        for (const WarningBox* box : all<WarningBox>(within))
            if (box->isVisibleTo(&tab))
                for (const QLabel* l : box->findChildren<QLabel*>())
                    if (!l->text().isEmpty())
                        out.emplace_back(box->level(), l->text().toStdString());
        return out;
    }
    static std::vector<std::string> cardTitles(const QWidget& tab)
    {
        std::vector<std::string> titles;
        for (const Card* card : all<Card>(tab))
            titles.push_back(card->findChild<QLabel*>()->text().toStdString());
        return titles;
    }

    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    OverviewWorld world{settings, defaults};
};

TEST_F(OverviewTabTest, ChoosingTheLanguageInUseDoesNothing)
{
    auto tab = make();
    auto* picker = child<QComboBox>(*tab, "language");
    ASSERT_EQ(picker->count(), 6);
    EXPECT_EQ(picker->currentText(), "Русский");
    int posted = 0;
    ScopedConnection watch = Lang::changed().connect([&] { ++posted; });
    picker->activated(5); // Русский again
    EXPECT_EQ(defaults.objectForKey("language"), std::nullopt);
    EXPECT_EQ(world.newLog(), std::vector<std::string>{});
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(Lang::code(), "ru");
}

// The window rebuilds itself on the notice and drops the tab with its picker, so the notice
// comes one turn later, once the picker's signal has returned.
TEST_F(OverviewTabTest, AnotherLanguageIsStoredUsedLoggedThenPostedAfterThePickerReturned)
{
    auto tab = make();
    int posted = 0;
    ScopedConnection watch = Lang::changed().connect([&] {
        ++posted;
        EXPECT_EQ(defaults.stringForKey("language"), "en");
        EXPECT_EQ(Lang::code(), "en");
        ASSERT_FALSE(world.log.lines.get().empty());
        EXPECT_EQ(world.log.lines.get().back().substr(25), "LANGUAGE: en");
        tab.reset();
    });
    auto* picker = child<QComboBox>(*tab, "language");
    QTest::keyClick(picker, Qt::Key_Home); // opens the list, chooses nothing yet
    EXPECT_EQ(Lang::code(), "ru");
    ASSERT_TRUE(picker->view()->isVisible());
    QTest::keyClick(picker->view(), Qt::Key_Home); // English
    EXPECT_EQ(Lang::code(), "ru");
    QTest::keyClick(picker->view(), Qt::Key_Return);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(defaults.stringForKey("language"), "en");
    EXPECT_EQ(Lang::code(), "en");
    EXPECT_EQ(world.newLog(), std::vector<std::string>{"LANGUAGE: en"});
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(tab, nullptr);
}

// The arrow keys walk the list of languages without switching at each one, and the window rebuilt
// in the language chosen has the focus on its picker again.
TEST_F(OverviewTabTest, ArrowsWalkTheLanguagesAndTheFocusStaysOnThePicker)
{
    auto tab = make();
    tab->show();
    QApplication::setActiveWindow(tab.get());
    auto* picker = child<QComboBox>(*tab, "language");
    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker, Qt::Key_Down);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(picker->view(), Qt::Key_Up);
    EXPECT_EQ(Lang::code(), "ru");
    QTest::keyClick(picker->view(), Qt::Key_Return);
    EXPECT_EQ(Lang::code(), "fr"); // three up from Русский, the last
    world.loop.runUntilIdle();
    tab.reset();
    auto rebuilt = make();
    rebuilt->show();
    QApplication::setActiveWindow(rebuilt.get());
    EXPECT_TRUE(child<QComboBox>(*rebuilt, "language")->hasFocus());
}

TEST_F(OverviewTabTest, LanguageCardTitleIsEnglishAloneOnlyInEnglish)
{
    for (const auto& [code, title] :
         {std::pair{"en", "Language"}, {"de", "Sprache · Language"}, {"ru", "Язык · Language"}}) {
        Lang::use(code);
        auto tab = make();
        EXPECT_EQ(cardTitles(*tab)[1], title) << code;
    }
}

TEST_F(OverviewTabTest, AllReadyLineOnlyWithNothingCriticalAndOnlyOptionalRows)
{
    const std::string ready = "Всё готово: заблокируй компьютер и подвигай мышью";
    using Lines = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* name;
        UnlockMode mode;
        bool saved, enrolled, iPhone;
        Lines lines;
    } cases[] = {
        {"camera ready", UnlockMode::camera, true, true, false, {{"checkmark.circle.fill", ready}}},
        {"iPhone optional",
         UnlockMode::both,
         true,
         true,
         false,
         {{"checkmark.circle.fill", ready}, {"circle.dashed", kOptionalIPhone}}},
        {"no password",
         UnlockMode::camera,
         false,
         true,
         false,
         {{"exclamationmark.circle.fill", "Сохрани пароль входа (вкладка «Пароль»)"}}},
        // The iPhone proof can run, so nothing is critical, but a step is still missing.
        {"face missing",
         UnlockMode::both,
         true,
         false,
         true,
         {{"exclamationmark.circle.fill", "Зарегистрируй лицо (вкладка «Лицо»)"}}},
        {"critical with optional",
         UnlockMode::both,
         true,
         false,
         false,
         {{"exclamationmark.circle.fill", "Зарегистрируй лицо (вкладка «Лицо»)"},
          {"circle.dashed", kOptionalIPhone}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.mode = c.mode;
        world.fakes.items.state = c.saved ? PasswordState::saved : PasswordState::notSaved;
        world.fakes.face.enrolled = c.enrolled;
        world.fakes.phones.active =
            c.iPhone ? std::vector<ActivePhone>{iPhone()} : std::vector<ActivePhone>{};
        auto tab = make();
        EXPECT_EQ(readiness(*tab), c.lines);
    }
}

// While the method needs a phone, the list says why phones cannot reach the computer, at once.
TEST_F(OverviewTabTest, ReadinessSaysWhyBluetoothIsNotOn)
{
    settings.mode = UnlockMode::near;
    world.link.start();
    auto tab = make();
    const auto bluetoothRow = [&]() -> std::string {
        for (const auto& [symbol, text] : readiness(*tab))
            if (text.starts_with("Телефоны не достучатся"))
                return text;
        return "";
    };
    for (auto [state, why] :
         {std::pair{PeripheralState::serviceMissing, "Служба Bluetooth не запущена"},
          std::pair{PeripheralState::unsupported, "Адаптер Bluetooth не найден"},
          std::pair{PeripheralState::poweredOff, "Bluetooth выключен"}}) {
        world.bluetooth.peripheral->report(state);
        world.loop.runUntilIdle();
        EXPECT_EQ(bluetoothRow(), std::string("Телефоны не достучатся до компьютера: ") + why);
    }
    world.bluetooth.peripheral->report(PeripheralState::poweredOn);
    world.loop.runUntilIdle();
    EXPECT_EQ(bluetoothRow(), "");
    world.bluetooth.peripheral->report(PeripheralState::poweredOff);
    settings.mode = UnlockMode::camera; // no phone needed
    world.loop.runUntilIdle();
    EXPECT_EQ(bluetoothRow(), "");
}

TEST_F(OverviewTabTest, ReadinessAndPermissionButtonsFollowWithinASecond)
{
    settings.mode = UnlockMode::camera;
    auto tab = make();
    EXPECT_FALSE(shown(*tab, "accessibility"));
    EXPECT_FALSE(shown(*tab, "camera"));
    EXPECT_EQ(readiness(*tab).size(), 1u);

    world.fakes.entry.granted = false;
    world.fakes.face.authorized = false;
    world.loop.advance(OverviewTab::kTickInterval);
    EXPECT_EQ(tab->tick(), 1);
    EXPECT_EQ(readiness(*tab), (std::vector<std::pair<std::string, std::string>>{
                                   {"exclamationmark.circle.fill",
                                    "Дай KESTRAN доступ к вводу (/dev/uinput или XTest)"},
                                   {"exclamationmark.circle.fill", "Разреши доступ к камере"}}));
    EXPECT_TRUE(shown(*tab, "accessibility"));
    EXPECT_TRUE(shown(*tab, "camera"));

    // No trust prompt on Linux: the button tells how the access is given.
    EXPECT_FALSE(shown(*tab, "accessibilityHowTo"));
    child<QPushButton>(*tab, "accessibility")->click();
    EXPECT_TRUE(shown(*tab, "accessibilityHowTo"));

    // Nor a camera prompt: the button tells how access to the camera is given.
    EXPECT_FALSE(shown(*tab, "cameraHowTo"));
    child<QPushButton>(*tab, "camera")->click();
    EXPECT_TRUE(shown(*tab, "cameraHowTo"));
    EXPECT_NE(text(*tab, "cameraHowTo").find("sudo adduser $USER video"), std::string::npos);
    EXPECT_NE(text(*tab, "cameraHowTo").find("uaccess"), std::string::npos);
    ASSERT_EQ(world.cameraAsks.size(), 1u);
    world.fakes.face.authorized = true;
    world.cameraAsks[0](true);
    EXPECT_EQ(tab->tick(), 2); // redrawn at once, not a second later
    EXPECT_FALSE(shown(*tab, "camera"));
    EXPECT_FALSE(shown(*tab, "cameraHowTo"));

    // An answer after the tab has gone is dropped.
    child<QPushButton>(*tab, "accessibility")->click();
    world.fakes.face.authorized = false;
    world.loop.advance(OverviewTab::kTickInterval);
    child<QPushButton>(*tab, "camera")->click();
    tab.reset();
    world.cameraAsks.back()(false);
}

// Without any camera there is nothing to grant: the readiness says the camera is missing, and
// no button offers a permission.
TEST_F(OverviewTabTest, NoCameraAtAllIsNotAskedForPermission)
{
    settings.mode = UnlockMode::camera;
    world.fakes.face.present = false;
    auto tab = make();
    EXPECT_FALSE(shown(*tab, "camera"));
    const auto rows = readiness(*tab);
    EXPECT_NE(std::find(rows.begin(), rows.end(),
                        std::pair<std::string, std::string>{"exclamationmark.circle.fill",
                                                            "Подключи камеру: устройство не "
                                                            "найдено"}),
              rows.end());
    for (const auto& row : rows)
        EXPECT_NE(row.second, "Разреши доступ к камере");
}

TEST_F(OverviewTabTest, StrictnessWordsAndTheSoftNotice)
{
    const struct {
        double value;
        const char* word;
        bool soft;
    } cases[] = {
        {0.7, "строже", false}, {0.89, "строже", false}, {0.9, "обычно", false},
        {1.0, "обычно", false}, {1.1, "обычно", false},  {1.11, "мягче", true},
        {1.3, "мягче", true},
    };
    settings.mode = UnlockMode::camera;
    auto tab = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(OverviewTab::strictnessWord(c.value), c.word);
        settings.matchStrictness = c.value;
        EXPECT_EQ(text(*tab, "matchWord"), c.word);
        EXPECT_EQ(shown(*tab, "softNotice"), c.soft);
        EXPECT_EQ(child<QSlider>(*tab, "match")->value(), std::lround(c.value * 1000));
    }
    // The soft notice comes below the liveness notice.
    const auto shownNotices = notices(*child<QWidget>(*tab, "cameraCard"), *tab);
    ASSERT_EQ(shownNotices.size(), 2u);
    EXPECT_EQ(shownNotices[1],
              std::pair(WarningBox::Level::medium,
                        std::string(
                            "Мягкое сравнение: похожий на тебя человек может открыть компьютер.")));

    child<QSlider>(*tab, "match")->setValue(850);
    EXPECT_DOUBLE_EQ(settings.matchStrictness.get(), 0.85);
    EXPECT_EQ(text(*tab, "matchWord"), "строже");

    // One arrow key is one step of the word beside the slider.
    settings.matchStrictness = 1.0;
    for (auto [key, word] : {std::pair{Qt::Key_Right, "мягче"}, std::pair{Qt::Key_Left, "обычно"},
                             std::pair{Qt::Key_Left, "строже"}}) {
        QTest::keyClick(child<QSlider>(*tab, "match"), key);
        EXPECT_EQ(text(*tab, "matchWord"), word);
    }
}

TEST_F(OverviewTabTest, LivenessNoticeFollowsTheTwoSwitches)
{
    const struct {
        bool challenge, blink;
        WarningBox::Level level;
        const char* text;
    } cases[] = {
        {true, true, WarningBox::Level::strong,
         "Усиленная защита: после узнавания нужно повернуть голову туда, куда покажет стрелка."},
        {true, false, WarningBox::Level::strong,
         "Усиленная защита: после узнавания нужно повернуть голову туда, куда покажет стрелка."},
        {false, true, WarningBox::Level::medium,
         "Средняя защита: фото не пройдёт, но видео с твоим морганием может обмануть камеру."},
        {false, false, WarningBox::Level::weak,
         "Слабая защита: только сравнение лица. Твоя фотография откроет компьютер — "
         "злоумышленник легко получит доступ к данным."},
    };
    settings.mode = UnlockMode::camera;
    auto tab = make();
    for (const auto& c : cases) {
        settings.headChallenge = c.challenge;
        settings.strictLiveness = c.blink;
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(notices(*child<QWidget>(*tab, "cameraCard"), *tab),
                  (std::vector<std::pair<WarningBox::Level, std::string>>{{c.level, c.text}}));
        EXPECT_EQ(shown(*tab, "turn"), c.challenge);
    }
}

TEST_F(OverviewTabTest, TurnSegmentsWriteTheirFactor)
{
    settings.mode = UnlockMode::camera;
    settings.headChallenge = true;
    auto tab = make();
    auto* turn = child<SegmentedPicker>(*tab, "turn");
    EXPECT_EQ(turn->value(), 100);
    turn->segment(75)->click();
    EXPECT_DOUBLE_EQ(settings.turnStrictness.get(), 0.75);
    turn->segment(130)->click();
    EXPECT_DOUBLE_EQ(settings.turnStrictness.get(), 1.3);
    settings.turnStrictness = 1.05; // no segment of its own
    EXPECT_EQ(turn->value(), std::nullopt);
}

TEST_F(OverviewTabTest, ModeDecidesTheCameraCardTheCameraButtonAndTheIPhoneNotes)
{
    const struct {
        UnlockMode mode;
        bool camera, phoneNotes;
    } cases[] = {
        {UnlockMode::both, true, true},
        {UnlockMode::camera, true, false},
        {UnlockMode::phone, false, true},
        {UnlockMode::near, false, false},
    };
    world.fakes.face.authorized = false;
    auto tab = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(UnlockModes::rawValue(c.mode));
        settings.mode = c.mode;
        EXPECT_EQ(shown(*tab, "cameraCard"), c.camera);
        EXPECT_EQ(shown(*tab, "camera"), c.camera);
        EXPECT_EQ(shown(*tab, "phoneNotes"), c.phoneNotes);
    }
    // The picker lists the four modes in order and writes its choice; near also turns the
    // near proof on.
    auto* mode = child<QComboBox>(*tab, "mode");
    ASSERT_EQ(mode->count(), 4);
    settings.nearUnlock = false;
    settings.mode = UnlockMode::both;
    QTest::keyClick(mode, Qt::Key_End);
    EXPECT_EQ(settings.mode.get(), UnlockMode::near);
    EXPECT_TRUE(settings.nearUnlock.get());
    EXPECT_TRUE(tab->nearCard()->findChild<QWidget*>("nearWarning")->isVisibleTo(tab.get()));
}

// The header's state keeps its text and values apart: set before a language switch, it shows
// in the new language once the window is built anew.
TEST_F(OverviewTabTest, StateShowsInTheLanguageOfTheMoment)
{
    settings.autoScan = 0;
    settings.expireHours = 1;
    world.coordinator.start();
    world.fakes.lock.lock();
    world.loop.advance(3601);
    world.fakes.lock.trigger("мышь");
    EXPECT_EQ(text(*make(), "stateLine"), "Заблокирован дольше 1 ч — открой паролем");
    Lang::use("en");
    EXPECT_EQ(text(*make(), "stateLine"), "Locked for more than 1 h — unlock with your password");
    Lang::use("de");
    EXPECT_EQ(text(*make(), "stateLine"), "Länger als 1 h gesperrt — entsperre mit dem Passwort");
}

TEST_F(OverviewTabTest, PauseSwitchAndHeaderLines)
{
    auto tab = make();
    EXPECT_EQ(text(*tab, "stateLine"), "Ожидание");
    EXPECT_FALSE(shown(*tab, "resultLine"));
    EXPECT_EQ(text(*tab, "powerCaption"), "Компьютер открывается выбранными ниже способами.");

    auto* power = child<SettingsSwitch>(*tab, "power");
    EXPECT_TRUE(power->isOn());
    power->button()->click();
    EXPECT_TRUE(settings.paused.get());
    EXPECT_EQ(text(*tab, "stateLine"), "Выключен — компьютер открывается только паролем");
    EXPECT_EQ(text(*tab, "powerCaption"),
              "Выключен: компьютер не открывается ни лицом, ни iPhone — только паролем.");
    world.coordinator.state = "Сканирование…";
    EXPECT_EQ(text(*tab, "stateLine"), "Выключен — компьютер открывается только паролем");

    settings.paused = false;
    EXPECT_TRUE(power->isOn());
    EXPECT_EQ(text(*tab, "stateLine"), "Сканирование…");
    world.coordinator.lastResult = "Открыто: лицо, камера компьютера";
    EXPECT_TRUE(shown(*tab, "resultLine"));
    EXPECT_EQ(text(*tab, "resultLine"), "Открыто: лицо, камера компьютера");
}

// The state and result lines can carry a phone's words; no label reads markup.
TEST_F(OverviewTabTest, OutsideTextIsShownAsPlainText)
{
    world.coordinator.lastResult = "Узнал (Face ID на iPhone), но не открыл: <b>iPhone</b>";
    auto tab = make();
    EXPECT_EQ(text(*tab, "resultLine"), "Узнал (Face ID на iPhone), но не открыл: <b>iPhone</b>");
    for (const QLabel* label : tab->findChildren<QLabel*>())
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
}

TEST_F(OverviewTabTest, LoginItemSwitchRegistersAndTheLabelFollows)
{
    auto tab = make();
    auto* login = child<SettingsSwitch>(*tab, "loginItem");
    auto* status = child<SymbolLine>(*tab, "loginStatus");
    EXPECT_FALSE(login->isOn());
    EXPECT_EQ(status->label()->text().toStdString(), "Автозапуск: выключен");
    EXPECT_EQ(status->symbol(), "circle");

    login->button()->click();
    EXPECT_TRUE(fs::exists(*world.loginItem.entryPath()));
    EXPECT_TRUE(login->isOn());
    EXPECT_EQ(status->label()->text().toStdString(), "Автозапуск: включён в системе");
    EXPECT_EQ(status->symbol(), "checkmark.circle.fill");

    login->button()->click();
    EXPECT_FALSE(fs::exists(*world.loginItem.entryPath()));
    EXPECT_FALSE(login->isOn());
    EXPECT_EQ(world.newLog(), std::vector<std::string>{});

    child<QPushButton>(*tab, "openLoginItems")->click();
    EXPECT_EQ(world.desktop.files, std::vector<std::string>{world.dir.file("autostart")});
}

// Before autostart was ever on there is no folder: the button makes it and shows it, and says
// so when it can do neither.
TEST_F(OverviewTabTest, AutostartFolderButtonMakesTheFolderAndSaysWhenItCannotShowIt)
{
    const std::string folder = world.dir.file("autostart");
    ASSERT_FALSE(fs::exists(folder));
    auto tab = make();
    auto* error = child<QLabel>(*tab, "loginFolderError");
    child<QPushButton>(*tab, "openLoginItems")->click();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(world.desktop.files, std::vector<std::string>{folder});
    EXPECT_TRUE(error->isHidden());

    world.desktop.filesOpen = false;
    child<QPushButton>(*tab, "openLoginItems")->click();
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text().toStdString(), "Папку автозапуска " + folder +
                                               " не удалось открыть: нет программы, которая её "
                                               "покажет.");

    fs::remove(folder);
    world.dir.write("autostart", "a file where the folder should be");
    world.desktop.filesOpen = true;
    child<QPushButton>(*tab, "openLoginItems")->click();
    EXPECT_EQ(world.desktop.files.size(), 2u); // nothing to show
    EXPECT_TRUE(error->text().startsWith("Папку автозапуска не удалось создать: "));
    EXPECT_FALSE(error->isHidden());

    fs::remove(folder);
    child<QPushButton>(*tab, "openLoginItems")->click();
    EXPECT_TRUE(error->isHidden());
}

TEST_F(OverviewTabTest, FailedRegistrationIsLoggedAndTheSwitchShowsTheSystemsStatus)
{
    world.dir.write("autostart", "a file where the folder should be");
    auto tab = make();
    auto* login = child<SettingsSwitch>(*tab, "loginItem");
    login->button()->click();
    EXPECT_FALSE(login->isOn());
    const auto lines = world.newLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Автозапуск: ")) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("Автозапуск: ").size());
}

TEST_F(OverviewTabTest, TimerTicksEverySecondWhileTheTabLives)
{
    auto tab = make();
    world.loop.advance(3 * OverviewTab::kTickInterval);
    EXPECT_EQ(tab->tick(), 3);
    tab.reset();
    world.loop.advance(2 * OverviewTab::kTickInterval); // the timer went with the tab
}

} // namespace
} // namespace kestran
