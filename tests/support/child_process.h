#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// A helper program started by a test (a bus, a daemon, an X server) and ended with it.
class ChildProcess {
public:
    struct Options {
        std::map<std::string, std::string> env; // added to, or replacing, the test's own
        std::string input;                      // written to its standard input, then closed
        int readyFd = -1;                       // the child's descriptor that gets the ready pipe
    };

    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // One line of standard output (or of the ready pipe when one was asked for), waiting at
    // most `timeout` seconds for it.
    std::optional<std::string> readLine(double timeout);
    // Sends the child a signal: SIGSTOP makes a daemon stop answering, SIGCONT lets it go on.
    void signal(int number);
    // Waits at most `timeout` seconds for the child to end by itself; true once it has.
    bool waitForExit(double timeout);
    // How it ended, as waitpid tells (WIFEXITED, WCOREDUMP, …), once waitForExit is true.
    int waitStatus() const { return status_; }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    int out_ = -1;
    std::string buffer_;
};

// Whether an executable file exists at the path.
bool haveTool(const std::string& path);

// Debian's Python, the one that has python3-dbusmock.
inline constexpr const char* kPython = "/usr/bin/python3";
// Whether a private bus with python-dbusmock mocks can be started here.
bool haveDbusMock();

// A private D-Bus bus without service activation, for one test process.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& folder);
    bool ok() const { return !address_.empty(); }
    const std::string& address() const { return address_; }
    // Waits (at most `timeout` seconds) until a name has an owner on this bus.
    bool waitForName(const std::string& name, double timeout = 15.0) const;

private:
    std::optional<ChildProcess> daemon_;
    std::string address_;
};

} // namespace kestran
