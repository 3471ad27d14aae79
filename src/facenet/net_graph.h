#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestran {

// The graph description of a network model ("sface.json", "descriptor.json"): nodes that carry
// the names, attribute names and input orders of the ONNX operator set, and the weight tensors
// of the float32 file beside it.
struct NetGraph {
    // One attribute value: a number, or a list of integers.
    struct AttrValue {
        std::variant<double, std::vector<std::int64_t>> value;

        double num() const;
        // A number becomes a one-element list, truncated toward zero; none when it is not finite
        // or outside the signed 64-bit range.
        std::optional<std::vector<std::int64_t>> list() const;
    };

    struct Node {
        std::string op;
        std::vector<std::string> in;
        std::vector<std::string> out;
        std::map<std::string, AttrValue> attrs;
    };

    struct TensorInfo {
        std::vector<std::int64_t> dims;
        std::int64_t offset = 0; // in float32 values from the start of the weight file
        std::int64_t count = 0;
    };

    std::string input;
    std::string output;
    std::vector<Node> nodes;
    std::map<std::string, TensorInfo> tensors;
};

// Decodes the text of a graph description; every listed key is required, other keys are ignored.
// None, with the reason in `error`, when the text does not match the format.
std::optional<NetGraph> decodeNetGraph(const std::string& text, std::string& error);

} // namespace kestran
