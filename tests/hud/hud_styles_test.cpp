#include "hud/hud_content.h"
#include "hud/model/anim_math.h"
#include "hud/model/anim_palette.h"
#include "hud/model/anim_style.h"
#include "hud/styles/hud_styles.h"
#include "hud_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kestran {
namespace {

using test::kCanvasCentre;
using test::kViewCentre;
using test::polar;
using test::renderCanvas;
using test::renderFrame;
using test::sample;

constexpr double kPi = std::numbers::pi;

// Every pixel test runs at one and two pixels per point.
class HudPixels : public testing::TestWithParam<double> {
protected:
    void SetUp() override
    {
        animPalette = AnimPalette::classic;
        animGlyph = AnimGlyph::face;
    }
    void TearDown() override { animGlyph = AnimGlyph::face; }
    double ratio() const { return GetParam(); }
};

void expectColour(const QColor& got, const Rgb& want, int tolerance)
{
    EXPECT_NEAR(got.red(), want.r * 255, tolerance);
    EXPECT_NEAR(got.green(), want.g * 255, tolerance);
    EXPECT_NEAR(got.blue(), want.b * 255, tolerance);
}

TEST_P(HudPixels, StillHoopsAreOneEvenCircle)
{
    for (const double t : {0.3, 0.9}) {
        const QImage frame = renderFrame({t, true, 3, true}, ratio());
        const int first = sample(frame, polar(kViewCentre, 66, kPi / 96)).alpha();
        EXPECT_GT(first, 200);
        for (int i = 0; i < 96; ++i) {
            // Middles of the segments, away from where neighbouring caps overlap.
            const QColor c = sample(frame, polar(kViewCentre, 66, (2 * i + 1) * kPi / 96));
            EXPECT_NEAR(c.alpha(), first, 12) << "t=" << t << " segment " << i;
        }
        // Nothing of the hoops lies off the circle.
        for (int i = 0; i < 24; ++i) {
            const QColor c = sample(frame, polar(kViewCentre, 80, i * kPi / 12));
            EXPECT_LT(c.red() * c.alphaF(), 30) << i;
        }
    }
}

TEST_P(HudPixels, HoopsSuccessEndsWithWhiteCheckInSuccessRing)
{
    const QImage frame = renderFrame({1.3, true, 3, false}, ratio());
    const QPointF corner = kViewCentre + QPointF(-7, 18);
    for (const QPointF p : {corner, kViewCentre + QPointF(-15, 9.5), kViewCentre + QPointF(9, 1)})
        expectColour(sample(frame, p), {1, 1, 1}, 3);
    for (int i = 0; i < 16; ++i) {
        const QColor ring = sample(frame, polar(kViewCentre, 66, i * kPi / 8 + 0.1));
        EXPECT_EQ(ring.alpha(), 255) << i;
        expectColour(ring, animPalette.success, 6);
    }
    // No glyph: the eyes' places show only the shadowed inside of the ring.
    EXPECT_LT(sample(frame, kViewCentre + QPointF(-0.18 * 76, -0.12 * 76)).alpha(), 80);
}

TEST_P(HudPixels, HoopsFailureLeavesNoHoopsAfter096)
{
    for (const double t : {0.96, 1.1}) {
        const QImage frame = renderFrame({t, false, 3, false}, ratio());
        for (int i = 0; i < 48; ++i) {
            for (const double r : {66.0, 72.0, 78.0}) {
                // Only the black shadow of the glyph may reach this far.
                const QColor c = sample(frame, polar(kViewCentre, r, i * kPi / 24));
                EXPECT_LT(c.red() * c.alphaF(), 8) << "t=" << t << " r=" << r << " i=" << i;
            }
        }
    }
    // Sanity: at 0.75 s the red hoops are there.
    const QImage before = renderFrame({0.75, false, 3, true}, ratio());
    const QColor hoop = sample(before, polar(kViewCentre, 66, kPi / 96));
    EXPECT_GT(hoop.red() * hoop.alphaF(), 100);
}

TEST_P(HudPixels, SpinnerRestsAfterSuccess)
{
    const QImage early = renderCanvas(
        ratio(), [](HudCanvas& c) { drawSpinner(c, kCanvasCentre, 1.5, true, false); });
    const QImage late = renderCanvas(
        ratio(), [](HudCanvas& c) { drawSpinner(c, kCanvasCentre, 2.0, true, false); });
    for (int i = 0; i < 64; ++i) {
        const QPointF onRing = polar(kCanvasCentre, 54, i * kPi / 32);
        EXPECT_EQ(sample(early, onRing), sample(late, onRing)) << i;
        EXPECT_EQ(sample(late, onRing).alpha(), 255) << i; // one closed ring
        const QPointF inside = polar(kCanvasCentre, i % 30, i);
        EXPECT_EQ(sample(early, inside), sample(late, inside)) << i;
    }
    expectColour(sample(late, polar(kCanvasCentre, 54, 1)), animPalette.success, 4);
}

TEST_P(HudPixels, PulseRingsGoneAfter098)
{
    auto ringPixels = [&](double t, bool success) {
        const QImage canvas = renderCanvas(
            ratio(), [&](HudCanvas& c) { drawPulse(c, kCanvasCentre, t, success, false); });
        int lit = 0;
        for (int i = 0; i < 72; ++i)
            for (int r = 76; r <= 90; r += 2)
                lit += sample(canvas, polar(kCanvasCentre, r, i * kPi / 36)).alpha() > 0;
        return lit;
    };
    EXPECT_EQ(ringPixels(0.98, true), 0);
    EXPECT_EQ(ringPixels(1.3, true), 0);
    EXPECT_EQ(ringPixels(0.92, false), 0);
    EXPECT_GT(ringPixels(0.5, true), 20);
}

TEST_P(HudPixels, GalaxyGathersOntoRadius54)
{
    constexpr double t = 0.85;
    const QImage canvas = renderCanvas(
        ratio(), [](HudCanvas& c) { drawGalaxyParticles(c, kCanvasCentre, t, true, false); });
    for (int n = 0; n < 22; ++n) {
        const double theta = 2 * kPi * n / 22 + (1.6 + 0.35 * (n % 3)) * t;
        const QColor head = sample(canvas, polar(kCanvasCentre, 54, theta));
        EXPECT_EQ(head.alpha(), 255) << n;
        expectColour(head, mix({1, 1, 1}, animPalette.success, 0.55), 3);
        // At 70 % size the head (radius 2.24) leaves the circle 3 points off it to its glow.
        for (const double r : {50.5, 57.5}) {
            const QColor off = sample(canvas, polar(kCanvasCentre, r, theta));
            EXPECT_LT(off.alpha(), 128) << n << " r=" << r;
        }
    }
    // Only particles were drawn: nothing in the middle or far out.
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(sample(canvas, polar(kCanvasCentre, 20, i * kPi / 12)).alpha(), 0);
        EXPECT_EQ(sample(canvas, polar(kCanvasCentre, 80, i * kPi / 12)).alpha(), 0);
    }
    // Gone once the fade has ended, also from the whole frame's style drawing.
    const QImage after =
        renderCanvas(ratio(), [](HudCanvas& c) { drawGalaxy(c, kCanvasCentre, 1.0, true, true); });
    const QImage ringOnly = renderCanvas(ratio(), [](HudCanvas& c) {
        drawSuccessRing(c, kCanvasCentre, 1.0);
        drawCenterGlyph(c, kCanvasCentre, 1.0, true, true);
    });
    for (int i = 0; i < 88; ++i) {
        const QPointF p = polar(kCanvasCentre, 30 + i % 4 * 12, i * kPi / 44);
        EXPECT_EQ(sample(after, p), sample(ringOnly, p)) << i;
    }
}

