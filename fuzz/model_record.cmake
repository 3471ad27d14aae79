kestran_fuzzer(model_record SOURCES facenet/model_record.cpp facenet/regular_file.cpp
               LINKS OpenSSL::Crypto)
