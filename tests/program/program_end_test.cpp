// The program's end while work of it still waits on its queues: the camera's start or stop, an
// export of the log, what follows the face models' preload. Whichever way it ends, what a queue
// still holds runs while every object of the program stands, or not at all.
#include "base/made.h"
#include "face/camera.h"
#include "face/face_scan.h"
#include "platform/loop/clock.h"
#include "platform/loop/drained.h"
#include "platform/loop/executor.h"
#include "platform/loop/qt_main_queue.h"
#include "program/kestran.h"
#include "settingsui/log_tab.h"
#include "settingsui/search_tab.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_backends.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace kestran {
namespace {

// Waits for `done`, for a minute at most: the program's threads share a busy machine with the
// test.
bool until(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// Whether the program's first and last objects stand, and so all in between.
bool programStands()
{
    return Made<Clock>::find() && Made<SearchTabServices>::find();
}

class ProgramEnd : public ::testing::Test {
protected:
    ProgramEnd()
    {
        env.set("XDG_CONFIG_HOME", home.file("config"));
        env.set("XDG_STATE_HOME", home.file("state"));
    }

    // Holds the calling queue's thread until the program's end begins: it closes the camera
    // before it waits for any queue.
    void holdUntilTheEnd()
    {
        until([this] { return fakes.camera.closes > 0; });
    }

    TempDir home;
    ScopedEnv env;
    SystemClock clock;
    const std::unique_ptr<MainQueue> main = makeQtMainQueue(clock);
    TestBackends fakes{clock, *main};
    std::optional<Kestran> program;
};

// A scan's end unsubscribes from the camera while the camera's thread hands out a frame: the
// start or stop this queues waits behind it when the program quits.
TEST_F(ProgramEnd, QuittingWithACameraReconcileQueued)
{
    program.emplace(fakes.backends());
    Camera& camera = Camera::shared();
    std::atomic<bool> held{false};
    const auto id = camera.subscribe([&](const BgraFrame&) {
        if (!held.exchange(true))
            holdUntilTheEnd();
    });
    ASSERT_TRUE(id);
    ASSERT_TRUE(until([&] { return fakes.camera.starts > 0; }));
    fakes.camera.deliver(solidFrame());
    ASSERT_TRUE(until([&] { return held.load(); }));
    camera.unsubscribe(id);

    program->stop();
    program.reset();
    EXPECT_EQ(fakes.camera.closes, 1);
    EXPECT_EQ(fakes.camera.askedWhileClosed, 0) << "the camera's work ran after it went";
}

// The settings window closes while its export of the log waits for the queue that reads the
// file: quitting says the work did not end, and the export runs before the program goes.
TEST_F(ProgramEnd, QuittingDuringALogExport)
{
    program.emplace(fakes.backends());
    // At rest but for the export: the face models are read.
    ASSERT_TRUE(drained(FaceScanContext::shared().queue, 60));
    Executor& files = LogTabServices::shared().files;
    std::promise<void> release;
    files.post([held = release.get_future().share()] { held.wait(); });
    {
        LogTab tab(LogTabServices::shared());
        tab.copy(std::nullopt);
    }
    std::atomic<bool> standing{false};
    files.post([&] { standing = programStands(); });

    EXPECT_FALSE(program->stop()) << "the export held up was taken for ended";
    release.set_value();
    program.reset();
    EXPECT_TRUE(standing) << "the export's queue ran once the program had begun to go";
}

// The self-test's program (settings read only, a keychain that answers at once) ends while its
// face models' preload may still read, with work queued behind it.
TEST_F(ProgramEnd, TheSelfTestEndingWhileThePreloadReads)
{
    ImmediateExecutor atOnce;
    Backends backends = fakes.backends();
    backends.keychainAtOnce = &atOnce;
    program.emplace(backends, Kestran::Files::untouched);
    Executor& scans = FaceScanContext::shared().queue;
    scans.post([this] { holdUntilTheEnd(); });
    std::atomic<bool> standing{false};
    scans.post([&] { standing = programStands(); });

    program.reset();
    EXPECT_TRUE(standing) << "the scans' queue ran once the program had begun to go";
}

} // namespace
} // namespace kestran
