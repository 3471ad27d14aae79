#include "face/face_engine.h"
#include "face/face_scan.h"
#include "face_fixture.h"

#include <gmock/gmock.h>

namespace kestran {
namespace {

using Kind = FaceScan::Outcome::Kind;
using ::testing::HasSubstr;

FaceProfile::Appearance appearance()
{
    FaceProfile::Appearance a;
    a.name = "Основной";
    a.prints = {printAt(0).archive()};
    a.embeddings = std::vector<std::vector<float>>{storedEmbedding()};
    a.created = 1.7e9;
    return a;
}

FaceProfile profileWith(FaceProfile::Appearance a)
{
    FaceProfile p;
    p.appearances = {std::move(a)};
    p.printThreshold = 0.5f;
    return p;
}

class FaceScanTest : public FaceFixture {
public:
    FaceScanContext context{
        .main = loop,
        .queue = queue,
        .clock = loop,
        .log = log,
        .camera = camera,
        .analyzer = analyzer,
        .embeddingModelLoaded = [this] { return model; },
        .randomBelow = [this](std::size_t) { return pick; },
    };
    bool model = true;
    std::size_t pick = rawValue(EnrollDir::left);
    std::vector<FaceScan::Outcome> outcomes;
    std::vector<EnrollDir> challenges;
    double challengedAt = 0;
    std::unique_ptr<FaceScan> scan;

    void SetUp() override { ASSERT_TRUE(profileWith(appearance()).save()); }

