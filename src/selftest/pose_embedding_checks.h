#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace kestran {

class FaceModels;
class SFace;

// Head-pose measurement and the turn decision on a five-point face model turned by known angles;
// one line per check and a summary.
void poseSelfTest(std::ostream& out);
void poseSelfTest();

// The similarity fit, the five-point alignment and, when a model is loaded, the embedding
// runtime: size, finite values, repeatability, run time, and that the same picture in other light
// stays closer than an unrelated one. Without a model, `refusal` says why a model that is there
// was not loaded.
void sfaceSelfTest(std::ostream& out, SFace* model, const std::optional<std::filesystem::path>& dir,
                   const std::optional<std::string>& refusal = std::nullopt);
void sfaceSelfTest(FaceModels& models);

// Why the model of `dir` does not load: the log line of its refusal; none when it loads, or when
// its files are missing.
std::optional<std::string> sfaceRefusal(const std::filesystem::path& dir);

} // namespace kestran
