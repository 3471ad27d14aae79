#include "facenet/net_runtime.h"

#include "app/l10n.h"
#include "facenet/net_gemm.h"
#include "facenet/net_kernels.h"
#include "facenet/net_reference.h"
#include "facenet/work_pool.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace kestran {

static_assert(std::endian::native == std::endian::little, "weights are read as they are stored");

namespace {

using Kind = NetPlan::Kind;

NetKernels::ConvGeometry geometryOf(const NetPlan::Step& s)
{
    return {s.from.h, s.from.w, s.to.h, s.to.w, s.kH, s.kW, s.sH, s.sW, s.padTop, s.padLeft};
}

// The blocks a layer is cut into depend on its shape only, never on the thread count, so that a
// run gives the same values on any number of threads.
constexpr std::int64_t kChannelBlocks = 32;  // depthwise and pools: at most this many blocks
constexpr std::int64_t kTileRows = 32;       // products: fewest output channels of one tile
constexpr std::int64_t kTileColumns = 512;   // products: about this many output positions
constexpr std::int64_t kFewestTiles = 8;     // products: fewest tiles of a layer, channels allowing
constexpr std::int64_t kColumnRows = 4;      // column matrix: fewest rows built by one task
constexpr std::int64_t kColumnValues = 8192; // column matrix: fewest values built by one task
constexpr std::int64_t kGemmOutputs = 8;     // fully connected: outputs of one task

std::int64_t blocks(std::int64_t n, std::int64_t size)
{
    return (n + size - 1) / size;
}

// Every core the process may run on; the face engine measures at its preload whether one thread
// runs its networks faster (chooseThreads).
int defaultThreads()
{
    return WorkPool::usableCores();
}

} // namespace

std::unique_ptr<NetRuntime> NetRuntime::load(const std::filesystem::path& dir, const Model& model,
                                             const LogSink& log)
{
    auto files = read(dir, model, log);
    return files ? build(std::move(*files), model, log) : nullptr;
}

std::unique_ptr<NetRuntime> NetRuntime::build(Files files, const Model& model, const LogSink& log)
{
    auto planned = planNet(files.graph, model.input, model.outputSize, files.weightValues);
    if (auto* r = std::get_if<NetRejection>(&planned)) {
        log(r->unknownOperator.empty() ? model.notLoaded(r->reason)
                                       : model.unknownOperator(r->unknownOperator));
        return nullptr;
    }
    auto& plan = std::get<NetPlan>(planned);

    // Every tensor the plan reads is a view into the weights as they were read and checked.
    std::unordered_map<std::string, std::span<const float>> params;
    for (const auto& name : plan.weights) {
        const auto& info = files.graph.tensors.at(name);
        const float* from = files.weights.data() + info.offset;
        const auto count = static_cast<std::size_t>(info.count);
        if (!std::all_of(from, from + count, [](float f) { return std::isfinite(f); })) {
            log(model.notLoaded(L("тензор «%@»: не конечные значения", name)));
            return nullptr;
        }
        params.emplace(name, std::span<const float>(from, count));
    }
    return std::unique_ptr<NetRuntime>(
        new NetRuntime(std::move(plan), std::move(files.weights), std::move(params)));
}

NetRuntime::NetRuntime(NetPlan plan, FloatBlock weights,
                       std::unordered_map<std::string, std::span<const float>> params)
    : plan_(std::move(plan)), weightBlock_(std::move(weights)), params_(std::move(params)),
      pool_(std::make_unique<WorkPool>(defaultThreads()))
{
    // The layers are shared out over our own threads, each product on one thread of OpenBLAS:
    // its own threads gain little on products this small and cost many times that when the cores
    // are busy. This application has no other user of OpenBLAS.
    openblas_set_num_threads(1);
    // The whole working memory of a run, bounded by the plan: the buffers and a column matrix.
    columns_.resize(static_cast<std::size_t>(plan_.largestColumns));
    tensors_.resize(static_cast<std::size_t>(plan_.buffers));
    for (auto& b : tensors_)
        b.resize(static_cast<std::size_t>(plan_.largestTensor));
}

