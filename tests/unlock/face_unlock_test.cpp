// Attempts through the coordinator with real face scans on a fake camera and analyser.
#include "app/app_settings.h"
#include "app/log.h"
#include "face/enrollment.h"
#include "face/face_engine.h"
#include "face/face_profile.h"
#include "face/face_scan.h"
#include "facenet/head_pose.h"
#include "platform/defaults/user_defaults.h"
#include "platform/keychain/secret_store.h"
#include "platform/loop/main_queue.h"
#include "support/app_world.h"
#include "support/coordinator_world.h"
#include "support/fake_camera.h"
#include "support/fake_keychain.h"
#include "support/fake_vision.h"
#include "support/keychain_here.h"
#include "support/log_texts.h"
#include "support/manual_loop.h"
#include "support/photo_frames.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "unlock/coordinator.h"
#include "wiring/camera_face_scanner.h"

#include <QImage>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace kestran {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<float> unitAt(double cosine)
{
    std::vector<float> v(128, 0.0f);
    v[0] = static_cast<float>(cosine);
    v[1] = static_cast<float>(std::sqrt(1.0 - cosine * cosine));
    return v;
}

FaceSample faceWith(double cosine)
{
    FaceSample s;
    s.print.values = {0.5f};
    s.embedding = unitAt(cosine);
    s.eyeOpen = 0.3;
    s.quality = 0.6f;
    s.size = 0.3;
    s.poseX = 0.0;
    s.poseY = 0.5;
    return s;
}

// A started coordinator with the screen locked, on real face scans of a fake camera's frames.
class FaceUnlockFixture : public ::testing::Test, public AppWorld, public CoordinatorWorld {
public:
    explicit FaceUnlockFixture(FaceAnalyzer& analyzer, bool embeddings)
        : CoordinatorWorld(loop), context{
                                      .main = loop,
                                      .queue = faceQueue,
                                      .clock = loop,
                                      .log = log,
                                      .camera = camera,
                                      .analyzer = analyzer,
                                      .embeddingModelLoaded = [embeddings] { return embeddings; },
                                      .randomBelow = [](std::size_t) { return std::size_t{3}; },
                                      .loadProfile = [] { return FaceProfile::loadQuiet(); },
                                  }
    {
        settings.autoScan = 0;
        settings.autoScanBattery = 0;
        settings.mode = UnlockMode::camera;
        settings.strictLiveness = false;
        coordinator.start();
        lock.lock();
        pass(2.0);
    }

    void settle()
    {
        while (loop.runOneTurn() || faceQueue.runOne()) {
        }
    }
    void pass(double seconds)
    {
        const double end = loop.uptime() + seconds;
        while (loop.uptime() + 1e-9 < end) {
            loop.advance(std::min(0.01, end - loop.uptime()));
            settle();
        }
    }
    void showFrame(const BgraFrame& frame)
    {
        camera.push(frame);
        settle();
        pass(1.0 / 12);
    }
    std::vector<std::string> logLines()
    {
        settle();
        return logTexts(log);
    }

    ManualExecutor faceQueue;
    FakeKeychain store;
    KeychainHere keychain{store, loop};
    FakeCamera camera;
    FaceScanContext context;
    CameraFaceScanner scanner{context, settings};
    Coordinator coordinator{services(loop, loop, log, settings, {.face = &scanner})};
};

struct ScriptedAnalysis {
    FakeFaceAnalyzer analyzer_;
};

// A stored profile of one look, whose embedding is unitAt(1.0).
void storeOneLook()
{
    FaceProfile profile;
    FaceProfile::Appearance look;
    look.name = "Основной";
    look.embeddings = std::vector<std::vector<float>>{unitAt(1.0)};
    profile.appearances = {look};
    EXPECT_TRUE(profile.save());
}

class FaceUnlockTest : private ScriptedAnalysis, public FaceUnlockFixture {
public:
    FaceUnlockTest() : FaceUnlockFixture(analyzer_, true) { storeOneLook(); }
    void show(const FaceSample& sample)
    {
        analyzer_.samples = {sample};
        showFrame(solidFrame(64, 48));
    }
};

