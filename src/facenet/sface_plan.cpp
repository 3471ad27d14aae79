#include "facenet/sface_plan.h"

#include "app/l10n.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace kestran {
namespace {

using Kind = SFacePlan::Kind;
using Shape = SFacePlan::Shape;
using Attrs = std::map<std::string, SFace::AttrValue>;

// Why a node cannot run; becomes the log line.
struct Rejection {
    std::string line;
};

std::optional<std::int64_t> checkedMul(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r) || r > SFacePlan::kMaxValues)
        return std::nullopt;
    return r;
}

std::optional<std::int64_t> boundedSize(std::int64_t c, std::int64_t h, std::int64_t w)
{
    auto ch = checkedMul(c, h);
    return ch ? checkedMul(*ch, w) : std::nullopt;
}

class Planner {
public:
    Planner(const SFace::Meta& meta, std::span<const float> weights)
        : meta_(meta), weights_(weights)
    {}

    SFacePlan run()
    {
        checkTensorsInFile();
        SFacePlan plan;
        plan.inputSlot = slotOf(meta_.input);
        shapes_[plan.inputSlot] =
            Shape{SFace::kInputChannels, SFace::kInputSide, SFace::kInputSide};
        std::int64_t largestTensor = shapes_[plan.inputSlot].size();
        for (std::size_t i = 0; i < meta_.nodes.size(); ++i) {
            index_ = i;
            plan.steps.push_back(stepFor(meta_.nodes[i]));
            const auto& step = plan.steps.back();
            for (const auto* name : {&step.weight, &step.bias, &step.mean, &step.var})
                if (!name->empty())
                    use(*name);
            shapes_[step.out] = step.to;
            shapes_.erase(step.in);
            largestTensor = std::max(largestTensor, step.to.size());
        }
        // A run holds its input and output tensor and one column matrix at a time.
        const std::int64_t working = 2 * largestTensor + largestColumns_;
        if (working > SFacePlan::kMaxWorkingValues)
            throw Rejection{modelLine(L("рабочей памяти нужно %@ чисел, больше предела %@", working,
                                        SFacePlan::kMaxWorkingValues))};
        auto found = slots_.find(meta_.output);
        auto shape = found == slots_.end() ? shapes_.end() : shapes_.find(found->second);
        if (shape == shapes_.end())
            throw Rejection{modelLine(L("выход «%@» не найден", meta_.output))};
        if (shape->second.size() != static_cast<std::int64_t>(SFace::kEmbeddingSize))
            throw Rejection{modelLine(
                L("выход «%@» из %@ чисел вместо 128", meta_.output, shape->second.size()))};
        plan.outputSlot = found->second;
        plan.slotCount = static_cast<int>(slots_.size());
        plan.largestColumns = largestColumns_;
        plan.largestTensor = largestTensor;
        return plan;
    }

private:
    static std::string modelLine(const std::string& why)
    {
        return L("SFACE: модель не загружена — %@", why);
    }

    [[noreturn]] void reject(const std::string& why) const
    {
        const auto& node = meta_.nodes[index_];
        throw Rejection{modelLine(L("узел %@ «%@»: %@", index_, node.op, why))};
    }

    void checkTensorsInFile() const
    {
        const auto fileValues = static_cast<std::int64_t>(weights_.size());
        for (const auto& [name, info] : meta_.tensors) {
            std::int64_t end = 0;
            if (info.offset < 0 || info.count < 0 ||
                __builtin_add_overflow(info.offset, info.count, &end) || end > fileValues)
                throw Rejection{modelLine(L("тензор «%@» выходит за файл весов", name))};
        }
    }

