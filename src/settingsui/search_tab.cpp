#include "settingsui/search_tab.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "platform/loop/timer.h"
#include "settingsui/card.h"
#include "settingsui/setting_picker.h"
#include "settingsui/settings_switch.h"
#include "settingsui/tab_text.h"
#include "settingsui/text_styles.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestran {

namespace {

constexpr double kPowerInterval = 5.0;

std::vector<std::pair<std::string, std::int64_t>> searchEntries()
{
    std::vector<std::pair<std::string, std::int64_t>> entries;
    for (const auto& [seconds, title] : autoScanChoices())
        entries.emplace_back(title, seconds);
    return entries;
}

std::vector<std::pair<std::string, std::int64_t>> expiryEntries()
{
    std::vector<std::pair<std::string, std::int64_t>> entries{{L("Выкл"), 0}};
    for (const std::int64_t hours : {6, 12, 24, 48})
        entries.emplace_back(L("%@ ч", hours), hours);
    return entries;
}

std::vector<std::pair<std::string, std::int64_t>> failureEntries()
{
    std::vector<std::pair<std::string, std::int64_t>> entries{{L("1 — сразу после первой"), 1}};
    for (const std::int64_t n : {2, 3, 4, 5, 7, 10})
        entries.emplace_back(std::to_string(n), n);
    return entries;
}

std::vector<std::pair<std::string, double>> lengthEntries()
{
    std::vector<std::pair<std::string, double>> entries;
    for (const int seconds : {5, 7, 10, 15, 20})
        entries.emplace_back(L("%@ с", seconds), double(seconds));
    return entries;
}

} // namespace

SearchTab::SearchTab(AppSettings& settings, MainQueue& main, std::function<bool()> onBattery)
    : onBattery_(std::move(onBattery)), battery_(onBattery_())
{
    QVBoxLayout* column = tabColumn(this, L("Поиск лица"), 12);

    auto* automatic = new Card(L("Искать лицо без движения мыши"));
    automatic->body()->addWidget(
        new SettingPicker(L("От сети"), searchEntries(), settings.autoScan));
    automatic->body()->addWidget(
        new SettingPicker(L("От батареи"), searchEntries(), settings.autoScanBattery));
    automatic->body()->addWidget(new SettingsSwitch(
        L("Экономный поиск (пока никого нет — 2 лёгкие проверки в секунду)"), settings.economy));
    power_ = captionLabel("");
    automatic->body()->addWidget(power_);
    column->addWidget(automatic);

    auto* password = new Card(L("Когда просить пароль"));
    password->body()->addWidget(new SettingPicker(L("Если компьютер заблокирован дольше"),
                                                  expiryEntries(), settings.expireHours));
    password->body()->addWidget(
        captionLabel(L("Дольше этого — KESTRAN не открывает компьютер ни лицом, ни телефоном: "
                       "только пароль входа. Так же делает Face ID на iPhone (48 ч).")));
    password->body()->addWidget(
        new SettingPicker(L("После неудач подряд"), failureEntries(), settings.maxAttempts));
    password->body()->addWidget(
        captionLabel(L("Неудача — только чужое или неузнанное лицо. Пустой кадр в автопоиске и "
                       "сбои камеры не считаются. Пароль входа работает всегда.")));
    column->addWidget(password);

    auto* check = new Card(L("Одна проверка"));
    check->body()->addWidget(new SettingPicker(L("Длительность после мыши, клавиши или крышки"),
                                               lengthEntries(), settings.scanWindow));
    QLabel* where = captionLabel(L("Моргание, поворот головы и строгость сравнения — раздел "
                                   "«Основные» → «Защита камеры»."));
    where->setWordWrap(false);
    check->body()->addWidget(where);
    column->addWidget(check);
    column->addStretch(1);

    showPower();
    timer_ = std::make_unique<Timer>(
        main, kPowerInterval,
        [this] {
            battery_ = onBattery_();
            showPower();
        },
        alive_);
}

SearchTab::~SearchTab() = default;

void SearchTab::showPower()
{
    power_->setText(
        QString::fromStdString(L("Сейчас компьютер работает %@. Отсчёт идёт с момента блокировки; "
                                 "экран погас или крышка закрыта — поиск на паузе.",
                                 battery_ ? L("от батареи") : L("от сети"))));
}

} // namespace kestran
