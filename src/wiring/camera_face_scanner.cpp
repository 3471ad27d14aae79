#include "wiring/camera_face_scanner.h"

#include "face/face_analyzer.h"
#include "face/face_profile.h"
#include "face/face_scan.h"
#include "face/frame_source.h"
#include "facenet/face_descriptor.h"

namespace kestran {

namespace {

FaceOutcome::Kind kindOf(FaceScan::Outcome::Kind kind)
{
    switch (kind) {
    case FaceScan::Outcome::Kind::matched:
        return FaceOutcome::Kind::matched;
    case FaceScan::Outcome::Kind::cameraUnavailable:
        return FaceOutcome::Kind::cameraUnavailable;
    case FaceScan::Outcome::Kind::noFace:
        return FaceOutcome::Kind::noFace;
    case FaceScan::Outcome::Kind::notRecognised:
        break;
    }
    return FaceOutcome::Kind::notRecognised;
}

class CameraScan final : public FaceScanner::Scan {
public:
    explicit CameraScan(std::unique_ptr<FaceScan> scan) : scan_(std::move(scan)) {}
    void setEconomy(bool on) override { scan_->setEconomy(on); }
    void setChallengeEnabled(bool on) override { scan_->setChallengeEnabled(on); }
    void setOnChallenge(std::function<void(EnrollDir)> onChallenge) override
    {
        scan_->setOnChallenge(std::move(onChallenge));
    }
    void start(double timeoutSeconds) override { scan_->start(timeoutSeconds); }
    void cancel() override { scan_->cancel(); }

private:
    std::unique_ptr<FaceScan> scan_;
};

} // namespace

std::unique_ptr<FaceScanner::Scan>
CameraFaceScanner::makeScan(std::function<void(const FaceOutcome&)> done)
{
    auto scan =
        FaceScan::create(context_, settings_, [done = std::move(done)](const FaceScan::Outcome& o) {
            done(FaceOutcome{kindOf(o.kind), o.reason});
        });
    if (!scan)
        return nullptr;
    return std::make_unique<CameraScan>(std::move(scan));
}

bool CameraFaceScanner::profileExists() const
{
    return FaceProfile::exists();
}

CameraState CameraFaceScanner::cameraState() const
{
    return context_.camera.state();
}

bool CameraFaceScanner::descriptorInstalled() const
{
    return context_.analyzer.printExtractor() == FeaturePrint::kFaceDescriptor;
}

std::string CameraFaceScanner::descriptorAdvice() const
{
    // With the reason when the model that is there was refused.
    const DescriptorModel model = context_.analyzer.descriptorModel();
    return FaceDescriptor::missingAdvice(
        model.kind == DescriptorModel::Kind::refused ? std::optional(model.why) : std::nullopt);
}

} // namespace kestran
