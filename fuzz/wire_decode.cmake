kestran_fuzzer(wire_decode SOURCES phone/kestran_crypto.cpp phone/pairing_code.cpp phone/wire.cpp
               LINKS OpenSSL::Crypto)
