#pragma once

#include "facenet/face_descriptor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestran {

// dlib's example chips of five people, eleven each (150 × 150, aligned as the descriptor wants),
// from the documentation of Debian's libdlib.
inline constexpr const char* kDlibJohns = "/usr/share/doc/libdlib19.1/examples/johns";

// The face descriptor network that scripts/install-deps.sh installs in resources/descriptor,
// loaded once; null when it is missing or refused, with the reason in `why`.
FaceDescriptor* installedDescriptor(std::string* why = nullptr);
// KESTRAN_NO_FACE_DESCRIPTOR is set: the model is left out on purpose and its tests skip.
bool descriptorAbsentOnPurpose();

// What a load of the descriptor in a folder gave: whether it loaded, and the lines it logged.
struct DescriptorLoad {
    bool loaded = false;
    std::vector<std::string> log;
};
inline DescriptorLoad loadDescriptor(const std::filesystem::path& dir)
{
    DescriptorLoad l;
    l.loaded = FaceDescriptor::load(dir, [&](const std::string& line) { l.log.push_back(line); }) !=
               nullptr;
    return l;
}

} // namespace kestran

// Declares `var`, the installed descriptor; without one the test fails with what to do (or skips
// when the model is absent on purpose).
#define KESTRAN_REQUIRE_FACE_DESCRIPTOR(var)                                                       \
    std::string var##Why;                                                                          \
    ::kestran::FaceDescriptor* var = ::kestran::installedDescriptor(&var##Why);                    \
    if (!var) {                                                                                    \
        if (::kestran::descriptorAbsentOnPurpose())                                                \
            GTEST_SKIP() << "KESTRAN_NO_FACE_DESCRIPTOR is set";                                   \
        FAIL() << "the face descriptor model is not installed (" << var##Why                       \
               << "): run scripts/install-deps.sh, or set KESTRAN_NO_FACE_DESCRIPTOR=1 to skip";   \
    }
