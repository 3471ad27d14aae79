kestran_fuzzer(pairing_url SOURCES phone/kestran_crypto.cpp phone/pairing_code.cpp phone/wire.cpp
               LINKS OpenSSL::Crypto)
