#pragma once

#include "child_process.h"

#include <string>

namespace kestran {

// A gnome-keyring daemon, its secrets component only, on a test's private bus. Its keyring files
// live in `home`, so that a daemon started there later finds what an earlier one stored.
class KeyringDaemon {
public:
    enum class Login {
        unlocked, // as at a login with the password: the login keyring made and unlocked
        locked,   // as at an automatic login: the login keyring left locked
    };
    static constexpr const char* kPassword = "keyring test password";

    KeyringDaemon(const PrivateBus& bus, const std::string& home, Login login);
    // Whether it owns the Secret Service's name on the bus.
    bool ready() const { return ready_; }
    // SIGSTOP: it keeps its name and answers nothing until SIGCONT.
    void signal(int number) { process_.signal(number); }
    // Whether gnome-keyring is installed.
    static bool installed();

private:
    ChildProcess process_;
    bool ready_;
};

} // namespace kestran