NetRuntime::~NetRuntime() = default;

void NetRuntime::setThreads(int count)
{
    std::lock_guard<std::mutex> hold(lock_);
    pool_ = std::make_unique<WorkPool>(count > 0 ? count : defaultThreads());
}

int NetRuntime::threads() const
{
    return pool_->threads();
}

void NetRuntime::setPath(Path path)
{
    std::lock_guard<std::mutex> hold(lock_);
    path_ = path;
}

bool NetRuntime::setVectorUnit(VectorUnit unit)
{
    if (!processorRuns(unit))
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    unit_ = unit;
    return true;
}

// The steps of one run on our kernels, with `lock_` held.
class NetRuntime::Run {
public:
    explicit Run(NetRuntime& net)
        : net_(net), pool_(*net.pool_), kernels_(NetKernels::kernelsFor(net.unit_))
    {}

    float* buffer(int b) { return net_.tensors_[static_cast<std::size_t>(b)].data(); }

    void step(const NetPlan::Step& s)
    {
        float* x = buffer(s.in);
        float* y = buffer(s.out);
        const std::int64_t n = s.from.size();
        const std::int64_t plane = s.from.h * s.from.w;
        switch (s.kind) {
        case Kind::sub:
        case Kind::mul: {
            const auto p = param(s.weight);
            copyIfApart(x, y, n);
            for (std::int64_t ch = 0; ch < s.from.c; ++ch) {
                const float v = p[p.size() == 1 ? 0 : static_cast<std::size_t>(ch)];
                if (s.kind == Kind::sub)
                    kernels_.addScalar(y + ch * plane, plane, -v);
                else
                    kernels_.scaleShift(y + ch * plane, plane, v, 0.0f);
            }
            return;
        }
        case Kind::batchNorm:
        case Kind::prelu: {
            // On its own, as it would be a convolution's epilogue.
            copyIfApart(x, y, n);
            const Finish finish(*this, s.from, {},
                                {{s.kind, s.weight, s.bias, s.mean, s.var, s.epsilon}});
            finish(y, 0, s.from.c, 0, plane);
            return;
        }
        case Kind::relu:
            copyIfApart(x, y, n);
            kernels_.relu(y, n);
            return;
        case Kind::pass:
        case Kind::flatten:
            copyIfApart(x, y, n);
            return;
        case Kind::add:
            kernels_.add(x, buffer(s.second), y, n);
            return;
        case Kind::conv:
        case Kind::depthwise:
            convolve(s, x, y);
            return;
        case Kind::gemm:
            multiply(s, x, y);
            return;
        case Kind::maxPool:
        case Kind::averagePool:
            poolLayer(s, x, y);
            return;
        case Kind::globalAveragePool:
            NetReference::globalAveragePool(s, x, y);
            return;
        case Kind::pad:
            NetReference::pad(s, x, y);
            return;
        }
    }

private:
    std::span<const float> param(const std::string& name) const { return net_.params_.at(name); }

    static void copyIfApart(const float* x, float* y, std::int64_t n)
    {
        if (x != y)
            std::copy_n(x, n, y);
    }

    // A layer's bias and epilogue, applied to any block of its output channels and positions.
    class Finish {
    public:
        Finish(const Run& run, const NetPlan::Shape& shape, const std::string& bias,
               const std::vector<NetPlan::Epilogue>& epilogue)
            : kernels_(run.kernels_), plane_(shape.h * shape.w)
        {
            if (!bias.empty())
                bias_ = run.param(bias);
            for (const auto& e : epilogue) {
                Op op{e.kind, {}, {}, {}, {}, e.epsilon};
                if (e.kind != Kind::relu)
                    op.scale = run.param(e.scale);
                if (e.kind == Kind::batchNorm) {
                    op.shift = run.param(e.bias);
                    op.mean = run.param(e.mean);
                    op.var = run.param(e.var);
                }
                ops_.push_back(op);
            }
        }

        // Channels [c0, c1), positions [p0, p1) of each, of the layer's output `y`.
        void operator()(float* y, std::int64_t c0, std::int64_t c1, std::int64_t p0,
                        std::int64_t p1) const
        {
            for (std::int64_t ch = c0; ch < c1; ++ch) {
                float* v = y + ch * plane_ + p0;
                const std::int64_t n = p1 - p0;
                const auto c = static_cast<std::size_t>(ch);
                if (!bias_.empty())
                    kernels_.addScalar(v, n, bias_[c]);
                for (const auto& op : ops_) {
                    if (op.kind == Kind::relu) {
                        kernels_.relu(v, n);
                        continue;
                    }
                    if (op.kind == Kind::prelu) {
                        kernels_.prelu(v, n, op.scale.size() == 1 ? op.scale[0] : op.scale[c]);
                        continue;
                    }
                    const float s = op.scale[c] / std::sqrt(op.var[c] + op.epsilon);
                    const float t = op.shift[c] - s * op.mean[c];
                    kernels_.scaleShift(v, n, s, t);
                }
            }
        }

    private:
        struct Op {
            Kind kind;
            std::span<const float> scale, shift, mean, var;
            float epsilon;
        };
        const NetKernels::Kernels& kernels_;
        std::int64_t plane_;
        std::span<const float> bias_;
        std::vector<Op> ops_;
    };

