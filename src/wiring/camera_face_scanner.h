#pragma once

#include "unlock/face_scanner.h"

namespace kestran {

class AppSettings;
struct FaceScanContext;

// The coordinator's face proof: real face scans against the stored profile.
class CameraFaceScanner final : public FaceScanner {
public:
    CameraFaceScanner(FaceScanContext& context, const AppSettings& settings)
        : context_(context), settings_(settings)
    {}

    std::unique_ptr<Scan> makeScan(std::function<void(const FaceOutcome&)> done) override;
    bool profileExists() const override;
    CameraState cameraState() const override;
    bool descriptorInstalled() const override;
    std::string descriptorAdvice() const override;

private:
    FaceScanContext& context_;
    const AppSettings& settings_;
};

} // namespace kestran
