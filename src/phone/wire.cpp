#include "phone/wire.h"

#include "base/json_fields.h"

namespace kestran::JsonFields {

template <> struct Fields<MacInfo> {
    static constexpr std::tuple list{field("v", &MacInfo::v), field("macID", &MacInfo::macID),
                                     field("name", &MacInfo::name)};
};

template <> struct Fields<UnlockRequest> {
    static constexpr std::tuple list{field("macID", &UnlockRequest::macID),
                                     field("nonce", &UnlockRequest::nonce),
                                     field("ts", &UnlockRequest::ts)};
};

template <> struct Fields<UnlockResponse> {
    static constexpr std::tuple list{
        field("phoneID", &UnlockResponse::phoneID), field("macID", &UnlockResponse::macID),
        field("nonce", &UnlockResponse::nonce),     field("ts", &UnlockResponse::ts),
        field("sig", &UnlockResponse::sig),         field("rssi", &UnlockResponse::rssi),
        field("model", &UnlockResponse::model)};
};

template <> struct Fields<PresencePing> {
    static constexpr std::tuple list{field("macID", &PresencePing::macID),
                                     field("nonce", &PresencePing::nonce)};
};

template <> struct Fields<PresenceReply> {
    static constexpr std::tuple list{
        field("phoneID", &PresenceReply::phoneID), field("nonce", &PresenceReply::nonce),
        field("rssi", &PresenceReply::rssi), field("sig", &PresenceReply::sig)};
};

template <> struct Fields<NearProof> {
    static constexpr std::tuple list{field("phoneID", &NearProof::phoneID),
                                     field("nonce", &NearProof::nonce),
                                     field("sig", &NearProof::sig)};
};

template <> struct Fields<PresenceKey> {
    static constexpr std::tuple list{field("phoneID", &PresenceKey::phoneID),
                                     field("pub", &PresenceKey::pub), field("ts", &PresenceKey::ts),
                                     field("sig", &PresenceKey::sig),
                                     field("name", &PresenceKey::name)};
};

template <> struct Fields<PresenceMsg> {
    static constexpr std::tuple list{field("reply", &PresenceMsg::reply),
                                     field("key", &PresenceMsg::key)};
};

template <> struct Fields<PairRequest> {
    static constexpr std::tuple list{
        field("phoneID", &PairRequest::phoneID), field("name", &PairRequest::name),
        field("pub", &PairRequest::pub), field("mac", &PairRequest::mac)};
};

template <> struct Fields<PairResult> {
    static constexpr std::tuple list{field("ok", &PairResult::ok),
                                     field("macName", &PairResult::macName),
                                     field("error", &PairResult::error)};
};

} // namespace kestran::JsonFields

namespace kestran::Wire {

template <class Message> Bytes encode(const Message& value)
{
    const auto text = writeJson(JsonFields::toJson(value));
    return text ? bytesOf(*text) : Bytes();
}

template <class Message> std::optional<Message> decode(const Bytes& bytes)
{
    const auto document = parseJson(bytes);
    if (!document)
        return std::nullopt;
    return JsonFields::fromJson<Message>(*document);
}

template Bytes encode(const MacInfo&);
template Bytes encode(const UnlockRequest&);
template Bytes encode(const UnlockResponse&);
template Bytes encode(const PresencePing&);
template Bytes encode(const PresenceReply&);
template Bytes encode(const NearProof&);
template Bytes encode(const PresenceKey&);
template Bytes encode(const PresenceMsg&);
template Bytes encode(const PairRequest&);
template Bytes encode(const PairResult&);

template std::optional<MacInfo> decode<MacInfo>(const Bytes&);
template std::optional<UnlockRequest> decode<UnlockRequest>(const Bytes&);
template std::optional<UnlockResponse> decode<UnlockResponse>(const Bytes&);
template std::optional<PresencePing> decode<PresencePing>(const Bytes&);
template std::optional<PresenceReply> decode<PresenceReply>(const Bytes&);
template std::optional<NearProof> decode<NearProof>(const Bytes&);
template std::optional<PresenceKey> decode<PresenceKey>(const Bytes&);
template std::optional<PresenceMsg> decode<PresenceMsg>(const Bytes&);
template std::optional<PairRequest> decode<PairRequest>(const Bytes&);
template std::optional<PairResult> decode<PairResult>(const Bytes&);

} // namespace kestran::Wire
