#include "platform/paths/file_reader.h"
#include "platform/vision/dlib_detector_builds.h"

#include <variant>

namespace kestran {

namespace {

// Far above the 68-point model (95 MiB): a file this large is none.
constexpr std::size_t kMaxPredictorBytes = 256u << 20;

} // namespace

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
    // Read as every model file is: a regular file at the name (a FIFO or a device there would
    // hold the preload for ever), within a bound, whole, before anything of it is parsed.
    const auto read =
        readBoundedFile(predictorPath, {.maxBytes = kMaxPredictorBytes, .otherNames = true});
    const auto* model = std::get_if<FileText>(&read);
    if (!model)
        return nullptr;
    if (unit == VectorUnit::baseline)
        return dlibBaseline::load(model->text, smallestWidth);
    return dlibAvx2::load(model->text, smallestWidth);
}

} // namespace kestran
