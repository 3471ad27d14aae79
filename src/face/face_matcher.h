#pragma once

#include "face/face_profile.h"
#include "face/face_sample.h"
#include "facenet/enroll_dir.h"

#include <limits>
#include <optional>
#include <vector>

namespace kestran {

// Compares face samples with the stored profile: by the cosine of face embeddings when the
// embedding model is loaded and the profile holds embeddings, otherwise by feature-print
// distance with a proportion veto for near-frontal faces.
class FaceMatcher {
public:
    struct Verdict {
        bool compared = false; // false: the embedding path got a frame without an embedding
        bool matches = false;
        bool near = false; // still looks like the owner while a head turn is followed
    };

    // `matchStrictness` already within its range.
    FaceMatcher(const FaceProfile& profile, bool embeddingModelLoaded, double matchStrictness);

    // Nothing stored to compare with.
    bool empty() const { return prints_.empty() && embeddings_.empty(); }
    bool usesEmbeddings() const { return !embeddings_.empty(); }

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
    std::optional<std::vector<double>> geo_;
    float cosThr_;
    float printThr_;
    double geoThr_;
    float bestCos_ = -1;
    float bestDist_ = std::numeric_limits<float>::max();
};

} // namespace kestran
