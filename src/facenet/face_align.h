#pragma once

#include "facenet/bgra_image.h"
#include "facenet/face_landmarks.h"
#include "facenet/geometry.h"

#include <array>
#include <optional>
#include <vector>

namespace kestran::FaceAlign {

inline constexpr int kSide = 112;
inline constexpr std::size_t kPlane = 112 * 112;

// The five points of a 112 × 112 face crop (ArcFace's template), y downwards: eye with the smaller
// x, the other eye, nose tip, mouth corner with the smaller x, the other corner.
inline constexpr std::array<Point, 5> templatePoints{{{38.2946, 51.6963},
                                                      {73.5318, 51.5014},
                                                      {56.0252, 71.7366},
                                                      {41.5493, 92.3655},
                                                      {70.7299, 92.2041}}};

// The five points of a face, in its image's coordinates (y up), in the template's order; none
// when an eye pair, the nose or the mouth corners cannot be found.
std::optional<std::vector<Point>> points(const std::optional<FaceLandmarks>& landmarks);

// The rotation, uniform scale and shift that carry `from` onto `to` best in the least-squares
// sense. None when the lists differ in length, are empty, or all points of `from` coincide.
std::optional<AffineTransform> similarity(const std::vector<Point>& from,
                                          const std::vector<Point>& to);

// The face carried onto the template and sampled bilinearly into 112 × 112: the R, G and B planes,
// top row first, byte values 0…255; zeros where the crop leaves the image. `points` are the
// face's five points in the image (y up). None when they are not five usable points.
std::optional<std::vector<float>> alignedCHW(const BgraImage& image,
                                             const std::vector<Point>& points);

} // namespace kestran::FaceAlign
