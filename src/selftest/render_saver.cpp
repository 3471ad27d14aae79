#include "selftest/render_saver.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace kestran {

namespace {

void say(const char* what, const std::string& name)
{
    std::printf("  %s: %s\n", what, name.c_str());
    std::fflush(stdout);
}

QImage renderFramed(QWidget* view, QSize points, int padding)
{
    auto frame = std::make_unique<QWidget>();
    frame->setAttribute(Qt::WA_DontShowOnScreen);
    frame->setFixedSize(points);
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(view); // the views fill their frame, as they fill a window
    frame->show();           // lays out and polishes; offscreen, nothing reaches a screen
    layout->activate();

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
        say("НЕ нарисовано", name);
        return;
    }
    const std::string path = (std::filesystem::path(directory_) / name).string();
    say(image.save(QString::fromStdString(path), "PNG") ? "нарисовано" : "НЕ записано", name);
}

} // namespace kestran
