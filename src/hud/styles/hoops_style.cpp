#include "hud/glow_stroke.h"
#include "hud/hud_color.h"
#include "hud/model/anim_math.h"
#include "hud/model/anim_palette.h"
#include "hud/paint/blur_layer.h"
#include "hud/paint/clockwise.h"
#include "hud/styles/hud_styles.h"
#include "hud/styles/style_kit.h"

#include <QLineF>

#include <cmath>
#include <numbers>
#include <vector>

namespace kestran {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadius = 66;
constexpr int kSegments = 96;

struct Vec3 {
    double x, y, z;
};

Vec3 operator*(const Vec3& v, double k)
{
    return {v.x * k, v.y * k, v.z * k};
}
Vec3 operator+(const Vec3& a, const Vec3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
double dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 norm(const Vec3& v)
{
    return v * (1 / std::sqrt(dot(v, v)));
}
// Rodrigues' rotation of v about the unit axis k by a.
Vec3 rotate(const Vec3& v, const Vec3& k, double a)
{
    return v * std::cos(a) + cross(k, v) * std::sin(a) + k * (dot(k, v) * (1 - std::cos(a)));
}

// One projected piece of a hoop; z is its middle's depth over the radius, -1 back to +1 front.
struct Seg {
    QPointF a, b;
    double z;
};

std::vector<Seg> hoopSegments(QPointF c, double phase)
{
    struct Hoop {
        Vec3 axis;
        double turn;
    };
    const Hoop hoops[2] = {{norm({5, 20, 4}), 1}, {norm({20, -4, 5}), -1}};
    std::vector<Seg> segs;
    segs.reserve(2 * kSegments);
    for (const Hoop& hoop : hoops) {
        const double psi = phase * hoop.turn;
        QPointF last;
        double lastZ = 0;
        for (int i = 0; i <= kSegments; ++i) {
            const double theta = 2 * kPi * i / kSegments;
            const Vec3 w =
                rotate({kRadius * std::cos(theta), kRadius * std::sin(theta), 0}, hoop.axis, psi);
            const QPointF point(c.x() + w.x, c.y() - w.y);
            if (i > 0)
                segs.push_back({last, point, (lastZ + w.z) / 2 / kRadius});
            last = point;
            lastZ = w.z;
        }
    }
    return segs;
}

double spinPhase(double t, bool success, bool reduceMotion, bool scanning)
{
    if (reduceMotion)
        return 0;
    if (scanning)
        return 2 * kPi * 0.9 * t;
    if (!success)
        return 2 * kPi * 1.1 * t;
    const double u = 1 - clamp(t / 1.02);
    return 4 * kPi * (1 - u * u);
}

// Segments of one depth half; the blurred under-pass is wider and fainter.
void drawSegs(QPainter& p, const std::vector<Seg>& segs, bool front, const Rgb& color, double a,
              double opacityScale, double baseWidth)
{
    for (const Seg& s : segs) {
        if ((s.z >= 0) != front)
            continue;
        const double d = (s.z + 1) / 2;
        p.setPen(hudPen(col(color, opacityScale * a * (0.22 + 0.78 * d)), baseWidth + 3 * d,
                        Qt::RoundCap, Qt::MiterJoin));
        p.drawLine(QLineF(s.a, s.b));
    }
}

} // namespace

void drawHoops(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion, bool scanning)
{
    QPainter& p = ctx.painter();
    const bool failure = !scanning && !success;
    const bool won = !scanning && success;
    const Rgb scan = cScan();
    const double failK = seg(t, 0.70, 0.76);

    Rgb color = scan;
    if (won)
        color = mix(scan, animPalette.success, seg(t, 0.70, 0.86));
    else if (failure)
        color = mix(scan, animPalette.fail, failK);

    double a = easeOut(seg(t, 0.05, 0.25));
    if (failure)
        a *= 1 - easeInOut(seg(t, 0.78, 0.96));

    std::vector<Seg> segs;
    const double phase = spinPhase(t, success, reduceMotion, scanning);
    if (a > 0) {
        segs = hoopSegments(c, phase);
        const LayerKey glow{"hoops glow", {color.r, color.g, color.b, a, c.x(), c.y()}};
        drawBlurred(
            ctx, 14, around(c, kRadius),
            [&](QPainter& layer) {
                layer.setPen(Qt::NoPen);
                layer.setBrush(col(color, 0.1 * a));
                layer.drawEllipse(c, kRadius, kRadius);
            },
            &glow);
    }

    drawSegs(p, segs, false, color, a, 1, 2);

    constexpr double glyphSize = 76, glyphWidth = 5.5;
    if (scanning) {
        strokeGlyph(p, c, glyphSize, 1, Qt::white, glyphWidth);
    } else if (success) {
        const double m = easeInOut(seg(t, 0.82, 0.98));
        if (m < 1)
            strokeGlyph(p, c, glyphSize, 1, col(kWhite, 1 - m), glyphWidth, 1 - 0.3 * m);
    } else {
        const double smile = 1 - easeInOut(seg(t, 0.74, 0.90));
        strokeGlyph(p, c, glyphSize, smile, col(mix(kWhite, animPalette.fail, failK)), glyphWidth,
                    1, shakeOffset(t, 0.84, 0.42, 10, reduceMotion));
    }

    if (!segs.empty()) {
        // The widest under-pass segment is 7 wide, with round caps. At rest (reduced motion)
        // the hoops come again frame after frame.
        const LayerKey front{"hoops front", {color.r, color.g, color.b, a, phase, c.x(), c.y()}};
        drawBlurred(
            ctx, 4, around(c, kRadius + 3.5),
            [&](QPainter& layer) { drawSegs(layer, segs, true, color, a, 0.6, 4); }, &front);
        drawSegs(p, segs, true, color, a, 1, 2);
    }

    if (won) {
        const double r = easeOut(seg(t, 0.94, 1.10));
        if (r > 0)
            glowStroke(ctx, tracedCircle(c, kRadius), animPalette.success, 6, r);
        strokeCheck(p, c, easeOut(seg(t, 1.00, 1.26)));
    }
}

} // namespace kestran
