#include "app/l10n.h"
#include "app/log.h"
#include "app/ui/app_delegate.h"
#include "app/ui/launch_arguments.h"
#include "app/ui/single_instance.h"
#include "app/ui/theme_qt.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/instance_socket.h"
#include "platform/loop/app_process.h"
#include "platform/loop/pool_threads.h"
#include "program/kestran.h"
#include "program/self_test_run.h"
#include "program/system_backends.h"
#include "settingsui/settings_view.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <openssl/crypto.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kestran;

int main(int argc, char** argv)
{
    // Before the password can be read: a crash writes no core that holds it.
    keepOutOfCoreDumps();
    // A write past the file-size limit (ulimit -f) then fails as on a full disk, instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // OpenSSL sets itself up at its first use. Done there by a queue's thread (the face queue
    // checking the model files at start), it would leave that thread's error state unfreed.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    if (auto directory = selfTestDirectory(std::vector<std::string>(argv, argv + argc))) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        runSelfTest(*directory);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // A later launch hands over before it reads or writes any setting.
    AppDelegate* running = nullptr;
    std::unique_ptr<SingleInstance> instance;
    auto claim = SingleInstance::Claim::unguarded;
    if (auto socket = instanceSocketPath()) {
        instance = std::make_unique<SingleInstance>(QString::fromStdString(*socket));
        claim = instance->claim([&running] {
            if (running)
                running->reopen();
        });
        if (claim == SingleInstance::Claim::another)
            return 0;
        if (claim == SingleInstance::Claim::unreachable) {
            // Said in the user's language, read without touching the settings file.
            const UserDefaults stored(UserDefaults::defaultPath(), UserDefaults::Access::readOnly);
            Lang::use(stored.stringForKey("language").value_or("en"));
            std::fprintf(
                stderr, "%s\n",
                L("KESTRAN уже запущен, но не отвечает: окно настроек не открыто").c_str());
            return 1;
        }
    }

    keepQtPoolThreads();
    // The session ending or a kill ends the loop as the Quit menu item does, so that an entry
    // stops and puts the keyboard back. Said on the loop, once the program is made.
    quitOnTerminationSignals(&Kestran::stopAtOnce, [](const char* name) {
        Log::write(L("KESTRAN завершает работу: получен %@", name));
    });

    // They read no setting and log nothing. The program chooses the language first, then clears
    // what writes killed at an earlier run left behind, before it writes anything, and watches the
    // keyring before its first call.
    SystemBackends system;
    Kestran kestran(system.backends());

    const QtTheme theme;
    std::optional<AppDelegate> delegate;
    delegate.emplace(AppDelegate::Services{
        .settings = kestran.settings(),
        .defaults = kestran.defaults(),
        .shortcut = kestran.shortcut(),
        .engine = kestran.engine(),
        .main = kestran.main(),
        .log = &Log::write,
        .trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable,
        .makeSettingsView = [&kestran] { return new SettingsView(kestran.settings()); },
    });
    running = &*delegate;

    if (claim != SingleInstance::Claim::first)
        Log::write(
            L("Второй запуск не сможет открыть настройки: сокет для повторного запуска не создан"));

    kestran.main().post([&delegate] { delegate->applicationDidFinishLaunching(); });
    const int status = app.exec();
    // The windows go first, with the enrollment, the camera preview and the Android sheet they
    // hold; then the work of the program stops, the password entry first.
    running = nullptr;
    delegate.reset();
    // The exit joins every queue's thread. Work that may not end soon (the preload still reading
    // the face models, or stuck on a file; a call to a keyring that does not answer) would hold
    // it: then the process ends at once, once its log is written.
    if (!kestran.stop())
        std::_Exit(status);
    return status;
}
