// Feeds arbitrary bytes to the face-profile document decoder and to the feature-print reader. A
// profile that decodes must encode again, and the encoded document must decode to the same
// looks; a print that reads must write back to the same bytes.
#include "app/keychain.h"
#include "face/face_profile.h"

#include <cstdlib>

using namespace kestran;

// The decoder never touches the keychain; these keep the profile's store calls linkable.
namespace kestran::Keychain {
std::int32_t set(const std::string&, const Bytes&, const std::string&)
{
    return KeychainStatus::notAvailable;
}
KCResult get(const std::string&, bool)
{
    return KCResult::notFound();
}
std::optional<ItemPresence> lookup(const std::string&)
{
    return ItemPresence::absent;
}
std::int32_t remove(const std::string&)
{
    return KeychainStatus::itemNotFound;
}
} // namespace kestran::Keychain

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes input(data, data + size);
    if (const auto print = FeaturePrint::unarchive(input); print && print->archive() != input)
        std::abort();

    const auto profile = FaceProfile::decode(input);
    if (!profile)
        return 0;
    const auto encoded = profile->encode();
    if (!encoded)
        std::abort(); // decoded numbers are finite, so they must encode
    const auto again = FaceProfile::decode(*encoded);
    if (!again || again->appearances.size() != profile->appearances.size() ||
        again->printThreshold != profile->printThreshold ||
        again->geoThreshold != profile->geoThreshold)
        std::abort();
    for (std::size_t i = 0; i < again->appearances.size(); ++i) {
        const auto& a = again->appearances[i];
        const auto& b = profile->appearances[i];
        if (a.name != b.name || a.prints != b.prints || a.geometry != b.geometry ||
            a.embeddings != b.embeddings || a.turnPeaks != b.turnPeaks || a.poseV != b.poseV)
            std::abort();
    }
    return 0;
}
