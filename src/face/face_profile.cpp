#include "face/face_profile.h"

#include "app/kept_items.h"
#include "app/keychain.h"
#include "base/base64.h"
#include "base/json_util.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kestran {
namespace {

// Stored dates count seconds from 1 January 2001 00:00:00 UTC.
constexpr double kSince1970To2001 = 978307200;
constexpr std::size_t kEmbeddingSize = 128;

// Bounds of a document far above any real profile (an enrollment adds one appearance of 20 prints
// of at most 16 KB of text each), so that a damaged item cannot hold the window for minutes.
constexpr std::size_t kMaxDocumentBytes = 32u << 20;
constexpr std::size_t kMaxPrints = 256;
constexpr std::size_t kMaxPrintText = 64u << 10;
constexpr std::size_t kMaxEmbeddings = 256;
constexpr std::size_t kMaxValues = 1024; // of one embedding, the geometry or the turn peaks
// Names are kept to this many characters, as a paired phone's name is.
constexpr std::size_t kMaxNameCharacters = 64;

// `text` cut after `limit` characters of UTF-8.
std::string cutName(const std::string& text, std::size_t limit)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xc0) != 0x80 && characters++ == limit)
            return text.substr(0, i);
    }
    return text;
}

// A single-precision value written in its own shortest form, so 0.3f stores as 0.3.
Json floatJson(float v)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::strtod(std::string(text, end).c_str(), nullptr);
}

template <class Range> Json floatArray(const Range& values)
{
    Json out = Json::array();
    for (float v : values)
        out.push_back(floatJson(v));
    return out;
}

// Strict readers: false leaves the document unreadable.
bool readDouble(const Json& j, double& out)
{
    if (!j.is_number())
        return false;
    out = j.get<double>();
    return std::isfinite(out);
}

bool readFloat(const Json& j, float& out)
{
    double d;
    if (!readDouble(j, d) || std::fabs(d) > std::numeric_limits<float>::max())
        return false;
    out = static_cast<float>(d);
    return true;
}

template <class T, class Read>
bool readArray(const Json& j, std::vector<T>& out, Read read, std::size_t most = kMaxValues)
{
    if (!j.is_array() || j.size() > most)
        return false;
    out.resize(j.size());
    for (std::size_t i = 0; i < j.size(); ++i)
        if (!read(j[i], out[i]))
            return false;
    return true;
}

bool readFloats(const Json& j, std::vector<float>& out)
{
    return readArray(j, out, readFloat);
}
bool readDoubles(const Json& j, std::vector<double>& out)
{
    return readArray(j, out, readDouble);
}

// An optional key: absent or null reads as none, anything else must read.
template <class T, class Read>
bool readOptional(const Json& object, const char* key, std::optional<T>& out, Read read)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    T value;
    if (!read(*it, value))
        return false;
    out = std::move(value);
    return true;
}

