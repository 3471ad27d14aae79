#include "phone/wire.h"

#include "base/base64.h"
#include "base/json_util.h"

namespace kestran::Wire {

namespace {

void putOptional(Json& object, const char* key, const auto& value)
{
    if (value)
        object[key] = *value;
}

Json toJson(const MacInfo& m)
{
    return {{"v", m.v}, {"macID", m.macID.text()}, {"name", m.name}};
}

Json toJson(const UnlockRequest& m)
{
    return {{"macID", m.macID.text()}, {"nonce", base64Encode(m.nonce)}, {"ts", m.ts}};
}

Json toJson(const UnlockResponse& m)
{
    Json o = {{"phoneID", m.phoneID.text()},
              {"macID", m.macID.text()},
              {"nonce", base64Encode(m.nonce)},
              {"ts", m.ts},
              {"sig", base64Encode(m.sig)}};
    putOptional(o, "rssi", m.rssi);
    putOptional(o, "model", m.model);
    return o;
}

Json toJson(const PresencePing& m)
{
    return {{"macID", m.macID.text()}, {"nonce", base64Encode(m.nonce)}};
}

Json toJson(const PresenceReply& m)
{
    return {{"phoneID", m.phoneID.text()},
            {"nonce", base64Encode(m.nonce)},
            {"rssi", m.rssi},
            {"sig", base64Encode(m.sig)}};
}

Json toJson(const NearProof& m)
{
    return {{"phoneID", m.phoneID.text()},
            {"nonce", base64Encode(m.nonce)},
            {"sig", base64Encode(m.sig)}};
}

Json toJson(const PresenceKey& m)
{
    Json o = {{"phoneID", m.phoneID.text()},
              {"pub", base64Encode(m.pub)},
              {"ts", m.ts},
              {"sig", base64Encode(m.sig)}};
    putOptional(o, "name", m.name);
    return o;
}

Json toJson(const PresenceMsg& m)
{
    Json o = Json::object();
    if (m.reply)
        o["reply"] = toJson(*m.reply);
    if (m.key)
        o["key"] = toJson(*m.key);
    return o;
}

Json toJson(const PairRequest& m)
{
    return {{"phoneID", m.phoneID.text()},
            {"name", m.name},
            {"pub", base64Encode(m.pub)},
            {"mac", base64Encode(m.mac)}};
}

Json toJson(const PairResult& m)
{
    Json o = {{"ok", m.ok}, {"macName", m.macName}};
    putOptional(o, "error", m.error);
    return o;
}

template <class Message> Bytes encodeMessage(const Message& m)
{
    auto text = writeJson(toJson(m));
    return text ? bytesOf(*text) : Bytes();
}

template <class Message> std::optional<Message> finished(const JsonReader& r, Message m)
{
    if (!r.ok())
        return std::nullopt;
    return m;
}

// Each reader takes the fields in declaration order; the message counts only if all were read.
std::optional<MacInfo> read(JsonReader r, MacInfo m)
{
    m.v = r.integer("v");
    m.macID = r.uuid("macID");
    m.name = r.string("name");
    return finished(r, std::move(m));
}

std::optional<UnlockRequest> read(JsonReader r, UnlockRequest m)
{
    m.macID = r.uuid("macID");
    m.nonce = r.bytes("nonce");
    m.ts = r.integer("ts");
    return finished(r, std::move(m));
}

std::optional<UnlockResponse> read(JsonReader r, UnlockResponse m)
{
    m.phoneID = r.uuid("phoneID");
    m.macID = r.uuid("macID");
    m.nonce = r.bytes("nonce");
    m.ts = r.integer("ts");
    m.sig = r.bytes("sig");
    m.rssi = r.optionalInteger("rssi");
    m.model = r.optionalString("model");
    return finished(r, std::move(m));
}

std::optional<PresencePing> read(JsonReader r, PresencePing m)
{
    m.macID = r.uuid("macID");
    m.nonce = r.bytes("nonce");
    return finished(r, std::move(m));
}

std::optional<PresenceReply> read(JsonReader r, PresenceReply m)
{
    m.phoneID = r.uuid("phoneID");
    m.nonce = r.bytes("nonce");
    m.rssi = r.integer("rssi");
    m.sig = r.bytes("sig");
    return finished(r, std::move(m));
}

std::optional<NearProof> read(JsonReader r, NearProof m)
{
    m.phoneID = r.uuid("phoneID");
    m.nonce = r.bytes("nonce");
    m.sig = r.bytes("sig");
    return finished(r, std::move(m));
}

std::optional<PresenceKey> read(JsonReader r, PresenceKey m)
{
    m.phoneID = r.uuid("phoneID");
    m.pub = r.bytes("pub");
    m.ts = r.integer("ts");
    m.sig = r.bytes("sig");
    m.name = r.optionalString("name");
    return finished(r, std::move(m));
}

std::optional<PresenceMsg> read(JsonReader r, PresenceMsg m)
{
    if (const Json* reply = r.optionalObject("reply")) {
        m.reply = read(JsonReader(*reply), PresenceReply());
        if (!m.reply)
            return std::nullopt;
    }
    if (const Json* key = r.optionalObject("key")) {
        m.key = read(JsonReader(*key), PresenceKey());
        if (!m.key)
            return std::nullopt;
    }
    return finished(r, std::move(m));
}

std::optional<PairRequest> read(JsonReader r, PairRequest m)
{
    m.phoneID = r.uuid("phoneID");
    m.name = r.string("name");
    m.pub = r.bytes("pub");
    m.mac = r.bytes("mac");
    return finished(r, std::move(m));
}

std::optional<PairResult> read(JsonReader r, PairResult m)
{
    m.ok = r.boolean("ok");
    m.macName = r.string("macName");
    m.error = r.optionalString("error");
    return finished(r, std::move(m));
}

template <class Message> std::optional<Message> decodeMessage(const Bytes& bytes)
{
    const auto document = parseJson(bytes);
    if (!document)
        return std::nullopt;
    return read(JsonReader(*document), Message());
}

} // namespace

Bytes encode(const MacInfo& value)
{
    return encodeMessage(value);
}
Bytes encode(const UnlockRequest& value)
{
    return encodeMessage(value);
}
Bytes encode(const UnlockResponse& value)
{
    return encodeMessage(value);
}
Bytes encode(const PresencePing& value)
{
    return encodeMessage(value);
}
Bytes encode(const PresenceReply& value)
{
    return encodeMessage(value);
}
Bytes encode(const NearProof& value)
{
    return encodeMessage(value);
}
Bytes encode(const PresenceKey& value)
{
    return encodeMessage(value);
}
Bytes encode(const PresenceMsg& value)
{
    return encodeMessage(value);
}
Bytes encode(const PairRequest& value)
{
    return encodeMessage(value);
}
Bytes encode(const PairResult& value)
{
    return encodeMessage(value);
}

template <> std::optional<MacInfo> decode<MacInfo>(const Bytes& b)
{
    return decodeMessage<MacInfo>(b);
}
template <> std::optional<UnlockRequest> decode<UnlockRequest>(const Bytes& b)
{
    return decodeMessage<UnlockRequest>(b);
}
template <> std::optional<UnlockResponse> decode<UnlockResponse>(const Bytes& b)
{
    return decodeMessage<UnlockResponse>(b);
}
template <> std::optional<PresencePing> decode<PresencePing>(const Bytes& b)
{
    return decodeMessage<PresencePing>(b);
}
template <> std::optional<PresenceReply> decode<PresenceReply>(const Bytes& b)
{
    return decodeMessage<PresenceReply>(b);
}
template <> std::optional<NearProof> decode<NearProof>(const Bytes& b)
{
    return decodeMessage<NearProof>(b);
}
template <> std::optional<PresenceKey> decode<PresenceKey>(const Bytes& b)
{
    return decodeMessage<PresenceKey>(b);
}
template <> std::optional<PresenceMsg> decode<PresenceMsg>(const Bytes& b)
{
    return decodeMessage<PresenceMsg>(b);
}
template <> std::optional<PairRequest> decode<PairRequest>(const Bytes& b)
{
    return decodeMessage<PairRequest>(b);
}
template <> std::optional<PairResult> decode<PairResult>(const Bytes& b)
{
    return decodeMessage<PairResult>(b);
}

} // namespace kestran::Wire
