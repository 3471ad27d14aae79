// The face descriptor network on its real weights: our converter's pair holds the package's
// weights, our runtime gives what OpenCV's DNN gives on the ONNX form of the same network, the
// optimised kernels of every vector unit give what the plain loops give, and the descriptor tells
// dlib's five example people apart.
#include "facenet/face_descriptor.h"
#include "facenet/net_graph.h"
#include "support/face_descriptor_model.h"
#include "vector_units.h"

#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kestran {
namespace {

namespace fs = std::filesystem;

// The chip's R, G and B planes, 0…255.
std::vector<float> chipOf(const fs::path& path)
{
    const cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
    EXPECT_FALSE(bgr.empty()) << path;
    if (bgr.rows != FaceDescriptor::kSide || bgr.cols != FaceDescriptor::kSide)
        return {};
    std::vector<float> chw(FaceDescriptor::kInputSize);
    const std::size_t plane = FaceDescriptor::kSide * FaceDescriptor::kSide;
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) {
            const auto& p = bgr.at<cv::Vec3b>(y, x);
            const std::size_t i = std::size_t(y) * bgr.cols + x;
            for (int c = 0; c < 3; ++c)
                chw[c * plane + i] = p[2 - c];
        }
    return chw;
}

struct Chip {
    std::string person;
    std::vector<float> chw;
};

std::vector<Chip> johns(std::size_t perPerson)
{
    std::vector<fs::path> people;
    for (const auto& e : fs::directory_iterator(kDlibJohns))
        people.push_back(e.path());
    std::sort(people.begin(), people.end());
    std::vector<Chip> chips;
    for (const auto& person : people) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(person))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        files.resize(std::min(files.size(), perPerson));
        for (const auto& f : files)
            chips.push_back({person.filename().string(), chipOf(f)});
    }
    return chips;
}

double cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * b[i];
        na += double(a[i]) * a[i];
        nb += double(b[i]) * b[i];
    }
    return dot / std::sqrt(na * nb);
}

