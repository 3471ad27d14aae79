#include "facenet/sface.h"

#include "app/l10n.h"
#include "facenet/mapped_file.h"
#include "facenet/regular_file.h"
#include "facenet/sface_gemm.h"
#include "facenet/sface_kernels.h"
#include "facenet/sface_meta.h"
#include "facenet/sface_plan.h"
#include "facenet/work_pool.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace kestran {

static_assert(std::endian::native == std::endian::little, "sface.bin is read in place");

namespace {

using Kind = SFacePlan::Kind;

// "sface.json" of a real model is a few kilobytes; anything this large is not one.
constexpr std::uint64_t kMaxMetaBytes = 64u << 20;
// Room in "sface.bin" past its last tensor: the file may hold values that no tensor names.
constexpr std::uint64_t kWeightSlackBytes = 1u << 20;

std::string notLoaded(const std::string& why)
{
    return L("SFACE: модель не загружена — %@", why);
}

// One model file opened for reading; none when it is missing (silently: no model was supplied)
// or, with one log line, when it is there but is no regular file of a fitting size.
std::optional<RegularFile> openModelFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                         const SFace::LogSink& log)
{
    auto opened = RegularFile::open(path, maxBytes);
    if (auto* file = std::get_if<RegularFile>(&opened))
        return std::move(*file);
    const auto name = path.filename().string();
    switch (std::get<RegularFile::Refusal>(opened)) {
    case RegularFile::Refusal::missing:
        break;
    case RegularFile::Refusal::notRegular:
        log(notLoaded(L("%@: не обычный файл", name)));
        break;
    case RegularFile::Refusal::tooLarge:
        log(notLoaded(L("%@: файл больше %@ байт", name, maxBytes)));
        break;
    case RegularFile::Refusal::unreadable:
        log(notLoaded(L("%@ не читается", name)));
        break;
    }
    return std::nullopt;
}

SFaceKernels::ConvGeometry geometryOf(const SFacePlan::Step& s)
{
    return {s.from.h, s.from.w, s.to.h, s.to.w, s.kH, s.kW, s.sH, s.sW, s.padTop, s.padLeft};
}

// The blocks a layer is cut into depend on its shape only, never on the thread count, so that a
// run gives the same values on any number of threads.
constexpr std::int64_t kChannelBlocks = 32;  // depthwise: at most this many blocks of channels
constexpr std::int64_t kTileRows = 32;       // products: output channels of one tile
constexpr std::int64_t kTileColumns = 512;   // products: about this many output positions
constexpr std::int64_t kColumnRowsBlock = 4; // column matrix: rows built by one task
constexpr std::int64_t kGemmOutputs = 8;     // fully connected: outputs of one task

std::int64_t blocks(std::int64_t n, std::int64_t size)
{
    return (n + size - 1) / size;
}

// The cores of a machine this small are better left to the camera and the face analysis.
int defaultThreads()
{
    const int cores = WorkPool::usableCores();
    return cores > 2 ? cores : 1;
}

} // namespace

double SFace::AttrValue::num() const
{
    const double* d = std::get_if<double>(&value);
    return d ? *d : 0.0;
}

std::optional<std::vector<std::int64_t>> SFace::AttrValue::list() const
{
    if (const auto* l = std::get_if<std::vector<std::int64_t>>(&value))
        return *l;
    const double d = std::get<double>(value);
    if (!(d >= -0x1p63 && d < 0x1p63))
        return std::nullopt;
    return std::vector<std::int64_t>{static_cast<std::int64_t>(d)};
}

