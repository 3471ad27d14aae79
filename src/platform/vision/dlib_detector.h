#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestran {

// dlib's HOG frontal face detector and its 68-point landmark model, and none of our own logic:
// this file instantiates dlib's templates, so it is built optimised and without the sanitizers
// (see links.cmake). Pictures come in, and boxes and points go out, as plain values.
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

    // With the landmark model read from `predictorPath`; none when it cannot be read or is not
    // the 68-point model.
    static std::unique_ptr<DlibDetector> load(const std::string& predictorPath);
    ~DlibDetector();

    // The faces of a grey picture, `width` × `height` bytes, row after row.
    std::vector<Detection> detect(const std::vector<std::uint8_t>& grey, int width, int height,
                                  bool landmarks);

private:
    struct Models;
    explicit DlibDetector(std::unique_ptr<Models> models);

    std::unique_ptr<Models> models_;
};

} // namespace kestran
