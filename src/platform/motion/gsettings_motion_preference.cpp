#include "platform/motion/motion_preference.h"

#include <gio/gio.h>

#include <mutex>

namespace kestran {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

class GSettingsMotionPreference final : public MotionPreference {
public:
    ~GSettingsMotionPreference() override
    {
        if (settings_)
            g_object_unref(settings_);
    }

    bool reduceMotion() const override
    {
        // GSettings aborts on a schema or key it does not know, so both are looked up first.
        std::call_once(opened_, [this] {
            GSettingsSchemaSource* source = g_settings_schema_source_get_default();
            GSettingsSchema* schema =
                source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
            if (!schema)
                return;
            if (g_settings_schema_has_key(schema, kKey))
                settings_ = g_settings_new(kSchema);
            g_settings_schema_unref(schema);
        });
        return settings_ && !g_settings_get_boolean(settings_, kKey);
    }

private:
    mutable std::once_flag opened_;
    mutable GSettings* settings_ = nullptr;
};

} // namespace

std::unique_ptr<MotionPreference> makeGSettingsMotionPreference()
{
    return std::make_unique<GSettingsMotionPreference>();
}

} // namespace kestran
