#include "app/l10n.h"
#include "facenet/face_descriptor.h"
#include "facenet/sface.h"

#include "tiny_net.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kestran {
namespace {

using test::TempDir;
using test::TinyNet;
using json = nlohmann::json;

// Input 3 × 112 × 112 → 1 × 1 convolution to 2 channels with stride 14 → 2 × 8 × 8 = 128 values.
TinyNet goodNet()
{
    TinyNet net;
    net.node("Sub", net.input, {net.tensor("mean", {1}, {127.5f})}, "centred");
    net.node("Conv", "centred", {net.tensor("w", {2, 3, 1, 1}, {1, 0, 0, 0, 1, 1})}, "conv",
             {{"strides", {14, 14}}});
    net.node("Flatten", "conv", {}, "embedding");
    return net;
}

struct Loaded {
    std::unique_ptr<SFace> sface;
    std::vector<std::string> log;
};

Loaded loadText(const TinyNet& net, const std::string& metaText)
{
    TempDir dir;
    net.write(dir.path(), metaText);
    Loaded l;
    l.sface = SFace::load(dir.path(), [&](const std::string& line) { l.log.push_back(line); });
    return l;
}

Loaded load(const TinyNet& net)
{
    return loadText(net, net.meta().dump());
}

TEST(SFaceModel, AGoodModelLoadsAndEmbeds)
{
    auto l = load(goodNet());
    ASSERT_TRUE(l.sface);
    EXPECT_TRUE(l.log.empty());
    EXPECT_TRUE(l.sface->embed(std::vector<float>(SFace::kInputSize, 200.0f)));
}

struct Broken {
    const char* name;
    const char* says; // part of the log line
    std::function<void(TinyNet&)> change;
};

void PrintTo(const Broken& b, std::ostream* os)
{
    *os << b.name;
}

void setAttr(TinyNet& net, std::size_t node, const char* name, json value)
{
    net.nodes[node]["attrs"][name] = std::move(value);
}

class SFaceRejects : public ::testing::TestWithParam<Broken> {};

// Every model the runtime could not run as written is refused at loading, with one log line,
// instead of failing on every frame.
TEST_P(SFaceRejects, ModelNotLoadedWithOneLogLine)
{
    auto net = goodNet();
    GetParam().change(net);
    auto l = load(net);
    EXPECT_FALSE(l.sface);
    ASSERT_EQ(l.log.size(), 1u);
    EXPECT_EQ(l.log[0].rfind("SFACE: ", 0), 0u) << l.log[0];
    EXPECT_NE(l.log[0].find(GetParam().says), std::string::npos) << l.log[0];
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SFaceRejects,
    ::testing::Values(
        Broken{"dilations", "dilations",
               [](TinyNet& n) {
                   setAttr(n, 1, "dilations", {2, 2});
               }},
        Broken{"autoPad", "auto_pad", [](TinyNet& n) { setAttr(n, 1, "auto_pad", 1); }},
        Broken{"groupZero", "group", [](TinyNet& n) { setAttr(n, 1, "group", 0); }},
        Broken{"groupNotDividing", "размеры", [](TinyNet& n) { setAttr(n, 1, "group", 3); }},
        Broken{"strideZero", "strides",
               [](TinyNet& n) {
                   setAttr(n, 1, "strides", {0, 1});
               }},
        Broken{"stridesTooShort", "strides", [](TinyNet& n) { setAttr(n, 1, "strides", {14}); }},
        Broken{"padsTooShort", "pads",
               [](TinyNet& n) {
                   setAttr(n, 1, "pads", {0, 0});
               }},
        Broken{"negativePads", "pads",
               [](TinyNet& n) {
                   setAttr(n, 1, "pads", {-1, 0, 0, 0});
               }},
        Broken{"kernelNotMatchingWeights", "kernel_shape",
               [](TinyNet& n) {
                   setAttr(n, 1, "kernel_shape", {3, 3});
               }},
        Broken{"kernelFromHugeNumber", "kernel_shape",
               [](TinyNet& n) { setAttr(n, 1, "kernel_shape", 1e300); }},
        Broken{"kernelLargerThanInput", "ядро больше входа",
               [](TinyNet& n) {
                   n.tensors["w"]["dims"] = {1, 3, 113, 1};
                   n.tensors["w"]["count"] = 3 * 113;
                   n.weights.resize(n.weights.size() + 3 * 113);
               }},
        Broken{"weightCountNotMatchingDims", "размеры",
               [](TinyNet& n) { n.tensors["w"]["count"] = 5; }},
        Broken{"hugeOutputChannels", "размеры",
               [](TinyNet& n) {
                   n.tensors["w"]["dims"] = {std::int64_t{1} << 40, 3, 1, 1};
               }},
        Broken{"subNeitherOneNorPerChannel", "размеры",
               [](TinyNet& n) {
                   n.tensors["mean"] = {{"dims", {2, 1, 1}}, {"offset", 0}, {"count", 2}};
               }},
        Broken{"emptySub", "пустой тензор", [](TinyNet& n) { n.tensors["mean"]["count"] = 0; }},
        Broken{"negativeOffset", "выходит за файл",
               [](TinyNet& n) { n.tensors["w"]["offset"] = -1; }},
        Broken{"countPastTheFile", "выходит за файл",
               [](TinyNet& n) { n.tensors["w"]["offset"] = 2; }},
        Broken{"offsetOverflowing", "выходит за файл",
               [](TinyNet& n) { n.tensors["w"]["offset"] = INT64_MAX - 2; }},
        Broken{"danglingWeight", "нет тензора «nowhere»",
               [](TinyNet& n) { n.nodes[1]["in"][1] = "nowhere"; }},
        Broken{"danglingInput", "нет входа «nowhere»",
               [](TinyNet& n) { n.nodes[2]["in"][0] = "nowhere"; }},
        Broken{"outputNameReusedAsInput", "имя «centred» уже занято",
               [](TinyNet& n) {
                   n.nodes[1]["out"][0] = "centred";
                   n.nodes[2]["in"][0] = "centred";
               }},
        Broken{"noOutputName", "нет имени", [](TinyNet& n) { n.nodes[1]["out"] = json::array(); }},
        Broken{"tooFewInputs", "мало входов",
               [](TinyNet& n) { n.nodes[1]["in"] = json::array({"centred"}); }},
        Broken{"outputMissing", "выход «nowhere» не найден",
               [](TinyNet& n) { n.output = "nowhere"; }},
        Broken{"outputOfOtherLength", "37632",
               [](TinyNet& n) {
                   n.nodes = json::array();
                   n.output = n.input;
               }},
        Broken{"unknownOperator", "неизвестный слой Softmax",
               [](TinyNet& n) { n.nodes[2]["op"] = "Softmax"; }},
        Broken{"notANumberWeight", "тензор «w»: не конечные",
               [](TinyNet& n) { n.weights[3] = NAN; }},
        Broken{"infiniteSub", "тензор «mean»: не конечные",
               [](TinyNet& n) { n.weights[0] = -INFINITY; }},
        Broken{"tensorsBeyondTheLimit", "тензорам нужно",
               [](TinyNet& n) { n.tensors["w"]["offset"] = std::int64_t{1} << 27; }},
        Broken{"workingMemoryBeyondTheLimit", "рабочей памяти",
               [](TinyNet& n) {
                   // The 2 × 4472 × 4472 output and the column matrix are each within the
                   // bound of one tensor, but not together.
                   setAttr(n, 1, "strides", {1, 1});
                   setAttr(n, 1, "pads", {2180, 2180, 2180, 2180});
               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SFaceModel, UnknownOperatorIsNamedInTheLogLine)
{
    auto net = goodNet();
    net.nodes[2]["op"] = "Reshape";
    auto l = load(net);
    EXPECT_FALSE(l.sface);
    ASSERT_EQ(l.log.size(), 1u);
    EXPECT_EQ(l.log[0], L("SFACE: неизвестный слой %@", "Reshape"));
}

std::unique_ptr<SFace> gemmNet(json attrs, std::vector<std::string>* log)
{
    TinyNet net;
    net.node("Conv", net.input, {net.tensor("w", {1, 3, 1, 1}, {1, 1, 1})}, "conv",
             {{"strides", {14, 14}}});
    net.node("Flatten", "conv", {}, "flat");
    net.node("Gemm", "flat", {net.tensor("b", {64, 128}, std::vector<float>(64 * 128, 1.0f))},
             "embedding", attrs);
    TempDir dir;
    net.write(dir.path());
    return SFace::load(dir.path(), [&](const std::string& line) { log->push_back(line); });
}

TEST(SFaceModel, GemmAcceptsOnlyItsDefaults)
{
    std::vector<std::string> log;
    EXPECT_TRUE(gemmNet({{"alpha", 1.0}, {"beta", 1.0}, {"transA", 0}, {"transB", 0}}, &log));
    EXPECT_TRUE(log.empty());
    for (json attrs : {json{{"alpha", 2.0}}, json{{"beta", 0.5}}, json{{"transA", 1}},
                       json{{"transB", 2}}, json{{"transB", 1}}}) {
        log.clear();
        EXPECT_FALSE(gemmNet(attrs, &log)) << attrs.dump();
        EXPECT_EQ(log.size(), 1u) << attrs.dump();
    }
}

// Both networks of the application, each from a folder holding its files, on an input of its
// own size.
struct Network {
    const char* name;
    const char* weightFile;
    std::size_t inputSize;
    std::int64_t stride; // a 1 × 1 convolution to 2 channels with this stride leaves 2 × 8 × 8
    // Loads the model of the folder, calls `between`, then runs it on the input.
    std::function<std::optional<std::vector<float>>(
        const std::filesystem::path&, const std::vector<float>&, const std::function<void()>&)>
        loadAndRunAfter;
};

template <class Model>
std::optional<std::vector<float>> loadAndRun(const std::filesystem::path& dir,
                                             const std::vector<float>& input,
                                             const std::function<void()>& between)
{
    auto model = Model::load(dir, [](const std::string& line) { ADD_FAILURE() << line; });
    if (!model)
        return std::nullopt;
    between();
    if constexpr (std::is_same_v<Model, SFace>)
        return model->embed(input);
    else
        return model->describe(input);
}

void PrintTo(const Network& n, std::ostream* os)
{
    *os << n.name;
}

class ModelFiles : public ::testing::TestWithParam<Network> {};

// The converter, `cp` and package updates write a model file in place. The weights were copied
// out when the model loaded, so a run after such a rewrite neither crashes (a mapped file cut
// short is a SIGBUS) nor sees the new bytes.
TEST_P(ModelFiles, RewrittenInPlaceAfterLoadingChangeNothing)
{
    const auto& n = GetParam();
    TinyNet net;
    net.stem = n.name;
    net.node("Sub", net.input, {net.tensor("mean", {1}, {127.5f})}, "centred");
    net.node("Conv", "centred", {net.tensor("w", {2, 3, 1, 1}, {1, 0.5f, 0, 0, 1, 1})}, "conv",
             {{"strides", {n.stride, n.stride}}});
    net.node("Flatten", "conv", {}, "embedding");
    std::vector<float> input(n.inputSize);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>((i * 7) % 256);
    TempDir dir;
    net.write(dir.path());
    const auto weights = dir.path() / n.weightFile;
    const auto want = n.loadAndRunAfter(dir.path(), input, [] {});
    ASSERT_TRUE(want);
    const auto got = n.loadAndRunAfter(dir.path(), input, [&] {
        // Same file, shorter and other values.
        const int fd = ::open(weights.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        const float other[2] = {-1.0f, 3.0f};
        ASSERT_EQ(::write(fd, other, sizeof other), ssize_t(sizeof other));
        ::close(fd);
    });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, *want);
}

INSTANTIATE_TEST_SUITE_P(
    BothNetworks, ModelFiles,
    ::testing::Values(Network{"sface", "sface.bin", SFace::kInputSize, 14, loadAndRun<SFace>},
                      Network{"descriptor", "descriptor.bin", FaceDescriptor::kInputSize, 19,
                              loadAndRun<FaceDescriptor>}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SFaceModel, MissingFilesGiveNoneSilently)
{
    const auto net = goodNet();
    for (const char* missing : {"sface.json", "sface.bin"}) {
        TempDir dir;
        net.write(dir.path());
        std::filesystem::remove(dir.path() / missing);
        std::vector<std::string> log;
        EXPECT_FALSE(SFace::load(dir.path(), [&](const std::string& l) { log.push_back(l); }));
        EXPECT_TRUE(log.empty()) << missing;
    }
}

// A FIFO, a device or a folder in place of a model file is refused before anything is read from
// it (opening a FIFO for reading would wait for a writer for ever).
TEST(SFaceModel, ModelFilesThatAreNotRegularAreRefusedAtOnce)
{
    const auto net = goodNet();
    for (const char* name : {"sface.json", "sface.bin"}) {
        TempDir dir;
        net.write(dir.path());
        std::filesystem::remove(dir.path() / name);
        ASSERT_EQ(mkfifo((dir.path() / name).c_str(), 0600), 0);
        std::vector<std::string> log;
        EXPECT_FALSE(SFace::load(dir.path(), [&](const std::string& l) { log.push_back(l); }));
        ASSERT_EQ(log.size(), 1u) << name;
        EXPECT_NE(log[0].find(name), std::string::npos) << log[0];
        EXPECT_NE(log[0].find("не обычный файл"), std::string::npos) << log[0];
    }
    TempDir dir;
    net.write(dir.path());
    std::filesystem::remove(dir.path() / "sface.bin");
    std::filesystem::create_directory(dir.path() / "sface.bin");
    std::vector<std::string> log;
    EXPECT_FALSE(SFace::load(dir.path(), [&](const std::string& l) { log.push_back(l); }));
    EXPECT_EQ(log.size(), 1u);
}

// "sface.bin" may hold values that no tensor names, but not more than a small margin of them: an
// 8 GB file is refused before it is mapped (a sparse file, so the test costs no disk).
TEST(SFaceModel, WeightFileFarLargerThanItsTensorsIsRefused)
{
    const auto net = goodNet();
    const auto tensorBytes = static_cast<off_t>(net.weights.size() * sizeof(float));
    for (const off_t extra : {off_t{4096}, off_t{8} << 30}) {
        TempDir dir;
        net.write(dir.path());
        ASSERT_EQ(truncate((dir.path() / "sface.bin").c_str(), tensorBytes + extra), 0);
        std::vector<std::string> log;
        const auto sface = SFace::load(dir.path(), [&](const std::string& l) { log.push_back(l); });
        if (extra == 4096) {
            EXPECT_TRUE(sface);
            EXPECT_TRUE(log.empty());
            continue;
        }
        EXPECT_FALSE(sface);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("sface.bin: файл больше"), std::string::npos) << log[0];
    }
}

TEST(SFaceModel, UndecodableDescriptionIsLoggedOnce)
{
    const auto net = goodNet();
    auto withoutTensors = net.meta();
    withoutTensors.erase("tensors");
    auto stringAttr = net.meta();
    stringAttr["nodes"][1]["attrs"]["auto_pad"] = "SAME_UPPER";
    auto fractionalOffset = net.meta();
    fractionalOffset["tensors"]["w"]["offset"] = 1.5;
    for (const auto& text : {std::string("{"), withoutTensors.dump(), stringAttr.dump(),
                             fractionalOffset.dump(), std::string("[]")}) {
        auto l = loadText(net, text);
        EXPECT_FALSE(l.sface) << text;
        EXPECT_EQ(l.log.size(), 1u) << text;
    }
}

TEST(SFaceModel, AttributeArraysOfIntegersAreListsOtherwiseNumbers)
{
    SFace::AttrValue list{std::vector<std::int64_t>{3, 4}};
    EXPECT_EQ(list.num(), 0.0);
    EXPECT_EQ(list.list(), (std::vector<std::int64_t>{3, 4}));
    SFace::AttrValue number{-2.7};
    EXPECT_EQ(number.num(), -2.7);
    EXPECT_EQ(number.list(), (std::vector<std::int64_t>{-2}));
    EXPECT_FALSE(SFace::AttrValue{1e19}.list());
    EXPECT_FALSE(SFace::AttrValue{NAN}.list());
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The folder the environment names is the one used, even beside a bundled model; without it the
// bundled one.
TEST(SFaceModel, ModelDirIsTheNamedFolderElseTheBundledOne)
{
    TempDir resources;
    std::filesystem::create_directories(resources.path() / "sface");
    ScopedEnv res("KESTRAN_RESOURCES", resources.path().c_str());
    {
        ScopedEnv dir("KESTRAN_SFACE_DIR", "/somewhere/else");
        EXPECT_EQ(SFace::modelDir(), std::filesystem::path("/somewhere/else"));
        std::ofstream(resources.path() / "sface" / "sface.json") << "{}";
        EXPECT_EQ(SFace::modelDir(), std::filesystem::path("/somewhere/else"));
    }
    ScopedEnv none("KESTRAN_SFACE_DIR", nullptr);
    EXPECT_EQ(SFace::modelDir(), resources.path() / "sface");
    std::filesystem::remove(resources.path() / "sface" / "sface.json");
    EXPECT_FALSE(SFace::modelDir());
}

} // namespace
} // namespace kestran
