#include "facenet/sface.h"

#include "app/l10n.h"
#include "app/log.h"
#include "facenet/mapped_file.h"
#include "facenet/sface_kernels.h"
#include "facenet/sface_meta.h"
#include "facenet/sface_plan.h"
#include "platform/resources/resource_dirs.h"

#include <cblas.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestran {

static_assert(std::endian::native == std::endian::little, "sface.bin is read in place");

namespace {

using Kind = SFacePlan::Kind;

// "sface.json" of a real model is a few kilobytes; anything this large is not one.
constexpr std::uintmax_t kMaxMetaBytes = 64u << 20;

std::optional<std::string> readSmallFile(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxMetaBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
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

std::optional<std::filesystem::path> SFace::modelDir()
{
    std::error_code ec;
    const auto bundled = std::filesystem::path(resourceDir()) / "sface";
    if (std::filesystem::exists(bundled / "sface.json", ec))
        return bundled;
    if (const char* env = std::getenv("KESTRAN_SFACE_DIR"))
        return std::filesystem::path(env);
    return std::nullopt;
}

SFace* SFace::shared()
{
    static const std::unique_ptr<SFace> instance = [] {
        const auto dir = modelDir();
        return dir ? load(*dir, Log::write) : nullptr;
    }();
    return instance.get();
}

std::unique_ptr<SFace> SFace::load(const std::filesystem::path& dir, const LogSink& log)
{
    const auto text = readSmallFile(dir / "sface.json");
    auto weights = MappedFile::open(dir / "sface.bin");
    if (!text || !weights)
        return nullptr;
    std::string error;
    auto meta = decodeMeta(*text, error);
    if (!meta) {
        log(L("SFACE: модель не загружена — sface.json: %@", error));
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
    columns_.resize(static_cast<std::size_t>(plan_->largestColumns));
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

class SFace::Run {
public:
    explicit Run(SFace& sface) : sface_(sface) {}

    // A buffer of n values with unspecified content, from the spares when one is large enough.
    // Fresh allocations of several megabytes would cost more in page faults than the layer.
    std::vector<float> buffer(std::int64_t n)
    {
        auto& spare = sface_.spare_;
        const auto size = static_cast<std::size_t>(n);
        auto best = spare.end();
        for (auto it = spare.begin(); it != spare.end(); ++it)
            if (it->capacity() >= size &&
                (best == spare.end() || it->capacity() < best->capacity()))
                best = it;
        if (best == spare.end())
            return std::vector<float>(size);
        std::vector<float> v = std::move(*best);
        spare.erase(best);
        v.resize(size);
        return v;
    }

    void recycle(std::vector<float>&& v)
    {
        constexpr std::size_t kMaxSpares = 6;
        if (v.capacity() == 0)
            return;
        auto& spare = sface_.spare_;
        if (spare.size() >= kMaxSpares) {
            auto smallest = std::min_element(spare.begin(), spare.end(), [](auto& a, auto& b) {
                return a.capacity() < b.capacity();
            });
            if (smallest->capacity() >= v.capacity())
                return;
            spare.erase(smallest);
        }
        spare.push_back(std::move(v));
    }

    void applyEpilogue(const SFacePlan::Epilogue& e, T& y)
    {
        const std::int64_t plane = y.h * y.w;
        if (e.kind == Kind::prelu) {
            const auto& slope = sface_.param(e.scale);
            for (std::int64_t ch = 0; ch < y.c; ++ch)
                SFaceKernels::prelu(y.d.data() + ch * plane, plane,
                                    slope.size() == 1 ? slope[0] : slope[ch]);
            return;
        }
        const auto& scale = sface_.param(e.scale);
        const auto& shift = sface_.param(e.bias);
        const auto& mean = sface_.param(e.mean);
        const auto& var = sface_.param(e.var);
        for (std::int64_t ch = 0; ch < y.c; ++ch) {
            const float s = scale[ch] / std::sqrt(var[ch] + e.epsilon);
            const float t = shift[ch] - s * mean[ch];
            SFaceKernels::scaleShift(y.d.data() + ch * plane, plane, s, t);
        }
    }

    T convolve(const SFacePlan::Step& s, const T& x)
    {
        T y{s.to.c, s.to.h, s.to.w, buffer(s.to.size())};
        const auto& w = sface_.param(s.weight);
        const auto g = geometryOf(s);
        const std::int64_t n = s.to.h * s.to.w;
        if (s.kind == Kind::depthwise) {
            SFaceKernels::depthwise(x.d.data(), w.data(), s.to.c, g, y.d.data());
        } else {
            const std::int64_t perGroupOut = s.to.c / s.group;
            const std::int64_t k = s.perGroupIn * s.kH * s.kW;
            const std::int64_t inPlanes = s.from.h * s.from.w;
            for (std::int64_t grp = 0; grp < s.group; ++grp) {
                const float* groupInput = x.d.data() + grp * s.perGroupIn * inPlanes;
                const float* b = groupInput;
                if (!s.planesAsColumns) {
                    SFaceKernels::im2col(groupInput, s.perGroupIn, g, sface_.columns_.data());
                    b = sface_.columns_.data();
                }
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans,
                            static_cast<int>(perGroupOut), static_cast<int>(n), static_cast<int>(k),
                            1.0f, w.data() + grp * perGroupOut * k, static_cast<int>(k), b,
                            static_cast<int>(n), 0.0f, y.d.data() + grp * perGroupOut * n,
                            static_cast<int>(n));
            }
        }
        if (!s.bias.empty()) {
            const auto& bias = sface_.param(s.bias);
            for (std::int64_t ch = 0; ch < y.c; ++ch)
                SFaceKernels::addScalar(y.d.data() + ch * n, n, bias[ch]);
        }
        for (const auto& e : s.epilogue)
            applyEpilogue(e, y);
        return y;
    }

    T multiply(const SFacePlan::Step& s, const T& x)
    {
        const auto& b = sface_.param(s.weight);
        T y{s.to.c, 1, 1, std::vector<float>(static_cast<std::size_t>(s.to.c), 0.0f)};
        cblas_sgemv(CblasRowMajor, s.transB ? CblasNoTrans : CblasTrans, static_cast<int>(s.rows),
                    static_cast<int>(s.cols), 1.0f, b.data(), static_cast<int>(s.cols), x.d.data(),
                    1, 0.0f, y.d.data(), 1);
        if (!s.bias.empty()) {
            const auto& bias = sface_.param(s.bias);
            for (std::size_t i = 0; i < y.d.size(); ++i)
                y.d[i] += bias[i];
        }
        return y;
    }

    T runStep(const SFacePlan::Step& s, T& x)
    {
        switch (s.kind) {
        case Kind::sub: {
            const float p = sface_.param(s.weight)[0];
            for (auto& v : x.d)
                v -= p;
            return std::move(x);
        }
        case Kind::mul: {
            const float p = sface_.param(s.weight)[0];
            for (auto& v : x.d)
                v = p * v;
            return std::move(x);
        }
        case Kind::conv:
        case Kind::depthwise:
            return convolve(s, x);
        case Kind::batchNorm:
            applyEpilogue({Kind::batchNorm, s.weight, s.bias, s.mean, s.var, s.epsilon}, x);
            return std::move(x);
        case Kind::prelu:
            applyEpilogue({Kind::prelu, s.weight, {}, {}, {}, 0.0f}, x);
            return std::move(x);
        case Kind::pass:
            return std::move(x);
        case Kind::flatten:
            return T{s.to.c, 1, 1, std::move(x.d)};
        case Kind::gemm:
            return multiply(s, x);
        }
        return std::move(x);
    }

private:
    SFace& sface_;
};

std::optional<std::vector<float>> SFace::embed(const std::vector<float>& chw)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (chw.size() != kInputSize)
        return std::nullopt;
    // The environment of the run: tensor slots, filled and emptied as the chain goes on.
    Run run(*this);
    std::vector<std::optional<T>> env(static_cast<std::size_t>(plan_->slotCount));
    auto drop = [&](int slot) {
        if (env[slot])
            run.recycle(std::move(env[slot]->d));
        env[slot].reset();
    };
    T image{kInputChannels, kInputSide, kInputSide, run.buffer(kInputSize)};
    std::copy(chw.begin(), chw.end(), image.d.begin());
    env[plan_->inputSlot] = std::move(image);
    for (const auto& step : plan_->steps) {
        T x = std::move(*env[step.in]);
        env[step.in].reset();
        T y = run.runStep(step, x);
        run.recycle(std::move(x.d));
        if (step.out != step.in) {
            drop(step.out);
            env[step.out] = std::move(y);
        } else {
            run.recycle(std::move(y.d));
        }
        for (int slot : step.alsoCleared)
            drop(slot);
    }
    auto& out = env[plan_->outputSlot]->d;
    float sumOfSquares = 0.0f;
    for (float v : out)
        sumOfSquares += v * v;
    const float norm = std::sqrt(sumOfSquares);
    if (!(sumOfSquares > 0.0f) || !std::isfinite(norm))
        return std::nullopt;
    for (auto& v : out)
        v /= norm;
    return std::move(out);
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
