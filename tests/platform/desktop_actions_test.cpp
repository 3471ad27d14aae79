#include "platform/desktop/desktop_actions.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace kestran;

namespace {

// Opening a file tells what xdg-open says, not only that it could be started: the tab shows an
// error where nothing can show the folder (openbox or i3 without a file manager).
TEST(DesktopActions, OpeningAFileTellsWhatTheOpenerSaid)
{
    const struct {
        const char* name;
        const char* script; // none: no xdg-open at all
        bool opened;
    } cases[] = {
        {"shown", "#!/bin/sh\n[ \"$1\" = \"$EXPECTED\" ] || exit 9\nexit 0\n", true},
        {"no application", "#!/bin/sh\necho 'no method available' >&2\nexit 3\n", false},
        {"no opener", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string bin = dir.file("bin");
        std::filesystem::create_directories(bin);
        if (c.script) {
            std::ofstream(bin + "/xdg-open") << c.script;
            std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        }
        ScopedEnv env;
        env.set("PATH", bin);
        env.set("EXPECTED", dir.file("autostart folder"));
        std::optional<bool> opened;
        makeQtDesktopActions()->openFile(dir.file("autostart folder"), [&](bool o) { opened = o; });
        QElapsedTimer waited;
        waited.start();
        while (!opened && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, c.opened);
    }
}

} // namespace
