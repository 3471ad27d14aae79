#pragma once

#include "facenet/net_plan.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kestran::NetReference {

using Param = std::function<std::span<const float>(const std::string& name)>;

// One step of a plan on plain loops, value by value as the operator defines it: the reference
// that the optimised kernels are tested against. Reads and writes the plan's buffers.
void step(const NetPlan::Step& s, const Param& param, const std::vector<float*>& buffers);

// The padded copy of `x` (also the optimised path's: it only moves values).
void pad(const NetPlan::Step& s, const float* x, float* y);

// The mean of each channel of `x` (also the optimised path's: a tiny share of any network).
void globalAveragePool(const NetPlan::Step& s, const float* x, float* y);

} // namespace kestran::NetReference
