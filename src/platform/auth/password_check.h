#pragma once

#include "base/made.h"

#include <string>

namespace kestran {

// Checks a login password against the user's account. Blocks; any thread.
class PasswordCheck {
public:
    virtual ~PasswordCheck() = default;
    // False on a wrong password and on every failure of the check itself.
    virtual bool verify(const std::string& user, const std::string& password) = 0;

    // The check the program's owner made.
    static PasswordCheck& shared() { return Made<PasswordCheck>::get(); }
};

// The login short name of the user running this process (from the password database, never the
// environment); empty when the database has no entry.
std::string loginUserName();

} // namespace kestran
