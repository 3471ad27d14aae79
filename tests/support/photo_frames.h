#pragma once

#include "app/enroll_dir.h"
#include "face/face_engine.h"
#include "platform/camera/bgra_frame.h"
#include "platform/vision/dlib_vision.h"

#include <QImage>
#include <QRect>

namespace kestran {

// Photographs that Debian packages ship, installed for the tests by scripts/install-deps.sh:
// python3-skimage's astronaut and opencv-doc's football player.
inline constexpr const char* kAstronaut =
    "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
inline constexpr const char* kPlayer = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

// The photograph; a missing one fails the running test.
QImage photo(const char* path);
// A region of a picture scaled to a width, keeping its shape.
QImage tile(const QImage& source, QRect region, int width);
// The astronaut's head and shoulders, and the player's face, as 640 × 480 camera frames.
QImage astronautFrame();
QImage playerFrame();
// The picture moved and turned about its centre; uncovered parts are black.
QImage moved(const QImage& image, double dx, double dy, double degrees = 0);

BgraFrame frameOf(const QImage& image);
Vision::Point centre(const Vision::Region& region);

// dlib's analysis as the application sets it up, and the face engine on it without the embedding
// model (the feature prints and proportions decide).
DlibVision& photoVision();
FaceEngine& photoEngine();

// A head turn in `d` that a photograph cannot make: `neutral` stretched until the analyser
// measures the turn well past the largest turn threshold.
QImage headTurn(const QImage& neutral, EnrollDir d);
// The same, measured with `vision` and `engine` (one of each per thread).
QImage headTurn(const QImage& neutral, EnrollDir d, Vision& vision, FaceEngine& engine);

} // namespace kestran
