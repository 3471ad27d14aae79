#include "phone/pairing_code.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "phone/kestran_crypto.h"

#include <openssl/crypto.h>

#include <ostream>
#include <utility>
#include <vector>

namespace kestran {

namespace {

constexpr std::size_t kSecretSize = 32;

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(unsigned char c)
{
    if (c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Only the characters a URL may hold, with every "%" starting a two-digit escape.
bool isURLText(std::string_view text)
{
    static constexpr std::string_view kReserved = ":/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && kReserved.find(static_cast<char>(c)) == kReserved.npos) {
            return false;
        }
    }
    return true;
}

// Percent escapes decoded; "+" stays "+". Absent when the result is not UTF-8 text.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) &&
            isHexDigit(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    if (!isValidUtf8(out))
        return std::nullopt;
    return out;
}

std::string percentEncoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

struct QueryItem {
    std::string_view name;
    std::optional<std::string_view> value; // absent for an item without "="
};

std::vector<QueryItem> queryItems(std::string_view query)
{
    std::vector<QueryItem> items;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == query.npos)
            end = query.size();
        const std::string_view item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        if (equals == item.npos)
            items.push_back({item, std::nullopt});
        else
            items.push_back({item.substr(0, equals), item.substr(equals + 1)});
        start = end + 1;
    }
    return items;
}

// The decoded value of the first item called `name`; missing when there is none or it has no
// "=", and a failure (outer absent) when its escapes do not give UTF-8 text.
std::optional<std::optional<std::string>> lookup(const std::vector<QueryItem>& items,
                                                 std::string_view name)
{
    for (const auto& item : items) {
        const auto itemName = percentDecoded(item.name);
        if (!itemName || *itemName != name)
            continue;
        if (!item.value)
            return std::optional<std::string>();
        auto value = percentDecoded(*item.value);
        if (!value)
            return std::nullopt;
        return std::optional<std::string>(std::move(*value));
    }
    return std::optional<std::string>();
}

struct URLParts {
    std::string_view scheme;
    std::string_view host;
    std::optional<std::string_view> query;
};

std::optional<URLParts> splitURL(std::string_view url)
{
    if (!isURLText(url))
        return std::nullopt;
    URLParts parts;
    const std::size_t colon = url.find(':');
    if (colon == url.npos || colon == 0)
        return std::nullopt;
    parts.scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);

    const std::size_t fragment = rest.find('#');
    if (fragment != rest.npos)
        rest = rest.substr(0, fragment);
    const std::size_t question = rest.find('?');
    if (question != rest.npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    std::string_view authority = rest.substr(0, rest.find('/'));
    const std::size_t at = authority.rfind('@');
    if (at != authority.npos)
        authority.remove_prefix(at + 1);
    const std::size_t portColon = authority.find(':');
    parts.host = authority.substr(0, portColon);
    if (portColon != authority.npos) {
        for (char c : authority.substr(portColon + 1))
            if (c < '0' || c > '9')
                return std::nullopt;
    }
    return parts;
}

} // namespace

PairingCode::PairingCode(Uuid macID_, Bytes secret_, std::string name_)
    : macID(macID_), secret(std::move(secret_)), name(std::move(name_))
{}

PairingCode::~PairingCode()
{
    wipe(secret);
}

PairingCode PairingCode::random(const Uuid& macID, std::string name)
{
    return PairingCode(macID, KestranCrypto::randomBytes(kSecretSize), std::move(name));
}

std::string PairingCode::url() const
{
    return "kestran://pair?v=1&mac=" + macID.text() + "&s=" + base64URLEncode(secret) +
           "&n=" + percentEncoded(name);
}

std::optional<PairingCode> PairingCode::fromURL(std::string_view url)
{
    const auto parts = splitURL(url);
    if (!parts || parts->scheme != "kestran" || parts->host != "pair" || !parts->query)
        return std::nullopt;
    const auto items = queryItems(*parts->query);

    const auto v = lookup(items, "v");
    const auto mac = lookup(items, "mac");
    const auto s = lookup(items, "s");
    const auto n = lookup(items, "n");
    if (!v || !mac || !s || !n)
        return std::nullopt;
    if (*v != "1" || !*mac || !*s)
        return std::nullopt;
    const auto macID = Uuid::parse(**mac);
    auto secret = base64URLDecode(**s);
    if (!macID || !secret || secret->size() != kSecretSize) {
        if (secret)
            wipe(*secret);
        return std::nullopt;
    }
    return PairingCode(*macID, std::move(*secret), n->value_or("Linux"));
}

std::ostream& operator<<(std::ostream& out, const PairingCode& code)
{
    return out << "PairingCode(" << code.macID.text() << ", \"" << code.name << "\", secret "
               << code.secret.size() << " bytes)";
}

namespace KestranCrypto {

Bytes pairMAC(const PairingCode& code, const Uuid& phoneID, const Bytes& pub)
{
    return hmacSHA256(code.secret, pairPayload(code.macID, phoneID, pub));
}

bool verifyPair(const PairRequest& request, const PairingCode& code)
{
    if (!isPublicKey(request.pub))
        return false;
    Bytes expected = pairMAC(code, request.phoneID, request.pub);
    const bool same = request.mac.size() == expected.size() && expected.size() == 32 &&
                      CRYPTO_memcmp(expected.data(), request.mac.data(), expected.size()) == 0;
    wipe(expected);
    return same;
}

} // namespace KestranCrypto

} // namespace kestran
