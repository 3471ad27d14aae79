#pragma once

#include "platform/desktop/desktop_actions.h"

#include <string>
#include <vector>

namespace kestran {

// Records what was opened and copied; files open unless `filesOpen` is false, and the answer
// comes at once.
class FakeDesktopActions final : public DesktopActions {
public:
    std::vector<std::string> urls;
    std::vector<std::string> files;
    std::vector<std::string> copied;
    bool filesOpen = true;

    void openURL(const std::string& url) override { urls.push_back(url); }
    void openFile(const std::string& path, std::function<void(bool)> done) override
    {
        files.push_back(path);
        done(filesOpen);
    }
    void copyText(const std::string& text) override { copied.push_back(text); }
};

} // namespace kestran
