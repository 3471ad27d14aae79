#include "platform/bluetooth/central_identity.h"

#include <QByteArray>
#include <QUuid>

#include <algorithm>
#include <cctype>

namespace kestran {

namespace {

// The namespace of our peer identifiers (itself a random UUID, fixed for good).
const QUuid kPeerNamespace("{3f0c52a4-8d61-4b7e-9a57-2c1de4b8f6a9}");

} // namespace

Uuid centralIdentifier(std::string_view adapterAddress, std::string_view peerAddress)
{
    auto upper = [](std::string_view s) {
        std::string out(s);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return out;
    };
    const std::string name = upper(adapterAddress) + "/" + upper(peerAddress);
    const QByteArray bytes =
        QUuid::createUuidV5(kPeerNamespace, QByteArray(name.data(), qsizetype(name.size())))
            .toRfc4122();
    Uuid::Storage storage{};
    std::copy(bytes.begin(), bytes.end(), storage.begin());
    return Uuid(storage);
}

std::string peerAddressOfDevicePath(std::string_view path)
{
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // dev_ then six groups of two hexadecimal digits joined by "_".
    if (last.size() != 21 || !last.starts_with("dev_"))
        return {};
    std::string address(last.substr(4));
    for (std::size_t i = 0; i < address.size(); ++i) {
        const bool separator = i % 3 == 2;
        if (separator ? address[i] != '_' : !std::isxdigit(static_cast<unsigned char>(address[i])))
            return {};
        if (separator)
            address[i] = ':';
    }
    return address;
}

} // namespace kestran
