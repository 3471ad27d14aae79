#include "platform/desktop/desktop_actions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

namespace kestran {

namespace {

class QtDesktopActions final : public DesktopActions {
public:
    void openURL(const std::string& url) override
    {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    }

    bool openFile(const std::string& path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }

    void copyText(const std::string& text) override
    {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(QString::fromStdString(text));
        }
    }
};

} // namespace

DesktopActions& DesktopActions::system()
{
    static QtDesktopActions actions;
    return actions;
}

} // namespace kestran
