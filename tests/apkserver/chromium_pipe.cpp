#include "chromium_pipe.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestran {
namespace {

constexpr double kCallTimeout = 30.0;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ChromiumPipe::ChromiumPipe(const std::string& profileDir)
{
    int commands[2], answers[2];
    if (::pipe2(commands, O_CLOEXEC) != 0)
        return;
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        return;
    }
    const std::vector<std::string> args = {kBinary,
                                           "--headless",
                                           "--no-sandbox",
                                           "--disable-gpu",
                                           "--no-first-run",
                                           "--no-default-browser-check",
                                           "--no-proxy-server",
                                           "--disable-background-networking",
                                           "--disable-component-update",
                                           "--disable-sync",
                                           "--disable-extensions",
                                           "--user-data-dir=" + profileDir,
                                           "--remote-debugging-pipe",
                                           "about:blank"};
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, kBinary, &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(commands[0]);
    ::close(answers[1]);
    toBrowser_ = commands[1];
    fromBrowser_ = answers[0];
}

ChromiumPipe::~ChromiumPipe()
{
    if (toBrowser_ >= 0)
        ::close(toBrowser_);
    if (fromBrowser_ >= 0)
        ::close(fromBrowser_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<nlohmann::json> ChromiumPipe::readMessage(double timeout)
{
    const double end = now() + timeout;
    for (;;) {
        const auto zero = buffer_.find('\0');
        if (zero != std::string::npos) {
            auto message = nlohmann::json::parse(buffer_.substr(0, zero), nullptr, false);
            buffer_.erase(0, zero + 1);
            if (message.is_discarded())
                return std::nullopt;
            return message;
        }
        const double left = end - now();
        if (left <= 0)
            return std::nullopt;
        pollfd p{fromBrowser_, POLLIN, 0};
        if (::poll(&p, 1, int(left * 1000) + 1) <= 0)
            continue;
        char chunk[65536];
        const ssize_t n = ::read(fromBrowser_, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, std::size_t(n));
    }
}

std::optional<nlohmann::json> ChromiumPipe::call(const std::string& method, nlohmann::json params,
                                                 const std::string& session)
{
    const int id = nextId_++;
    nlohmann::json message = {{"id", id},
                              {"method", method},
                              {"params", params.is_null() ? nlohmann::json::object() : params}};
    if (!session.empty())
        message["sessionId"] = session;
    const std::string text = message.dump() + std::string(1, '\0');
    if (::write(toBrowser_, text.data(), text.size()) != ssize_t(text.size()))
        return std::nullopt;
    const double end = now() + kCallTimeout;
    while (now() < end) {
        auto answer = readMessage(end - now());
        if (!answer)
            return std::nullopt;
        if (answer->contains("id") && (*answer)["id"] == id) {
            if (answer->contains("error"))
                return std::nullopt;
            return (*answer)["result"];
        }
        events_.push_back(std::move(*answer));
    }
    return std::nullopt;
}

std::optional<nlohmann::json>
ChromiumPipe::waitForEvent(const std::string& method,
                           const std::function<bool(const nlohmann::json&)>& accept, double timeout)
{
    const auto matches = [&](const nlohmann::json& e) {
        return e.value("method", "") == method &&
               accept(e.value("params", nlohmann::json::object()));
    };
    for (auto it = events_.begin(); it != events_.end(); ++it)
        if (matches(*it)) {
            auto found = *it;
            events_.erase(it);
            return found;
        }
    const double end = now() + timeout;
    while (now() < end) {
        auto message = readMessage(end - now());
        if (!message)
            return std::nullopt;
        if (matches(*message))
            return message;
        events_.push_back(std::move(*message));
    }
    return std::nullopt;
}

} // namespace kestran
