#pragma once

#include "platform/desktop/desktop_actions.h"

#include <string>
#include <vector>

namespace kestran {

// Records what was opened and copied.
class FakeDesktopActions final : public DesktopActions {
public:
    std::vector<std::string> urls;
    std::vector<std::string> files;
    std::vector<std::string> copied;

    void openURL(const std::string& url) override { urls.push_back(url); }
    void openFile(const std::string& path) override { files.push_back(path); }
    void copyText(const std::string& text) override { copied.push_back(text); }
};

} // namespace kestran
