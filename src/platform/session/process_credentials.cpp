#include "platform/session/process_credentials.h"

#include <charconv>

namespace kestran {

namespace {

// The value of the line "<key>:\t…", up to its end.
std::optional<std::string_view> valueOf(std::string_view status, std::string_view key)
{
    std::size_t at = 0;
    while (at < status.size()) {
        const auto end = std::min(status.find('\n', at), status.size());
        const auto line = status.substr(at, end - at);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')
            return line.substr(key.size() + 1);
        at = end + 1;
    }
    return std::nullopt;
}

template <typename Number> bool readNumber(std::string_view& text, Number& value, int base = 10)
{
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return false;
    text.remove_prefix(start);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || (end != text.data() + text.size() && *end != ' ' && *end != '\t'))
        return false;
    text.remove_prefix(std::size_t(end - text.data()));
    return true;
}

// The first three of a line's four ids: real, effective, saved.
template <typename Id>
bool readIds(std::string_view status, std::string_view key, std::array<Id, 3>& ids)
{
    auto value = valueOf(status, key);
    if (!value)
        return false;
    for (auto& id : ids) {
        if (!readNumber(*value, id))
            return false;
    }
    return true;
}

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

} // namespace

std::optional<ProcessCredentials> parseProcessStatus(std::string_view status)
{
    ProcessCredentials credentials;
    auto parent = valueOf(status, "PPid");
    auto permitted = valueOf(status, "CapPrm");
    if (!parent || !readNumber(*parent, credentials.parent) || !permitted ||
        !readNumber(*permitted, credentials.permitted, 16) ||
        !readIds(status, "Uid", credentials.uids) || !readIds(status, "Gid", credentials.gids))
        return std::nullopt;
    return credentials;
}

std::optional<std::uint64_t> filePermittedCapabilities(std::span<const std::uint8_t> attribute)
{
    // The revision in the top byte of the first word, then pairs of permitted and inheritable
    // words: one pair for 32-bit sets, two for 64-bit ones, and the owner's id in revision 3.
    if (attribute.size() < 4)
        return std::nullopt;
    const std::uint32_t revision = littleEndian32(attribute, 0) & 0xff000000u;
    const std::size_t size = revision == 0x01000000u   ? 12
                             : revision == 0x02000000u ? 20
                             : revision == 0x03000000u ? 24
                                                       : 0;
    if (size == 0 || attribute.size() != size)
        return std::nullopt;
    std::uint64_t permitted = littleEndian32(attribute, 4);
    if (size > 12)
        permitted |= std::uint64_t(littleEndian32(attribute, 12)) << 32;
    return permitted;
}

} // namespace kestran
