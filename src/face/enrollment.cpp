#include "face/enrollment.h"

#include "app/app_settings.h"
#include "app/keychain.h"
#include "app/l10n.h"
#include "app/log.h"
#include "face/camera_subscription.h"
#include "face/enrollment_thresholds.h"
#include "face/face_analyzer.h"
#include "face/face_profile.h"
#include "face/print_thresholds.h"
#include "face/strictness.h"
#include "face/text_format.h"
#include "facenet/face_descriptor.h"
#include "facenet/head_pose.h"
#include "facenet/pose_smoother.h"
#include "facenet/sface.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <set>
#include <vector>

namespace kestran {

namespace {
constexpr float kQualityGate = 0.2f;
constexpr std::size_t kStillWindow = 6;
constexpr double kFacingLimit = 0.3;
constexpr double kStillRangeX = 0.06;
constexpr double kStillRangeY = 0.07;
constexpr int kWaitingLogPeriod = 24;
constexpr double kSidewaysShare = 0.6;
constexpr double kSidewaysReachCap = 0.9;
constexpr double kNearlyThere = 0.6;
constexpr double kStuckAfter = 12.0;
constexpr float kLowestPrintThreshold = 0.0001f;
constexpr std::int64_t kPoseVersion = 2;

double range(const std::deque<double>& values)
{
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return *hi - *lo;
}

std::size_t index(EnrollDir d)
{
    return static_cast<std::size_t>(rawValue(d));
}

// The end of an enrollment made without the face descriptor, with where the model belongs.
std::string modelMissingText()
{
    if (const auto named = FaceDescriptor::namedDir())
        return L("Лицо сохранено, но модели лица нет в папке %@ (KESTRAN_DESCRIPTOR_DIR): лица "
                 "различаются плохо",
                 *named);
    return L("Лицо сохранено, но модели лица нет: лица различаются плохо. Установи её: "
             "scripts/install-deps.sh");
}

} // namespace

struct Enrollment::Work : std::enable_shared_from_this<Enrollment::Work> {
    using Change = std::function<void(Enrollment&)>;

    explicit Work(EnrollmentContext& c) : ctx(c) {}

    void begin(std::uint64_t gen, const std::string& appearanceName,
               std::shared_ptr<CameraSubscription> sub);
    void failToStart(std::uint64_t gen);
    void cameraLost(std::uint64_t gen);
    void consume(std::uint64_t gen, const FaceSample& sample);
    void centrePhase(double x, double y, const FaceSample& sample);
    void directionPhase(double x, double y, const FaceSample& sample);
    std::optional<EnrollDir> currentTarget() const;
    void advance();
    void skip();
    void finish();
    void cancel();
    std::optional<FaceProfile> storedProfile();
    bool refuseFull(const FaceProfile& profile);
    void set(Step s, std::string text);
    void endRun();
    void log(const std::string& text) { ctx.log.add(text); }

    EnrollmentContext& ctx;
    std::function<void(Change)> toMain;

    std::uint64_t generation = 0;
    bool live = false;
    Step step = Step::idle;
    std::shared_ptr<CameraSubscription> subscription;

