kestran_fuzzer(http_request SOURCES apkserver/http_request.cpp)
