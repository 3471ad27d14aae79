#include "phone/paired_phone.h"

#include "base/base64.h"
#include "base/json_util.h"
#include "phone/phone_text.h"

#include <set>

namespace kestran::PairedPhones {

Bytes encode(const std::vector<PairedPhone>& phones)
{
    Json list = Json::array();
    for (const auto& phone : phones) {
        Json entry = {
            {"id", phone.id.text()},
            {"name", phone.name},
            {"pub", base64Encode(phone.pub)},
            {"added", phone.added},
        };
        if (phone.nearPub)
            entry["nearPub"] = base64Encode(*phone.nearPub);
        if (phone.disabled)
            entry["disabled"] = *phone.disabled;
        list.push_back(std::move(entry));
    }
    const auto text = writeJson(list);
    return text ? bytesOf(*text) : Bytes{};
}

namespace {

bool usableKey(const Bytes& key)
{
    return !key.empty() && key.size() <= kMaxKeyBytes;
}

} // namespace

std::optional<Decoded> decode(const Bytes& document)
{
    if (document.size() > kMaxDocumentBytes)
        return std::nullopt;
    const auto json = parseJson(document);
    if (!json || !json->is_array())
        return std::nullopt;
    Decoded decoded;
    std::set<Uuid> ids;
    for (const auto& entry : *json) {
        JsonReader read(entry);
        PairedPhone phone;
        phone.id = read.uuid("id");
        phone.name = cleanPhoneText(read.string("name"));
        phone.pub = read.bytes("pub");
        phone.added = read.number("added");
        phone.nearPub = read.optionalBytes("nearPub");
        phone.disabled = read.optionalBoolean("disabled");
        if (!read.ok())
            return std::nullopt;
        // Not the list pairing makes: left out, the rest still read.
        const bool plausible = usableKey(phone.pub) &&
                               (!phone.nearPub || usableKey(*phone.nearPub)) &&
                               phone.added >= kEarliestAdded && phone.added <= kLatestAdded;
        if (!plausible || decoded.phones.size() == kMaxPhones || !ids.insert(phone.id).second) {
            ++decoded.leftOut;
            continue;
        }
        decoded.phones.push_back(std::move(phone));
    }
    return decoded;
}

} // namespace kestran::PairedPhones
