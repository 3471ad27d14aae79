pkg_check_modules(INPUT_LIBS REQUIRED IMPORTED_TARGET GLOBAL xkbcommon xkbcommon-x11 xcb xcb-xkb
                  xcb-xtest gio-2.0)
target_link_libraries(kestran_platform PRIVATE PkgConfig::INPUT_LIBS)