TEST_F(FaceUnlockTest, RecognisedFaceHasThePasswordTyped)
{
    lock.trigger("клавиша");
    settle();
    ASSERT_EQ(camera.subscribers(), 1u);
    for (int i = 0; i < 3; ++i)
        show(faceWith(0.8));
    EXPECT_EQ(camera.subscribers(), 0u);
    EXPECT_THAT(display.calls, Contains("showResult(success)"));
    display.finishResult();
    ASSERT_EQ(entry.entries.size(), 1u);
    entry.finishEntry(std::nullopt);
    EXPECT_THAT(logLines(), Contains("РАЗБЛОКИРОВКА: успех (лицо, камера компьютера)"));
    EXPECT_EQ(coordinator.lastResult.get(), "Открыто: лицо, камера компьютера");
}

TEST_F(FaceUnlockTest, ChallengeIsShownOnThePanel)
{
    settings.headChallenge = true;
    lock.trigger("клавиша");
    settle();
    for (int i = 0; i < 5; ++i)
        show(faceWith(0.8));
    EXPECT_THAT(display.calls, Contains("showChallenge(3)"));
    EXPECT_THAT(sounds.played, Contains("Pop"));
}

TEST_F(FaceUnlockTest, AnotherFaceIsACountedFailure)
{
    lock.trigger("клавиша");
    settle();
    for (int i = 0; i < 5; ++i)
        show(faceWith(0.1));
    pass(11);
    EXPECT_TRUE(entry.entries.empty());
    EXPECT_THAT(logLines(),
                Contains(HasSubstr("НЕ УЗНАЛ (1/3): камера: лицо не совпало (SFace: лучшее "
                                   "сходство 0.10, нужно 0.40)")));
    EXPECT_EQ(camera.subscribers(), 0u);
}

// ---- on real photographs ----

class FaceUnlockOnPhotos : public FaceUnlockFixture {
public:
    FaceUnlockOnPhotos() : FaceUnlockFixture(photoEngine(), false) {}
};

TEST_F(FaceUnlockOnPhotos, EnrolledAstronautOpensTheSessionAndAnotherPersonDoesNot)
{
    const QImage astronaut = astronautFrame();
    const QImage player = playerFrame();

    EnrollmentContext enrolling{loop, faceQueue, loop, log, camera, photoEngine(), settings};
    Enrollment enrollment(enrolling);
    enrollment.start("Основной");
    settle();
    for (int i = 0; i < 14 && enrollment.step.get() == Enrollment::Step::center; ++i)
        showFrame(frameOf(moved(astronaut, i % 4 * 0.7, i / 4 * 0.7)));
    ASSERT_EQ(enrollment.step.get(), Enrollment::Step::directions);
    for (EnrollDir d : allEnrollDirs) {
        const QImage turn = headTurn(astronaut, d);
        for (int i = 0; i < 10 && enrollment.target.get() == d; ++i)
            showFrame(frameOf(moved(turn, i % 3 * 0.7, i / 3 * 0.7)));
        EXPECT_NE(enrollment.target.get(), d) << title(d);
    }
    ASSERT_EQ(enrollment.step.get(), Enrollment::Step::done) << enrollment.hint.get();
    const auto profile = FaceProfile::loadQuiet();
    ASSERT_TRUE(profile);
    ASSERT_EQ(profile->appearances.size(), 1u);
    EXPECT_EQ(profile->appearances[0].prints.size(), 20u);

    // The same photograph, moved a little: recognised, the password typed.
    lock.trigger("клавиша");
    settle();
    for (int i = 0; i < 6 && display.resultCallbacks.empty(); ++i)
        showFrame(frameOf(moved(astronaut, 1.3 + 0.4 * i, 0.9)));
    ASSERT_EQ(display.resultCallbacks.size(), 1u) << ::testing::PrintToString(logLines());
    display.finishResult();
    ASSERT_EQ(entry.entries.size(), 1u);
    entry.finishEntry(std::nullopt);
    EXPECT_EQ(coordinator.lastResult.get(), "Открыто: лицо, камера компьютера");
    lock.unlock();

    // Another person: not recognised, nothing typed.
    lock.lock();
    pass(2.0);
    lock.trigger("клавиша");
    settle();
    for (int i = 0; i < 6; ++i)
        showFrame(frameOf(moved(player, 0.5 * i, 0)));
    pass(settings.scanWindow + 1);
    EXPECT_TRUE(entry.entries.empty());
    EXPECT_THAT(logLines(), Contains(HasSubstr("НЕ УЗНАЛ (1/3): камера: лицо не совпало (лучшее "
                                               "расстояние")));
    EXPECT_EQ(camera.subscribers(), 0u);
}

