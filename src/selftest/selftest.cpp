#include "selftest/selftest.h"

#include "app/app_settings.h"
#include "app/ui/app_delegate.h"
#include "hud/hud_strip.h"
#include "hud/model/anim_style.h"
#include "phone/pairing_code.h"
#include "platform/power/power_source.h"
#include "selftest/pose_embedding_checks.h"
#include "selftest/render_saver.h"
#include "settingsui/qr_image.h"
#include "settingsui/section_tabs.h"
#include "settingsui/settings_view.h"

#include <QApplication>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kestran {

namespace {

const std::vector<double> kHoopsTimes{0.3, 0.6, 0.78, 0.9, 1.2};
const std::vector<double> kStyleTimes{0.3, 0.6, 0.85, 1.05, 1.35};

QWidget* tab(SettingsSection section)
{
    return makeSectionTab(section, AppSettings::shared());
}

// A picture of `points` on the window background, drawn by `paint` in points.
template <class Paint> QImage canvas(QSize points, QColor background, Paint paint)
{
    QImage image(points * RenderSaver::kScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(RenderSaver::kScale);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return image;
}

void saveQrSample(RenderSaver& saver)
{
    const PairingCode code = PairingCode::random(AppSettings::shared().macID(), "MacBook");
    const std::string url = code.url();
    const auto qr = qrImage(url);
    if (!qr)
        return;
    saver.save(canvas(QSize(240, 240), Qt::white,
                      [&](QPainter& p) {
                          p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                          p.drawImage(QRectF(20, 20, 200, 200), *qr);
                      }),
               "qr-sample.png");
    std::printf("  QR содержит: %s…\n", url.substr(0, 40).c_str());
}

void saveMenuIcon(RenderSaver& saver)
{
    const QImage icon = AppDelegate::menuIcon(RenderSaver::kScale * 72 / 18);
    saver.save(canvas(QSize(90, 90), QApplication::palette().color(QPalette::Window),
                      [&](QPainter& p) { p.drawImage(QRectF(9, 9, 72, 72), icon); }),
               "menu-icon.png");
}

void saveStrip(RenderSaver& saver, const std::vector<double>& times, int style, bool success,
               const std::string& name)
{
    saver.save(hudStrip(times, style, success, false, RenderSaver::kScale), name);
}

} // namespace

void selfTest(const std::string& directory)
{
    // A directory that cannot be made only means that the pictures are not written.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    RenderSaver saver(directory);

    saver.savePadded(tab(SettingsSection::overview), "settings-1-overview.png", {640, 520});
    saver.save(new SettingsView(AppSettings::shared()), "settings-0-window.png", {820, 680});
    saver.savePadded(tab(SettingsSection::password), "settings-2-password.png", {640, 520});
    saver.savePadded(tab(SettingsSection::search), "settings-2b-search.png", {640, 520});
    std::printf("  питание сейчас: %s\n", onBatteryPower() ? "батарея" : "сеть");
    saver.savePadded(tab(SettingsSection::face), "settings-3-face.png", {640, 520});
    saver.savePadded(tab(SettingsSection::iphone), "settings-4-iphone.png", {640, 520});
    saver.savePadded(tab(SettingsSection::animation), "settings-5-animation.png", {640, 520});
    saver.savePadded(tab(SettingsSection::appearance), "settings-6-appearance.png", {640, 820});
    saveQrSample(saver);
    saveMenuIcon(saver);
    saver.savePadded(tab(SettingsSection::face), "settings-3b-face-strictness.png", {640, 640});

    saveStrip(saver, kHoopsTimes, 3, true, "anim-hoops-success.png");
    saveStrip(saver, kHoopsTimes, 3, false, "anim-hoops-fail.png");
    for (int style : {4, 5, 6}) {
        const std::string stem = "anim-style" + std::to_string(style);
        saveStrip(saver, kStyleTimes, style, true, stem + "-ok.png");
        saveStrip(saver, kStyleTimes, style, false, stem + "-fail.png");
    }
    animGlyph = AnimGlyph::phone;
    saveStrip(saver, kHoopsTimes, 3, true, "anim-hoops-phone.png");
    animGlyph = AnimGlyph::face;
    std::fflush(stdout);

    poseSelfTest();
    sfaceSelfTest();
}

} // namespace kestran
