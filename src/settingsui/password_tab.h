#pragma once

#include "app/password_state.h"
#include "base/signal.h"
#include "settingsui/tinted_text.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestran {

// Where the owner stores the login password: its status, a secure field with a button that
// saves or replaces it once the account accepted it, a delete button that asks first, and the
// last outcome.
// The typed password is never shown elsewhere nor logged, and its buffer is wiped after use.
// The status follows what is known of the saved password, also when it changes elsewhere.
class PasswordTab : public QWidget {
public:
    using LogLine = std::function<void(const std::string&)>;

    explicit PasswordTab(LogLine log);
    // Logging to the application log.
    PasswordTab();

    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }
    QLabel* statusLine() const { return status_->label(); }
    QLabel* messageLine() const { return message_; }
    // The open question before the password is deleted, if any.
    QMessageBox* confirmation() const { return confirm_; }
    bool saved() const { return state_ == PasswordState::saved; }

private:
    void savePassword();
    void askDelete();
    void deletePassword();
    // While the keyring's worker saves or deletes, neither can be asked again.
    void setBusy(const std::string& what);
    void done(const std::string& outcome);
    void showState();

    LogLine log_;
    PasswordState state_;
    bool busy_ = false;
    ScopedConnection follow_;
    SymbolLine* status_;
    QLineEdit* field_;
    QPushButton* save_;
    QPushButton* delete_;
    QLabel* message_;
    QPointer<QMessageBox> confirm_;
};

} // namespace kestran
