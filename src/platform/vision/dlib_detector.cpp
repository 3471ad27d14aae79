#include "platform/vision/dlib_detector.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <fstream>

namespace kestran {

struct DlibDetector::Models {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
};

DlibDetector::DlibDetector(std::unique_ptr<Models> models) : models_(std::move(models)) {}

DlibDetector::~DlibDetector() = default;

std::unique_ptr<DlibDetector> DlibDetector::load(const std::string& predictorPath)
{
    auto models = std::make_unique<Models>();
    try {
        std::ifstream in(predictorPath, std::ios::binary);
        if (!in)
            return nullptr;
        dlib::deserialize(models->predictor, in);
        if (!in || models->predictor.num_parts() != 68)
            return nullptr;
    } catch (const std::exception&) {
        return nullptr; // a damaged model file
    }
    return std::unique_ptr<DlibDetector>(new DlibDetector(std::move(models)));
}

std::vector<DlibDetector::Detection> DlibDetector::detect(const std::vector<std::uint8_t>& grey,
                                                          int width, int height, bool landmarks)
{
    std::vector<Detection> out;
    if (width <= 0 || height <= 0 || grey.size() != std::size_t(width) * std::size_t(height))
        return out;
    dlib::array2d<unsigned char> image(height, width);
    for (int y = 0; y < height; ++y)
        std::copy_n(grey.data() + std::size_t(y) * width, width, &image[y][0]);
    std::vector<dlib::rect_detection> detections;
    models_->detector(image, detections);
    for (const auto& d : detections) {
        Detection detection{d.rect.left(),   d.rect.top(),           d.rect.right(),
                            d.rect.bottom(), d.detection_confidence, {}};
        if (landmarks) {
            const auto shape = models_->predictor(image, d.rect);
            for (unsigned i = 0; i < shape.num_parts(); ++i)
                detection.parts.push_back({shape.part(i).x(), shape.part(i).y()});
        }
        out.push_back(std::move(detection));
    }
    return out;
}

} // namespace kestran
