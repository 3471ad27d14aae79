kestran_fuzzer(paired_phones SOURCES phone/paired_phone.cpp LINKS fuzz_phone_wire)
