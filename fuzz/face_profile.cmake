kestran_fuzzer(face_profile SOURCES face/face_profile.cpp platform/vision/feature_print.cpp)
