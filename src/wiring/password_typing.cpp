#include "wiring/password_typing.h"

#include "platform/loop/drained.h"

#include <chrono>
#include <thread>

namespace kestran {

PasswordTyping::PasswordTyping(Clock& clock, MainQueue& main, Session& session, LockUI& lockUI,
                               KeyInput& input, Log& log, std::function<KCResult()> readPassword)
    : unlocker_(UnlockerServices{clock, main, typing_, session, lockUI, input,
                                 [](double seconds) {
                                     std::this_thread::sleep_for(
                                         std::chrono::duration<double>(seconds));
                                 },
                                 log, std::move(readPassword)})
{}

PasswordTyping::~PasswordTyping()
{
    end();
}

void PasswordTyping::end()
{
    unlocker_.stop();
    typing_.stop();
}

bool PasswordTyping::stop(double seconds)
{
    unlocker_.stop();
    if (!drained(typing_, seconds))
        return false;
    typing_.stop();
    return true;
}

} // namespace kestran
