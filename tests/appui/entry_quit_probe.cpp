// The application's password entry and its quit, as the program runs them: the shared entry on
// the session, key input and display of the environment, with the program's signals, core-dump
// guard and quit order. The password, read from the standard input, stands in the keyring.
// Once a lock screen of this session holds the keyboard it prints "typing" and types into it;
// it quits as the program does on SIGTERM, and as the Quit menu item does on SIGUSR1.
// Usage: entry_quit_probe < password
#include "app/l10n.h"
#include "app/log.h"
#include "app/password_store.h"
#include "fake_keychain.h"
#include "platform/loop/app_process.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/session/session.h"
#include "scoped_install.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"
#include "wiring/quit_order.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

using namespace kestran;

namespace {

int menuPipe[2];

extern "C" void quitFromMenu(int)
{
    [[maybe_unused]] const auto written = write(menuPipe[1], "q", 1);
}

} // namespace

int main(int argc, char** argv)
{
    keepOutOfCoreDumps();
    QApplication app(argc, argv);
    Lang::use("ru");
    quitOnTerminationSignals(&stopSharedWorkersAtOnce, [](const char* name) {
        Log::write(L("KESTRAN завершает работу: получен %@", name));
    });
    // What the Quit menu item is connected to.
    if (pipe(menuPipe) != 0)
        return 1;
    QSocketNotifier menu(menuPipe[0], QSocketNotifier::Read);
    QObject::connect(&menu, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    std::signal(SIGUSR1, quitFromMenu);

    FakeKeychain keyring;
    ScopedInstall<SecretStore> installed(keyring);
    std::string password;
    std::getline(std::cin, password);
    keyring.put(PasswordStore::service, Keychain::account(), bytesOf(password));
    wipe(password);

    makeSharedWorkers();
    LockMonitor monitor(Session::shared(), MainQueue::shared(), Clock::system());
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        Session& session = Session::shared();
        if (!session.screenIsLocked() || !session.lockScreenConfirmed())
            return;
        poll.stop();
        std::printf("typing\n");
        std::fflush(stdout);
        Unlocker::shared().unlock(monitor, [](const std::optional<EntryFailure>& failure) {
            std::printf("done %s\n", failure ? failure->text.c_str() : "");
            std::fflush(stdout);
        });
    });
    poll.start(20);

    const int status = app.exec();
    if (!stopSharedWorkers())
        std::_Exit(status);
    return status;
}
