#pragma once

#include "base/vector_unit.h"
#include "facenet/float_block.h"
#include "facenet/net_graph.h"
#include "facenet/net_plan.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestran {

class WorkPool;

// Our own runtime for the face networks: a graph description of ONNX operators (Sub, Mul, Conv,
// BatchNormalization, PRelu, Relu, Dropout, Flatten, Gemm, Add, MaxPool, AveragePool,
// GlobalAveragePool, Pad) and a file of little-endian float32 weights. The model is checked
// completely when it loads and its weights are copied into memory then, so a model that loads runs
// on every input whatever later happens to its files, and one that does not is rejected once,
// with one log line.
class NetRuntime {
public:
    using LogSink = std::function<void(const std::string&)>;

    // What one kind of model is: its files, its input and output, and how its log lines read.
    struct Model {
        std::string graphFile;  // "sface.json"
        std::string weightFile; // "sface.bin"
        // The converter's record of both files' SHA-256 ("descriptor.sha256"); empty when the
        // model has none. A pair that does not match it is refused.
        std::string recordFile;
        NetPlan::Shape input;
        std::int64_t outputSize = 0;
        // The log line for a model that cannot be run, from the reason.
        std::function<std::string(const std::string& why)> notLoaded;
        // The log line for an operator the runtime does not know, from its name.
        std::function<std::string(const std::string& op)> unknownOperator;
    };

    // How a run computes its layers: our optimised kernels, or plain loops, the reference that the
    // kernels are tested against.
    enum class Path { optimised, plain };

    // A model's files as read from its folder: each opened once, bounded before anything of it is
    // hashed or parsed, and checked against the record from the bytes read here, which are the
    // ones a runtime is built from.
    struct Files {
        NetGraph graph;                // decoded from the description as read
        FloatBlock weights;            // the whole weight file
        std::int64_t weightValues = 0; // the floats it holds
    };

    // Loads and checks the model of `dir`: read(), then build(). Missing files give none silently
    // (a missing weight file of a model with a record is said); a model that is there but cannot
    // be run, or does not match its record, gives none and one line to `log`.
    static std::unique_ptr<NetRuntime> load(const std::filesystem::path& dir, const Model& model,
                                            const LogSink& log);
    // The model's files of `dir`, read and checked; none as load() says.
    static std::optional<Files> read(const std::filesystem::path& dir, const Model& model,
                                     const LogSink& log);
    // The runtime of files that read() gave; nothing more is read from any file.
    static std::unique_ptr<NetRuntime> build(Files files, const Model& model, const LogSink& log);
    // Whether the model's files are there as read() opens them and, for a model with a record,
    // the record names both; nothing is hashed or parsed, so the answer is quick, but only a load
    // tells whether the model runs.
    static bool present(const std::filesystem::path& dir, const Model& model);

    ~NetRuntime();
    NetRuntime(const NetRuntime&) = delete;
    NetRuntime& operator=(const NetRuntime&) = delete;

    // The model's output for `input` (channel-major, the model's input shape); none for another
    // input size. Runs one at a time.
    std::optional<std::vector<float>> run(const std::vector<float>& input);

    // The threads a run shares its layers over, the caller's included: `count`, or for 0 the
    // default, the cores the process may use (its affinity). Any count gives the same output.
    void setThreads(int count);
    int threads() const;
    void setPath(Path path);
    // The instruction set of the optimised path: the widest the processor runs, or for a test a
    // narrower one (the products then come from the BLAS below AVX2). False, and nothing
    // changes, for one the processor does not run.
    bool setVectorUnit(VectorUnit unit);
    VectorUnit vectorUnit() const { return unit_; }

    const NetPlan& plan() const { return plan_; }

private:
    NetRuntime(NetPlan plan, FloatBlock weights,
               std::unordered_map<std::string, std::span<const float>> params);

    class Run;
    friend class Run;

    NetPlan plan_;
    FloatBlock weightBlock_; // the weight file as it was read and checked at load
    std::unordered_map<std::string, std::span<const float>> params_;
    std::mutex lock_; // one run at a time
    Path path_ = Path::optimised;
    VectorUnit unit_ = widestVectorUnit();
    std::vector<float> columns_;              // room for the largest column matrix of the graph
    std::vector<std::vector<float>> tensors_; // the plan's buffers, each of the largest tensor
    std::unique_ptr<WorkPool> pool_;
};

} // namespace kestran
