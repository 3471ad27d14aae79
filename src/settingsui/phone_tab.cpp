#include "settingsui/phone_tab.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "phone/paired_phone.h"
#include "phone/phone_link.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/timer.h"
#include "settingsui/android_flow.h"
#include "settingsui/android_setup_view.h"
#include "settingsui/confirm_sheet.h"
#include "settingsui/date_text.h"
#include "settingsui/emoji_label.h"
#include "settingsui/iphone_setup_view.h"
#include "settingsui/phone_tab_text.h"
#include "settingsui/qr_image.h"
#include "settingsui/settings_switch.h"
#include "settingsui/symbol_icon.h"
#include "settingsui/text_styles.h"
#include "settingsui/tinted_text.h"
#include "settingsui/warning_box.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestran {

namespace {

constexpr qreal kRowSymbol = 18;

QString addedText(double since2001)
{
    const QDateTime when =
        QDateTime::fromMSecsSinceEpoch(qint64((since2001 + kSecondsFrom1970To2001) * 1000));
    return abbreviatedDate(when.date(), interfaceLocale());
}

bool anyIPhone(const std::vector<PairedPhone>& phones)
{
    return std::any_of(phones.begin(), phones.end(),
                       [](const PairedPhone& p) { return p.isIPhone(); });
}

QPushButton* button(const std::string& title, const char* name)
{
    auto* b = new QPushButton(QString::fromStdString(title));
    b->setObjectName(name);
    return b;
}

} // namespace

PhoneTab::PhoneTab(PhoneTabServices& services) : s_(services), now_(services.clock.wall())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(plainLabel("iPhone (Face ID)", TextStyle::title2));
    status_ = plainLabel("");
    status_->setObjectName("status");
    status_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(status_);

    pairingView_ = new QWidget();
    pairingView_->setObjectName("pairingView");
    new QVBoxLayout(pairingView_);
    pairingView_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pairingView_);

    list_ = new QWidget();
    list_->setObjectName("phoneList");
    auto* items = new QVBoxLayout(list_);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    noPhone_ = new SymbolLine("xmark.circle", L("iPhone не привязан"));
    noPhone_->setObjectName("noPhone");
    tintText(noPhone_, WarningBox::Level::medium);
    items->addWidget(noPhone_);
    rows_ = new QVBoxLayout();
    rows_->setSpacing(12);
    items->addLayout(rows_);

    auto* buttons = new QHBoxLayout();
    QPushButton* android = button(L("Подключить Android…"), "android");
    connect(android, &QPushButton::clicked, this, [this] { openAndroid(); });
    buttons->addWidget(android);
    QPushButton* iphone = button(L("Подключить iPhone…"), "iphone");
    connect(iphone, &QPushButton::clicked, this, [this] { openIPhone(); });
    buttons->addWidget(iphone);
    pair_ = button("", "pair");
    connect(pair_, &QPushButton::clicked, this, [this] { s_.link.startPairing(); });
    buttons->addWidget(pair_);
    test_ = button(L("Проверить связь"), "test");
    connect(test_, &QPushButton::clicked, this, [this] { testLink(); });
    buttons->addWidget(test_);
    buttons->addStretch(1);
    items->addLayout(buttons);

    nearLabel_ = new EmojiLabel();
    nearLabel_->setFont(fontFor(TextStyle::body));
    nearLabel_->setObjectName("nearResult");
    items->addWidget(nearLabel_);
    testLabel_ = plainLabel("");
    testLabel_->setObjectName("testResult");
    items->addWidget(testLabel_);
    lastEvent_ = captionLabel("");
    lastEvent_->setObjectName("lastEvent");
    items->addWidget(lastEvent_);
    column->addWidget(list_);

    column->addWidget(
        captionLabel(L("Связь — Bluetooth, без интернета. iPhone подписывает запрос ключом из "
                       "Secure Enclave после Face ID. Пароль входа на iPhone не попадает.")));
    column->addStretch(1);

    PhoneLink& link = s_.link;
    subs_.emplace_back(link.status.changed.connect([this](const LS&) {
        refreshPairing(); // the code shows only while Bluetooth is on
        refresh();
    }));
    subs_.emplace_back(link.phones.changed.connect([this](const std::vector<PairedPhone>&) {
        rebuildPhones();
        refresh();
    }));
    subs_.emplace_back(link.pairing.changed.connect([this](const std::optional<PairingCode>&) {
        refreshPairing();
        refresh();
    }));
    subs_.emplace_back(link.pairingExpires.changed.connect([this](const std::optional<double>&) {
        refreshPairing();
        refresh();
    }));
    subs_.emplace_back(link.lastEvent.changed.connect([this](const std::string&) { refresh(); }));
    subs_.emplace_back(
        link.phonesKnown.changed.connect([this](const PhoneLink::PhonesKnown&) { refresh(); }));

    rebuildPhones();
    built_ = true;
    refreshPairing();
    refresh();
    timer_ = std::make_unique<Timer>(
        s_.main, kTickSeconds,
        [this] {
            now_ = s_.clock.wall();
            refreshCountdown();
        },
        alive_);
}

