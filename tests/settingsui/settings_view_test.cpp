#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/ui/theme_qt.h"
#include "platform/defaults/user_defaults.h"
#include "platform/loop/main_queue.h"
#include "settingsui/card.h"
#include "settingsui/contrast.h"
#include "settingsui/look_qt.h"
#include "settingsui/overview_tab.h"
#include "settingsui/overview_world.h"
#include "settingsui/password_tab.h"
#include "settingsui/settings_section.h"
#include "settingsui/settings_switch.h"
#include "settingsui/settings_view.h"
#include "settingsui/warning_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kestran {
namespace {

class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest() : defaults(dir.filePath("defaults.json").toStdString()), settings(defaults)
    {}

    QTemporaryDir dir;
    UserDefaults defaults;
    AppSettings settings;
    OverviewWorld world{settings, defaults};
};

TEST(SettingsSections, RawValuesAreTheRussianTitles)
{
    std::vector<std::string> raws, icons;
    for (SettingsSection s : SettingsSections::allCases) {
        raws.push_back(SettingsSections::rawValue(s));
        icons.push_back(SettingsSections::icon(s));
        EXPECT_EQ(SettingsSections::fromRaw(raws.back()), s);
    }
    EXPECT_EQ(raws,
              (std::vector<std::string>{"Основные", "Поиск", "Пароль", "Лицо", "iPhone/Android",
                                        "Внешний вид", "Анимация", "Журнал"}));
    EXPECT_EQ(icons,
              (std::vector<std::string>{"checkmark.shield", "eye", "key", "faceid", "iphone",
                                        "paintbrush", "circle.dotted", "list.bullet.rectangle"}));
    for (const char* other : {"основные", "Основные ", "", "overview"})
        EXPECT_EQ(SettingsSections::fromRaw(other), std::nullopt) << other;
}

TEST_F(SettingsViewTest, SidebarOfEightSectionsWithTheOverviewSelected)
{
    SettingsView view(settings);
    EXPECT_EQ(view.size(), QSize(820, 680));
    EXPECT_EQ(view.section(), SettingsSection::overview);
    std::vector<std::string> titles;
    for (SidebarButton* b : view.sidebarButtons())
        titles.push_back(b->text().toStdString());
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Основные", "Поиск", "Пароль", "Лицо", "iPhone/Android",
                                        "Внешний вид", "Анимация", "Журнал"}));
    EXPECT_NE(dynamic_cast<OverviewTab*>(view.tab()), nullptr);
}

// At an 11-point desktop font no sidebar title is cut, in any language.
TEST_F(SettingsViewTest, SidebarTitlesFitAtAnElevenPointFont)
{
    const QFont before = QApplication::font();
    QFont eleven = before;
    eleven.setPointSizeF(11);
    QApplication::setFont(eleven);
    for (const Lang::Language& language : Lang::all) {
        Lang::use(language.code);
        QWidget window;
        auto* view =
            new SettingsView(settings, &window, [](SettingsSection) { return new QWidget(); });
        window.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(view->size(), QSize(820, 680));
        for (SidebarButton* b : view->sidebarButtons())
            EXPECT_LE(b->titleWidth(), b->width())
                << language.code << " " << b->text().toStdString();
    }
    Lang::use("ru");
    QApplication::setFont(before);
}

TEST_F(SettingsViewTest, ClickingASectionBuildsItsTabAfresh)
{
    SettingsView view(settings);
    view.resize(820, 680);
    QWidget* overview = view.tab();

    view.sidebarButtons()[0]->click(); // already selected
    EXPECT_EQ(view.tab(), overview);

    view.sidebarButtons()[2]->click();
    EXPECT_EQ(view.section(), SettingsSection::password);
    EXPECT_NE(dynamic_cast<PasswordTab*>(view.tab()), nullptr);

    view.sidebarButtons()[0]->click();
    EXPECT_EQ(view.section(), SettingsSection::overview);
    EXPECT_NE(dynamic_cast<OverviewTab*>(view.tab()), nullptr);
}

