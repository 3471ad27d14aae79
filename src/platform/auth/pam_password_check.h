#pragma once

#include "platform/auth/password_check.h"

#include <memory>
#include <string>

namespace kestran {

// Checks passwords with a PAM service. `configDir` names another folder of service files than
// the system's (for tests); empty means the system's.
std::unique_ptr<PasswordCheck> makePamPasswordCheck(std::string service,
                                                    std::string configDir = {});

} // namespace kestran
