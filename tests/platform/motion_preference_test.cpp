#include "platform/motion/motion_preference.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace kestran {
namespace {

// The desktop setting in GSettings' in-memory store of this process, which the test flips.
TEST(MotionPreference, FollowsGnomeAnimationsSetting)
{
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
               : nullptr;
    if (!schema)
        GTEST_SKIP() << "the GNOME desktop schemas are not installed (gsettings-desktop-schemas)";
    g_settings_schema_unref(schema);

    GSettings* desktop = g_settings_new("org.gnome.desktop.interface");
    const auto motion = makeGSettingsMotionPreference();
    EXPECT_FALSE(motion->reduceMotion()) << "animations are on by default";
    g_settings_set_boolean(desktop, "enable-animations", FALSE);
    EXPECT_TRUE(motion->reduceMotion());
    g_settings_set_boolean(desktop, "enable-animations", TRUE);
    EXPECT_FALSE(motion->reduceMotion());
    g_object_unref(desktop);
}

} // namespace
} // namespace kestran
