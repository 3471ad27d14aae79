#pragma once

#include "apkserver/apk_server.h"
#include "app/app_settings.h"
#include "app/desktop_shortcut.h"
#include "app/kept_items.h"
#include "app/keychain_calls.h"
#include "app/log.h"
#include "app/ui/coordinator_engine.h"
#include "base/made.h"
#include "face/camera.h"
#include "face/enrollment.h"
#include "face/face_engine.h"
#include "face/face_scan.h"
#include "hud/animation_player.h"
#include "hud/lock_screen_hud.h"
#include "hud/qt_hud_panels.h"
#include "phone/phone_link.h"
#include "platform/auth/password_check.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/login_item.h"
#include "platform/keychain/secret_service_watch.h"
#include "platform/keychain/secret_store.h"
#include "platform/loop/serial_queue.h"
#include "program/backends.h"
#include "settingsui/android_flow.h"
#include "settingsui/face_tab.h"
#include "settingsui/focus_ring.h"
#include "settingsui/log_tab.h"
#include "settingsui/overview_tab.h"
#include "settingsui/phone_tab.h"
#include "settingsui/search_tab.h"
#include "unlock/coordinator.h"
#include "unlock/lock_monitor.h"
#include "wiring/camera_face_scanner.h"
#include "wiring/coordinator_adapters.h"
#include "wiring/password_typing.h"
#include "wiring/phone_link_proofs.h"

#include <array>
#include <optional>

namespace kestran {

// The running program: every long-lived object it owns, made in the order of the members below
// on the backends it is given, and destroyed in reverse before the application object. Made on
// the main thread once the settings may be read.
//
// Its end has one rule, whichever way the program ends (the main loop's end, a signal, the
// self-test): every queue is stopped, and what it still holds has run, before anything its tasks
// use is destroyed. The tasks of a queue use members made before and after it, so the destructor
// stops them all before any member goes (stop() does the same within a time limit), in the order
// of endOrder(); a task posted to a queue that stopped is dropped.
class Kestran {
public:
    // Where the settings and the log are kept: in the user's files, or (a self-test) the settings
    // read and never written, the log in memory only and nothing left behind cleared.
    enum class Files { user, untouched };

    explicit Kestran(const Backends& backends, Files files = Files::user);
    ~Kestran();
    Kestran(const Kestran&) = delete;
    Kestran& operator=(const Kestran&) = delete;

    MainQueue& main() { return backends_.main; }
    UserDefaults& defaults() { return defaults_; }
    AppSettings& settings() { return settings_; }
    DesktopShortcut& shortcut() { return shortcut_; }
    AttemptEngine& engine() { return engine_; }

    // Main thread, once the event loop has ended and the windows are gone: ends the work of the
    // program in the order of its end and waits for it. False when some work did not end in time
    // (a keyring or an X server that does not answer, a model file that never ends): then the
    // process has to end at once (std::_Exit), since its exit would wait on that work.
    bool stop();
    // What of that a signal handler may do at once, before the loop ends: the password entry
    // stops before its next key. Nothing before the program is made.
    static void stopAtOnce();

private:
    // Steps of the start that fall between the members below, each done by its constructor.
    struct LanguageChosen {
        explicit LanguageChosen(const UserDefaults& defaults);
    };
    struct TemporariesCleared {
        TemporariesCleared(Files files, const UserDefaults& defaults, const LoginItem& loginItem,
                           const DesktopShortcut& shortcut);
    };

    // Follows the keyring for the kept items and the phone link; none when nothing is watched.
    std::unique_ptr<SecretServiceWatch> watchKeyring();
    // What brings new work ends first: the password entry stops before its next key (waiting at
    // most `entryWait` seconds when given), and the camera stops capturing. False when the entry
    // did not end in time.
    bool endNewWork(std::optional<double> entryWait);
    // The queues in the order they end, each before those its tasks post to: the camera's frames
    // go to the scans and the enrollments, and every queue logs.
    std::array<SerialQueue*, 6> endOrder();

