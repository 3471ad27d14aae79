// The self-test says whether the face descriptor is there, and why not.
#include "selftest/descriptor_check.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kestran {
namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(DescriptorSelfTest, SaysMissingRefusedOrLoaded)
{
    TempDir missing, damaged;
    damaged.write("descriptor.json", "{}");
    damaged.write("descriptor.bin", "weights");
    damaged.write("descriptor.sha256", "not a digest\n");

    EXPECT_EQ(descriptorRefusal(missing.path()), std::nullopt);
    const auto refusal = descriptorRefusal(damaged.path());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->rfind("ДЕСКРИПТОР ЛИЦА: модель не загружена — ", 0), 0u) << *refusal;

    const struct {
        bool loaded;
        std::optional<std::string> refusal;
        std::string said;
    } cases[] = {
        {false, std::nullopt,
         "  ❌ Установи модель лица (scripts/install-deps.sh): без неё лица различаются плохо"},
        {false, refusal, "  ❌ " + *refusal},
        {true, std::nullopt, "  ✅ модель загружена из " + damaged.path().string()},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        descriptorSelfTest(out, c.loaded, damaged.path(), c.refusal);
        EXPECT_EQ(linesOf(out.str()), (std::vector<std::string>{"Дескриптор лица:", c.said}));
    }
}

} // namespace
} // namespace kestran
