pkg_check_modules(PAM REQUIRED IMPORTED_TARGET GLOBAL pam)
target_link_libraries(kestran_platform PRIVATE PkgConfig::PAM)
