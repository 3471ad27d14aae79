#include "platform/sound/system_sound.h"

#include <canberra.h>

#include <cstdio>

namespace kestran {
namespace {

// One libcanberra context for the process, opened on the first sound. Sounds play
// asynchronously; a desktop without a sound device simply stays silent.
class CanberraSound final : public SystemSound {
public:
    ~CanberraSound() override
    {
        if (context_)
            ca_context_destroy(context_);
    }

    void play(const std::string& name, double volume) override
    {
        const auto event = themeEventFor(name);
        const auto gain = volumeDecibels(volume);
        if (!event || !gain || !open())
            return;
        char decibels[32];
        std::snprintf(decibels, sizeof decibels, "%.2f", *gain);
        ca_context_play(context_, 0, CA_PROP_EVENT_ID, event->c_str(), CA_PROP_CANBERRA_VOLUME,
                        decibels, nullptr);
    }

private:
    bool open()
    {
        if (context_)
            return true;
        if (ca_context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return false;
        }
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "KESTRAN",
                                CA_PROP_APPLICATION_ID, "kestran", nullptr);
        return true;
    }

    ca_context* context_ = nullptr;
};

} // namespace

std::unique_ptr<SystemSound> makeCanberraSound()
{
    return std::make_unique<CanberraSound>();
}

} // namespace kestran
