#pragma once

#include "facenet/bgra_image.h"
#include "facenet/face_landmarks.h"
#include "facenet/geometry.h"

#include <optional>
#include <vector>

namespace kestran::FaceChip {

inline constexpr int kSide = 150;
inline constexpr std::size_t kPlane = 150 * 150;
// The share of the face's own size left around it on each side.
inline constexpr double kPadding = 0.25;

// The 33 points of the 68-point model that place the chip (nose, eyes, the upper lip and the upper
// inner lip; not the contour, the brows or the lower lip, which move with the expression), in
// the image's coordinates (y up); none unless every region has the model's number of points.
std::optional<std::vector<Point>> points(const std::optional<FaceLandmarks>& landmarks);

// The face carried onto the average face of the 68-point model and sampled into 150 × 150, the
// way the descriptor network was trained: the R, G and B planes, top row first, byte values
// 0…255, zeros where the chip leaves the image. A face larger than the chip is averaged over the
// image pixels under each chip pixel. None when `points` are not the 33 chip points or degenerate.
std::optional<std::vector<float>> extract(const BgraImage& image, const std::vector<Point>& points);

} // namespace kestran::FaceChip
