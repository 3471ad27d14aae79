#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace kestran {

class SFace;

// Head-pose measurement and the turn decision on a five-point face model turned by known angles;
// one line per check and a summary.
void poseSelfTest(std::ostream& out);
void poseSelfTest();

// The similarity fit, the five-point alignment and, when a model is loaded, the embedding
// runtime: size, finite values, repeatability, run time, and that the same picture in other light
// stays closer than an unrelated one.
void sfaceSelfTest(std::ostream& out, SFace* model,
                   const std::optional<std::filesystem::path>& dir);
void sfaceSelfTest();

} // namespace kestran
