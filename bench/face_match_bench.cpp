// How well the feature print tells people apart, on real photos that Debian packages ship: each
// photo's person is enrolled from frames of that one photo through the real Enrollment, and every
// other photo is scanned through the real FaceScan matcher (6 frames of the photo, moved a little;
// a scan matches at its third matching frame, as an attempt does). Prints the distances to the
// enrolled prints, a sweep of thresholds, the FAR/FRR table at each strictness and how many static
// photos get through strict liveness, from one run.
//
//   face_match_bench DESCRIPTOR_DIR [threads]
//
// The photos: dlib's five example people of eleven chips each and its photo of four bald actors
// (six each, labelled below by the place of each face), the faces of its other example photos,
// python3-skimage's astronaut and opencv-doc's football player (one photo each: only other
// people).

#include "app/app_settings.h"
#include "face/enrollment.h"
#include "face/face_engine.h"
#include "face/face_profile.h"
#include "face/face_scan.h"
#include "face/print_thresholds.h"
#include "facenet/face_descriptor.h"
#include "platform/vision/dlib_vision.h"
#include "support/face_world.h"
#include "support/photo_frames.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace kestran;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDlibExamples = "/usr/share/doc/libdlib19.1/examples";
constexpr int kScanFrames = 6;
constexpr int kLivenessFrames = 30;

struct Photo {
    std::string person;
    std::string name;
    QImage frame; // 640 × 480
};

// The face of a picture on a grey 640 × 480 frame, `faceSide` pixels wide; of the picture only a
// square twice the face's side is drawn, so that the faces beside it in a group photo stay out.
QImage onFrame(const QImage& picture, QRectF face, double faceSide = 200)
{
    QImage out(640, 480, QImage::Format_ARGB32);
    out.fill(QColor(128, 128, 128));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = faceSide / face.width();
    p.translate(320, 240);
    p.scale(scale, scale);
    p.translate(-face.center());
    const QRectF around(face.center() - QPointF(face.width(), face.height()), face.size() * 2);
    p.drawImage(around, picture, around);
    return out;
}

// dlib's chips hold the face in their middle, about half their side wide.
void addJohns(std::vector<Photo>& photos)
{
    std::vector<fs::path> people;
    for (const auto& e : fs::directory_iterator(fs::path(kDlibExamples) / "johns"))
        people.push_back(e.path());
    std::sort(people.begin(), people.end());
    for (const auto& person : people) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(person))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            QImage chip(QString::fromStdString(f.string()));
            photos.push_back({person.filename().string(), f.filename().string(),
                              onFrame(chip, QRectF(37.5, 37.5, 75, 75))});
        }
    }
}

// Faces as dlib's detector finds them in `picture`, in the picture's pixels, top row first. The
// picture is not enlarged: its smaller faces (below some 80 pixels) would be blurred far past what
// the camera gives of a face close enough to be analysed.
std::vector<QRectF> facesIn(const QImage& picture, DlibVision& vision)
{
    std::vector<QRectF> out;
    const double w = picture.width(), h = picture.height();
    for (const auto& r :
         vision.faceRectangles(frameOf(picture)).value_or(std::vector<Vision::Rect>{}))
        out.push_back(QRectF(r.x * w, (1 - r.y - r.height) * h, r.width * w, r.height * h));
    return out;
}

// The four actors of bald_guys.jpg by the centre of each face in the picture (labelled by hand).
struct Labelled {
    const char* person;
    double x, y;
};
constexpr Labelled kBaldGuys[] = {
    {"bald A", 144, 164},  {"bald A", 622, 204},   {"bald A", 376, 293},   {"bald A", 144, 463},
    {"bald A", 642, 523},  {"bald A", 126, 1368},  {"bald B", 394, 106},   {"bald B", 950, 203},
    {"bald B", 402, 518},  {"bald B", 960, 503},   {"bald B", 137, 784},   {"bald B", 508, 938},
    {"bald C", 861, 901},  {"bald C", 1140, 841},  {"bald C", 137, 1066},  {"bald C", 1182, 1149},
    {"bald C", 460, 1368}, {"bald C", 861, 1339},  {"bald D", 1592, 250},  {"bald D", 1880, 498},
    {"bald D", 1707, 751}, {"bald D", 1160, 1399}, {"bald D", 1524, 1413}, {"bald D", 1876, 1379},
};

