#include "settingsui/confirm_sheet.h"

#include "app/l10n.h"
#include "platform/loop/main_queue.h"
#include "settingsui/tinted_text.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace kestran {

QMessageBox* confirmDestructive(QWidget* parent, const std::string& question,
                                const std::string& detail, const std::string& action,
                                std::function<void()> confirm)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName("confirm");
    // Not the binary's name, which a window without a title of its own shows.
    box->setWindowTitle(QStringLiteral("KESTRAN"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(question));
    box->setInformativeText(QString::fromStdString(detail));
    QPushButton* destroy =
        box->addButton(QString::fromStdString(action), QMessageBox::DestructiveRole);
    destroy->setObjectName("confirmButton");
    tintText(destroy, WarningBox::Level::weak);
    QPushButton* cancel =
        box->addButton(QString::fromStdString(L("Отмена")), QMessageBox::RejectRole);
    cancel->setObjectName("cancelButton");
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Only the first answer counts: the second click of a double click can reach the question
    // after the first one closed it, when both were queued before it hid.
    QObject::connect(
        box, &QMessageBox::buttonClicked, box,
        [destroy, confirm = std::move(confirm), answered = false](QAbstractButton* chosen) mutable {
            if (answered)
                return;
            answered = true;
            if (chosen == destroy)
                confirm();
        });
    box->open();
    return box;
}

void holdClicks(QWidget* row, MainQueue& main)
{
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<QWidget> held = row;
    main.postAfter(QApplication::doubleClickInterval() / 1000.0, [held] {
        if (held)
            held->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    });
}

} // namespace kestran
