#include "facenet/model_record.h"

#include "app/l10n.h"
#include "base/bytes.h"
#include "facenet/regular_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace kestran {
namespace {

constexpr std::uint64_t kMaxRecordBytes = 4u << 10;
constexpr std::size_t kDigestHex = 64;

bool isLowerHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The digests of the record by file name; none when it is no such list.
std::optional<std::map<std::string, std::string>> parseRecord(const std::string& text)
{
    std::map<std::string, std::string> digests;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < kDigestHex + 3 || line.compare(kDigestHex, 2, "  ") != 0)
            return std::nullopt;
        std::string digest = line.substr(0, kDigestHex);
        if (!isLowerHex(digest))
            return std::nullopt;
        if (!digests.emplace(line.substr(kDigestHex + 2), std::move(digest)).second)
            return std::nullopt;
    }
    return digests;
}

// The SHA-256 of `bytes` in lower-case hex; none when OpenSSL fails.
std::optional<std::string> digestOf(const void* bytes, std::size_t size)
{
    static const unsigned char kNothing = 0;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const void* from = size ? bytes : &kNothing;
    if (EVP_Digest(from, size, digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    return hexText(digest.data(), length);
}

} // namespace

std::variant<ModelRecord, std::string> ModelRecord::read(const std::filesystem::path& dir,
                                                         const std::string& record,
                                                         const std::vector<std::string>& files)
{
    auto opened = RegularFile::open(dir / record, kMaxRecordBytes);
    auto* file = std::get_if<RegularFile>(&opened);
    if (!file)
        return L("нет записи конвертера %@ (или она не читается)", record);
    const auto text = file->readAll();
    auto digests = text ? parseRecord(*text) : std::nullopt;
    if (!digests)
        return L("%@ — не запись конвертера", record);
    for (const auto& name : files)
        if (!digests->contains(name))
            return L("в %@ нет файла %@", record, name);
    return ModelRecord(record, std::move(*digests));
}

std::optional<std::string> ModelRecord::mismatch(const std::string& file, const void* bytes,
                                                 std::size_t size) const
{
    const auto stored = digests_.find(file);
    if (stored == digests_.end())
        return L("в %@ нет файла %@", name_, file);
    if (digestOf(bytes, size) != stored->second)
        return L("%@ не совпадает с %@ — файл изменён после конвертации", file, name_);
    return std::nullopt;
}

} // namespace kestran
