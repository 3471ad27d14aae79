// The preload of the face models at start: one log line once faces can be analysed, with how
// long the load took and whether the face model is there, and the analyser's `preloaded` told
// on the main thread afterwards.
#include "face/model_preload.h"

#include "face/face_scan.h"
#include "support/face_world.h"
#include "support/log_texts.h"

#include <gtest/gtest.h>

namespace kestran {
namespace {

TEST(ModelPreload, SaysOnceWhenFacesCanBeCheckedAndHowLongItTook)
{
    using Kind = DescriptorModel::Kind;
    const struct {
        const char* name;
        bool visionWorks;
        Kind descriptor;
        std::vector<std::string> logged;
    } cases[] = {
        {"with the face model",
         true,
         Kind::ready,
         {"ЛИЦО: модель лица готова за 1.4 с — лицо можно проверять"}},
        {"without it",
         true,
         Kind::refused,
         {"ЛИЦО: распознавание лица готово за 1.4 с, но без модели лица — лица различаются "
          "плохо"}},
        // The landmark model's own line says why; nothing is ready.
        {"without the landmark model", false, Kind::ready, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaceWorld world;
        FaceScanContext context = world.scanContext(world.camera, [] { return true; });
        world.analyzer.visionWorks = c.visionWorks;
        world.analyzer.descriptor = DescriptorModel{c.descriptor, {}};
        world.analyzer.onPreload = [&] { world.loop.stall(1.4); };
        int told = 0;
        ScopedConnection counting = world.analyzer.preloaded.connect([&] { ++told; });

        preloadModels(context);
        EXPECT_EQ(told, 0);
        ASSERT_TRUE(world.queue.runOne());
        EXPECT_EQ(told, 0); // not on the face queue
        world.settle();
        EXPECT_EQ(told, 1);
        EXPECT_EQ(logTexts(world.log), c.logged);
    }
}

} // namespace
} // namespace kestran
