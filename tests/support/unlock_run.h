#pragma once

#include <optional>
#include <string>

namespace kestran {

class KeyInput;
class Session;

// One unlock by an Unlocker of its own over `session` and `input`, on virtual time, with the
// password as the keyring's answer: none when the screen opened, else the entry's failure text.
std::optional<std::string> unlockOnce(Session& session, KeyInput& input,
                                      const std::string& password);

} // namespace kestran
