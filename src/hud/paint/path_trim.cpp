#include "hud/paint/path_trim.h"

#include <QLineF>

#include <array>
#include <cmath>
#include <vector>

namespace kestran {
namespace {

constexpr int kCurveSteps = 48;

struct Cubic {
    QPointF p0, p1, p2, p3;

    QPointF at(double u) const
    {
        const double v = 1 - u;
        return v * v * v * p0 + 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u * p3;
    }
    // Cumulative chord lengths at kCurveSteps + 1 evenly spaced parameters.
    std::array<double, kCurveSteps + 1> lengths() const
    {
        std::array<double, kCurveSteps + 1> out{};
        QPointF last = p0;
        for (int i = 1; i <= kCurveSteps; ++i) {
            const QPointF next = at(double(i) / kCurveSteps);
            out[i] = out[i - 1] + QLineF(last, next).length();
            last = next;
        }
        return out;
    }
    // The part from parameter 0 to u (de Casteljau).
    Cubic head(double u) const
    {
        const QPointF a = p0 + (p1 - p0) * u, b = p1 + (p2 - p1) * u, c = p2 + (p3 - p2) * u;
        const QPointF d = a + (b - a) * u, e = b + (c - b) * u;
        return {p0, a, d, d + (e - d) * u};
    }
};

// A path as a list of pieces that carry length.
struct Piece {
    bool move = false;
    bool curve = false;
    QPointF to;
    Cubic cubic;
    double length = 0;
};

std::vector<Piece> piecesOf(const QPainterPath& path)
{
    std::vector<Piece> pieces;
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        Piece piece;
        if (e.isMoveTo()) {
            piece.move = true;
            piece.to = e;
        } else if (e.isLineTo()) {
            piece.to = e;
            piece.length = QLineF(current, piece.to).length();
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            piece.curve = true;
            piece.cubic = {current, e, path.elementAt(i + 1), path.elementAt(i + 2)};
            piece.to = piece.cubic.p3;
            piece.length = piece.cubic.lengths().back();
            i += 2;
        } else {
            continue;
        }
        current = piece.to;
        pieces.push_back(piece);
    }
    return pieces;
}

} // namespace

QPainterPath trimmedPath(const QPainterPath& path, double fraction)
{
    if (!(fraction > 0))
        return {};
    if (fraction >= 1)
        return path;
    const std::vector<Piece> pieces = piecesOf(path);
    double total = 0;
    for (const Piece& p : pieces)
        total += p.length;
    double left = fraction * total;

    QPainterPath out;
    QPointF current;
    for (const Piece& p : pieces) {
        if (p.move) {
            out.moveTo(p.to);
        } else if (p.length <= left) {
            if (p.curve)
                out.cubicTo(p.cubic.p1, p.cubic.p2, p.cubic.p3);
            else
                out.lineTo(p.to);
            left -= p.length;
        } else {
            if (p.curve) {
                const auto lengths = p.cubic.lengths();
                int i = 1;
                while (i < kCurveSteps && lengths[i] < left)
                    ++i;
                const double span = lengths[i] - lengths[i - 1];
                const double within = span > 0 ? (left - lengths[i - 1]) / span : 0;
                const Cubic part = p.cubic.head((i - 1 + within) / kCurveSteps);
                out.cubicTo(part.p1, part.p2, part.p3);
            } else {
                out.lineTo(current + (p.to - current) * (left / p.length));
            }
            break;
        }
        current = p.to;
    }
    return out;
}

} // namespace kestran
