#pragma once

#include "app/enroll_dir.h"
#include "base/signal.h"
#include "facenet/geometry.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kestran {

class AppSettings;
class CameraSubscription;
class Clock;
class Executor;
class FaceAnalyzer;
class FrameSource;
class Log;
class MainQueue;

struct EnrollmentContext {
    MainQueue& main;
    Executor& queue; // "kestran.enroll"
    const Clock& clock;
    Log& log;
    FrameSource& camera;
    FaceAnalyzer& analyzer;
    const AppSettings& settings; // the turn strictness, read on the queue

    // The program's, as its owner made it.
    static EnrollmentContext& shared();
};

// Registers one appearance of the owner's face: the head held still to learn the neutral pose
// and its jitter, then four head turns (up, right, down, left), then thresholds from the user's
// own samples and a new appearance appended to the stored profile. Observable; its published
// properties change on the main thread. Called on the main thread; the run itself lives on its
// own queue, where start, cancel and skip are handed in order.
class Enrollment {
public:
    enum class Step { idle = 0, center = 1, directions = 2, done = 3, failed = 4 };

    static constexpr int centerNeed = 8;
    static constexpr int dirNeed = 3;

    explicit Enrollment(EnrollmentContext& context = EnrollmentContext::shared());
    // Ends the camera subscription of a run still going.
    ~Enrollment();
    Enrollment(const Enrollment&) = delete;
    Enrollment& operator=(const Enrollment&) = delete;

    // Ignored while a run is going. `name` is used as it is, empty allowed.
    void start(const std::string& name);
    void cancel();
    // Skips the direction asked for now; ignored unless a run is in the directions step.
    void skipCurrent();
    // Shows a state without a camera, for drawing the ring.
    void previewState(Step s, double center, std::map<EnrollDir, double> dirs, std::string text,
                      std::optional<EnrollDir> direction);

    bool running() const;

    // What a profile of `looks` looks, as many as it holds, says to an enrollment.
    static std::string fullProfileText(std::size_t looks);
    // Why no enrollment starts while the stored face cannot be read.
    static std::string unreadableProfileText();
    // The centre and the four directions, each a fifth.
    double progress() const;

    Signal<> willChange;
    Published<Step> step{&willChange, Step::idle};
    Published<std::string> hint{&willChange, ""};
    Published<double> centerProgress{&willChange, 0.0};
    Published<std::map<EnrollDir, double>> dirProgress{&willChange, {}};
    Published<bool> stuck{&willChange, false};
    // Pose shift (dx, dy) of the last sample of the directions step from the neutral pose.
    Published<Point> lastPose{&willChange, {}};
    Published<std::optional<EnrollDir>> target{&willChange, std::nullopt};
    Published<double> reach{&willChange, 0.0};
    Published<bool> still{&willChange, false};

    struct Work;

private:
    EnrollmentContext& ctx_;
    std::shared_ptr<Work> work_;
    std::shared_ptr<CameraSubscription> subscription_;
    std::uint64_t generation_ = 0; // of the latest run started on the main thread
    bool live_ = false;            // that run has neither ended nor been cancelled
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestran
