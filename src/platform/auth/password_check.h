#pragma once

#include <string>

namespace kestran {

// Checks a login password against the user's account. Blocks; any thread.
class PasswordCheck {
public:
    virtual ~PasswordCheck() = default;
    // False on a wrong password and on every failure of the check itself.
    virtual bool verify(const std::string& user, const std::string& password) = 0;

    // The check in use: PAM service "kestran" unless a replacement is installed.
    static PasswordCheck& shared();
    // nullptr returns to PAM.
    static void install(PasswordCheck* replacement);
};

// The login short name of the user running this process (from the password database, never the
// environment); empty when the database has no entry.
std::string loginUserName();

} // namespace kestran
