// Every coloured text of the settings window reads at 4.5:1 or more against what is behind it,
// measured in the rendered window: in the light and the dark theme, opaque, and where a
// compositor shows the desktop, at the least backdrop over a white and over a black window.
#include "app/app_settings.h"
#include "app/keychain.h"
#include "app/l10n.h"
#include "app/password_store.h"
#include "app/theme.h"
#include "app/ui/theme_qt.h"
#include "settingsui/android_setup_view.h"
#include "settingsui/confirm_sheet.h"
#include "settingsui/contrast.h"
#include "settingsui/face_tab_fixture.h"
#include "settingsui/log_tab.h"
#include "settingsui/overview_world.h"
#include "settingsui/password_tab.h"
#include "settingsui/phone_tab_fixture.h"
#include "settingsui/settings_view.h"
#include "settingsui/tinted_text.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestran {
namespace {

struct Backdrop {
    const char* name;
    bool seeThrough;
    double window; // bgOpacity
    double cards;  // cardOpacity
};
constexpr Backdrop kBackdrops[] = {
    {"opaque", false, 1.0, AppSettings::defaultCard},
    {"see-through", true, 0.0, AppSettings::defaultCard},
    {"see-through without cards", true, 0.0, 0.0},
};

// One coloured text: the tab it stands in, built afresh for each look, and how it is brought
// up in the window (actions on the tab included).
struct ColouredText {
    std::string name;
    std::function<QWidget*()> tab;
    std::function<QWidget*(SettingsView&)> text;
};

// Where the text of `w` lies in the picture of `root`: a button's text inside its frame.
QRect textBox(QWidget* w, QWidget* root)
{
    QRect box(w->mapTo(root, QPoint(0, 0)), w->size());
    return qobject_cast<QAbstractButton*>(w) ? box.adjusted(4, 3, -4, -3) : box;
}

// `root` is the settings window's content, see-through where a compositor runs, or an opaque
// window of its own.
void expectReadable(const std::string& name, QWidget* text, QWidget& root, bool seeThrough)
{
    ASSERT_NE(text, nullptr) << name;
    ASSERT_TRUE(text->isVisibleTo(&root)) << name;
    const QRect box = textBox(text, &root);
    ASSERT_TRUE(root.rect().contains(box)) << name;
    const QImage drawn = root.isWindow() ? root.grab().toImage() : drawnAlone(root);
    for (QColor behind : {QColor(Qt::white), QColor(Qt::black)}) {
        if (!seeThrough && behind == Qt::black)
            continue; // an opaque window shows nothing of it
        EXPECT_GE(textContrast(composited(drawn, behind), box), 4.5)
            << name << (seeThrough ? (behind == Qt::white ? ", over white" : ", over black") : "");
    }
}

// Each text, in turn, in the light and the dark theme, on each backdrop.
void expectAllReadable(AppSettings& settings, const std::vector<ColouredText>& texts)
{
    const QtTheme qtTheme;
    for (const ColouredText& t : texts)
        for (std::int64_t theme : {1, 2})
            for (const Backdrop& backdrop : kBackdrops) {
                settings.theme = theme;
                settings.textTone = 0;
                settings.bgOpacity = backdrop.window;
                settings.cardOpacity = backdrop.cards;
                SettingsView view(
                    settings, nullptr, [&](SettingsSection) { return t.tab(); },
                    backdrop.seeThrough);
                view.show();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QWidget* text = t.text(view);
                QCoreApplication::processEvents(); // rows added to a shown tab show a turn later
                if (auto* scroll = view.findChild<QScrollArea*>(); scroll && text)
                    scroll->ensureWidgetVisible(text, 0, 0);
                expectReadable(t.name + (theme == 1 ? ", light, " : ", dark, ") + backdrop.name,
                               text, view, backdrop.seeThrough);
            }
    settings.theme = 0;
}

QLabel* labelStarting(QWidget& root, const std::string& start)
{
    for (QLabel* l : root.findChildren<QLabel*>())
        if (l->text().startsWith(QString::fromStdString(start)) && l->isVisibleTo(&root))
            return l;
    return nullptr;
}

QLabel* lineLabel(QWidget& root, const char* name)
{
    auto* line = dynamic_cast<SymbolLine*>(root.findChild<QWidget*>(name));
    return line ? line->label() : nullptr;
}

class StatusContrast : public ::testing::Test {
protected:
    StatusContrast() { Lang::use("ru"); }

    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    OverviewWorld world{settings, defaults};
    ManualExecutor logFiles;
    ManualExecutor exportFiles;
    Log fileLog{dir.file("KESTRAN.log"), world.loop, world.loop, logFiles};
};

TEST_F(StatusContrast, OverviewPasswordLogAndSidebar)
{
    auto overview = [this] { return new OverviewTab(world.services); };
    auto savedPassword = [this](bool saved) {
        world.keychain.items.clear();
        if (saved)
            world.keychain.put(PasswordStore::service, Keychain::account(), bytesOf("пароль"));
        PasswordStore::follow(SecretServiceEvent::itemsChanged);
    };
    const std::vector<ColouredText> texts = {
        {"readiness line «Сохрани пароль входа…» (orange)", overview,
         [this](SettingsView& v) {
             world.fakes.items.state = PasswordState::notSaved;
             world.fakes.face.enrolled = true;
             v.select(SettingsSection::search); // the overview built again on the new state
             v.select(SettingsSection::overview);
             return labelStarting(*v.tab(), "Сохрани пароль входа");
         }},
        {"«Всё готово…» (green)", overview,
         [this](SettingsView& v) {
             settings.mode = UnlockMode::camera;
             world.fakes.items.state = PasswordState::saved;
             world.fakes.face.enrolled = true;
             v.select(SettingsSection::search);
             v.select(SettingsSection::overview);
             return lineLabel(*v.tab(), "allReady");
         }},
        {"«Автозапуск: включён в системе» (green)",
         [this] {
             world.loginItem.registerItem();
             return new OverviewTab(world.services);
         },
         [](SettingsView& v) { return lineLabel(*v.tab(), "loginStatus"); }},
        {"autostart folder error (red)", overview,
         [this](SettingsView& v) {
             world.desktop.filesOpen = false;
             v.tab()->findChild<QPushButton*>("openLoginItems")->click();
             return v.tab()->findChild<QWidget*>("loginFolderError");
         }},
        {"near card «Сначала привяжи смартфон…» (orange)", overview,
         [this](SettingsView& v) {
             settings.nearUnlock = true;
             return v.tab()->findChild<QWidget*>("nearStatus");
         }},
        {"«Пароль сохранён» (green)",
         [savedPassword] {
             savedPassword(true);
             return new PasswordTab([](const std::string&) {});
         },
         [](SettingsView& v) { return lineLabel(*v.tab(), "status"); }},
        {"«Пароль не сохранён» (orange)",
         [savedPassword] {
             savedPassword(false);
             return new PasswordTab([](const std::string&) {});
         },
         [](SettingsView& v) { return lineLabel(*v.tab(), "status"); }},
        {"log file error (red)",
         [this] {
             return new LogTab({fileLog, world.loop, world.loop, exportFiles, world.desktop});
         },
         [this](SettingsView& v) {
             world.desktop.filesOpen = false;
             auto* tab = dynamic_cast<LogTab*>(v.tab());
             tab->openButton()->click();
             world.loop.runUntilIdle();
             return tab->openError();
         }},
        {"selected sidebar entry (white on the accent)", [] { return new QWidget(); },
         [](SettingsView& v) { return v.sidebarButtons()[0]; }},
    };
    expectAllReadable(settings, texts);
}

class FaceStatusContrast : public FaceTabFixture {};

TEST_F(FaceStatusContrast, RegisteredMissingAndRefused)
{
    Lang::use("ru");
    auto tab = [this] { return new FaceTab(services); };
    const std::vector<ColouredText> texts = {
        {"«Лицо не зарегистрировано» (orange)", tab,
         [](SettingsView& v) { return lineLabel(*v.tab(), "status"); }},
        {"«Нет доступа к камере» (red)", tab,
         [this](SettingsView& v) {
             camera.access = false;
             v.tab()->findChild<QAbstractButton*>("register")->click();
             if (!accessAsks.empty())
                 accessAsks.back()(false);
             settle();
             return v.tab()->findChild<QWidget*>("enrollResult");
         }},
        {"«Зарегистрировано видов: 1» (green)",
         [this] {
             FaceProfile stored;
             FaceProfile::Appearance look;
             look.name = "Основной";
             look.prints = {Bytes(16, 1)};
             look.created = 1.7e9;
             stored.appearances = {look};
             EXPECT_TRUE(stored.save());
             return new FaceTab(services);
         },
         [](SettingsView& v) { return lineLabel(*v.tab(), "status"); }},
    };
    expectAllReadable(settings, texts);
}

class PhoneStatusContrast : public PhoneTabFixture {};

TEST_F(PhoneStatusContrast, UnpairOnItsButtonAndNoPhone)
{
    const std::vector<ColouredText> texts = {
        {"«iPhone не привязан» (orange)", [this] { return new PhoneTab(services()); },
         [](SettingsView& v) { return lineLabel(*v.tab(), "noPhone"); }},
        {"«Отвязать» on its button (red)",
         [this] {
             if (storedPhones().empty())
                 pair(iphone, kPhoneA);
             return new PhoneTab(services());
         },
         [](SettingsView& v) { return shown<QAbstractButton>(*v.tab(), "forget"); }},
    };
    expectAllReadable(settings, texts);
}

// The sheets are windows of their own, opaque: the Android sheet in the window's look, the
// question in the application's palette.
TEST_F(PhoneStatusContrast, DownloadedLineOfTheAndroidSheetAndTheQuestionsButton)
{
    const QtTheme qtTheme;
    for (std::int64_t theme : {1, 2}) {
        const std::string look = theme == 1 ? ", light" : ", dark";
        settings.theme = theme;
        SettingsView view(
            settings, nullptr, [this](SettingsSection) { return new PhoneTab(services()); }, false);
        view.show();
        auto* tab = dynamic_cast<PhoneTab*>(view.tab());
        click(*tab, "android");
        AndroidSetupView* sheet = tab->androidSheet();
        ASSERT_NE(sheet, nullptr);
        server->downloads = 1;
        QCoreApplication::processEvents();
        expectReadable("«Телефон скачал приложение…» (green)" + look,
                       shown<QLabel>(*sheet, "downloaded"), *sheet, false);
        sheet->done(0);

        QMessageBox* box = confirmDestructive(tab, "Удалить?", "Подробно", "Удалить", [] {});
        QCoreApplication::processEvents();
        expectReadable("the question's destructive button (red)" + look,
                       box->findChild<QWidget*>("confirmButton"), *box, false);
        box->close();
    }
    settings.theme = 0;
}

// The shades themselves, against the darkest background of a light base and the lightest of a
// dark one (the least backdrop over the other colour, and a button).
TEST(StatusColours, EachShadeReadsOnEveryBackgroundOfItsBase)
{
    const std::vector<QRgb> onLight = {qRgb(255, 255, 255), qRgb(201, 201, 201)};
    const std::vector<QRgb> onDark = {qRgb(62, 62, 62), qRgb(82, 82, 82), qRgb(28, 28, 28)};
    for (auto level :
         {WarningBox::Level::weak, WarningBox::Level::medium, WarningBox::Level::strong}) {
        const QColor bright = WarningBox::colour(level);
        for (bool dark : {false, true}) {
            const QColor ink = WarningBox::textColour(level, dark);
            EXPECT_NEAR(ink.hueF(), bright.hueF(), 0.02) << int(level) << dark;
            for (QRgb ground : dark ? onDark : onLight)
                EXPECT_GE(contrast(ink.rgb(), ground), 4.5) << int(level) << dark;
        }
    }
}

} // namespace
} // namespace kestran
