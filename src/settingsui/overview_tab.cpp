#include "settingsui/overview_tab.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/log.h"
#include "app/ui/app_icon.h"
#include "phone/phone_link.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/desktop_actions.h"
#include "platform/desktop/login_item.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/timer.h"
#include "settingsui/card.h"
#include "settingsui/list_keys.h"
#include "settingsui/near_card.h"
#include "settingsui/segmented_picker.h"
#include "settingsui/setting_picker.h"
#include "settingsui/settings_switch.h"
#include "settingsui/text_styles.h"
#include "settingsui/tinted_text.h"
#include "settingsui/warning_box.h"
#include "settingsui/wheel_guard.h"
#include "unlock/coordinator.h"
#include "unlock/unlocker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace kestran {

namespace {

// Set while the window is rebuilt in the language just chosen, so that the focus stays on the
// picker that chose it.
bool refocusLanguage = false;

constexpr int kIconSize = 64;
constexpr double kSliderScale = 1000; // slider steps per unit of match strictness

// Linux has no camera prompt either: access comes from the device node's permissions.
std::string cameraHowTo()
{
    return L("Камеру KESTRAN читает через её устройство /dev/video*. Доступ к нему даёт группа "
             "video (sudo adduser $USER video) или правило uaccess, которое система выдаёт "
             "пользователю за этим рабочим местом; после этого выйди из сеанса и войди снова.");
}

bool isOptional(const std::string& row)
{
    return row.starts_with(L("По желанию"));
}

} // namespace

OverviewTab::OverviewTab(OverviewTabServices& services)
    : s_(services), loginItem_(services.loginItem.status() == LoginItem::Status::enabled)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(header());
    column->addWidget(powerCard());
    column->addWidget(languageCard());
    column->addWidget(readinessCard());
    column->addWidget(methodCard());
    column->addWidget(cameraCard());
    nearCard_ = new NearCard(s_.settings, s_.link, s_.clock);
    column->addWidget(nearCard_);
    column->addWidget(programCard());
    column->addWidget(captionLabel(
        L("Открывает только уже заблокированный компьютер. После перезагрузки KESTRAN запускается "
          "лишь после входа в систему, поэтому на экране входа нужен пароль.")));
    column->addWidget(captionLabel(L("Разработчик: %@", developerLine)));
    column->addStretch(1);

    AppSettings& settings = s_.settings;
    for (Published<bool>* p : {&settings.paused, &settings.strictLiveness, &settings.headChallenge})
        subs_.emplace_back(p->changed.connect([this](const bool&) { refresh(); }));
    for (Published<double>* p : {&settings.matchStrictness, &settings.turnStrictness})
        subs_.emplace_back(p->changed.connect([this](const double&) { refresh(); }));
    subs_.emplace_back(settings.mode.changed.connect([this](const UnlockMode&) { refresh(); }));
    subs_.emplace_back(s_.link.status.changed.connect([this](const LS&) { refresh(); }));
    subs_.emplace_back(s_.coordinator.state.changed.connect([this](const LS&) { refresh(); }));
    subs_.emplace_back(
        s_.coordinator.lastResult.changed.connect([this](const std::string&) { refresh(); }));
    refresh();

    timer_ = std::make_unique<Timer>(
        s_.main, kTickInterval,
        [this] {
            ++tick_;
            refresh();
        },
        alive_);
}

OverviewTab::~OverviewTab() = default;

void OverviewTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(refocusLanguage, false))
        language_->setFocus(Qt::OtherFocusReason);
}

std::string OverviewTab::strictnessWord(double matchStrictness)
{
    if (matchStrictness < 0.9)
        return L("строже");
    if (matchStrictness > 1.1)
        return L("мягче");
    return L("обычно");
}