void addGroupPhotos(std::vector<Photo>& photos, DlibVision& vision)
{
    const fs::path faces = fs::path(kDlibExamples) / "faces";
    {
        const QImage bald(QString::fromStdString((faces / "bald_guys.jpg").string()));
        for (const auto& r : facesIn(bald, vision)) {
            const Labelled* best = nullptr;
            for (const auto& l : kBaldGuys)
                if (std::hypot(l.x - r.center().x(), l.y - r.center().y()) < r.width() / 2)
                    best = &l;
            if (best)
                photos.push_back({best->person, "bald_guys.jpg", onFrame(bald, r)});
        }
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(faces))
        if (e.path().extension() == ".jpg" && e.path().filename() != "bald_guys.jpg" &&
            e.path().filename() != "dogs.jpg")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        const QImage picture(QString::fromStdString(f.string()));
        int i = 0;
        for (const auto& r : facesIn(picture, vision))
            photos.push_back({f.filename().string() + " #" + std::to_string(++i),
                              f.filename().string(), onFrame(picture, r)});
    }
    photos.push_back({"astronaut", "astronaut.png", astronautFrame()});
    photos.push_back({"player", "messi5.jpg", playerFrame()});
}

// What one photo gives the analysis: the frames of an enrollment, of a scan and of a held photo.
struct Analysed {
    std::vector<std::optional<FaceSample>> centre;
    std::map<EnrollDir, std::vector<std::optional<FaceSample>>> turns;
    std::vector<std::optional<FaceSample>> scan;
    std::vector<std::optional<FaceSample>> held;
};

Analysed analyse(const Photo& photo, DlibVision& vision, FaceEngine& lbp, FaceEngine& engine)
{
    Analysed a;
    for (int i = 0; i < 14; ++i)
        a.centre.push_back(engine.analyze(frameOf(moved(photo.frame, i % 4 * 0.7, i / 4 * 0.7))));
    for (EnrollDir d : allEnrollDirs) {
        const QImage turn = headTurn(photo.frame, d, vision, lbp);
        for (int i = 0; i < 10; ++i)
            a.turns[d].push_back(engine.analyze(frameOf(moved(turn, i % 3 * 0.7, i / 3 * 0.7))));
    }
    for (int i = 0; i < kScanFrames; ++i)
        a.scan.push_back(engine.analyze(frameOf(moved(photo.frame, 1.3 + 0.4 * i, 0.9))));
    // A photo held in front of the camera: a little tremor and tilt.
    for (int i = 0; i < kLivenessFrames; ++i)
        a.held.push_back(
            engine.analyze(frameOf(moved(photo.frame, 0.8 * std::sin(i * 0.9),
                                         0.6 * std::cos(i * 1.3), 0.4 * std::sin(i * 0.7)))));
    return a;
}

// Virtual time, an in-memory keychain, the camera as the scans see it and an analyser that hands
// out the samples of the frames being shown.
struct World : FaceWorld {
    World()
    {
        settings.strictLiveness = false;
        settings.headChallenge = false;
        analyzer.extractor = FeaturePrint::kFaceDescriptor;
    }

    void show(const std::optional<FaceSample>& sample)
    {
        analyzer.samples = {sample};
        camera.push(solidFrame(64, 48));
        settle();
        loop.advance(1.0 / 12);
        settle();
    }

    FaceScanContext scans = scanContext(camera, [] { return false; });
};

// The stored profile document of an enrollment from `a`; none when it did not finish.
std::optional<Bytes> enroll(World& w, const Analysed& a)
{
    w.keychain.items.clear();
    EnrollmentContext context = w.enrollmentContext(w.camera);
    Enrollment enrollment(context);
    enrollment.start("Основной");
    w.settle();
    for (const auto& s : a.centre)
        if (enrollment.step.get() == Enrollment::Step::center)
            w.show(s);
    for (EnrollDir d : allEnrollDirs) {
        for (const auto& s : a.turns.at(d))
            if (enrollment.target.get() == d)
                w.show(s);
        if (enrollment.target.get() == d) {
            enrollment.skipCurrent();
            w.settle();
        }
    }
    if (enrollment.step.get() != Enrollment::Step::done || w.keychain.items.empty())
        return std::nullopt;
    return w.keychain.items.begin()->second.data;
}

