#include "settingsui/enroll_ring.h"

#include "app/app_settings.h"
#include "face/camera.h"
#include "face/enrollment.h"
#include "hud/hud_color.h"
#include "hud/paint/blur_layer.h"
#include "hud/paint/hud_canvas.h"
#include "settingsui/symbol_icon.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestran {

namespace {

constexpr double kS = EnrollRing::kSize;
constexpr double kView = 310; // the 290-point frame padded by 10 on every side
constexpr int kFrameInterval = 66; // ms between camera pictures while live

double centreAngle(EnrollDir d)
{
    switch (d) {
    case EnrollDir::up: return -90;
    case EnrollDir::right: return 0;
    case EnrollDir::down: return 90;
    case EnrollDir::left: return 180;
    }
    return 0;
}

const char* arrowSymbol(EnrollDir d)
{
    switch (d) {
    case EnrollDir::up: return "arrow.up";
    case EnrollDir::right: return "arrow.right";
    case EnrollDir::down: return "arrow.down";
    case EnrollDir::left: return "arrow.left";
    }
    return "";
}

QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

QPen roundPen(const QColor& colour, double width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

QFont roundedBold(double pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setBold(true);
    return font;
}

// A label on a dark plate: white text, padded, the plate's corners as given.
void drawPlate(QPainter& p, QPointF centre, const QString& text, const QFont& font, double padX,
               double padY, double opacity, double radius)
{
    const QFontMetricsF metrics(font);
    const QSizeF box(metrics.horizontalAdvance(text) + 2 * padX, metrics.height() + 2 * padY);
    const QRectF plate(centre - QPointF(box.width() / 2, box.height() / 2), box);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, float(opacity)));
    p.drawRoundedRect(plate, radius < 0 ? box.height() / 2 : radius,
                      radius < 0 ? box.height() / 2 : radius);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(plate, Qt::AlignCenter, text);
}

} // namespace

Sector Sector::of(EnrollDir direction, double share)
{
    return {std::fmod(centreAngle(direction) - 40 + 360, 360) / 360, share * kLength};
}

QPainterPath Sector::path(const QRectF& rect) const
{
    QPainterPath path;
    if (length <= 0.0005)
        return path;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    const QRectF circle(rect.center() - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    // Qt turns counter-clockwise for positive angles; the ring turns clockwise on screen.
    path.arcMoveTo(circle, -start * 360);
    path.arcTo(circle, -start * 360, -length * 360);
    return path;
}

EnrollRing::EnrollRing(Enrollment& enroll, AppSettings& settings, bool done, Camera* camera,
                       QWidget* parent)
    : QWidget(parent), enroll_(enroll), settings_(settings), done_(done), camera_(camera),
      blink_(new QTimer(this))
{
    setFixedSize(sizeHint());
    blink_->setInterval(600);
    connect(blink_, &QTimer::timeout, this, [this] {
        pulse_ = !pulse_;
        update();
    });
    if (camera_) {
        frames_ = new QTimer(this);
        frames_->setInterval(kFrameInterval);
        connect(frames_, &QTimer::timeout, this, [this] { update(); });
    }
    subs_.emplace_back(enroll_.willChange.connect([this] {
        // Published values are in place only after the change; redraw one step later.
        QTimer::singleShot(0, this, [this] { update(); });
    }));
    subs_.emplace_back(
        settings_.palette.changed.connect([this](const AnimPalette&) { update(); }));
}

EnrollRing::~EnrollRing() = default;

void EnrollRing::setDone(bool done)
{
    if (done_ != done) {
        done_ = done;
        update();
    }
}

void EnrollRing::showEvent(QShowEvent* event)
{
    blink_->start();
    if (frames_)
        frames_->start();
    QWidget::showEvent(event);
}

void EnrollRing::hideEvent(QHideEvent* event)
{
    blink_->stop();
    if (frames_)
        frames_->stop();
    QWidget::hideEvent(event);
}

void EnrollRing::paintCamera(QPainter& p, QPointF centre)
{
    const QRectF circle(centre - QPointF(kS / 2, kS / 2), QSizeF(kS, kS));
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    p.setClipPath(clip);
    p.fillRect(circle, QColor::fromRgbF(0.25f, 0.25f, 0.25f));
    if (camera_) {
        if (auto frame = camera_->newestFrame(); frame && !frame->empty()) {
            const QImage picture(frame->pixels(), frame->width, frame->height,
                                 frame->bytesPerRow, QImage::Format_RGB32);
            // Fill the circle keeping the aspect ratio, mirrored so the owner sees a mirror.
            const double scale =
                std::max(kS / picture.width(), kS / picture.height());
            const QSizeF drawn(picture.width() * scale, picture.height() * scale);
            p.translate(centre);
            p.scale(-1, 1);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), picture);
        }
    }
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.4f), 2));
    p.drawEllipse(circle);
}

void EnrollRing::paintEvent(QPaintEvent*)
{
    const AnimPalette palette = settings_.palette;
    const QColor scan = col(palette.scan, 1);
    const QColor success = col(palette.success, 1);
    const QColor fail = col(palette.fail, 1);
    const Enrollment::Step step = enroll_.step;
    const QPointF c(kView / 2, kView / 2);

    // Drawn at the density of what the ring is painted into: a screen, or a picture rendered at
    // a ratio of its own.
    QPainter out(this);
    HudCanvas canvas(QSizeF(kView, kView), deviceScale(out));
    QPainter& p = canvas.painter();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    p.drawRoundedRect(QRectF(0, 0, kView, kView), 30, 30);

    paintCamera(p, c);

    if (step == Enrollment::Step::center) {
        const double d = kS + 14;
        const QRectF ring(c - QPointF(d / 2, d / 2), QSizeF(d, d));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(scan, pulse_ ? 0.35 : 0.12), 4));
        p.drawEllipse(ring);
        const double progress = std::clamp(double(enroll_.centerProgress), 0.0, 1.0);
        const Sector arc{0.75, progress}; // from the top, clockwise
        if (progress > 0) {
            p.setPen(roundPen(enroll_.still ? success : scan, 5));
            p.drawPath(arc.path(ring));
        }
        const int percent = int(std::trunc(progress * 100));
        drawPlate(p, c + QPointF(0, kS * 0.5 - 26), QString("%1%").arg(percent), roundedBold(20),
                  10, 3, 0.6, -1);
    }

    const std::optional<EnrollDir> target = enroll_.target;
    const bool failed = step == Enrollment::Step::failed;
    const double sectorDiameter = kS + 34;
    const std::map<EnrollDir, double> progressOf = enroll_.dirProgress;
    p.setBrush(Qt::NoBrush); // sectors are outlines; the percentage plate left its fill set
    for (EnrollDir d : allEnrollDirs) {
        double g = 1;
        if (!done_) {
            auto it = progressOf.find(d);
            g = it == progressOf.end() ? 0 : it->second;
        }
        const bool current = target == d && !done_;
        const double grow = g >= 1 ? 1.03 : 1.0;
        const double radius = sectorDiameter / 2 * grow;
        const QRectF box(c - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
        const double trackOpacity = failed ? 0 : current ? (pulse_ ? 1 : 0.45) : 0.3;
        if (trackOpacity > 0) {
            p.setPen(roundPen(withOpacity(scan, trackOpacity), (current ? 13 : 10) * grow));
            p.drawPath(Sector::of(d).path(box));
        }
        if (g < 1 && current) {
            p.setPen(roundPen(scan, 13 * grow));
            p.drawPath(Sector::of(d, std::min(double(enroll_.reach), 1.0)).path(box));
        }
        const QPainterPath progress = Sector::of(d, std::clamp(g, 0.0, 1.0)).path(box);
        if (progress.isEmpty())
            continue;
        if (g >= 1) {
            drawBlurred(canvas, 8, [&](QPainter& glow) {
                glow.setPen(roundPen(withOpacity(success, 0.9), 10 * grow));
                glow.drawPath(progress);
            });
        }
        p.setPen(roundPen(failed ? fail : success, 10 * grow));
        p.drawPath(progress);
    }

    if (step == Enrollment::Step::directions && target && !done_) {
        const QFont figureFont = roundedBold(16);
        const int percent = std::min(int(std::trunc(double(enroll_.reach) * 100)), 100);
        const QString figure = QString("%1%").arg(percent);
        const QFontMetricsF metrics(figureFont);
        const QSizeF inner(std::max(30.0, metrics.horizontalAdvance(figure)),
                           30 + 4 + metrics.height());
        const QSizeF box(inner.width() + 16, inner.height() + 16);
        const QPointF centre = c + QPointF(0, kS * 0.5 - 40);
        const QRectF plate(centre - QPointF(box.width() / 2, box.height() / 2), box);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
        p.drawRoundedRect(plate, 12, 12);
        drawSymbol(p, arrowSymbol(*target),
                   QRectF(plate.center().x() - 15, plate.top() + 8, 30, 30), Qt::white);
        p.setFont(figureFont);
        p.setPen(Qt::white);
        p.drawText(QRectF(plate.left(), plate.top() + 8 + 34, plate.width(), metrics.height()),
                   Qt::AlignCenter, figure);
    }

    if (done_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f));
        p.drawEllipse(c, kS / 2, kS / 2);
        const QRectF mark(c - QPointF(35, 35), QSizeF(70, 70));
        drawBlurred(canvas, 10,
                    [&](QPainter& glow) { drawSymbol(glow, "checkmark", mark, withOpacity(success, 0.8)); });
        drawSymbol(p, "checkmark", mark, success);
    }

    if (failed) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(fail, 10));
        p.drawEllipse(c, sectorDiameter / 2, sectorDiameter / 2);
    }

    out.drawImage(QRectF(0, 0, kView, kView), canvas.finish());
}

} // namespace kestran
