#pragma once

#include "app/theme.h"
#include "base/signal.h"
#include "platform/window/window_system.h"
#include "settingsui/look_qt.h"
#include "settingsui/settings_section.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace kestran {

class AppSettings;
class SettingsView;

// A sidebar entry: symbol and title, on the accent colour while selected.
class SidebarButton : public QAbstractButton {
public:
    SidebarButton(SettingsView& view, SettingsSection section);
    SettingsSection section() const { return section_; }
    QSize sizeHint() const override;
    // The width the symbol and the whole title take with their margins.
    int titleWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsView& view_;
    SettingsSection section_;
};

// The settings window's whole content, 820 by 680: the sidebar of the eight sections and the
// tab of the selected one. Its colours follow the appearance settings and the colour scheme.
class SettingsView : public QWidget {
public:
    // Builds a section's tab; by default on the application's shared services.
    using TabMaker = std::function<QWidget*(SettingsSection)>;

    // `seeThrough`: a compositor shows the desktop behind the window, so the background opacity
    // applies (the window that holds the view is translucent); by default whether one runs,
    // followed as compositors start and stop.
    explicit SettingsView(AppSettings& settings, QWidget* parent = nullptr, TabMaker makeTab = {},
                          std::optional<bool> seeThrough = std::nullopt);
    ~SettingsView() override;

    SettingsSection section() const { return section_; }
    // Shows the section's tab, built afresh; the selected section stays as it is.
    void select(SettingsSection section);

    // The look for the current settings and colour scheme.
    Look look() const;
    // The tab shown now.
    QWidget* tab() const { return tab_; }
    const std::vector<SidebarButton*>& sidebarButtons() const { return buttons_; }
    std::optional<ShadowRule> appliedShadow() const { return shadow_; }
    bool seeThrough() const { return seeThrough_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshLook();
    void showTab();

    AppSettings& settings_;
    TabMaker makeTab_;
    bool seeThrough_;
    ColorScheme scheme_;
    SettingsSection section_ = SettingsSection::overview;
    QWidget* content_;
    QWidget* sidebar_;
    QWidget* divider_;
    std::vector<SidebarButton*> buttons_;
    QVBoxLayout* paneLayout_;
    QWidget* paneItem_ = nullptr;
    QWidget* tab_ = nullptr;
    std::optional<ShadowRule> shadow_;
    bool refreshing_ = false;
    // Before the subscriptions, one of which is to it; none with `seeThrough` given.
    std::unique_ptr<CompositorWatch> compositor_;
    std::vector<ScopedConnection> subs_;
};

} // namespace kestran
