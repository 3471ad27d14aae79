#pragma once

#include "platform/desktop/desktop_shell.h"

#include <string>
#include <vector>

namespace kestran {

// A desktop whose Desktop folder is wherever the test says (none: the user has none); it
// records the launchers trusted.
class FakeDesktopShell final : public DesktopShell {
public:
    std::optional<std::string> folder;
    std::vector<std::string> trusted;

    std::optional<std::string> desktopFolder() const override { return folder; }
    std::string executablePath() const override { return "/opt/KESTRAN app/kestran"; }
    std::optional<std::string> iconPath() const override { return "/opt/kestran/kestran.svg"; }
    void markTrusted(const std::string& path) override { trusted.push_back(path); }
};

} // namespace kestran
