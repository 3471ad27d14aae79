// The CPU time of one frame of the lock-screen animation, drawn as the status panel's view draws
// it into its window's backing store: a transparent premultiplied ARGB image of 260 points at the
// screen's pixel ratio, with an antialiased painter. For the scan and for each style's success
// and failure, at 1 and 2 pixels per point, it draws `frames` frames 1/60 s apart (a result over
// and over from its start to its end, as each new result restarts it) and takes the CPU time of
// each: the drawing thread's and that of the pool thread Qt's raster engine hands parts of large
// fills and image draws to, kept as the program keeps it. Run it on one idle core (see
// run-hud-bench.sh).
//
//   hud_frame_bench [frames] [animation…]
//
// Names of animations ("scanning", "pulse success", …) draw only those, for a profile.
// It prints one table: the median and the 95th percentile of a frame in milliseconds, and the
// share of one core that drawing 60 frames a second takes at the median. It ends with 1 when a
// median is above 3 ms at 1 pixel per point or above 8 ms at 2.

#include "hud/hud_content.h"
#include "hud/model/anim_palette.h"
#include "hud/model/anim_style.h"
#include "platform/loop/pool_threads.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kestran;

namespace {

constexpr double kRefresh = 60;

// The process's CPU time: the program does nothing else while it draws.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Animation {
    std::string name;
    int style;
    bool success;
    bool scanning;
};

std::vector<Animation> animations()
{
    std::vector<Animation> all{{"scanning", 3, false, true}};
    const std::pair<const char*, AnimStyle> styles[] = {
        {"hoops", AnimStyle::hoops}, {"orbits", AnimStyle::orbits}, {"spinner", AnimStyle::spinner},
        {"pulse", AnimStyle::pulse}, {"galaxy", AnimStyle::galaxy}, {"aurora", AnimStyle::aurora}};
    for (const auto& [name, style] : styles) {
        all.push_back({std::string(name) + " success", AnimStyles::rawValue(style), true, false});
        all.push_back({std::string(name) + " failure", AnimStyles::rawValue(style), false, false});
    }
    return all;
}

// The frame times of the animation, in ms, in the order drawn.
std::vector<double> frameTimes(const Animation& animation, double ratio, int frames)
{
    const int side = int(HUDContent::kViewSize * ratio);
    QImage store(side, side, QImage::Format_ARGB32_Premultiplied);
    store.setDevicePixelRatio(ratio);
    const double length = animation.success ? successDuration : failDuration;
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const double t = animation.scanning ? i / kRefresh : std::fmod(i / kRefresh, length);
        // The backing store is cleared before each paint; that is Qt's work, not the frame's.
        store.fill(Qt::transparent);
        const double start = cpuMs();
        {
            QPainter painter(&store);
            painter.setRenderHint(QPainter::Antialiasing);
            HUDContent{t, animation.success, animation.style, false, animation.scanning}.draw(
                painter);
        }
        ms.push_back(cpuMs() - start);
    }
    return ms;
}

double percentile(std::vector<double> values, double p)
{
    const auto at = values.begin() + std::ptrdiff_t(std::lround(p * double(values.size() - 1)));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt's painting pool as the program keeps it.
    keepQtPoolThreads();
    const int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
    const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
    animPalette = AnimPalette::classic;
    animGlyph = AnimGlyph::face;

    std::printf("HUD frame, CPU time of the drawing (all threads), %d frames each\n", frames);
    std::printf("%-20s %5s %10s %8s %14s\n", "animation", "scale", "median ms", "p95 ms",
                "core at 60 Hz");
    bool within = true;
    for (const double ratio : {1.0, 2.0}) {
        const double limit = ratio > 1 ? 8 : 3;
        for (const Animation& animation : animations()) {
            if (!only.empty() && std::find(only.begin(), only.end(), animation.name) == only.end())
                continue;
            const std::vector<double> ms = frameTimes(animation, ratio, frames);
            const double median = percentile(ms, 0.5), p95 = percentile(ms, 0.95);
            within = within && median <= limit;
            std::printf("%-20s %4.0fx %10.2f %8.2f %13.1f%%%s\n", animation.name.c_str(), ratio,
                        median, p95, median * kRefresh / 10, median > limit ? "  over" : "");
        }
    }
    std::printf("%s\n", within ? "every median within 3 ms at 1x and 8 ms at 2x"
                               : "a median is over 3 ms at 1x or 8 ms at 2x");
    return within ? 0 : 1;
}