struct ShadowCase {
    double bgOpacity;
    std::int64_t textTone; // 1 white text on a dark base, 3 dark text on a light base
    std::optional<QColor> shadow;
};

TEST(LookRules, ShadowOnlyWhenTheWindowIsTooTransparent)
{
    const std::vector<ShadowCase> cases = {
        {0.59, 1, QColor::fromRgbF(0, 0, 0, 0.55f)},
        {0.59, 3, QColor::fromRgbF(1, 1, 1, 0.55f)},
        {0.0, 1, QColor::fromRgbF(0, 0, 0, 0.55f)},
        {0.6, 1, std::nullopt},
        {0.6, 3, std::nullopt},
        {1.0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const Look look = Look::make(c.textTone, 0, {}, c.bgOpacity, 1.0, ColorScheme::light);
        const auto rule = contentShadow(look);
        ASSERT_EQ(rule.has_value(), c.shadow.has_value()) << c.bgOpacity << " " << c.textTone;
        if (rule) {
            EXPECT_EQ(rule->color, *c.shadow);
            EXPECT_DOUBLE_EQ(rule->radius, 1.2);
            EXPECT_EQ(rule->offset, QPointF(0, 0));
        }
    }
}

TEST(LookRules, BackdropIsTheWindowColourDrawnOpaque)
{
    for (double opacity : {0.0, 0.4, 1.0}) {
        EXPECT_EQ(backdropColor(Look::make(1, 0, {}, opacity, 1, ColorScheme::light)),
                  QColor::fromRgbF(0.11f, 0.11f, 0.11f));
        EXPECT_EQ(backdropColor(Look::make(3, 0, {}, opacity, 1, ColorScheme::dark)),
                  QColor::fromRgbF(0.93f, 0.93f, 0.93f));
    }
}

// Where a compositor shows the desktop behind, the background opacity runs from the least
// readable backdrop to opaque.
TEST(LookRules, BackdropIsAsSeeThroughAsTheSettingWhereACompositorRuns)
{
    for (double opacity : {0.0, 0.4, 1.0}) {
        const QColor c = backdropColor(Look::make(1, 0, {}, opacity, 1, ColorScheme::light), true);
        EXPECT_NEAR(c.alphaF(), kLeastBackdrop + (1 - kLeastBackdrop) * opacity, 0.01);
        EXPECT_EQ(c.rgb(), QColor::fromRgbF(0.11f, 0.11f, 0.11f).rgb());
    }
}

// With a compositor, every plain and secondary text stays readable over a white and over a black
// window behind, at every background opacity, card opacity and text tone. The pictures are saved
// beside the test ("screenshots/contrast-*.png").
TEST_F(SettingsViewTest, TextStaysReadableOverAWhiteAndABlackWindowBehind)
{
    QDir().mkpath("screenshots");
    const struct {
        std::int64_t tone;
        ColorScheme scheme;
    } tones[] = {{0, ColorScheme::light},
                 {0, ColorScheme::dark},
                 {1, ColorScheme::light},
                 {2, ColorScheme::light},
                 {3, ColorScheme::dark}};
    const QtTheme qtTheme;
    for (const auto& t : tones)
        for (double background : {0.0, 0.3, 0.59, 1.0})
            for (double cards : {0.0, AppSettings::defaultCard}) {
                applyTheme(t.scheme == ColorScheme::dark ? 2 : 1);
                settings.textTone = t.tone;
                settings.bgOpacity = background;
                settings.cardOpacity = cards;
                SettingsView view(settings, nullptr, {}, true);
                view.select(SettingsSection::appearance);
                view.show();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                const QImage drawn = drawnAlone(view);
                const QPalette look = lookPalette(view.look());
                for (QColor behind : {QColor(Qt::white), QColor(Qt::black)}) {
                    const QImage seen = composited(drawn, behind);
                    const std::string name = "tone" + std::to_string(t.tone) +
                                             (t.scheme == ColorScheme::dark ? "d" : "l") + "-bg" +
                                             std::to_string(int(background * 100)) + "-card" +
                                             std::to_string(int(cards * 100)) + "-over-" +
                                             (behind == Qt::white ? "white" : "black");
                    if (cards > 0 && (background == 0.0 || background == 1.0))
                        seen.save(QString::fromStdString("screenshots/contrast-" + name + ".png"));
                    int measured = 0;
                    for (QLabel* label : view.findChildren<QLabel*>()) {
                        const QColor ink = label->palette().color(label->foregroundRole());
                        const bool plain = ink == look.color(QPalette::WindowText) ||
                                           ink == look.color(QPalette::PlaceholderText);
                        if (!label->isVisibleTo(&view) || label->text().isEmpty() || !plain)
                            continue;
                        const QRect box(label->mapTo(&view, QPoint(0, 0)), label->size());
                        if (!view.rect().contains(box))
                            continue; // scrolled out of the pane
                        ++measured;
                        EXPECT_GE(textContrast(seen, box), 4.5)
                            << name << " «" << label->text().left(30).toStdString() << "»";
                    }
                    EXPECT_GT(measured, 5) << name;
                }
            }
    applyTheme(0);
}

TEST_F(SettingsViewTest, WindowShowsTheDesktopThroughOnlyWithACompositor)
{
    settings.bgOpacity = 0.4;
    for (bool seeThrough : {false, true}) {
        SettingsView view(settings, nullptr, {}, seeThrough);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, {}, {}, QWidget::DrawChildren);
        EXPECT_NEAR(image.pixelColor(image.width() - 5, image.height() - 5).alphaF(),
                    seeThrough ? kLeastBackdrop + (1 - kLeastBackdrop) * 0.4 : 1.0, 0.01)
            << seeThrough;
    }
}

