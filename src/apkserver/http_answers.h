#pragma once

#include <cstddef>
#include <string>

namespace kestran {

// The header of the package answer for a package of `length` bytes.
std::string packageAnswerHeader(std::size_t length);
// The whole page answer: header and page.
std::string pageAnswer(const std::string& page);
// The whole not-found answer.
const std::string& notFoundAnswer();

// The download page in the current interface language (`langCode` for its lang attribute), with
// the package's SHA-256 in hex so that the owner can compare it on the phone. Localised texts are
// inserted as they are: they are our own translations, never outside input.
std::string downloadPage(const std::string& langCode, const std::string& packageSha256);

} // namespace kestran
