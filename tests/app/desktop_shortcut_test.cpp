#include "app/desktop_shortcut.h"
#include "platform/desktop/desktop_shell.h"
#include "support/fake_desktop_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace kestran {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text)
{
    std::ofstream(p) << text;
}

class DesktopShortcutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("kestran-shortcut-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "Desktop");
        shell.folder = (root / "Desktop").string();
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path launcher() const { return fs::path(*shell.folder) / "KESTRAN.desktop"; }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(*shell.folder))
            names.push_back(e.path().filename().string());
        return names;
    }

    fs::path root;
    FakeDesktopShell shell;
    std::vector<std::string> logged;
    DesktopShortcut shortcut{shell, [this](const std::string& line) { logged.push_back(line); }};
};

TEST_F(DesktopShortcutTest, CreateTwiceRebuildsOurLauncher)
{
    EXPECT_FALSE(shortcut.exists());
    EXPECT_EQ(shortcut.create(), std::nullopt);
    EXPECT_EQ(shortcut.create(), std::nullopt);

    EXPECT_TRUE(shortcut.exists());
    EXPECT_EQ(entries(), std::vector<std::string>{"KESTRAN.desktop"}); // no temporary left behind
    EXPECT_EQ(readFile(launcher()), "[Desktop Entry]\n"
                                    "Type=Application\n"
                                    "Version=1.0\n"
                                    "Name=KESTRAN\n"
                                    "Exec=\"/opt/KESTRAN app/kestran\"\n"
                                    "Icon=/opt/kestran/kestran.svg\n"
                                    "Terminal=false\n"
                                    "X-Kestran-Shortcut=true\n");
    EXPECT_EQ(fs::status(launcher()).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(shell.trusted, std::vector<std::string>(2, launcher().string()));
    EXPECT_EQ(logged, std::vector<std::string>(2, "ЯРЛЫК: создан на рабочем столе"));
}

TEST_F(DesktopShortcutTest, ForeignLauncherIsLeftAlone)
{
    writeFile(launcher(), "[Desktop Entry]\nName=Other\nExec=other\n");

    EXPECT_FALSE(shortcut.exists());
    EXPECT_EQ(shortcut.create(), "На рабочем столе уже есть «KESTRAN.desktop» — не трогаю");
    shortcut.remove();

    EXPECT_EQ(readFile(launcher()), "[Desktop Entry]\nName=Other\nExec=other\n");
    EXPECT_TRUE(shell.trusted.empty());
    EXPECT_TRUE(logged.empty());
}

TEST_F(DesktopShortcutTest, ForeignFolderOrLinkOfThatNameIsNotOurs)
{
    const fs::path ours = root / "elsewhere.desktop";
    writeFile(ours, "X-Kestran-Shortcut=true\n");
    fs::create_symlink(ours, launcher());

    EXPECT_FALSE(shortcut.exists());
    EXPECT_TRUE(shortcut.create().has_value());
    shortcut.remove();
    EXPECT_TRUE(fs::is_symlink(launcher()));
    EXPECT_TRUE(fs::exists(ours));
}

TEST_F(DesktopShortcutTest, RemoveDeletesOnlyOurLauncher)
{
    shortcut.remove(); // nothing there: nothing happens
    EXPECT_TRUE(logged.empty());

    ASSERT_EQ(shortcut.create(), std::nullopt);
    logged.clear();
    shortcut.remove();
    EXPECT_FALSE(fs::exists(launcher()));
    EXPECT_FALSE(shortcut.exists());
    EXPECT_EQ(logged, std::vector<std::string>{"ЯРЛЫК: убран с рабочего стола"});
}

TEST_F(DesktopShortcutTest, FailingWriteReportsAndLeavesNoLauncher)
{
    writeFile(root / "file", "x");
    shell.folder = (root / "file" / "Desktop").string(); // its parent is a plain file

    const auto result = shortcut.create();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->rfind("Ярлык не создан: ", 0), 0u) << *result;
    EXPECT_GT(result->size(), std::string("Ярлык не создан: ").size());
    EXPECT_FALSE(shortcut.exists());
    EXPECT_TRUE(shell.trusted.empty());
    EXPECT_TRUE(logged.empty());
}

TEST_F(DesktopShortcutTest, WithoutADesktopFolderNoShortcutIsMadeAndTheLogSaysSo)
{
    shell.folder.reset();
    EXPECT_EQ(shortcut.create(), "Ярлык не создан: нет папки рабочего стола");
    EXPECT_EQ(logged, std::vector<std::string>{"ЯРЛЫК: не создан — нет папки рабочего стола"});
    EXPECT_FALSE(shortcut.exists());
    EXPECT_EQ(shortcut.url(), std::nullopt);
    shortcut.remove();
    EXPECT_TRUE(shell.trusted.empty());
}

TEST_F(DesktopShortcutTest, AMissingDesktopFolderIsNeverMade)
{
    shell.folder = (root / "Schreibtisch").string();
    const auto result = shortcut.create();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->rfind("Ярлык не создан: ", 0), 0u) << *result;
    EXPECT_FALSE(fs::exists(root / "Schreibtisch"));
}

TEST(UserDirs, DesktopFolderIsReadWithoutAShell)
{
    const std::string home = "/home/u";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Desktop"},
        {"# c\nXDG_DOWNLOAD_DIR=\"$HOME/D\"\n  XDG_DESKTOP_DIR = \"$HOME/Рабочий стол/\"\n",
         "/home/u/Рабочий стол"},
        {"XDG_DESKTOP_DIR=\"/data/desk\"", "/data/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME\"", "/home/u"},
        {"XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"", "/home/u/a\"b"},
        {"XDG_DESKTOP_DIR=\"$(rm -rf ~)\"", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOMEX/d\"", std::nullopt},
        {"XDG_DESKTOP_DIR=relative/d", std::nullopt},
        {"XDG_DESKTOP_DIR=\"/unterminated", std::nullopt},
        {"XDG_DESKTOP_DIR=\"/first\"\nXDG_DESKTOP_DIR=\"/second\"\n", "/second"},
        {"", std::nullopt},
    };
    for (const auto& [text, dir] : cases)
        EXPECT_EQ(desktopDirFromUserDirs(text, home), dir) << text;
}

} // namespace
} // namespace kestran