// At the stored default the window is as opaque as any other, also where a compositor runs:
// over a white and over a black window it differs by at most 8 grey levels on average. It lets
// the desktop through only as far as «Фон окна» is moved.
TEST_F(SettingsViewTest, TheDefaultWindowIsOpaqueOverAnyWindowBehind)
{
    auto meanDifference = [&] {
        SettingsView view(settings, nullptr, {}, true);
        view.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QImage drawn = drawnAlone(view);
        const QImage white = composited(drawn, Qt::white), black = composited(drawn, Qt::black);
        double sum = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                sum += std::abs(qGray(white.pixel(x, y)) - qGray(black.pixel(x, y)));
        return sum / (drawn.width() * drawn.height());
    };
    EXPECT_LE(meanDifference(), 8);
    settings.bgOpacity = 0.5;
    EXPECT_GT(meanDifference(), 8);
}

TEST_F(SettingsViewTest, LookFollowsTheSettingsAtOnce)
{
    settings.textTone = 1;
    settings.bgOpacity = 0.59;
    SettingsView view(settings);
    ASSERT_TRUE(view.appliedShadow().has_value());
    EXPECT_EQ(view.appliedShadow()->color, QColor::fromRgbF(0, 0, 0, 0.55f));

    settings.bgOpacity = 0.6;
    EXPECT_FALSE(view.appliedShadow().has_value());

    const QImage dark = view.grab().toImage();
    EXPECT_EQ(dark.pixel(dark.width() - 5, dark.height() - 5),
              QColor::fromRgbF(0.11f, 0.11f, 0.11f).rgb());

    settings.textTone = 3;
    const QImage light = view.grab().toImage();
    EXPECT_EQ(light.pixel(light.width() - 5, light.height() - 5),
              QColor::fromRgbF(0.93f, 0.93f, 0.93f).rgb());
    EXPECT_EQ(view.findChild<QWidget*>()->palette().color(QPalette::WindowText),
              QColor::fromRgbF(0.1f, 0.1f, 0.1f));
}