// Particles are drawn one after another, each glow before its own dots: at t = 0.30 s head 12
// runs 5.5 points behind head 11, so its glow tints head 11, while head 11's glow lies under
// head 12.
TEST_P(HudPixels, GalaxyLaterGlowLiesOverEarlierDots)
{
    constexpr double t = 0.30;
    animPalette.scan = {0.1, 0.4, 1.0}; // the classic white would hide the glow on a white dot
    const QImage canvas = renderCanvas(
        ratio(), [](HudCanvas& c) { drawGalaxyParticles(c, kCanvasCentre, t, true, false); });
    auto head = [&](int n) {
        const double theta = 2 * kPi * n / 22 + (1.6 + 0.35 * (n % 3)) * t;
        const double r = 44 + 14 * std::sin(1.7 * n + 2.3 * t);
        return sample(canvas, polar(kCanvasCentre, r, theta));
    };
    const Rgb scan = animPalette.scan;
    const Rgb core = mix({1, 1, 1}, scan, 0.55);
    const QColor under = head(12);
    EXPECT_EQ(under.alpha(), 255);
    expectColour(under, core, 2);
    const QColor over = head(11);
    EXPECT_EQ(over.alpha(), 255);
    // Pulled from the core colour towards the glow's colour in every channel that differs.
    const double pulls[3] = {(over.redF() - core.r) / (scan.r - core.r),
                             (over.greenF() - core.g) / (scan.g - core.g),
                             (over.blueF() - core.b) / (scan.b - core.b)};
    const double gaps[3] = {scan.r - core.r, scan.g - core.g, scan.b - core.b};
    for (int k = 0; k < 3; ++k) {
        if (std::abs(gaps[k]) > 0.1) {
            EXPECT_GT(pulls[k], 0.05) << k;
            EXPECT_LT(pulls[k], 0.6) << k;
        }
    }
}

