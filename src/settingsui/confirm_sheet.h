#pragma once

#include <functional>
#include <string>

class QMessageBox;
class QWidget;

namespace kestran {

class MainQueue;

// Asks before a destructive button acts: a window-modal question titled "KESTRAN" naming the
// item, with "Отмена" as the default and Escape button, so that a repeated click or key never
// confirms. `confirm` runs once, only when the destructive button is chosen. The texts are
// already localised and shown as plain text. The sheet is object "confirm", its destructive button
// "confirmButton".
QMessageBox* confirmDestructive(QWidget* parent, const std::string& question,
                                const std::string& detail, const std::string& action,
                                std::function<void()> confirm);

// A row built where the pointer may be (the rows were rebuilt after a click) takes no click for
// one double-click interval, so that the second click of a double click never reaches it.
void holdClicks(QWidget* row, MainQueue& main);

} // namespace kestran