    // A weight tensor that a run reads: its values must be finite, and all of them together are
    // what the run's cache will hold.
    void use(const std::string& name)
    {
        if (!used_.insert(name).second)
            return;
        const auto v = values(name);
        if (!std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); }))
            reject(L("тензор «%@»: не конечные значения", name));
        usedValues_ += static_cast<std::int64_t>(v.size());
        if (usedValues_ > SFacePlan::kMaxWeightValues)
            reject(L("тензорам нужно %@ чисел, больше предела %@", usedValues_,
                     SFacePlan::kMaxWeightValues));
    }

    int slotOf(const std::string& name)
    {
        auto [it, added] = slots_.try_emplace(name, static_cast<int>(slots_.size()));
        return it->second;
    }

    const SFace::TensorInfo& tensor(const std::string& name) const
    {
        auto it = meta_.tensors.find(name);
        if (it == meta_.tensors.end())
            reject(L("нет тензора «%@»", name));
        return it->second;
    }

    std::span<const float> values(const std::string& name) const
    {
        const auto& info = tensor(name);
        return weights_.subspan(static_cast<std::size_t>(info.offset),
                                static_cast<std::size_t>(info.count));
    }

    void requireInputs(const SFace::Node& node, std::size_t count) const
    {
        if (node.in.size() < count)
            reject(L("мало входов"));
    }

    [[noreturn]] void unsupported(const std::string& attr) const
    {
        reject(L("атрибут %@ не поддерживается", attr));
    }

    std::int64_t number(const Attrs& attrs, const std::string& name, std::int64_t fallback) const
    {
        auto it = attrs.find(name);
        if (it == attrs.end())
            return fallback;
        const double v = it->second.num();
        if (!(v >= -0x1p63 && v < 0x1p63))
            unsupported(name);
        return static_cast<std::int64_t>(v);
    }

    std::vector<std::int64_t> list(const Attrs& attrs, const std::string& name,
                                   std::vector<std::int64_t> fallback, std::size_t needed) const
    {
        auto it = attrs.find(name);
        if (it == attrs.end())
            return fallback;
        auto values = it->second.list();
        if (!values || values->size() < needed)
            unsupported(name);
        return *values;
    }

    // A value the runtime applies to the whole tensor: every value of it must be the same.
    std::string uniformScalar(const SFace::Node& node)
    {
        requireInputs(node, 2);
        use(node.in[1]);
        auto v = values(node.in[1]);
        if (v.empty())
            reject(L("пустой тензор «%@»", node.in[1]));
        if (std::any_of(v.begin(), v.end(), [&](float f) { return f != v[0]; }))
            reject(L("поканальные значения не поддерживаются"));
        return node.in[1];
    }

    // Optional bias: a name that is given must exist; one of another length is ignored.
    std::string fittingBias(const SFace::Node& node, std::int64_t length) const
    {
        if (node.in.size() < 3 || node.in[2].empty())
            return {};
        return length > 0 && tensor(node.in[2]).count == length ? node.in[2] : std::string{};
    }

    SFacePlan::Step stepFor(const SFace::Node& node)
    {
        if (node.in.empty() || node.out.empty() || node.in[0].empty() || node.out[0].empty())
            reject(L("нет имени входа или выхода"));
        auto inSlot = slots_.find(node.in[0]);
        if (inSlot == slots_.end() || !shapes_.count(inSlot->second))
            reject(L("нет входа «%@»", node.in[0]));
        SFacePlan::Step step;
        step.in = inSlot->second;
        step.from = shapes_.at(step.in);
        step.to = step.from;
        const auto& op = node.op;
        if (op == "Sub" || op == "Mul") {
            step.kind = op == "Sub" ? Kind::sub : Kind::mul;
            step.weight = uniformScalar(node);
        } else if (op == "Conv") {
            planConv(node, step);
        } else if (op == "BatchNormalization") {
            planBatchNorm(node, step);
        } else if (op == "PRelu") {
            requireInputs(node, 2);
            const auto n = tensor(node.in[1]).count;
            if (n != 1 && n != step.from.c)
                reject(L("размеры не сходятся"));
            step.kind = Kind::prelu;
            step.weight = node.in[1];
        } else if (op == "Dropout") {
            step.kind = Kind::pass;
        } else if (op == "Flatten") {
            const auto axis = number(node.attrs, "axis", 1);
            if (axis != 0 && axis != 1)
                unsupported("axis");
            step.kind = Kind::flatten;
            step.to = Shape{step.from.size(), 1, 1};
        } else if (op == "Gemm") {
            planGemm(node, step);
        } else {
            throw Rejection{L("SFACE: неизвестный слой %@", op)};
        }
        step.out = slotOf(node.out[0]);
        return step;
    }

    void planConv(const SFace::Node& node, SFacePlan::Step& step)
    {
        requireInputs(node, 2);
        const auto& weight = tensor(node.in[1]);
        const auto& dims = weight.dims;
        if (dims.size() < 2)
            reject(L("размеры не сходятся"));
        if (node.attrs.count("auto_pad"))
            unsupported("auto_pad");
        for (auto d : list(node.attrs, "dilations", {1, 1}, 2))
            if (d != 1)
                unsupported("dilations");
        const std::int64_t outChannels = dims[0];
        const std::int64_t perGroupIn = dims[1];
        const std::int64_t group = number(node.attrs, "group", 1);
        if (group < 1)
            unsupported("group");
        std::vector<std::int64_t> kernelFallback;
        if (!node.attrs.count("kernel_shape")) {
            if (dims.size() < 4)
                reject(L("размеры не сходятся"));
            kernelFallback = {dims[2], dims[3]};
        }
        const auto kernel = list(node.attrs, "kernel_shape", kernelFallback, 2);
        const auto strides = list(node.attrs, "strides", {1, 1}, 2);
        const auto pads = list(node.attrs, "pads", {0, 0, 0, 0}, 4);
        const auto kH = kernel[0], kW = kernel[1];
        if (kH < 1 || kW < 1 || (dims.size() >= 4 && (dims[2] != kH || dims[3] != kW)))
            unsupported("kernel_shape");
        if (strides[0] < 1 || strides[1] < 1)
            unsupported("strides");
        for (std::size_t i = 0; i < 4; ++i)
            if (pads[i] < 0 || pads[i] > SFacePlan::kMaxValues)
                unsupported("pads");
        const auto& x = step.from;
        if (outChannels < 1 || perGroupIn < 1 || outChannels % group != 0 ||
            checkedMul(group, perGroupIn) != x.c)
            reject(L("размеры не сходятся"));
        const auto perFilter = boundedSize(perGroupIn, kH, kW);
        const auto weightValues = perFilter ? checkedMul(*perFilter, outChannels) : std::nullopt;
        if (!weightValues || *weightValues != weight.count)
            reject(L("размеры не сходятся"));
        // Input sides and pads are each below 2^26, so these sums cannot overflow.
        const auto spanH = x.h + pads[0] + pads[2], spanW = x.w + pads[1] + pads[3];
        if (spanH < kH || spanW < kW)
            reject(L("ядро больше входа"));
        const auto oh = (spanH - kH) / strides[0] + 1, ow = (spanW - kW) / strides[1] + 1;
        if (!boundedSize(outChannels, oh, ow))
            reject(L("размеры не сходятся"));
        step.to = Shape{outChannels, oh, ow};
        step.group = group;
        step.perGroupIn = perGroupIn;
        step.kH = kH;
        step.kW = kW;
        step.sH = strides[0];
        step.sW = strides[1];
        step.padTop = pads[0];
        step.padLeft = pads[1];
        step.weight = node.in[1];
        step.bias = fittingBias(node, outChannels);
        const bool depthwise = x.c == group && perGroupIn == 1 && outChannels == group;
        if (depthwise) {
            step.kind = Kind::depthwise;
            return;
        }
        step.kind = Kind::conv;
        const bool exactLists = (!node.attrs.count("strides") || strides.size() == 2) &&
                                (!node.attrs.count("pads") || pads.size() == 4);
        step.planesAsColumns =
            kH == 1 && kW == 1 && strides[0] == 1 && strides[1] == 1 &&
            std::all_of(pads.begin(), pads.begin() + 4, [](std::int64_t p) { return p == 0; }) &&
            exactLists;
        if (!step.planesAsColumns) {
            const auto columns = boundedSize(*perFilter, oh, ow);
            if (!columns)
                reject(L("размеры не сходятся"));
            largestColumns_ = std::max(largestColumns_, *columns);
        }
    }

    void planBatchNorm(const SFace::Node& node, SFacePlan::Step& step) const
    {
        requireInputs(node, 5);
        for (std::size_t i = 1; i <= 4; ++i)
            if (tensor(node.in[i]).count != step.from.c)
                reject(L("размеры не сходятся"));
        if (number(node.attrs, "training_mode", 0) != 0)
            unsupported("training_mode");
        if (number(node.attrs, "spatial", 1) != 1)
            unsupported("spatial");
        step.kind = Kind::batchNorm;
        step.weight = node.in[1];
        step.bias = node.in[2];
        step.mean = node.in[3];
        step.var = node.in[4];
        auto eps = node.attrs.find("epsilon");
        step.epsilon = eps == node.attrs.end() ? 1e-5f : static_cast<float>(eps->second.num());
    }

    void planGemm(const SFace::Node& node, SFacePlan::Step& step) const
    {
        requireInputs(node, 2);
        const auto& weight = tensor(node.in[1]);
        const auto& dims = weight.dims;
        constexpr auto int32Max = std::numeric_limits<std::int32_t>::max();
        if (dims.size() < 2 || dims[0] < 1 || dims[1] < 1 || dims[0] > int32Max ||
            dims[1] > int32Max)
            reject(L("размеры не сходятся"));
        auto hasDefault = [&](const char* name, double value) {
            auto it = node.attrs.find(name);
            return it == node.attrs.end() || it->second.num() == value;
        };
        if (!hasDefault("alpha", 1.0))
            unsupported("alpha");
        if (!hasDefault("beta", 1.0))
            unsupported("beta");
        if (!hasDefault("transA", 0.0))
            unsupported("transA");
        const auto transB = number(node.attrs, "transB", 0);
        if (transB != 0 && transB != 1)
            unsupported("transB");
        const auto product = checkedMul(dims[0], dims[1]);
        if (!product || *product != weight.count)
            reject(L("размеры не сходятся"));
        step.kind = Kind::gemm;
        step.transB = transB == 1;
        step.rows = dims[0];
        step.cols = dims[1];
        const auto inLength = step.transB ? dims[1] : dims[0];
        const auto outLength = step.transB ? dims[0] : dims[1];
        if (step.from.size() != inLength)
            reject(L("размеры не сходятся"));
        step.weight = node.in[1];
        step.bias = fittingBias(node, outLength);
        step.to = Shape{outLength, 1, 1};
    }

    const SFace::Meta& meta_;
    std::span<const float> weights_;
    std::map<std::string, int> slots_;
    std::map<int, Shape> shapes_; // slots that hold a tensor at this point of the run
    std::size_t index_ = 0;
    std::int64_t largestColumns_ = 0;
    std::set<std::string> used_;
    std::int64_t usedValues_ = 0;
};

