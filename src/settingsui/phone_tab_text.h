#pragma once

#include "base/uuid.h"
#include "phone/paired_phone.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// The texts of the phone tab that follow rules of their own.
namespace PhoneTabText {

// Whole seconds from `now` to `expires` (wall-clock seconds), truncated, never below 0.
std::int64_t secondsLeft(double now, double expires);
// "Код действует ещё … с и годится один раз." for the seconds left.
std::string countdown(double now, double expires);

// The link test's presence report: one line per phone of `tested`, in its order, judged by the
// signal strengths of `answers` against `threshold`; lines joined by a line feed.
std::string presenceReport(const std::vector<PairedPhone>& tested,
                           const std::map<Uuid, std::int64_t>& answers, std::int64_t threshold);
// The Face ID line of the link test: confirmed, or the link's (localised) failure.
std::string faceIDOutcome(const std::optional<std::string>& failure);

// The line under a phone's name: what it can do, then since when it is paired (`date` already
// formatted).
std::string kindLine(const PairedPhone& phone, const std::string& date);

} // namespace PhoneTabText

} // namespace kestran