double distance(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(sum);
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<float> readFloats(const fs::path& path)
{
    const auto bytes = readText(path);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

struct PackageTensor {
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

// The package's tensors, dequantised as the manifest says (value = q · scale + min), each in its
// TensorFlow.js shape; `order` gets their names in the manifest's order, the network's.
std::map<std::string, PackageTensor> packageTensors(const fs::path& source,
                                                    std::vector<std::string>& order)
{
    const auto manifest =
        nlohmann::json::parse(readText(source / "face_recognition_model-weights_manifest.json"));
    const auto data = readText(source / "face_recognition_model.bin");
    std::map<std::string, PackageTensor> out;
    std::size_t at = 0;
    for (const auto& w : manifest.at(0).at("weights")) {
        PackageTensor t{w.at("shape").get<std::vector<std::int64_t>>(), {}};
        std::size_t count = 1;
        for (auto d : t.shape)
            count *= static_cast<std::size_t>(d);
        t.values.resize(count);
        if (w.contains("quantization")) {
            const double scale = w["quantization"]["scale"], min = w["quantization"]["min"];
            for (std::size_t i = 0; i < count; ++i)
                t.values[i] =
                    static_cast<float>(static_cast<std::uint8_t>(data.at(at + i)) * scale + min);
            at += count;
        } else {
            std::memcpy(t.values.data(), data.data() + at, count * sizeof(float));
            at += count * sizeof(float);
        }
        order.push_back(w.at("name"));
        out[order.back()] = std::move(t);
    }
    EXPECT_EQ(at, data.size());
    return out;
}

// The converter's pair read back: each convolution holds the package's filters with the layer's
// bias and scale folded in (w · s, b · s + t), in the package's order, and the fully connected
// layer holds the package's matrix.
TEST(FaceDescriptorConverter, PairHoldsThePackagesWeightsWithEachScaleFoldedIn)
{
    KESTRAN_REQUIRE_FACE_DESCRIPTOR(descriptor);
    const auto dir = *FaceDescriptor::modelDir();
    std::vector<std::string> order;
    const auto tensors = packageTensors(dir / "source", order);
    std::string error;
    const auto graph = decodeNetGraph(readText(dir / "descriptor.json"), error);
    ASSERT_TRUE(graph) << error;
    const auto weights = readFloats(dir / "descriptor.bin");
    auto values = [&](const std::string& name) {
        const auto& t = graph->tensors.at(name);
        return std::vector<float>(weights.begin() + t.offset, weights.begin() + t.offset + t.count);
    };
    std::vector<std::string> layers;
    const std::string filters = "/conv/filters";
    for (const auto& name : order)
        if (name.size() > filters.size() &&
            name.compare(name.size() - filters.size(), filters.size(), filters) == 0)
            layers.push_back(name.substr(0, name.size() - filters.size()));
    std::vector<const NetGraph::Node*> convs;
    const NetGraph::Node* gemm = nullptr;
    for (const auto& n : graph->nodes) {
        if (n.op == "Conv")
            convs.push_back(&n);
        if (n.op == "Gemm")
            gemm = &n;
    }
    ASSERT_EQ(convs.size(), 29u);
    ASSERT_EQ(layers.size(), convs.size());
    for (std::size_t l = 0; l < layers.size(); ++l) {
        SCOPED_TRACE(layers[l]);
        const auto& f = tensors.at(layers[l] + "/conv/filters");
        const auto& bias = tensors.at(layers[l] + "/conv/bias").values;
        const auto& scale = tensors.at(layers[l] + "/scale/weights").values;
        const auto& shift = tensors.at(layers[l] + "/scale/biases").values;
        const std::int64_t k = f.shape[0], in = f.shape[2], o = f.shape[3];
        ASSERT_EQ(graph->tensors.at(convs[l]->in[1]).dims,
                  (std::vector<std::int64_t>{o, in, k, k}));
        const auto w = values(convs[l]->in[1]);
        const auto b = values(convs[l]->in[2]);
        int wrong = 0;
        for (std::int64_t m = 0; m < o; ++m) {
            const auto mi = static_cast<std::size_t>(m);
            const float wantBias = bias[mi] * scale[mi] + shift[mi];
            wrong += !(std::fabs(b[mi] - wantBias) <= 1e-5f * (1 + std::fabs(wantBias)));
            for (std::int64_t c = 0; c < in; ++c)
                for (std::int64_t y = 0; y < k; ++y)
                    for (std::int64_t x = 0; x < k; ++x) {
                        const float want =
                            f.values[static_cast<std::size_t>(((y * k + x) * in + c) * o + m)] *
                            scale[mi];
                        const float got =
                            w[static_cast<std::size_t>(((m * in + c) * k + y) * k + x)];
                        wrong += !(std::fabs(got - want) <= 1e-6f * (1 + std::fabs(want)));
                    }
        }
        EXPECT_EQ(wrong, 0);
    }
    ASSERT_TRUE(gemm);
    EXPECT_EQ(values(gemm->in[1]), tensors.at("fc").values);
}

// The process's descriptor is shared by the tests: each that changes its vector unit gives it
// back the widest.
struct UnitRestorer {
    FaceDescriptor& descriptor;
    ~UnitRestorer() { descriptor.runtime().setVectorUnit(widestVectorUnit()); }
};

cv::Mat blobOf(std::vector<float>& chw)
{
    const int shape[] = {1, 3, int(FaceDescriptor::kSide), int(FaceDescriptor::kSide)};
    return cv::Mat(4, shape, CV_32F, chw.data());
}

// Two people's chips and a picture of noise: our runtime and OpenCV's DNN on the ONNX network
// that the converter writes from the package (scale layers kept apart, not folded).
TEST(FaceDescriptorReference, OpenCVOnTheSameNetworkGivesTheSameDescriptor)
{
    KESTRAN_REQUIRE_FACE_DESCRIPTOR(descriptor);
    ASSERT_TRUE(fs::exists(KESTRAN_DESCRIPTOR_ONNX))
        << KESTRAN_DESCRIPTOR_ONNX << " was not written: configure again after install-deps";
    auto net = cv::dnn::readNetFromONNX(KESTRAN_DESCRIPTOR_ONNX);
    auto chips = johns(1);
    chips.resize(2);
    std::vector<float> noise(FaceDescriptor::kInputSize);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<float>((i * 2654435761u >> 7) % 256);
    chips.push_back({"noise", noise});
    const UnitRestorer restore(*descriptor);
    for (auto& chip : chips) {
        SCOPED_TRACE(chip.person);
        net.setInput(blobOf(chip.chw));
        const cv::Mat out = net.forward();
        ASSERT_EQ(out.total(), FaceDescriptor::kSize);
        const std::vector<float> theirs(out.ptr<float>(), out.ptr<float>() + out.total());
        for (auto unit : test::runnableUnits()) {
            SCOPED_TRACE(nameOf(unit));
            ASSERT_TRUE(descriptor->runtime().setVectorUnit(unit));
            const auto ours = descriptor->describe(chip.chw);
            ASSERT_TRUE(ours);
            EXPECT_GE(cosine(*ours, theirs), 0.9999);
            EXPECT_LT(distance(*ours, theirs), 0.01);
        }
    }
}

TEST(FaceDescriptorReference, OptimisedKernelsGiveWhatThePlainLoopsGive)
{
    KESTRAN_REQUIRE_FACE_DESCRIPTOR(descriptor);
    auto chips = johns(1);
    chips.resize(1);
    descriptor->runtime().setPath(NetRuntime::Path::plain);
    const auto plain = descriptor->describe(chips[0].chw);
    descriptor->runtime().setPath(NetRuntime::Path::optimised);
    ASSERT_TRUE(plain);
    const UnitRestorer restore(*descriptor);
    for (auto unit : test::runnableUnits()) {
        SCOPED_TRACE(nameOf(unit));
        ASSERT_TRUE(descriptor->runtime().setVectorUnit(unit));
        const auto optimised = descriptor->describe(chips[0].chw);
        ASSERT_TRUE(optimised);
        EXPECT_GE(cosine(*optimised, *plain), 0.99999);
        EXPECT_LT(distance(*optimised, *plain), 1e-3);
    }
}

// On chips aligned the way the network expects, people are told apart with room to spare: the
// same person stays within 0.6 (the distance the network was trained for), another lies beyond.
TEST(FaceDescriptorReference, TellsDlibsExamplePeopleApart)
{
    KESTRAN_REQUIRE_FACE_DESCRIPTOR(descriptor);
    const auto chips = johns(3);
    ASSERT_EQ(chips.size(), 15u);
    std::vector<std::vector<float>> d;
    for (const auto& c : chips) {
        const auto v = descriptor->describe(c.chw);
        ASSERT_TRUE(v);
        d.push_back(*v);
    }
    double sameWorst = 0, otherBest = 10;
    for (std::size_t i = 0; i < d.size(); ++i)
        for (std::size_t j = i + 1; j < d.size(); ++j) {
            const double dist = distance(d[i], d[j]);
            if (chips[i].person == chips[j].person)
                sameWorst = std::max(sameWorst, dist);
            else
                otherBest = std::min(otherBest, dist);
        }
    EXPECT_LT(sameWorst, 0.6);
    EXPECT_GT(otherBest, 0.6);
}

} // namespace
} // namespace kestran
