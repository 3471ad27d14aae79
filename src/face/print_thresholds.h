#pragma once

#include <cstdint>

namespace kestran::PrintThresholds {

// The learned print threshold of a face descriptor enrollment is held within these (Euclidean
// distance of the network's raw values). The enrollment's own samples are frames of one sitting,
// far closer to each other than the owner's face on another day; the floor is what another photo
// of the same person needs (at most 10 % of such scans turned away), the ceiling keeps the
// "softer" strictness (× 1.3) at or below 0.1 % of other people's scans. Measured with
// bench/run-face-match-bench.sh on 93 photos of 23 people (see the README): 0.43 turns away 10.5 %
// of the owner's other photos, 0.44 × 1.3 lets 0.05 % of other people in, so both are 0.44.
inline constexpr float kDescriptorFloor = 0.44f;
inline constexpr float kDescriptorCeiling = 0.44f;
// A frame of the matched face during a blink or a head turn may lie this much further than the
// match threshold, never past the ceiling of "near": the closest other people lie beyond it.
inline constexpr float kNearShare = 1.2f;
inline constexpr float kDescriptorNearCeiling = 0.6f;

// Stored thresholds that an enrollment can have learned: a print threshold above 0 and not so
// large that every face would match (both prints' distances are in the order of 1), a
// proportion threshold within 0…1.
inline constexpr float kLargestPlausible = 1.0f;
bool plausiblePrint(float printThreshold);
bool plausibleGeometry(double geoThreshold);

// A threshold for prints of `extractor` as the enrollment stores it and the scan uses it (before
// the strictness): the descriptor's within its floor and ceiling, the LBP print's as it is.
float bounded(std::uint16_t extractor, float threshold);
// How far a frame may lie and still count as the matched face (a blink, a head turn), for the
// match threshold `matchThreshold` (strictness applied).
float near(std::uint16_t extractor, float matchThreshold);

} // namespace kestran::PrintThresholds