QWidget* OverviewTab::header()
{
    auto* box = new QWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* icon = new QLabel();
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setPixmap(applicationIcon().pixmap(QSize(kIconSize, kIconSize), 2));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(4);
    QLabel* name = plainLabel("KESTRAN");
    QFont big = fontFor(TextStyle::body);
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    name->setFont(big);
    lines->addWidget(name);
    stateLine_ = plainLabel("");
    stateLine_->setObjectName("stateLine");
    dimText(stateLine_);
    lines->addWidget(stateLine_);
    resultLine_ = captionLabel("");
    resultLine_->setObjectName("resultLine");
    lines->addWidget(resultLine_);
    row->addLayout(lines, 1);
    return box;
}

QWidget* OverviewTab::powerCard()
{
    auto* card = new Card("KESTRAN");
    auto* label = new QWidget();
    auto* lines = new QVBoxLayout(label);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(plainLabel(L("KESTRAN включён"), TextStyle::headline));
    powerCaption_ = captionLabel("");
    powerCaption_->setObjectName("powerCaption");
    lines->addWidget(powerCaption_);
    auto* power = new SettingsSwitch(label, !s_.settings.paused,
                                     [this](bool on) { s_.settings.paused = !on; });
    power->setObjectName("power");
    subs_.emplace_back(
        s_.settings.paused.changed.connect([power](const bool& paused) { power->setOn(!paused); }));
    card->body()->addWidget(power);
    return card;
}

QWidget* OverviewTab::languageCard()
{
    auto* card =
        new Card(Lang::code() == "en" ? std::string("Language") : L("Язык") + " · Language");
    language_ = new QComboBox();
    language_->setObjectName("language");
    language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    scrollPastControl(language_);
    arrowsOpenTheList(language_);
    for (const Lang::Language& language : Lang::all) {
        language_->addItem(QString::fromUtf8(language.name));
        if (Lang::code() == language.code)
            language_->setCurrentIndex(language_->count() - 1);
    }
    // The window is rebuilt in the new language one turn later, once the picker has returned.
    connect(language_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && std::size_t(index) < Lang::all.size())
            chooseLanguage(Lang::all[std::size_t(index)].code);
    });
    auto* row = new QHBoxLayout();
    QLabel* title = plainLabel(L("Язык"));
    title->setWordWrap(false);
    row->addWidget(title);
    row->addWidget(language_);
    row->addStretch(1);
    card->body()->addLayout(row);
    return card;
}

void OverviewTab::chooseLanguage(const std::string& code)
{
    if (code == Lang::code())
        return;
    refocusLanguage = true; // the rebuilt window's picker takes the focus back
    s_.defaults.setObject("language", code);
    Lang::use(code);
    s_.log.add("LANGUAGE: " + code);
    s_.main.post([] { Lang::changed().emit(); });
}

