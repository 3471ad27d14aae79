#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestran {

// How a simulated phone answers a Face ID request.
struct SimulatedAnswer {
    std::optional<std::string> model = std::nullopt;
    std::optional<std::int64_t> rssi = std::nullopt;
    bool lowerCaseID = false;                           // phoneID written in lower case
    bool wrongSignature = false;                        // signed over another nonce
    std::optional<std::string> otherMac = std::nullopt; // answers as if asked by another computer
};

// A paired phone's app as the computer meets it: it reads the pairing URL, writes its pairing
// request and signs Face ID answers. It shares no code with the computer's side: its messages come
// from its own templates and its keys, signatures and HMACs from its own OpenSSL calls.
class PhoneSimulator {
public:
    struct ScannedCode {
        std::string macID;
        Bytes secret;
        std::string name;
    };
    using Answer = SimulatedAnswer;

    PhoneSimulator(std::string name, std::string phoneID);
    ~PhoneSimulator();
    PhoneSimulator(const PhoneSimulator&) = delete;
    PhoneSimulator& operator=(const PhoneSimulator&) = delete;

    const std::string& name() const { return name_; }
    const std::string& phoneID() const { return phoneID_; }
    // The pairing key's public half, 65-byte uncompressed.
    Bytes publicKey() const;

    // The phone's reading of a pairing URL; none when the phone app would refuse it.
    static std::optional<ScannedCode> scan(const std::string& url);
    // The values the phone expects from the computer, by its own templates.
    static Bytes macInfo(const std::string& macID, const std::string& name);
    static Bytes pairResult(bool ok, const std::string& macName,
                            const std::optional<std::string>& error);

    // The PairRequest for a scanned code; `name` replaces the phone's own name in it.
    Bytes pairRequest(const ScannedCode& code, const std::optional<std::string>& name = {}) const;
    // The signed UnlockResponse to a notified UnlockRequest; none when the request is unreadable.
    std::optional<Bytes> approve(const Bytes& request, const Answer& answer = {}) const;

    // Presence, signed with the phone's presence key (a second key of its own).
    Bytes presencePublicKey() const;
    // A PresenceKey object (JSON) registering the presence key at phone time `ts`.
    std::string presenceKey(const std::string& macID, std::int64_t ts,
                            const std::optional<std::string>& name = {}) const;
    // A PresenceReply object (JSON) to a notified PresencePing; none when the ping is unreadable.
    std::optional<std::string> presenceReply(const Bytes& ping, std::int64_t rssi) const;
    // The NearProof the phone's own characteristic serves after `ping` was written to it.
    std::optional<Bytes> nearProof(const Bytes& ping) const;
    // A PresenceMsg holding the given parts (JSON objects).
    static Bytes presenceMessage(const std::optional<std::string>& reply,
                                 const std::optional<std::string>& key);

    // Tools the tests share with the simulator.
    static std::string base64(const Bytes& bytes);
    static std::string jsonString(const std::string& text);

private:
    struct Key;
    static Bytes sign(const Key& key, const std::string& payload);
    Bytes sign(const std::string& payload) const { return sign(*key_, payload); }

    std::string name_;
    std::string phoneID_;
    std::unique_ptr<Key> key_;
    std::unique_ptr<Key> presenceKey_;
};

} // namespace kestran