TEST_P(HudPixels, AuroraColoursRunClockwiseFromBeta)
{
    const Rgb stops[4] = {{0.36, 0.78, 1}, {0.62, 0.42, 1}, {1, 0.38, 0.72}, {1, 0.72, 0.3}};
    struct Case {
        double t;
        bool still;
    };
    for (const Case k : {Case{0.4, true}, Case{0.3, false}, Case{0.45, false}}) {
        SCOPED_TRACE(testing::Message() << "t=" << k.t << " still=" << k.still);
        const double beta = k.still ? 0 : 2 * kPi * (0.55 * k.t + 0.25 * k.t * k.t);
        const double radius = k.still ? 54 : 54 + 3 * std::sin(5 * k.t);
        const QImage frame = renderFrame({k.t, true, 6, k.still}, ratio());
        for (int q = 0; q < 4; ++q) {
            const QColor c = sample(frame, polar(kViewCentre, radius, beta + q * kPi / 2));
            EXPECT_EQ(c.alpha(), 255) << q;
            expectColour(c, stops[q], 10);
        }
    }
}

TEST_P(HudPixels, AuroraSettlesInTheSuccessColour)
{
    const QImage frame = renderFrame({1.0, true, 6, false}, ratio());
    for (int i = 0; i < 12; ++i)
        expectColour(sample(frame, polar(kViewCentre, 54, i * kPi / 6 + 0.2)), animPalette.success,
                     4);
}

// The alpha-weighted centre and the total alpha of a canvas.
struct Mass {
    double x = 0, y = 0, total = 0;
};
Mass massOf(const QImage& image)
{
    Mass m;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double a = qAlpha(image.pixel(x, y));
            m.x += a * x;
            m.y += a * y;
            m.total += a;
        }
    m.x /= m.total * image.devicePixelRatio();
    m.y /= m.total * image.devicePixelRatio();
    return m;
}

TEST_P(HudPixels, PhoneGlyphFailureChangesOnlyColourAndPlace)
{
    animGlyph = AnimGlyph::phone;
    struct Case {
        int style;
        double calm, failed; // the glyph alone on the canvas at both times
    };
    for (const Case k :
         {Case{3, 0.0, 1.3}, Case{1, 0.0, 1.3}, Case{2, 0.0, 1.4}, Case{4, 0.3, 1.3}}) {
        SCOPED_TRACE(k.style);
        auto draw = [&](double t, bool still) {
            return renderCanvas(ratio(), [&](HudCanvas& c) {
                switch (k.style) {
                case 3:
                    drawHoops(c, kCanvasCentre, t, false, still);
                    break;
                case 2:
                    drawSpinner(c, kCanvasCentre, t, false, still);
                    break;
                case 4:
                    drawCenterGlyph(c, kCanvasCentre, t, false, still);
                    break;
                default:
                    drawOrbits(c, kCanvasCentre, t, false, still);
                }
            });
        };
        const QImage calm = draw(k.calm, true), failed = draw(k.failed, true);
        for (int y = 40; y < 180; y += 3) {
            for (int x = 40; x < 180; x += 3) {
                const QColor a = sample(calm, QPointF(x + 0.5, y + 0.5));
                const QColor b = sample(failed, QPointF(x + 0.5, y + 0.5));
                ASSERT_NEAR(a.alpha(), b.alpha(), 2) << x << "," << y;
                if (a.alpha() > 250) {
                    expectColour(a, {1, 1, 1}, 2);
                    expectColour(b, animPalette.fail, 2);
                }
            }
        }
    }
    // With motion the failed phone only moves sideways while it shakes.
    const QImage still =
        renderCanvas(ratio(), [](HudCanvas& c) { drawHoops(c, kCanvasCentre, 1.3, false, false); });
    const QImage shaking =
        renderCanvas(ratio(), [](HudCanvas& c) { drawHoops(c, kCanvasCentre, 1.0, false, false); });
    const double u = (1.0 - 0.84) / 0.42;
    const double shift = (1 - u) * 10 * std::sin(6 * kPi * u);
    const Mass a = massOf(still), b = massOf(shaking);
    EXPECT_NEAR(b.x - a.x, shift, 0.1);
    EXPECT_NEAR(b.y, a.y, 0.1);
    EXPECT_NEAR(b.total / a.total, 1, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Ratios, HudPixels, testing::Values(1.0, 2.0));

} // namespace
} // namespace kestran
