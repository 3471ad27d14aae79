# The session backend's D-Bus watches are QObjects with slots.
set_target_properties(kestran_platform PROPERTIES AUTOMOC ON)
pkg_check_modules(SESSION_X11 REQUIRED IMPORTED_TARGET GLOBAL x11 xi xscrnsaver xext xcb xcb-res xcb-xinput xcb-xtest)
target_link_libraries(kestran_platform PRIVATE PkgConfig::SESSION_X11)
