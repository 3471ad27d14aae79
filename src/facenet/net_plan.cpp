#include "facenet/net_plan.h"

#include "app/l10n.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace kestran {
namespace {

using Kind = NetPlan::Kind;
using Shape = NetPlan::Shape;
using Attrs = std::map<std::string, NetGraph::AttrValue>;

std::optional<std::int64_t> checkedMul(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r) || r > NetPlan::kMaxValues)
        return std::nullopt;
    return r;
}

std::optional<std::int64_t> boundedSize(std::int64_t c, std::int64_t h, std::int64_t w)
{
    auto ch = checkedMul(c, h);
    return ch ? checkedMul(*ch, w) : std::nullopt;
}

bool inPlace(Kind k)
{
    switch (k) {
    case Kind::sub:
    case Kind::mul:
    case Kind::batchNorm:
    case Kind::prelu:
    case Kind::relu:
    case Kind::pass:
    case Kind::flatten:
    case Kind::add:
        return true;
    default:
        return false;
    }
}

// A step before buffers are given out: its data inputs and result are values of the run.
struct Draft {
    NetPlan::Step step;
    int in = 0;
    int second = -1;
    int out = 0;
};

class Planner {
public:
    Planner(const NetGraph& graph, Shape input, std::int64_t outputSize, std::int64_t fileValues)
        : graph_(graph), input_(input), outputSize_(outputSize), fileValues_(fileValues)
    {}

    NetPlan run()
    {
        checkTensorsInFile();
        define(graph_.input, input_);
        std::vector<Draft> drafts;
        for (std::size_t i = 0; i < graph_.nodes.size(); ++i) {
            index_ = i;
            drafts.push_back(draftFor(graph_.nodes[i]));
        }
        auto found = names_.find(graph_.output);
        if (found == names_.end())
            throw NetRejection{L("выход «%@» не найден", graph_.output), {}};
        const int output = found->second;
        fuseEpilogues(drafts, output);
        auto plan = assignBuffers(drafts, output);
        const auto outShape = shapes_[static_cast<std::size_t>(output)];
        if (outShape.size() != outputSize_)
            throw NetRejection{L("выход «%@»: число значений %@ вместо %@", graph_.output,
                                 outShape.size(), outputSize_),
                               {}};
        return plan;
    }

private:
    [[noreturn]] void reject(const std::string& why) const
    {
        const auto& node = graph_.nodes[index_];
        throw NetRejection{L("узел %@ «%@»: %@", index_, node.op, why), {}};
    }

    void checkTensorsInFile() const
    {
        for (const auto& [name, info] : graph_.tensors) {
            std::int64_t end = 0;
            if (info.offset < 0 || info.count < 0 ||
                __builtin_add_overflow(info.offset, info.count, &end) || end > fileValues_)
                throw NetRejection{L("тензор «%@» выходит за файл весов", name), {}};
        }
    }

    int define(const std::string& name, Shape shape)
    {
        const int value = static_cast<int>(shapes_.size());
        if (!names_.emplace(name, value).second)
            reject(L("имя «%@» уже занято", name));
        shapes_.push_back(shape);
        return value;
    }

    // A weight tensor that a run reads; all of them together are what the run's cache holds.
    void use(const std::string& name)
    {
        if (name.empty() || !used_.insert(name).second)
            return;
        usedValues_ += tensor(name).count;
        weights_.push_back(name);
        if (usedValues_ > NetPlan::kMaxWeightValues)
            reject(L("тензорам нужно значений: %@, больше предела %@", usedValues_,
                     NetPlan::kMaxWeightValues));
    }

    const NetGraph::TensorInfo& tensor(const std::string& name) const
    {
        auto it = graph_.tensors.find(name);
        if (it == graph_.tensors.end())
            reject(L("нет тензора «%@»", name));
        return it->second;
    }

    int dataInput(const std::string& name) const
    {
        auto it = names_.find(name);
        if (name.empty() || it == names_.end())
            reject(L("нет входа «%@»", name));
        return it->second;
    }

