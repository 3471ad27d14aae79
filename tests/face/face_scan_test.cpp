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
    FaceScanContext context = scanContext(
        camera, [this] { return model; }, [this](std::size_t) { return pick; });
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

// The profile comes from the scans' own reader: with none there, a stored one is not looked at.
TEST_F(FaceScanTest, ReadsTheProfileThroughItsContext)
{
    int reads = 0;
    context.loadProfile = [&] {
        ++reads;
        return std::optional<FaceProfile>();
    };
    EXPECT_FALSE(FaceScan::create(context, settings, [](const FaceScan::Outcome&) {}));
    EXPECT_EQ(reads, 1);
}

// A scan started while the application's preload still runs on the scans' queue (its frames wait
// for the analysis meanwhile) gets its whole window once the models are loaded.
TEST_F(FaceScanTest, TheWindowStartsWhenThePreloadIsDone)
{
    bool preloaded = false;
    queue.post([&] { preloaded = true; });
    scan = FaceScan::create(context, settings,
                            [this](const FaceScan::Outcome& o) { outcomes.push_back(o); });
    ASSERT_TRUE(scan);
    scan->start(10);
    loop.advance(12); // the preload takes its time; the scans' queue runs nothing meanwhile
    settle();
    ASSERT_TRUE(preloaded);
    EXPECT_TRUE(outcomes.empty()) << "the window ran out during the preload";
    pass(9.9);
    EXPECT_TRUE(outcomes.empty());
    pass(0.2);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::noFace);
}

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

// One frame of a blink sequence and the gap after it.
struct EyeFrame {
    double gap = 0.25;
    std::optional<double> eyes = 0.3;
    std::optional<double> rightEye; // none: as `eyes`
    double cosine = 0.9;            // 0.9 the matched face, 0.35 near it, 0.1 another face
    double boxX = 0.35;
};
using EyeFrames = std::vector<EyeFrame>;

EyeFrames openFor(int n, std::optional<double> eye = 0.3)
{
    return EyeFrames(n, EyeFrame{.eyes = eye});
}

