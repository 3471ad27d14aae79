#include "settingsui/iphone_setup_view.h"

#include "app/l10n.h"
#include "settingsui/symbol_icon.h"
#include "settingsui/text_styles.h"
#include "settingsui/warning_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestran {

IPhoneSetupView::IPhoneSetupView(std::function<void()> done, QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_WindowPropagation);
    setFixedSize(520, 330);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->addWidget(new SymbolView("iphone", 26));
    setWindowTitle(QString::fromStdString(L("Подключить iPhone")));
    QLabel* title = plainLabel(L("Подключить iPhone"), TextStyle::title2);
    title->setWordWrap(false);
    header->addWidget(title, 1);
    column->addLayout(header);

    auto* notice = new WarningBox(
        WarningBox::Level::medium,
        L("Версии KESTRAN для iPhone в App Store пока нет. iOS ставит только приложения, "
          "подписанные Apple, — по Wi-Fi или кабелю, как на Android, нельзя."));
    notice->setObjectName("notice");
    column->addWidget(notice);
    column->addWidget(
        plainLabel(L("Сейчас iPhone ставится только через Xcode с Apple ID разработчика. "
                     "Бесплатный Apple ID — приложение работает 7 дней, потом "
                     "поставить заново.")));
    QLabel* later = plainLabel(L("Когда появится платный аккаунт Apple Developer, здесь будет "
                                 "QR-код на App Store или TestFlight."));
    later->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(later);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* ok = new QPushButton(QString::fromStdString(L("Понятно")));
    ok->setObjectName("ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [done = std::move(done)] { done(); });
    buttons->addWidget(ok);
    column->addLayout(buttons);
}

} // namespace kestran