// Whether a scan of these frames against the stored profile matches.
bool scan(World& w, const Bytes& profile, const std::vector<std::optional<FaceSample>>& frames,
          double strictness, bool strict)
{
    w.keychain.items.clear();
    if (!FaceProfile::decode(profile)->save())
        return false;
    w.settings.matchStrictness = strictness;
    w.settings.strictLiveness = strict;
    bool matched = false;
    auto s = FaceScan::create(w.scans, w.settings, [&](const FaceScan::Outcome& o) {
        matched = o.kind == FaceScan::Outcome::Kind::matched;
    });
    if (!s)
        return false;
    s->start(100);
    w.settle();
    for (const auto& f : frames)
        w.show(f);
    s->cancel();
    w.settle();
    return matched;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DESCRIPTOR_DIR [threads]\n", argv[0]);
        return 2;
    }
    const fs::path descriptorDir = argv[1];
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const auto complain = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };

    std::vector<Photo> photos;
    addJohns(photos);
    {
        DlibVision vision(DlibVision::kPredictorPath,
                          [] { std::fprintf(stderr, "no dlib model\n"); });
        addGroupPhotos(photos, vision);
    }
    std::map<std::string, int> perPerson;
    for (const auto& p : photos)
        ++perPerson[p.person];

    // The analysis of every photo, each thread on its own detector and networks.
    std::vector<Analysed> analysed(photos.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            DlibVision vision(DlibVision::kPredictorPath, [] {});
            auto descriptor = FaceDescriptor::load(descriptorDir, complain);
            if (!descriptor)
                std::exit(1);
            FaceEngine lbp(
                vision, [] { return nullptr; }, [] { return nullptr; }, [] { return false; });
            FaceEngine engine(
                vision, [] { return nullptr; }, [&] { return descriptor.get(); },
                [] { return true; });
            for (std::size_t i = next++; i < photos.size(); i = next++)
                analysed[i] = analyse(photos[i], vision, lbp, engine);
        });
    for (auto& w : workers)
        w.join();

    World world;
    std::vector<std::optional<Bytes>> profiles;
    std::vector<double> learned;
    for (const auto& a : analysed) {
        profiles.push_back(enroll(world, a));
        if (const auto& p = profiles.back())
            learned.push_back(FaceProfile::decode(*p)->printThreshold);
    }

    // Distances of each scan frame to the enrolled prints, by kind of pair.
    std::vector<double> samePhoto, samePerson, otherPerson;
    struct ScanDistances {
        bool genuine;
        std::vector<double> frames;
    };
    std::vector<ScanDistances> scans;
    const double strictnesses[] = {0.7, 1.0, 1.3};
    std::map<double, std::array<long, 4>> counts; // strictness → false accepts, impostor scans,
                                                  // false rejects, genuine scans
    std::map<std::string, std::pair<long, long>> personFrr; // at the default: rejects, scans
    int enrollments = 0;
    for (std::size_t e = 0; e < photos.size(); ++e) {
        if (!profiles[e])
            continue;
        ++enrollments;
        const auto profile = FaceProfile::decode(*profiles[e]);
        const auto prints = profile->decodedPrints();
        for (std::size_t s = 0; s < photos.size(); ++s) {
            const bool genuine = photos[s].person == photos[e].person;
            ScanDistances d{genuine, {}};
            for (const auto& f : analysed[s].scan) {
                if (!f)
                    continue;
                double best = 1e9;
                for (const auto& p : prints)
                    best = std::min(best, double(FaceEngine::distance(f->print, p)));
                d.frames.push_back(best);
                (s == e ? samePhoto : genuine ? samePerson : otherPerson).push_back(best);
            }
            if (s == e)
                continue;
            scans.push_back(d);
            for (double ms : strictnesses) {
                const bool matched = scan(world, *profiles[e], analysed[s].scan, ms, false);
                auto& c = counts[ms];
                if (genuine) {
                    ++c[3];
                    c[2] += !matched;
                    if (ms == 1.0) {
                        auto& p = personFrr[photos[e].person];
                        p.first += !matched;
                        ++p.second;
                    }
                } else {
                    ++c[1];
                    c[0] += matched;
                }
            }
        }
    }
    // Strict liveness on each enrolled photo held up to the camera.
    int heldThrough = 0, held = 0;
    for (std::size_t e = 0; e < photos.size(); ++e) {
        if (!profiles[e])
            continue;
        ++held;
        heldThrough += scan(world, *profiles[e], analysed[e].held, 1.0, true);
    }

    int several = 0;
    for (const auto& [person, n] : perPerson)
        several += n > 1;
    std::printf("photos: %zu of %zu people (%d people with several photos); enrollments: %d, "
                "each from frames of one photo\n",
                photos.size(), perPerson.size(), several, enrollments);
    std::printf("learned print thresholds: %.3f / %.3f / %.3f (least / median / most; floor "
                "%.3f, ceiling %.3f)\n",
                percentile(learned, 0), percentile(learned, 0.5), percentile(learned, 1),
                PrintThresholds::kDescriptorFloor, PrintThresholds::kDescriptorCeiling);
    std::printf("\ndistance of a scan frame to the nearest enrolled print "
                "(10th / 50th / 90th percentile; least, most):\n");
    for (const auto& [label, v] : {std::pair{"the same photo, moved", &samePhoto},
                                   std::pair{"another photo, same person", &samePerson},
                                   std::pair{"another person", &otherPerson}})
        std::printf("  %-28s %.3f / %.3f / %.3f; %.3f, %.3f  (%zu frames)\n", label,
                    percentile(*v, 0.1), percentile(*v, 0.5), percentile(*v, 0.9),
                    percentile(*v, 0), percentile(*v, 1), v->size());
    std::printf("\nthreshold sweep (a scan matches when 3 of its %d frames lie within):\n",
                kScanFrames);
    std::printf("  %-9s %-22s %-22s\n", "threshold", "FAR (scans)", "FRR (scans)");
    for (double t = 0.35; t < 0.701; t += 0.025) {
        long fa = 0, imp = 0, fr = 0, gen = 0;
        for (const auto& s : scans) {
            const auto within =
                std::count_if(s.frames.begin(), s.frames.end(), [&](double d) { return d <= t; });
            const bool matched = within >= 3;
            if (s.genuine) {
                ++gen;
                fr += !matched;
            } else {
                ++imp;
                fa += matched;
            }
        }
        std::printf("  %-9.3f %.4f (%ld / %ld)%*s %.4f (%ld / %ld)\n", t, double(fa) / imp, fa, imp,
                    6, "", double(fr) / gen, fr, gen);
    }
    std::printf("\nthe FaceScan matcher at each strictness:\n");
    std::printf("  %-18s %-22s %-22s\n", "strictness", "FAR (scans)", "FRR (scans)");
    for (double ms : strictnesses) {
        const auto& c = counts[ms];
        const char* name = ms < 1 ? "stricter (x0.7)" : ms > 1 ? "softer (x1.3)" : "default (x1.0)";
        std::printf("  %-18s %.4f (%ld / %ld)%*s %.4f (%ld / %ld)\n", name, double(c[0]) / c[1],
                    c[0], c[1], 6, "", double(c[2]) / c[3], c[2], c[3]);
    }
    std::printf("\nFRR at the default strictness by person:");
    for (const auto& [person, c] : personFrr)
        std::printf(" %s %.3f;", person.c_str(), double(c.first) / c.second);
    std::printf("\n\nstrict liveness: %d of %d static photos held up to the camera got through "
                "(%d frames each)\n",
                heldThrough, held, kLivenessFrames);
    const auto& def = counts[1.0];
    const auto& soft = counts[1.3];
    std::printf("far_default: %.4f\nfrr_default: %.4f\nfar_softer: %.4f\n", double(def[0]) / def[1],
                double(def[2]) / def[3], double(soft[0]) / soft[1]);
    return 0;
}
