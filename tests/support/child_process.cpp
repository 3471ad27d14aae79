#include "child_process.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace kestran {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            env[std::string(*e, std::size_t(eq - *e))] = eq + 1;
    }
    for (auto& [k, v] : options.env)
        env[k] = v;
    std::vector<std::string> envText;
    for (auto& [k, v] : env)
        envText.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& a : argvCopy)
        args.push_back(a.data());
    args.push_back(nullptr);

    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
        return;
    // Forked by hand so that the child dies with this test process: a crashed test must not leave
    // a bus or mock holding its output open, which keeps the test runner waiting.
    const pid_t parent = getpid();
    const int outFd = options.readyFd >= 0 ? options.readyFd : 1;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        if (dup2(in[0], 0) < 0 || dup2(out[1], outFd) < 0)
            _exit(127);
        if (out[1] == outFd)
            fcntl(outFd, F_SETFD, 0); // dup2 onto itself keeps close-on-exec
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    const int rc = pid > 0 ? 0 : -1;
    close(out[1]);
    close(in[0]);
    if (rc == 0) {
        pid_ = pid;
        if (!options.input.empty() && write(in[1], options.input.data(), options.input.size()) < 0)
            pid_ = pid; // the child reads nothing; it will fail on its own
    }
    close(in[1]);
    out_ = out[0];
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // A child the test stopped takes the end only once it goes on.
        kill(pid_, SIGCONT);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (out_ >= 0)
        close(out_);
}

std::optional<std::string> ChildProcess::readLine(double timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (true) {
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0)
            return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        char chunk[512];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, std::size_t(n));
    }
}

void ChildProcess::signal(int number)
{
    if (pid_ > 0)
        kill(pid_, number);
}

bool ChildProcess::waitForExit(double timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool haveTool(const std::string& path)
{
    return access(path.c_str(), X_OK) == 0;
}

bool haveDbusMock()
{
    return haveTool(kPython) && haveTool("/usr/bin/dbus-daemon") &&
           std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") == 0;
}

PrivateBus::PrivateBus(const std::string& folder)
{
    if (!haveTool("/usr/bin/dbus-daemon"))
        return;
    daemon_.emplace(std::vector<std::string>{
        "/usr/bin/dbus-daemon", std::string("--config-file=") + KESTRAN_PRIVATE_BUS_CONFIG,
        "--address=unix:dir=" + folder, "--nofork", "--print-address=1"});
    if (auto line = daemon_->readLine(15.0))
        address_ = *line;
}

bool PrivateBus::waitForName(const std::string& name, double timeout) const
{
    const QString connection = QStringLiteral("kestran-test-wait");
    bool found = false;
    {
        auto bus = QDBusConnection::connectToBus(QString::fromStdString(address_), connection);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        // The daemons announce nothing when ready; their name on the bus is the sign.
        while (bus.isConnected() && std::chrono::steady_clock::now() < deadline) {
            if (bus.interface()->isServiceRegistered(QString::fromStdString(name))) {
                found = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return found;
}

} // namespace kestran