PhoneTab::~PhoneTab() = default;

void PhoneTab::showEvent(QShowEvent* event)
{
    // A tab drawn into a picture (the self-test) is not on screen and starts no Bluetooth.
    if (!window()->testAttribute(Qt::WA_DontShowOnScreen))
        s_.link.start();
    QWidget::showEvent(event);
}

void PhoneTab::openAndroid()
{
    s_.flow.step = 1;
    s_.flow.phonesBefore = std::int64_t(s_.link.phones.get().size());
    if (android_)
        return;
    android_ = new AndroidSetupView(
        [this] {
            if (android_)
                android_->accept();
        },
        s_.server, s_.link, s_.settings, s_.flow, s_.main, this);
    connect(android_, &QDialog::finished, this, [this] {
        android_->deleteLater();
        android_ = nullptr;
    });
    android_->open();
}

void PhoneTab::openIPhone()
{
    if (iphone_)
        return;
    iphone_ = new IPhoneSetupView(
        [this] {
            if (iphone_)
                iphone_->accept();
        },
        this);
    connect(iphone_, &QDialog::finished, this, [this] {
        iphone_->deleteLater();
        iphone_ = nullptr;
    });
    iphone_->open();
}

void PhoneTab::testLink()
{
    const std::vector<PairedPhone> tested = s_.link.active();
    const bool iphone = anyIPhone(tested);
    testResult_ = L("Проверяю «рядом»…");
    nearResult_.clear();
    refresh();
    std::weak_ptr<int> alive = alive_;
    s_.link.testNear([this, alive, tested, iphone](const std::map<Uuid, std::int64_t>& answers) {
        if (!alive.lock())
            return;
        nearResult_ = PhoneTabText::presenceReport(tested, answers, s_.settings.nearRSSI);
        if (!iphone)
            testResult_.clear();
        refresh();
    });
    if (!iphone)
        return;
    testResult_ = L("Жду Face ID на iPhone (разблокируй его лицом)…");
    refresh();
    s_.link.requestUnlock(
        kFaceIDTimeout, [this, alive](const std::optional<UnlockFailure>& failure) {
            if (!alive.lock())
                return;
            testResult_ =
                PhoneTabText::faceIDOutcome(failure ? std::optional(failure->text) : std::nullopt);
            refresh();
        });
}