EyeFrames operator+(EyeFrames a, const EyeFrames& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both eyes closed on two frames 0.15 s apart, open again 0.25 s later.
EyeFrames closure(EyeFrame closed = {.gap = 0.15, .eyes = 0.1})
{
    EyeFrame second = closed;
    second.gap = 0.25;
    return {closed, second};
}

struct BlinkCase {
    const char* name;
    EyeFrames frames;
    bool blink;
};

void PrintTo(const BlinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlinkTest : public FaceScanTest, public ::testing::WithParamInterface<BlinkCase> {};

TEST_P(BlinkTest, StrictLivenessWaitsForABlinkOfTheMatchedFace)
{
    settings.strictLiveness = true;
    begin();
    for (const auto& f : GetParam().frames)
        show(sampleOf(
                 {.cosine = f.cosine, .eyeOpen = f.eyes, .rightEye = f.rightEye, .boxX = f.boxX}),
             f.gap);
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
        BlinkCase{"blink", openFor(12) + closure() + openFor(1), true},
        // Blinking lowers the similarity a little: near the matched face is enough.
        BlinkCase{"blinkNearTheMatchedFace",
                  openFor(12) + closure({.gap = 0.15, .eyes = 0.1, .cosine = 0.35}) + openFor(1),
                  true},
        BlinkCase{"oneFrameDipIsFlicker",
                  openFor(12) + EyeFrames{{.gap = 0.25, .eyes = 0.1}} + openFor(8), false},
        BlinkCase{"oneEyeOnly",
                  openFor(12) + closure({.gap = 0.15, .eyes = 0.02, .rightEye = 0.3}) + openFor(1),
                  false},
        BlinkCase{"lateReopening",
                  openFor(12) + EyeFrames{{.gap = 0.4, .eyes = 0.1}, {.gap = 0.4, .eyes = 0.1}} +
                      openFor(1),
                  false},
        BlinkCase{"anotherFacesBlinkAfterMatchedFrames",
                  openFor(12) + closure({.gap = 0.15, .eyes = 0.1, .cosine = 0.1}) +
                      EyeFrames{{.cosine = 0.1}} + openFor(4),
                  false},
        BlinkCase{"aFaceLikeItElsewhereInTheFrame",
                  openFor(12) + closure({.gap = 0.15, .eyes = 0.1, .cosine = 0.35, .boxX = 0.0}) +
                      EyeFrames{{.cosine = 0.35, .boxX = 0.0}} + openFor(4),
                  false},
        BlinkCase{"anotherFaceInBetween",
                  openFor(12) +
                      EyeFrames{{.gap = 0.1, .eyes = 0.1},
                                {.gap = 0.1, .cosine = 0.1},
                                {.gap = 0.1, .eyes = 0.1}} +
                      openFor(1),
                  false},
        BlinkCase{"constantEyes", openFor(20), false},
        BlinkCase{"tooFewReadings", openFor(3) + closure() + openFor(1), false},
        BlinkCase{"unmeasuredEyesAreNoClosure", openFor(12) + openFor(2, std::nullopt) + openFor(3),
                  false},
        BlinkCase{"eyesNeverOpenerThan005",
                  openFor(12, 0.05) + closure({.gap = 0.15, .eyes = 0.01}) + openFor(1, 0.05),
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

// Another person's face: far from the stored print (0), past "near" (0.6 for a threshold of 0.5).
SampleParts otherPrint(SampleParts s)
{
    s.cosine = std::nullopt;
    s.print = 0.9f;
    return s;
}

SampleParts movedTo(SampleParts s, double boxX)
{
    s.boxX = boxX;
    return s;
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
    bool printPath = false; // the frames' prints decide, not embeddings
};

void PrintTo(const FailedTurn& t, std::ostream* os)
{
    *os << t.name;
}

class FailedTurnTest : public FaceScanTest, public ::testing::WithParamInterface<FailedTurn> {};

TEST_P(FailedTurnTest, EndsWithTheDirectionNotTurned)
{
    model = !GetParam().printPath;
    begin(10, true);
    auto neutral = neutralFrames();
    for (auto& f : neutral)
        f.print = 0.1f; // the owner on the print path too
    showAll(neutral);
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
                                  turnedBy(-0.09), turnedBy(-0.09)}},
                      FailedTurn{"anotherFaceTurned",
                                 {turnedBy(0), turnedBy(0.09, 0.1), turnedBy(0.09, 0.1),
                                  turnedBy(0.09, 0.1), turnedBy(0.09, 0.1), turnedBy(0.09, 0.1)}},
                      FailedTurn{"anotherFaceTurnedOnThePrintPath",
                                 {otherPrint(turnedBy(0)), otherPrint(turnedBy(0.09)),
                                  otherPrint(turnedBy(0.09)), otherPrint(turnedBy(0.09)),
                                  otherPrint(turnedBy(0.09)), otherPrint(turnedBy(0.09))},
                                 true},
                      FailedTurn{"aFaceLikeItElsewhereTurned",
                                 {movedTo(turnedBy(0), 0.0), movedTo(turnedBy(0.09), 0.0),
                                  movedTo(turnedBy(0.09), 0.0), movedTo(turnedBy(0.09), 0.0),
                                  movedTo(turnedBy(0.09), 0.0), movedTo(turnedBy(0.09), 0.0)}}),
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
                                           CameraCase{false, "КАМЕРА: нет доступа к устройству"}));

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

namespace kestran {
namespace {

// A print of the face descriptor at `value`: another print at b lies |a − b| from it.
FeaturePrint descriptorAt(float value)
{
    FeaturePrint p;
    p.extractor = FeaturePrint::kFaceDescriptor;
    p.values = {value};
    return p;
}

FaceProfile::Appearance printAppearance(const char* name, const FeaturePrint& print)
{
    return {.name = name, .prints = {print.archive()}, .created = 1.7e9};
}

// The print path, as without the embedding model.
class StoredProfileTest : public FaceScanTest {
public:
    void SetUp() override { model = false; }

    Bytes storedBytes() { return keychain.items.begin()->second.data; }
    bool makes()
    {
        return FaceScan::create(context, settings, [](const FaceScan::Outcome&) {}) != nullptr;
    }
    int linesWith(const std::string& piece)
    {
        const auto lines = logLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.find(piece) != std::string::npos;
        }));
    }
};

