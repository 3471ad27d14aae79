#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace kestran {

class FaceModels;

// Whether the face descriptor is there: loaded from `dir`, refused (the log line of its refusal),
// or missing, said with what that means and the command that installs it.
void descriptorSelfTest(std::ostream& out, bool loaded,
                        const std::optional<std::filesystem::path>& dir,
                        const std::optional<std::string>& refusal);
void descriptorSelfTest(FaceModels& models);

// Why the model of `dir` does not load: the log line of its refusal; none when it loads, or when
// its files are missing.
std::optional<std::string> descriptorRefusal(const std::filesystem::path& dir);

} // namespace kestran
