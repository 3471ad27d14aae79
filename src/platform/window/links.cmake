# Window-manager hints and the compositor question go to the X server over Qt's own connection.
pkg_check_modules(WINDOW_XCB REQUIRED IMPORTED_TARGET GLOBAL xcb)
target_link_libraries(kestran_platform PUBLIC Qt6::Gui PRIVATE PkgConfig::WINDOW_XCB)