struct GuardCase {
    const char* name;
    float printThreshold;
    double geoThreshold;
};

void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThresholdGuardTest : public StoredProfileTest,
                           public ::testing::WithParamInterface<GuardCase> {};

// A damaged item whose thresholds no enrollment learns would make every face match (or none):
// its appearances are left out, logged once, and the item is left as it is.
TEST_P(ThresholdGuardTest, ImplausibleThresholdsLeaveTheAppearancesOut)
{
    FaceProfile p;
    p.appearances = {printAppearance("Основной", printAt(0))};
    p.printThreshold = GetParam().printThreshold;
    p.geoThreshold = GetParam().geoThreshold;
    ASSERT_TRUE(p.save());
    const Bytes before = storedBytes();
    EXPECT_FALSE(makes());
    EXPECT_FALSE(makes());
    EXPECT_EQ(linesWith("ЛИЦО: вид «Основной» не сравнивается — сохранённые пороги"), 1);
    EXPECT_EQ(storedBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Stored, ThresholdGuardTest,
                         ::testing::Values(GuardCase{"hugePrint", 1e30f, 0.12},
                                           GuardCase{"printPastEveryDistance", 1.5f, 0.12},
                                           GuardCase{"zeroPrint", 0.0f, 0.12},
                                           GuardCase{"negativePrint", -0.3f, 0.12},
                                           GuardCase{"geoAboveOne", 0.5f, 1.5},
                                           GuardCase{"negativeGeo", 0.5f, -0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoredProfileTest, PlausibleThresholdsAtTheirEdgesAreUsed)
{
    FaceProfile p;
    p.appearances = {printAppearance("Основной", printAt(0))};
    p.printThreshold = 1.0f;
    p.geoThreshold = 1.0;
    ASSERT_TRUE(p.save());
    EXPECT_TRUE(makes());
    EXPECT_EQ(linesWith("не сравнивается"), 0);
}

// Once the descriptor is installed, appearances enrolled with the LBP print are left out and the
// log asks once to enroll again; the item keeps them (the face tab still lists them).
TEST_F(StoredProfileTest, LbpEraAppearancesAfterTheDescriptorArrives)
{
    analyzer.extractor = FeaturePrint::kFaceDescriptor;
    FaceProfile p;
    p.appearances = {printAppearance("Основной", printAt(0))};
    p.printThreshold = 0.64f;
    ASSERT_TRUE(p.save());
    const Bytes before = storedBytes();
    EXPECT_FALSE(makes());
    EXPECT_FALSE(makes());
    EXPECT_EQ(linesWith("ЛИЦО: вид «Основной» записан до дескриптора лица и не сравнивается — "
                        "зарегистрируй лицо заново"),
              1);
    EXPECT_EQ(storedBytes(), before);
    const auto kept = FaceProfile::loadQuiet();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->appearances.size(), 1u);
}

// With one appearance of each kind, the descriptor's is compared, at its own threshold: the
// LBP-era 0.64 that "never goes down" is held to the descriptor's ceiling.
TEST_F(StoredProfileTest, ADescriptorAppearanceBesideAnLbpOneIsComparedWithinItsBounds)
{
    analyzer.extractor = FeaturePrint::kFaceDescriptor;
    FaceProfile p;
    p.appearances = {printAppearance("Старый", printAt(0)),
                     printAppearance("Новый", descriptorAt(0))};
    p.printThreshold = 0.64f;
    ASSERT_TRUE(p.save());
    begin(10);
    for (int i = 0; i < 4; ++i) {
        auto s = sampleOf({.cosine = std::nullopt});
        s.print = descriptorAt(0.55f); // within 0.64, past the ceiling
        show(s);
    }
    pass(10);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].reason, "лицо не совпало (лучшее расстояние 0.550, порог 0.440)");
    EXPECT_EQ(linesWith("вид «Старый» записан до дескриптора лица"), 1);
}

// Without the descriptor, its appearances cannot be compared and say so.
TEST_F(StoredProfileTest, DescriptorAppearancesWithoutTheDescriptor)
{
    FaceProfile p;
    p.appearances = {printAppearance("Основной", descriptorAt(0))};
    p.printThreshold = 0.45f;
    ASSERT_TRUE(p.save());
    EXPECT_FALSE(makes());
    EXPECT_EQ(linesWith("ЛИЦО: вид «Основной» записан дескриптором лица, а его модели нет"), 1);
}

} // namespace
} // namespace kestran

