#include "phone/kestran_crypto.h"

#include "app/l10n.h"
#include "base/base64.h"
#include "phone/kestran_ble.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace kestran::KestranCrypto {

namespace {

constexpr std::size_t kPublicKeySize = 65;
constexpr std::size_t kSignatureSize = 64;

struct OpenSSLFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
template <class T> using Owned = std::unique_ptr<T, OpenSSLFree>;

// Leaves nothing in OpenSSL's per-thread error queue after a rejected key or signature.
struct ErrorQueueGuard {
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

Owned<EVP_PKEY> readPublicKey(const Bytes& pub)
{
    // OpenSSL would also take compressed and hybrid points; the protocol knows only this form.
    if (pub.size() != kPublicKeySize || pub[0] != 0x04)
        return nullptr;
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return nullptr;
    char group[] = "prime256v1";
    Bytes point = pub;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return nullptr;
    Owned<EVP_PKEY> key(raw);
    Owned<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return nullptr;
    return key;
}

// The DER form that OpenSSL verifies, made from r‖s; r = 0 or s ≥ n still convert and then fail
// verification.
std::optional<Bytes> derSignature(const Bytes& sig)
{
    if (sig.size() != kSignatureSize)
        return std::nullopt;
    Owned<ECDSA_SIG> s(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(sig.data(), 32, nullptr);
    BIGNUM* sv = BN_bin2bn(sig.data() + 32, 32, nullptr);
    if (!s || !r || !sv || ECDSA_SIG_set0(s.get(), r, sv) != 1) {
        BN_free(r);
        BN_free(sv);
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(s.get(), &der);
    Owned<unsigned char> owned(der);
    if (length <= 0)
        return std::nullopt;
    return Bytes(der, der + length);
}

bool verifies(EVP_PKEY* key, const Bytes& der, const Bytes& payload)
{
    Owned<EVP_MD_CTX> md(EVP_MD_CTX_new());
    if (!md ||
        EVP_DigestVerifyInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, key, nullptr) != 1)
        return false;
    static const unsigned char kNothing = 0;
    const unsigned char* data = payload.empty() ? &kNothing : payload.data();
    return EVP_DigestVerify(md.get(), der.data(), der.size(), data, payload.size()) == 1;
}

[[noreturn]] void randomSourceFailed()
{
    // Weak nonces or secrets would be worse than stopping.
    std::fputs("KESTRAN: system random source failed\n", stderr);
    std::abort();
}

void append(Bytes& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

Bytes textPayload(std::initializer_list<std::string_view> pieces)
{
    Bytes out;
    bool first = true;
    for (std::string_view piece : pieces) {
        if (!first)
            out.push_back('|');
        append(out, piece);
        first = false;
    }
    return out;
}

} // namespace

Bytes randomBytes(std::size_t count)
{
    Bytes out(count);
    std::size_t filled = 0;
    while (filled < count) {
        const int chunk = static_cast<int>(std::min<std::size_t>(count - filled, INT_MAX));
        if (RAND_bytes(out.data() + filled, chunk) != 1)
            randomSourceFailed();
        filled += static_cast<std::size_t>(chunk);
    }
    return out;
}

std::int64_t nowMs(const Clock& clock)
{
    return static_cast<std::int64_t>(clock.wall() * 1000.0);
}

Bytes unlockPayload(const Uuid& macID, const Bytes& nonce, std::int64_t ts)
{
    return textPayload(
        {"KESTRAN-UNLOCK-v1", macID.text(), base64Encode(nonce), std::to_string(ts)});
}

Bytes nearPayload(const Uuid& macID, const Bytes& nonce, std::int64_t rssi)
{
    return textPayload(
        {"KESTRAN-NEAR-v1", macID.text(), base64Encode(nonce), std::to_string(rssi)});
}

Bytes nearProofPayload(const Uuid& macID, const Uuid& phoneID, const Bytes& nonce)
{
    return textPayload({"KESTRAN-NEAR-v2", macID.text(), phoneID.text(), base64Encode(nonce)});
}

Bytes nearKeyPayload(const Uuid& macID, const Bytes& pub, std::int64_t ts)
{
    Bytes out = textPayload({"KESTRAN-NEARKEY-v1", macID.text(), std::to_string(ts), ""});
    out.insert(out.end(), pub.begin(), pub.end());
    return out;
}

Bytes pairPayload(const Uuid& macID, const Uuid& phoneID, const Bytes& pub)
{
    Bytes out = textPayload({"KESTRAN-PAIR-v1", macID.text(), phoneID.text(), ""});
    out.insert(out.end(), pub.begin(), pub.end());
    return out;
}

bool isPublicKey(const Bytes& pub)
{
    ErrorQueueGuard guard;
    return readPublicKey(pub) != nullptr;
}

bool validSig(const Bytes& pub, const Bytes& sig, const Bytes& payload)
{
    ErrorQueueGuard guard;
    const auto key = readPublicKey(pub);
    if (!key)
        return false;
    const auto der = derSignature(sig);
    return der && verifies(key.get(), *der, payload);
}

std::optional<std::string> verifyNearProof(const NearProof& proof, const Bytes& nearPub,
                                           const Uuid& macID, const Bytes& sentNonce, double sentAt,
                                           double now)
{
    if (proof.nonce != sentNonce)
        return L("nonce не совпадает");
    if (!(now - sentAt <= KestranBLE::nearProofLifetime)) // NaN is stale too
        return L("запрос устарел");
    if (!validSig(nearPub, proof.sig, nearProofPayload(macID, proof.phoneID, proof.nonce)))
        return L("подпись неверна");
    return std::nullopt;
}

std::optional<std::string> verifyUnlock(const UnlockResponse& response, const Bytes& phonePub,
                                        const Uuid& macID, const Bytes& pendingNonce,
                                        double pendingSentAt, double now)
{
    ErrorQueueGuard guard;
    if (response.macID != macID)
        return L("чужой компьютер");
    if (response.nonce != pendingNonce)
        return L("nonce не совпадает");
    if (!(now - pendingSentAt <= KestranBLE::requestLifetime))
        return L("запрос устарел");
    const auto key = readPublicKey(phonePub);
    if (!key)
        return L("битый ключ iPhone");
    const auto der = derSignature(response.sig);
    if (!der)
        return L("битая подпись");
    if (!verifies(key.get(), *der, unlockPayload(response.macID, response.nonce, response.ts)))
        return L("подпись неверна");
    return std::nullopt;
}

Bytes hmacSHA256(const Bytes& key, const Bytes& data)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    static const unsigned char kNothing = 0;
    if (!HMAC(EVP_sha256(), key.empty() ? &kNothing : key.data(), static_cast<int>(key.size()),
              data.empty() ? &kNothing : data.data(), data.size(), out.data(), &length))
        return Bytes();
    out.resize(length);
    return out;
}

} // namespace kestran::KestranCrypto
