kestran_fuzzer(gatt_write SOURCES phone/gatt_writes.cpp phone/kestran_crypto.cpp
               phone/pairing_code.cpp phone/wire.cpp phone/phone_text.cpp LINKS OpenSSL::Crypto)
