// The settings file as the store loads it: any bytes at the file's place.
#include "platform/defaults/user_defaults.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using kestran::UserDefaults;

namespace {

// A private folder of this run, where the settings file is put for each input.
char folder[] = "/tmp/kestran-fuzz-settings-XXXXXX";
std::string file;

void removeFolder()
{
    ::unlink(file.c_str());
    ::rmdir(folder);
}

const std::string& settingsFile()
{
    if (file.empty()) {
        if (!::mkdtemp(folder))
            std::abort();
        file = std::string(folder) + "/defaults.json";
        std::atexit(removeFolder);
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Read through the real loading path; read-only, so that nothing is moved aside or written.
    const int fd = ::open(settingsFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    const bool written = ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    if (written) {
        const UserDefaults d(settingsFile(), UserDefaults::Access::readOnly);
        for (const char* key : {"mode", "paused", "macID", "palette", "accentRGB", "language"}) {
            (void)d.boolForKey(key);
            (void)d.stringForKey(key);
            (void)d.arrayForKey(key);
        }
    }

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
