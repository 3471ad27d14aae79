#include "app/keychain.h"
#include "face/enrollment.h"
#include "face_fixture.h"
#include "scoped_env.h"

#include <gmock/gmock.h>

#include <cstdio>

namespace kestran {
namespace {

using Step = Enrollment::Step;

constexpr HeadPose::Pose kStraight{0.0, 0.5};
constexpr HeadPose::Pose kUp{0.0, 0.44};
constexpr HeadPose::Pose kRight{-0.09, 0.5};
constexpr HeadPose::Pose kDown{0.0, 0.56};
constexpr HeadPose::Pose kLeft{0.09, 0.5};

std::string fixed3(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

class EnrollmentTest : public FaceFixture {
public:
    EnrollmentContext context = enrollmentContext(camera);
    std::unique_ptr<Enrollment> enrollment = std::make_unique<Enrollment>(context);
    int fed = 0;
    std::uint16_t extractor = FeaturePrint::kLbpGrid; // of the prints fed

    void begin(const std::string& name = "Основной")
    {
        enrollment->start(name);
        settle();
    }
    // One analysed frame at `pose`; every sample gets its own print.
    void feed(HeadPose::Pose pose, float quality = 0.6f, double yaw = 0)
    {
        ++fed;
        auto sample = sampleOf({.cosine = std::nullopt,
                                .pose = pose,
                                .print = 0.001f * static_cast<float>(fed),
                                .geometry = std::vector<double>(6, 1.0),
                                .yaw = yaw,
                                .quality = quality});
        sample.print.extractor = extractor;
        show(sample);
    }
    void feedWithGap(HeadPose::Pose pose, double gap)
    {
        analyzer.samples = {sampleOf({.cosine = std::nullopt, .pose = pose})};
        camera.push(solidFrame(64, 48));
        settle();
        pass(gap);
    }
    void feed(HeadPose::Pose pose, int times)
    {
        for (int i = 0; i < times; ++i)
            feed(pose);
    }
    void finishCentre() { feed(kStraight, 13); }
    double progressOf(EnrollDir d)
    {
        auto it = enrollment->dirProgress.get().find(d);
        return it == enrollment->dirProgress.get().end() ? 0 : it->second;
    }
    // Holds the turn until the direction is complete (at most 20 frames).
    void complete(EnrollDir d, HeadPose::Pose pose)
    {
        for (int i = 0; i < 20 && progressOf(d) < 1; ++i)
            feed(pose);
    }
    std::optional<FaceProfile> stored()
    {
        auto read = Keychain::get(FaceProfile::service, false);
        return read.isOk() ? FaceProfile::decode(read.data) : std::nullopt;
    }
};

TEST_F(EnrollmentTest, CentrePhaseNeedsEightStillSamplesAfterAFullWindow)
{
    begin();
    EXPECT_EQ(enrollment->step.get(), Step::center);
    EXPECT_EQ(enrollment->hint.get(),
              "Смотри на камеру над экраном или на круг — и не двигай головой");
    feed(kStraight, 0.2f); // quality 0.2 is refused
    feed(kStraight, 5);    // the first five can never be still
    EXPECT_FALSE(enrollment->still.get());
    EXPECT_EQ(enrollment->centerProgress.get(), 0.0);
    feed(kStraight);
    EXPECT_TRUE(enrollment->still.get());
    EXPECT_EQ(enrollment->hint.get(), "Отлично, держи так…");
    EXPECT_EQ(enrollment->centerProgress.get(), 0.125);
    feed(kStraight, 7);
    EXPECT_EQ(enrollment->step.get(), Step::directions);
    EXPECT_EQ(enrollment->target.get(), EnrollDir::up);
    EXPECT_EQ(enrollment->hint.get(), instruction(EnrollDir::up));
    EXPECT_EQ(enrollment->centerProgress.get(), 1.0);
    EXPECT_DOUBLE_EQ(enrollment->progress(), 0.2);
}

TEST_F(EnrollmentTest, HintChangesOnlyWhenStillnessChanges)
{
    begin();
    for (int i = 0; i < 10; ++i)
        feed(HeadPose::Pose{i % 2 ? 0.07 : 0.0, 0.5}); // jitters too much
    EXPECT_EQ(enrollment->hint.get(),
              "Смотри на камеру над экраном или на круг — и не двигай головой");
    feed(kStraight, 6);
    EXPECT_TRUE(enrollment->still.get());
    feed(HeadPose::Pose{0.35, 0.5}, 2);
    EXPECT_FALSE(enrollment->still.get());
    EXPECT_EQ(enrollment->hint.get(), "Повернись лицом к экрану");
}

struct JitterCase {
    const char* name;
    double strictness;
    double jitterX;
    double jitterY;
    double thrX;
    double thrY;
};

class CentreThresholdTest : public EnrollmentTest,
                            public ::testing::WithParamInterface<JitterCase> {};

TEST_P(CentreThresholdTest, TurnThresholdsFollowTheOwnJitter)
{
    const auto& c = GetParam();
    settings.turnStrictness = c.strictness;
    begin();
    for (int i = 0; i < 13; ++i) {
        const double sign = i % 2 ? 1 : -1;
        feed(HeadPose::Pose{sign * c.jitterX, 0.5 + sign * c.jitterY});
    }
    EXPECT_EQ(enrollment->step.get(), Step::directions);
    EXPECT_TRUE(logged("→ пороги " + fixed3(c.thrX) + "/" + fixed3(c.thrY)));
}

INSTANTIATE_TEST_SUITE_P(Jitter, CentreThresholdTest,
                         ::testing::Values(JitterCase{"steady", 1.0, 0, 0, 0.085, 0.05},
                                           JitterCase{"capped", 1.0, 0.025, 0.03, 0.12, 0.07},
                                           JitterCase{"strictnessHeldInRange", 5.0, 0, 0,
                                                      1.3 * 0.085, 1.3 * 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnrollmentTest, ATurnCountsFromTheFourthConsecutiveTurnedSample)
{
    begin();
    finishCentre();
    // The smoother turns with the second frame, so each run of frames starts one late.
    feed(kUp, 3);
    feed(kStraight, 2); // back towards the centre: the count restarts
    feed(kUp, 4);
    EXPECT_EQ(progressOf(EnrollDir::up), 0.0);
    std::vector<double> seen;
    for (int i = 0; i < 3; ++i) {
        feed(kUp);
        seen.push_back(progressOf(EnrollDir::up));
    }
    EXPECT_THAT(seen, ::testing::ElementsAre(1.0 / 3, 2.0 / 3, 1.0));
    EXPECT_EQ(enrollment->target.get(), EnrollDir::right);
    EXPECT_EQ(enrollment->hint.get(), instruction(EnrollDir::right));
}

TEST_F(EnrollmentTest, HintsWhileTurning)
{
    begin();
    finishCentre();
    feed(HeadPose::Pose{0.06, 0.44}, 2);
    EXPECT_EQ(enrollment->hint.get(), "Смотри прямо, не поворачивай голову вбок");
    EXPECT_DOUBLE_EQ(enrollment->reach.get(), 0.9);
    feed(HeadPose::Pose{0.0, 0.465}, 3);
    EXPECT_EQ(enrollment->hint.get(), command(EnrollDir::up) + " — ещё чуть-чуть");
    feed(kUp, 2);
    EXPECT_EQ(enrollment->hint.get(), "Отлично, держи…");
    EXPECT_NEAR(enrollment->lastPose.get().y, -0.06, 1e-9);
}

TEST_F(EnrollmentTest, StuckAfterTwelveSecondsThenSkipMovesOn)
{
    begin();
    finishCentre();
    enrollment->skipCurrent(); // not ignored: up is asked
    settle();
    EXPECT_EQ(enrollment->target.get(), EnrollDir::right);
    for (int i = 0; i < 11; ++i)
        feedWithGap(kStraight, 1.0);
    EXPECT_FALSE(enrollment->stuck.get());
    feedWithGap(kStraight, 1.5);
    feed(kStraight);
    EXPECT_TRUE(enrollment->stuck.get());
    enrollment->skipCurrent();
    settle();
    EXPECT_FALSE(enrollment->stuck.get());
    EXPECT_EQ(enrollment->target.get(), EnrollDir::down);
    EXPECT_TRUE(logged("ЛИЦО: сторона «вправо» пропущена"));
}

TEST_F(EnrollmentTest, SkipIsIgnoredOutsideTheDirections)
{
    enrollment->skipCurrent();
    begin();
    enrollment->skipCurrent();
    settle();
    EXPECT_EQ(enrollment->step.get(), Step::center);
    finishCentre();
    EXPECT_EQ(enrollment->target.get(), EnrollDir::up);
}

TEST_F(EnrollmentTest, SkipIsIgnoredOnceTheRunHasEnded)
{
    const struct {
        const char* name;
        std::optional<std::int32_t> writeStatus;
        Step ended;
        std::string hint;
        std::size_t stored;
    } cases[] = {
        {"done", std::nullopt, Step::done, "Готово. Лицо сохранено.", 1},
        {"failed", KeychainStatus::internalError, Step::failed,
         "Не удалось сохранить в связку ключей", 0},
    };
    extractor = FeaturePrint::kFaceDescriptor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaceProfile::remove();
        keychain.writeStatus = c.writeStatus;
        begin();
        finishCentre();
        for (int i = 0; i < 4; ++i) {
            enrollment->skipCurrent();
            settle();
        }
        ASSERT_EQ(enrollment->step.get(), c.ended);
        keychain.writeStatus.reset();
        std::size_t seen = log.lines.get().size();

        for (int i = 0; i < 4; ++i) {
            enrollment->skipCurrent();
            settle();
        }
        EXPECT_EQ(enrollment->step.get(), c.ended);
        EXPECT_EQ(enrollment->hint.get(), c.hint);
        EXPECT_EQ(enrollment->target.get(), std::nullopt);
        EXPECT_THAT(newLogTexts(log, seen), ::testing::IsEmpty());
        const auto profile = stored();
        EXPECT_EQ(profile ? profile->appearances.size() : 0u, c.stored);
        EXPECT_EQ(camera.subscribers(), 0u);
    }
}

TEST_F(EnrollmentTest, FullRunStoresTwentySamplesWithPeaksAndThresholds)
{
    begin("Дома");
    finishCentre();
    complete(EnrollDir::up, kUp);
    complete(EnrollDir::right, kRight);
    complete(EnrollDir::down, kDown);
    complete(EnrollDir::left, kLeft);
    EXPECT_EQ(enrollment->step.get(), Step::done);
    EXPECT_EQ(enrollment->target.get(), std::nullopt);
    EXPECT_DOUBLE_EQ(enrollment->progress(), 1.0);
    EXPECT_EQ(camera.subscribers(), 0u);
    feed(kLeft, 5);

    auto profile = stored();
    ASSERT_TRUE(profile);
    ASSERT_EQ(profile->appearances.size(), 1u);
    const auto& a = profile->appearances[0];
    EXPECT_EQ(a.name, "Дома");
    EXPECT_EQ(a.prints.size(), 20u);
    EXPECT_EQ(a.poseV, 2);
    ASSERT_TRUE(a.turnPeaks);
    EXPECT_THAT(*a.turnPeaks, ::testing::Pointwise(::testing::DoubleNear(1e-9),
                                                   std::vector<double>{0.06, 0.09, 0.06, 0.09}));
    EXPECT_EQ(a.geometry, std::vector<double>(6, 1.0));
    EXPECT_FALSE(a.embeddings);
    EXPECT_NEAR(a.created, loop.wall(), 1.0);
    EXPECT_GE(profile->printThreshold, 0.0001f);
    EXPECT_DOUBLE_EQ(profile->geoThreshold, 0.12);
    EXPECT_TRUE(logged("ЛИЦО: регистрация «Дома», снимков: 20"));
    EXPECT_TRUE(logged("сохранено: да"));
}

// The last text and the log say when the look was taken without the face descriptor's model.
TEST_F(EnrollmentTest, TheLastTextSaysWhenTheFaceModelIsMissing)
{
    const struct {
        std::uint16_t extractor;
        const char* namedDir; // KESTRAN_DESCRIPTOR_DIR
        const char* hint;
        const char* line;
    } cases[] = {
        {FeaturePrint::kFaceDescriptor, nullptr, "Готово. Лицо сохранено.",
         "ЛИЦО: модели SFace нет — сохранён отпечаток дескриптора лица"},
        {FeaturePrint::kLbpGrid, nullptr,
         "Лицо сохранено, но модели лица нет: лица различаются плохо. Установи её: "
         "scripts/install-deps.sh",
         "ЛИЦО: ни SFace, ни дескриптора лица нет — сохранён только отпечаток LBP, который "
         "различает лица плохо"},
        // The folder the user named is the only one looked at: installing elsewhere won't help.
        {FeaturePrint::kLbpGrid, "/srv/models/face",
         "Лицо сохранено, но модели лица нет в папке /srv/models/face "
         "(KESTRAN_DESCRIPTOR_DIR): лица различаются плохо",
         "ЛИЦО: ни SFace, ни дескриптора лица нет — сохранён только отпечаток LBP, который "
         "различает лица плохо"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        ScopedEnv env;
        if (c.namedDir)
            env.set("KESTRAN_DESCRIPTOR_DIR", c.namedDir);
        else
            env.unset("KESTRAN_DESCRIPTOR_DIR");
        extractor = c.extractor;
        begin();
        finishCentre();
        for (int i = 0; i < 4; ++i) {
            enrollment->skipCurrent();
            settle();
        }
        EXPECT_EQ(enrollment->step.get(), Step::done);
        EXPECT_EQ(enrollment->hint.get(), c.hint);
        EXPECT_TRUE(logged(c.line));
    }
}

TEST_F(EnrollmentTest, SkippingEveryDirectionKeepsTheCentreAndAddsToTheStoredProfile)
{
    FaceProfile earlier;
    earlier.appearances.push_back({.name = "Раньше", .prints = {}, .created = 1.6e9});
    earlier.printThreshold = 0.9f;
    earlier.geoThreshold = 0.5;
    ASSERT_TRUE(earlier.save());
    begin();
    finishCentre();
    feed(kUp, 3); // a partial turn keeps its peak
    for (int i = 0; i < 4; ++i) {
        enrollment->skipCurrent();
        settle();
    }
    EXPECT_EQ(enrollment->step.get(), Step::done);
    auto profile = stored();
    ASSERT_TRUE(profile);
    ASSERT_EQ(profile->appearances.size(), 2u);
    EXPECT_EQ(profile->appearances[0].name, "Раньше");
    EXPECT_EQ(profile->appearances[1].prints.size(), 8u);
    EXPECT_THAT(
        *profile->appearances[1].turnPeaks,
        ::testing::Pointwise(::testing::DoubleNear(1e-9), std::vector<double>{0.06, 0, 0, 0}));
    EXPECT_EQ(profile->printThreshold, 0.9f); // thresholds never go down
    EXPECT_EQ(profile->geoThreshold, 0.5);
}

struct DamagedThresholds {
    const char* name;
    float print;
    double geo;
};

void PrintTo(const DamagedThresholds& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedThresholdsTest : public EnrollmentTest,
                              public ::testing::WithParamInterface<DamagedThresholds> {};

// A stored threshold no enrollment learns (a damaged item) is replaced by the new enrollment's
// own, with one log line, instead of being kept by "never go down" for good.
TEST_P(DamagedThresholdsTest, AreReplacedByTheNewEnrollmentsOwn)
{
    FaceProfile earlier;
    earlier.appearances.push_back({.name = "Раньше", .prints = {}, .created = 1.6e9});
    earlier.printThreshold = GetParam().print;
    earlier.geoThreshold = GetParam().geo;
    ASSERT_TRUE(earlier.save());
    begin();
    finishCentre();
    for (int i = 0; i < 4; ++i) {
        enrollment->skipCurrent();
        settle();
    }
    ASSERT_EQ(enrollment->step.get(), Step::done);
    const auto profile = stored();
    ASSERT_TRUE(profile);
    EXPECT_LE(profile->printThreshold, 1.0f);
    EXPECT_GE(profile->printThreshold, 0.0001f);
    EXPECT_LE(profile->geoThreshold, 1.0);
    EXPECT_GE(profile->geoThreshold, 0.08);
    EXPECT_TRUE(logged("не из регистрации — заменены новыми"));
}

INSTANTIATE_TEST_SUITE_P(Stored, DamagedThresholdsTest,
                         ::testing::Values(DamagedThresholds{"hugePrint", 1e30f, 0.2},
                                           DamagedThresholds{"negativePrint", -0.5f, 0.2},
                                           DamagedThresholds{"geoAboveOne", 0.5f, 7.0},
                                           DamagedThresholds{"negativeGeo", 0.5f, -0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnreadableCase {
    const char* name;
    bool needsApproval;
    std::optional<std::int32_t> readStatus;
    std::string data;
    // An item that reads but does not decode is told before the run, with what to do.
    bool refusedAtStart = false;
};

class UnreadableProfileTest : public EnrollmentTest,
                              public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableProfileTest, IsNeverOverwritten)
{
    const auto& c = GetParam();
    const Bytes data(c.data.begin(), c.data.end());
    keychain.put(FaceProfile::service, Keychain::account(), data, c.needsApproval);
    keychain.userApproves = false;
    begin();
    if (c.refusedAtStart) {
        settle();
        EXPECT_EQ(enrollment->step.get(), Step::failed);
        EXPECT_EQ(enrollment->hint.get(), Enrollment::unreadableProfileText());
        EXPECT_TRUE(logged("ЛИЦО: сохранённое лицо не читается — регистрация не начата"));
        EXPECT_EQ(keychain.item(FaceProfile::service, Keychain::account())->data, data);
        return;
    }
    finishCentre();
    keychain.readStatus = c.readStatus;
    for (int i = 0; i < 4; ++i) {
        enrollment->skipCurrent();
        settle();
    }
    keychain.readStatus.reset();
    EXPECT_EQ(enrollment->step.get(), Step::failed);
    EXPECT_EQ(enrollment->hint.get(), "Не удалось сохранить в связку ключей");
    EXPECT_TRUE(logged("ЛИЦО: сохранённый профиль не прочитан — ничего не записано"));
    const auto* item = keychain.item(FaceProfile::service, Keychain::account());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data, data);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, UnreadableProfileTest,
    ::testing::Values(UnreadableCase{"promptRefused", true, std::nullopt,
                                     R"({"appearances":[],"printThreshold":1,"geoThreshold":0.2})"},
                      UnreadableCase{"keychainError", false, KeychainStatus::internalError,
                                     R"({"appearances":[],"printThreshold":1,"geoThreshold":0.2})"},
                      UnreadableCase{"undecodable", false, std::nullopt, "{\"appearances\":7}",
                                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// Enrolling up to the bound works; one look more is refused before the run, with the count and
// what to do, and the stored face stays as it was and readable.
TEST_F(EnrollmentTest, ALookPastTheBoundIsRefusedAndTheStoredFaceStaysReadable)
{
    FaceProfile earlier;
    earlier.appearances.assign(FaceProfile::maxAppearances - 1,
                               {.name = "Раньше", .prints = {}, .created = 1.6e9});
    earlier.printThreshold = 0.5f;
    ASSERT_TRUE(earlier.save());
    const auto enrollOnce = [&] {
        begin();
        finishCentre();
        for (int i = 0; i < 4; ++i) {
            enrollment->skipCurrent();
            settle();
        }
    };
    enrollOnce();
    ASSERT_EQ(enrollment->step.get(), Step::done);
    const auto full = stored();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->appearances.size(), FaceProfile::maxAppearances);
    const Bytes document = keychain.item(FaceProfile::service, Keychain::account())->data;

    begin();
    EXPECT_EQ(enrollment->step.get(), Step::failed);
    EXPECT_EQ(enrollment->hint.get(),
              "Сохранено видов: 64 из 64. Удали один из них, чтобы добавить новый");
    EXPECT_FALSE(enrollment->running());
    EXPECT_EQ(camera.subscribers(), 0u);
    EXPECT_TRUE(logged("ЛИЦО: видов в профиле: 64 — больше не помещается, новый не записан"));
    EXPECT_EQ(keychain.item(FaceProfile::service, Keychain::account())->data, document);
    EXPECT_EQ(stored(), full);
}

// A profile that filled up while the run went on (another enrollment, or one read only with
// approval) is checked again before writing.
TEST_F(EnrollmentTest, AProfileFilledDuringTheRunIsNotWritten)
{
    begin();
    finishCentre();
    FaceProfile meanwhile;
    meanwhile.appearances.assign(FaceProfile::maxAppearances,
                                 {.name = "Раньше", .prints = {}, .created = 1.6e9});
    meanwhile.printThreshold = 0.5f;
    ASSERT_TRUE(meanwhile.save());
    for (int i = 0; i < 4; ++i) {
        enrollment->skipCurrent();
        settle();
    }
    EXPECT_EQ(enrollment->step.get(), Step::failed);
    EXPECT_EQ(enrollment->hint.get(),
              "Сохранено видов: 64 из 64. Удали один из них, чтобы добавить новый");
    EXPECT_EQ(stored(), meanwhile);
}

TEST_F(EnrollmentTest, FailedWriteFails)
{
    keychain.writeStatus = KeychainStatus::internalError;
    begin();
    finishCentre();
    for (int i = 0; i < 4; ++i) {
        enrollment->skipCurrent();
        settle();
    }
    EXPECT_EQ(enrollment->step.get(), Step::failed);
    EXPECT_EQ(enrollment->hint.get(), "Не удалось сохранить в связку ключей");
    EXPECT_TRUE(logged("сохранено: НЕТ"));
}

TEST_F(EnrollmentTest, WithoutCameraAccessFailsAtOnce)
{
    camera.access = false;
    enrollment->start("Основной");
    EXPECT_EQ(enrollment->step.get(), Step::failed);
    EXPECT_EQ(enrollment->hint.get(), "Нет доступа к камере");
    EXPECT_EQ(camera.subscribes.load(), 0);
}

TEST_F(EnrollmentTest, CameraThatCannotDeliverFails)
{
    camera.available = false;
    begin();
    EXPECT_EQ(enrollment->step.get(), Step::failed);
    EXPECT_EQ(enrollment->hint.get(), "Камера недоступна");
    camera.available = true;
    begin(); // a failed start does not block the next one
    EXPECT_EQ(enrollment->step.get(), Step::center);
}

TEST_F(EnrollmentTest, SecondStartWhileRunningIsIgnored)
{
    begin();
    feed(kStraight, 8);
    enrollment->start("Другой");
    settle();
    EXPECT_EQ(camera.subscribers(), 1u);
    EXPECT_EQ(enrollment->centerProgress.get(), 0.375);
}

TEST_F(EnrollmentTest, CancelReturnsToIdle)
{
    begin();
    feed(kStraight, 7);
    enrollment->cancel();
    EXPECT_EQ(camera.subscribers(), 0u);
    settle();
    EXPECT_EQ(enrollment->step.get(), Step::idle);
    EXPECT_EQ(enrollment->hint.get(), "");
    EXPECT_EQ(enrollment->centerProgress.get(), 0.0);
    EXPECT_FALSE(enrollment->running());
}

// A camera that can still hand a frame to a handler already removed, as a frame in flight would.
class LateFrameCamera final : public FrameSource {
public:
    CameraState state() const override { return CameraState::ready; }
    std::optional<Uuid> subscribe(Handler handler, Lost) override
    {
        handlers.push_back(std::move(handler));
        return Uuid::random();
    }
    void unsubscribe(const std::optional<Uuid>&) override {}
    std::vector<Handler> handlers;
};

TEST_F(EnrollmentTest, SamplesOfACancelledRunAreDropped)
{
    LateFrameCamera late;
    EnrollmentContext lateContext = enrollmentContext(late);
    Enrollment e(lateContext);
    analyzer.samples.assign(14, sampleOf({.cosine = std::nullopt, .pose = kStraight}));
    e.start("Первый");
    settle();
    e.cancel();
    e.start("Второй");
    settle();
    ASSERT_EQ(late.handlers.size(), 2u);
    for (int i = 0; i < 8; ++i) {
        late.handlers[0](solidFrame(64, 48));
        settle();
    }
    EXPECT_EQ(e.step.get(), Step::center);
    EXPECT_EQ(e.centerProgress.get(), 0.0);
    for (int i = 0; i < 6; ++i) {
        late.handlers[1](solidFrame(64, 48));
        settle();
    }
    EXPECT_EQ(e.centerProgress.get(), 0.125);
}

TEST_F(EnrollmentTest, CancelInTheDirectionsKeepsTargetAndReach)
{
    begin();
    finishCentre();
    feed(kUp, 2);
    enrollment->cancel();
    settle();
    EXPECT_EQ(enrollment->step.get(), Step::idle);
    EXPECT_EQ(enrollment->target.get(), EnrollDir::up);
    EXPECT_GT(enrollment->reach.get(), 1.0);
}

TEST_F(EnrollmentTest, DestroyedWhileRunningLeavesTheCamera)
{
    begin();
    feed(kStraight, 3);
    analyzer.samples = {sampleOf({.pose = kStraight})};
    camera.push(solidFrame(64, 48)); // queued for a run that is going away
    enrollment.reset();
    EXPECT_EQ(camera.subscribers(), 0u);
    settle();
}

TEST_F(EnrollmentTest, PreviewSetsTheDrawnStateOnly)
{
    enrollment->previewState(Step::directions, 1.0, {{EnrollDir::up, 1.0}, {EnrollDir::right, 1.0}},
                             "подсказка", EnrollDir::down);
    EXPECT_EQ(enrollment->step.get(), Step::directions);
    EXPECT_EQ(enrollment->target.get(), EnrollDir::down);
    EXPECT_DOUBLE_EQ(enrollment->progress(), 0.6);
    EXPECT_TRUE(enrollment->running());
    EXPECT_EQ(camera.subscribes.load(), 0);
}

} // namespace
} // namespace kestran
