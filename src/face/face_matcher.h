#pragma once

#include "app/enroll_dir.h"
#include "face/face_profile.h"
#include "face/face_sample.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// Compares face samples with the stored profile: by the cosine of face embeddings when the
// embedding model is loaded and the profile holds embeddings, otherwise by feature-print
// distance, for LBP prints with a proportion veto for near-frontal faces. Only stored prints of
// the extractor that the analysis uses now can be compared; appearances without such prints are
// skipped.
class FaceMatcher {
public:
    struct Verdict {
        bool compared = false; // false: the embedding path got a frame without an embedding
        bool matches = false;
        bool near = false; // still looks like the owner (a blink, a head turn)
    };

    // An appearance left out of the print path, and why.
    struct Skip {
        enum class Why {
            olderPrint,    // taken before the face descriptor: enroll again
            absentNetwork, // taken with the face descriptor, which is not installed now
            thresholds,    // the profile's thresholds are not ones an enrollment can learn
        };
        std::string name;
        Why why;
    };

    // `printExtractor`: the extractor of the prints the analysis makes; `matchStrictness`
    // already within its range.
    FaceMatcher(const FaceProfile& profile, bool embeddingModelLoaded, std::uint16_t printExtractor,
                double matchStrictness);

    // Nothing stored to compare with.
    bool empty() const { return prints_.empty() && embeddings_.empty(); }
    bool usesEmbeddings() const { return !embeddings_.empty(); }
    // The appearances the print path leaves out; empty on the embedding path.
    const std::vector<Skip>& skipped() const { return skipped_; }

    // `challenge`: the direction demanded, once chosen.
    Verdict judge(const FaceSample& sample, std::optional<EnrollDir> challenge);

    float cosThreshold() const { return cosThr_; }
    float printThreshold() const { return printThr_; }
    float bestCos() const { return bestCos_; }
    float bestDist() const { return bestDist_; }

private:
    Verdict byEmbedding(const FaceSample& sample, std::optional<EnrollDir> challenge);
    Verdict byPrint(const FaceSample& sample);

    std::vector<FeaturePrint> prints_;
    std::vector<std::vector<float>> embeddings_;
    std::vector<Skip> skipped_;
    std::optional<std::vector<double>> geo_;
    float cosThr_;
    float printThr_ = 0;
    float nearThr_ = 0;
    double geoThr_ = 0;
    float bestCos_ = -1;
    float bestDist_ = std::numeric_limits<float>::max();
};

} // namespace kestran
