#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestran {

// What the settings window asks of the desktop: open a web address or a file in the
// application the desktop chooses, and put plain text on the clipboard. Main thread only.
class DesktopActions {
public:
    virtual ~DesktopActions() = default;

    // How long the opener of a file is waited for; one still running then has shown it.
    static constexpr double kOpenerSeconds = 5;

    virtual void openURL(const std::string& url) = 0;
    // Hands the file (or folder) to the desktop's opener and tells on the main thread, within
    // kOpenerSeconds, whether it was opened: false when the opener is missing or says it found
    // no application for it.
    virtual void openFile(const std::string& path, std::function<void(bool opened)> done) = 0;
    // Replaces the clipboard's content with the text.
    virtual void copyText(const std::string& text) = 0;

    // The program's, as its owner made it.
    static DesktopActions& system();
};

// Qt's desktop services and clipboard; made after the application object, destroyed before it.
std::unique_ptr<DesktopActions> makeQtDesktopActions();

} // namespace kestran
