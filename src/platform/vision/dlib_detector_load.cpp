#include "platform/vision/dlib_detector_builds.h"

namespace kestran {

DlibDetector::~DlibDetector() = default;

std::unique_ptr<DlibDetector> DlibDetector::load(const std::string& predictorPath,
                                                 double smallestWidth)
{
    return load(predictorPath, smallestWidth, widestVectorUnit());
}

std::unique_ptr<DlibDetector> DlibDetector::load(const std::string& predictorPath,
                                                 double smallestWidth, VectorUnit unit)
{
    if (!processorRuns(unit))
        return nullptr;
    if (unit == VectorUnit::baseline)
        return dlibBaseline::load(predictorPath, smallestWidth);
    return dlibAvx2::load(predictorPath, smallestWidth);
}

} // namespace kestran
