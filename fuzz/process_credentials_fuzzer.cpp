// A process's status file and a file's capability attribute, as procfs and the file system give
// them: the first byte picks which.
#include "platform/session/process_credentials.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestran;
    if (size == 0)
        return 0;
    if (data[0] & 1)
        (void)parseProcessStatus({reinterpret_cast<const char*>(data + 1), size - 1});
    else
        (void)filePermittedCapabilities({data + 1, size - 1});
    return 0;
}