    void requireInputs(const NetGraph::Node& node, std::size_t count) const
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

    void onlyDefault(const Attrs& attrs, const char* name, std::int64_t value) const
    {
        if (number(attrs, name, value) != value)
            unsupported(name);
    }

    // A value per channel, or one for all of them.
    std::string channelValues(const NetGraph::Node& node, std::int64_t channels)
    {
        requireInputs(node, 2);
        const auto count = tensor(node.in[1]).count;
        if (count == 0)
            reject(L("пустой тензор «%@»", node.in[1]));
        if (count != 1 && count != channels)
            reject(L("размеры не сходятся"));
        return node.in[1];
    }

    // Optional bias: a name that is given must exist; one of another length is ignored.
    std::string fittingBias(const NetGraph::Node& node, std::int64_t length) const
    {
        if (node.in.size() < 3 || node.in[2].empty())
            return {};
        return length > 0 && tensor(node.in[2]).count == length ? node.in[2] : std::string{};
    }

    Draft draftFor(const NetGraph::Node& node)
    {
        if (node.in.empty() || node.out.empty() || node.in[0].empty() || node.out[0].empty())
            reject(L("нет имени входа или выхода"));
        Draft d;
        d.in = dataInput(node.in[0]);
        auto& step = d.step;
        step.from = shapes_[static_cast<std::size_t>(d.in)];
        step.to = step.from;
        const auto& op = node.op;
        if (op == "Sub" || op == "Mul") {
            step.kind = op == "Sub" ? Kind::sub : Kind::mul;
            step.weight = channelValues(node, step.from.c);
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
        } else if (op == "Relu") {
            step.kind = Kind::relu;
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
        } else if (op == "Add") {
            requireInputs(node, 2);
            d.second = dataInput(node.in[1]);
            if (shapes_[static_cast<std::size_t>(d.second)] != step.from)
                reject(L("размеры не сходятся"));
            step.kind = Kind::add;
        } else if (op == "MaxPool" || op == "AveragePool") {
            planPool(node, step, op == "MaxPool" ? Kind::maxPool : Kind::averagePool);
        } else if (op == "GlobalAveragePool") {
            step.kind = Kind::globalAveragePool;
            step.to = Shape{step.from.c, 1, 1};
        } else if (op == "Pad") {
            planPad(node, step);
        } else {
            throw NetRejection{{}, op};
        }
        for (const auto* name : {&step.weight, &step.bias, &step.mean, &step.var})
            use(*name);
        d.out = define(node.out[0], step.to);
        return d;
    }

    struct Window {
        std::int64_t kH, kW, sH, sW;
        std::vector<std::int64_t> pads;
    };

    // Kernel, strides and pads of a convolution or a pool over `x`, and the output side.
    Window window(const NetGraph::Node& node, std::vector<std::int64_t> kernelFallback) const
    {
        if (node.attrs.count("auto_pad"))
            unsupported("auto_pad");
        for (auto d : list(node.attrs, "dilations", {1, 1}, 2))
            if (d != 1)
                unsupported("dilations");
        const auto kernel = list(node.attrs, "kernel_shape", std::move(kernelFallback), 2);
        const auto strides = list(node.attrs, "strides", {1, 1}, 2);
        const auto pads = list(node.attrs, "pads", {0, 0, 0, 0}, 4);
        if (kernel.size() < 2 || kernel[0] < 1 || kernel[1] < 1)
            unsupported("kernel_shape");
        if (strides[0] < 1 || strides[1] < 1)
            unsupported("strides");
        for (std::size_t i = 0; i < 4; ++i)
            if (pads[i] < 0 || pads[i] > NetPlan::kMaxValues)
                unsupported("pads");
        return {kernel[0], kernel[1], strides[0], strides[1], pads};
    }

