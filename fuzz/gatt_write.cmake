kestran_fuzzer(gatt_write SOURCES phone/gatt_writes.cpp LINKS fuzz_phone_wire)
