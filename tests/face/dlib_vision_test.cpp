#include "app/log.h"
#include "face/face_engine.h"
#include "support/fake_camera.h"
#include "support/fake_vision.h"
#include "support/log_texts.h"
#include "support/manual_loop.h"
#include "support/photo_frames.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace kestran {
namespace {

TEST(DlibVisionTest, UnreadableLandmarkModelLeavesVisionUnavailableLoggedOnce)
{
    TempDir dir;
    dir.write("empty.dat", "");
    dir.write("text.dat", "not a landmark model\n");
    // Nobody ever writes to it: opened as it is, it would hold the reader for ever.
    ASSERT_EQ(::mkfifo(dir.file("fifo.dat").c_str(), 0600), 0);
    std::filesystem::create_symlink(DlibVision::kPredictorPath, dir.file("link.dat"));
    const std::string cases[] = {
        dir.file("missing/shape_predictor_68_face_landmarks.dat"),
        dir.file("empty.dat"),
        dir.file("text.dat"),
        dir.path().string(), // a folder
        dir.file("fifo.dat"),
        dir.file("link.dat"),
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        ManualLoop loop;
        ManualExecutor files;
        Log log{std::nullopt, loop, loop, files};
        const auto vision = FaceEngine::dlibVision(path, log);
        FaceEngine engine(
            *vision, [] { return nullptr; }, [] { return nullptr; }, [] { return false; });
        const BgraFrame frame = solidFrame();

        EXPECT_FALSE(vision->faces(frame));
        EXPECT_FALSE(vision->faceRectangles(frame));
        EXPECT_FALSE(engine.analyze(frame));
        EXPECT_FALSE(engine.hasFace(frame));
        EXPECT_FALSE(vision->faces(frame));
        loop.runUntilIdle();
        EXPECT_THAT(logTexts(log),
                    ::testing::ElementsAre("ЛИЦО: нет модели ориентиров лица (" + path +
                                           ") — распознавание лица недоступно"));
    }
}

// The landmark model is read by the preload, before any frame: a model that cannot be read is
// reported then, once, and the frames after it find vision as it is.
TEST(DlibVisionTest, PreloadReadsTheLandmarkModelBeforeAnyFrame)
{
    TempDir dir;
    ManualLoop loop;
    ManualExecutor files;
    Log log{std::nullopt, loop, loop, files};
    const auto vision = FaceEngine::dlibVision(dir.file("missing.dat"), log);
    vision->preload();
    loop.runUntilIdle();
    EXPECT_EQ(logTexts(log).size(), 1u);
    EXPECT_FALSE(vision->faces(solidFrame()));
    vision->preload();
    loop.runUntilIdle();
    EXPECT_EQ(logTexts(log).size(), 1u);
}

// A frame that comes while the preload still reads the model waits for it and is analysed on the
// model read once, as any later frame is.
TEST(DlibVisionTest, AFrameDuringThePreloadWaitsForIt)
{
    DlibVision vision(
        DlibVision::kPredictorPath, [] { ADD_FAILURE() << "no landmark model"; },
        FaceEngine::kMinFaceWidth);
    const BgraFrame frame = frameOf(astronautFrame());
    std::optional<std::vector<Vision::Face>> during;
    std::thread preloading([&] { vision.preload(); });
    std::thread scanning([&] { during = vision.faces(frame); });
    preloading.join();
    scanning.join();
    ASSERT_TRUE(during);
    ASSERT_EQ(during->size(), 1u);
    const auto after = vision.faces(frame);
    ASSERT_TRUE(after && after->size() == 1u);
    EXPECT_DOUBLE_EQ((*during)[0].boundingBox.x, (*after)[0].boundingBox.x);
}

// The engine's preload reads the detector first, then the two networks. The kind of print it
// makes, which the main thread asks, loads nothing.
TEST(FaceEnginePreload, ReadsTheVisionAndBothNetworks)
{
    FakeVision vision;
    std::vector<std::string> asked;
    FaceEngine engine(
        vision,
        [&]() -> SFace* {
            asked.push_back("embedding");
            return nullptr;
        },
        [&]() -> FaceDescriptor* {
            asked.push_back("descriptor");
            return nullptr;
        },
        [&] {
            asked.push_back("descriptor installed?");
            return true;
        });
    EXPECT_EQ(engine.printExtractor(), FeaturePrint::kFaceDescriptor);
    EXPECT_THAT(asked, ::testing::ElementsAre("descriptor installed?"));
    asked.clear();
    engine.preload();
    EXPECT_EQ(vision.preloads, 1);
    EXPECT_THAT(asked, ::testing::ElementsAre("descriptor", "embedding"));
}

} // namespace
} // namespace kestran
