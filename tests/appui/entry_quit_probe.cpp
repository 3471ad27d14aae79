// The application's quit, as the program runs it, with the program's signals, core-dump guard and
// quit order, while a part of it is at work:
//   entry     the shared password entry on the session, key input and display of the
//             environment, typing the password read from the standard input (which stands in the
//             keyring): "typing" once a lock screen of this session holds the keyboard;
//   android   the Android server, serving its package: "serving <url>" (or "no server <why>");
//   keyring   a write on the keyring's worker: "writing" as it begins.
// It quits as the program does on SIGTERM, and as the Quit menu item does on SIGUSR1.
// Usage: entry_quit_probe [entry|android|keyring] < password
#include "apkserver/apk_server.h"
#include "app/keychain_calls.h"
#include "app/l10n.h"
#include "app/log.h"
#include "app/password_store.h"
#include "fake_keychain.h"
#include "platform/loop/app_process.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/session/session.h"
#include "program/backends.h"
#include "program/kestran.h"
#include "scoped_install.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"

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

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    keepOutOfCoreDumps();
    QApplication app(argc, argv);
    Lang::use("ru");
    quitOnTerminationSignals(&Kestran::stopAtOnce, [](const char* name) {
        Log::write(L("KESTRAN завершает работу: получен %@", name));
    });
    // What the Quit menu item is connected to.
    if (pipe(menuPipe) != 0)
        return 1;
    QSocketNotifier menu(menuPipe[0], QSocketNotifier::Read);
    QObject::connect(&menu, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    std::signal(SIGUSR1, quitFromMenu);

    const std::string mode = argc > 1 ? argv[1] : "entry";
    std::optional<FakeKeychain> keyring;
    std::optional<ScopedInstall<SecretStore>> installed;
    if (mode == "entry") {
        keyring.emplace();
        installed.emplace(*keyring);
        std::string password;
        std::getline(std::cin, password);
        keyring->put(PasswordStore::service, Keychain::account(), bytesOf(password));
        wipe(password);
    }

    Kestran kestran(Backends::system());
    LockMonitor monitor(Session::shared(), MainQueue::shared(), Clock::system());
    QTimer poll;
    if (mode == "entry") {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            Session& session = Session::shared();
            if (!session.screenIsLocked() || !session.lockScreenConfirmed())
                return;
            poll.stop();
            say("typing");
            Unlocker::shared().unlock(monitor, [](const std::optional<EntryFailure>& failure) {
                say("done " + (failure ? failure->text : std::string()));
            });
        });
        poll.start(20);
    } else if (mode == "android") {
        ApkServer& server = ApkServer::shared();
        server.start();
        if (server.error.get())
            say("no server " + *server.error.get());
        server.url.changed.connect([](const std::optional<std::string>& url) {
            if (url)
                say("serving " + *url);
        });
    } else if (mode == "keyring") {
        KeychainCalls::shared().run([] {
            say("writing");
            Keychain::set(PasswordStore::service, bytesOf("a password"), PasswordStore::label);
        });
    }

    const int status = app.exec();
    if (!kestran.stop())
        std::_Exit(status);
    return status;
}
