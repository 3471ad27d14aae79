#include "program/kestran.h"

#include "app/app_settings.h"
#include "app/keychain_calls.h"
#include "app/log.h"
#include "app/password_store.h"
#include "face/face_scan.h"
#include "face/model_preload.h"
#include "phone/near_probe.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/desktop_actions.h"
#include "platform/desktop/login_item.h"
#include "platform/loop/drained.h"

namespace kestran {

namespace {

// How long quitting waits for a queue whose work may not end soon.
constexpr double kQuitWait = 0.2;
// An entry ends at its next key, one round trip to the X server, and then puts the keyboard
// back: on a busy machine that may take a while, and giving up would leave Caps Lock off.
constexpr double kEntryWait = 5.0;

} // namespace

Kestran::Workers::Workers()
{
    // Everything below logs.
    Log::shared();
    // The password store, the face profile and the paired phones ask the keyring on it.
    KeychainCalls::shared();
}

Kestran::Kestran(const Backends& backends)
    : backends_(backends), analysis_(Log::shared()),
      camera_(backends_.camera, cameraQueue_, backends_.main, backends_.clock,
              [](const std::string& line) { Log::write(line); }),
      scans_(FaceScanContext::application(backends_.main, scanQueue_, backends_.clock,
                                          Log::shared(), camera_, analysis_)),
      enrollments_{
          .main = backends_.main,
          .queue = enrollQueue_,
          .clock = backends_.clock,
          .log = Log::shared(),
          .camera = camera_,
          .analyzer = analysis_.engine(),
          .settings = AppSettings::shared(),
      },
      server_(ApkServer::application(backends_.main, backends_.clock)),
      link_(PhoneLink::Services{
          .clock = backends_.clock,
          .main = backends_.main,
          .keyring = KeychainCalls::shared().worker(),
          .log = Log::shared(),
          .settings = AppSettings::shared(),
          .session = backends_.session,
          .makePeripheral = backends_.makePeripheral,
          .hostName = backends_.hostName,
          .makeProbe =
              [this] {
                  return std::make_unique<NearProbe>(
                      backends_.clock, backends_.main, AppSettings::shared(),
                      UserDefaults::standard(), backends_.makeCentral);
              },
      }),
      typing_(backends_.clock, backends_.main, backends_.session, backends_.lockUI,
              backends_.keyInput, Log::shared(), [] { return PasswordStore::read(false); }),
      panels_(AppSettings::shared(), backends_.clock, backends_.motion),
      hud_({backends_.main, backends_.clock, AppSettings::shared(), Log::shared(), panels_,
            backends_.lift}),
      player_(backends_.main, AppSettings::shared(), panels_),
      monitor_(backends_.session, backends_.main, backends_.clock),
      face_(scans_, AppSettings::shared()), coordinator_(CoordinatorServices{
                                                .clock = backends_.clock,
                                                .main = backends_.main,
                                                .log = Log::shared(),
                                                .settings = AppSettings::shared(),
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
          .settings = AppSettings::shared(),
          .defaults = UserDefaults::standard(),
          .coordinator = coordinator_,
          .link = link_,
          .main = backends_.main,
          .clock = backends_.clock,
          .log = Log::shared(),
          .loginItem = LoginItem::system(),
          .desktop = DesktopActions::system(),
          .accessibilityGranted = [this] { return typing_.unlocker().accessibilityGranted(); },
          .cameraState = [this] { return camera_.state(); },
          .requestCameraAccess =
              [this](std::function<void(bool)> done) { camera_.requestAccess(std::move(done)); },
      },
      faceTab_{
          .settings = AppSettings::shared(),
          .main = backends_.main,
          .log = Log::shared(),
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
          .settings = AppSettings::shared(),
          .flow = androidFlow_,
          .main = backends_.main,
          .clock = backends_.clock,
      }
{
    // dlib's landmark model alone takes more than a second to read: read at start, off the main
    // thread. Frames, analysed on the camera's thread, wait for the analysis until it is ready.
    preloadModels(scans_);
}

Kestran::~Kestran() = default;

void Kestran::stopAtOnce()
{
    if (Unlocker* unlocker = Made<Unlocker>::find())
        unlocker->stop();
}

bool Kestran::stop()
{
    // First, while everything it uses is there: an entry stops at its next key and puts Caps
    // Lock, Num Lock and the layout group back.
    bool ended = typing_.stop(kEntryWait);
    // The enrollments went with their windows (a face scan of an attempt goes with the
    // coordinator); what was queued (the preload still reading the models, say) runs out.
    ended = drained(scanQueue_, kQuitWait) && ended;
    ended = drained(enrollQueue_, kQuitWait) && ended;
    // A keyring write still waiting, or a call to a keyring that does not answer.
    ended = KeychainCalls::shared().workerDrained(kQuitWait) && ended;
    // Last, so that every line above is in the file.
    Log::flush(kQuitWait);
    return ended;
}

} // namespace kestran
