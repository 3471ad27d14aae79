#pragma once

#include "face/enrollment.h"
#include "face/face_scan.h"
#include "platform/keychain/secret_store.h"
#include "platform/loop/main_queue.h"
#include "support/app_world.h"
#include "support/fake_camera.h"
#include "support/fake_keychain.h"
#include "support/fake_vision.h"
#include "support/keychain_here.h"
#include "support/manual_loop.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace kestran {

// Virtual time with a separate queue for the face code, a fake camera and analyser, and an
// in-memory keychain: what face scans and enrollments run on in tests and in the match bench.
struct FaceWorld : AppWorld {
    // Where the face profile is kept: in this world's keychain, or in one that a world it is made
    // in (or a fixture built on it) makes, as there is one keychain at a time.
    enum class KeychainMade { here, elsewhere };

    explicit FaceWorld(KeychainMade made = KeychainMade::here)
    {
        if (made == KeychainMade::here)
            keychainHere.emplace(keychain, loop);
    }

    // Runs the main loop and the face queue until both are idle.
    void settle()
    {
        while (loop.runOneTurn() || queue.runOne()) {
        }
    }

    // Scans on this world's loop, face queue, log and analyser, with frames from `source`.
    FaceScanContext scanContext(
        FrameSource& source, std::function<bool()> modelLoaded,
        std::function<std::size_t(std::size_t)> randomBelow = [](std::size_t) { return 0; })
    {
        return FaceScanContext{
            .main = loop,
            .queue = queue,
            .clock = loop,
            .log = log,
            .camera = source,
            .analyzer = analyzer,
            .embeddingModelLoaded = std::move(modelLoaded),
            .randomBelow = std::move(randomBelow),
            .loadProfile = [] { return FaceProfile::loadQuiet(); },
        };
    }
    // Enrollments on this world, with frames from `source`.
    EnrollmentContext enrollmentContext(FrameSource& source)
    {
        return EnrollmentContext{loop, queue, loop, log, source, analyzer, settings};
    }

    ManualExecutor queue;
    FakeKeychain keychain;
    std::optional<KeychainHere> keychainHere;
    FakeCamera camera;
    FakeFaceAnalyzer analyzer;
};

} // namespace kestran
