#include "settingsui/android_setup_view.h"

#include "apkserver/apk_server.h"
#include "app/app_settings.h"
#include "app/l10n.h"
#include "phone/phone_link.h"
#include "platform/loop/main_queue.h"
#include "settingsui/android_flow.h"
#include "settingsui/qr_image.h"
#include "settingsui/settings_switch.h"
#include "settingsui/symbol_icon.h"
#include "settingsui/text_styles.h"
#include "settingsui/tinted_text.h"
#include "settingsui/warning_box.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestran {

namespace {

constexpr int kQrSide = 220;

QPushButton* button(const std::string& title, const char* name)
{
    auto* b = new QPushButton(QString::fromStdString(title));
    b->setObjectName(name);
    b->setAutoDefault(false); // Return presses only the step's own default button
    return b;
}

QWidget* stepColumn(int spacing, QVBoxLayout*& column)
{
    auto* step = new QWidget();
    column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return step;
}

// One element centred between two flexible spaces.
void addCentred(QVBoxLayout* column, QWidget* element)
{
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(element);
    row->addStretch(1);
    column->addLayout(row);
}

// A symbol beside a wrapping text, both in the level's colour; gives the text.
QLabel* symbolLine(const std::string& symbol, const std::string& text, WarningBox::Level level,
                   TextStyle style, QVBoxLayout* column)
{
    auto* line = new SymbolLine(symbol, text, style);
    tintText(line, level);
    column->addWidget(line);
    return line->label();
}

QLabel* monospaceCaption(const std::string& text)
{
    QLabel* label = captionLabel(text);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(fontFor(TextStyle::caption).pointSizeF());
    label->setFont(mono);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

AndroidSetupView::AndroidSetupView(std::function<void()> done, ApkServer& server, PhoneLink& link,
                                   AppSettings& settings, AndroidFlow& flow, MainQueue& main,
                                   QWidget* parent)
    : QDialog(parent), done_(std::move(done)), server_(server), link_(link), settings_(settings),
      flow_(flow), main_(main)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_WindowPropagation);
    setFixedSize(560, 600);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->addWidget(new SymbolView("candybarphone", 26));
    setWindowTitle(QString::fromStdString(L("Подключить Android")));
    QLabel* title = plainLabel(L("Подключить Android"), TextStyle::title2);
    title->setWordWrap(false);
    header->addWidget(title);
    header->addStretch(1);
    stepLabel_ = plainLabel("");
    stepLabel_->setObjectName("step");
    stepLabel_->setWordWrap(false);
    stepLabel_->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(stepLabel_);
    column_->addLayout(header);
    // The step's content goes here, at index 1.
    column_->addStretch(1);

    auto* buttons = new QHBoxLayout();
    QPushButton* close = button(L("Закрыть"), "close");
    connect(close, &QPushButton::clicked, this, [this] { done_(); });
    buttons->addWidget(close);
    buttons->addStretch(1);
    next_ = button(L("Приложение установлено — дальше"), "next");
    connect(next_, &QPushButton::clicked, this, [this] { next(); });
    buttons->addWidget(next_);
    back_ = button(L("Назад"), "back");
    connect(back_, &QPushButton::clicked, this, [this] { flow_.step = 1; });
    buttons->addWidget(back_);
    finish_ = button(L("Готово"), "finish");
    connect(finish_, &QPushButton::clicked, this, [this] { done_(); });
    buttons->addWidget(finish_);
    column_->addLayout(buttons);

    subs_.emplace_back(flow_.step.changed.connect([this](const std::int64_t&) { refresh(); }));
    subs_.emplace_back(
        server_.url.changed.connect([this](const std::optional<std::string>&) { refresh(); }));
    subs_.emplace_back(
        server_.error.changed.connect([this](const std::optional<std::string>&) { refresh(); }));
    subs_.emplace_back(
        server_.downloads.changed.connect([this](const std::int64_t&) { refresh(); }));
    subs_.emplace_back(link_.phones.changed.connect([this](const std::vector<PairedPhone>&) {
        phonesChanged();
        refresh();
    }));
    subs_.emplace_back(
        link_.pairing.changed.connect([this](const std::optional<PairingCode>&) { refresh(); }));
    subs_.emplace_back(link_.status.changed.connect([this](const LS&) {
        if (flow_.step.get() == 2) // the code shows only while Bluetooth is on
            refresh();
    }));
    refresh();
}