#include "face/camera.h"

namespace kestran {
namespace {

// The shared camera on its device, as a scan meets it: what the log says and how the scan ends.
class CameraStateTest : public FaceFixture {
public:
    void SetUp() override { ASSERT_TRUE(profileWith(appearance()).save()); }

    void begin()
    {
        scan = FaceScan::create(context, settings,
                                [this](const FaceScan::Outcome& o) { outcomes.push_back(o); });
        ASSERT_TRUE(scan);
        scan->start(10);
        settle();
    }
    void settle()
    {
        while (loop.runOneTurn() || queue.runOne() || cameraQueue.runOne()) {
        }
    }

    FakeCameraDevice device;
    ManualExecutor cameraQueue;
    Camera shared{device, cameraQueue, loop, loop, [this](const std::string& l) { log.add(l); }};
    FaceScanContext context = scanContext(shared, [] { return true; });
    std::vector<FaceScan::Outcome> outcomes;
    std::unique_ptr<FaceScan> scan;
};

struct CameraStateCase {
    const char* name;
    std::function<void(CameraStateTest&)> happen; // before (device set-up) and during the scan
    bool started;                                 // the scan subscribed and began
    std::string logged;
    std::string notLogged;
    std::string reason;
};

void PrintTo(const CameraStateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CameraStates : public CameraStateTest,
                     public ::testing::WithParamInterface<CameraStateCase> {};

// Each way the camera fails ends the scan at once, as a technical failure (the coordinator does
// not count it), with the log line of what happened.
TEST_P(CameraStates, EndTheScanAtOnceAndSayWhat)
{
    const auto& c = GetParam();
    if (!c.started)
        c.happen(*this);
    begin();
    if (c.started) {
        ASSERT_EQ(device.starts, 1);
        analyzer.samples = {sampleOf({}), sampleOf({})};
        device.deliver(solidFrame(8, 4));
        settle();
        EXPECT_TRUE(outcomes.empty());
        c.happen(*this);
        settle();
    }
    ASSERT_EQ(outcomes.size(), 1u) << "without waiting for the window";
    EXPECT_EQ(outcomes[0].kind, Kind::cameraUnavailable);
    EXPECT_EQ(outcomes[0].reason, c.reason);
    EXPECT_TRUE(logged(c.logged)) << ::testing::PrintToString(logLines());
    if (!c.notLogged.empty())
        EXPECT_FALSE(logged(c.notLogged)) << ::testing::PrintToString(logLines());
}

INSTANTIATE_TEST_SUITE_P(
    Camera, CameraStates,
    ::testing::Values(CameraStateCase{"noDevice",
                                      [](CameraStateTest& t) {
                                          t.device.present = false;
                                          t.device.openResult = CameraDevice::OpenResult::noDevice;
                                      },
                                      false, "КАМЕРА: устройство не найдено",
                                      "нет доступа к устройству", "камера недоступна"},
                      CameraStateCase{"noPermission",
                                      [](CameraStateTest& t) { t.device.access = false; }, false,
                                      "КАМЕРА: нет доступа к устройству", "устройство не найдено",
                                      "камера недоступна"},
                      CameraStateCase{"lostMidScan", [](CameraStateTest& t) { t.device.unplug(); },
                                      true, "КАМЕРА: камера отключена", "", "камера отключена"},
                      CameraStateCase{"streamingRefused",
                                      [](CameraStateTest& t) {
                                          t.device.fail(CameraDevice::Problem::streamFailed);
                                      },
                                      true, "КАМЕРА: съёмка не запустилась (VIDIOC_STREAMON)",
                                      "КАМЕРА: камера отключена", "камера отключена"},
                      CameraStateCase{"bufferRefused",
                                      [](CameraStateTest& t) {
                                          t.device.fail(CameraDevice::Problem::queueFailed);
                                      },
                                      true, "КАМЕРА: буфер кадра не принят (VIDIOC_QBUF)",
                                      "КАМЕРА: камера отключена", "камера отключена"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestran
