#pragma once

#include "app/enroll_dir.h"
#include "base/signal.h"

#include <QPainterPath>
#include <QWidget>

#include <vector>

class QTimer;

namespace kestran {

class AppSettings;
class Camera;
class Enrollment;

// An arc of the circle in a rectangle, from `start` for `length`, both in fractions of a full
// turn, clockwise on screen from the positive x axis.
struct Sector {
    double start = 0;
    double length = 0;

    // The direction sectors: 80° each, centred on their direction, 10° apart.
    static constexpr double kLength = 80.0 / 360.0;
    static Sector of(EnrollDir direction, double share = 1);

    // Empty for a length of 0.0005 or less, so that not even the dot of a round cap shows.
    QPainterPath path(const QRectF& rect) const;
};

// The picture of a face enrollment: the camera in a circle, the centre stage's progress ring,
// the four direction sectors with the badge of the direction asked for, the check mark when
// done and the failure ring. It draws what the enrollment publishes and changes nothing in it.
class EnrollRing : public QWidget {
public:
    static constexpr double kSize = 240; // the camera circle

    // `camera` null draws a grey disc instead of the picture.
    EnrollRing(Enrollment& enroll, AppSettings& settings, bool done, Camera* camera,
               QWidget* parent = nullptr);
    ~EnrollRing() override;

    QSize sizeHint() const override { return {310, 310}; }
    bool pulse() const { return pulse_; }
    // Draws the finished state: all sectors full and the check mark.
    void setDone(bool done);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintCamera(QPainter& p, QPointF centre);

    Enrollment& enroll_;
    AppSettings& settings_;
    bool done_;
    Camera* camera_;
    bool pulse_ = false;
    QTimer* blink_;
    QTimer* frames_ = nullptr;
    std::vector<ScopedConnection> subs_;
};

} // namespace kestran