QWidget* OverviewTab::readinessCard()
{
    auto* card = new Card(L("Готовность"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(6);
    rows_ = new QWidget();
    rows_->setObjectName("readinessRows");
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    column->addWidget(rows_);

    auto* buttons = new QHBoxLayout();
    accessibility_ = new QPushButton(QString::fromStdString(L("Как дать доступ к вводу")));
    accessibility_->setObjectName("accessibility");
    accessibility_->setAutoDefault(false);
    // Linux has no trust prompt and no settings pane for it: the tab says how it is granted.
    connect(accessibility_, &QPushButton::clicked, this,
            [this] { accessibilityHowTo_->setVisible(true); });
    buttons->addWidget(accessibility_);
    camera_ = new QPushButton(QString::fromStdString(L("Разрешить камеру")));
    camera_->setObjectName("camera");
    camera_->setAutoDefault(false);
    connect(camera_, &QPushButton::clicked, this, [this] { askCamera(); });
    buttons->addWidget(camera_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    accessibilityHowTo_ = captionLabel(Unlocker::accessibilityHowTo());
    accessibilityHowTo_->setObjectName("accessibilityHowTo");
    accessibilityHowTo_->setVisible(false);
    column->addWidget(accessibilityHowTo_);
    cameraHowTo_ = captionLabel(cameraHowTo());
    cameraHowTo_->setObjectName("cameraHowTo");
    cameraHowTo_->setVisible(false);
    column->addWidget(cameraHowTo_);
    card->body()->addWidget(content);
    return card;
}

void OverviewTab::askCamera()
{
    cameraHowTo_->setVisible(true);
    std::weak_ptr<int> alive = alive_;
    s_.requestCameraAccess([this, alive](bool) {
        if (!alive.lock())
            return;
        ++tick_;
        refresh();
    });
}

QWidget* OverviewTab::methodCard()
{
    auto* card = new Card(L("Как открывать"));
    std::vector<std::pair<std::string, UnlockMode>> entries;
    for (UnlockMode m : UnlockModes::allCases)
        entries.emplace_back(UnlockModes::title(m), m);
    auto* picker = new SettingPicker(L("Способ"), entries, s_.settings.mode, [this](UnlockMode m) {
        s_.log.add(L("РЕЖИМ: выбран «%@»", UnlockModes::title(m)));
    });
    mode_ = picker->combo();
    mode_->setObjectName("mode");
    card->body()->addWidget(picker);
    phoneNotes_ = new QWidget();
    phoneNotes_->setObjectName("phoneNotes");
    auto* notes = new QVBoxLayout(phoneNotes_);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(8);
    notes->addWidget(captionLabel(L("iPhone: компьютер открывается, когда iPhone открыт твоим "
                                    "лицом (Face ID). Заблокирован — просто посмотри на него.")));
    notes->addWidget(new WarningBox(WarningBox::Level::medium,
                                    L("Компьютер откроется, если кто-то тронет мышь, пока твой "
                                      "разблокированный iPhone рядом (до ~10 м).")));
    card->body()->addWidget(phoneNotes_);
    return card;
}

QWidget* OverviewTab::cameraCard()
{
    auto* card = new Card(L("Защита камеры"));
    cameraCard_ = card;
    card->setObjectName("cameraCard");
    card->body()->addWidget(
        new SettingsSwitch(L("Ждать моргания (защита от фото)"), s_.settings.strictLiveness));
    card->body()->addWidget(new SettingsSwitch(L("Случайный поворот головы (защита от видео)"),
                                               s_.settings.headChallenge));

    turnRow_ = new QWidget();
    auto* turn = new QHBoxLayout(turnRow_);
    turn->setContentsMargins(0, 0, 0, 0);
    QLabel* turnTitle = plainLabel(L("Насколько повернуть голову"));
    turnTitle->setWordWrap(false);
    turn->addWidget(turnTitle);
    // Segments carry hundredths of the turn factor.
    turn_ = new SegmentedPicker({{75, L("Мягко")}, {100, L("Обычно")}, {130, L("Строго")}},
                                [this](std::int64_t v) { s_.settings.turnStrictness = v / 100.0; });
    turn_->setObjectName("turn");
    turn->addWidget(turn_, 1);
    card->body()->addWidget(turnRow_);

    auto* match = new QHBoxLayout();
    QLabel* matchTitle = plainLabel(L("Сравнение лица"));
    matchTitle->setWordWrap(false);
    match->addWidget(matchTitle);
    match_ = new QSlider(Qt::Horizontal);
    match_->setObjectName("match");
    match_->setRange(int(0.7 * kSliderScale), int(1.3 * kSliderScale));
    // One arrow key moves one strictness step: the word beside the slider changes.
    match_->setSingleStep(int(0.2 * kSliderScale));
    match_->setPageStep(int(0.6 * kSliderScale));
    scrollPastControl(match_);
    connect(match_, &QSlider::valueChanged, this,
            [this](int step) { s_.settings.matchStrictness = step / kSliderScale; });
    match->addWidget(match_, 1);
    matchWord_ = plainLabel("");
    matchWord_->setObjectName("matchWord");
    matchWord_->setWordWrap(false);
    matchWord_->setMinimumWidth(60); // a longer translation widens it rather than being cut
    dimText(matchWord_);
    match->addWidget(matchWord_);
    card->body()->addLayout(match);

    const std::pair<WarningBox::Level, std::string> notices[] = {
        {WarningBox::Level::strong, L("Усиленная защита: после узнавания нужно повернуть голову "
                                      "туда, куда покажет стрелка.")},
        {WarningBox::Level::medium, L("Средняя защита: фото не пройдёт, но видео с твоим "
                                      "морганием может обмануть камеру.")},
        {WarningBox::Level::weak, L("Слабая защита: только сравнение лица. Твоя фотография откроет "
                                    "компьютер — злоумышленник легко получит доступ к данным.")},
    };
    for (const auto& [level, text] : notices) {
        auto* notice = new WarningBox(level, text);
        livenessNotices_.push_back(notice);
        card->body()->addWidget(notice);
    }
    softNotice_ =
        new WarningBox(WarningBox::Level::medium,
                       L("Мягкое сравнение: похожий на тебя человек может открыть компьютер."));
    softNotice_->setObjectName("softNotice");
    card->body()->addWidget(softNotice_);
    return card;
}

QWidget* OverviewTab::programCard()
{
    auto* card = new Card(L("Программа"));
    card->body()->addWidget(
        new SettingsSwitch(L("Звуки на экране блокировки"), s_.settings.sounds));
    loginSwitch_ = new SettingsSwitch(L("Запускать при входе"), loginItem_,
                                      [this](bool on) { toggleLoginItem(on); });
    loginSwitch_->setObjectName("loginItem");
    card->body()->addWidget(loginSwitch_);

    auto* row = new QHBoxLayout();
    loginStatus_ = new SymbolLine("circle", "", TextStyle::callout);
    loginStatus_->setObjectName("loginStatus");
    // A long translation wraps beside the button rather than widening the page.
    row->addWidget(loginStatus_, 1, Qt::AlignVCenter);
    // The desktop has no pane for autostart entries: the folder that holds ours is shown.
    auto* open = new QPushButton(QString::fromStdString(L("Открыть папку автозапуска")));
    open->setObjectName("openLoginItems");
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [this] { openLoginItems(); });
    row->addWidget(open);
    card->body()->addLayout(row);
    loginFolderError_ = captionLabel("");
    loginFolderError_->setObjectName("loginFolderError");
    tintText(loginFolderError_, WarningBox::Level::weak);
    loginFolderError_->setVisible(false);
    card->body()->addWidget(loginFolderError_);
    card->body()->addWidget(captionLabel(
        L("Сколько искать лицо и после скольких неудач просить пароль — раздел «Поиск».")));
    return card;
}

// The folder is only there once autostart has been on: it is made first, or there is nothing
// to show.
void OverviewTab::openLoginItems()
{
    const auto folder = s_.loginItem.makeFolder();
    if (const auto* why = std::get_if<std::string>(&folder)) {
        showLoginFolderError(L("Папку автозапуска не удалось создать: %@", *why));
        return;
    }
    showLoginFolderError("");
    const std::string path = std::get<LoginItem::Folder>(folder).path;
    std::weak_ptr<int> alive = alive_;
    s_.desktop.openFile(path, [this, alive, path](bool opened) {
        if (alive.lock() && !opened)
            showLoginFolderError(
                L("Папку автозапуска %@ не удалось открыть: нет программы, которая её покажет.",
                  path));
    });
}

void OverviewTab::showLoginFolderError(const std::string& error)
{
    loginFolderError_->setText(QString::fromStdString(error));
    loginFolderError_->setVisible(!error.empty());
}

void OverviewTab::toggleLoginItem(bool on)
{
    const auto error = on ? s_.loginItem.registerItem() : s_.loginItem.unregisterItem();
    if (error)
        s_.log.add(L("Автозапуск: %@", *error));
    loginItem_ = s_.loginItem.status() == LoginItem::Status::enabled;
    loginSwitch_->setOn(loginItem_);
    refreshLoginStatus();
}

void OverviewTab::refresh()
{
    const AppSettings& settings = s_.settings;
    stateLine_->setText(QString::fromStdString(
        settings.paused ? L("Выключен — компьютер открывается только паролем")
                        : L(s_.coordinator.state.get())));
    const std::string& result = s_.coordinator.lastResult;
    resultLine_->setText(QString::fromStdString(result));
    resultLine_->setVisible(!result.empty());
    powerCaption_->setText(QString::fromStdString(
        settings.paused
            ? L("Выключен: компьютер не открывается ни лицом, ни iPhone — только паролем.")
            : L("Компьютер открывается выбранными ниже способами.")));
    refreshReadiness();
    phoneNotes_->setVisible(UnlockModes::usesPhone(settings.mode));
    refreshCamera();
    nearCard_->refresh();
    refreshLoginStatus();
}

void OverviewTab::refreshReadiness()
{
    std::vector<std::string> rows = s_.coordinator.readiness();
    // Phones reach the computer only over Bluetooth: why it is not on (no service, no adapter,
    // switched off) stands in the list while the chosen method needs a phone.
    const UnlockMode mode = s_.settings.mode;
    if ((UnlockModes::usesPhone(mode) || mode == UnlockMode::near) && s_.link.started() &&
        !s_.link.bluetoothOn())
        rows.push_back(L("Телефоны не достучатся до компьютера: %@", L(s_.link.status.get())));
    const bool allReady =
        !s_.coordinator.criticalMissing() && std::all_of(rows.begin(), rows.end(), isOptional);
    if (!readinessBuilt_ || rows != shownRows_ || allReady != shownAllReady_) {
        readinessBuilt_ = true;
        shownRows_ = rows;
        shownAllReady_ = allReady;
        while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (allReady) {
            auto* ready = new SymbolLine("checkmark.circle.fill",
                                         L("Всё готово: заблокируй компьютер и подвигай мышью"));
            ready->setObjectName("allReady");
            tintText(ready, WarningBox::Level::strong);
            rowsLayout_->addWidget(ready);
        }
        for (const std::string& row : rows) {
            const bool optional = isOptional(row);
            auto* line =
                new SymbolLine(optional ? "circle.dashed" : "exclamationmark.circle.fill", row);
            if (optional)
                dimText(line);
            else
                tintText(line, WarningBox::Level::medium);
            rowsLayout_->addWidget(line);
        }
        rows_->setVisible(rowsLayout_->count() > 0);
    }
    accessibility_->setVisible(!s_.accessibilityGranted());
    // Only a camera that is there can be granted.
    camera_->setVisible(s_.cameraState() == CameraState::noPermission &&
                        UnlockModes::usesCamera(s_.settings.mode));
    if (camera_->isHidden())
        cameraHowTo_->setVisible(false);
}

void OverviewTab::refreshCamera()
{
    const AppSettings& settings = s_.settings;
    cameraCard_->setVisible(UnlockModes::usesCamera(settings.mode));
    turnRow_->setVisible(settings.headChallenge);
    turn_->setValue(std::llround(settings.turnStrictness.get() * 100));
    const double match = settings.matchStrictness;
    const double shown = std::isnan(match) ? 1.0 : std::clamp(match, 0.7, 1.3);
    {
        const QSignalBlocker quiet(match_);
        match_->setValue(int(std::lround(shown * kSliderScale)));
    }
    matchWord_->setText(QString::fromStdString(strictnessWord(match)));
    const std::size_t chosen = settings.headChallenge ? 0 : settings.strictLiveness ? 1 : 2;
    for (std::size_t i = 0; i < livenessNotices_.size(); ++i)
        livenessNotices_[i]->setVisible(i == chosen);
    softNotice_->setVisible(match > 1.1);
}

void OverviewTab::refreshLoginStatus()
{
    if (s_.loginItem.status() == LoginItem::Status::enabled) {
        loginStatus_->set("checkmark.circle.fill", L("Автозапуск: включён в системе"));
        tintText(loginStatus_, WarningBox::Level::strong);
    } else {
        loginStatus_->set("circle", L("Автозапуск: выключен"));
        dimText(loginStatus_);
    }
}

} // namespace kestran
