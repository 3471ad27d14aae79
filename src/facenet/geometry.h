#pragma once

namespace kestran {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// (x, y) ↦ (a·x + c·y + tx, b·x + d·y + ty), the component order of the platform's affine
// transforms.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
};

} // namespace kestran
