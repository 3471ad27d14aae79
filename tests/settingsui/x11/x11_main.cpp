#include "xvfb_display.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

// The tests run in one application on the xcb platform of a private Xvfb display, so that
// clicks come through the X server as a user's do. Listing the tests needs no display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::optional<kestran::XvfbDisplay> display;
    if (!GTEST_FLAG_GET(list_tests)) {
        if (!kestran::haveXvfb()) {
            std::fprintf(stderr, "Xvfb is not installed (package xvfb)\n");
            return 1;
        }
        display.emplace();
        if (!display->ok()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        setenv("DISPLAY", display->name().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
