#include "mock_bus.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace kestran {

MockBus::MockBus(const std::string& folder) : bus_(folder)
{
    if (!bus_.ok())
        return;
    static std::atomic<int> count{0};
    driverName_ = QString("mock-bus-driver-%1").arg(++count);
    driver_ = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), driverName_);
    ok_ = driver_->isConnected();
}

MockBus::~MockBus()
{
    driver_.reset();
    if (!driverName_.isEmpty())
        QDBusConnection::disconnectFromBus(driverName_);
}

bool MockBus::start(Kind kind, const std::vector<std::string>& arguments, const std::string& name)
{
    if (!ok_)
        return false;
    std::vector<std::string> argv{kPython, "-m", "dbusmock",
                                  kind == Kind::system ? "--system" : "--session"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const char* variable =
        kind == Kind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    services_.emplace_back(argv, ChildProcess::Options{{{variable, bus_.address()}}, "", -1});
    ok_ = bus_.waitForName(name);
    return ok_;
}

bool MockBus::deliverUntil(const std::function<bool()>& condition)
{
    // The tick wakes the loop to look again when no event comes.
    QTimer tick;
    tick.start(20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

} // namespace kestran
