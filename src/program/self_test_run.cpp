#include "program/self_test_run.h"

#include "app/l10n.h"
#include "app/ui/theme_qt.h"
#include "platform/loop/executor.h"
#include "program/kestran.h"
#include "program/system_backends.h"
#include "selftest/empty_keychain.h"
#include "selftest/selftest.h"

#include <cstdio>
#include <cstdlib>

namespace kestran {

void runSelfTest(const std::string& directory)
{
    // The owner's keychain is never asked: this one holds nothing and answers at once, since the
    // run draws without turning the main loop.
    EmptyKeychain keychain;
    ImmediateExecutor atOnce;
    SystemBackends system;
    // The overview and the animation tab show the program's own coordinator and player.
    Kestran kestran(system.backends(keychain, atOnce), Kestran::Files::untouched);
    const QtTheme theme;
    std::printf("%s\n", L("Самопроверка KESTRAN (без камеры и Bluetooth):").c_str());
    std::fflush(stdout);
    selfTest(directory);
    std::fflush(stdout);
    // As at the end of a run: the preload may still read the face models, for ever on a model
    // file that never ends.
    if (!kestran.stop())
        std::_Exit(0);
}

} // namespace kestran
