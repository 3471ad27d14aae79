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
#include "platform/vision/dlib_vision.h"
#include "support/fake_camera.h"
#include "support/fake_coordinator_services.h"
#include "support/fake_keychain.h"
#include "support/fake_lock_screen_display.h"
#include "support/fake_proofs.h"
#include "support/fake_vision.h"
#include "support/manual_loop.h"
#include "support/scoped_install.h"
#include "support/temp_dir.h"
#include "unlock/camera_face_scanner.h"
#include "unlock/coordinator.h"

#include <QImage>
#include <QPainter>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace kestran {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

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
class FaceUnlockFixture : public ::testing::Test {
public:
    explicit FaceUnlockFixture(FaceAnalyzer& analyzer, bool embeddings)
        : context{
              .main = loop,
              .queue = faceQueue,
              .clock = loop,
              .log = log,
              .camera = camera,
              .analyzer = analyzer,
              .embeddingModelLoaded = [embeddings] { return embeddings; },
              .randomBelow = [](std::size_t) { return std::size_t{3}; },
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
        std::vector<std::string> out;
        for (const auto& line : log.lines.get())
            out.push_back(line.substr(25));
        return out;
    }

    ManualLoop loop;
    ManualExecutor faceQueue;
    ManualExecutor logFiles;
    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    Log log{dir.file("KESTRAN.log"), loop, loop, logFiles};
    FakeKeychain store;
    ScopedInstall<SecretStore> installed{store};
    FakeCamera camera;
    FaceScanContext context;
    CameraFaceScanner face{context, settings};
    FakeLockWatch lock{loop};
    FakePasswordEntry entry;
    FakeKeychainItems keychainItems;
    FakePhoneProofs phones;
    FakeLockScreenDisplay display;
    FakeResultPlayer player;
    FakeSoundPlayer sounds;
    Coordinator coordinator{CoordinatorServices{loop, loop, log, settings, lock, entry,
                                                keychainItems, face, phones, display, player,
                                                sounds, [] { return false; }}};
};

struct ScriptedAnalysis {
    FakeFaceAnalyzer analyzer_;
};

class FaceUnlockTest : private ScriptedAnalysis, public FaceUnlockFixture {
public:
    FaceUnlockTest() : FaceUnlockFixture(analyzer_, true)
    {
        FaceProfile profile;
        FaceProfile::Appearance look;
        look.name = "Основной";
        look.embeddings = std::vector<std::vector<float>>{unitAt(1.0)};
        profile.appearances = {look};
        EXPECT_TRUE(profile.save());
    }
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
    EXPECT_THAT(logLines(), Contains("РАЗБЛОКИРОВКА: успех (лицо, камера Mac)"));
    EXPECT_EQ(coordinator.lastResult.get(), "Открыто: лицо, камера Mac");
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

constexpr const char* kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr const char* kPlayer = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

BgraFrame frameOf(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32); // B, G, R, A in memory
    std::vector<std::uint8_t> bytes(std::size_t(argb.width()) * argb.height() * 4);
    for (int y = 0; y < argb.height(); ++y)
        std::copy_n(argb.constScanLine(y), argb.width() * 4,
                    &bytes[std::size_t(y) * argb.width() * 4]);
    return BgraFrame::adopt(argb.width(), argb.height(), std::ptrdiff_t(argb.width()) * 4,
                            std::move(bytes));
}

// A part of a photograph filling a 640 × 480 camera frame.
QImage cameraImage(const char* path, QRect region)
{
    QImage photo(path);
    EXPECT_FALSE(photo.isNull()) << path << " (installed by scripts/install-deps.sh)";
    QImage frame(640, 480, QImage::Format_ARGB32);
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(frame.rect()), photo, QRectF(region));
    return frame;
}

QImage shifted(const QImage& image, double dx, double dy)
{
    QImage out(image.size(), QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QPointF(dx, dy), image);
    return out;
}

// Maps an output coordinate to the source so that `from` lands at `to`, with `fixed` and the ends
// of the axis kept in place (piecewise linear).
double remap(double v, double fixed, double from, double to, double end)
{
    if (v <= fixed)
        return v;
    if (v <= to)
        return fixed + (v - fixed) * (from - fixed) / (to - fixed);
    return from + (v - to) * (end - from) / (end - to);
}

// A head turn that a photograph cannot make: the picture is stretched so that the nose moves by
// `k` pixels against the eyes, sideways (right: towards the eye with the smaller x) or towards
// the eye line (up; a negative `k` moves it away: down).
QImage turned(const QImage& image, EnrollDir d, double k, QPointF nose, double eyeRow)
{
    QImage out(image.size(), QImage::Format_ARGB32);
    const double w = image.width(), h = image.height();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            double sx = x, sy = y;
            if (d == EnrollDir::right || d == EnrollDir::left)
                sx = remap(x, 0, nose.x(), nose.x() - k, w - 1);
            else
                sy = remap(y, eyeRow, nose.y(), nose.y() - k, h - 1);
            row[x] = image.pixel(std::clamp(int(std::lround(sx)), 0, image.width() - 1),
                                 std::clamp(int(std::lround(sy)), 0, image.height() - 1));
        }
    }
    return out;
}

