#pragma once

#include "app/enroll_dir.h"
#include "face/face_profile.h"
#include "platform/loop/clock.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kestran {

class AppSettings;
class DlibFaceEngine;
class Executor;
class FaceAnalyzer;
class FrameSource;
class Log;
class MainQueue;

// What every face scan of the process shares.
struct FaceScanContext {
    MainQueue& main;
    // "kestran.facescan"; the application's preload of the models runs on it first.
    Executor& queue;
    const Clock& clock;
    Log& log;
    FrameSource& camera;
    FaceAnalyzer& analyzer;
    // Whether the embedding network is there; asked on the main thread, so it loads nothing.
    std::function<bool()> embeddingModelLoaded;
    // A number drawn uniformly from 0 … n − 1.
    std::function<std::size_t(std::size_t n)> randomBelow;
    // The stored face profile, read without a keychain prompt; none when there is none.
    std::function<std::optional<FaceProfile>()> loadProfile;
    // The last time any scan's frame held a face; camera queue only.
    double lastFaceSeen = kDistantPast;
    // The stored appearances already logged as left out; main thread only.
    std::set<std::string> skipsLogged;

    // The application's, on its camera, analysis and scans' queue, drawing at random and reading
    // the stored profile from the keychain.
    static FaceScanContext application(MainQueue& main, Executor& queue, const Clock& clock,
                                       Log& log, FrameSource& camera, DlibFaceEngine& analysis);
    // The program's, as its owner made it.
    static FaceScanContext& shared();
};

// One face verification attempt against the stored profile: frames are analysed on the camera
// queue and judged on the scans' queue; a blink is demanded when strict liveness is on, a random
// head turn when the challenge is on. Ends once, with `done` on the main queue, unless cancelled.
// Created, set up, started, cancelled and destroyed on the main thread.
class FaceScan {
public:
    struct Outcome {
        enum class Kind { matched, cameraUnavailable, noFace, notRecognised };
        Kind kind = Kind::notRecognised;
        std::string reason; // localised; empty when matched
    };
    using Done = std::function<void(const Outcome&)>;

    // None when no usable face is enrolled.
    static std::unique_ptr<FaceScan> create(FaceScanContext& context, const AppSettings& settings,
                                            Done done);
    // Ends the camera subscription of a scan still running.
    ~FaceScan();
    FaceScan(const FaceScan&) = delete;
    FaceScan& operator=(const FaceScan&) = delete;

    // Set before start().
    void setEconomy(bool on);
    void setChallengeEnabled(bool on);
    void setOnChallenge(std::function<void(EnrollDir)> onChallenge);

    // Once; `timeoutSeconds` is the scan window, which a chosen challenge may extend.
    void start(double timeoutSeconds);
    // No `done` after this, even for an outcome already on its way.
    void cancel();

    struct Core;

private:
    explicit FaceScan(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};

} // namespace kestran