std::unique_ptr<SFace> SFace::load(const std::filesystem::path& dir, const LogSink& log)
{
    const auto metaFile = openModelFile(dir / "sface.json", kMaxMetaBytes, log);
    if (!metaFile)
        return nullptr;
    const auto text = metaFile->readAll();
    if (!text) {
        log(notLoaded(L("%@ не читается", "sface.json")));
        return nullptr;
    }
    std::string error;
    auto meta = decodeMeta(*text, error);
    if (!meta) {
        log(L("SFACE: модель не загружена — sface.json: %@", error));
        return nullptr;
    }
    // The weight file is bounded by what the tensors need before anything of it is mapped.
    const std::int64_t extent = weightExtent(*meta);
    if (extent > SFacePlan::kMaxWeightValues) {
        log(notLoaded(
            L("тензорам нужно %@ чисел, больше предела %@", extent, SFacePlan::kMaxWeightValues)));
        return nullptr;
    }
    const auto binFile =
        openModelFile(dir / "sface.bin",
                      static_cast<std::uint64_t>(extent) * sizeof(float) + kWeightSlackBytes, log);
    if (!binFile)
        return nullptr;
    auto weights = MappedFile::map(*binFile);
    if (!weights) {
        log(notLoaded(L("%@ не читается", "sface.bin")));
        return nullptr;
    }
    const auto bytes = weights->bytes();
    const std::span<const float> values(reinterpret_cast<const float*>(bytes.data()),
                                        bytes.size() / sizeof(float));
    auto plan = planModel(*meta, values);
    if (auto* line = std::get_if<std::string>(&plan)) {
        log(*line);
        return nullptr;
    }
    return std::unique_ptr<SFace>(
        new SFace(std::move(*meta), std::move(weights),
                  std::make_unique<SFacePlan>(std::move(std::get<SFacePlan>(plan)))));
}

SFace::SFace(Meta meta, std::unique_ptr<MappedFile> weights, std::unique_ptr<SFacePlan> plan)
    : meta_(std::move(meta)), weights_(std::move(weights)), plan_(std::move(plan)),
      pool_(std::make_unique<WorkPool>(defaultThreads()))
{
    // The layers are shared out over our own threads, each product on one thread of OpenBLAS:
    // its own threads gain little on products this small and cost many times that when the cores
    // are busy. This application has no other user of OpenBLAS.
    openblas_set_num_threads(1);
    // The whole working memory of a run, bounded by the plan: two tensors and a column matrix.
    columns_.resize(static_cast<std::size_t>(plan_->largestColumns));
    for (auto& b : tensors_)
        b.resize(static_cast<std::size_t>(plan_->largestTensor));
}

SFace::~SFace() = default;

void SFace::setThreads(int count)
{
    std::lock_guard<std::mutex> hold(lock_);
    pool_ = std::make_unique<WorkPool>(count > 0 ? count : defaultThreads());
}

int SFace::threads() const
{
    return pool_->threads();
}

const SFace::Values& SFace::param(const std::string& name) const
{
    return cache_.at(name);
}

void SFace::fillCache()
{
    struct Copy {
        const float* from;
        float* to;
        std::int64_t count;
    };
    constexpr std::int64_t kChunk = std::int64_t{1} << 18; // values of one copy task (1 MiB)
    std::vector<std::pair<const std::string*, const TensorInfo*>> tensors;
    std::int64_t total = 0;
    auto add = [&](const std::string& name) {
        if (name.empty() || !cache_.try_emplace(name).second)
            return;
        const auto& info = meta_.tensors.at(name);
        tensors.emplace_back(&name, &info);
        total += info.count;
    };
    for (const auto& step : plan_->steps) {
        for (const auto* name : {&step.weight, &step.bias, &step.mean, &step.var})
            add(*name);
        for (const auto& e : step.epilogue)
            for (const auto* name : {&e.scale, &e.bias, &e.mean, &e.var})
                add(*name);
    }
    cacheBlock_ = FloatBlock(static_cast<std::size_t>(total));
    const auto* file = reinterpret_cast<const float*>(weights_->bytes().data());
    std::vector<Copy> copies;
    float* to = cacheBlock_.data();
    for (const auto& [name, info] : tensors) {
        cache_[*name] = Values(to, static_cast<std::size_t>(info->count));
        for (std::int64_t at = 0; at < info->count; at += kChunk)
            copies.push_back(
                {file + info->offset + at, to + at, std::min(kChunk, info->count - at)});
        to += info->count;
    }
    // Later runs read nothing from the file: its pages are given back as soon as they are
    // copied, so that the weights are never in memory twice over.
    pool_->run(static_cast<std::int64_t>(copies.size()), [&](std::int64_t i) {
        const auto& c = copies[static_cast<std::size_t>(i)];
        std::copy_n(c.from, c.count, c.to);
        weights_->release(static_cast<std::size_t>(c.from - file) * sizeof(float),
                          static_cast<std::size_t>(c.count) * sizeof(float));
    });
    weights_->release(0, weights_->bytes().size());
}

