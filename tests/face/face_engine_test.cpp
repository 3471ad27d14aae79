#include "face/face_engine.h"

#include "facenet/sface.h"
#include "facenet/tiny_net.h"
#include "fake_camera.h"
#include "fake_vision.h"
#include "synthetic_face.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace kestran {
namespace {

using test::syntheticFace;

// A network of the runtime's input and output shape: one strided convolution and a product.
std::unique_ptr<SFace> smallNetwork(const std::filesystem::path& dir)
{
    test::TinyNet net;
    std::vector<float> w(4 * 3 * 16 * 16), g(4 * 7 * 7 * 128);
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = std::sin(0.37 * double(i));
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = std::cos(0.11 * double(i));
    net.node("Conv", net.input, {net.tensor("w", {4, 3, 16, 16}, w)}, "c",
             {{"kernel_shape", {16, 16}}, {"strides", {16, 16}}});
    net.node("Flatten", "c", {}, "f");
    net.node("Gemm", "f", {net.tensor("g", {196, 128}, g)}, "e");
    net.write(dir);
    return SFace::load(dir, [](const std::string&) {});
}

BgraFrame patternFrame(int width = 640, int height = 480)
{
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(x * 7 + y);
            p[1] = std::uint8_t(x ^ y);
            p[2] = std::uint8_t(y * 3);
            p[3] = 255;
        }
    return BgraFrame::adopt(width, height, std::ptrdiff_t(width) * 4, std::move(bytes));
}

class FaceEngineTest : public ::testing::Test {
protected:
    std::optional<FaceSample> analyze(std::vector<Vision::Face> faces)
    {
        vision.answer = std::move(faces);
        return engine.analyze(frame);
    }

    test::TempDir dir;
    std::unique_ptr<SFace> network = smallNetwork(dir.path());
    FakeVision vision;
    FaceEngine engine{vision, [this] { return network.get(); }, [] { return nullptr; },
                      [] { return false; }};
    BgraFrame frame = patternFrame();
};

TEST_F(FaceEngineTest, DescribesTheWidestFaceAndTheFirstOfEqualOnes)
{
    auto sample = analyze({syntheticFace(0.05, 0.2, 0.2), syntheticFace(0.5, 0.2, 0.3)});
    ASSERT_TRUE(sample);
    EXPECT_DOUBLE_EQ(sample->size, 0.3);

    sample = analyze({syntheticFace(0.05, 0.2, 0.25, 640, 480, 0.2),
                      syntheticFace(0.5, 0.2, 0.25, 640, 480, 0.4)});
    ASSERT_TRUE(sample && sample->eyeOpen);
    EXPECT_NEAR(*sample->eyeOpen, 0.2, 1e-9);
}

TEST_F(FaceEngineTest, IgnoresFacesOfAtMostASixthOfTheWidth)
{
    EXPECT_FALSE(analyze({syntheticFace(0.3, 0.3, 0.16)}));
    EXPECT_TRUE(analyze({syntheticFace(0.3, 0.3, 0.161)}));
    EXPECT_FALSE(analyze({}));
    vision.answer.reset(); // vision unavailable
    EXPECT_FALSE(engine.analyze(frame));
}

TEST_F(FaceEngineTest, FillsEveryFieldOfAFrontalFace)
{
    const auto sample = analyze({syntheticFace(0.3, 0.2, 0.3)});
    ASSERT_TRUE(sample);
    ASSERT_TRUE(sample->embedding);
    EXPECT_EQ(sample->embedding->size(), 128u);
    EXPECT_NEAR(SFace::cosine(*sample->embedding, *sample->embedding), 1.0f, 1e-5);
    ASSERT_TRUE(sample->poseX && sample->poseY);
    EXPECT_NEAR(*sample->poseX, 0.0, 1e-9); // nose midway between the eyes
    EXPECT_GT(*sample->poseY, 0.0);
    ASSERT_TRUE(sample->geometry);
    EXPECT_EQ(sample->geometry->size(), 6u);
    EXPECT_NEAR(*sample->eyeOpen, 0.3, 1e-9);
    EXPECT_DOUBLE_EQ(sample->yaw, 0.05);
    EXPECT_DOUBLE_EQ(sample->pitch, -0.02);
    EXPECT_FLOAT_EQ(sample->quality, 0.7f);
    EXPECT_EQ(sample->print.values.size(), 3u);
}

TEST_F(FaceEngineTest, WithoutTheModelOnlyTheEmbeddingIsMissing)
{
    const auto with = analyze({syntheticFace(0.3, 0.2, 0.3)});
    network.reset();
    const auto without = analyze({syntheticFace(0.3, 0.2, 0.3)});
    ASSERT_TRUE(with && without);
    EXPECT_FALSE(without->embedding);
    EXPECT_EQ(without->print, with->print);
    EXPECT_EQ(without->geometry, with->geometry);
    EXPECT_EQ(without->poseX, with->poseX);
    EXPECT_EQ(without->poseY, with->poseY);
    EXPECT_EQ(without->eyeOpen, with->eyeOpen);
    EXPECT_EQ(without->quality, with->quality);
}

TEST_F(FaceEngineTest, MissingLipsLeaveOnlyThePrintAndTheEyes)
{
    auto face = syntheticFace(0.3, 0.2, 0.3);
    face.landmarks->outerLips.reset();
    const auto sample = analyze({face});
    ASSERT_TRUE(sample);
    EXPECT_FALSE(sample->embedding);
    EXPECT_FALSE(sample->poseX);
    EXPECT_FALSE(sample->poseY);
    EXPECT_FALSE(sample->geometry);
    EXPECT_TRUE(sample->eyeOpen);
}