    // The window over `x` into `step`, with the output shape of `channels` it gives; rejects a
    // kernel that does not fit.
    void placeWindow(const Shape& x, const Window& win, std::int64_t channels,
                     NetPlan::Step& step) const
    {
        // Input sides and pads are each below 2^26, so these sums cannot overflow.
        const auto spanH = x.h + win.pads[0] + win.pads[2], spanW = x.w + win.pads[1] + win.pads[3];
        if (spanH < win.kH || spanW < win.kW)
            reject(L("ядро больше входа"));
        const auto oh = (spanH - win.kH) / win.sH + 1, ow = (spanW - win.kW) / win.sW + 1;
        if (!boundedSize(channels, oh, ow))
            reject(L("размеры не сходятся"));
        step.to = Shape{channels, oh, ow};
        step.kH = win.kH;
        step.kW = win.kW;
        step.sH = win.sH;
        step.sW = win.sW;
        step.padTop = win.pads[0];
        step.padLeft = win.pads[1];
    }

    void planConv(const NetGraph::Node& node, NetPlan::Step& step)
    {
        requireInputs(node, 2);
        const auto& weight = tensor(node.in[1]);
        const auto& dims = weight.dims;
        if (dims.size() < 2)
            reject(L("размеры не сходятся"));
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
        const auto win = window(node, kernelFallback);
        if (dims.size() >= 4 && (dims[2] != win.kH || dims[3] != win.kW))
            unsupported("kernel_shape");
        const auto& x = step.from;
        if (outChannels < 1 || perGroupIn < 1 || outChannels % group != 0 ||
            checkedMul(group, perGroupIn) != x.c)
            reject(L("размеры не сходятся"));
        const auto perFilter = boundedSize(perGroupIn, win.kH, win.kW);
        const auto weightValues = perFilter ? checkedMul(*perFilter, outChannels) : std::nullopt;
        if (!weightValues || *weightValues != weight.count)
            reject(L("размеры не сходятся"));
        placeWindow(x, win, outChannels, step);
        step.group = group;
        step.perGroupIn = perGroupIn;
        step.weight = node.in[1];
        step.bias = fittingBias(node, outChannels);
        const bool depthwise = x.c == group && perGroupIn == 1 && outChannels == group;
        if (depthwise) {
            step.kind = Kind::depthwise;
            return;
        }
        step.kind = Kind::conv;
        const auto strides = node.attrs.find("strides"), pads = node.attrs.find("pads");
        const bool exactLists =
            (strides == node.attrs.end() || strides->second.list()->size() == 2) &&
            (pads == node.attrs.end() || pads->second.list()->size() == 4);
        step.planesAsColumns = win.kH == 1 && win.kW == 1 && win.sH == 1 && win.sW == 1 &&
                               std::all_of(win.pads.begin(), win.pads.begin() + 4,
                                           [](std::int64_t p) { return p == 0; }) &&
                               exactLists;
        if (!step.planesAsColumns) {
            const auto columns = boundedSize(*perFilter, step.to.h, step.to.w);
            if (!columns)
                reject(L("размеры не сходятся"));
            largestColumns_ = std::max(largestColumns_, *columns);
        }
    }

    void planPool(const NetGraph::Node& node, NetPlan::Step& step, Kind kind) const
    {
        if (!node.attrs.count("kernel_shape"))
            reject(L("нет атрибута «%@»", "kernel_shape"));
        onlyDefault(node.attrs, "ceil_mode", 0);
        if (kind == Kind::maxPool)
            onlyDefault(node.attrs, "storage_order", 0);
        const auto countPadding = number(node.attrs, "count_include_pad", 0);
        if (kind == Kind::averagePool && countPadding != 0 && countPadding != 1)
            unsupported("count_include_pad");
        const auto win = window(node, {});
        // Every window then holds at least one value of the input.
        if (win.pads[0] >= win.kH || win.pads[2] >= win.kH || win.pads[1] >= win.kW ||
            win.pads[3] >= win.kW)
            unsupported("pads");
        placeWindow(step.from, win, step.from.c, step);
        step.kind = kind;
        step.countPadding = countPadding == 1;
    }

