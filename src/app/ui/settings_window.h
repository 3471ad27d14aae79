#pragma once

#include <QMainWindow>

#include <QRect>

#include <functional>

namespace kestran {

// The settings window: a fixed 820 by 680 content area under the main menu, titled "KESTRAN";
// lower where the screen has less room.
class SettingsWindow : public QMainWindow {
public:
    // `inTaskbar` false makes it a utility window marked to be left out of taskbars and pagers.
    SettingsWindow(QWidget* content, bool inTaskbar);

    void setContent(QWidget* content);
    // Lowers the content where the window with its frame would not fit the screen's available
    // area (a large scale, a panel), never below 480, and centres the window within the area.
    void fitInto(const QRect& area);
    void setInTaskbar(bool inTaskbar);
    bool inTaskbar() const;
    std::function<void()> onClose;

    // What a window manager adds above and around the window: a title bar and borders.
    static constexpr int kFrameAllowance = 40;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

} // namespace kestran