// A theme switch reaches an open window at once: with the "auto" text tone the light theme's
// colours turn into the dark theme's, in a view that sits inside a shown window.
TEST_F(SettingsViewTest, ThemeSwitchRedrawsAnOpenWindow)
{
    const QtTheme qtTheme;
    settings.textTone = 0;
    settings.theme = 1;
    QWidget window;
    auto* view = new SettingsView(settings, &window);
    window.show();
    auto corner = [&] {
        const QImage image = view->grab().toImage();
        return image.pixel(image.width() - 5, image.height() - 5);
    };
    EXPECT_FALSE(view->look().darkBase);
    EXPECT_EQ(corner(), QColor::fromRgbF(0.93f, 0.93f, 0.93f).rgb());

    settings.theme = 2;
    EXPECT_TRUE(view->look().darkBase);
    EXPECT_EQ(view->look().text, LookColor::grey(0.96));
    EXPECT_EQ(corner(), QColor::fromRgbF(0.11f, 0.11f, 0.11f).rgb());
    EXPECT_EQ(view->findChild<QWidget*>()->palette().color(QPalette::WindowText),
              QColor::fromRgbF(0.96f, 0.96f, 0.96f));

    settings.theme = 1;
    EXPECT_FALSE(view->look().darkBase);
    EXPECT_EQ(corner(), QColor::fromRgbF(0.93f, 0.93f, 0.93f).rgb());
    applyTheme(0);
}

TEST_F(SettingsViewTest, CardsTakeTheLookOfTheirWindow)
{
    Card outside("Карта");
    outside.resize(200, 80);
    const QImage plain = outside.grab().toImage();
    EXPECT_EQ(plain.pixelColor(100, 75), QColor(Qt::white)); // the default look: white, opaque

    settings.textTone = 1; // dark base: grey 0.21 cards
    settings.cardOpacity = 1;
    SettingsView view(settings);
    auto* inside = new Card("Карта", view.tab());
    inside->resize(200, 80);
    const QImage tinted = inside->grab().toImage();
    EXPECT_EQ(tinted.pixel(100, 75), QColor::fromRgbF(0.21f, 0.21f, 0.21f).rgb());
}

std::string labelsText(const QWidget& w)
{
    std::string text;
    for (const QLabel* l : w.findChildren<QLabel*>())
        text += l->text().toStdString();
    return text;
}

TEST(SharedWidgets, OutsideTextIsShownAsPlainText)
{
    WarningBox box(WarningBox::Level::weak, "<b>Пароль</b> не подошёл");
    Card card("<i>Телефон</i>");
    SettingsSwitch row("<u>звук</u>", true, nullptr);
    for (QWidget* w : std::initializer_list<QWidget*>{&box, &card, &row}) {
        for (const QLabel* l : w->findChildren<QLabel*>()) {
            if (!l->text().isEmpty()) {
                EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
            }
        }
    }
    EXPECT_EQ(labelsText(box), "<b>Пароль</b> не подошёл");
    EXPECT_EQ(WarningBox::symbol(WarningBox::Level::strong), "checkmark.shield.fill");
    EXPECT_EQ(WarningBox::symbol(WarningBox::Level::medium), "exclamationmark.triangle.fill");
}

TEST_F(SettingsViewTest, BoundSwitchWritesAndFollowsItsSetting)
{
    SettingsSwitch row("Звуки", settings.sounds);
    EXPECT_TRUE(row.isOn());
    row.button()->click();
    EXPECT_FALSE(settings.sounds.get());
    EXPECT_FALSE(defaults.boolForKey("sounds"));
    settings.sounds = true;
    EXPECT_TRUE(row.isOn());
}

TEST_F(SettingsViewTest, RendersAtTwiceThePointSize)
{
    SettingsView view(settings);
    QPixmap pixmap(1640, 1360);
    pixmap.setDevicePixelRatio(2);
    view.render(&pixmap);
    const QString path = QString::fromStdString(::testing::TempDir()) + "settings-window.png";
    ASSERT_TRUE(pixmap.save(path));
    EXPECT_EQ(QImage(path).size(), QSize(1640, 1360));
}

} // namespace
} // namespace kestran
