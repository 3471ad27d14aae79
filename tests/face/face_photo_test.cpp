// Face analysis on real photographs that Debian packages ship: python3-skimage's astronaut and
// opencv-doc's football player. The crops and aligned faces are written as PNG files to look at.
#include "face/face_engine.h"

#include "facenet/face_align.h"
#include "platform/vision/dlib_vision.h"
#include "support/face_descriptor_model.h"
#include "support/photo_frames.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

namespace kestran {
namespace {

QImage imageOf(const BgraFrame& frame)
{
    return QImage(frame.pixels(), frame.width, frame.height, frame.bytesPerRow,
                  QImage::Format_ARGB32)
        .copy();
}

// The picture in the top left corner of a larger black frame.
QImage onCanvas(const QImage& image, int width, int height)
{
    QImage out(width, height, QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter(&out).drawImage(0, 0, image);
    return out;
}

std::filesystem::path outputDir()
{
    std::filesystem::path dir(KESTRAN_FACE_TEST_OUT);
    std::filesystem::create_directories(dir);
    return dir;
}

void saveAligned(const std::vector<float>& chw, const std::filesystem::path& path)
{
    QImage out(FaceAlign::kSide, FaceAlign::kSide, QImage::Format_RGB32);
    for (int i = 0; i < int(FaceAlign::kPlane); ++i)
        out.setPixel(i % FaceAlign::kSide, i / FaceAlign::kSide,
                     qRgb(int(chw[i]), int(chw[FaceAlign::kPlane + i]),
                          int(chw[2 * FaceAlign::kPlane + i])));
    ASSERT_TRUE(out.save(QString::fromStdString(path.string())));
}

std::vector<Point> fivePoints(const Vision::Face& face)
{
    FaceLandmarks l;
    auto region = [](const Vision::Region& r) -> FaceLandmarks::Region {
        if (!r)
            return std::nullopt;
        std::vector<Point> out;
        for (const auto& p : *r)
            out.push_back({p.x, p.y});
        return out;
    };
    l.leftEye = region(face.landmarks->leftEye);
    l.rightEye = region(face.landmarks->rightEye);
    l.noseCrest = region(face.landmarks->noseCrest);
    l.nose = region(face.landmarks->nose);
    l.outerLips = region(face.landmarks->outerLips);
    return FaceAlign::points(l).value_or(std::vector<Point>{});
}

class FacePhotoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        vision = new DlibVision(DlibVision::kPredictorPath, [] { ADD_FAILURE() << "no model"; });
        engine = new FaceEngine(
            *vision, [] { return nullptr; }, [] { return nullptr; }, [] { return false; });
    }
    static void TearDownTestSuite()
    {
        delete engine;
        delete vision;
    }

