#include "settingsui/password_tab.h"

#include "app/keychain_calls.h"
#include "app/l10n.h"
#include "app/log.h"
#include "app/password_store.h"
#include "base/bytes.h"
#include "settingsui/confirm_sheet.h"
#include "settingsui/tab_text.h"
#include "settingsui/text_styles.h"
#include "settingsui/tinted_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QVBoxLayout>

#include <memory>

namespace kestran {

namespace {

constexpr int kFieldWidth = 260;

// Takes the field's text out of it as UTF-8, the one copy the caller wipes: the field forgets
// it with its undo steps (clear() would keep the characters there), and the UTF-16 buffer
// that held it is overwritten. The text is encoded straight into the result, so that no
// temporary holds it too.
void takePassword(QLineEdit* field, std::string& password)
{
    QString typed = field->text(); // shares the field's buffer
    field->setText(QString());     // now only `typed` holds it
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    password.assign(std::size_t(toUtf8.requiredSpace(typed.size())), '\0');
    const char* end = toUtf8.appendToBuffer(password.data(), typed);
    password.resize(std::size_t(end - password.data())); // shrinks in place
    if (!typed.isEmpty())
        wipe(typed.data(), std::size_t(typed.size()) * sizeof(QChar));
}

// The one copy of the password on its way to the keyring's worker, wiped when the last holder
// lets it go.
std::shared_ptr<std::string> passwordHolder()
{
    return std::shared_ptr<std::string>(new std::string(), [](std::string* password) {
        wipe(*password);
        delete password;
    });
}

} // namespace

PasswordTab::PasswordTab() : PasswordTab([](const std::string& line) { Log::write(line); }) {}

PasswordTab::PasswordTab(LogLine log) : log_(std::move(log)), state_(PasswordStore::askIfNotKnown())
{
    QVBoxLayout* column = tabColumn(this, L("Пароль входа в систему"), 14);
    QLabel* explanation =
        plainLabel(L("KESTRAN вводит его в экран блокировки, когда узнал тебя. Пароль хранится "
                     "только в твоей связке ключей и никуда не передаётся — даже на iPhone."));
    explanation->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(explanation);

    status_ = new SymbolLine("xmark.circle", "");
    status_->setObjectName("status");
    column->addWidget(status_);

    auto* row = new QHBoxLayout();
    field_ = new QLineEdit();
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QString::fromStdString(L("Пароль входа")));
    field_->setFixedWidth(kFieldWidth);
    save_ = new QPushButton();
    save_->setAutoDefault(false);
    delete_ = new QPushButton(QString::fromStdString(L("Удалить")));
    delete_->setAutoDefault(false);
    row->addWidget(field_);
    row->addWidget(save_);
    row->addWidget(delete_);
    row->addStretch(1);
    column->addLayout(row);

    message_ = plainLabel("");
    message_->hide();
    column->addWidget(message_);
    column->addWidget(captionLabel(L("Пароль сначала проверяется системой — опечатка не "
                                     "сохранится. После смены пароля входа сохрани новый здесь.")));
    column->addStretch(1);

    connect(field_, &QLineEdit::textChanged, this, [this] { showState(); });
    connect(save_, &QPushButton::clicked, this, [this] { savePassword(); });
    connect(delete_, &QPushButton::clicked, this, [this] { askDelete(); });
    follow_ = PasswordStore::changed().connect([this] {
        state_ = PasswordStore::state();
        showState();
    });
    showState();
}

// The account's check and the keyring's write run on the keyring's worker: a keyring that takes
// its time (its unlock prompt, a daemon that does not answer) holds up no window. The outcome is
// logged even when the tab has gone meanwhile.
void PasswordTab::savePassword()
{
    auto password = passwordHolder();
    takePassword(field_, *password);
    setBusy(L("Проверяю и сохраняю пароль…"));
    QPointer<PasswordTab> tab(this);
    KeychainCalls::shared().ask(
        [password] { return PasswordStore::save(*password); },
        [tab, log = log_](std::optional<std::string> error) {
            log(error ? L("ПАРОЛЬ: не сохранён (%@)", *error) : L("ПАРОЛЬ: сохранён"));
            if (tab)
                tab->done(error ? *error : L("Готово: пароль проверен и сохранён."));
        });
}

void PasswordTab::askDelete()
{
    if (confirm_)
        return;
    confirm_ = confirmDestructive(this, L("Удалить сохранённый пароль?"),
                                  L("Пока ты не сохранишь пароль снова, KESTRAN не сможет открыть "
                                    "компьютер ни лицом, ни телефоном."),
                                  L("Удалить пароль"), [this] { deletePassword(); });
}

void PasswordTab::deletePassword()
{
    setBusy(L("Удаляю пароль…"));
    QPointer<PasswordTab> tab(this);
    KeychainCalls::shared().ask([] { PasswordStore::remove(); },
                                [tab, log = log_] {
                                    log(L("ПАРОЛЬ: удалён"));
                                    if (tab)
                                        tab->done(L("Пароль удалён."));
                                });
}

void PasswordTab::setBusy(const std::string& what)
{
    busy_ = true;
    message_->setText(QString::fromStdString(what));
    message_->show();
    showState();
}

void PasswordTab::done(const std::string& outcome)
{
    busy_ = false;
    state_ = PasswordStore::state();
    message_->setText(QString::fromStdString(outcome));
    message_->show();
    showState();
}

void PasswordTab::showState()
{
    const bool saved = state_ == PasswordState::saved;
    const char* symbol = saved                               ? "checkmark.circle.fill"
                         : state_ == PasswordState::notSaved ? "xmark.circle"
                         : state_ == PasswordState::locked   ? "key"
                                                             : "circle.dashed";
    status_->set(symbol,
                 saved                               ? L("Пароль сохранён")
                 : state_ == PasswordState::notSaved ? L("Пароль не сохранён")
                 : state_ == PasswordState::locked
                     ? L("Связка ключей заперта — открой её (например, в Seahorse), и KESTRAN "
                         "прочтёт пароль")
                     : L("Пока неизвестно, сохранён ли пароль: связка ключей не отвечает"));
    status_->label()->setWordWrap(state_ == PasswordState::locked);
    tintText(status_, saved ? WarningBox::Level::strong : WarningBox::Level::medium);
    save_->setText(QString::fromStdString(saved ? L("Заменить") : L("Сохранить")));
    save_->setEnabled(!busy_ && !field_->text().isEmpty());
    delete_->setEnabled(!busy_);
    delete_->setVisible(saved);
}

} // namespace kestran
