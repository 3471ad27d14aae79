#include "hud/live_hud.h"

#include "hud/paint/blur_layer.h"

#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace kestran {
namespace {

long drawn = 0;

} // namespace

LiveHUD::LiveHUD(double start, bool success, int style, bool reduceMotion, bool scanning,
                 const Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), start_(start), success_(success), style_(style),
      reduceMotion_(reduceMotion), scanning_(scanning)
{
    setFixedSize(int(HUDContent::kViewSize), int(HUDContent::kViewSize));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ticker_.setTimerType(Qt::PreciseTimer);
    connect(&ticker_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

HUDContent LiveHUD::contentNow() const
{
    return HUDContent{clock_.uptime() - start_, success_, style_, reduceMotion_, scanning_};
}

long LiveHUD::framesDrawn()
{
    return drawn;
}

void LiveHUD::paintEvent(QPaintEvent*)
{
    ++drawn;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((width() - HUDContent::kViewSize) / 2,
                      (height() - HUDContent::kViewSize) / 2);
    contentNow().draw(painter);
}

void LiveHUD::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ticker_.start(refreshIntervalMs());
}

void LiveHUD::hideEvent(QHideEvent* event)
{
    ticker_.stop();
    // The glows kept for the frames to come are not needed until an animation shows again.
    dropKeptLayers();
    QWidget::hideEvent(event);
}

int LiveHUD::refreshIntervalMs() const
{
    const QScreen* shown = screen();
    const double rate = shown && shown->refreshRate() > 1 ? shown->refreshRate() : 60.0;
    return std::max(1, int(std::lround(1000.0 / rate)));
}

} // namespace kestran
