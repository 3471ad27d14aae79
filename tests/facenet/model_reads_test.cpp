// How a model's files are read: each through one descriptor, bounded before it is hashed, and
// loaded from the very bytes that were checked against the converter's record.
#include "facenet/face_descriptor.h"
#include "facenet/net_runtime.h"
#include "facenet/shared_model.h"
#include "support/face_descriptor_model.h"
#include "support/hostile_files.h"

#include "tiny_net.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestran {
namespace {

using test::TempDir;
using test::TinyNet;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A pair of the descriptor's shape with its record: 3 × 150 × 150, a 1 × 1 convolution to two
// channels with stride 19, 2 × 8 × 8 = 128 values. `scale` scales the filter.
TinyNet tinyDescriptor(float scale = 1)
{
    TinyNet net;
    net.stem = "descriptor";
    net.node("Sub", net.input, {net.tensor("mean", {1}, {127.5f})}, "centred");
    net.node("Conv", "centred",
             {net.tensor("w", {2, 3, 1, 1}, {scale, 0.5f * scale, 0, 0, scale, scale})}, "conv",
             {{"strides", {19, 19}}});
    net.node("Flatten", "conv", {}, "embedding");
    return net;
}

const NetRuntime::Model& descriptorShaped()
{
    static const NetRuntime::Model model{
        .graphFile = "descriptor.json",
        .weightFile = "descriptor.bin",
        .recordFile = "descriptor.sha256",
        .input = {3, FaceDescriptor::kSide, FaceDescriptor::kSide},
        .outputSize = static_cast<std::int64_t>(FaceDescriptor::kSize),
        .notLoaded = [](const std::string& why) { return "not loaded: " + why; },
        .unknownOperator = [](const std::string& op) { return "unknown: " + op; },
    };
    return model;
}

std::vector<float> someImage()
{
    std::vector<float> image(FaceDescriptor::kInputSize);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<float>((i * 7) % 256);
    return image;
}

// A weight file of 16 GiB (sparse) is refused by its size at once: nothing of it is hashed.
TEST(ModelReads, AHugeWeightFileIsRefusedBeforeItIsHashed)
{
    TempDir dir;
    tinyDescriptor().write(dir.path());
    plantLargeFile(dir.path() / "descriptor.bin", std::size_t{16} << 30);
    ASSERT_EQ(fs::file_size(dir.path() / "descriptor.bin"), std::uintmax_t{16} << 30);
    const auto l = loadDescriptor(dir.path());
    EXPECT_FALSE(l.loaded);
    ASSERT_EQ(l.log.size(), 1u);
    EXPECT_THAT(l.log[0], HasSubstr("descriptor.bin: файл больше")) << l.log[0];
}

// The name of every file of `dir` opened meanwhile, as often as it was opened.
std::map<std::string, int> opensDuring(const fs::path& dir, const std::function<void()>& run)
{
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    // Closes too, so that two opens of one file in a row are two events.
    EXPECT_GE(::inotify_add_watch(watch, dir.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    run();
    std::map<std::string, int> opens;
    alignas(inotify_event) char buffer[64 << 10];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_OPEN) && event->len > 0)
                ++opens[event->name];
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    return opens;
}

// The record is checked against the bytes that are loaded: each file is opened once, never a
// second time by name after its check.
TEST(ModelReads, EachFileIsOpenedOnce)
{
    TempDir dir;
    tinyDescriptor().write(dir.path());
    DescriptorLoad l;
    const auto opens = opensDuring(dir.path(), [&] { l = loadDescriptor(dir.path()); });
    EXPECT_TRUE(l.loaded) << ::testing::PrintToString(l.log);
    EXPECT_EQ(opens, (std::map<std::string, int>{
                         {"descriptor.bin", 1}, {"descriptor.json", 1}, {"descriptor.sha256", 1}}));
}

// Weights swapped in by rename after they were read and checked (halved: other people would come
// within the threshold) are not what the network runs; a load from the folder now refuses them.
TEST(ModelReads, AWeightFileSwappedAfterTheCheckIsNotLoaded)
{
    TempDir dir, untouched;
    tinyDescriptor().write(dir.path());
    tinyDescriptor().write(untouched.path());
    const auto quiet = [](const std::string& line) { ADD_FAILURE() << line; };
    const auto want =
        NetRuntime::load(untouched.path(), descriptorShaped(), quiet)->run(someImage());
    ASSERT_TRUE(want);

    auto files = NetRuntime::read(dir.path(), descriptorShaped(), quiet);
    ASSERT_TRUE(files);
    TempDir halved;
    tinyDescriptor(0.5f).write(halved.path());
    fs::rename(halved.path() / "descriptor.bin", dir.path() / "descriptor.bin");
    const auto net = NetRuntime::build(std::move(*files), descriptorShaped(), quiet);
    ASSERT_TRUE(net);
    EXPECT_EQ(net->run(someImage()), want);

    std::vector<std::string> log;
    EXPECT_FALSE(NetRuntime::load(dir.path(), descriptorShaped(),
                                  [&](const std::string& line) { log.push_back(line); }));
    EXPECT_THAT(log, ::testing::ElementsAre(HasSubstr("descriptor.bin не совпадает с")));
}

// A weight file missing or not a regular file is said as such, not as a file changed since its
// conversion.
TEST(ModelReads, AWeightFileMissingOrNoFileIsSaidSo)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> plant;
        const char* said;
    } cases[] = {
        {"missing", [](const fs::path&) {}, "нет файла descriptor.bin"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); },
         "descriptor.bin: не обычный файл"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "descriptor.bin: не обычный файл"},
        {"a link to the weights",
         [](const fs::path& p) { fs::create_symlink(p.parent_path() / "weights", p); },
         "descriptor.bin: не обычный файл"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        tinyDescriptor().write(dir.path());
        fs::rename(dir.path() / "descriptor.bin", dir.path() / "weights");
        c.plant(dir.path() / "descriptor.bin");
        const auto l = loadDescriptor(dir.path());
        EXPECT_FALSE(l.loaded);
        ASSERT_EQ(l.log.size(), 1u);
        EXPECT_EQ(l.log[0], std::string("ДЕСКРИПТОР ЛИЦА: модель не загружена — ") + c.said);
    }
}

// Whether a model is there is answered from its files and its record, without reading the
// weights: a pair whose weights no longer match counts as there until it is loaded.
TEST(ModelReads, PresenceIsTheFilesAndTheirRecord)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool present;
    } cases[] = {
        {"as converted", [](const fs::path&) {}, true},
        {"weights altered",
         [](const fs::path& d) { std::ofstream(d / "descriptor.bin", std::ios::app) << "x"; },
         true},
        {"no weights", [](const fs::path& d) { fs::remove(d / "descriptor.bin"); }, false},
        {"no record", [](const fs::path& d) { fs::remove(d / "descriptor.sha256"); }, false},
        {"a record without the weights",
         [](const fs::path& d) {
             std::ofstream(d / "descriptor.sha256")
                 << std::string(64, '0') << "  descriptor.json\n";
         },
         false},
        {"a FIFO for a record",
         [](const fs::path& d) {
             fs::remove(d / "descriptor.sha256");
             ASSERT_EQ(::mkfifo((d / "descriptor.sha256").c_str(), 0600), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        tinyDescriptor().write(dir.path());
        c.change(dir.path());
        EXPECT_EQ(NetRuntime::present(dir.path(), descriptorShaped()), c.present);
    }
}

// The process's model is loaded once, by the first get(); loaded() tells, without loading,
// whether that load has run and what it gave.
TEST(SharedModelTest, LoadsOnceAndTellsWithoutLoading)
{
    for (const bool gives : {true, false}) {
        SCOPED_TRACE(gives);
        int loads = 0;
        SharedModel<int> model([&] {
            ++loads;
            return gives ? std::make_unique<int>(7) : nullptr;
        });
        EXPECT_EQ(model.loaded(), std::nullopt);
        EXPECT_EQ(loads, 0);
        EXPECT_EQ(model.get() != nullptr, gives);
        EXPECT_EQ(model.get() != nullptr, gives);
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(model.loaded(), gives);
    }
}

} // namespace
} // namespace kestran