// The steps of one embedding. The graph is a single chain, so a run holds one tensor at a time:
// element-wise steps change it in place, convolutions and products write the other buffer. The
// weights are fetched (and cached) on the calling thread before a layer is shared out.
class SFace::Run {
public:
    explicit Run(SFace& sface) : sface_(sface), pool_(*sface.pool_) {}

    float* current() { return sface_.tensors_[current_].data(); }

    void step(const SFacePlan::Step& s)
    {
        float* x = current();
        const std::int64_t n = s.from.size();
        switch (s.kind) {
        case Kind::sub: {
            const float p = sface_.param(s.weight)[0];
            std::for_each(x, x + n, [p](float& v) { v -= p; });
            return;
        }
        case Kind::mul: {
            const float p = sface_.param(s.weight)[0];
            std::for_each(x, x + n, [p](float& v) { v = p * v; });
            return;
        }
        case Kind::conv:
        case Kind::depthwise:
            convolve(s, x, other());
            break;
        case Kind::batchNorm: {
            const Finish finish(*this, s.from, {},
                                {{Kind::batchNorm, s.weight, s.bias, s.mean, s.var, s.epsilon}});
            finish(x, 0, s.from.c, 0, s.from.h * s.from.w);
            return;
        }
        case Kind::prelu: {
            const Finish finish(*this, s.from, {}, {{Kind::prelu, s.weight, {}, {}, {}, 0.0f}});
            finish(x, 0, s.from.c, 0, s.from.h * s.from.w);
            return;
        }
        case Kind::pass:
        case Kind::flatten:
            return;
        case Kind::gemm:
            multiply(s, x, other());
            break;
        }
        current_ = 1 - current_;
    }

private:
    // A layer's bias and epilogue, applied to any block of its output channels and positions.
    class Finish {
    public:
        Finish(Run& run, const SFacePlan::Shape& shape, const std::string& bias,
               const std::vector<SFacePlan::Epilogue>& epilogue)
            : plane_(shape.h * shape.w)
        {
            if (!bias.empty())
                bias_ = &run.sface_.param(bias);
            for (const auto& e : epilogue) {
                Op op{e.kind, &run.sface_.param(e.scale), nullptr, nullptr, nullptr, e.epsilon};
                if (e.kind == Kind::batchNorm) {
                    op.shift = &run.sface_.param(e.bias);
                    op.mean = &run.sface_.param(e.mean);
                    op.var = &run.sface_.param(e.var);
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
                if (bias_)
                    SFaceKernels::addScalar(v, n, (*bias_)[ch]);
                for (const auto& op : ops_) {
                    if (op.kind == Kind::prelu) {
                        SFaceKernels::prelu(
                            v, n, op.scale->size() == 1 ? (*op.scale)[0] : (*op.scale)[ch]);
                        continue;
                    }
                    const float s = (*op.scale)[ch] / std::sqrt((*op.var)[ch] + op.epsilon);
                    const float t = (*op.shift)[ch] - s * (*op.mean)[ch];
                    SFaceKernels::scaleShift(v, n, s, t);
                }
            }
        }

    private:
        struct Op {
            Kind kind;
            const Values *scale, *shift, *mean, *var;
            float epsilon;
        };
        std::int64_t plane_;
        const Values* bias_ = nullptr;
        std::vector<Op> ops_;
    };