    void planPad(const NetGraph::Node& node, NetPlan::Step& step) const
    {
        if (node.attrs.count("mode"))
            unsupported("mode");
        const auto pads = list(node.attrs, "pads", {}, 8);
        if (pads.size() != 8 || pads[0] != 0 || pads[4] != 0)
            unsupported("pads");
        for (auto p : pads)
            if (p < 0 || p > NetPlan::kMaxValues)
                unsupported("pads");
        const auto value = node.attrs.find("value");
        step.padValue = value == node.attrs.end() ? 0.0f : static_cast<float>(value->second.num());
        if (!std::isfinite(step.padValue))
            unsupported("value");
        const auto& x = step.from;
        // Sides and pads are each below 2^26, so these sums cannot overflow.
        const Shape to{x.c + pads[1] + pads[5], x.h + pads[2] + pads[6], x.w + pads[3] + pads[7]};
        if (!boundedSize(to.c, to.h, to.w))
            reject(L("размеры не сходятся"));
        for (int i = 0; i < 3; ++i) {
            step.before[i] = pads[static_cast<std::size_t>(1 + i)];
            step.after[i] = pads[static_cast<std::size_t>(5 + i)];
        }
        step.kind = Kind::pad;
        step.to = to;
    }

    void planBatchNorm(const NetGraph::Node& node, NetPlan::Step& step) const
    {
        requireInputs(node, 5);
        for (std::size_t i = 1; i <= 4; ++i)
            if (tensor(node.in[i]).count != step.from.c)
                reject(L("размеры не сходятся"));
        onlyDefault(node.attrs, "training_mode", 0);
        onlyDefault(node.attrs, "spatial", 1);
        step.kind = Kind::batchNorm;
        step.weight = node.in[1];
        step.bias = node.in[2];
        step.mean = node.in[3];
        step.var = node.in[4];
        auto eps = node.attrs.find("epsilon");
        step.epsilon = eps == node.attrs.end() ? 1e-5f : static_cast<float>(eps->second.num());
    }

    void planGemm(const NetGraph::Node& node, NetPlan::Step& step) const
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

    // The last step that reads each value; the output is read after the last step.
    std::vector<int> lastUses(const std::vector<Draft>& drafts, int output) const
    {
        std::vector<int> last(shapes_.size(), -1);
        for (std::size_t i = 0; i < drafts.size(); ++i) {
            last[static_cast<std::size_t>(drafts[i].in)] = static_cast<int>(i);
            if (drafts[i].second >= 0)
                last[static_cast<std::size_t>(drafts[i].second)] = static_cast<int>(i);
        }
        last[static_cast<std::size_t>(output)] = static_cast<int>(drafts.size());
        return last;
    }

    // A convolution whose result only the next step reads, a batch normalisation, PReLU or ReLU,
    // takes that step as its epilogue.
    void fuseEpilogues(std::vector<Draft>& drafts, int output) const
    {
        const auto last = lastUses(drafts, output);
        std::vector<Draft> fused;
        for (std::size_t i = 0; i < drafts.size(); ++i) {
            auto& d = drafts[i];
            auto* conv = fused.empty() ? nullptr : &fused.back();
            const bool fits =
                conv && (conv->step.kind == Kind::conv || conv->step.kind == Kind::depthwise) &&
                (d.step.kind == Kind::batchNorm || d.step.kind == Kind::prelu ||
                 d.step.kind == Kind::relu) &&
                d.in == conv->out && last[static_cast<std::size_t>(conv->out)] == int(i);
            if (fits) {
                NetPlan::Epilogue e;
                e.kind = d.step.kind;
                e.scale = d.step.weight;
                e.bias = d.step.bias;
                e.mean = d.step.mean;
                e.var = d.step.var;
                e.epsilon = d.step.epsilon;
                conv->step.epilogue.push_back(std::move(e));
                conv->out = d.out;
                continue;
            }
            fused.push_back(std::move(d));
        }
        drafts = std::move(fused);
    }