    Backends backends_;
    // What the code at the top looks up of the platform.
    Made<Clock> madeClock_{backends_.clock};
    Made<MainQueue> madeMain_{backends_.main};
    Made<DesktopShell> madeShell_{backends_.shell};
    Made<DesktopActions> madeDesktop_{backends_.desktop};
    // Read first: the language and every setting come from it.
    UserDefaults defaults_;
    Made<UserDefaults> madeDefaults_{defaults_};
    // Nothing may be shown or logged before it is chosen.
    LanguageChosen language_{defaults_};
    // Its thread writes the log's lines to the file; it ends last.
    SerialQueue logQueue_{"kestran.log"};
    Log log_;
    Made<Log> madeLog_{log_};
    // The other files the program writes: what an earlier run left of them is cleared below.
    LoginItem loginItem_;
    Made<LoginItem> madeLoginItem_{loginItem_};
    DesktopShortcut shortcut_;
    Made<DesktopShortcut> madeShortcut_{shortcut_};
    // What writes killed at an earlier run left behind goes before anything is written: the
    // settings below write the computer's id at their first start.
    TemporariesCleared cleared_;
    AppSettings settings_;
    Made<AppSettings> madeSettings_{settings_};
    // Found by the keychain's functions on every thread that asks it: the queues below.
    Made<SecretStore> madeSecrets_{backends_.secrets};
    Made<PasswordCheck> madePasswordCheck_{backends_.passwordCheck};
    // Before everything that asks the keyring.
    SerialQueue keyringQueue_{"kestran.keyring"};
    KeychainCalls keychainCalls_;
    Made<KeychainCalls> madeKeychainCalls_{keychainCalls_};
    // What is known of the password and the face profile items; asked only through the calls.
    KeptItems keptItems_{keychainCalls_};
    Made<KeptItems> madeKeptItems_{keptItems_};
    // Before the first keychain call (the phone link's, at its start), so that a keyring that
    // comes or changes later is followed.
    std::unique_ptr<SecretServiceWatch> keyringWatch_;
    // The camera's thread analyses frames with it; it holds the face networks that the scans'
    // queue loads.
    DlibFaceEngine analysis_;
    Made<FaceEngine> madeAnalysis_{analysis_.engine()};
    Made<FaceModels> madeModels_{analysis_.models()};
    // The face scans and the enrollments take its frames on their queues.
    SerialQueue cameraQueue_{"kestran.camera"};
    Camera camera_;
    Made<Camera> madeCamera_{camera_};
    // Its queue starts by reading the face models (the preload).
    SerialQueue scanQueue_{"kestran.facescan"};
    FaceScanContext scans_;
    Made<FaceScanContext> madeScans_{scans_};
    SerialQueue enrollQueue_{"kestran.enroll"};
    EnrollmentContext enrollments_;
    Made<EnrollmentContext> madeEnrollments_{enrollments_};
    // Its thread logs; it ends at once when the server goes, a download in progress too.
    ApkServer server_;
    Made<ApkServer> madeServer_{server_};
    // Its Bluetooth objects hold D-Bus connections: they go before the application object.
    PhoneLink link_;
    Made<PhoneLink> madeLink_{link_};
    // Before the attempts that type through it; its queue's tasks use the lock monitor below.
    PasswordTyping typing_;
    Made<Unlocker> madeUnlocker_{typing_.unlocker()};
    // The panel windows go before the application object: nothing is left to the process's exit.
    QtHudPanels panels_;
    LockScreenHUD hud_;
    Made<LockScreenHUD> madeHud_{hud_};
    AnimationPlayer player_;
    Made<AnimationPlayer> madePlayer_{player_};
    // What the coordinator reaches its proofs and displays through; each before its user.
    LockMonitor monitor_;
    MonitorLockWatch lock_{monitor_};
    UnlockerEntry entry_{typing_.unlocker(), monitor_};
    StoredKeychainItems keychain_{keychainCalls_};
    CameraFaceScanner face_;
    PhoneLinkProofs phones_{link_};
    DesktopSounds sound_{backends_.sound};
    // Ends a scan of an attempt under way when it goes.
    Coordinator coordinator_;
    Made<Coordinator> madeCoordinator_{coordinator_};
    // What the tray drives.
    CoordinatorEngine engine_{coordinator_};
    // What the settings window's tabs work with; the window is gone before any of it.
    AndroidFlow androidFlow_;
    Made<AndroidFlow> madeAndroidFlow_{androidFlow_};
    OverviewTabServices overviewTab_;
    Made<OverviewTabServices> madeOverviewTab_{overviewTab_};
    FaceTabServices faceTab_;
    Made<FaceTabServices> madeFaceTab_{faceTab_};
    PhoneTabServices phoneTab_;
    Made<PhoneTabServices> madePhoneTab_{phoneTab_};
    // Reads the log file for an export.
    SerialQueue logExportQueue_{"kestran.logexport"};
    LogTabServices logTab_;
    Made<LogTabServices> madeLogTab_{logTab_};
    // Whether the window's controls show their focus ring: the keyboard of the whole application.
    KeyboardWatch keyboard_;
    Made<KeyboardWatch> madeKeyboard_{keyboard_};
    SearchTabServices searchTab_{backends_.main, backends_.onBattery};
    Made<SearchTabServices> madeSearchTab_{searchTab_};
};

} // namespace kestran
