#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// ONNX Runtime's CPU library, loaded at run time for the benchmark: one session of one ONNX file
// with one image input, 1 × 3 × side × side, and one output of `outputSize` floats, each in a
// buffer of its own that every run uses.
class OnnxRuntime {
public:
    // The library at `library` with a session of `onnx` on `threads` threads; none, with the
    // reason in `why`, when either cannot be had.
    static std::unique_ptr<OnnxRuntime> load(const std::string& library, const std::string& onnx,
                                             int side, std::size_t outputSize, int threads,
                                             std::string& why);
    ~OnnxRuntime();
    OnnxRuntime(const OnnxRuntime&) = delete;
    OnnxRuntime& operator=(const OnnxRuntime&) = delete;

    float* input() { return input_.data(); }
    const float* output() const { return output_.data(); }
    bool run();
    // "1.30.0"
    const std::string& version() const { return version_; }

private:
    struct Api;
    OnnxRuntime() = default;

    const Api* api_ = nullptr;
    void* session_ = nullptr;
    void* inputValue_ = nullptr;
    void* outputValue_ = nullptr;
    std::vector<float> input_, output_;
    std::string inputName_, outputName_, version_;
};
