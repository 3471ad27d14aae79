#include "face/face_scan.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/log.h"
#include "face/camera_subscription.h"
#include "face/face_analyzer.h"
#include "face/face_matcher.h"
#include "face/face_profile.h"
#include "face/head_turn_challenge.h"
#include "face/liveness_tracker.h"
#include "face/strictness.h"
#include "face/text_format.h"
#include "platform/loop/main_queue.h"

#include <cmath>
#include <optional>
#include <vector>

namespace kestran {

namespace {
constexpr int kMatchesNeeded = 3;
constexpr std::size_t kBasePosesNeeded = 5;
constexpr double kChallengeSeconds = 5.0; // a chosen challenge always gets this long
constexpr double kEconomyAfter = 5.0;     // seconds without any face before frames are thinned
constexpr double kEconomyInterval = 0.5;  // between two cheap face tests
constexpr std::int64_t kPoseVersion = 2;

// How far a face may move between two frames and still be the same one: its centre by half its
// size, its size by half as much again.
constexpr double kBoxShift = 0.5;
constexpr double kBoxGrowth = 1.5;

bool continuous(const FaceSample::Box& now, const FaceSample::Box& before)
{
    const double dx = (now.x + now.width / 2) - (before.x + before.width / 2);
    const double dy = (now.y + now.height / 2) - (before.y + before.height / 2);
    return std::abs(dx) <= kBoxShift * before.width && std::abs(dy) <= kBoxShift * before.height &&
           now.width <= kBoxGrowth * before.width && before.width <= kBoxGrowth * now.width;
}

std::string skipLine(const FaceMatcher::Skip& skip, const FaceProfile& profile)
{
    using Why = FaceMatcher::Skip::Why;
    switch (skip.why) {
    case Why::olderPrint:
        return L("ЛИЦО: вид «%@» записан до дескриптора лица и не сравнивается — зарегистрируй "
                 "лицо заново",
                 skip.name);
    case Why::absentNetwork:
        return L("ЛИЦО: вид «%@» записан дескриптором лица, а его модели нет — вид не "
                 "сравнивается",
                 skip.name);
    case Why::thresholds:
        break;
    }
    return formatText(L("ЛИЦО: вид «%@» не сравнивается — сохранённые пороги (%.4f, %.3f) не "
                        "из регистрации"),
                      {skip.name, profile.printThreshold, profile.geoThreshold});
}

// The enrolled turn in `d` of the newest appearance measured with the current pose measure.
double ownTurnPeak(const std::optional<std::vector<double>>& peaks, EnrollDir d)
{
    if (!peaks || peaks->size() != 4)
        return 0;
    return (*peaks)[static_cast<std::size_t>(rawValue(d))];
}
} // namespace

struct FaceScan::Core : std::enable_shared_from_this<FaceScan::Core> {
    // What only the main thread touches.
    struct Delivery {
        Done done;
        std::function<void(EnrollDir)> onChallenge;
        bool cancelled = false;
    };

    Core(FaceScanContext& c, const AppSettings& s, FaceMatcher m,
         std::optional<std::vector<double>> peaks, bool strictLiveness, Done d)
        : ctx(c), settings(s), matcher(std::move(m)), turnPeaks(std::move(peaks)),
          strict(strictLiveness), delivery(std::make_shared<Delivery>()),
          subscription(std::make_shared<CameraSubscription>(c.camera))
    {
        delivery->done = std::move(d);
    }

    void frame(const BgraFrame& frame);
    void judge(const FaceSample& sample);
    void chooseChallenge();
    void checkTimeout();
    void finish(Outcome outcome);
    void armTimeout(double seconds);
    Outcome timeoutOutcome() const;

    FaceScanContext& ctx;
    const AppSettings& settings;
    FaceMatcher matcher;
    std::optional<std::vector<double>> turnPeaks;
    const bool strict;
    std::shared_ptr<Delivery> delivery;

    // Written on the main thread before start, only read afterwards.
    bool economy = false;
    bool challengeEnabled = false;
    const std::shared_ptr<CameraSubscription> subscription;

    // Camera queue.
    double lastLight = kDistantPast;

