#include "app/l10n.h"
#include "facenet/sface.h"
#include "selftest/descriptor_check.h"
#include "selftest/pose_embedding_checks.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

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

TEST(PoseSelfTest, PrintsTheKnownShiftsAndPasses)
{
    std::ostringstream out;
    poseSelfTest(out);
    const std::vector<std::string> want{"Поза головы (модель лица, повороты на известные углы):",
                                        "  ✅ прямо: поворот 0.000",
                                        "  ✅ поворот влево  8° (x +0.037) → не засчитан",
                                        "  ✅ поворот вправо  8° → не засчитан",
                                        "  ✅ поворот влево 12° (x +0.055) → не засчитан",
                                        "  ✅ поворот вправо 12° → не засчитан",
                                        "  ✅ поворот влево 22° (x +0.097) → засчитан",
                                        "  ✅ поворот вправо 22° → засчитан",
                                        "  ✅ поворот влево 30° (x +0.124) → засчитан",
                                        "  ✅ поворот вправо 30° → засчитан",
                                        "  ✅ подбородок вверх  3° (y -0.019) → не засчитан",
                                        "  ✅ подбородок вниз  3° → не засчитан",
                                        "  ✅ подбородок вверх  5° (y -0.032) → не засчитан",
                                        "  ✅ подбородок вниз  5° → не засчитан",
                                        "  ✅ подбородок вверх 16° (y -0.119) → засчитан",
                                        "  ✅ подбородок вниз 16° → засчитан",
                                        "  ✅ подбородок вверх 25° (y -0.204) → засчитан",
                                        "  ✅ подбородок вниз 25° → засчитан",
                                        "  ✅ поворот 30° не путается с наклоном",
                                        "  ✅ наклон 25° не путается с поворотом",
                                        "  ✅ поворот вправо не засчитывается как влево",
                                        "  ✅ крен 15° не считается поворотом или наклоном",
                                        "Поза: все проверки прошли"};
    EXPECT_EQ(linesOf(out.str()), want);
}

// The checks speak the interface language, as the rest of the self-test does.
TEST(PoseSelfTest, SpeaksTheInterfaceLanguage)
{
    Lang::use("en");
    std::ostringstream out;
    poseSelfTest(out);
    Lang::use("ru");
    const auto lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], "Head pose (face model, turns by known angles):");
    EXPECT_EQ(lines[2], "  ✅ turn left  8° (x +0.037) → not counted");
    EXPECT_EQ(lines[15], "  ✅ chin down 16° → counted");
    EXPECT_EQ(lines[22], "Pose: all checks passed");
}

const std::vector<std::string> geometryLines{
    "SFace:", "  ✅ подобие: точки в себя → тождество",
    "  ✅ подобие: поворот+масштаб+сдвиг восстановлен (ошибка 0.00000 px)",
    "  ✅ выравнивание: верх картинки остаётся сверху (R=255)",
    "  ✅ выравнивание: низ остаётся снизу"};

TEST(SFaceSelfTest, WithoutAModelStopsAfterTheModelLine)
{
    std::ostringstream out;
    sfaceSelfTest(out, nullptr, std::nullopt);
    auto want = geometryLines;
    want.push_back("  ❌ модель SFace не найдена в программе");
    EXPECT_EQ(linesOf(out.str()), want);
}

TEST(SFaceSelfTest, RunsTheModelAndPasses)
{
    const std::filesystem::path dir = std::string(KESTRAN_TEST_NETS) + "/mixed";
    auto model = SFace::load(dir, [](const std::string&) {});
    ASSERT_TRUE(model);
    std::ostringstream out;
    sfaceSelfTest(out, model.get(), dir);
    const auto lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 13u) << out.str();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), geometryLines);
    EXPECT_EQ(lines[5], "  ✅ модель загружена из " + dir.string());
    EXPECT_EQ(lines[6], "  ✅ выход: число значений 128");
    EXPECT_EQ(lines[7], "  ✅ все числа конечные");
    EXPECT_EQ(lines[8], "  ✅ повторный прогон даёт то же самое");
    EXPECT_EQ(lines[9].rfind("  ⏱ один прогон: ", 0), 0u);
    EXPECT_EQ(lines[10].rfind("  сходство: та же картинка при другом свете ", 0), 0u);
    EXPECT_EQ(lines[12], "SFace: все проверки прошли");
}

// A model that is there but refused is named with the reason the log gives, not as missing.
TEST(SFaceSelfTest, ARefusedModelIsReportedWithItsReason)
{
    TempDir dir;
    std::filesystem::copy_file(std::string(KESTRAN_TEST_NETS) + "/mixed/sface.json",
                               dir.file("sface.json"));
    ASSERT_EQ(::mkfifo(dir.file("sface.bin").c_str(), 0600), 0);
    const auto refusal = sfaceRefusal(dir.path());
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("sface.bin"), std::string::npos) << *refusal;

    std::ostringstream out;
    sfaceSelfTest(out, nullptr, dir.path(), refusal);
    EXPECT_EQ(linesOf(out.str()).back(), "  ❌ " + *refusal);
    EXPECT_EQ(sfaceRefusal(std::string(KESTRAN_TEST_NETS) + "/mixed"), std::nullopt);
}

// The self-test says whether the face descriptor is there, and why not.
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
