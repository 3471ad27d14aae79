// The application's quit, as the program runs it, with the program's signals, core-dump guard and
// quit order, while a part of it is at work:
//   entry     the shared password entry on the session, key input and display of the
//             environment, typing the password read from the standard input (which stands in the
//             keyring): "typing" once a lock screen of this session holds the keyboard;
//   android   the Android server, serving its package: "serving <url>" (or "no server <why>");
//   keyring   a write on the keyring's worker: "writing" as it begins;
//   scan      a face scan against a stored profile, on a camera that shows no face: "scanning"
//             once its frames come;
//   enroll    an enrollment on that camera: "enrolling" once its frames come.
// It quits as the program does on SIGTERM, and as the Quit menu item does on SIGUSR1.
// Usage: entry_quit_probe [entry|android|keyring|scan|enroll] < password
#include "apkserver/apk_server.h"
#include "app/app_settings.h"
#include "app/keychain_calls.h"
#include "app/l10n.h"
#include "app/log.h"
#include "app/password_store.h"
#include "face/enrollment.h"
#include "face/face_profile.h"
#include "face/face_scan.h"
#include "fake_camera.h"
#include "fake_keychain.h"
#include "platform/loop/app_process.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/session/session.h"
#include "platform/vision/feature_print.h"
#include "program/kestran.h"
#include "program/system_backends.h"
#include "scoped_install.h"
#include "test_backends.h"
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

// A profile that a scan runs against, with or without the face networks: one appearance with a
// print of each kind and a unit embedding.
FaceProfile storedFace()
{
    FaceProfile::Appearance appearance;
    appearance.name = "Основной";
    for (const auto extractor : {FeaturePrint::kLbpGrid, FeaturePrint::kFaceDescriptor}) {
        FeaturePrint print;
        print.extractor = extractor;
        print.values = {0.5f};
        appearance.prints.push_back(print.archive());
    }
    std::vector<float> unit(128, 0.0f);
    unit[0] = 1.0f;
    appearance.embeddings = std::vector<std::vector<float>>{unit};
    appearance.created = 1.7e9;
    FaceProfile profile;
    profile.appearances = {std::move(appearance)};
    profile.printThreshold = 0.5f;
    return profile;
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
    const bool face = mode == "scan" || mode == "enroll";
    std::optional<FakeKeychain> keyring;
    std::optional<ScopedInstall<SecretStore>> installed;
    if (mode == "entry" || face) {
        keyring.emplace();
        installed.emplace(*keyring);
    }
    if (mode == "entry") {
        std::string password;
        std::getline(std::cin, password);
        keyring->put(PasswordStore::service, Keychain::account(), bytesOf(password));
        wipe(password);
    }
    if (mode == "scan" && !storedFace().save())
        return 1;

    // The program on the system's backends, with a camera that shows a grey picture.
    FakeCameraDevice camera;
    SystemBackends platform;
    const Backends system = platform.backends();
    Kestran kestran(face ? withCamera(system, camera) : system);
    QTimer frames;
    bool told = false;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        camera.deliver(solidFrame());
        if (camera.starts > 0 && !told) {
            told = true;
            say(mode == "scan" ? "scanning" : "enrolling");
        }
    });
    std::unique_ptr<FaceScan> scan;
    std::optional<Enrollment> enrollment;
    LockMonitor monitor(system.session, system.main, system.clock);
    QTimer poll;
    if (mode == "entry") {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            Session& session = system.session;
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
    } else if (mode == "scan") {
        scan = FaceScan::create(FaceScanContext::shared(), AppSettings::shared(),
                                [](const FaceScan::Outcome&) { say("scan ended"); });
        if (!scan)
            return 1;
        scan->start(600);
        frames.start(30);
    } else if (mode == "enroll") {
        enrollment.emplace(EnrollmentContext::shared());
        enrollment->start("Основной");
        frames.start(30);
    } else if (mode == "keyring") {
        KeychainCalls::shared().run([] {
            say("writing");
            Keychain::set(PasswordStore::service, bytesOf("a password"), PasswordStore::label);
        });
    }

    const int status = app.exec();
    frames.stop();
    // An enrollment goes with its window, before the program stops; a scan goes with the
    // coordinator, after.
    enrollment.reset();
    if (!kestran.stop())
        std::_Exit(status);
    return status;
}