    std::vector<FaceSample> samples;
    std::vector<double> centerX;
    std::vector<double> centerY;
    double baseX = 0;
    double baseY = 0;
    std::map<EnrollDir, int> dirCount;
    std::set<EnrollDir> skipped;
    double lastAccept = 0;
    std::string name;
    double thrX = HeadPose::minX;
    double thrY = HeadPose::minY;
    PoseSmoother smoother;
    std::deque<double> recentX;
    std::deque<double> recentY;
    int centerFrames = 0;
    std::array<double, 4> peaks{};
    int hold = 0;
};

Enrollment::Enrollment(EnrollmentContext& context)
    : ctx_(context), work_(std::make_shared<Work>(context))
{
    std::weak_ptr<int> alive = alive_;
    work_->toMain = [&main = context.main, alive, self = this](Work::Change change) {
        main.post([alive, self, change = std::move(change)] {
            if (alive.lock())
                change(*self);
        });
    };
}

Enrollment::~Enrollment()
{
    if (subscription_)
        subscription_->end();
}

bool Enrollment::running() const
{
    return step.get() == Step::center || step.get() == Step::directions;
}

double Enrollment::progress() const
{
    double sum = centerProgress;
    for (auto d : allEnrollDirs) {
        auto it = dirProgress.get().find(d);
        if (it != dirProgress.get().end())
            sum += it->second;
    }
    return sum / 5.0;
}

std::string Enrollment::unreadableProfileText()
{
    return L("Сохранённое лицо не читается: оно повреждено или записано другой версией KESTRAN. "
             "Удали его, чтобы зарегистрировать лицо заново");
}

std::string Enrollment::fullProfileText(std::size_t looks)
{
    return L("Сохранено видов: %@ из %@. Удали один из них, чтобы добавить новый", looks,
             FaceProfile::maxAppearances);
}

void Enrollment::previewState(Step s, double center, std::map<EnrollDir, double> dirs,
                              std::string text, std::optional<EnrollDir> direction)
{
    step = s;
    centerProgress = center;
    dirProgress = std::move(dirs);
    hint = std::move(text);
    target = direction;
}

void Enrollment::start(const std::string& name)
{
    if (ctx_.camera.state() == CameraState::noPermission) {
        hint = L("Нет доступа к камере");
        step = Step::failed;
        return;
    }
    if (live_)
        return;
    live_ = true;
    const auto gen = ++generation_;
    subscription_ = std::make_shared<CameraSubscription>(ctx_.camera);

    std::weak_ptr<Work> weak = work_;
    ctx_.queue.post([weak, gen, name, sub = subscription_] {
        if (auto w = weak.lock())
            w->begin(gen, name, sub);
    });

    std::weak_ptr<CameraSubscription> weakSub = subscription_;
    auto& ctx = ctx_;
    const bool open = subscription_->open(
        [weak, weakSub, gen, &ctx](const BgraFrame& frame) {
            if (!weak.lock()) {
                if (auto sub = weakSub.lock())
                    sub->end();
                return;
            }
            auto sample = ctx.analyzer.analyze(frame);
            if (!sample)
                return;
            ctx.queue.post([weak, gen, s = std::move(*sample)] {
                if (auto w = weak.lock())
                    w->consume(gen, s);
            });
        },
        [weak, gen, &ctx] {
            ctx.queue.post([weak, gen] {
                if (auto w = weak.lock())
                    w->cameraLost(gen);
            });
        });
    if (!open) {
        live_ = false;
        subscription_.reset();
        ctx_.queue.post([weak, gen] {
            if (auto w = weak.lock())
                w->failToStart(gen);
        });
    }
}

void Enrollment::cancel()
{
    live_ = false;
    ++generation_;
    if (subscription_)
        subscription_->end();
    subscription_.reset();
    std::weak_ptr<Work> weak = work_;
    ctx_.queue.post([weak] {
        if (auto w = weak.lock())
            w->cancel();
    });
}

void Enrollment::skipCurrent()
{
    std::weak_ptr<Work> weak = work_;
    ctx_.queue.post([weak] {
        if (auto w = weak.lock())
            w->skip();
    });
}

// ---- the run, on the enrollment queue ----

void Enrollment::Work::set(Step s, std::string text)
{
    step = s;
    toMain([s, text = std::move(text)](Enrollment& e) {
        e.step = s;
        e.hint = text;
    });
}

void Enrollment::Work::begin(std::uint64_t gen, const std::string& appearanceName,
                             std::shared_ptr<CameraSubscription> sub)
{
    generation = gen;
    live = true;
    subscription = std::move(sub);
    name = appearanceName;
    samples.clear();
    centerX.clear();
    centerY.clear();
    dirCount.clear();
    skipped.clear();
    hold = 0;
    peaks = {};
    smoother.reset();
    recentX.clear();
    recentY.clear();
    centerFrames = 0;

    toMain([](Enrollment& e) { e.target = std::nullopt; });
    toMain([](Enrollment& e) {
        e.centerProgress = 0.0;
        e.dirProgress = {};
        e.stuck = false;
    });
    // A full profile, or one that is there but cannot be read, is told at once rather than after
    // the whole run; one that cannot be read without asking is checked again when the run ends.
    const auto stored = FaceProfile::readQuiet();
    if (stored.kind == FaceProfile::Stored::Kind::unreadable) {
        log(L("ЛИЦО: сохранённое лицо не читается — регистрация не начата"));
        set(Step::failed, unreadableProfileText());
        endRun();
        return;
    }
    if (stored.profile && refuseFull(*stored.profile)) {
        endRun();
        return;
    }
    lastAccept = ctx.clock.uptime();
    set(Step::center, L("Смотри на камеру над экраном или на круг — и не двигай головой"));
}

// True, with the failure shown, when the profile holds as many looks as it can: a look more
// would not read back.
bool Enrollment::Work::refuseFull(const FaceProfile& profile)
{
    if (profile.appearances.size() < FaceProfile::maxAppearances)
        return false;
    log(L("ЛИЦО: видов в профиле: %@ — больше не помещается, новый не записан",
          profile.appearances.size()));
    set(Step::failed, fullProfileText(profile.appearances.size()));
    return true;
}

void Enrollment::Work::failToStart(std::uint64_t gen)
{
    if (gen != generation || !live)
        return;
    live = false;
    subscription.reset();
    set(Step::failed, L("Камера недоступна"));
}

// Unplugged during the run: no frame will come.
void Enrollment::Work::cameraLost(std::uint64_t gen)
{
    if (gen != generation || !live)
        return;
    endRun();
    set(Step::failed, L("Камера недоступна"));
}

void Enrollment::Work::cancel()
{
    live = false;
    step = Step::idle;
    subscription.reset();
    toMain([](Enrollment& e) {
        e.step = Step::idle;
        e.hint = std::string();
        e.centerProgress = 0.0;
        e.dirProgress = {};
    });
}

// The main thread learns that the run is over, so that the next start is taken.
void Enrollment::Work::endRun()
{
    live = false;
    if (subscription)
        subscription->end();
    subscription.reset();
    toMain([gen = generation](Enrollment& e) {
        if (e.generation_ != gen)
            return;
        e.live_ = false;
        e.subscription_.reset();
    });
}

void Enrollment::Work::consume(std::uint64_t gen, const FaceSample& sample)
{
    if (gen != generation || !live)
        return; // a sample of an earlier run
    if (!(sample.quality > kQualityGate) || !sample.poseX || !sample.poseY)
        return;
    const auto pose = smoother.add(*sample.poseX, *sample.poseY);
    if (step == Step::center)
        centrePhase(pose.x, pose.y, sample);
    else if (step == Step::directions)
        directionPhase(pose.x, pose.y, sample);
}

void Enrollment::Work::centrePhase(double x, double y, const FaceSample& sample)
{
    recentX.push_back(x);
    recentY.push_back(y);
    if (recentX.size() > kStillWindow) {
        recentX.pop_front();
        recentY.pop_front();
    }
    ++centerFrames;
    if (centerFrames % kWaitingLogPeriod == 0 && centerX.empty())
        log(formatText(L("ЛИЦО: жду неподвижную голову, сейчас x=%.3f y=%.3f"), {x, y}));

    const bool facing = std::abs(x) < kFacingLimit;
    const bool steady = recentX.size() == kStillWindow && facing && range(recentX) < kStillRangeX &&
                        range(recentY) < kStillRangeY;
    const std::string text = steady   ? L("Отлично, держи так…")
                             : facing ? L("Не двигай головой")
                                      : L("Повернись лицом к экрану");
    toMain([steady, text](Enrollment& e) {
        if (e.still.get() == steady)
            return;
        e.still = steady;
        e.hint = text;
    });
    if (!steady)
        return;

    samples.push_back(sample);
    centerX.push_back(x);
    centerY.push_back(y);
    lastAccept = ctx.clock.uptime();
    const double progress = std::min(static_cast<double>(centerX.size()) / centerNeed, 1.0);
    toMain([progress](Enrollment& e) { e.centerProgress = progress; });

    if (centerX.size() != static_cast<std::size_t>(centerNeed))
        return;
    baseX = HeadPose::median(centerX);
    baseY = HeadPose::median(centerY);
    const double s = clampedTurnStrictness(ctx.settings.turnStrictnessAnyThread());
    const double madX = HeadPose::mad(centerX);
    const double madY = HeadPose::mad(centerY);
    thrX = HeadPose::threshold(HeadPose::minX, madX, HeadPose::capX, s);
    thrY = HeadPose::threshold(HeadPose::minY, madY, HeadPose::capY, s);
    log(formatText(L("ЛИЦО: «прямо» x=%.3f y=%.3f, дрожание %.3f/%.3f → пороги %.3f/%.3f"),
                   {baseX, baseY, madX, madY, thrX, thrY}));
    lastAccept = ctx.clock.uptime();
    advance();
}

void Enrollment::Work::directionPhase(double x, double y, const FaceSample& sample)
{
    const auto t = currentTarget();
    if (!t)
        return;
    const double dx = x - baseX;
    const double dy = y - baseY;
    toMain([dx, dy](Enrollment& e) { e.lastPose = Point{dx, dy}; });

    double r = 0;
    bool aside = false;
    switch (*t) {
    case EnrollDir::up:
    case EnrollDir::down:
        r = (*t == EnrollDir::up ? -dy : dy) / thrY;
        aside = std::abs(dx) >= kSidewaysShare * thrX;
        if (aside)
            r = std::min(r, kSidewaysReachCap);
        break;
    case EnrollDir::right:
        r = -dx / thrX;
        break;
    case EnrollDir::left:
        r = dx / thrX;
        break;
    }
    const std::string text = aside ? L("Смотри прямо, не поворачивай голову вбок")
                             : r >= 1           ? L("Отлично, держи…")
                             : r > kNearlyThere ? command(*t) + L(" — ещё чуть-чуть")
                                                : instruction(*t);
    toMain([r, text](Enrollment& e) {
        e.reach = r >= 0 ? r : 0.0;
        e.hint = text;
    });

    if (!HeadPose::turned(*t, dx, dy, thrX, thrY)) {
        hold = 0;
        const bool late = ctx.clock.uptime() - lastAccept > kStuckAfter;
        toMain([late](Enrollment& e) {
            if (e.stuck.get() != late)
                e.stuck = late;
        });
        return;
    }
    peaks[index(*t)] = std::max(peaks[index(*t)], HeadPose::extent(*t, dx, dy));
    if (++hold < HeadPose::holdFrames)
        return;

    samples.push_back(sample);
    const int count = ++dirCount[*t];
    lastAccept = ctx.clock.uptime();
    const double progress = std::min(static_cast<double>(count) / dirNeed, 1.0);
    toMain([d = *t, progress](Enrollment& e) {
        auto dirs = e.dirProgress.get();
        dirs[d] = progress;
        e.dirProgress = std::move(dirs);
        e.stuck = false;
    });
    if (count == dirNeed)
        advance();
}

std::optional<EnrollDir> Enrollment::Work::currentTarget() const
{
    for (auto d : allEnrollDirs) {
        auto it = dirCount.find(d);
        const int count = it == dirCount.end() ? 0 : it->second;
        if (count < dirNeed && !skipped.count(d))
            return d;
    }
    return std::nullopt;
}

void Enrollment::Work::advance()
{
    hold = 0;
    if (const auto t = currentTarget()) {
        toMain([d = *t](Enrollment& e) {
            e.target = d;
            e.stuck = false;
        });
        set(Step::directions, instruction(*t));
        return;
    }
    toMain([](Enrollment& e) { e.target = std::nullopt; });
    finish();
}

void Enrollment::Work::skip()
{
    if (!live || step != Step::directions)
        return;
    const auto t = currentTarget();
    if (!t)
        return;
    skipped.insert(*t);
    log(L("ЛИЦО: сторона «%@» пропущена", title(*t)));
    lastAccept = ctx.clock.uptime();
    advance();
}

// The stored profile to add to: a new one only when there is no item at all. A profile that is
// there but cannot be read or decoded must not be replaced by this one appearance.
std::optional<FaceProfile> Enrollment::Work::storedProfile()
{
    const auto read = Keychain::get(FaceProfile::service, true);
    if (read.kind == KCResult::Kind::notFound)
        return FaceProfile{};
    if (read.isOk()) {
        if (auto profile = FaceProfile::decode(read.data))
            return profile;
    }
    return std::nullopt;
}

void Enrollment::Work::finish()
{
    endRun();
    log(formatText(
        L("ЛИЦО: свой поворот — вверх %.3f, вправо %.3f, вниз %.3f, влево %.3f (пороги %.3f/%.3f)"),
        {peaks[0], peaks[1], peaks[2], peaks[3], thrX, thrY}));

    std::vector<FeaturePrint> prints;
    std::vector<Bytes> archived;
    std::vector<std::vector<float>> embeddings;
    for (const auto& s : samples) {
        prints.push_back(s.print);
        archived.push_back(s.print.archive());
        if (s.embedding)
            embeddings.push_back(*s.embedding);
    }
    const auto extractor =
        samples.empty() ? FeaturePrint::kLbpGrid : samples.front().print.extractor;
    const float p =
        PrintThresholds::bounded(extractor, EnrollmentThresholds::printThreshold(prints));
    const auto geometry = EnrollmentThresholds::frontalGeometry(samples);

    auto profile = storedProfile();
    if (!profile) {
        log(L("ЛИЦО: сохранённый профиль не прочитан — ничего не записано"));
        set(Step::failed, L("Не удалось сохранить в связку ключей"));
        return;
    }
    if (refuseFull(*profile))
        return;
    // Thresholds that no enrollment learns (a damaged item) would keep every appearance from
    // being compared: this enrollment's own take their place.
    const bool printKept =
        profile->printThreshold == 0 || PrintThresholds::plausiblePrint(profile->printThreshold);
    const bool geoKept = PrintThresholds::plausibleGeometry(profile->geoThreshold);
    if (!printKept || !geoKept) {
        log(formatText(L("ЛИЦО: сохранённые пороги (%.4f, %.3f) не из регистрации — заменены "
                         "новыми"),
                       {profile->printThreshold, profile->geoThreshold}));
        if (!printKept)
            profile->printThreshold = 0;
        if (!geoKept)
            profile->geoThreshold = 0;
    }

    const std::size_t printCount = archived.size();
    FaceProfile::Appearance appearance;
    appearance.name = name;
    appearance.prints = std::move(archived);
    appearance.geometry = geometry.mean;
    appearance.created = ctx.clock.wall();
    if (!embeddings.empty())
        appearance.embeddings = embeddings;
    appearance.turnPeaks = std::vector<double>(peaks.begin(), peaks.end());
    appearance.poseV = kPoseVersion;
    profile->appearances.push_back(std::move(appearance));

    if (embeddings.size() < 2) {
        log(extractor == FeaturePrint::kFaceDescriptor
                ? L("ЛИЦО: модели SFace нет — сохранён отпечаток дескриптора лица")
                : L("ЛИЦО: ни SFace, ни дескриптора лица нет — сохранён только отпечаток LBP, "
                    "который различает лица плохо"));
    } else {
        float lowest = 1;
        double sum = 0;
        std::size_t pairs = 0;
        for (std::size_t i = 0; i < embeddings.size(); ++i) {
            for (std::size_t j = i + 1; j < embeddings.size(); ++j) {
                const float c = SFace::cosine(embeddings[i], embeddings[j]);
                lowest = std::min(lowest, c);
                sum += c;
                ++pairs;
            }
        }
        log(formatText(
            L("ЛИЦО: SFace, отпечатков: %d, сходство своих снимков: мин %.2f, среднее %.2f"),
            {embeddings.size(), lowest, sum / static_cast<double>(pairs)}));
    }

    profile->printThreshold = std::max(profile->printThreshold, std::max(p, kLowestPrintThreshold));
    profile->geoThreshold = std::max(profile->geoThreshold, geometry.threshold);
    const bool saved = profile->save();
    log(formatText(L("ЛИЦО: регистрация «%@», снимков: %d, порог отпечатка %.4f, порог пропорций "
                     "%.3f, сохранено: %@"),
                   {name, printCount, profile->printThreshold, profile->geoThreshold,
                    saved ? L("да") : L("НЕТ")}));
    if (!saved)
        set(Step::failed, L("Не удалось сохранить в связку ключей"));
    else if (extractor != FeaturePrint::kFaceDescriptor)
        set(Step::done, modelMissingText());
    else
        set(Step::done, L("Готово. Лицо сохранено."));
}

} // namespace kestran
