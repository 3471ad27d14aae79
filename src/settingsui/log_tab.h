#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kestran {

class Clock;
class DesktopActions;
class Executor;
class Log;
class MainQueue;

// What the log tab works with.
struct LogTabServices {
    Log& log;
    MainQueue& main;
    Clock& clock;
    // Reads the log file for an export, off the main thread.
    Executor& files;
    DesktopActions& desktop;

    // The program's, as its owner made them.
    static LogTabServices& shared();
};

// The most recent log lines as they arrive, the export of the log to the clipboard (the last
// 3 hours, the last 24 hours or all of it), a button that opens the log file and, while the file
// has a second name, that it is not written.
class LogTab : public QWidget {
public:
    static constexpr int kShownLines = 200;

    explicit LogTab(const LogTabServices& services);
    ~LogTab() override;

    // Exports the lines of the last `hours` (all without) to the clipboard.
    void copy(std::optional<int> hours);

    // "KESTRAN Linux <version>, <the operating system's name and version>".
    static std::string exportHeader();

    QPushButton* copyButton() const { return copyButton_; }
    QPushButton* openButton() const { return openButton_; }
    QPlainTextEdit* list() const { return list_; }
    // Why the log file could not be shown, when it could not.
    QLabel* openError() const { return openError_; }
    // Shown while the log file has a second name and is not written.
    QWidget* otherNameNotice() const { return otherName_; }

private:
    void showLines();
    void finishCopy(const std::string& text);
    void showCopied(bool copied);
    void openFile();

    Log& log_;
    MainQueue& main_;
    Clock& clock_;
    Executor& files_;
    DesktopActions& desktop_;
    QPushButton* copyButton_;
    QPushButton* openButton_;
    QLabel* openError_;
    QPlainTextEdit* list_;
    QWidget* otherName_;
    std::vector<std::string> shown_; // the lines in the list, oldest first
    ScopedConnection follow_;
    ScopedConnection followOtherName_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestran
