#include "unlock_run.h"

#include "app/log.h"
#include "base/bytes.h"
#include "fake_session.h"
#include "manual_loop.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"

namespace kestran {

std::optional<std::string> unlockOnce(Session& session, KeyInput& input,
                                      const std::string& password)
{
    ManualLoop loop;
    ManualExecutor typing;
    ManualExecutor logFiles;
    FakeLockUI lockUI;
    LockMonitor monitor(session, loop, loop);
    Log log(std::nullopt, loop, loop, logFiles);
    Unlocker unlocker({loop, loop, typing, session, lockUI, input,
                       [&](double seconds) { loop.stall(seconds); }, log,
                       [&] { return KCResult::ok(bytesOf(password)); }});
    std::optional<std::string> result = "not finished";
    unlocker.unlock(monitor, [&](std::optional<EntryFailure> failure) {
        result = failure ? std::optional(failure->text) : std::nullopt;
    });
    typing.runAll();
    loop.runUntilIdle();
    return result;
}

} // namespace kestran
