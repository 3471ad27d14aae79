#pragma once

#include "app/app_settings.h"
#include "app/log.h"
#include "platform/defaults/user_defaults.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"

namespace kestran {

// Virtual time, with the application's settings and log kept in a folder of the test's own.
struct AppWorld {
    ManualLoop loop;
    ManualExecutor logFiles;
    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    Log log{dir.file("KESTRAN.log"), loop, loop, logFiles};
};

} // namespace kestran
