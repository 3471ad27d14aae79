#pragma once

#include "app/enroll_dir.h"
#include "platform/camera/camera_device.h"

#include <functional>
#include <memory>
#include <string>

namespace kestran {

// How one face scan ended. A failure says alongside its text what kind it was, so that the
// coordinator never has to compare localised texts.
struct FaceOutcome {
    enum class Kind { matched, cameraUnavailable, noFace, notRecognised };

    Kind kind = Kind::notRecognised;
    std::string reason; // localised; empty when matched

    bool matched() const { return kind == Kind::matched; }
    static FaceOutcome match() { return {Kind::matched, {}}; }
};

// Makes the face scans of the attempts and answers the two setup questions about the face.
class FaceScanner {
public:
    // One face check. Set the options, then start once; `done` comes exactly once on the main
    // queue unless the scan was cancelled first.
    class Scan {
    public:
        virtual ~Scan() = default;
        virtual void setEconomy(bool on) = 0;
        virtual void setChallengeEnabled(bool on) = 0;
        virtual void setOnChallenge(std::function<void(EnrollDir)> onChallenge) = 0;
        virtual void start(double timeoutSeconds) = 0;
        virtual void cancel() = 0;
    };

    virtual ~FaceScanner() = default;
    // None when no usable face profile is stored.
    virtual std::unique_ptr<Scan> makeScan(std::function<void(const FaceOutcome&)> done) = 0;
    virtual bool profileExists() const = 0;
    virtual CameraState cameraState() const = 0;
    // The face descriptor network is installed: without it faces are compared by the weak LBP
    // print. Asked on the main thread: answered without loading the network.
    virtual bool descriptorInstalled() const = 0;
    // What to do while it is not, localised: where to install it.
    virtual std::string descriptorAdvice() const = 0;
};

} // namespace kestran
