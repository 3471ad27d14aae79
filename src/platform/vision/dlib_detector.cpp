// Built twice (links.cmake): KESTRAN_DLIB_BUILD names the namespace of each build.
#include "platform/vision/dlib_detector_builds.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <sstream>

namespace kestran::KESTRAN_DLIB_BUILD {
namespace {

// dlib's HOG features, left out on the first `skipped` levels of the image pyramid (the largest
// pictures, where the detector finds the smallest faces): their planes stay empty, so the filters
// find nothing there and cost nothing. The levels below are made and searched as before, so the
// faces found there are the ones the whole search finds.
class LevelSkippingFhog : public dlib::default_fhog_feature_extractor {
public:
    template <typename Image>
    void operator()(const Image& image, dlib::array<dlib::array2d<float>>& hog, int cellSize,
                    int rowsPadding, int columnsPadding) const
    {
        if (level_++ < skipped_) {
            hog.clear();
            hog.set_max_size(get_num_planes());
            hog.set_size(get_num_planes());
            return;
        }
        default_fhog_feature_extractor::operator()(image, hog, cellSize, rowsPadding,
                                                   columnsPadding);
    }

    // Before each picture: the levels to skip, counted from the first.
    void start(unsigned skipped) const
    {
        skipped_ = skipped;
        level_ = 0;
    }

private:
    mutable unsigned skipped_ = 0;
    mutable unsigned level_ = 0;
};

// A stream over bytes in memory, read where they are.
class InPlaceBuffer : public std::streambuf {
public:
    explicit InPlaceBuffer(const std::string& bytes)
    {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

// Stored as dlib's own extractor is: with nothing.
void serialize(const LevelSkippingFhog&, std::ostream&) {}
void deserialize(LevelSkippingFhog&, std::istream&) {}

using Pyramid = dlib::pyramid_down<6>;
using Scanner = dlib::scan_fhog_pyramid<Pyramid, LevelSkippingFhog>;
using FaceDetector = dlib::object_detector<Scanner>;

class Detector final : public DlibDetector {
public:
    Detector(FaceDetector faces, dlib::shape_predictor predictor, double smallestWidth)
        : faces_(std::move(faces)), predictor_(std::move(predictor)), smallestWidth_(smallestWidth)
    {}

    std::vector<Detection> detect(const std::vector<std::uint8_t>& grey, int width, int height,
                                  bool landmarks) override
    {
        std::vector<Detection> out;
        if (width <= 0 || height <= 0 || grey.size() != std::size_t(width) * std::size_t(height))
            return out;
        dlib::array2d<unsigned char> image(height, width);
        for (int y = 0; y < height; ++y)
            std::copy_n(grey.data() + std::size_t(y) * width, width, &image[y][0]);
        faces_.get_scanner().get_feature_extractor().start(skippedLevels(width));
        std::vector<dlib::rect_detection> detections;
        faces_(image, detections);
        for (const auto& d : detections) {
            Detection detection{d.rect.left(),   d.rect.top(),           d.rect.right(),
                                d.rect.bottom(), d.detection_confidence, {}};
            if (landmarks) {
                const auto shape = predictor_(image, d.rect);
                for (unsigned i = 0; i < shape.num_parts(); ++i)
                    detection.parts.push_back({shape.part(i).x(), shape.part(i).y()});
            }
            out.push_back(std::move(detection));
        }
        return out;
    }

private:
    // The widest box a detection at pyramid `level` can have, in pixels of the picture: the
    // detector's window mapped up from that level, one cell wider for a window that reaches past
    // the picture's edge, and a pixel for the rounding of its corners.
    double widestBox(unsigned level) const
    {
        const Scanner& scanner = faces_.get_scanner();
        const long fhogWidth = long(scanner.get_fhog_window_width());
        const long fhogHeight = long(scanner.get_fhog_window_height());
        const long padding = long(scanner.get_padding());
        const dlib::rectangle window = scanner.get_feature_extractor().feats_to_image(
            dlib::centered_rect(dlib::point(100, 100), fhogWidth - 2 * padding,
                                fhogHeight - 2 * padding),
            scanner.get_cell_size(), int(fhogHeight), int(fhogWidth));
        const double wide = double(window.width() + scanner.get_cell_size());
        return Pyramid().rect_up(dlib::drectangle(0, 0, wide - 1, 0), level).width() + 1;
    }

    // The levels whose every box is at most `smallestWidth` of the picture's width.
    unsigned skippedLevels(int width) const
    {
        unsigned levels = 0;
        while (levels < 32 && widestBox(levels) <= smallestWidth_ * width)
            ++levels;
        return levels;
    }

    FaceDetector faces_;
    dlib::shape_predictor predictor_;
    double smallestWidth_;
};

} // namespace

std::unique_ptr<DlibDetector> load(const std::string& model, double smallestWidth)
{
    try {
        FaceDetector faces;
        std::istringstream serialized(dlib::get_serialized_frontal_faces());
        dlib::deserialize(faces, serialized);
        dlib::shape_predictor predictor;
        InPlaceBuffer bytes(model);
        std::istream in(&bytes);
        dlib::deserialize(predictor, in);
        if (!in || predictor.num_parts() != 68)
            return nullptr;
        return std::make_unique<Detector>(std::move(faces), std::move(predictor), smallestWidth);
    } catch (const std::exception&) {
        return nullptr; // a damaged model file
    }
}

} // namespace kestran::KESTRAN_DLIB_BUILD