    static DlibVision* vision;
    static FaceEngine* engine;
};

DlibVision* FacePhotoTest::vision = nullptr;
FaceEngine* FacePhotoTest::engine = nullptr;

TEST_F(FacePhotoTest, FindsOneFaceWithPlausibleLandmarks)
{
    struct Photo {
        const char* name;
        QImage image;
        bool frontal;
    };
    for (const auto& [name, image, frontal] :
         {Photo{"astronaut", astronautFrame(), true}, Photo{"player", playerFrame(), false}}) {
        SCOPED_TRACE(name);
        const BgraFrame frame = frameOf(image);
        const auto faces = vision->faces(frame);
        ASSERT_TRUE(faces);
        ASSERT_EQ(faces->size(), 1u);
        const Vision::Face& face = faces->front();
        const auto& l = *face.landmarks;
        const auto le = centre(l.leftEye), re = centre(l.rightEye), nose = centre(l.nose),
                   mouth = centre(l.outerLips);
        const double eyes = std::hypot(re.x - le.x, re.y - le.y);
        const double boxWidth = face.boundingBox.width * frame.width;
        // Eyes level and apart by a third to a half of the face; nose below them, mouth below it.
        EXPECT_GT(re.x, le.x);
        EXPECT_NEAR(eyes / boxWidth, 0.42, 0.1);
        EXPECT_LT(nose.y, std::min(le.y, re.y));
        EXPECT_LT(mouth.y, nose.y);
        EXPECT_LT(std::fabs(*face.roll), 0.2);
        if (frontal) {
            EXPECT_LT(std::fabs(*face.yaw), 0.25);
            EXPECT_LT(std::fabs(*face.pitch), 0.25);
        } else { // the player looks down past the camera, his head turned by about a third
            EXPECT_GT(std::fabs(*face.yaw), 0.3);
            EXPECT_LT(std::fabs(*face.yaw), 0.9);
        }

        const auto sample = engine->analyze(frame);
        ASSERT_TRUE(sample);
        EXPECT_DOUBLE_EQ(sample->size, face.boundingBox.width);
        ASSERT_TRUE(sample->eyeOpen);
        EXPECT_GT(*sample->eyeOpen, 0.15); // open eyes
        EXPECT_LT(*sample->eyeOpen, 0.6);
        ASSERT_TRUE(sample->geometry);
        const auto& g = *sample->geometry;
        EXPECT_NEAR(g[0], 0.7, 0.3);   // eyes to nose
        EXPECT_NEAR(g[1], 1.2, 0.4);   // eyes to mouth
        EXPECT_NEAR(g[3], 0.85, 0.35); // mouth width
        EXPECT_NEAR(g[4], 2.2, 0.5);   // face width
        ASSERT_TRUE(sample->poseX && sample->poseY);
        EXPECT_LT(std::fabs(*sample->poseX), 0.2);
        EXPECT_GT(*sample->poseY, 0.3);
        EXPECT_GT(sample->quality, 0.2f);
        EXPECT_LE(sample->quality, 1.0f);
        std::cout << name << ": size " << sample->size << " eyes " << *sample->eyeOpen << " pose "
                  << *sample->poseX << "/" << *sample->poseY << " roll/yaw/pitch " << *face.roll
                  << "/" << *face.yaw << "/" << *face.pitch << " quality " << sample->quality
                  << "\n";

        // The level crop and the network's aligned input, to look at.
        const auto crop = FaceEngine::levelCrop(frame, face);
        ASSERT_TRUE(crop);
        ASSERT_TRUE(imageOf(*crop).save(
            QString::fromStdString((outputDir() / (std::string(name) + "-crop.png")).string())));
        const auto chw = FaceAlign::alignedCHW(
            {frame.width, frame.height, frame.bytesPerRow, frame.pixels()}, fivePoints(face));
        ASSERT_TRUE(chw);
        saveAligned(*chw, outputDir() / (std::string(name) + "-aligned.png"));
    }
}

TEST_F(FacePhotoTest, ChoosesTheWiderOfTwoFaces)
{
    QImage frame(640, 480, QImage::Format_ARGB32);
    frame.fill(Qt::black);
    {
        QPainter p(&frame);
        p.drawImage(0, 0, tile(photo(kAstronaut), {126, 54, 192, 288}, 320));
        p.drawImage(380, 120, tile(photo(kPlayer), {214, 82, 60, 60}, 200));
    }
    const BgraFrame bgra = frameOf(frame);
    const auto faces = vision->faces(bgra);
    ASSERT_TRUE(faces);
    ASSERT_EQ(faces->size(), 2u);
    const auto wider = std::max_element(faces->begin(), faces->end(), [](auto& a, auto& b) {
        return a.boundingBox.width < b.boundingBox.width;
    });
    EXPECT_LT(wider->boundingBox.x, 0.5); // the astronaut on the left
    const auto sample = engine->analyze(bgra);
    ASSERT_TRUE(sample);
    EXPECT_DOUBLE_EQ(sample->size, wider->boundingBox.width);
}

TEST_F(FacePhotoTest, FacesOfASixthOfTheFrameOrLessAreIgnored)
{
    // The same astronaut picture on wider black frames, so that her face box spans 0.159 and
    // 0.161 of the frame's width.
    const QImage head = tile(photo(kAstronaut), {126, 54, 192, 192}, 192);
    const auto faces = vision->faces(frameOf(onCanvas(head, 640, 480)));
    ASSERT_TRUE(faces && faces->size() == 1);
    const double boxPixels = faces->front().boundingBox.width * 640;
    for (const double share : {0.159, 0.161}) {
        SCOPED_TRACE(share);
        const int width = int(std::lround(boxPixels / share));
        const BgraFrame frame = frameOf(onCanvas(head, width, 480));
        const auto seen = vision->faces(frame);
        ASSERT_TRUE(seen && seen->size() == 1);
        EXPECT_NEAR(seen->front().boundingBox.width, share, 0.0005);
        EXPECT_EQ(engine->analyze(frame).has_value(), share > 0.16);
    }
}

TEST_F(FacePhotoTest, MovedCopiesOfOnePersonAreCloserThanAnotherPerson)
{
    const QImage astronaut = astronautFrame();
    const auto reference = engine->analyze(frameOf(astronaut));
    const auto other = engine->analyze(frameOf(playerFrame()));
    ASSERT_TRUE(reference && other);
    const float otherDistance = FaceEngine::distance(reference->print, other->print);
    float worst = 0;
    struct Move {
        double dx, dy, degrees;
    };
    for (const Move m :
         {Move{12, 0, 0}, Move{-8, 10, 0}, Move{0, 0, 8}, Move{0, 0, -10}, Move{6, -6, 5}}) {
        const auto moved_ = engine->analyze(frameOf(moved(astronaut, m.dx, m.dy, m.degrees)));
        ASSERT_TRUE(moved_) << m.dx << "," << m.dy << "," << m.degrees;
        const float d = FaceEngine::distance(reference->print, moved_->print);
        std::cout << "moved " << m.dx << "," << m.dy << " turned " << m.degrees << "°: distance "
                  << d << "\n";
        worst = std::max(worst, d);
    }
    std::cout << "other person: distance " << otherDistance << "\n";
    EXPECT_LT(worst, otherDistance);
    EXPECT_GT(otherDistance, 0.0f);
}

// The analysis with the face descriptor: the chip cut from the 68 landmarks is the chip the
// network was trained on. dlib's example chip of a person, shown to the camera, is cut back out
// of the frame and described as the chip itself is; a moved copy of the astronaut stays near
// the astronaut, and the football player lies far from him.
TEST_F(FacePhotoTest, DescriptorPrintsOfTheLandmarkChip)
{
    KESTRAN_REQUIRE_FACE_DESCRIPTOR(descriptor);
    FaceEngine withDescriptor(
        *vision, [] { return nullptr; }, [descriptor] { return descriptor; }, [] { return true; });
    ASSERT_EQ(withDescriptor.printExtractor(), FeaturePrint::kFaceDescriptor);

    const std::string chipPath = std::string(kDlibJohns) + "/John_Savage/000264_01099001.jpg";
    const QImage chip = photo(chipPath.c_str()).convertToFormat(QImage::Format_RGB32);
    std::vector<float> chw(FaceDescriptor::kInputSize);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x) {
            const QRgb p = chip.pixel(x, y);
            const std::size_t i = std::size_t(y) * 150 + x;
            chw[i] = float(qRed(p));
            chw[22500 + i] = float(qGreen(p));
            chw[45000 + i] = float(qBlue(p));
        }
    const auto direct = descriptor->describe(chw);
    ASSERT_TRUE(direct);
    // The chip at twice its size in the middle of a grey frame.
    QImage frame(640, 480, QImage::Format_ARGB32);
    frame.fill(QColor(128, 128, 128));
    QPainter(&frame).drawImage(QRect(170, 90, 300, 300), chip);
    const auto shown = withDescriptor.analyze(frameOf(frame));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->print.extractor, FeaturePrint::kFaceDescriptor);
    ASSERT_EQ(shown->print.values.size(), FaceDescriptor::kSize);
    FeaturePrint directPrint;
    directPrint.extractor = FeaturePrint::kFaceDescriptor;
    directPrint.values = *direct;
    EXPECT_LT(FaceEngine::distance(shown->print, directPrint), 0.15);

    const QImage astronaut = astronautFrame();
    const auto reference = withDescriptor.analyze(frameOf(astronaut));
    const auto movedCopy = withDescriptor.analyze(frameOf(moved(astronaut, 9, -6, 6)));
    const auto player = withDescriptor.analyze(frameOf(playerFrame()));
    ASSERT_TRUE(reference && movedCopy && player);
    EXPECT_LT(FaceEngine::distance(reference->print, movedCopy->print), 0.15);
    EXPECT_GT(FaceEngine::distance(reference->print, player->print), 0.6);
}

} // namespace
} // namespace kestran