// A required key of any type.
const Json* required(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<FaceProfile::Appearance> readAppearance(const Json& j)
{
    if (!j.is_object())
        return std::nullopt;
    FaceProfile::Appearance a;
    const Json* name = required(j, "name");
    const Json* prints = required(j, "prints");
    const Json* created = required(j, "created");
    if (!name || !name->is_string() || !prints || !created || !readDouble(*created, a.created))
        return std::nullopt;
    a.name = cutName(name->get_ref<const std::string&>(), kMaxNameCharacters);
    a.created += kSince1970To2001;
    const bool printsRead = readArray(
        *prints, a.prints,
        [](const Json& p, Bytes& out) {
            if (!p.is_string() || p.get_ref<const std::string&>().size() > kMaxPrintText)
                return false;
            auto bytes = base64Decode(p.get_ref<const std::string&>());
            if (bytes)
                out = std::move(*bytes);
            return bytes.has_value();
        },
        kMaxPrints);
    const auto readEmbeddings = [](const Json& e, std::vector<std::vector<float>>& out) {
        return readArray(e, out, readFloats, kMaxEmbeddings);
    };
    const auto readInteger = [](const Json& p, std::int64_t& out) {
        if (!p.is_number_integer() ||
            (p.is_number_unsigned() && p.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
            return false;
        out = p.get<std::int64_t>();
        return true;
    };
    if (!printsRead || !readOptional(j, "geometry", a.geometry, readDoubles) ||
        !readOptional(j, "embeddings", a.embeddings, readEmbeddings) ||
        !readOptional(j, "turnPeaks", a.turnPeaks, readDoubles) ||
        !readOptional(j, "poseV", a.poseV, readInteger))
        return std::nullopt;
    return a;
}

Json writeAppearance(const FaceProfile::Appearance& a)
{
    Json prints = Json::array();
    for (const auto& p : a.prints)
        prints.push_back(base64Encode(p));
    Json j = {{"name", a.name}, {"prints", prints}, {"created", a.created - kSince1970To2001}};
    if (a.geometry)
        j["geometry"] = *a.geometry;
    if (a.embeddings) {
        Json all = Json::array();
        for (const auto& e : *a.embeddings)
            all.push_back(floatArray(e));
        j["embeddings"] = all;
    }
    if (a.turnPeaks)
        j["turnPeaks"] = *a.turnPeaks;
    if (a.poseV)
        j["poseV"] = *a.poseV;
    return j;
}

// What the keychain said last of the profile item.
KeptItem& known()
{
    return KeptItems::shared().faceProfile;
}

std::optional<FaceProfile> read(bool allowUI)
{
    const auto result = Keychain::get(FaceProfile::service, allowUI);
    known().note(result);
    if (!result.isOk())
        return std::nullopt;
    return FaceProfile::decode(result.data);
}

bool usable(const std::vector<float>& e)
{
    if (e.size() != kEmbeddingSize)
        return false;
    double sum = 0;
    for (float v : e) {
        if (!std::isfinite(v))
            return false;
        sum += double(v) * v;
    }
    return std::fabs(std::sqrt(sum) - 1.0) <= 1e-3;
}

} // namespace

FaceProfile::Stored FaceProfile::readQuiet()
{
    const auto result = Keychain::get(service, false);
    known().note(result);
    switch (result.kind) {
    case KCResult::Kind::ok:
        break;
    case KCResult::Kind::locked:
        return {Stored::Kind::locked, std::nullopt};
    case KCResult::Kind::error:
        return {Stored::Kind::notKnown, std::nullopt};
    case KCResult::Kind::notFound:
    case KCResult::Kind::needsApproval:
        return {};
    }
    auto profile = decode(result.data);
    if (!profile)
        return {Stored::Kind::unreadable, std::nullopt};
    return {Stored::Kind::profile, std::move(profile)};
}

std::optional<FaceProfile> FaceProfile::loadQuiet()
{
    return read(false);
}
std::optional<FaceProfile> FaceProfile::load()
{
    return read(true);
}
bool FaceProfile::exists()
{
    if (!known().answered() && !known().asking())
        known().ask();
    return known().known() == ItemPresence::present;
}

void FaceProfile::follow(SecretServiceEvent event)
{
    known().follow(event);
}

void FaceProfile::remove()
{
    const auto status = Keychain::remove(service);
    if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound)
        known().remember(ItemPresence::absent);
    else
        known().forget();
}

bool FaceProfile::save() const
{
    const auto document = encode();
    if (!document || Keychain::set(service, *document, label) != KeychainStatus::success)
        return false;
    known().remember(ItemPresence::present);
    return true;
}

std::optional<Bytes> FaceProfile::encode() const
{
    if (appearances.size() > maxAppearances)
        return std::nullopt;
    Json all = Json::array();
    for (const auto& a : appearances)
        all.push_back(writeAppearance(a));
    const Json document = {{"appearances", all},
                           {"printThreshold", floatJson(printThreshold)},
                           {"geoThreshold", geoThreshold}};
    const auto text = writeJson(document);
    if (!text)
        return std::nullopt;
    return bytesOf(*text);
}

std::optional<FaceProfile> FaceProfile::decode(const Bytes& document)
{
    if (document.size() > kMaxDocumentBytes)
        return std::nullopt;
    const auto json = parseJson(document);
    if (!json || !json->is_object())
        return std::nullopt;
    FaceProfile profile;
    const Json* appearances = required(*json, "appearances");
    const Json* printThreshold = required(*json, "printThreshold");
    const Json* geoThreshold = required(*json, "geoThreshold");
    if (!appearances || !appearances->is_array() || appearances->size() > maxAppearances ||
        !printThreshold || !readFloat(*printThreshold, profile.printThreshold) || !geoThreshold ||
        !readDouble(*geoThreshold, profile.geoThreshold))
        return std::nullopt;
    for (const auto& j : *appearances) {
        auto a = readAppearance(j);
        if (!a)
            return std::nullopt;
        profile.appearances.push_back(std::move(*a));
    }
    return profile;
}

std::vector<FeaturePrint> FaceProfile::decodedPrints() const
{
    std::vector<FeaturePrint> out;
    for (const auto& a : appearances)
        for (const auto& p : a.prints)
            if (auto print = FeaturePrint::unarchive(p))
                out.push_back(std::move(*print));
    return out;
}

std::vector<std::vector<float>> FaceProfile::embeddings() const
{
    std::vector<std::vector<float>> out;
    for (const auto& a : appearances)
        if (a.embeddings)
            for (const auto& e : *a.embeddings)
                if (usable(e))
                    out.push_back(e);
    return out;
}

} // namespace kestran