TEST_F(FaceEngineTest, UnknownAnglesAndQualityReadAsZero)
{
    auto face = syntheticFace(0.3, 0.2, 0.3);
    face.yaw.reset();
    face.pitch.reset();
    face.captureQuality.reset();
    const auto sample = analyze({face});
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->yaw, 0);
    EXPECT_EQ(sample->pitch, 0);
    EXPECT_EQ(sample->quality, 0);
}

TEST_F(FaceEngineTest, FaceAtTheEdgeStillGivesASample)
{
    EXPECT_TRUE(analyze({syntheticFace(0.85, 0.1, 0.3)}));
}

TEST_F(FaceEngineTest, NoPrintNoSample)
{
    vision.printsWork = false;
    EXPECT_FALSE(analyze({syntheticFace(0.3, 0.2, 0.3)}));
}

TEST_F(FaceEngineTest, CheapTestLooksForAFaceWiderThanTheGate)
{
    vision.rectangles = std::vector<Vision::Rect>{{0.1, 0.1, 0.16, 0.2}};
    EXPECT_FALSE(engine.hasFace(frame));
    vision.rectangles->push_back({0.5, 0.1, 0.17, 0.2});
    EXPECT_TRUE(engine.hasFace(frame));
    vision.rectangles.reset();
    EXPECT_FALSE(engine.hasFace(frame));
    EXPECT_EQ(vision.faceCalls, 0);
}

TEST(FaceEngineLevelCrop, TurnsTheFaceLevelAboutItsCentre)
{
    // A white dot above the box's centre (in y-up terms) of an otherwise black frame.
    std::vector<std::uint8_t> bytes(200 * 200 * 4, 0);
    auto set = [&](int x, int yUp) {
        std::uint8_t* p = &bytes[(std::size_t(199 - yUp) * 200 + x) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
    };
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            set(100 + dx, 140 + dy);
    const auto frame = BgraFrame::adopt(200, 200, 800, std::move(bytes));
    Vision::Face face;
    face.boundingBox = {0.25, 0.25, 0.5, 0.5}; // centre (100, 100), crop side 130
    // The centre of the crop's bright pixels.
    auto brightest = [](const BgraFrame& crop) {
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < crop.height; ++y)
            for (int x = 0; x < crop.width; ++x)
                if (crop.pixels()[y * crop.bytesPerRow + x * 4] > 128) {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }
        return std::pair{sx / n, sy / n};
    };
    // Level: the dot stays above the centre, 40 / 130 of the side.
    auto crop = FaceEngine::levelCrop(frame, face);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width, 224);
    auto [x, y] = brightest(*crop);
    EXPECT_NEAR(x, 112, 2);
    EXPECT_NEAR(y, 112 - 40 * 224 / 130.0, 2);
    // A face rolled a quarter turn counter-clockwise: its "up" points to the frame's left, so
    // the dot above the centre ends up on the crop's right.
    face.roll = M_PI / 2;
    crop = FaceEngine::levelCrop(frame, face);
    ASSERT_TRUE(crop);
    std::tie(x, y) = brightest(*crop);
    EXPECT_NEAR(x, 112 + 40 * 224 / 130.0, 2);
    EXPECT_NEAR(y, 112, 2);
}

TEST(FaceEngineMeasures, GeometryOfTheSyntheticFace)
{
    const auto face = syntheticFace(0.2, 0.2, 0.5);
    const auto g = FaceEngine::geometry(face);
    ASSERT_TRUE(g);
    // Eyes 0.4 of the box apart at height 0.64; nose centre at (0.5, 0.386), mouth (0.5, 0.22…).
    EXPECT_NEAR((*g)[3], 0.3 / 0.4, 1e-9);  // mouth width
    EXPECT_NEAR((*g)[4], 0.9 / 0.4, 1e-9);  // face width
    EXPECT_NEAR((*g)[5], 0.16 / 0.4, 1e-9); // nose width
    EXPECT_NEAR((*g)[0], (0.64 - 0.386) / 0.4, 1e-9);

    auto tiny = syntheticFace(0.2, 0.2, 0.02); // eyes under 10 pixels apart
    EXPECT_FALSE(FaceEngine::geometry(tiny));
    auto noContour = face;
    noContour.landmarks->faceContour = std::vector<Vision::Point>{};
    EXPECT_FALSE(FaceEngine::geometry(noContour));
}

TEST(FaceEngineMeasures, EyeOpennessCountsEyesOfFourPointsOrMore)
{
    auto face = syntheticFace(0.2, 0.2, 0.5, 640, 480, 0.25);
    EXPECT_NEAR(*FaceEngine::eyeOpen(face), 0.25, 1e-9);
    face.landmarks->leftEye->resize(3);
    EXPECT_NEAR(*FaceEngine::eyeOpen(face), 0.25, 1e-9);
    face.landmarks->rightEye.reset();
    EXPECT_FALSE(FaceEngine::eyeOpen(face));
}

TEST(FaceEngineMeasures, GeoDiffIsTheMeanRelativeDifference)
{
    struct Case {
        std::vector<double> a, b;
        double want;
    };
    const std::vector<Case> cases = {
        {{1, 2}, {1, 4}, 0.25},
        {{1, 2}, {1, 2, 3}, 1.0},
        {{}, {}, 1.0},
        {{0.02}, {0}, 2.0}, // a reference of 0 counts as 0.01
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FaceEngine::geoDiff(c.a, c.b), c.want);
}

} // namespace
} // namespace kestran
