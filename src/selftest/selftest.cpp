#include "selftest/selftest.h"

#include "selftest/pose_embedding_checks.h"

#include <filesystem>
#include <system_error>

namespace kestran {

void selfTest(const std::string& directory)
{
    // A directory that cannot be made only means that the pictures are not written.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);

    poseSelfTest();
    sfaceSelfTest();
}

} // namespace kestran
