#pragma once

#include <string>

namespace kestran {

// What the settings window asks of the desktop: open a web address or a file in the
// application the desktop chooses, and put plain text on the clipboard. Main thread only; only
// whether a file could be handed to an application is reported.
class DesktopActions {
public:
    virtual ~DesktopActions() = default;

    virtual void openURL(const std::string& url) = 0;
    // False when no application could be started for it.
    virtual bool openFile(const std::string& path) = 0;
    // Replaces the clipboard's content with the text.
    virtual void copyText(const std::string& text) = 0;

    // The desktop of this session.
    static DesktopActions& system();
};

} // namespace kestran
