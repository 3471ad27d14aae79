# The camera's frame conversion (MJPEG, YUYV and more to BGR) comes from libv4lconvert.
pkg_check_modules(V4LCONVERT REQUIRED IMPORTED_TARGET GLOBAL libv4lconvert)
target_link_libraries(kestran_platform PRIVATE PkgConfig::V4LCONVERT)
