#pragma once

#include "settingsui/settings_section.h"

class QWidget;

namespace kestran {

// A new tab for the section, built afresh each time the section is shown.
QWidget* makeSectionTab(SettingsSection section);
// Whether the section's tab sits in a vertical scroll view.
bool sectionScrolls(SettingsSection section);

} // namespace kestran