// A convolution whose output goes straight into a batch normalisation and/or PReLU takes them
// as its epilogue. Only the very next steps, and only when no name is reused.
void fuseEpilogues(SFacePlan& plan)
{
    std::vector<SFacePlan::Step> fused;
    for (auto& step : plan.steps) {
        auto* last = fused.empty() ? nullptr : &fused.back();
        const bool convBefore =
            last && (last->kind == Kind::conv || last->kind == Kind::depthwise) &&
            last->out == step.in && step.in != step.out && last->in != last->out &&
            std::find(last->alsoCleared.begin(), last->alsoCleared.end(), step.out) ==
                last->alsoCleared.end() &&
            step.out != last->in;
        if (convBefore && (step.kind == Kind::batchNorm || step.kind == Kind::prelu)) {
            SFacePlan::Epilogue e;
            e.kind = step.kind;
            e.scale = step.weight;
            e.bias = step.bias;
            e.mean = step.mean;
            e.var = step.var;
            e.epsilon = step.epsilon;
            last->epilogue.push_back(std::move(e));
            last->alsoCleared.push_back(last->out);
            last->out = step.out;
            continue;
        }
        fused.push_back(std::move(step));
    }
    plan.steps = std::move(fused);
}

} // namespace

std::int64_t weightExtent(const SFace::Meta& meta)
{
    std::int64_t extent = 0;
    for (const auto& [name, info] : meta.tensors) {
        std::int64_t end = 0;
        if (info.offset >= 0 && info.count >= 0 &&
            !__builtin_add_overflow(info.offset, info.count, &end))
            extent = std::max(extent, end);
    }
    return extent;
}

std::variant<SFacePlan, std::string> planModel(const SFace::Meta& meta,
                                               std::span<const float> weights)
{
    try {
        auto plan = Planner(meta, weights).run();
        fuseEpilogues(plan);
        return plan;
    } catch (const Rejection& r) {
        return r.line;
    }
}

} // namespace kestran
