#pragma once

#include "base/signal.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>

namespace kestran {

// The switch itself: a capsule filled with the accent colour while on.
class SwitchButton : public QAbstractButton {
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 28}; } // the track and its focus ring

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The row of every toggle in the settings window: its text at the left, wrapping when long, and
// its switch at the right edge.
class SettingsSwitch : public QWidget {
public:
    // `label` is already localised; it is shown as plain text.
    SettingsSwitch(const std::string& label, bool on, std::function<void(bool)> onToggle,
                   QWidget* parent = nullptr);
    // The same with a label of its own making (several lines in their own styles, say).
    SettingsSwitch(QWidget* label, bool on, std::function<void(bool)> onToggle,
                   QWidget* parent = nullptr);
    // A switch bound to a setting: it writes each toggle and follows each change.
    SettingsSwitch(const std::string& label, Published<bool>& setting, QWidget* parent = nullptr);

    bool isOn() const { return button_->isChecked(); }
    void setOn(bool on);
    SwitchButton* button() const { return button_; }

private:
    SwitchButton* button_;
    ScopedConnection follow_;
};

} // namespace kestran
