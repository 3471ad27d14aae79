pkg_check_modules(INPUT_LIBS REQUIRED IMPORTED_TARGET GLOBAL xkbcommon xtst x11)
target_link_libraries(kestran_platform PRIVATE PkgConfig::INPUT_LIBS)
