#pragma once

#include "base/bytes.h"
#include "base/uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

// Seconds from 1970-01-01 to 2001-01-01, the reference date of stored dates.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

// One paired phone as the computer remembers it.
struct PairedPhone {
    Uuid id;          // the phoneID the phone sends in every message
    std::string name; // shown to the user; a name beginning "iPhone" can answer Face ID requests
    Bytes pub;        // signing key from pairing, 65-byte X9.63
    double added = 0; // when the pairing was stored, seconds since 2001-01-01 00:00:00 UTC
    std::optional<Bytes> nearPub; // presence key, once the phone registered one
    std::optional<bool> disabled; // true when the user switched the phone off

    bool isOn() const { return disabled != true; }
    bool isIPhone() const { return name.starts_with("iPhone"); }
    // Takes a name the phone sent without signing it, cleaned; false when it changes nothing.
    // A rename may not turn an iPhone into something else, nor something else into an iPhone.
    bool takeUnsignedName(std::string_view sent);

    bool operator==(const PairedPhone&) const = default;
};

// The entry of `id` in `list`; none when it is not there.
PairedPhone* findPhone(std::vector<PairedPhone>& list, const Uuid& id);
const PairedPhone* findPhone(const std::vector<PairedPhone>& list, const Uuid& id);
// `list` with `phone` as its newest entry, in place of any entry of its id.
std::vector<PairedPhone> withPhone(std::vector<PairedPhone> list, const PairedPhone& phone);

// The stored document of the paired phones: a JSON array of objects with "id", "name", "pub",
// "added" (seconds since 2001-01-01) and the optional "nearPub" and "disabled".
namespace PairedPhones {

// Bounds far above any real use.
inline constexpr std::size_t kMaxDocumentBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxPhones = 100;
inline constexpr std::size_t kMaxKeyBytes = 1024;
// Pairing dates from 1970-01-01 to 2201-01-01, in seconds since 2001-01-01.
inline constexpr double kEarliestAdded = -kSecondsFrom1970To2001;
inline constexpr double kLatestAdded = 6311347200.0;

struct Decoded {
    std::vector<PairedPhone> phones;
    // Entries left out: a later entry of an id already read, an empty or oversized key, a
    // pairing date outside the range above, or any entry after the first `kMaxPhones`.
    std::size_t leftOut = 0;
};

Bytes encode(const std::vector<PairedPhone>& phones);
// Absent when the document is larger than its bound or any entry is malformed (a field missing
// or of the wrong type, invalid Base64). Names are cleaned and cut as pairing cuts them.
std::optional<Decoded> decode(const Bytes& document);

} // namespace PairedPhones

} // namespace kestran
