pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
target_link_libraries(kestran_platform PRIVATE PkgConfig::GIO)
