#pragma once

#include "facenet/net_graph.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kestran {

// The graph of a model, checked against the size of its weight file and resolved into steps whose
// shapes are all known, so that a run needs no further checks. Each tensor of a run lives in one
// of a few buffers, from the step that makes it to the last step that reads it; steps that work
// value by value write over their input when nothing reads it afterwards.
struct NetPlan {
    // Each tensor of a run is bounded by this many float32 values (256 MiB)…
    static constexpr std::int64_t kMaxValues = std::int64_t{1} << 26;
    // …and so is all the working memory of a run together…
    static constexpr std::int64_t kMaxWorkingValues = std::int64_t{1} << 26;
    // …and the weights: the extent of the tensors in the weight file, and the values a run uses.
    static constexpr std::int64_t kMaxWeightValues = std::int64_t{1} << 26;

    enum class Kind {
        sub,
        mul,
        conv,
        depthwise,
        batchNorm,
        prelu,
        relu,
        pass,
        flatten,
        gemm,
        add,
        maxPool,
        averagePool,
        globalAveragePool,
        pad
    };

    struct Shape {
        std::int64_t c = 0, h = 0, w = 0;
        std::int64_t size() const { return c * h * w; }
        bool operator==(const Shape&) const = default;
    };

    // A batch normalisation, PReLU or ReLU applied to a convolution's output while it is still in
    // cache; the same arithmetic as the separate step.
    struct Epilogue {
        Kind kind = Kind::batchNorm;
        std::string scale, bias, mean, var; // the batch normalisation's tensors, or the slope
        float epsilon = 1e-5f;
    };

    struct Step {
        Kind kind = Kind::pass;
        int in = 0;         // buffer of the data input
        int second = -1;    // buffer of the second data input (add)
        int out = 0;        // buffer of the result; equal to `in` when the step works in place
        Shape from, to;     // of the data input and the result
        std::string weight; // Sub/Mul value, Conv/Gemm weight, PRelu slope, BN scale
        std::string bias;   // Conv/Gemm bias when its length fits, BN B; empty when none
        std::string mean, var;
        float epsilon = 1e-5f;
        // Conv and pools
        std::int64_t group = 1, perGroupIn = 0, kH = 1, kW = 1, sH = 1, sW = 1;
        std::int64_t padTop = 0, padLeft = 0;
        bool planesAsColumns = false; // 1 × 1, stride 1, no padding: no column matrix
        bool countPadding = false;    // average pool: padded positions count in the divisor
        // Pad: the values added before and after each of channels, rows, columns, and their value
        std::int64_t before[3] = {0, 0, 0}, after[3] = {0, 0, 0};
        float padValue = 0.0f;
        // Gemm
        std::int64_t rows = 0, cols = 0;
        bool transB = false;
        std::vector<Epilogue> epilogue;
    };

    Shape input;
    int inputBuffer = 0;
    int outputBuffer = 0;
    std::int64_t outputSize = 0;
    int buffers = 0;                 // working tensors of a run, each of `largestTensor` values
    std::int64_t largestColumns = 0; // values of the largest column matrix
    std::int64_t largestTensor = 0;  // values of the largest tensor of a run, the input included
    std::vector<Step> steps;
    // Every weight tensor the steps read, each once.
    std::vector<std::string> weights;
};

// The number of float32 values the weight file needs to hold every tensor of `graph`; tensors
// with a negative or overflowing place count as empty here (the plan refuses them).
std::int64_t weightExtent(const NetGraph& graph);

// The multiply-adds of one run: the convolutions and the fully connected layers.
double multiplyAdds(const NetPlan& plan);

// Why a model cannot be run: a reason, or an operator the runtime does not know.
struct NetRejection {
    std::string reason;
    std::string unknownOperator; // empty unless that is the reason
};

// Checks `graph` for an input of `input` and an output of `outputSize` values against a weight
// file of `fileValues` float32 values, and builds its plan.
std::variant<NetPlan, NetRejection> planNet(const NetGraph& graph, NetPlan::Shape input,
                                            std::int64_t outputSize, std::int64_t fileValues);

} // namespace kestran
