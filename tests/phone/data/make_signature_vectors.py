#!/usr/bin/python3
"""Writes signature_vectors.inc: keys, payloads, signatures and pairing tags made with
python3-cryptography and hmac, independently of the C++ code that checks them.

Run from this folder: /usr/bin/python3 make_signature_vectors.py > signature_vectors.inc
The signatures differ on every run (ECDSA nonces are random); all of them verify.
"""
import base64
import hashlib
import hmac

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

N = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551

MAC_ID = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"
PHONE_ID = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"
NONCE = bytes([0xFF] * 16)  # its Base64 holds "/"
TS = 1765700000000
RSSI = -61
SECRET = bytes(range(32))


def fixed_key(label):
    scalar = int.from_bytes(hashlib.sha256(label.encode()).digest(), "big") % N
    return ec.derive_private_key(scalar, ec.SECP256R1())


def raw_pub(key, form=PublicFormat.UncompressedPoint):
    return key.public_key().public_bytes(Encoding.X962, form)


def sign(key, payload):
    der = key.sign(payload, ec.ECDSA(hashes.SHA256()))
    r, s = decode_dss_signature(der)
    return r.to_bytes(32, "big") + s.to_bytes(32, "big"), der


def b64(data):
    return base64.b64encode(data).decode()


pairing = fixed_key("kestran fixture pairing key")
presence = fixed_key("kestran fixture presence key")
pairing_pub = raw_pub(pairing)
presence_pub = raw_pub(presence)

unlock_payload = f"KESTRAN-UNLOCK-v1|{MAC_ID}|{b64(NONCE)}|{TS}".encode()
near_payload = f"KESTRAN-NEAR-v1|{MAC_ID}|{b64(NONCE)}|{RSSI}".encode()
near_proof_payload = f"KESTRAN-NEAR-v2|{MAC_ID}|{PHONE_ID}|{b64(NONCE)}".encode()
near_key_payload = f"KESTRAN-NEARKEY-v1|{MAC_ID}|{TS}|".encode() + presence_pub
pair_payload = f"KESTRAN-PAIR-v1|{MAC_ID}|{PHONE_ID}|".encode() + pairing_pub
pair_payload_lower = f"KESTRAN-PAIR-v1|{MAC_ID}|{PHONE_ID.lower()}|".encode() + pairing_pub

unlock_sig, unlock_der = sign(pairing, unlock_payload)
near_sig, _ = sign(presence, near_payload)
near_proof_sig, _ = sign(presence, near_proof_payload)
near_key_sig, _ = sign(pairing, near_key_payload)

off_curve = bytearray(pairing_pub)
off_curve[-1] ^= 1
try:
    ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), bytes(off_curve))
    raise SystemExit("the altered key is still on the curve")
except ValueError:
    pass

r_zero = bytes(32) + unlock_sig[32:]
s_is_n = unlock_sig[:32] + N.to_bytes(32, "big")
s_all_ones = unlock_sig[:32] + bytes([0xFF] * 32)

values = [
    ("kMacID", MAC_ID, False),
    ("kPhoneID", PHONE_ID, False),
    ("kPairingPub", pairing_pub, True),
    ("kPresencePub", presence_pub, True),
    ("kPairingPubCompressed", raw_pub(pairing, PublicFormat.CompressedPoint), True),
    ("kOffCurvePub", bytes(off_curve), True),
    ("kNonce", NONCE, True),
    ("kUnlockPayload", unlock_payload, True),
    ("kNearPayload", near_payload, True),
    ("kNearProofPayload", near_proof_payload, True),
    ("kNearKeyPayload", near_key_payload, True),
    ("kPairPayload", pair_payload, True),
    ("kUnlockSig", unlock_sig, True),
    ("kUnlockSigDer", unlock_der, True),
    ("kUnlockSigRZero", r_zero, True),
    ("kUnlockSigSIsN", s_is_n, True),
    ("kUnlockSigSAllOnes", s_all_ones, True),
    ("kNearSig", near_sig, True),
    ("kNearProofSig", near_proof_sig, True),
    ("kNearKeySig", near_key_sig, True),
    ("kPairSecret", SECRET, True),
    ("kPairTag", hmac.new(SECRET, pair_payload, hashlib.sha256).digest(), True),
    ("kPairTagLowerPhoneID", hmac.new(SECRET, pair_payload_lower, hashlib.sha256).digest(), True),
]

print("// Made by make_signature_vectors.py (python3-cryptography); do not edit by hand.")
print(f"constexpr long long kTs = {TS};")
print(f"constexpr long long kRssi = {RSSI};")
for name, value, is_hex in values:
    text = value.hex() if is_hex else value
    print(f'constexpr const char* {name} = "{text}";')
