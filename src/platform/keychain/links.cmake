pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
target_link_libraries(kestran_platform PRIVATE PkgConfig::LIBSECRET)