    void convolve(const NetPlan::Step& s, const float* x, float* y)
    {
        const float* w = param(s.weight).data();
        const Finish finish(*this, s.to, s.bias, s.epilogue);
        const auto g = geometryOf(s);
        const std::int64_t n = s.to.h * s.to.w;
        const std::int64_t inPlane = s.from.h * s.from.w;
        if (s.kind == Kind::depthwise) {
            const std::int64_t perBlock = blocks(s.to.c, kChannelBlocks);
            pool_.run(blocks(s.to.c, perBlock), [&](std::int64_t b) {
                const std::int64_t c0 = b * perBlock, c1 = std::min(s.to.c, c0 + perBlock);
                kernels_.depthwise(x + c0 * inPlane, w + c0 * s.kH * s.kW, c1 - c0, g, y + c0 * n);
                finish(y, c0, c1, 0, n);
            });
            return;
        }
        const std::int64_t perGroupOut = s.to.c / s.group;
        const std::int64_t k = s.perGroupIn * s.kH * s.kW;
        const std::int64_t columnTiles = blocks(n, kTileColumns);
        const std::int64_t tileColumns = blocks(n, columnTiles);
        // Few output positions: more channels to a tile, so that each tile's share of the column
        // matrix is packed for the product once for many rows; but not so many that the layer has
        // fewer than kFewestTiles tiles while it has the channels for them.
        const std::int64_t packedRows = blocks(kTileRows * kTileColumns, tileColumns) / 8 * 8;
        const std::int64_t sharedRows =
            blocks(blocks(perGroupOut, blocks(kFewestTiles, columnTiles)), 8) * 8;
        const std::int64_t tileRows = std::max(kTileRows, std::min(packedRows, sharedRows));
        const std::int64_t rowTiles = blocks(perGroupOut, tileRows);
        float* columns = net_.columns_.data();
        for (std::int64_t grp = 0; grp < s.group; ++grp) {
            const float* groupInput = x + grp * s.perGroupIn * inPlane;
            const float* b = groupInput;
            if (!s.planesAsColumns) {
                const std::int64_t rowsPerTask = std::max(kColumnRows, blocks(kColumnValues, n));
                pool_.run(blocks(k, rowsPerTask), [&](std::int64_t r) {
                    NetKernels::im2col(groupInput, g, r * rowsPerTask,
                                       std::min(k, (r + 1) * rowsPerTask), columns);
                });
                b = columns;
            }
            pool_.run(rowTiles * columnTiles, [&](std::int64_t tile) {
                const std::int64_t m0 = tile / columnTiles * tileRows;
                const std::int64_t m1 = std::min(perGroupOut, m0 + tileRows);
                const std::int64_t p0 = tile % columnTiles * tileColumns;
                const std::int64_t p1 = std::min(n, p0 + tileColumns);
                const std::int64_t out0 = grp * perGroupOut + m0;
                if (NetGemm::covers(net_.unit_))
                    NetGemm::multiply(net_.unit_, w + out0 * k, k, b + p0, n, y + out0 * n + p0, n,
                                      m1 - m0, p1 - p0, k);
                else
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans,
                                static_cast<int>(m1 - m0), static_cast<int>(p1 - p0),
                                static_cast<int>(k), 1.0f, w + out0 * k, static_cast<int>(k),
                                b + p0, static_cast<int>(n), 0.0f, y + out0 * n + p0,
                                static_cast<int>(n));
                finish(y, out0, grp * perGroupOut + m1, p0, p1);
            });
        }
    }

    void multiply(const NetPlan::Step& s, const float* x, float* y)
    {
        const float* b = param(s.weight).data();
        const auto bias = s.bias.empty() ? std::span<const float>() : param(s.bias);
        const auto rows = static_cast<int>(s.rows), cols = static_cast<int>(s.cols);
        pool_.run(blocks(s.to.c, kGemmOutputs), [&](std::int64_t block) {
            const std::int64_t o0 = block * kGemmOutputs;
            const std::int64_t o1 = std::min(s.to.c, o0 + kGemmOutputs);
            const auto count = static_cast<int>(o1 - o0);
            // transB 1: y = B · x, outputs are rows of B; otherwise y = Bᵀ · x, columns of B.
            if (s.transB)
                cblas_sgemv(CblasRowMajor, CblasNoTrans, count, cols, 1.0f, b + o0 * cols, cols, x,
                            1, 0.0f, y + o0, 1);
            else
                cblas_sgemv(CblasRowMajor, CblasTrans, rows, count, 1.0f, b + o0, cols, x, 1, 0.0f,
                            y + o0, 1);
            if (!bias.empty())
                for (std::int64_t i = o0; i < o1; ++i)
                    y[i] += bias[static_cast<std::size_t>(i)];
        });
    }

    void poolLayer(const NetPlan::Step& s, const float* x, float* y)
    {
        const auto g = geometryOf(s);
        const std::int64_t inPlane = s.from.h * s.from.w, outPlane = s.to.h * s.to.w;
        const std::int64_t perBlock = blocks(s.to.c, kChannelBlocks);
        pool_.run(blocks(s.to.c, perBlock), [&](std::int64_t b) {
            const std::int64_t c0 = b * perBlock, c1 = std::min(s.to.c, c0 + perBlock);
            if (s.kind == Kind::maxPool)
                NetKernels::maxPool(x + c0 * inPlane, c1 - c0, g, y + c0 * outPlane);
            else
                NetKernels::averagePool(x + c0 * inPlane, c1 - c0, g, s.countPadding,
                                        y + c0 * outPlane);
        });
    }

    NetRuntime& net_;
    WorkPool& pool_;
    const NetKernels::Kernels& kernels_;
};

std::optional<std::vector<float>> NetRuntime::run(const std::vector<float>& input)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (static_cast<std::int64_t>(input.size()) != plan_.input.size())
        return std::nullopt;
    std::vector<float*> buffers;
    for (auto& b : tensors_)
        buffers.push_back(b.data());
    std::copy(input.begin(), input.end(), buffers[static_cast<std::size_t>(plan_.inputBuffer)]);
    if (path_ == Path::plain) {
        const auto param = [this](const std::string& name) { return params_.at(name); };
        for (const auto& step : plan_.steps)
            NetReference::step(step, param, buffers);
    } else {
        Run run(*this);
        for (const auto& step : plan_.steps)
            run.step(step);
    }
    const float* out = buffers[static_cast<std::size_t>(plan_.outputBuffer)];
    return std::vector<float>(out, out + plan_.outputSize);
}

} // namespace kestran
