#include "program/self_test_run.h"

#include "app/l10n.h"
#include "app/ui/theme_qt.h"
#include "program/kestran.h"
#include "program/system_backends.h"
#include "selftest/selftest.h"
#include "selftest/selftest_sandbox.h"

#include <cstdio>

namespace kestran {

void runSelfTest(const std::string& directory)
{
    // Before the keyring is first asked. The objects made at their first use during the run live
    // until the process ends, and so does this.
    static SelfTestSandbox sandbox;
    SystemBackends system;
    // The overview and the animation tab show the program's own coordinator and player.
    const Kestran kestran(system.backends(), Kestran::Files::untouched);
    const QtTheme theme;
    std::printf("%s\n", L("Самопроверка KESTRAN (без камеры и Bluetooth):").c_str());
    std::fflush(stdout);
    selfTest(directory);
    std::fflush(stdout);
}

} // namespace kestran
