#include "program/kestran.h"

#include "app/app_settings.h"
#include "app/keychain_calls.h"
#include "app/l10n.h"
#include "app/log.h"
#include "app/password_store.h"
#include "face/face_scan.h"
#include "face/model_preload.h"
#include "phone/near_probe.h"
#include "platform/desktop/desktop_actions.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/loop/drained.h"
#include "platform/paths/file_writer.h"

namespace kestran {

namespace {

// How long quitting waits for a queue whose work may not end soon.
constexpr double kQuitWait = 0.2;
// An entry ends at its next key, one round trip to the X server, and then puts the keyboard
// back: on a busy machine that may take a while, and giving up would leave Caps Lock off.
constexpr double kEntryWait = 5.0;

// The calls on the keyring's own worker, answered on the main queue, unless `atOnce` is given.
KeychainCalls keychainCalls(Executor* atOnce, SerialQueue& worker, MainQueue& main)
{
    return atOnce ? KeychainCalls(*atOnce, *atOnce) : KeychainCalls(worker, main);
}

} // namespace

Kestran::LanguageChosen::LanguageChosen(const UserDefaults& defaults)
{
    Lang::use(defaults.stringForKey("language").value_or("en"));
}

// A running write's temporary is locked, and left alone.
Kestran::TemporariesCleared::TemporariesCleared(Files files, const UserDefaults& defaults,
                                                const LoginItem& loginItem,
                                                const DesktopShortcut& shortcut)
{
    if (files == Files::untouched)
        return;
    for (const auto& written : {defaults.path(), loginItem.entryPath(), shortcut.url()})
        if (written)
            removeStaleTemporaries(*written);
}

Kestran::Kestran(const Backends& backends, Files files)
    : backends_(backends),
      defaults_(UserDefaults::defaultPath(), files == Files::user ? UserDefaults::Access::readWrite
                                                                  : UserDefaults::Access::readOnly),
      log_(files == Files::user ? Log::defaultPath() : std::nullopt, backends_.clock,
           backends_.main, logQueue_),
      loginItem_(LoginItem::defaultFolder(), backends_.shell.executablePath()),
      shortcut_(backends_.shell, [this](const std::string& line) { log_.add(line); }),
      cleared_(files, defaults_, loginItem_, shortcut_),
      settings_(defaults_, [this](const std::string& line) { log_.add(line); }),
      keychainCalls_(keychainCalls(backends_.keychainAtOnce, keyringQueue_, backends_.main)),
      keyringWatch_(watchKeyring()), analysis_(log_),
      camera_(backends_.camera, cameraQueue_, backends_.main, backends_.clock,
              [this](const std::string& line) { log_.add(line); }),
      scans_(FaceScanContext::application(backends_.main, scanQueue_, backends_.clock, log_,
                                          camera_, analysis_)),
      enrollments_{
          .main = backends_.main,
          .queue = enrollQueue_,
          .clock = backends_.clock,
          .log = log_,
          .camera = camera_,
          .analyzer = analysis_.engine(),
          .settings = settings_,
      },
      server_(ApkServer::application(backends_.main, backends_.clock)),
      link_(PhoneLink::Services{
          .clock = backends_.clock,
          .main = backends_.main,
          .keyring = keychainCalls_.worker(),
          .log = log_,
          .settings = settings_,
          .session = backends_.session,
          .makePeripheral = backends_.makePeripheral,
          .hostName = backends_.hostName,
          .makeProbe =
              [this] {
                  return std::make_unique<NearProbe>(backends_.clock, backends_.main, settings_,
                                                     defaults_, backends_.makeCentral);
              },
      }),
      typing_(backends_.clock, backends_.main, backends_.session, backends_.lockUI,
              backends_.keyInput, log_, [] { return PasswordStore::read(false); }),
      panels_(settings_, backends_.clock, backends_.motion),
      hud_({backends_.main, backends_.clock, settings_, log_, panels_, backends_.lift,
            &backends_.session}),
      player_(backends_.main, settings_, panels_),
      monitor_(backends_.session, backends_.main, backends_.clock), face_(scans_, settings_),
      coordinator_(CoordinatorServices{
          .clock = backends_.clock,
          .main = backends_.main,
          .log = log_,
          .settings = settings_,
          .lock = lock_,
          .entry = entry_,
          .keychain = keychain_,
          .face = face_,
          .phones = phones_,
          .display = hud_,
          .player = player_,
          .sound = sound_,
          .onBattery = backends_.onBattery,
      }),
      overviewTab_{
          .settings = settings_,
          .defaults = defaults_,
          .coordinator = coordinator_,
          .link = link_,
          .main = backends_.main,
          .clock = backends_.clock,
          .log = log_,
          .loginItem = loginItem_,
          .desktop = backends_.desktop,
          .accessibilityGranted = [this] { return typing_.unlocker().accessibilityGranted(); },
          .cameraState = [this] { return camera_.state(); },
          .requestCameraAccess =
              [this](std::function<void(bool)> done) { camera_.requestAccess(std::move(done)); },
      },
      faceTab_{
          .settings = settings_,
          .main = backends_.main,
          .log = log_,
          .enrollment = enrollments_,
          .scans = scans_,
          .panel = hud_,
          .requestCameraAccess =
              [this](std::function<void(bool)> done) { camera_.requestAccess(std::move(done)); },
          .preview = &camera_,
      },
      phoneTab_{
          .link = link_,
          .server = server_,
          .settings = settings_,
          .flow = androidFlow_,
          .main = backends_.main,
          .clock = backends_.clock,
      },
      logTab_{
          .log = log_,
          .main = backends_.main,
          .clock = backends_.clock,
          .files = logExportQueue_,
          .desktop = backends_.desktop,
      }
{
    // dlib's landmark model alone takes more than a second to read: read at start, off the main
    // thread. Frames, analysed on the camera's thread, wait for the analysis until it is ready.
    preloadModels(scans_);
}

Kestran::~Kestran()
{
    endNewWork(std::nullopt);
    for (SerialQueue* queue : endOrder())
        queue->stop();
}

bool Kestran::endNewWork(std::optional<double> entryWait)
{
    // First, while everything it uses is there: an entry stops at its next key and puts Caps
    // Lock, Num Lock and the layout group back.
    bool ended = true;
    if (entryWait)
        ended = typing_.stop(*entryWait);
    else
        typing_.end();
    // A scan's frames would keep its queues busy; what the camera still has queued is left.
    camera_.end();
    return ended;
}

std::array<SerialQueue*, 6> Kestran::endOrder()
{
    // The log's last, so that every line of the others is in the file.
    return {&cameraQueue_,  &scanQueue_,      &enrollQueue_,
            &keyringQueue_, &logExportQueue_, &logQueue_};
}

std::unique_ptr<SecretServiceWatch> Kestran::watchKeyring()
{
    if (!backends_.watchSecrets)
        return nullptr;
    return backends_.watchSecrets([this](SecretServiceEvent event) {
        keptItems_.follow(event);
        // Told from the main loop, which turns once the link stands; before it is made, or once
        // it went, there is nothing to tell it.
        if (PhoneLink* link = Made<PhoneLink>::find())
            link->follow(event);
    });
}

void Kestran::stopAtOnce()
{
    if (Unlocker* unlocker = Made<Unlocker>::find())
        unlocker->stop();
}

bool Kestran::stop()
{
    bool ended = endNewWork(kEntryWait);
    // The enrollments went with their windows (a face scan of an attempt goes with the
    // coordinator); what was queued runs out: the preload still reading the models, a keyring
    // write still waiting or a call to a keyring that does not answer, an export of the log.
    for (SerialQueue* queue : endOrder()) {
        const bool ran = drained(*queue, kQuitWait);
        // The log's lines get their time for a process that ends at once, but never make it end
        // so: its exit writes them all.
        if (queue != &logQueue_)
            ended = ran && ended;
    }
    return ended;
}

} // namespace kestran
