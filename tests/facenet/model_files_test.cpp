// The face descriptor's files on disk: the pair must match the converter's record, the graph
// description is bounded before it is parsed, and a folder the environment names is the one used.
#include "facenet/face_descriptor.h"
#include "facenet/net_graph.h"
#include "facenet/sface.h"
#include "support/face_descriptor_model.h"
#include "support/scoped_env.h"

#include "tiny_net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

namespace kestran {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

std::vector<char> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each float of the weight file through `change`.
void alterWeights(const fs::path& file, const std::function<void(std::vector<float>&)>& change)
{
    auto bytes = readBytes(file);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    change(values);
    std::memcpy(bytes.data(), values.data(), values.size() * sizeof(float));
    writeBytes(file, bytes);
}

// Altered weights or description, or a record missing or damaged, are refused with one line; the
// pair as converted loads.
TEST(DescriptorRecord, APairThatDoesNotMatchItsRecordIsRefusedWithOneLine)
{
    KESTRAN_REQUIRE_FACE_DESCRIPTOR(installed);
    const auto from = *FaceDescriptor::modelDir();
    const struct {
        const char* name;
        std::function<void(const fs::path&)> alter;
        const char* said; // a piece of the one log line; null: loads
    } cases[] = {
        {"as converted", [](const fs::path&) {}, nullptr},
        {"zeroed",
         [](const fs::path& d) {
             alterWeights(d / "descriptor.bin",
                          [](auto& v) { std::fill(v.begin(), v.end(), 0.f); });
         },
         "descriptor.bin не совпадает с descriptor.sha256"},
        {"scaled by 1.01",
         [](const fs::path& d) {
             alterWeights(d / "descriptor.bin", [](auto& v) {
                 for (auto& x : v)
                     x *= 1.01f;
             });
         },
         "descriptor.bin не совпадает с descriptor.sha256"},
        {"shuffled",
         [](const fs::path& d) {
             alterWeights(d / "descriptor.bin",
                          [](auto& v) { std::rotate(v.begin(), v.begin() + 1000, v.end()); });
         },
         "descriptor.bin не совпадает с descriptor.sha256"},
        {"description changed",
         [](const fs::path& d) { std::ofstream(d / "descriptor.json", std::ios::app) << ' '; },
         "descriptor.json не совпадает с descriptor.sha256"},
        {"no record", [](const fs::path& d) { fs::remove(d / "descriptor.sha256"); },
         "нет записи конвертера descriptor.sha256"},
        {"damaged record",
         [](const fs::path& d) { std::ofstream(d / "descriptor.sha256") << "not a digest\n"; },
         "descriptor.sha256 — не запись конвертера"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* file : {"descriptor.json", "descriptor.bin", "descriptor.sha256"})
            fs::copy_file(from / file, dir.path() / file);
        c.alter(dir.path());
        const auto l = loadDescriptor(dir.path());
        EXPECT_EQ(l.loaded, c.said == nullptr);
        if (!c.said) {
            EXPECT_TRUE(l.log.empty());
            continue;
        }
        ASSERT_EQ(l.log.size(), 1u);
        EXPECT_EQ(l.log[0].rfind("ДЕСКРИПТОР ЛИЦА: модель не загружена — ", 0), 0u) << l.log[0];
        EXPECT_NE(l.log[0].find(c.said), std::string::npos) << l.log[0];
    }
}

// A description far past any real one is refused before it is parsed: too large by its size, too
// deep by a scan of its brackets, either at once.
TEST(ModelReaders, BoundTheDescriptionBeforeParsingIt)
{
    const auto loadSFace = [](const fs::path& dir) {
        DescriptorLoad l;
        l.loaded =
            SFace::load(dir, [&](const std::string& line) { l.log.push_back(line); }) != nullptr;
        return l;
    };
    const struct {
        const char* name;
        const char* stem;
        std::string text;
        std::function<DescriptorLoad(const fs::path&)> load;
        const char* said;
    } cases[] = {
        {"60 MB of brackets", "descriptor", std::string(60u << 20, '['), loadDescriptor,
         "descriptor.json: файл больше"},
        {"nested a million deep", "sface", std::string(1000000, '['), loadSFace,
         "уровней вложенности больше, чем 16"},
        {"nested objects", "sface",
         [] {
             std::string t;
             for (int i = 0; i < 100000; ++i)
                 t += "{\"a\":";
             return t;
         }(),
         loadSFace, "уровней вложенности больше, чем 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::ofstream(dir.path() / (std::string(c.stem) + ".json")) << c.text;
        std::ofstream(dir.path() / (std::string(c.stem) + ".bin")) << "";
        const auto started = std::chrono::steady_clock::now();
        const auto l = c.load(dir.path());
        // Generously: parsing the 60 MB took minutes and gigabytes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_FALSE(l.loaded);
        ASSERT_EQ(l.log.size(), 1u);
        EXPECT_NE(l.log[0].find(c.said), std::string::npos) << l.log[0];
    }
    // Brackets inside texts are no nesting.
    std::string error;
    EXPECT_FALSE(decodeNetGraph(R"({"input":")" + std::string(100, '[') + R"("})", error));
    EXPECT_EQ(error.find("вложенность"), std::string::npos) << error;
}

// The folder the environment names is the one used beside the bundled model, and a broken model
// there is refused with a line, not replaced by the bundled one.
TEST(ModelDir, TheNamedFolderIsUsedAndItsBrokenModelRefused)
{
    TempDir resources;
    fs::create_directories(resources.path() / "descriptor");
    std::ofstream(resources.path() / "descriptor" / "descriptor.json") << "{}";
    TempDir named;
    std::ofstream(named.path() / "descriptor.json") << "{\"input\":";
    std::ofstream(named.path() / "descriptor.bin") << "";
    ScopedEnv env;
    env.set("KESTRAN_RESOURCES", resources.path().string());
    env.set("KESTRAN_DESCRIPTOR_DIR", named.path().string());
    ASSERT_EQ(FaceDescriptor::modelDir(), named.path());
    const auto l = loadDescriptor(*FaceDescriptor::modelDir());
    EXPECT_FALSE(l.loaded);
    ASSERT_EQ(l.log.size(), 1u);
    EXPECT_EQ(l.log[0].rfind("ДЕСКРИПТОР ЛИЦА: модель не загружена — ", 0), 0u) << l.log[0];

    env.set("KESTRAN_SFACE_DIR", named.path().string());
    EXPECT_EQ(SFace::modelDir(), named.path());

    env.unset("KESTRAN_DESCRIPTOR_DIR");
    EXPECT_EQ(FaceDescriptor::modelDir(), resources.path() / "descriptor");
}

} // namespace
} // namespace kestran
