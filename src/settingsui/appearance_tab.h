#pragma once

#include "base/signal.h"
#include "platform/window/window_system.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QSlider;

namespace kestran {

class AppSettings;
class DesktopShortcut;
class SegmentedPicker;
class SettingsSwitch;

// The "Внешний вид" section: theme, transparencies, text colour and accent of the settings
// window, the tray and taskbar icons and the desktop shortcut, with a reset to the defaults.
class AppearanceTab : public QWidget {
public:
    // `compositing`: whether a compositor shows what is behind a see-through window; without
    // one the window background's slider is disabled, with a line saying why. By default whether
    // one runs, followed as compositors start and stop.
    AppearanceTab(AppSettings& settings, DesktopShortcut& shortcut,
                  std::optional<bool> compositing = std::nullopt);
    ~AppearanceTab() override;

    // The label of a transparency row: the value as a whole percentage, halves away from zero.
    // Values outside 0…1 (a stored number can be anything) show clamped.
    static QString percentText(double value);

    // The custom accent colour picked; an invalid colour (a cancelled dialog) changes nothing.
    void pickCustomAccent(const QColor& colour);
    // The colour the custom accent well shows.
    QColor customAccent() const;
    // Restores the appearance defaults and a missing desktop shortcut.
    void reset();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* themeCard();
    QWidget* transparencyCard();
    QWidget* textToneCard();
    QWidget* accentCard();
    QWidget* iconsCard();
    QWidget* percentRow(const std::string& title, Published<double>& value, const QString& name);
    void toggleShortcut(bool on);
    void refresh();
    void refreshShortcut();

    AppSettings& settings_;
    DesktopShortcut& shortcut_;
    bool shortcutOn_ = false;
    std::optional<std::string> shortcutError_;

    SegmentedPicker* themePicker_ = nullptr;
    SegmentedPicker* tonePicker_ = nullptr;
    QLabel* toneCaption_ = nullptr;
    bool compositing_;
    QLabel* needsCompositor_ = nullptr;
    std::vector<QSlider*> sliders_;
    std::vector<QLabel*> percents_;
    std::vector<Published<double>*> sliderValues_;
    std::vector<QWidget*> swatches_;
    QWidget* customWell_ = nullptr;
    SettingsSwitch* shortcutSwitch_ = nullptr;
    QLabel* shortcutErrorLabel_ = nullptr;
    QLabel* bothHiddenNote_ = nullptr;
    // Before the subscriptions, one of which is to it; none with `compositing` given.
    std::unique_ptr<CompositorWatch> compositor_;
    std::vector<ScopedConnection> subs_;
};

} // namespace kestran
