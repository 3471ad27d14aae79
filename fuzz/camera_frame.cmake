pkg_check_modules(V4LCONVERT REQUIRED IMPORTED_TARGET libv4lconvert)
kestran_fuzzer(camera_frame SOURCES platform/camera/frame_converter.cpp
               LINKS PkgConfig::V4LCONVERT)
