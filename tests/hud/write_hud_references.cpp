// Writes the reference pictures of hud_reference_test.cpp into a folder:
//   write_hud_references DIR
// They were made once from the drawing as it stood before its speed-ups; a change of the picture
// that is meant is a new reference made on purpose, never a rewrite to make the test pass.
#include "hud_reference_frames.h"

#include <QGuiApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    using namespace kestran::test;
    int faults = 0;
    for (const ReferenceAnimation& animation : referenceAnimations()) {
        for (const double ratio : kReferenceRatios) {
            const QImage strip = referenceStrip(animation, ratio);
            const QString path = QString::fromLocal8Bit(argv[1]) + "/" +
                                 QString::fromStdString(referenceFileName(animation, ratio));
            // PNG holds colours without alpha premultiplied: the picture must come back the same.
            if (!strip.save(path, "PNG", 9) ||
                QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied) != strip) {
                std::fprintf(stderr, "%s: not written, or not read back the same\n",
                             qPrintable(path));
                ++faults;
            }
        }
    }
    return faults ? 1 : 0;
}
