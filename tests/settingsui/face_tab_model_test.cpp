// The face tab and the readiness advice on this tree's face descriptor with one byte of its
// weights changed, in the folder KESTRAN_DESCRIPTOR_DIR names: loading until the preload checked
// it, then refused with the reason and what to do, never the line of a missing model.
#include "app/log.h"
#include "base/made.h"
#include "face/face_engine.h"
#include "facenet/face_descriptor.h"
#include "settingsui/face_tab.h"
#include "settingsui/face_tab_fixture.h"
#include "support/face_descriptor_model.h"
#include "support/manual_loop.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestran {
namespace {

namespace fs = std::filesystem;

// The application's own analysis, made before the fixture that uses it, on a log of its own
// that the face networks' loading writes to as well.
struct ApplicationAnalysis {
    ManualLoop lines;
    Log log{std::nullopt, lines, lines, lines};
    Made<Log> madeLog{log};
    DlibFaceEngine analysis{log};
};

// The face tab on the application's own analysis.
class FaceTabModelTest : protected ApplicationAnalysis, public FaceTabFixture {
public:
    FaceTabModelTest() : FaceTabFixture(&analysis.engine()) {}
};

TEST_F(FaceTabModelTest, AChangedDescriptorBinIsRefusedWithItsReasonAndWhatToDo)
{
    KESTRAN_REQUIRE_FACE_DESCRIPTOR(installed);
    const fs::path from = *FaceDescriptor::modelDir();
    TempDir dir;
    for (const char* file : {"descriptor.json", "descriptor.bin", "descriptor.sha256"})
        fs::copy_file(from / file, dir.path() / file);
    {
        std::fstream weights(dir.path() / "descriptor.bin",
                             std::ios::binary | std::ios::in | std::ios::out);
        weights.seekp(1000);
        weights.put(char(0x5A));
    }
    ScopedEnv env;
    env.set("KESTRAN_DESCRIPTOR_DIR", dir.path().string());
    const std::string folder = dir.path().string();
    const std::string why = "descriptor.bin не совпадает с descriptor.sha256 — файл изменён после "
                            "конвертации";

    FaceTab tab(services);
    EXPECT_EQ(text(tab, "faceModel"), "Модель лица загружается…");

    EXPECT_EQ(analysis.models().descriptor(), nullptr);
    EXPECT_EQ(analysis.models().refusal(), why);
    analysis.engine().preloaded.emit();
    EXPECT_EQ(text(tab, "faceModel"), "Модель лица в папке " + folder +
                                          " (KESTRAN_DESCRIPTOR_DIR) не принята: " + why +
                                          ". Положи туда исправную и запусти KESTRAN заново.");
    EXPECT_EQ(FaceDescriptor::missingAdvice(analysis.models().refusal()),
              "Модель лица в папке " + folder + " (KESTRAN_DESCRIPTOR_DIR) не принята: " + why +
                  ". Положи туда исправную");
}

} // namespace
} // namespace kestran
