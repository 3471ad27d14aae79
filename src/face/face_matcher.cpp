#include "face/face_matcher.h"

#include "face/face_engine.h"
#include "face/print_thresholds.h"
#include "facenet/sface.h"

#include <algorithm>
#include <cmath>

namespace kestran {

namespace {
constexpr float kNearSideways = 0.12f; // similarity a frame may lose while the head turns aside
constexpr float kNearUpDown = 0.18f;   // … or up or down, which changes the face more
constexpr double kFrontal = 0.25;      // radians of yaw and pitch below which proportions count
} // namespace

FaceMatcher::FaceMatcher(const FaceProfile& profile, bool embeddingModelLoaded,
                         std::uint16_t printExtractor, double matchStrictness)
    : cosThr_(static_cast<float>(0.4 + 0.3 * (1.0 - matchStrictness)))
{
    if (embeddingModelLoaded)
        embeddings_ = profile.embeddings();
    if (usesEmbeddings())
        return;
    const bool thresholds = PrintThresholds::plausiblePrint(profile.printThreshold) &&
                            PrintThresholds::plausibleGeometry(profile.geoThreshold);
    for (const auto& appearance : profile.appearances) {
        std::vector<FeaturePrint> comparable;
        bool other = false;
        for (const auto& archived : appearance.prints) {
            auto print = FeaturePrint::unarchive(archived);
            if (!print)
                continue;
            if (print->extractor == printExtractor && print->version == FeaturePrint::kVersion)
                comparable.push_back(std::move(*print));
            else
                other = true;
        }
        if (comparable.empty() && !other)
            continue; // nothing to compare and nothing to say
        if (!thresholds) {
            skipped_.push_back({appearance.name, Skip::Why::thresholds});
            continue;
        }
        if (comparable.empty()) {
            skipped_.push_back({appearance.name, printExtractor == FeaturePrint::kFaceDescriptor
                                                     ? Skip::Why::olderPrint
                                                     : Skip::Why::absentNetwork});
            continue;
        }
        prints_.insert(prints_.end(), comparable.begin(), comparable.end());
        // The descriptor knows the face's proportions better than six ratios of landmarks do:
        // measured on real photos, the proportion veto only turned the owner away.
        if (!geo_ && appearance.geometry && printExtractor != FeaturePrint::kFaceDescriptor)
            geo_ = appearance.geometry;
    }
    const auto strictness = static_cast<float>(matchStrictness);
    printThr_ = PrintThresholds::bounded(printExtractor, profile.printThreshold) * strictness;
    nearThr_ = PrintThresholds::near(printExtractor, printThr_);
    geoThr_ = matchStrictness * profile.geoThreshold;
}

FaceMatcher::Verdict FaceMatcher::judge(const FaceSample& sample,
                                        std::optional<EnrollDir> challenge)
{
    return usesEmbeddings() ? byEmbedding(sample, challenge) : byPrint(sample);
}

FaceMatcher::Verdict FaceMatcher::byEmbedding(const FaceSample& sample,
                                              std::optional<EnrollDir> challenge)
{
    if (!sample.embedding)
        return {};
    float best = -1;
    for (const auto& stored : embeddings_)
        best = std::max(best, SFace::cosine(*sample.embedding, stored));
    bestCos_ = std::max(bestCos_, best);
    const bool upDown = challenge && (*challenge == EnrollDir::up || *challenge == EnrollDir::down);
    const float slack = upDown ? kNearUpDown : kNearSideways;
    return {true, best >= cosThr_, best >= cosThr_ - slack};
}

FaceMatcher::Verdict FaceMatcher::byPrint(const FaceSample& sample)
{
    float d = std::numeric_limits<float>::max();
    for (const auto& stored : prints_)
        d = std::min(d, FaceEngine::distance(sample.print, stored));
    bestDist_ = std::min(bestDist_, d);
    bool matches = d <= printThr_;
    if (matches && geo_ && sample.geometry && std::abs(sample.yaw) < kFrontal &&
        std::abs(sample.pitch) < kFrontal)
        matches = FaceEngine::geoDiff(*sample.geometry, *geo_) <= geoThr_;
    return {true, matches, d <= nearThr_};
}

} // namespace kestran