AndroidSetupView::~AndroidSetupView()
{
    subs_.clear(); // no redraw while going
    leaveScreen();
}

void AndroidSetupView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (onScreen_)
        return;
    onScreen_ = true;
    phoneCount_ = link_.phones.get().size();
    server_.start();
}

void AndroidSetupView::done(int result)
{
    leaveScreen();
    QDialog::done(result);
}

void AndroidSetupView::leaveScreen()
{
    if (!onScreen_)
        return;
    onScreen_ = false;
    server_.stop();
    link_.cancelPairing();
}

void AndroidSetupView::phonesChanged()
{
    if (!onScreen_ || link_.phones.get().size() == phoneCount_)
        return;
    phoneCount_ = link_.phones.get().size();
    // The stored list coming in is no pairing (none is taken before it is in): counted from here.
    if (link_.phonesKnown.get() != PhoneLink::PhonesKnown::known) {
        flow_.phonesBefore = std::int64_t(phoneCount_);
        return;
    }
    // Judged one turn later: a pairing that could not be stored takes its phone back at once,
    // and must not count as a new one.
    std::weak_ptr<int> alive = alive_;
    main_.post([this, alive] {
        if (!alive.lock() || !onScreen_)
            return;
        const auto count = std::int64_t(link_.phones.get().size());
        if (flow_.step.get() == 2 && flow_.phonesBefore < count)
            flow_.step = 3;
    });
}

void AndroidSetupView::next()
{
    flow_.phonesBefore = std::int64_t(link_.phones.get().size());
    link_.startPairing();
    flow_.step = 2;
}

