#pragma once

#include <string>

namespace kestran {

// What the settings window asks of the desktop: open a web address or a file in the
// application the desktop chooses, and put plain text on the clipboard. Main thread only; the
// outcomes are not reported.
class DesktopActions {
public:
    virtual ~DesktopActions() = default;

    virtual void openURL(const std::string& url) = 0;
    virtual void openFile(const std::string& path) = 0;
    // Replaces the clipboard's content with the text.
    virtual void copyText(const std::string& text) = 0;

    // The desktop of this session.
    static DesktopActions& system();
};

} // namespace kestran
