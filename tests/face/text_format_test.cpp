#include "face/text_format.h"

#include <gtest/gtest.h>

namespace kestran {
namespace {

TEST(TextFormat, FillsEachPlaceInOrder)
{
    EXPECT_EQ(formatText("ПОВОРОТ: прошу %@; нужно ≥ %.3f (свой %.3f)", {"влево", 0.0806, 0.0}),
              "ПОВОРОТ: прошу влево; нужно ≥ 0.081 (свой 0.000)");
    EXPECT_EQ(
        formatText("снимков %d, порог %.4f, сохранено: %@", {std::size_t{20}, 0.00014f, "да"}),
        "снимков 20, порог 0.0001, сохранено: да");
    EXPECT_EQ(formatText("%@ и %@", {7}), "7 и %@");
    EXPECT_EQ(formatText("100%% %q %", {1.0}), "100% %q %");
}

} // namespace
} // namespace kestran
