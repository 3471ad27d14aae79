// Where the application's threads and queues are made and stopped, in one order.
#include "wiring/quit_order.h"

#include "apkserver/apk_server.h"
#include "app/keychain_calls.h"
#include "app/log.h"
#include "face/camera.h"
#include "face/enrollment.h"
#include "face/face_engine.h"
#include "face/face_scan.h"
#include "platform/loop/drained.h"
#include "unlock/unlocker.h"
#include "wiring/unlocker_wiring.h"

namespace kestran {

namespace {

// How long quitting waits for a queue whose work may not end soon.
constexpr double kQuitWait = 0.2;
// An entry ends at its next key, one round trip to the X server, and then puts the keyboard
// back: on a busy machine that may take a while, and giving up would leave Caps Lock off.
constexpr double kEntryWait = 5.0;

} // namespace

void makeSharedWorkers()
{
    // Everything below logs.
    Log::shared();
    // The password store, the face profile and the paired phones ask the keyring on it.
    KeychainCalls::shared();
    // The camera's thread analyses frames with it.
    FaceEngine::shared();
    // The face scans and the enrollments take its frames on their queues.
    Camera::shared();
    // Starts reading the face models on the scans' queue.
    FaceScanContext::shared();
    EnrollmentContext::shared();
    // Its thread logs; it ends at once when the server goes, a download in progress too.
    ApkServer::shared();
    // The entry reads the password through the keyring and logs; it goes first.
    Unlocker::shared();
}

void stopSharedWorkersAtOnce()
{
    stopPasswordEntryAtOnce();
}

bool stopSharedWorkers()
{
    // First, while everything it uses is there: an entry stops at its next key and puts Caps
    // Lock, Num Lock and the layout group back.
    bool ended = stopPasswordEntry(kEntryWait);
    // The enrollments went with their windows (a face scan of an attempt goes with the
    // coordinator, at exit); what was queued (the preload still reading the models, say) runs
    // out.
    ended = drained(FaceScanContext::shared().queue, kQuitWait) && ended;
    ended = drained(EnrollmentContext::shared().queue, kQuitWait) && ended;
    // A keyring write still waiting, or a call to a keyring that does not answer.
    ended = KeychainCalls::shared().workerDrained(kQuitWait) && ended;
    // Last, so that every line above is in the file.
    Log::flush(kQuitWait);
    return ended;
}

} // namespace kestran
