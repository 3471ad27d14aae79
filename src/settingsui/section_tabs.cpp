#include "settingsui/section_tabs.h"

#include "app/desktop_shortcut.h"
#include "app/l10n.h"
#include "hud/animation_player.h"
#include "settingsui/animation_tab.h"
#include "settingsui/appearance_tab.h"
#include "settingsui/face_tab.h"
#include "settingsui/log_tab.h"
#include "settingsui/overview_tab.h"
#include "settingsui/password_tab.h"
#include "settingsui/phone_tab.h"
#include "settingsui/search_tab.h"
#include "settingsui/text_styles.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace kestran {

namespace {

// The tabs not built yet show their title alone.
QWidget* titleOnlyTab(SettingsSection section)
{
    auto* tab = new QWidget();
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(plainLabel(L(SettingsSections::rawValue(section)), TextStyle::title2));
    column->addStretch(1);
    return tab;
}

} // namespace

QWidget* makeSectionTab(SettingsSection section, AppSettings& settings)
{
    switch (section) {
    case SettingsSection::overview:
        return new OverviewTab(OverviewTabServices::shared());
    case SettingsSection::face:
        return new FaceTab(FaceTabServices::shared());
    case SettingsSection::iphone:
        return new PhoneTab(PhoneTabServices::shared());
    case SettingsSection::appearance:
        return new AppearanceTab(settings, DesktopShortcut::shared());
    case SettingsSection::animation:
        return new AnimationTab(settings, AnimationPlayer::shared());
    case SettingsSection::search: {
        const SearchTabServices& power = SearchTabServices::shared();
        return new SearchTab(settings, power.main, power.onBattery);
    }
    case SettingsSection::password:
        return new PasswordTab();
    case SettingsSection::log:
        return new LogTab(LogTabServices::shared());
    default:
        return titleOnlyTab(section);
    }
}

bool sectionScrolls(SettingsSection section)
{
    // The face and phone tabs hold lists that grow (64 looks, many phones).
    return section != SettingsSection::search && section != SettingsSection::password &&
           section != SettingsSection::log;
}

} // namespace kestran