void PhoneTab::rebuildPhones()
{
    for (QWidget* row : phoneRows_)
        retire(rows_, row);
    phoneRows_.clear();
    for (const PairedPhone& phone : s_.link.phones.get()) {
        auto* row = new QWidget();
        row->setObjectName(QString::fromStdString("phone-" + phone.id.text()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* icon =
            new SymbolView(phone.isIPhone() ? "iphone" : "candybarphone", kRowSymbol,
                           phone.isOn() ? QPalette::WindowText : QPalette::PlaceholderText);
        icon->setObjectName("icon");
        line->addWidget(icon);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        QLabel* name = plainLabel(phone.name);
        name->setObjectName("name");
        if (!phone.isOn())
            name->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(name);
        QLabel* kind =
            captionLabel(PhoneTabText::kindLine(phone, addedText(phone.added).toStdString()));
        kind->setObjectName("kind");
        texts->addWidget(kind);
        line->addLayout(texts, 1);
        auto* on = new SwitchButton();
        on->setObjectName("on");
        on->setChecked(phone.isOn());
        connect(on, &QAbstractButton::toggled, this,
                [this, phone](bool value) { s_.link.setEnabled(phone, value); });
        line->addWidget(on);
        QPushButton* forget = button(L("Отвязать"), "forget");
        tintText(forget, WarningBox::Level::weak);
        connect(forget, &QPushButton::clicked, this, [this, phone] { askForget(phone); });
        line->addWidget(forget);
        rows_->addWidget(row);
        if (built_)
            holdClicks(row, s_.main);
        row->show(); // at once, also on a tab already on screen
        phoneRows_.push_back(row);
    }
}

void PhoneTab::askForget(const PairedPhone& phone)
{
    if (confirm_)
        return;
    const Uuid id = phone.id;
    confirm_ = confirmDestructive(
        this, L("Отвязать «%@»?", phone.name),
        L("Этот телефон больше не откроет компьютер. Вернуть его можно, только привязав заново."),
        L("Отвязать"), [this, id] {
            // The phone as it is stored now, when it still is.
            for (const PairedPhone& p : s_.link.phones.get())
                if (p.id == id) {
                    s_.link.forget(p);
                    return;
                }
        });
}

void PhoneTab::refreshPairing()
{
    if (pairingContent_)
        retire(pairingView_->layout(), pairingContent_);
    pairingContent_ = nullptr;
    countdown_ = nullptr;
    const auto& code = s_.link.pairing.get();
    if (!code || !s_.link.pairingExpires.get())
        return;
    pairingContent_ = new QWidget();
    auto* row = new QHBoxLayout(pairingContent_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    auto* side = new QWidget();
    auto* lines = new QVBoxLayout(side);
    lines->setContentsMargins(0, 0, 0, 0);
    if (s_.link.bluetoothOn()) {
        if (auto image = qrImage(code->url())) {
            auto* qr = new QrView(std::move(*image), 200, 8);
            qr->setObjectName("qr");
            row->addWidget(qr, 0, Qt::AlignTop);
        }
        lines->setSpacing(8);
        for (const std::string& step : {L("1. Открой KESTRAN на iPhone"), L("2. Нажми «Привязать»"),
                                        L("3. Наведи камеру на этот код")})
            lines->addWidget(plainLabel(step));
        countdown_ = captionLabel("");
        countdown_->setObjectName("countdown");
        lines->addWidget(countdown_);
    } else {
        // No phone could use a code while Bluetooth is not on: the sheet says what is missing.
        QLabel* needs =
            plainLabel(L("Для привязки нужен Bluetooth. Сейчас: %@.", L(s_.link.status.get())));
        needs->setObjectName("pairingNeedsBluetooth");
        lines->addWidget(needs);
    }
    QPushButton* cancel = button(L("Отмена"), "cancel");
    connect(cancel, &QPushButton::clicked, this, [this] { s_.link.cancelPairing(); });
    lines->addWidget(cancel, 0, Qt::AlignLeft);
    row->addWidget(side, 1, Qt::AlignTop);
    pairingView_->layout()->addWidget(pairingContent_);
    pairingContent_->show();
    refreshCountdown();
}

void PhoneTab::refreshCountdown()
{
    const auto& expires = s_.link.pairingExpires.get();
    if (countdown_ && expires)
        countdown_->setText(QString::fromStdString(PhoneTabText::countdown(now_, *expires)));
}

void PhoneTab::retire(QLayout* layout, QWidget* widget)
{
    layout->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

void PhoneTab::refresh()
{
    const bool pairing = s_.link.pairing.get() && s_.link.pairingExpires.get();
    const bool paired = !s_.link.phones.get().empty();
    status_->setText(QString::fromStdString(L(s_.link.status.get())));
    pairingView_->setVisible(pairing);
    list_->setVisible(!pairing);
    // An empty list not read yet says nothing: why it is not known stands in its place.
    const auto unknown = s_.link.phonesUnknown();
    noPhone_->set(unknown ? "circle.dashed" : "xmark.circle",
                  unknown ? L("Привязанные телефоны пока неизвестны: %@", *unknown)
                          : L("iPhone не привязан"));
    noPhone_->setVisible(!paired);
    pair_->setText(
        QString::fromStdString(paired ? L("Привязать ещё один") : L("Только QR привязки")));
    test_->setVisible(paired);
    nearLabel_->setText(QString::fromStdString(nearResult_));
    nearLabel_->setVisible(!nearResult_.empty());
    testLabel_->setText(QString::fromStdString(testResult_));
    testLabel_->setVisible(!testResult_.empty());
    lastEvent_->setText(QString::fromStdString(s_.link.lastEvent.get()));
    lastEvent_->setVisible(!s_.link.lastEvent.get().empty());
}

} // namespace kestran
