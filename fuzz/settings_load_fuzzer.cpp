// The settings file as the store loads it: any bytes at the file's place.
#include "platform/defaults/user_defaults.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using kestran::UserDefaults;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An anonymous file stands in for the settings file, read through the real loading path.
    const int fd = memfd_create("defaults.json", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size)) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    {
        UserDefaults d("/proc/self/fd/" + std::to_string(fd));
        for (const char* key : {"mode", "paused", "macID", "palette", "accentRGB", "language"}) {
            (void)d.boolForKey(key);
            (void)d.stringForKey(key);
            (void)d.arrayForKey(key);
        }
    }
    ::close(fd);

    // Whatever was read saves to a text that reads again.
    UserDefaults::Value values;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!UserDefaults::decode(text, values)) {
        UserDefaults::Value again;
        if (UserDefaults::decode(UserDefaults::encode(values), again))
            std::abort();
    }
    return 0;
}
