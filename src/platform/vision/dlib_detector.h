#pragma once

#include "base/vector_unit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestran {

// dlib's HOG frontal face detector and its 68-point landmark model, and none of our own logic.
// dlib_detector.cpp instantiates dlib's templates; it is built twice, for the baseline processor
// and for AVX2 with FMA, each optimised and without the sanitizers (see links.cmake). Pictures
// come in, and boxes and points go out, as plain values.
class DlibDetector {
public:
    struct Point {
        long x = 0;
        long y = 0;
    };
    struct Detection {
        // An inclusive pixel box, top row first.
        long left = 0, top = 0, right = 0, bottom = 0;
        double confidence = 0;    // the HOG score, 0 at the detection threshold
        std::vector<Point> parts; // the 68 landmarks, when asked for
    };

    // With the landmark model read from `predictorPath` (a regular file, refused when it is
    // anything else or larger than any such model), on the build for the widest unit this
    // processor runs; none when the model cannot be read or is not the 68-point model. Faces
    // whose box is at most `smallestWidth` of the picture's width may be left out: the scales of
    // the search that find only boxes that narrow are skipped.
    static std::unique_ptr<DlibDetector> load(const std::string& predictorPath,
                                              double smallestWidth = 0);
    // The same on the build for `unit` (AVX-512 runs the AVX2 build); none also for a unit this
    // processor does not run. For the tests of both builds.
    static std::unique_ptr<DlibDetector> load(const std::string& predictorPath,
                                              double smallestWidth, VectorUnit unit);

    virtual ~DlibDetector();

    // The faces of a grey picture, `width` × `height` bytes, row after row.
    virtual std::vector<Detection> detect(const std::vector<std::uint8_t>& grey, int width,
                                          int height, bool landmarks) = 0;
};

} // namespace kestran
