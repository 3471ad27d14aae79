# Window-manager hints and the compositor question go to the X server over Qt's own connection;
# the compositor's coming and going is heard through XFixes on the same connection.
pkg_check_modules(WINDOW_XCB REQUIRED IMPORTED_TARGET GLOBAL xcb x11 xfixes)
target_link_libraries(kestran_platform PUBLIC Qt6::Gui PRIVATE PkgConfig::WINDOW_XCB)
