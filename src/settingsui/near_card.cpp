#include "settingsui/near_card.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "phone/phone_link.h"
#include "platform/loop/clock.h"
#include "settingsui/segmented_picker.h"
#include "settingsui/settings_switch.h"
#include "settingsui/text_styles.h"
#include "settingsui/tinted_text.h"
#include "settingsui/warning_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace kestran {

NearCard::NearCard(AppSettings& settings, PhoneLink& link, Clock& clock, QWidget* parent)
    : Card(L("Смартфон рядом — без проверки"), parent), settings_(settings), link_(link),
      clock_(clock), unlockOn_(settings.nearUnlock), awakeOn_(settings.nearKeepAwake)
{
    auto* unlock =
        new SettingsSwitch(L("Открывать компьютер, когда смартфон рядом"), settings.nearUnlock);
    unlock->setObjectName("nearUnlock");
    body()->addWidget(unlock);
    auto* awake = new SettingsSwitch(L("Не блокировать компьютер, пока смартфон рядом"),
                                     settings.nearKeepAwake);
    awake->setObjectName("nearKeepAwake");
    body()->addWidget(awake);

    auto* row = new QHBoxLayout();
    QLabel* title = plainLabel(L("Расстояние"));
    title->setWordWrap(false);
    row->addWidget(title);
    distance_ = new SegmentedPicker({{-60, L("≈ 2 м")}, {-72, L("≈ 5–6 м")}, {-82, L("≈ 10 м")}},
                                    [this](std::int64_t rssi) { settings_.nearRSSI = rssi; });
    distance_->setObjectName("distance");
    row->addWidget(distance_, 1);
    body()->addLayout(row);

    warning_ = new WarningBox(
        WarningBox::Level::weak,
        L("Очень слабая защита: смартфон не проверяет лицо. Любой, кто окажется у компьютера, пока "
          "твой смартфон (iPhone или Android) в зоне — даже заблокированный, в кармане или в "
          "соседней комнате, — получит доступ ко всем данным."));
    warning_->setObjectName("nearWarning");
    body()->addWidget(warning_);
    status_ = plainLabel("", TextStyle::caption);
    status_->setObjectName("nearStatus");
    body()->addWidget(status_);
    signalCaption_ = captionLabel(
        L("Расстояние по силе сигнала Bluetooth — примерное: стены и карманы его уменьшают."));
    signalCaption_->setObjectName("signalCaption");
    body()->addWidget(signalCaption_);

    subs_.emplace_back(settings.nearUnlock.changed.connect([this](const bool& on) {
        switched(unlockOn_, on);
        unlockOn_ = on;
        refresh();
    }));
    subs_.emplace_back(settings.nearKeepAwake.changed.connect([this](const bool& on) {
        switched(awakeOn_, on);
        awakeOn_ = on;
        refresh();
    }));
    subs_.emplace_back(
        settings.nearRSSI.changed.connect([this](const std::int64_t&) { refresh(); }));
    subs_.emplace_back(
        link.phones.changed.connect([this](const std::vector<PairedPhone>&) { refresh(); }));
    subs_.emplace_back(
        link.phonesKnown.changed.connect([this](const PhoneLink::PhonesKnown&) { refresh(); }));
    subs_.emplace_back(link.lastNear.changed.connect(
        [this](const std::optional<PhoneLink::NearAnswer>&) { refresh(); }));
    refresh();
}

NearCard::~NearCard() = default;

// Only a switch turned on starts the link; the link ignores a start while it runs.
void NearCard::switched(bool before, bool now)
{
    if (!before && now)
        link_.start();
}

NearCard::Status NearCard::status() const
{
    if (const auto why = link_.phonesUnknown())
        return {L("Привязанные телефоны пока неизвестны: %@", *why), Status::Tone::orange};
    const auto& phones = link_.phones.get();
    if (phones.empty())
        return {L("Сначала привяжи смартфон (раздел «iPhone/Android»)."), Status::Tone::orange};
    if (std::none_of(phones.begin(), phones.end(),
                     [](const PairedPhone& p) { return p.nearPub.has_value(); }))
        return {L("Открой KESTRAN на разблокированном смартфоне один раз — он передаст компьютеру "
                  "ключ «рядом»."),
                Status::Tone::orange};
    const auto& last = link_.lastNear.get();
    if (last && clock_.uptime() - last->at < kAnswerShown) {
        const bool near = link_.isNear();
        return {L("Сейчас: смартфон %@ от компьютера (%@ дБм) — %@",
                  PhoneLink::approxMeters(last->rssi), last->rssi,
                  near ? L("рядом") : L("дальше выбранного")),
                near ? Status::Tone::green : Status::Tone::secondary};
    }
    return {L("Сейчас смартфон не отвечает"), Status::Tone::secondary};
}

void NearCard::refresh()
{
    distance_->setValue(settings_.nearRSSI);
    const bool either = settings_.nearUnlock || settings_.nearKeepAwake;
    warning_->setVisible(either);
    status_->setVisible(either);
    signalCaption_->setVisible(!either);
    if (!either)
        return;
    const Status line = status();
    status_->setText(QString::fromStdString(line.text));
    switch (line.tone) {
    case Status::Tone::orange:
        tintText(status_, WarningBox::Level::medium);
        break;
    case Status::Tone::green:
        tintText(status_, WarningBox::Level::strong);
        break;
    case Status::Tone::secondary:
        dimText(status_);
        break;
    }
}

} // namespace kestran
