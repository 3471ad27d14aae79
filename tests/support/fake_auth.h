#pragma once

#include "platform/auth/password_check.h"

#include <atomic>
#include <map>
#include <string>

namespace kestran {

// Accounts with their passwords; counts the checks. Safe across threads (a save checks the
// password on the keyring's worker): the count is atomic, and the test sets the accounts while no
// check is under way.
class FakePasswordCheck : public PasswordCheck {
public:
    bool verify(const std::string& user, const std::string& password) override
    {
        ++checks;
        auto it = accounts.find(user);
        return it != accounts.end() && it->second == password;
    }

    std::map<std::string, std::string> accounts;
    std::atomic<int> checks{0};
};

} // namespace kestran
