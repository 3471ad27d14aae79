#include "selftest/render_saver.h"

#include "app/l10n.h"
#include "platform/paths/file_writer.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QLayout>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace kestran {

namespace {

void say(const std::string& what, const std::string& name)
{
    std::printf("  %s: %s\n", what.c_str(), name.c_str());
    std::fflush(stdout);
}

// The height `view` needs at `width`, its own minimum when it says nothing more.
int neededHeight(QWidget* view, int width)
{
    if (QLayout* layout = view->layout(); layout && layout->hasHeightForWidth())
        return layout->totalHeightForWidth(width);
    if (view->hasHeightForWidth())
        return view->heightForWidth(width);
    return view->minimumSizeHint().height();
}

QImage renderFramed(QWidget* view, QSize points, int padding)
{
    auto frame = std::make_unique<QWidget>();
    frame->setAttribute(Qt::WA_DontShowOnScreen);
    frame->setFixedSize(points);
    view->setParent(frame.get());
    frame->show(); // polishes; offscreen, nothing reaches a screen
    // The views fill their frame, as they fill a window; one taller than the frame keeps its
    // height and is cut off at the bottom, as a window shows it before scrolling.
    const QSize room = points - QSize(2 * padding, 2 * padding);
    view->setGeometry(padding, padding, room.width(),
                      std::max(room.height(), neededHeight(view, room.width())));
    view->show();
    // Nested layouts settle through posted requests, which no event loop delivers here.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    QImage image(points * RenderSaver::kScale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(RenderSaver::kScale);
    image.fill(QApplication::palette().color(QPalette::Window));
    frame->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

void RenderSaver::save(QWidget* view, const std::string& name, QSize points)
{
    save(renderFramed(view, points, 0), name);
}

void RenderSaver::savePadded(QWidget* view, const std::string& name, QSize points)
{
    save(renderFramed(view, points, 16), name);
}

void RenderSaver::save(const QImage& image, const std::string& name)
{
    if (image.isNull()) {
        say(L("НЕ нарисовано"), name);
        return;
    }
    // Through the one file writer: a link planted at the name is replaced, never written through.
    QByteArray png;
    QBuffer buffer(&png);
    const bool encoded = buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG");
    const std::string path = (std::filesystem::path(directory_) / name).string();
    const bool written =
        encoded && writeFileAtomically(
                       path, std::string_view(png.constData(), std::size_t(png.size())), 0644) == 0;
    say(written ? L("нарисовано") : L("НЕ записано"), name);
}

} // namespace kestran
