#include "app/log.h"
#include "face/face_engine.h"
#include "support/fake_camera.h"
#include "support/log_texts.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace kestran {
namespace {

TEST(DlibVisionTest, UnreadableLandmarkModelLeavesVisionUnavailableLoggedOnce)
{
    TempDir dir;
    dir.write("empty.dat", "");
    dir.write("text.dat", "not a landmark model\n");
    const std::string cases[] = {
        dir.file("missing/shape_predictor_68_face_landmarks.dat"), dir.file("empty.dat"),
        dir.file("text.dat"),
        dir.path().string(), // a folder
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        ManualLoop loop;
        ManualExecutor files;
        Log log{std::nullopt, loop, loop, files};
        const auto vision = FaceEngine::dlibVision(path, log);
        FaceEngine engine(
            *vision, [] { return nullptr; }, [] { return nullptr; });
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

} // namespace
} // namespace kestran