// ---- the face models at start ----

// A started coordinator on real face scans of an engine whose networks are counted as they load.
class FaceModelsAtStart : public ::testing::Test, public AppWorld, public CoordinatorWorld {
public:
    FaceModelsAtStart() : CoordinatorWorld(loop)
    {
        settings.autoScan = 0;
        settings.autoScanBattery = 0;
        settings.mode = UnlockMode::camera;
        storeOneLook();
        // As the application's face context does: the preload is the face queue's first task.
        faceQueue.post([this] { engine.preload(); });
    }

    std::vector<std::string> loads;
    bool filesThere = true; // what the descriptor's files promise before it is loaded
    FakeVision vision;
    FaceEngine engine{vision,
                      [this]() -> SFace* {
                          loads.push_back("embedding");
                          return nullptr;
                      },
                      [this]() -> FaceDescriptor* {
                          loads.push_back("descriptor");
                          return nullptr;
                      },
                      [this] { return filesThere; }};
    ManualExecutor faceQueue;
    FakeKeychain store;
    KeychainHere keychain{store, loop};
    FakeCamera camera;
    FaceScanContext context{
        .main = loop,
        .queue = faceQueue,
        .clock = loop,
        .log = log,
        .camera = camera,
        .analyzer = engine,
        .embeddingModelLoaded = [] { return true; },
        .randomBelow = [](std::size_t) { return std::size_t{0}; },
        .loadProfile = [] { return FaceProfile::loadQuiet(); },
    };
    CameraFaceScanner scanner{context, settings};
    Coordinator coordinator{services(loop, loop, log, settings, {.face = &scanner})};
};

// The start, the readiness list and a scan at once all ask on the main thread whether the
// descriptor is there; none of them loads a network: only the preload on the face queue does.
TEST_F(FaceModelsAtStart, TheMainThreadLoadsNoNetwork)
{
    coordinator.start();
    EXPECT_THAT(coordinator.readiness(), Not(Contains(HasSubstr("модел"))));
    lock.lock();
    loop.advance(2.0);
    lock.trigger("клавиша");
    loop.runUntilIdle();
    ASSERT_EQ(camera.subscribers(), 1u) << "the scan started";
    EXPECT_TRUE(loads.empty()) << ::testing::PrintToString(loads);

    ASSERT_TRUE(faceQueue.runOne());
    EXPECT_THAT(loads, ::testing::ElementsAre("descriptor", "embedding"));
}

// Without the descriptor the readiness list says where it was looked for: the folder that
// $KESTRAN_DESCRIPTOR_DIR names, where scripts/install-deps.sh would not install it.
TEST_F(FaceModelsAtStart, TheReadinessListNamesTheFolderThatWasLookedAt)
{
    filesThere = false;
    coordinator.start();
    ScopedEnv env;
    env.set("KESTRAN_DESCRIPTOR_DIR", "/nowhere/descriptor");
    EXPECT_THAT(coordinator.readiness(),
                Contains("Модели лица нет в папке /nowhere/descriptor (KESTRAN_DESCRIPTOR_DIR): "
                         "без неё лица различаются плохо"));
    env.unset("KESTRAN_DESCRIPTOR_DIR");
    EXPECT_THAT(coordinator.readiness(),
                Contains("Установи модель лица (scripts/install-deps.sh): без неё лица "
                         "различаются плохо"));
}

} // namespace
} // namespace kestran
