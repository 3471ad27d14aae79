# Face detection and landmarks come from dlib (Debian's libdlib-dev; the landmark model from
# libdlib-data).
pkg_check_modules(DLIB REQUIRED IMPORTED_TARGET GLOBAL dlib-1)
target_link_libraries(kestran_platform PRIVATE PkgConfig::DLIB)
# dlib's detector is header templates: unoptimised it takes seconds a frame, so this file is
# always optimised, also in Debug builds.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/dlib_vision.cpp PROPERTIES COMPILE_OPTIONS "-O2")
