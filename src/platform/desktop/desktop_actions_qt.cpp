#include "platform/desktop/desktop_actions.h"

#include "base/made.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

namespace kestran {

namespace {

class QtDesktopActions final : public DesktopActions {
public:
    void openURL(const std::string& url) override
    {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    }

    // xdg-open says through its exit status whether something showed the file; Qt's own opener
    // only says that xdg-open could be started. An opener that runs on (one that waits for the
    // application it started) has shown the file: it is left running.
    void openFile(const std::string& path, std::function<void(bool)> done) override
    {
        auto* opener = new QProcess(QCoreApplication::instance());
        opener->setProgram(QStringLiteral("xdg-open"));
        opener->setArguments({QString::fromStdString(path)});
        opener->setStandardInputFile(QProcess::nullDevice());
        opener->setStandardOutputFile(QProcess::nullDevice());
        opener->setStandardErrorFile(QProcess::nullDevice());
        auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
        auto tell = [answer](bool opened) {
            if (auto once = std::exchange(*answer, nullptr))
                once(opened);
        };
        QObject::connect(opener, &QProcess::finished, opener,
                         [opener, tell](int code, QProcess::ExitStatus status) {
                             tell(status == QProcess::NormalExit && code == 0);
                             opener->deleteLater();
                         });
        QObject::connect(opener, &QProcess::errorOccurred, opener,
                         [opener, tell](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart) {
                                 tell(false);
                                 opener->deleteLater();
                             }
                         });
        QTimer::singleShot(int(kOpenerSeconds * 1000), opener, [tell] { tell(true); });
        opener->start();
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
    return Made<DesktopActions>::get();
}

std::unique_ptr<DesktopActions> makeQtDesktopActions()
{
    return std::make_unique<QtDesktopActions>();
}

} // namespace kestran
