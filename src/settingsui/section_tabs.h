#pragma once

#include "settingsui/settings_section.h"

class QWidget;

namespace kestran {

class AppSettings;

// A new tab for the section on `settings` and the shared services, built afresh each time the
// section is shown.
QWidget* makeSectionTab(SettingsSection section, AppSettings& settings);
// Whether the section's tab sits in a vertical scroll view.
bool sectionScrolls(SettingsSection section);

} // namespace kestran
