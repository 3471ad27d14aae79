#include "platform/loop/app_process.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kestran {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe the handler tells the loop through.
int signalPipe = -1;
void (*signalledAtOnce)() = nullptr;

extern "C" void noteQuitSignal(int number)
{
    const int saved = errno;
    signalledAtOnce();
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a signal that ends the loop.
    [[maybe_unused]] const auto written = write(signalPipe, &byte, 1);
    errno = saved;
}

const char* signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "?";
}

} // namespace

void keepOutOfCoreDumps()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void quitOnTerminationSignals(void (*atOnce)(), std::function<void(const char* name)> received)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalPipe = ends[1];
    signalledAtOnce = atOnce;
    auto* notifier =
        new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [read = ends[0], received = std::move(received)] {
                         unsigned char byte = 0;
                         if (::read(read, &byte, 1) != 1)
                             return;
                         received(signalName(byte));
                         QCoreApplication::quit();
                     });
    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kQuitSignals)
        sigaction(number, &action, nullptr);
}

} // namespace kestran
