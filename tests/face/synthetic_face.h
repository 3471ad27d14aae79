#pragma once

#include "platform/vision/vision.h"

#include <cmath>

namespace kestran::test {

// A frontal face as the vision layer reports it, in a frame of `frameWidth` × `frameHeight`: the
// box starts at (x, y) (normalised, y up) and is `width` of the frame wide and as tall as wide;
// the landmarks sit where a face's would inside the box. Eye regions have six points, their
// height `eyeOpen` of their width.
inline Vision::Face syntheticFace(double x, double y, double width, int frameWidth = 640,
                                  int frameHeight = 480, double eyeOpen = 0.3)
{
    Vision::Face face;
    const double side = width * frameWidth;
    face.boundingBox = {x, y, width, side / frameHeight};
    const double bx = x * frameWidth, by = y * frameHeight;
    auto at = [&](double u, double v) { return Vision::Point{bx + u * side, by + v * side}; };
    auto eye = [&](double u) {
        const double w = 0.16, h = w * eyeOpen, v = 0.64;
        return std::vector<Vision::Point>{at(u - w / 2, v),         at(u - w / 6, v + h / 2),
                                          at(u + w / 6, v + h / 2), at(u + w / 2, v),
                                          at(u + w / 6, v - h / 2), at(u - w / 6, v - h / 2)};
    };
    Vision::Landmarks l;
    l.leftEye = eye(0.3);
    l.rightEye = eye(0.7);
    l.noseCrest =
        std::vector<Vision::Point>{at(0.5, 0.62), at(0.5, 0.55), at(0.5, 0.48), at(0.5, 0.42)};
    l.nose = std::vector<Vision::Point>{at(0.42, 0.40), at(0.46, 0.38), at(0.5, 0.37),
                                        at(0.54, 0.38), at(0.58, 0.40)};
    std::vector<Vision::Point> lips;
    for (int i = 0; i < 12; ++i) {
        const double a = M_PI - i * M_PI / 6;
        lips.push_back(at(0.5 + 0.15 * std::cos(a), 0.22 + 0.05 * std::sin(a)));
    }
    l.outerLips = lips;
    std::vector<Vision::Point> contour;
    for (int i = 0; i <= 16; ++i) {
        const double a = M_PI - i * M_PI / 16;
        contour.push_back(at(0.5 + 0.45 * std::cos(a), 0.6 - 0.55 * std::sin(a)));
    }
    l.faceContour = contour;
    face.landmarks = l;
    face.roll = 0;
    face.yaw = 0.05;
    face.pitch = -0.02;
    face.captureQuality = 0.7f;
    return face;
}

} // namespace kestran::test
