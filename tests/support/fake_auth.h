#pragma once

#include "platform/auth/password_check.h"

#include <map>
#include <string>

namespace kestran {

// Accounts with their passwords; counts the checks.
class FakePasswordCheck : public PasswordCheck {
public:
    bool verify(const std::string& user, const std::string& password) override
    {
        ++checks;
        auto it = accounts.find(user);
        return it != accounts.end() && it->second == password;
    }

    std::map<std::string, std::string> accounts;
    int checks = 0;
};

} // namespace kestran