void AndroidSetupView::refresh()
{
    const std::int64_t step = flow_.step.get();
    stepLabel_->setText(QString::fromStdString(L("Шаг %@ из 3", step)));
    if (content_) {
        // The old content may hold the button whose click brought us here.
        column_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = step == 1 ? installStep() : step == 2 ? pairStep() : finishStep();
    content_->setObjectName("content");
    column_->insertWidget(1, content_);
    content_->show(); // at once, also on a sheet already on screen
    next_->setVisible(step == 1);
    next_->setDefault(step == 1);
    back_->setVisible(step == 2);
    finish_->setVisible(step != 1 && step != 2);
    finish_->setDefault(step != 1 && step != 2);
}

QWidget* AndroidSetupView::installStep()
{
    QVBoxLayout* column;
    QWidget* step = stepColumn(10, column);
    const auto& url = server_.url.get();
    auto image = url ? qrImage(*url) : std::nullopt;
    const bool addressShown = image.has_value();
    const auto& error = server_.error.get();
    // Without a code to come (a build without the app, a server that did not start) the steps of
    // the download point at nothing: only the phone's permissions are left to ask for.
    if (addressShown || !error) {
        column->addWidget(plainLabel(L("1. Телефон и компьютер — в одной сети Wi-Fi.")));
        column->addWidget(plainLabel(
            L("2. Наведи камеру телефона на QR-код и открой ссылку. Этот код — только для "
              "скачивания, сканер в KESTRAN понадобится на следующем шаге.")));
        column->addWidget(
            plainLabel(L("3. Нажми «Скачать приложение», открой KESTRAN.apk и нажми «Установить». "
                         "Если телефон спросит — разреши установку из браузера.")));
        column->addWidget(plainLabel(
            L("4. Открой KESTRAN на телефоне и разреши «Устройства поблизости» и уведомления.")));
    }

    if (image) {
        // The package's digest beside the code, for checking the download.
        auto* code = new QWidget();
        code->setObjectName("download");
        auto* row = new QHBoxLayout(code);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        auto* stack = new QVBoxLayout();
        stack->setSpacing(4);
        auto* qr = new QrView(std::move(*image), kQrSide);
        qr->setObjectName("qr");
        stack->addWidget(qr);
        QLabel* address = monospaceCaption(*url);
        address->setObjectName("url");
        address->setAlignment(Qt::AlignHCenter);
        stack->addWidget(address);
        row->addLayout(stack);
        // On lines of its own, in two halves, to fit beside the code.
        const std::string& digest = server_.packageSha256();
        const std::size_t half = digest.size() / 2;
        QLabel* sha = monospaceCaption(L("SHA-256 приложения: %@", "\n" + digest.substr(0, half) +
                                                                       "\n" + digest.substr(half)));
        sha->setObjectName("sha256");
        row->addWidget(sha, 1, Qt::AlignVCenter);
        column->addWidget(code);
    } else if (error) {
        auto* box = new WarningBox(WarningBox::Level::weak, *error);
        box->setObjectName("error");
        column->addWidget(box);
        column->addWidget(plainLabel(
            L("Открой KESTRAN на телефоне и разреши «Устройства поблизости» и уведомления.")));
    } else {
        auto* busy = new QProgressBar();
        busy->setObjectName("progress");
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(160);
        addCentred(column, busy);
    }

    if (server_.downloads.get() >= 1) {
        QLabel* downloaded = symbolLine(
            "checkmark.circle.fill",
            L("Телефон скачал приложение. Установи его и нажми «Дальше» — появится QR-код "
              "привязки."),
            WarningBox::Level::strong, TextStyle::body, column);
        downloaded->setObjectName("downloaded");
    }
    // The port to open is the one of the address shown; without one there is none to name.
    QLabel* already = captionLabel(
        addressShown ? L("Приложение уже стоит? Сразу жми «Дальше». Если включён брандмауэр "
                         "(ufw, firewalld), открой в нём для локальной сети порт из адреса "
                         "выше.")
                     : L("Приложение уже стоит? Сразу жми «Дальше»."));
    already->setObjectName("alreadyInstalled");
    column->addWidget(already);
    return step;
}

QWidget* AndroidSetupView::pairStep()
{
    QVBoxLayout* column;
    QWidget* step = stepColumn(10, column);
    if (!link_.bluetoothOn()) {
        // No phone could use a code while Bluetooth is not on: the sheet says what is missing,
        // as the phone tab's pairing view does.
        QLabel* needs =
            plainLabel(L("Для привязки нужен Bluetooth. Сейчас: %@.", L(link_.status.get())));
        needs->setObjectName("pairingNeedsBluetooth");
        column->addWidget(needs);
        return step;
    }
    column->addWidget(
        plainLabel(L("В KESTRAN на телефоне нажми «Сканировать QR-код» и наведи на этот код. "
                     "Телефон сам найдёт компьютер по Bluetooth (до 30 с).")));
    const auto& code = link_.pairing.get();
    auto image = code ? qrImage(code->url()) : std::nullopt;
    if (image) {
        auto* qr = new QrView(std::move(*image), kQrSide);
        qr->setObjectName("qr");
        addCentred(column, qr);
    } else {
        QPushButton* again = button(L("Показать код ещё раз"), "again");
        connect(again, &QPushButton::clicked, this, [this] { link_.startPairing(); });
        addCentred(column, again);
    }
    column->addWidget(captionLabel(L("Код действует 5 минут и годится один раз.")));
    return step;
}

QWidget* AndroidSetupView::finishStep()
{
    QVBoxLayout* column;
    QWidget* step = stepColumn(12, column);
    const auto& phones = link_.phones.get();
    const std::string name = phones.empty() ? L("телефон") : phones.back().name;
    QLabel* header = symbolLine("checkmark.circle.fill", L("Готово: «%@» привязан", name),
                                WarningBox::Level::strong, TextStyle::title3, column);
    header->setObjectName("paired");
    column->addWidget(plainLabel(L("Android открывает компьютер только в режиме «смартфон рядом»: "
                                   "телефон не проверяет лицо.")));
    column->addWidget(
        new SettingsSwitch(L("Открывать компьютер, когда смартфон рядом"), settings_.nearUnlock));
    column->addWidget(
        new WarningBox(WarningBox::Level::weak,
                       L("Слабая защита: любой, кто окажется у компьютера, пока твой телефон рядом "
                         "(даже заблокированный, в кармане), получит доступ к данным.")));
    column->addWidget(captionLabel(L("Телефон должен оставаться с включённым KESTRAN "
                                     "(уведомление «Смартфон рядом» в шторке).")));
    return step;
}

} // namespace kestran
