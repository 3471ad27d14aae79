#pragma once

#include "app/keychain_names.h"
#include "base/bytes.h"
#include "platform/keychain/secret_service_watch.h"
#include "platform/vision/feature_print.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// The owner's stored face: the enrolled looks and the two match thresholds, kept as one JSON
// document in the keychain item "kestran.face".
struct FaceProfile {
    struct Appearance {
        std::string name;
        // Each the byte form of one feature print (opaque here).
        std::vector<Bytes> prints;
        std::optional<std::vector<double>> geometry;
        // Wall-clock seconds since 1970 (the document counts from 2001).
        double created = 0;
        std::optional<std::vector<std::vector<float>>> embeddings;
        // The largest turn per direction, indexed by EnrollDir: up, right, down, left.
        std::optional<std::vector<double>> turnPeaks;
        // The head-pose measure the peaks were taken with; the enrollment writes 2.
        std::optional<std::int64_t> poseV;

        bool operator==(const Appearance&) const = default;
    };

    static constexpr const char* service = KeychainNames::faceProfile.service;
    static constexpr const char* label = KeychainNames::faceProfile.label;
    // The most looks one profile holds: encode refuses more, decode reads no more, and an
    // enrollment adds none past it.
    static constexpr std::size_t maxAppearances = 64;

    std::vector<Appearance> appearances;
    float printThreshold = 0;
    double geoThreshold = 0.12;

    // What the keychain holds, read without prompting: no profile, a profile, an item that is
    // there but does not decode (damaged, or more looks than this build reads), which an
    // enrollment must not replace, or no answer: a locked keyring, or one that gave none.
    struct Stored;
    static Stored readQuiet();
    // The stored profile, never prompting; none when absent, unreadable or undecodable.
    static std::optional<FaceProfile> loadQuiet();
    // The same, but the keychain may ask the user to approve the read.
    static std::optional<FaceProfile> load();
    // Whether a profile item is stored and readable. Asked of the keychain once, apart from the
    // caller (KeychainCalls), then kept: brought up to date by a save, a removal or a read here
    // and by the Secret Service's own signals (follow), never on a timer, so that it may be
    // looked at as often as needed. False until the keychain answered, while it gives no answer
    // and while it is locked.
    static bool exists();
    // What the Secret Service's watch saw: a new daemon is not known until it answered, a changed
    // item is asked again; without a daemon nothing is asked.
    static void follow(SecretServiceEvent event);
    // Deletes the item; the status is not reported.
    static void remove();
    // Encodes the whole profile and replaces the item; false when it does not encode (a
    // non-finite number) or the keychain refuses.
    bool save() const;

    // The document: compact JSON, optional keys left out when absent. None past maxAppearances,
    // which decode would refuse.
    std::optional<Bytes> encode() const;
    // Strict: a missing required key, a wrong type, a non-finite number, a print that is no
    // Base64, more than maxAppearances or a count or length far past any real profile (256 prints
    // or embeddings each, 1024 values to a list, 64 KiB to a print, 32 MiB in all) fails the whole
    // document. Names are cut to 64 characters. Unknown keys are ignored.
    static std::optional<FaceProfile> decode(const Bytes& document);

    // Every print that reads back, appearance by appearance; others are skipped.
    std::vector<FeaturePrint> decodedPrints() const;
    // Every usable embedding, appearance by appearance: 128 finite values of unit length
    // (within 1e-3). Others are dropped, so that a damaged item can never match every face.
    std::vector<std::vector<float>> embeddings() const;

    bool operator==(const FaceProfile&) const = default;
};

struct FaceProfile::Stored {
    enum class Kind { none, profile, unreadable, locked, notKnown };
    Kind kind = Kind::none;
    std::optional<FaceProfile> profile; // profile only
};

} // namespace kestran
