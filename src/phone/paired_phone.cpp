#include "phone/paired_phone.h"

#include "base/json_fields.h"
#include "phone/phone_text.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kestran::JsonFields {

template <> struct Fields<PairedPhone> {
    static constexpr std::tuple list{
        field("id", &PairedPhone::id),           field("name", &PairedPhone::name),
        field("pub", &PairedPhone::pub),         field("added", &PairedPhone::added),
        field("nearPub", &PairedPhone::nearPub), field("disabled", &PairedPhone::disabled)};
};

} // namespace kestran::JsonFields

namespace kestran::PairedPhones {

Bytes encode(const std::vector<PairedPhone>& phones)
{
    Json list = Json::array();
    for (const auto& phone : phones)
        list.push_back(JsonFields::toJson(phone));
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
        auto read = JsonFields::fromJson<PairedPhone>(entry);
        if (!read)
            return std::nullopt;
        PairedPhone phone = std::move(*read);
        phone.name = cleanPhoneText(phone.name);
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

namespace kestran {

bool PairedPhone::takeUnsignedName(std::string_view sent)
{
    std::string cleaned = cleanPhoneText(sent);
    if (cleaned.empty() || cleaned == name || cleaned.starts_with("iPhone") != isIPhone())
        return false;
    name = std::move(cleaned);
    return true;
}

const PairedPhone* findPhone(const std::vector<PairedPhone>& list, const Uuid& id)
{
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const PairedPhone& p) { return p.id == id; });
    return it == list.end() ? nullptr : &*it;
}

PairedPhone* findPhone(std::vector<PairedPhone>& list, const Uuid& id)
{
    return const_cast<PairedPhone*>(findPhone(std::as_const(list), id));
}

std::vector<PairedPhone> withPhone(std::vector<PairedPhone> list, const PairedPhone& phone)
{
    std::erase_if(list, [&](const PairedPhone& p) { return p.id == phone.id; });
    list.push_back(phone);
    return list;
}

} // namespace kestran
