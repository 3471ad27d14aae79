#pragma once

#include "facenet/sface.h"

#include <optional>
#include <string>

namespace kestran {

// Decodes the text of "sface.json"; every listed key is required, other keys are ignored.
// None, with the reason in `error`, when the text does not match the format.
std::optional<SFace::Meta> decodeMeta(const std::string& text, std::string& error);

} // namespace kestran