    void begin(double window = 10, bool challenge = false, bool economy = false)
    {
        scan = FaceScan::create(context, settings,
                                [this](const FaceScan::Outcome& o) { outcomes.push_back(o); });
        ASSERT_TRUE(scan);
        scan->setEconomy(economy);
        scan->setChallengeEnabled(challenge);
        scan->setOnChallenge([this](EnrollDir d) {
            challenges.push_back(d);
            challengedAt = loop.uptime();
        });
        scan->start(window);
        settle();
    }
    void showAll(const std::vector<SampleParts>& parts, double gap = kFrameGap)
    {
        for (const auto& s : parts)
            show(sampleOf(s), gap);
    }
    std::string reason() const { return outcomes.empty() ? "(none)" : outcomes.back().reason; }
};

TEST_F(FaceScanTest, MatchesAtTheThirdAcceptedFrameWithoutChallenge)
{
    begin();
    const double cosines[] = {0.5, 0.2, 0.5};
    for (double c : cosines)
        show(sampleOf({.cosine = c}));
    EXPECT_TRUE(outcomes.empty());
    show(sampleOf({.cosine = 0.5}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::matched);
    EXPECT_EQ(camera.subscribers(), 0u);
    pass(20);
    EXPECT_EQ(outcomes.size(), 1u);
}

struct BlinkCase {
    const char* name;
    std::vector<std::pair<double, std::optional<double>>> frames; // gap after, eye openness
    bool blink;
};

std::vector<std::pair<double, std::optional<double>>> openFor(int n,
                                                              std::optional<double> eye = 0.3)
{
    return std::vector<std::pair<double, std::optional<double>>>(n, {0.25, eye});
}

std::vector<std::pair<double, std::optional<double>>>
operator+(std::vector<std::pair<double, std::optional<double>>> a,
          const std::vector<std::pair<double, std::optional<double>>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class BlinkTest : public FaceScanTest, public ::testing::WithParamInterface<BlinkCase> {};

TEST_P(BlinkTest, StrictLivenessWaitsForABlink)
{
    settings.strictLiveness = true;
    begin();
    for (const auto& [gap, eye] : GetParam().frames)
        show(sampleOf({.eyeOpen = eye}), gap);
    pass(12);
    ASSERT_EQ(outcomes.size(), 1u);
    if (GetParam().blink) {
        EXPECT_EQ(outcomes[0].kind, Kind::matched);
    } else {
        EXPECT_EQ(outcomes[0].kind, Kind::notRecognised);
        EXPECT_EQ(outcomes[0].reason, "не было моргания (проверка живости)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, BlinkTest,
    ::testing::Values(
        BlinkCase{"blink",
                  openFor(12) + std::vector<std::pair<double, std::optional<double>>>{{0.6, 0.1},
                                                                                      {0.25, 0.3}},
                  true},
        BlinkCase{"lateReopening",
                  openFor(12) + std::vector<std::pair<double, std::optional<double>>>{{0.8, 0.1},
                                                                                      {0.25, 0.3}},
                  false},
        BlinkCase{"constantEyes", openFor(20), false},
        BlinkCase{"tooFewReadings",
                  openFor(3) + std::vector<std::pair<double, std::optional<double>>>{{0.25, 0.1},
                                                                                     {0.25, 0.3}},
                  false},
        BlinkCase{"unmeasuredEyesAreNoClosure", openFor(12) + openFor(1, std::nullopt) + openFor(3),
                  false},
        BlinkCase{
            "eyesNeverOpenerThan005",
            openFor(12, 0.05) +
                std::vector<std::pair<double, std::optional<double>>>{{0.25, 0.01}, {0.25, 0.05}},
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// Five matched frames at the neutral pose choose the challenge at the fifth.
std::vector<SampleParts> neutralFrames()
{
    return std::vector<SampleParts>(5, SampleParts{.cosine = 0.9, .pose = HeadPose::Pose{0, 0.5}});
}

SampleParts turnedBy(double dx, double cosine = 0.3)
{
    return {.cosine = cosine, .pose = HeadPose::Pose{dx, 0.5}};
}

TEST_F(FaceScanTest, ChallengeMetAfterNeutralPoseAndFourTurnedFrames)
{
    begin(10, true);
    showAll(neutralFrames());
    ASSERT_EQ(challenges, std::vector<EnrollDir>{EnrollDir::left});
    EXPECT_TRUE(
        logged("ПОВОРОТ: прошу влево; нужно ≥ 0.085 (дрожание 0.000/0.000, свой поворот 0.000)"));
    // Near the threshold, and below cosThr but within its sideways slack.
    showAll({turnedBy(0), turnedBy(0.086), turnedBy(0.086), turnedBy(0.086)});
    EXPECT_TRUE(outcomes.empty());
    show(sampleOf(turnedBy(0.086)));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::matched);
    EXPECT_TRUE(logged("ПОВОРОТ: выполнен (влево, сдвиг 0.086 / 0.000)"));
}

struct FailedTurn {
    const char* name;
    std::vector<SampleParts> frames;
};

class FailedTurnTest : public FaceScanTest, public ::testing::WithParamInterface<FailedTurn> {};

TEST_P(FailedTurnTest, EndsWithTheDirectionNotTurned)
{
    begin(10, true);
    showAll(neutralFrames());
    showAll(GetParam().frames);
    pass(12);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::notRecognised);
    EXPECT_EQ(outcomes[0].reason, "не повернул голову влево");
}

INSTANTIATE_TEST_SUITE_P(
    Turns, FailedTurnTest,
    ::testing::Values(FailedTurn{"similarityLostInBetween",
                                 {turnedBy(0), turnedBy(0.09), turnedBy(0.09), turnedBy(0.09),
                                  turnedBy(0.09, 0.2), turnedBy(0.09), turnedBy(0.09),
                                  turnedBy(0.09)}},
                      FailedTurn{"neverBackToNeutral", std::vector<SampleParts>(8, turnedBy(0.09))},
                      FailedTurn{"wrongSign",
                                 {turnedBy(0), turnedBy(-0.09), turnedBy(-0.09), turnedBy(-0.09),
                                  turnedBy(-0.09), turnedBy(-0.09)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaceScanTest, ChosenChallengeGetsItsFullFiveSecondsPastTheWindow)
{
    begin(1.0, true);
    showAll(neutralFrames());
    ASSERT_EQ(challenges.size(), 1u);
    const double chosen = challengedAt;
    pass(chosen + 4.9 - loop.uptime());
    EXPECT_TRUE(outcomes.empty());
    pass(0.2);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].reason, "не повернул голову влево");
}

struct PeakCase {
    double peak;
    std::optional<std::int64_t> poseV;
    const char* requirement;
};

class PeakTest : public FaceScanTest, public ::testing::WithParamInterface<PeakCase> {};

TEST_P(PeakTest, EnrolledTurnShapesTheRequirement)
{
    auto a = appearance();
    a.turnPeaks = std::vector<double>{0, GetParam().peak, 0, 0};
    a.poseV = GetParam().poseV;
    ASSERT_TRUE(profileWith(a).save());
    pick = rawValue(EnrollDir::right);
    begin(10, true);
    showAll(neutralFrames());
    EXPECT_TRUE(logged(std::string("ПОВОРОТ: прошу вправо; нужно ≥ ") + GetParam().requirement));
}

INSTANTIATE_TEST_SUITE_P(Peaks, PeakTest,
                         ::testing::Values(PeakCase{0.10, 2, "0.080"}, PeakCase{0.20, 2, "0.120"},
                                           PeakCase{0.10, std::nullopt, "0.085"}));

TEST_F(FaceScanTest, NoFaceInTheWholeWindow)
{
    begin(10);
    show(std::nullopt);
    pass(10);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::noFace);
    EXPECT_EQ(outcomes[0].reason, "лицо не найдено");
}

TEST_F(FaceScanTest, MismatchTellsTheBestSimilarity)
{
    begin(10);
    showAll({{.cosine = 0.1}, {.cosine = 0.21}, {.cosine = std::nullopt}});
    pass(10);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::notRecognised);
    EXPECT_EQ(outcomes[0].reason, "лицо не совпало (SFace: лучшее сходство 0.21, нужно 0.40)");
}

TEST_F(FaceScanTest, MatchStrictnessIsHeldInItsRange)
{
    settings.matchStrictness = 5.0; // would make the similarity needed −0.8
    begin(10);
    showAll(std::vector<SampleParts>(4, {.cosine = -0.5}));
    pass(10);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].reason, "лицо не совпало (SFace: лучшее сходство -0.50, нужно 0.31)");
}

struct VetoCase {
    double yaw;
    bool matched;
};

class ProportionVetoTest : public FaceScanTest, public ::testing::WithParamInterface<VetoCase> {};

TEST_P(ProportionVetoTest, FrontalFacesMustAlsoHaveTheProportions)
{
    model = false;
    auto a = appearance();
    a.geometry = std::vector<double>(6, 1.0);
    ASSERT_TRUE(profileWith(a).save());
    begin(10);
    const float close = 0.1f;
    showAll(std::vector<SampleParts>(3, {.cosine = std::nullopt,
                                        .print = close,
                                        .geometry = std::vector<double>(6, 1.5),
                                        .yaw = GetParam().yaw}));
    pass(10);
    ASSERT_EQ(outcomes.size(), 1u);
    if (GetParam().matched) {
        EXPECT_EQ(outcomes[0].kind, Kind::matched);
    } else {
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "лицо не совпало (лучшее расстояние %.3f, порог 0.500)",
                      FaceEngine::distance(printAt(close), printAt(0)));
        EXPECT_EQ(outcomes[0].reason, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Yaw, ProportionVetoTest,
                         ::testing::Values(VetoCase{0.0, false}, VetoCase{0.3, true}));

struct CameraCase {
    bool access;
    const char* logLine;
};

class CameraUnavailableTest : public FaceScanTest,
                              public ::testing::WithParamInterface<CameraCase> {};

TEST_P(CameraUnavailableTest, FailsOneTurnLaterAndSaysWhy)
{
    camera.access = GetParam().access;
    camera.available = false;
    scan = FaceScan::create(context, settings,
                            [this](const FaceScan::Outcome& o) { outcomes.push_back(o); });
    ASSERT_TRUE(scan);
    scan->start(10);
    EXPECT_TRUE(outcomes.empty());
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::cameraUnavailable);
    EXPECT_EQ(outcomes[0].reason, "камера недоступна");
    EXPECT_TRUE(logged(GetParam().logLine));
    EXPECT_EQ(loop.pendingDelayed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Access, CameraUnavailableTest,
                         ::testing::Values(CameraCase{true, "КАМЕРА: не запустилась"},
                                           CameraCase{false, "КАМЕРА: нет разрешения"}));

TEST_F(FaceScanTest, EconomyRunsOnlyTheCheapTestTwiceASecondWhileNobodyIsThere)
{
    analyzer.faceSeen = false;
    begin(10, false, true);
    for (int i = 0; i < 20; ++i)
        show(sampleOf({}), 0.1);
    EXPECT_EQ(analyzer.faceTests, 4);
    EXPECT_EQ(analyzer.analyses, 0);
    analyzer.faceSeen = true;
    pass(0.5);
    show(sampleOf({}));
    EXPECT_EQ(analyzer.analyses, 1);
    show(sampleOf({})); // a face was just seen: no more thinning
    EXPECT_EQ(analyzer.faceTests, 5);
    EXPECT_EQ(analyzer.analyses, 2);
}

TEST_F(FaceScanTest, CancelBeforeTheThirdMatchNeverCallsDone)
{
    begin(10);
    showAll({{}, {}});
    scan->cancel();
    EXPECT_EQ(camera.subscribers(), 0u);
    showAll({{}, {}});
    pass(12);
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(FaceScanTest, CancelAlsoDropsAnOutcomeAlreadyQueued)
{
    begin(10);
    showAll({{}, {}});
    analyzer.samples = {sampleOf({})};
    camera.push(solidFrame(64, 48));
    queue.runAll(); // matched: the outcome waits for the main queue
    ASSERT_GT(loop.pendingTurns(), 0u);
    scan->cancel();
    settle();
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(FaceScanTest, MatchAndTimeoutRacingEndOnceWithTheFirstQueued)
{
    for (bool matchFirst : {true, false}) {
        SCOPED_TRACE(matchFirst);
        outcomes.clear();
        begin(1.0);
        showAll({{}, {}});
        pass(0.9 - 2 * kFrameGap);
        analyzer.samples = {sampleOf({})};
        if (matchFirst)
            camera.push(solidFrame(64, 48));
        loop.advance(0.2); // the deadline joins the scan queue
        if (!matchFirst)
            camera.push(solidFrame(64, 48));
        settle();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].kind, matchFirst ? Kind::matched : Kind::notRecognised);
    }
}

TEST_F(FaceScanTest, DestroyedWhileRunningLeavesTheCamera)
{
    begin(10);
    show(sampleOf({}));
    ASSERT_EQ(camera.subscribers(), 1u);
    scan.reset();
    EXPECT_EQ(camera.subscribers(), 0u);
    pass(12);
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(FaceScanTest, ChallengeThatCannotStartSaysSo)
{
    begin(10, true);
    showAll(std::vector<SampleParts>(4, {.pose = std::nullopt}));
    pass(10);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].reason, "не удалось начать проверку поворота головы");
}

struct StoredCase {
    const char* name;
    bool store;
    bool withAppearance;
    bool model;
    bool withPrints;
};

class NothingToCompareTest : public FaceScanTest,
                             public ::testing::WithParamInterface<StoredCase> {};

TEST_P(NothingToCompareTest, MakesNoScan)
{
    keychain.items.clear();
    const auto& c = GetParam();
    if (c.store) {
        auto a = appearance();
        if (!c.withPrints)
            a.prints.clear();
        FaceProfile p = profileWith(a);
        if (!c.withAppearance)
            p.appearances.clear();
        ASSERT_TRUE(p.save());
    }
    model = c.model;
    EXPECT_FALSE(FaceScan::create(context, settings, [](const FaceScan::Outcome&) {}));
}

INSTANTIATE_TEST_SUITE_P(Profiles, NothingToCompareTest,
                         ::testing::Values(StoredCase{"noProfile", false, true, true, true},
                                           StoredCase{"noAppearance", true, false, true, true},
                                           StoredCase{"embeddingsWithoutModel", true, true, false,
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestran
