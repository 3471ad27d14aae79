# Face detection and landmarks come from dlib (Debian's libdlib-dev; the landmark model from
# libdlib-data).
pkg_check_modules(DLIB REQUIRED IMPORTED_TARGET GLOBAL dlib-1)
target_link_libraries(kestran_platform PRIVATE PkgConfig::DLIB)
# dlib's detector is header templates: unoptimised it takes seconds a frame, so the one file that
# instantiates them is always optimised, also in Debug builds. It is built without the sanitizers
# too: instrumented, the detector spent close to a minute on each photograph test checking dlib's
# code. It holds none of our logic; the pictures it gets and the boxes and points it gives are
# made and read by checked code (dlib_vision.cpp).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/dlib_detector.cpp PROPERTIES
                            COMPILE_OPTIONS "-O2;-fno-sanitize=all")
