#include "phone_simulator.h"

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace kestran {

struct PhoneSimulator::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

PhoneSimulator::PhoneSimulator(std::string name, std::string phoneID)
    : name_(std::move(name)), phoneID_(std::move(phoneID)), key_(std::make_unique<Key>()),
      presenceKey_(std::make_unique<Key>())
{
    key_->pkey = EVP_EC_gen("P-256");
    presenceKey_->pkey = EVP_EC_gen("P-256");
    if (!key_->pkey || !presenceKey_->pkey)
        throw std::runtime_error("no P-256 key");
}

PhoneSimulator::~PhoneSimulator() = default;

namespace {

Bytes publicBytes(EVP_PKEY* pkey)
{
    unsigned char buffer[128];
    std::size_t length = 0;
    EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, buffer, sizeof buffer, &length);
    return Bytes(buffer, buffer + length);
}

// The macID and nonce texts of a PresencePing, as the phone reads them.
std::optional<std::pair<std::string, std::string>> readPing(const Bytes& ping)
{
    const auto json = nlohmann::json::parse(ping.begin(), ping.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("macID") ||
        !json.contains("nonce") || !json["macID"].is_string() || !json["nonce"].is_string())
        return std::nullopt;
    return std::pair{json["macID"].get<std::string>(), json["nonce"].get<std::string>()};
}

} // namespace

Bytes PhoneSimulator::publicKey() const
{
    return publicBytes(key_->pkey);
}

Bytes PhoneSimulator::presencePublicKey() const
{
    return publicBytes(presenceKey_->pkey);
}

std::string PhoneSimulator::presenceKey(const std::string& macID, std::int64_t ts,
                                        const std::optional<std::string>& name) const
{
    const Bytes pub = presencePublicKey();
    std::string payload = "KESTRAN-NEARKEY-v1|" + macID + "|" + std::to_string(ts) + "|";
    payload.append(pub.begin(), pub.end());
    std::string json = "{";
    if (name)
        json += "\"name\":" + jsonString(*name) + ",";
    json += "\"phoneID\":\"" + phoneID_ + "\",\"pub\":" + jsonString(base64(pub)) +
            ",\"sig\":" + jsonString(base64(sign(payload))) + ",\"ts\":" + std::to_string(ts) + "}";
    return json;
}

std::optional<std::string> PhoneSimulator::presenceReply(const Bytes& ping, std::int64_t rssi) const
{
    const auto read = readPing(ping);
    if (!read)
        return std::nullopt;
    const auto& [macID, nonce] = *read;
    const Bytes sig =
        sign(*presenceKey_, "KESTRAN-NEAR-v1|" + macID + "|" + nonce + "|" + std::to_string(rssi));
    return "{\"nonce\":" + jsonString(nonce) + ",\"phoneID\":\"" + phoneID_ +
           "\",\"rssi\":" + std::to_string(rssi) + ",\"sig\":" + jsonString(base64(sig)) + "}";
}

std::optional<Bytes> PhoneSimulator::nearProof(const Bytes& ping) const
{
    const auto read = readPing(ping);
    if (!read)
        return std::nullopt;
    const auto& [macID, nonce] = *read;
    const Bytes sig =
        sign(*presenceKey_, "KESTRAN-NEAR-v2|" + macID + "|" + phoneID_ + "|" + nonce);
    const std::string json = "{\"nonce\":" + jsonString(nonce) + ",\"phoneID\":\"" + phoneID_ +
                             "\",\"sig\":" + jsonString(base64(sig)) + "}";
    return Bytes(json.begin(), json.end());
}

Bytes PhoneSimulator::presenceMessage(const std::optional<std::string>& reply,
                                      const std::optional<std::string>& key)
{
    std::string json = "{";
    if (key)
        json += "\"key\":" + *key;
    if (reply)
        json += std::string(key ? "," : "") + "\"reply\":" + *reply;
    json += "}";
    return Bytes(json.begin(), json.end());
}

std::string PhoneSimulator::base64(const Bytes& bytes)
{
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), bytes.data(), static_cast<int>(bytes.size()));
    return std::string(out.begin(), out.begin() + n);
}

std::string PhoneSimulator::jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '/') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

