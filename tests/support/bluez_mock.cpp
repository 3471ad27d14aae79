#include "bluez_mock.h"

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace kestran {

BluezMock::BluezMock(const std::string& folder)
{
    bus_.emplace(folder);
    if (!bus_->ok())
        return;
    // Its call log goes to a file: nobody reads its standard output.
    daemon_.emplace(std::vector<std::string>{kPython, "-m", "dbusmock", "--system", "--template",
                                             KESTRAN_BLUEZ_TEMPLATE, "-l", folder + "/bluez.log"},
                    ChildProcess::Options{{{"DBUS_SYSTEM_BUS_ADDRESS", bus_->address()}}, "", -1});
    if (!bus_->waitForName("org.bluez"))
        return;
    static std::atomic<int> count{0};
    driverName_ = QString("bluez-mock-driver-%1").arg(++count);
    driver_ = QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), driverName_);
    ready_ = driver_->isConnected();
}

BluezMock::~BluezMock()
{
    driver_.reset();
    if (!driverName_.isEmpty())
        QDBusConnection::disconnectFromBus(driverName_);
}

QDBusMessage BluezMock::call(const QString& method, const QVariantList& args)
{
    return call("/", "org.bluez.Mock", method, args);
}

QDBusMessage BluezMock::call(const QString& path, const QString& interface, const QString& method,
                             const QVariantList& args)
{
    auto message = QDBusMessage::createMethodCall("org.bluez", path, interface, method);
    message.setArguments(args);
    QDBusPendingCall pending = driver_->asyncCall(message);
    deliverUntil([&] { return pending.isFinished(); });
    return pending.reply();
}

bool BluezMock::deliverUntil(const std::function<bool()>& condition)
{
    // The tick wakes the loop to look again when no event comes.
    QTimer tick;
    tick.start(20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

} // namespace kestran
