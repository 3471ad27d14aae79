#include "app/app_settings.h"

#include "app/l10n.h"
#include "app/log.h"
#include "app/settings_reading.h"
#include "app/theme.h"
#include "base/made.h"
#include "platform/defaults/user_defaults.h"

#include <cstdio>
#include <cstring>

namespace kestran {
namespace {

namespace R = SettingsReading;

auto saveBool(UserDefaults& d, const char* key)
{
    return [&d, key](const bool& v) { d.setBool(key, v); };
}
auto saveInt(UserDefaults& d, const char* key)
{
    return [&d, key](const std::int64_t& v) { d.setInteger(key, v); };
}
auto saveReal(UserDefaults& d, const char* key)
{
    return [&d, key](const double& v) { d.setDouble(key, v); };
}

} // namespace

AppSettings::AppSettings(UserDefaults& d, LogLine log)
    : mode(&willChange, R::mode(d, "mode").value_or(UnlockMode::both),
           [this, &d](const UnlockMode& m) {
               d.setObject("mode", UnlockModes::rawValue(m));
               if (m == UnlockMode::near && !nearUnlock.get())
                   nearUnlock = true;
           }),
      animationStyle(&willChange, R::integer(d, "animationStyle").value_or(3),
                     saveInt(d, "animationStyle")),
      scanWindow(&willChange, R::real(d, "scanWindow").value_or(10.0), saveReal(d, "scanWindow")),
      maxAttempts(&willChange, R::integer(d, "maxAttempts").value_or(3), saveInt(d, "maxAttempts")),
      strictLiveness(&willChange, R::truth(d, "strictLiveness").value_or(true),
                     saveBool(d, "strictLiveness")),
      matchStrictness(&willChange, R::real(d, "matchStrictness").value_or(1.0),
                      saveReal(d, "matchStrictness")),
      paused(&willChange, d.boolForKey("paused"), saveBool(d, "paused")),
      showMenuBarIcon(&willChange, R::truth(d, "showMenuBarIcon").value_or(true),
                      saveBool(d, "showMenuBarIcon")),
      showInDock(&willChange, R::truth(d, "showInDock").value_or(true), saveBool(d, "showInDock")),
      showAnimation(&willChange, R::truth(d, "showAnimation").value_or(true),
                    saveBool(d, "showAnimation")),
      sounds(&willChange, R::truth(d, "sounds").value_or(true), saveBool(d, "sounds")),
      autoScan(&willChange, R::integer(d, "autoScan").value_or(60), saveInt(d, "autoScan")),
      autoScanBattery(&willChange, R::integer(d, "autoScanBattery").value_or(30),
                      saveInt(d, "autoScanBattery")),
      economy(&willChange, R::truth(d, "economy").value_or(true), saveBool(d, "economy")),
      headChallenge(&willChange, R::truth(d, "headChallenge").value_or(false),
                    saveBool(d, "headChallenge")),
      turnStrictness(&willChange, R::real(d, "turnStrictness").value_or(1.0),
                     [this, &d](const double& v) {
                         turnStrictnessCopy_.store(v);
                         d.setDouble("turnStrictness", v);
                     }),
      nearUnlock(&willChange, R::truth(d, "nearUnlock").value_or(false), saveBool(d, "nearUnlock")),
      nearKeepAwake(&willChange, R::truth(d, "nearKeepAwake").value_or(false),
                    saveBool(d, "nearKeepAwake")),
      nearRSSI(&willChange, R::integer(d, "nearRSSI").value_or(-72), saveInt(d, "nearRSSI")),
      expireHours(&willChange, R::integer(d, "expireHours").value_or(48),
                  saveInt(d, "expireHours")),
      theme(&willChange, R::integer(d, "theme").value_or(0)),
      bgOpacity(&willChange, R::real(d, "bgOpacity").value_or(defaultBg), saveReal(d, "bgOpacity")),
      cardOpacity(&willChange, R::real(d, "cardOpacity").value_or(defaultCard),
                  saveReal(d, "cardOpacity")),
      textTone(&willChange, R::integer(d, "textTone").value_or(0), saveInt(d, "textTone")),
      accentIndex(&willChange, R::integer(d, "accentIndex").value_or(0), saveInt(d, "accentIndex")),
      accentRGB(
          &willChange, R::numberList(d, "accentRGB").value_or(std::vector{0.04, 0.52, 1.0}),
          [&d](const std::vector<double>& v) { d.setObject("accentRGB", UserDefaults::Value(v)); }),
      palette(&willChange, R::palette(d, "palette").value_or(AnimPalette::classic),
              [&d](const AnimPalette& p) {
                  d.setObject("palette", UserDefaults::Value(R::paletteToList(p)));
                  animPalette = p;
              }),
      turnStrictnessCopy_(turnStrictness.get())
{
    if (!log)
        log = &Log::write;
    if (auto problem = settingsFileProblemText(d)) {
        std::fprintf(stderr, "kestran: %s\n", problem->c_str());
        log(*problem);
    }
    d.onFirstWriteFailure([log, path = d.path().value_or("")](int error) {
        log(L("НАСТРОЙКИ: не удалось записать %@ (%@) — изменения действуют до выхода из программы",
              path, std::strerror(error)));
    });

    const auto stored = d.stringForKey("macID");
    const auto parsed = stored ? Uuid::parse(*stored) : std::nullopt;
    if (parsed) {
        macID_ = *parsed;
    } else {
        macID_ = Uuid::random();
        d.setObject("macID", macID_.text());
    }
    animPalette = palette.get();
    // The theme is saved and applied by the first subscriber, before any other hears of it:
    // whoever redraws on a theme change must find the new colour scheme in force.
    theme.changed.connect([&d](const std::int64_t& v) {
        d.setInteger("theme", v);
        applyTheme(v);
    });
}

AppSettings& AppSettings::shared()
{
    return Made<AppSettings>::get();
}

std::optional<std::string> settingsFileProblemText(const UserDefaults& d)
{
    using Kind = UserDefaults::LoadProblem::Kind;
    const auto& problem = d.loadProblem();
    if (!problem)
        return std::nullopt;
    const std::string path = d.path().value_or("");
    const std::string folder = path.substr(0, path.find_last_of('/'));
    std::string reason;
    switch (problem->kind) {
    case Kind::foreignFolder:
        return L("НАСТРОЙКИ: %@ — не твоя папка: настройки не читаю и не сохраняю", folder);
    case Kind::unreadable:
        reason = std::strerror(problem->error);
        break;
    case Kind::notRegularFile:
        reason = L("это не обычный файл");
        break;
    case Kind::tooLarge:
        reason = L("файл больше 4 МиБ");
        break;
    case Kind::notJsonObject:
        reason = L("это не JSON-объект");
        break;
    case Kind::tooDeep:
        reason = L("слишком глубокая вложенность");
        break;
    }
    if (problem->keptAs)
        return L("НАСТРОЙКИ: %@ не прочитан (%@), сохранён как %@ — работаю с настройками по "
                 "умолчанию",
                 path, reason, *problem->keptAs);
    return L("НАСТРОЙКИ: %@ не прочитан (%@) и оставлен на месте: переименовать не удалось (%@) — "
             "работаю с настройками по умолчанию и ничего не сохраняю",
             path, reason, std::strerror(problem->renameError));
}

std::vector<std::pair<std::int64_t, std::string>> autoScanChoices()
{
    return {
        {0, L("Выкл")},        {15, L("15 секунд")},
        {30, L("30 секунд")},  {45, L("45 секунд")},
        {60, L("1 минута")},   {120, L("2 минуты")},
        {180, L("3 минуты")},  {300, L("5 минут")},
        {600, L("10 минут")},  {900, L("15 минут")},
        {1800, L("30 минут")}, {3600, L("1 час")},
        {7200, L("2 часа")},   {-1, L("Всегда, пока экран горит")},
    };
}

} // namespace kestran
