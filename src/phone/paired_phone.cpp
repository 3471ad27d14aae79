#include "phone/paired_phone.h"

#include "base/base64.h"
#include "base/json_util.h"

#include <cmath>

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

std::optional<std::vector<PairedPhone>> decode(const Bytes& document)
{
    const auto json = parseJson(document);
    if (!json || !json->is_array())
        return std::nullopt;
    std::vector<PairedPhone> phones;
    for (const auto& entry : *json) {
        JsonReader read(entry);
        PairedPhone phone;
        phone.id = read.uuid("id");
        phone.name = read.string("name");
        phone.pub = read.bytes("pub");
        phone.added = read.number("added");
        phone.nearPub = read.optionalBytes("nearPub");
        phone.disabled = read.optionalBoolean("disabled");
        if (!read.ok() || !std::isfinite(phone.added))
            return std::nullopt;
        phones.push_back(std::move(phone));
    }
    return phones;
}

} // namespace kestran::PairedPhones
