#include "platform/sound/system_sound.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestran {
namespace {

TEST(SystemSound, MapsTheFourSoundsOntoThemeEvents)
{
    const std::pair<const char*, const char*> table[] = {
        {"Tink", "audio-volume-change"},
        {"Pop", "message-new-instant"},
        {"Basso", "dialog-error"},
        {"Funk", "dialog-warning"},
    };
    for (const auto& [name, event] : table)
        EXPECT_EQ(themeEventFor(name), event) << name;
    EXPECT_EQ(themeEventFor("tink"), std::nullopt);
    EXPECT_EQ(themeEventFor(""), std::nullopt);
}

TEST(SystemSound, TurnsTheVolumeIntoAGain)
{
    EXPECT_DOUBLE_EQ(*volumeDecibels(1), 0);
    EXPECT_NEAR(*volumeDecibels(0.35), -9.12, 0.01);
    EXPECT_DOUBLE_EQ(*volumeDecibels(3), 0) << "never louder than the theme";
    EXPECT_EQ(volumeDecibels(0), std::nullopt);
    EXPECT_EQ(volumeDecibels(-1), std::nullopt);
    EXPECT_EQ(volumeDecibels(std::nan("")), std::nullopt);
}

} // namespace
} // namespace kestran