Vision::Point centre(const Vision::Region& region)
{
    Vision::Point c;
    for (const auto& p : *region) {
        c.x += p.x / double(region->size());
        c.y += p.y / double(region->size());
    }
    return c;
}

DlibVision& photoVision()
{
    static DlibVision vision(DlibVision::kPredictorPath, [] {});
    return vision;
}

// Without the embedding model: the feature prints and proportions decide.
FaceEngine& photoEngine()
{
    static FaceEngine engine(photoVision(), [] { return static_cast<SFace*>(nullptr); });
    return engine;
}

class FaceUnlockOnPhotos : public FaceUnlockFixture {
public:
    FaceUnlockOnPhotos() : FaceUnlockFixture(photoEngine(), false) {}

    // The turn in `d` that the analyser measures well past the largest turn threshold.
    QImage headTurn(const QImage& neutral, EnrollDir d)
    {
        const auto faces = photoVision().faces(frameOf(neutral));
        EXPECT_TRUE(faces && !faces->empty() && faces->front().landmarks);
        if (!faces || faces->empty() || !faces->front().landmarks)
            return neutral;
        const auto& marks = *faces->front().landmarks;
        const double height = neutral.height();
        auto tip = *std::min_element(marks.noseCrest->begin(), marks.noseCrest->end(),
                                     [](auto& a, auto& b) { return a.y < b.y; });
        const QPointF nose(tip.x, height - tip.y);
        const double eyeRow = height - (centre(marks.leftEye).y + centre(marks.rightEye).y) / 2;
        const auto base = photoEngine().analyze(frameOf(neutral));
        EXPECT_TRUE(base && base->poseX);
        const double sign = (d == EnrollDir::right || d == EnrollDir::up) ? 1 : -1;
        const bool sideways = d == EnrollDir::right || d == EnrollDir::left;
        for (double k = 8; k <= (sideways ? 200 : 48); k += 8) {
            QImage image = turned(neutral, d, sign * k, nose, eyeRow);
            const auto s = photoEngine().analyze(frameOf(image));
            if (!s || !s->poseX || !(s->quality > 0.2f))
                continue;
            const double dx = *s->poseX - *base->poseX, dy = *s->poseY - *base->poseY;
            if (HeadPose::turned(d, dx, dy, 1.1 * HeadPose::capX, 1.2 * HeadPose::capY))
                return image;
        }
        ADD_FAILURE() << "no turn found for " << title(d);
        return neutral;
    }
};

TEST_F(FaceUnlockOnPhotos, EnrolledAstronautOpensTheSessionAndAnotherPersonDoesNot)
{
    const QImage astronaut = cameraImage(kAstronaut, {30, 0, 384, 288});
    const QImage player = cameraImage(kPlayer, {184, 67, 120, 90});

    EnrollmentContext enrolling{loop, faceQueue, loop, log, camera, photoEngine(), settings};
    Enrollment enrollment(enrolling);
    enrollment.start("Основной");
    settle();
    for (int i = 0; i < 14 && enrollment.step.get() == Enrollment::Step::center; ++i)
        showFrame(frameOf(shifted(astronaut, i % 4 * 0.7, i / 4 * 0.7)));
    ASSERT_EQ(enrollment.step.get(), Enrollment::Step::directions);
    for (EnrollDir d : allEnrollDirs) {
        const QImage turn = headTurn(astronaut, d);
        for (int i = 0; i < 10 && enrollment.target.get() == d; ++i)
            showFrame(frameOf(shifted(turn, i % 3 * 0.7, i / 3 * 0.7)));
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
        showFrame(frameOf(shifted(astronaut, 1.3 + 0.4 * i, 0.9)));
    ASSERT_EQ(display.resultCallbacks.size(), 1u) << ::testing::PrintToString(logLines());
    display.finishResult();
    ASSERT_EQ(entry.entries.size(), 1u);
    entry.finishEntry(std::nullopt);
    EXPECT_EQ(coordinator.lastResult.get(), "Открыто: лицо, камера Mac");
    lock.unlock();

    // Another person: not recognised, nothing typed.
    lock.lock();
    pass(2.0);
    lock.trigger("клавиша");
    settle();
    for (int i = 0; i < 6; ++i)
        showFrame(frameOf(shifted(player, 0.5 * i, 0)));
    pass(settings.scanWindow + 1);
    EXPECT_TRUE(entry.entries.empty());
    EXPECT_THAT(logLines(), Contains(HasSubstr("НЕ УЗНАЛ (1/3): камера: лицо не совпало (лучшее "
                                               "расстояние")));
    EXPECT_EQ(camera.subscribers(), 0u);
}

} // namespace
} // namespace kestran