    // Scan queue.
    LivenessTracker live;
    std::optional<FaceSample::Box> ownBox; // of the last frame of the matched face
    int matches = 0;
    int faces = 0;
    bool finished = false;
    std::vector<double> baseX;
    std::vector<double> baseY;
    std::optional<HeadTurnChallenge> challenge;
    double challengeAt = 0;
};

std::unique_ptr<FaceScan> FaceScan::create(FaceScanContext& context, const AppSettings& settings,
                                           Done done)
{
    auto profile = context.loadProfile();
    if (!profile || profile->appearances.empty())
        return nullptr;
    FaceMatcher matcher(*profile, context.embeddingModelLoaded && context.embeddingModelLoaded(),
                        context.analyzer.printExtractor(),
                        clampedMatchStrictness(settings.matchStrictness));
    for (const auto& skip : matcher.skipped()) {
        const auto line = skipLine(skip, *profile);
        if (context.skipsLogged.insert(line).second)
            context.log.add(line);
    }
    if (matcher.empty())
        return nullptr;
    std::optional<std::vector<double>> peaks;
    for (auto it = profile->appearances.rbegin(); it != profile->appearances.rend(); ++it) {
        if (it->poseV == kPoseVersion) {
            peaks = it->turnPeaks;
            break;
        }
    }
    return std::unique_ptr<FaceScan>(
        new FaceScan(std::make_shared<Core>(context, settings, std::move(matcher), std::move(peaks),
                                            settings.strictLiveness.get(), std::move(done))));
}

FaceScan::FaceScan(std::shared_ptr<Core> core) : core_(std::move(core)) {}

FaceScan::~FaceScan()
{
    core_->subscription->end();
    // The callbacks belong to the main thread; never let them die with a late queue task.
    core_->delivery->done = nullptr;
    core_->delivery->onChallenge = nullptr;
}

void FaceScan::setEconomy(bool on)
{
    core_->economy = on;
}

void FaceScan::setChallengeEnabled(bool on)
{
    core_->challengeEnabled = on;
}

void FaceScan::setOnChallenge(std::function<void(EnrollDir)> onChallenge)
{
    core_->delivery->onChallenge = std::move(onChallenge);
}

void FaceScan::start(double timeoutSeconds)
{
    auto& ctx = core_->ctx;
    std::weak_ptr<Core> weak = core_;
    std::weak_ptr<CameraSubscription> weakSub = core_->subscription;
    auto& queue = ctx.queue;
    const bool open = core_->subscription->open(
        [weak, weakSub](const BgraFrame& frame) {
            if (auto core = weak.lock())
                core->frame(frame);
            else if (auto sub = weakSub.lock())
                sub->end();
        },
        [weak, &queue] {
            // Unplugged while scanning: a technical failure, at once.
            queue.post([weak] {
                if (auto core = weak.lock())
                    core->finish({Outcome::Kind::cameraUnavailable, L("камера отключена")});
            });
        });
    if (!open) {
        // Without a device the camera has logged it already.
        switch (ctx.camera.state()) {
        case CameraState::ready:
            ctx.log.add(L("КАМЕРА: не запустилась"));
            break;
        case CameraState::noPermission:
            ctx.log.add(
                L("КАМЕРА: нет доступа к устройству (нужна группа video или правило uaccess "
                  "рабочего места; после этого войди в систему заново)"));
            break;
        case CameraState::noDevice:
            break;
        }
        ctx.queue.post([weak] {
            if (auto core = weak.lock())
                core->finish({Outcome::Kind::cameraUnavailable, L("камера недоступна")});
        });
        return;
    }
    // The scan's window starts once the models are loaded: the preload runs first on the scans'
    // queue, so a task behind it runs when it is done. Until then frames wait for the analysis,
    // and a scan just after start would lose those seconds from its window.
    auto& main = ctx.main;
    ctx.queue.post([weak, &main, timeoutSeconds] {
        main.post([weak, timeoutSeconds] {
            if (auto core = weak.lock())
                core->armTimeout(timeoutSeconds);
        });
    });
}

void FaceScan::cancel()
{
    core_->delivery->cancelled = true;
    core_->delivery->done = nullptr;
    core_->delivery->onChallenge = nullptr;
    core_->subscription->end();
    std::weak_ptr<Core> weak = core_;
    core_->ctx.queue.post([weak] {
        if (auto core = weak.lock())
            core->finished = true;
    });
}

// Main thread: the deadline check runs on the scan queue `seconds` from now.
void FaceScan::Core::armTimeout(double seconds)
{
    std::weak_ptr<Core> weak = weak_from_this();
    auto& queue = ctx.queue;
    ctx.main.postAfter(seconds, [weak, &queue] {
        queue.post([weak] {
            if (auto core = weak.lock())
                core->checkTimeout();
        });
    });
}

void FaceScan::Core::frame(const BgraFrame& frame)
{
    const double now = ctx.clock.uptime();
    if (economy && now - ctx.lastFaceSeen > kEconomyAfter) {
        if (now - lastLight < kEconomyInterval)
            return;
        lastLight = now;
        if (!ctx.analyzer.hasFace(frame))
            return;
    }
    auto sample = ctx.analyzer.analyze(frame);
    if (!sample)
        return;
    ctx.lastFaceSeen = now;
    std::weak_ptr<Core> weak = weak_from_this();
    ctx.queue.post([weak, s = std::move(*sample)] {
        if (auto core = weak.lock())
            core->judge(s);
    });
}

void FaceScan::Core::judge(const FaceSample& sample)
{
    if (finished)
        return;
    ++faces;

    std::optional<EnrollDir> demanded;
    if (challenge)
        demanded = challenge->direction();
    const auto verdict = matcher.judge(sample, demanded);
    // A blink and a head turn count only on frames of the matched face: one that still looks like
    // it, where it was a moment ago. A matched frame is that face wherever it is.
    const bool own =
        verdict.matches || (verdict.near && (!ownBox || continuous(sample.box, *ownBox)));
    if (own) {
        ownBox = sample.box;
        live.add(ctx.clock.uptime(), sample.leftEyeOpen, sample.rightEyeOpen);
    } else {
        live.interrupt();
    }
    if (!verdict.compared)
        return;
    const bool posed = sample.poseX && sample.poseY;
    if (verdict.matches) {
        ++matches;
        if (!challenge && posed) {
            baseX.push_back(*sample.poseX);
            baseY.push_back(*sample.poseY);
        }
    }

    if (matches < kMatchesNeeded)
        return;
    if (strict && !live.blinked())
        return; // the matches and the blink may come in either order
    if (!challengeEnabled) {
        finish({Outcome::Kind::matched, {}});
        return;
    }
    if (!challenge) {
        if (baseX.size() >= kBasePosesNeeded)
            chooseChallenge();
        return;
    }
    if (!posed)
        return;
    if (challenge->follow({*sample.poseX, *sample.poseY}, own)) {
        ctx.log.add(formatText(L("ПОВОРОТ: выполнен (%@, сдвиг %.3f / %.3f)"),
                               {title(challenge->direction()), challenge->dx(), challenge->dy()}));
        finish({Outcome::Kind::matched, {}});
    }
}

void FaceScan::Core::chooseChallenge()
{
    const EnrollDir dir =
        allEnrollDirs[ctx.randomBelow(allEnrollDirs.size()) % allEnrollDirs.size()];
    const double peak = ownTurnPeak(turnPeaks, dir);
    challenge.emplace(dir, baseX, baseY, peak,
                      clampedTurnStrictness(settings.turnStrictnessAnyThread()));
    challengeAt = ctx.clock.uptime();
    ctx.log.add(formatText(
        L("ПОВОРОТ: прошу %@; нужно ≥ %.3f (дрожание %.3f/%.3f, свой поворот %.3f)"),
        {title(dir), challenge->requirement(), challenge->madX(), challenge->madY(), peak}));
    ctx.main.post([d = delivery, dir] {
        if (!d->cancelled && d->onChallenge)
            d->onChallenge(dir);
    });
}

void FaceScan::Core::checkTimeout()
{
    if (finished)
        return;
    const double now = ctx.clock.uptime();
    if (challenge && now < challengeAt + kChallengeSeconds) {
        const double deadline = challengeAt + kChallengeSeconds;
        std::weak_ptr<Core> weak = weak_from_this();
        auto& clock = ctx.clock;
        ctx.main.post([weak, deadline, &clock] {
            if (auto core = weak.lock())
                core->armTimeout(deadline - clock.uptime());
        });
        return;
    }
    finish(timeoutOutcome());
}

FaceScan::Outcome FaceScan::Core::timeoutOutcome() const
{
    using Kind = Outcome::Kind;
    if (challenge)
        return {Kind::notRecognised, L("не повернул голову %@", title(challenge->direction()))};
    if (faces == 0)
        return {Kind::noFace, L("лицо не найдено")};
    if (matches >= kMatchesNeeded) {
        if (strict && !live.blinked())
            return {Kind::notRecognised, L("не было моргания (проверка живости)")};
        return {Kind::notRecognised, L("не удалось начать проверку поворота головы")};
    }
    if (matcher.usesEmbeddings())
        return {Kind::notRecognised,
                formatText(L("лицо не совпало (SFace: лучшее сходство %.2f, нужно %.2f)"),
                           {matcher.bestCos(), matcher.cosThreshold()})};
    return {Kind::notRecognised,
            formatText(L("лицо не совпало (лучшее расстояние %.3f, порог %.3f)"),
                       {matcher.bestDist(), matcher.printThreshold()})};
}

// Scan queue.
void FaceScan::Core::finish(Outcome outcome)
{
    if (finished)
        return;
    finished = true;
    subscription->end();
    ctx.main.post([d = delivery, o = std::move(outcome)] {
        if (d->cancelled || !d->done)
            return;
        auto done = std::move(d->done);
        d->done = nullptr;
        done(o);
    });
}

} // namespace kestran
