// Renders the overview tab in the window at 2x, in Russian and in English, the window's first
// screen and the whole scrolled tab, to PNG files beside the test ("screenshots/"), for looking at.
#include "app/l10n.h"
#include "settingsui/overview_world.h"
#include "settingsui/settings_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace kestran {
namespace {

QImage renderAtTwice(QWidget& widget)
{
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter);
    return image;
}

TEST(OverviewScreenshots, WindowAndWholeTabAtTwiceTheSize)
{
    TempDir dir;
    UserDefaults defaults(dir.file("defaults.json"));
    AppSettings settings(defaults);
    OverviewWorld world(settings, defaults);
    settings.headChallenge = true;
    settings.matchStrictness = 1.2;
    settings.nearUnlock = true;
    world.fakes.face.enrolled = false;
    world.fakes.entry.granted = false;
    world.coordinator.lastResult = "Открыто: лицо, камера компьютера";
    PairedPhone pixel;
    pixel.id = Uuid::random();
    pixel.name = "Pixel 8";
    pixel.nearPub = Bytes(65, 4);
    world.link.phones = {pixel};
    world.link.lastNear = PhoneLink::NearAnswer{world.loop.uptime() - 3, -65};
    QDir().mkpath("screenshots");
    for (const char* code : {"ru", "en"}) {
        Lang::use(code);
        SettingsView view(settings);
        view.show();
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
        const QString window = QString("screenshots/overview-%1.png").arg(code);
        EXPECT_TRUE(renderAtTwice(view).save(window)) << window.toStdString();

        auto* scroll = view.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QWidget* content = scroll->widget();
        content->resize(content->width(), content->heightForWidth(content->width()) > 0
                                              ? content->heightForWidth(content->width())
                                              : content->sizeHint().height());
        const QString whole = QString("screenshots/overview-whole-%1.png").arg(code);
        EXPECT_TRUE(renderAtTwice(*content).save(whole)) << whole.toStdString();
        view.hide();
    }
    Lang::use("en");
}

} // namespace
} // namespace kestran