    NetPlan assignBuffers(std::vector<Draft>& drafts, int output)
    {
        const auto last = lastUses(drafts, output);
        std::vector<int> bufferOf(shapes_.size(), -1);
        std::vector<int> free;
        int count = 0;
        auto take = [&] {
            if (free.empty())
                return count++;
            const int b = free.back();
            free.pop_back();
            return b;
        };
        NetPlan plan;
        plan.input = input_;
        plan.inputBuffer = bufferOf[0] = take();
        std::int64_t largest = input_.size();
        for (std::size_t i = 0; i < drafts.size(); ++i) {
            auto& d = drafts[i];
            auto& step = d.step;
            const auto dies = [&](int value) {
                return last[static_cast<std::size_t>(value)] == int(i);
            };
            step.in = bufferOf[static_cast<std::size_t>(d.in)];
            step.second = d.second >= 0 ? bufferOf[static_cast<std::size_t>(d.second)] : -1;
            int out = -1;
            if (inPlace(step.kind) && dies(d.in))
                out = step.in;
            else if (step.kind == Kind::add && dies(d.second))
                out = step.second;
            if (out < 0)
                out = take();
            step.out = out;
            bufferOf[static_cast<std::size_t>(d.out)] = out;
            for (int value : {d.in, d.second})
                if (value >= 0 && dies(value) && bufferOf[static_cast<std::size_t>(value)] != out &&
                    std::find(free.begin(), free.end(),
                              bufferOf[static_cast<std::size_t>(value)]) == free.end())
                    free.push_back(bufferOf[static_cast<std::size_t>(value)]);
            // A result that nothing reads is given back at once.
            if (last[static_cast<std::size_t>(d.out)] < 0)
                free.push_back(out);
            largest = std::max(largest, step.to.size());
            plan.steps.push_back(std::move(step));
        }
        plan.outputBuffer = bufferOf[static_cast<std::size_t>(output)];
        plan.outputSize = outputSize_;
        plan.buffers = count;
        plan.largestTensor = largest;
        plan.largestColumns = largestColumns_;
        plan.weights = weights_;
        // Each term is bounded by 2^26, so the sum cannot overflow.
        const std::int64_t working = std::int64_t{count} * largest + largestColumns_;
        if (working > NetPlan::kMaxWorkingValues)
            throw NetRejection{L("рабочей памяти нужно значений: %@, больше предела %@", working,
                                 NetPlan::kMaxWorkingValues),
                               {}};
        return plan;
    }

    const NetGraph& graph_;
    const Shape input_;
    const std::int64_t outputSize_;
    const std::int64_t fileValues_;
    std::map<std::string, int> names_; // tensor name → value of the run
    std::vector<Shape> shapes_;        // by value
    std::size_t index_ = 0;
    std::int64_t largestColumns_ = 0;
    std::set<std::string> used_;
    std::vector<std::string> weights_;
    std::int64_t usedValues_ = 0;
};

} // namespace

std::int64_t weightExtent(const NetGraph& graph)
{
    std::int64_t extent = 0;
    for (const auto& [name, info] : graph.tensors) {
        std::int64_t end = 0;
        if (info.offset >= 0 && info.count >= 0 &&
            !__builtin_add_overflow(info.offset, info.count, &end))
            extent = std::max(extent, end);
    }
    return extent;
}

double multiplyAdds(const NetPlan& plan)
{
    double macs = 0;
    for (const auto& s : plan.steps) {
        if (s.kind == Kind::conv || s.kind == Kind::depthwise)
            macs += double(s.to.size()) * double(s.kind == Kind::conv ? s.perGroupIn : 1) *
                    double(s.kH * s.kW);
        if (s.kind == Kind::gemm)
            macs += double(s.rows) * double(s.cols);
    }
    return macs;
}

std::variant<NetPlan, NetRejection> planNet(const NetGraph& graph, NetPlan::Shape input,
                                            std::int64_t outputSize, std::int64_t fileValues)
{
    try {
        return Planner(graph, input, outputSize, fileValues).run();
    } catch (const NetRejection& r) {
        return r;
    }
}

} // namespace kestran
