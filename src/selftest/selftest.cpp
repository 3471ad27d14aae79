#include "selftest/selftest.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/ui/app_delegate.h"
#include "app/ui/theme_qt.h"
#include "face/enrollment.h"
#include "facenet/face_models.h"
#include "hud/challenge_badge.h"
#include "hud/hud_content.h"
#include "hud/hud_strip.h"
#include "hud/model/anim_style.h"
#include "phone/pairing_code.h"
#include "selftest/descriptor_check.h"
#include "selftest/pose_embedding_checks.h"
#include "selftest/render_saver.h"
#include "settingsui/enroll_ring.h"
#include "settingsui/qr_image.h"
#include "settingsui/search_tab.h"
#include "settingsui/section_tabs.h"
#include "settingsui/settings_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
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
    const PairingCode code = PairingCode::random(AppSettings::shared().macID(), "laptop");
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
    std::printf("  %s\n", L("QR содержит: %@…", url.substr(0, 40)).c_str());
}

void saveMenuIcon(RenderSaver& saver)
{
    const QImage icon = AppDelegate::menuIcon(RenderSaver::kScale * 72 / 18);
    saver.save(canvas(QSize(90, 90), QApplication::palette().color(QPalette::Window),
                      [&](QPainter& p) { p.drawImage(QRectF(9, 9, 72, 72), icon); }),
               "menu-icon.png");
}

// The tray icon as the tray gets it, for the scheme in force, on nothing.
void saveTrayIcon(RenderSaver& saver)
{
    saver.save(AppDelegate::trayImage(2, currentColorScheme() == ColorScheme::dark),
               "tray-icon.png");
}

// The rings at their own size, centred in `points`; what overflows the frame is cut off.
void saveEnrollRings(RenderSaver& saver, std::array<Enrollment, 3>& previews)
{
    auto row = std::make_unique<QWidget>();
    row->setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QHBoxLayout(row.get());
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    const bool done[] = {false, false, true};
    for (size_t i = 0; i < previews.size(); ++i)
        layout->addWidget(new EnrollRing(previews[i], AppSettings::shared(), done[i], nullptr));
    row->setFixedSize(row->sizeHint());
    row->show();
    const QSize points(900, 320);
    saver.save(canvas(points, QColor::fromRgbF(0.92f, 0.92f, 0.92f),
                      [&](QPainter& p) {
                          const QSize overflow = row->size() - points;
                          row->render(&p, QPoint(-overflow.width() / 2, -overflow.height() / 2),
                                      QRegion(), QWidget::DrawChildren);
                      }),
               "enroll-ring.png");
}

void saveChallengeBadges(RenderSaver& saver)
{
    constexpr double cell = 190, spacing = 20, frameScale = 0.7;
    const QSize points(840, 200);
    const auto& dirs = allEnrollDirs;
    const double rowWidth = cell * double(dirs.size()) + spacing * double(dirs.size() - 1);
    saver.save(canvas(points, QColor::fromRgbF(0.25f, 0.25f, 0.25f),
                      [&](QPainter& p) {
                          double x = (points.width() - rowWidth) / 2;
                          for (EnrollDir dir : dirs) {
                              p.save();
                              p.translate(x + cell / 2, points.height() / 2.0);
                              p.scale(frameScale, frameScale);
                              p.save();
                              p.setOpacity(0.45);
                              p.translate(-HUDContent::kViewSize / 2, -HUDContent::kViewSize / 2);
                              HUDContent{0.6, false, 3, false, true}.draw(p);
                              p.restore();
                              ChallengeBadge badge(dir);
                              badge.QWidget::render(&p,
                                                    QPoint(-badge.width() / 2, -badge.height() / 2),
                                                    QRegion(), QWidget::DrawChildren);
                              p.restore();
                              x += cell + spacing;
                          }
                      }),
               "challenge.png");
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
    // The face model is checked (loaded) before the overview and the face tab say what it is.
    FaceModels& models = FaceModels::shared();
    models.descriptor();

    saver.savePadded(tab(SettingsSection::overview), "settings-1-overview.png", {640, 520});
    saver.save(new SettingsView(AppSettings::shared()), "settings-0-window.png", {820, 680});
    saver.savePadded(tab(SettingsSection::password), "settings-2-password.png", {640, 520});
    saver.savePadded(tab(SettingsSection::search), "settings-2b-search.png", {640, 520});
    // What the search tab showed.
    std::printf("  %s\n", L("питание сейчас: %@",
                            SearchTabServices::shared().onBattery() ? L("батарея") : L("сеть"))
                              .c_str());
    saver.savePadded(tab(SettingsSection::face), "settings-3-face.png", {640, 520});
    saver.savePadded(tab(SettingsSection::iphone), "settings-4-iphone.png", {640, 520});
    saver.savePadded(tab(SettingsSection::animation), "settings-5-animation.png", {640, 520});
    saver.savePadded(tab(SettingsSection::appearance), "settings-6-appearance.png", {640, 820});
    saveQrSample(saver);
    saveMenuIcon(saver);
    saveTrayIcon(saver);
    // Never started: each only shows a state of the enrollment.
    std::array<Enrollment, 3> previews;
    previews[0].previewState(Enrollment::Step::center, 0.6, {}, L("Смотри прямо в камеру"),
                             std::nullopt);
    previews[1].previewState(
        Enrollment::Step::directions, 1.0,
        {{EnrollDir::up, 1.0}, {EnrollDir::right, 1.0}, {EnrollDir::down, 0.33}},
        L("Медленно поверни голову вниз"), EnrollDir::down);
    previews[2].previewState(Enrollment::Step::done, 1.0,
                             {{EnrollDir::up, 1.0},
                              {EnrollDir::right, 1.0},
                              {EnrollDir::down, 1.0},
                              {EnrollDir::left, 1.0}},
                             "", std::nullopt);
    saver.savePadded(tab(SettingsSection::face), "settings-3b-face-strictness.png", {640, 640});
    saveEnrollRings(saver, previews);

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
    saveChallengeBadges(saver);
    std::fflush(stdout);

    poseSelfTest();
    descriptorSelfTest(models);
    sfaceSelfTest(models);
}

} // namespace kestran
