#pragma once

#include <QMainWindow>

#include <QMargins>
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
    // area (a large scale, a panel), and centres the window with its frame within the area. The
    // frame is the window manager's where it is known, else an allowance for one; a window
    // placed before its frame was known is fitted again once the window manager has framed it.
    void fitInto(const QRect& area);
    void setInTaskbar(bool inTaskbar);
    bool inTaskbar() const;
    std::function<void()> onClose;

    // What a window manager may add around the window while its frame is not known yet: a title
    // bar and borders.
    static constexpr QMargins kFrameAllowance{4, 32, 4, 4};
    // The frame the window has, or the allowance.
    QMargins frame() const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QRect area_;
    bool refitWhenFramed_ = false;
};

} // namespace kestran
