// hud-strips OUTDIR: writes the lock-screen animation strips at twice their point size, to be
// looked at by eye while working on the drawing.
#include "hud/hud_strip.h"
#include "hud/model/anim_style.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <string>
#include <vector>

using namespace kestran;

namespace {

const std::vector<double> kHoopsTimes{0.3, 0.6, 0.78, 0.9, 1.2};
const std::vector<double> kStyleTimes{0.3, 0.6, 0.85, 1.05, 1.35};
const std::vector<double> kScanTimes{0.1, 0.3, 0.6, 0.9, 1.2};

bool save(const QDir& dir, const QString& name, const QImage& image)
{
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "hud-strips: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hud-strips OUTDIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "hud-strips: cannot create %s\n", argv[1]);
        return 1;
    }
    constexpr double ratio = 2;
    bool ok = true;
    ok &= save(dir, "anim-hoops-success.png", hudStrip(kHoopsTimes, 3, true, false, ratio));
    ok &= save(dir, "anim-hoops-fail.png", hudStrip(kHoopsTimes, 3, false, false, ratio));
    for (const int style : {1, 2, 4, 5, 6}) {
        const QString stem = QStringLiteral("anim-style%1-").arg(style);
        ok &= save(dir, stem + "ok.png", hudStrip(kStyleTimes, style, true, false, ratio));
        ok &= save(dir, stem + "fail.png", hudStrip(kStyleTimes, style, false, false, ratio));
    }
    animGlyph = AnimGlyph::phone;
    ok &= save(dir, "anim-hoops-phone.png", hudStrip(kHoopsTimes, 3, true, false, ratio));
    ok &= save(dir, "anim-hoops-phone-fail.png", hudStrip(kHoopsTimes, 3, false, false, ratio));
    animGlyph = AnimGlyph::face;
    ok &= save(dir, "anim-scanning.png", hudStrip(kScanTimes, 3, false, true, ratio));
    return ok ? 0 : 1;
}
