#pragma once

#include <QMainWindow>

#include <functional>

namespace kestran {

// The settings window: a fixed 820 by 680 content area under the main menu, titled "KESTRAN".
class SettingsWindow : public QMainWindow {
public:
    // `inTaskbar` false makes it a utility window marked to be left out of taskbars and pagers.
    SettingsWindow(QWidget* content, bool inTaskbar);

    void setContent(QWidget* content);
    void setInTaskbar(bool inTaskbar);
    bool inTaskbar() const;
    std::function<void()> onClose;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

} // namespace kestran