    float* other() { return sface_.tensors_[1 - current_].data(); }

    void convolve(const SFacePlan::Step& s, const float* x, float* y)
    {
        const float* w = sface_.param(s.weight).data();
        const Finish finish(*this, s.to, s.bias, s.epilogue);
        const auto g = geometryOf(s);
        const std::int64_t n = s.to.h * s.to.w;
        const std::int64_t inPlane = s.from.h * s.from.w;
        if (s.kind == Kind::depthwise) {
            const std::int64_t perBlock = blocks(s.to.c, kChannelBlocks);
            pool_.run(blocks(s.to.c, perBlock), [&](std::int64_t b) {
                const std::int64_t c0 = b * perBlock, c1 = std::min(s.to.c, c0 + perBlock);
                SFaceKernels::depthwise(x + c0 * inPlane, w + c0 * s.kH * s.kW, c1 - c0, g,
                                        y + c0 * n);
                finish(y, c0, c1, 0, n);
            });
            return;
        }
        const std::int64_t perGroupOut = s.to.c / s.group;
        const std::int64_t k = s.perGroupIn * s.kH * s.kW;
        const std::int64_t rowTiles = blocks(perGroupOut, kTileRows);
        const std::int64_t columnTiles = blocks(n, kTileColumns);
        const std::int64_t tileColumns = blocks(n, columnTiles);
        float* columns = sface_.columns_.data();
        for (std::int64_t grp = 0; grp < s.group; ++grp) {
            const float* groupInput = x + grp * s.perGroupIn * inPlane;
            const float* b = groupInput;
            if (!s.planesAsColumns) {
                pool_.run(blocks(k, kColumnRowsBlock), [&](std::int64_t r) {
                    SFaceKernels::im2col(groupInput, g, r * kColumnRowsBlock,
                                         std::min(k, (r + 1) * kColumnRowsBlock), columns);
                });
                b = columns;
            }
            pool_.run(rowTiles * columnTiles, [&](std::int64_t tile) {
                const std::int64_t m0 = tile / columnTiles * kTileRows;
                const std::int64_t m1 = std::min(perGroupOut, m0 + kTileRows);
                const std::int64_t p0 = tile % columnTiles * tileColumns;
                const std::int64_t p1 = std::min(n, p0 + tileColumns);
                const std::int64_t out0 = grp * perGroupOut + m0;
                if (SFaceGemm::available())
                    SFaceGemm::multiply(w + out0 * k, k, b + p0, n, y + out0 * n + p0, n, m1 - m0,
                                        p1 - p0, k);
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

    void multiply(const SFacePlan::Step& s, const float* x, float* y)
    {
        const float* b = sface_.param(s.weight).data();
        const Values* bias = s.bias.empty() ? nullptr : &sface_.param(s.bias);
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
            if (bias)
                for (std::int64_t i = o0; i < o1; ++i)
                    y[i] += (*bias)[i];
        });
    }

    SFace& sface_;
    WorkPool& pool_;
    int current_ = 0;
};

std::optional<std::vector<float>> SFace::embed(const std::vector<float>& chw)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (chw.size() != kInputSize)
        return std::nullopt;
    if (!cacheFilled_) {
        fillCache();
        cacheFilled_ = true;
    }
    Run run(*this);
    std::copy(chw.begin(), chw.end(), run.current());
    for (const auto& step : plan_->steps)
        run.step(step);
    // The plan has checked that the chain ends in 128 values.
    std::vector<float> out(run.current(), run.current() + kEmbeddingSize);
    float sumOfSquares = 0.0f;
    for (float v : out)
        sumOfSquares += v * v;
    const float norm = std::sqrt(sumOfSquares);
    if (!(sumOfSquares > 0.0f) || !std::isfinite(norm))
        return std::nullopt;
    for (auto& v : out)
        v /= norm;
    return out;
}

float SFace::cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || a.size() != b.size())
        return -1.0f;
    float dot = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        dot += a[i] * b[i];
    return dot;
}

} // namespace kestran
