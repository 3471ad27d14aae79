#include "facenet/sface.h"

#include "app/l10n.h"
#include "facenet/mapped_file.h"
#include "facenet/regular_file.h"
#include "facenet/sface_kernels.h"
#include "facenet/sface_meta.h"
#include "facenet/sface_plan.h"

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
    : meta_(std::move(meta)), weights_(std::move(weights)), plan_(std::move(plan))
{
    // The products of a face embedder are small: OpenBLAS's worker threads gain little on an idle
    // machine (measured: 20.7 ms on one thread, 18.0 ms on four) and cost many times that when the
    // cores are busy (41 ms on two, 220 ms on eight), so they run on the caller's thread. This
    // application has no other user of OpenBLAS.
    openblas_set_num_threads(1);
    // The whole working memory of a run, bounded by the plan: two tensors and a column matrix.
    columns_.resize(static_cast<std::size_t>(plan_->largestColumns));
    for (auto& b : tensors_)
        b.resize(static_cast<std::size_t>(plan_->largestTensor));
}

SFace::~SFace() = default;

const std::vector<float>& SFace::param(const std::string& name)
{
    if (auto it = cache_.find(name); it != cache_.end())
        return it->second;
    // The plan only names tensors that exist and lie inside the file.
    const auto& info = meta_.tensors.at(name);
    const auto* first = reinterpret_cast<const float*>(weights_->bytes().data()) + info.offset;
    return cache_.emplace(name, std::vector<float>(first, first + info.count)).first->second;
}

// The steps of one embedding. The graph is a single chain, so a run holds one tensor at a time:
// element-wise steps change it in place, convolutions and products write the other buffer.
class SFace::Run {
public:
    explicit Run(SFace& sface) : sface_(sface) {}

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
        case Kind::batchNorm:
            applyEpilogue({Kind::batchNorm, s.weight, s.bias, s.mean, s.var, s.epsilon}, s.from, x);
            return;
        case Kind::prelu:
            applyEpilogue({Kind::prelu, s.weight, {}, {}, {}, 0.0f}, s.from, x);
            return;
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
    float* other() { return sface_.tensors_[1 - current_].data(); }

    void applyEpilogue(const SFacePlan::Epilogue& e, const SFacePlan::Shape& shape, float* y)
    {
        const std::int64_t plane = shape.h * shape.w;
        if (e.kind == Kind::prelu) {
            const auto& slope = sface_.param(e.scale);
            for (std::int64_t ch = 0; ch < shape.c; ++ch)
                SFaceKernels::prelu(y + ch * plane, plane,
                                    slope.size() == 1 ? slope[0] : slope[ch]);
            return;
        }
        const auto& scale = sface_.param(e.scale);
        const auto& shift = sface_.param(e.bias);
        const auto& mean = sface_.param(e.mean);
        const auto& var = sface_.param(e.var);
        for (std::int64_t ch = 0; ch < shape.c; ++ch) {
            const float s = scale[ch] / std::sqrt(var[ch] + e.epsilon);
            const float t = shift[ch] - s * mean[ch];
            SFaceKernels::scaleShift(y + ch * plane, plane, s, t);
        }
    }

    void convolve(const SFacePlan::Step& s, const float* x, float* y)
    {
        const auto& w = sface_.param(s.weight);
        const auto g = geometryOf(s);
        const std::int64_t n = s.to.h * s.to.w;
        if (s.kind == Kind::depthwise) {
            SFaceKernels::depthwise(x, w.data(), s.to.c, g, y);
        } else {
            const std::int64_t perGroupOut = s.to.c / s.group;
            const std::int64_t k = s.perGroupIn * s.kH * s.kW;
            const std::int64_t inPlanes = s.from.h * s.from.w;
            for (std::int64_t grp = 0; grp < s.group; ++grp) {
                const float* groupInput = x + grp * s.perGroupIn * inPlanes;
                const float* b = groupInput;
                if (!s.planesAsColumns) {
                    SFaceKernels::im2col(groupInput, s.perGroupIn, g, sface_.columns_.data());
                    b = sface_.columns_.data();
                }
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans,
                            static_cast<int>(perGroupOut), static_cast<int>(n), static_cast<int>(k),
                            1.0f, w.data() + grp * perGroupOut * k, static_cast<int>(k), b,
                            static_cast<int>(n), 0.0f, y + grp * perGroupOut * n,
                            static_cast<int>(n));
            }
        }
        if (!s.bias.empty()) {
            const auto& bias = sface_.param(s.bias);
            for (std::int64_t ch = 0; ch < s.to.c; ++ch)
                SFaceKernels::addScalar(y + ch * n, n, bias[ch]);
        }
        for (const auto& e : s.epilogue)
            applyEpilogue(e, s.to, y);
    }

    void multiply(const SFacePlan::Step& s, const float* x, float* y)
    {
        const auto& b = sface_.param(s.weight);
        cblas_sgemv(CblasRowMajor, s.transB ? CblasNoTrans : CblasTrans, static_cast<int>(s.rows),
                    static_cast<int>(s.cols), 1.0f, b.data(), static_cast<int>(s.cols), x, 1, 0.0f,
                    y, 1);
        if (!s.bias.empty()) {
            const auto& bias = sface_.param(s.bias);
            for (std::int64_t i = 0; i < s.to.c; ++i)
                y[i] += bias[i];
        }
    }

    SFace& sface_;
    int current_ = 0;
};

std::optional<std::vector<float>> SFace::embed(const std::vector<float>& chw)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (chw.size() != kInputSize)
        return std::nullopt;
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
