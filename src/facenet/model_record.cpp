#include "facenet/model_record.h"

#include "app/l10n.h"
#include "base/bytes.h"
#include "facenet/regular_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <sstream>

namespace kestran {
namespace {

constexpr std::uint64_t kMaxRecordBytes = 4u << 10;
constexpr std::size_t kDigestHex = 64;
constexpr std::size_t kChunk = 1u << 20;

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

// The SHA-256 of the whole file in lower-case hex; none when it cannot be read.
std::optional<std::string> digestOf(const std::filesystem::path& path)
{
    auto opened = RegularFile::open(path, UINT64_MAX);
    auto* file = std::get_if<RegularFile>(&opened);
    if (!file)
        return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<unsigned char> chunk(kChunk);
    for (std::uint64_t at = 0; at < file->size();) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file->size() - at));
        if (!file->readAt(at, chunk.data(), n) ||
            EVP_DigestUpdate(context.get(), chunk.data(), n) != 1)
            return std::nullopt;
        at += n;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return std::nullopt;
    return hexText(digest.data(), length);
}

} // namespace

std::optional<std::string> modelRecordMismatch(const std::filesystem::path& dir,
                                               const std::string& record,
                                               const std::vector<std::string>& files)
{
    auto opened = RegularFile::open(dir / record, kMaxRecordBytes);
    auto* file = std::get_if<RegularFile>(&opened);
    if (!file)
        return L("нет записи конвертера %@ (или она не читается)", record);
    const auto text = file->readAll();
    const auto digests = text ? parseRecord(*text) : std::nullopt;
    if (!digests)
        return L("%@ — не запись конвертера", record);
    for (const auto& name : files) {
        const auto stored = digests->find(name);
        if (stored == digests->end())
            return L("в %@ нет файла %@", record, name);
        if (digestOf(dir / name) != stored->second)
            return L("%@ не совпадает с %@ — файл изменён после конвертации", name, record);
    }
    return std::nullopt;
}

} // namespace kestran