std::optional<Bytes> base64URLDecode(std::string text)
{
    for (char& c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (text.size() % 4)
        text += '=';
    std::vector<unsigned char> out(text.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    const auto padding = static_cast<int>(std::count(text.end() - 2, text.end(), '='));
    return Bytes(out.begin(), out.begin() + (n - padding));
}

std::optional<std::string> percentDecode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

bool isUuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::optional<PhoneSimulator::ScannedCode> PhoneSimulator::scan(const std::string& url)
{
    const std::string prefix = "kestran://pair?";
    if (url.rfind(prefix, 0) != 0)
        return std::nullopt;
    std::optional<std::string> v, mac, s, n;
    std::size_t start = prefix.size();
    while (start <= url.size()) {
        std::size_t end = url.find('&', start);
        if (end == std::string::npos)
            end = url.size();
        const std::string item = url.substr(start, end - start);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) {
            const std::string key = item.substr(0, eq);
            const auto value = percentDecode(item.substr(eq + 1));
            if (!value)
                return std::nullopt;
            using Slot = std::pair<const char*, std::optional<std::string>*>;
            for (auto [k, slot] : {Slot{"v", &v}, Slot{"mac", &mac}, Slot{"s", &s}, Slot{"n", &n}})
                if (key == k && !*slot)
                    *slot = value;
        }
        start = end + 1;
    }
    if (v != "1" || !mac || !isUuidText(*mac) || !s)
        return std::nullopt;
    auto secret = base64URLDecode(*s);
    if (!secret || secret->size() != 32)
        return std::nullopt;
    return ScannedCode{upper(*mac), std::move(*secret), n.value_or("Mac")};
}

Bytes PhoneSimulator::macInfo(const std::string& macID, const std::string& name)
{
    const std::string json =
        "{\"macID\":\"" + macID + "\",\"name\":" + jsonString(name) + ",\"v\":1}";
    return Bytes(json.begin(), json.end());
}

Bytes PhoneSimulator::pairResult(bool ok, const std::string& macName,
                                 const std::optional<std::string>& error)
{
    std::string json = "{";
    if (error)
        json += "\"error\":" + jsonString(*error) + ",";
    json += "\"macName\":" + jsonString(macName) + ",\"ok\":" + (ok ? "true" : "false") + "}";
    return Bytes(json.begin(), json.end());
}

Bytes PhoneSimulator::pairRequest(const ScannedCode& code,
                                  const std::optional<std::string>& name) const
{
    const Bytes pub = publicKey();
    std::string payload = "KESTRAN-PAIR-v1|" + code.macID + "|" + phoneID_ + "|";
    payload.append(pub.begin(), pub.end());
    unsigned char mac[32];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), code.secret.data(), static_cast<int>(code.secret.size()),
         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), mac, &macLength);
    const std::string json = "{\"mac\":" + jsonString(base64(Bytes(mac, mac + macLength))) +
                             ",\"name\":" + jsonString(name.value_or(name_)) + ",\"phoneID\":\"" +
                             phoneID_ + "\",\"pub\":" + jsonString(base64(pub)) + "}";
    return Bytes(json.begin(), json.end());
}

std::optional<Bytes> PhoneSimulator::approve(const Bytes& request, const Answer& answer) const
{
    const auto json = nlohmann::json::parse(request.begin(), request.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("macID") ||
        !json.contains("nonce") || !json["macID"].is_string() || !json["nonce"].is_string())
        return std::nullopt;
    const std::string macID = answer.otherMac.value_or(json["macID"].get<std::string>());
    const std::string nonce = json["nonce"].get<std::string>();
    const std::int64_t ts = 1765700000123;
    const std::string signedNonce = answer.wrongSignature ? base64(Bytes(16, 0x5A)) : nonce;
    const Bytes sig =
        sign("KESTRAN-UNLOCK-v1|" + macID + "|" + signedNonce + "|" + std::to_string(ts));
    std::string id = phoneID_;
    if (answer.lowerCaseID)
        for (char& c : id)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string out = "{\"macID\":\"" + macID + "\"";
    if (answer.model)
        out += ",\"model\":" + jsonString(*answer.model);
    out += ",\"nonce\":" + jsonString(nonce) + ",\"phoneID\":\"" + id + "\"";
    if (answer.rssi)
        out += ",\"rssi\":" + std::to_string(*answer.rssi);
    out += ",\"sig\":" + jsonString(base64(sig)) + ",\"ts\":" + std::to_string(ts) + "}";
    return Bytes(out.begin(), out.end());
}

Bytes PhoneSimulator::sign(const Key& key, const std::string& payload)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char der[80];
    std::size_t derLength = sizeof der;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key.pkey);
    EVP_DigestSign(ctx, der, &derLength, reinterpret_cast<const unsigned char*>(payload.data()),
                   payload.size());
    EVP_MD_CTX_free(ctx);
    const unsigned char* p = der;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLength));
    Bytes raw(64);
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + 32, 32);
    ECDSA_SIG_free(sig);
    return raw;
}

} // namespace kestran
