kestran_fuzzer(face_profile SOURCES face/face_profile.cpp app/kept_item.cpp app/kept_items.cpp
               app/kept_item_state.cpp platform/vision/feature_print.cpp)
