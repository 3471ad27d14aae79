// Renders the search, password and log tabs in the window at 2x, in Russian and in English, to
// PNG files beside the test ("screenshots/"), for looking at.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/log.h"
#include "platform/defaults/user_defaults.h"
#include "settingsui/overview_world.h"
#include "settingsui/settings_view.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace kestran {
namespace {

TEST(TabScreenshots, SearchPasswordAndLogAtTwiceTheSize)
{
    TempDir dir;
    UserDefaults defaults(dir.file("defaults.json"));
    AppSettings settings(defaults);
    OverviewWorld world(settings, defaults); // the window opens on the overview
    QDir().mkpath("screenshots");
    for (const char* line : {"KESTRAN запущен. Режим: лицо", "ПАРОЛЬ: сохранён", "ТРИГГЕР: клавиша",
                             "УЗНАЛ: лицо, камера компьютера"})
        Log::write(line);
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
    for (const char* code : {"ru", "en"}) {
        Lang::use(code);
        SettingsView view(settings);
        for (const auto& [section, name] : {std::pair{SettingsSection::search, "search"},
                                            std::pair{SettingsSection::password, "password"},
                                            std::pair{SettingsSection::log, "log"}}) {
            view.select(section);
            QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            view.render(&painter);
            painter.end();
            const QString path = QString("screenshots/%1-%2.png").arg(name, code);
            EXPECT_TRUE(image.save(path)) << path.toStdString();
        }
    }
    Lang::use("en");
}

} // namespace
} // namespace kestran
