#include "keyring_daemon.h"

#include <sys/stat.h>

#include <map>
#include <vector>

namespace kestran {

namespace {

constexpr const char* kDaemon = "/usr/bin/gnome-keyring-daemon";

std::vector<std::string> argvFor(KeyringDaemon::Login login)
{
    std::vector<std::string> argv{kDaemon, "--foreground", "--components=secrets"};
    if (login == KeyringDaemon::Login::unlocked)
        argv.push_back("--unlock");
    return argv;
}

ChildProcess::Options optionsFor(const PrivateBus& bus, const std::string& home,
                                 KeyringDaemon::Login login)
{
    ::mkdir(home.c_str(), 0700);
    ::mkdir((home + "/runtime").c_str(), 0700);
    return {{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
             {"HOME", home},
             {"XDG_DATA_HOME", home + "/data"},
             {"XDG_CONFIG_HOME", home + "/config"},
             {"XDG_RUNTIME_DIR", home + "/runtime"}},
            // --unlock reads the login password from its input.
            login == KeyringDaemon::Login::unlocked ? KeyringDaemon::kPassword : "",
            -1};
}

} // namespace

KeyringDaemon::KeyringDaemon(const PrivateBus& bus, const std::string& home, Login login)
    : process_(argvFor(login), optionsFor(bus, home, login)),
      ready_(process_.started() && bus.waitForName("org.freedesktop.secrets"))
{}

bool KeyringDaemon::installed()
{
    return haveTool(kDaemon) && haveTool("/usr/bin/dbus-daemon");
}

} // namespace kestran
