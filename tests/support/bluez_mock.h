#pragma once

#include "child_process.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>

namespace kestran {

// A mock bluetoothd (python-dbusmock with tests/support/bluez_template.py) on a private system
// bus of its own, ended with this object. It starts with one powered adapter, hci0.
class BluezMock {
public:
    static constexpr const char* adapterPath = "/org/bluez/hci0";
    static constexpr const char* adapterAddress = "00:01:02:03:04:05";

    explicit BluezMock(const std::string& folder);
    ~BluezMock();
    BluezMock(const BluezMock&) = delete;
    BluezMock& operator=(const BluezMock&) = delete;

    bool ok() const { return ready_; }
    const std::string& address() const { return bus_->address(); }

    // A method of the mock's control interface (org.bluez.Mock on "/"). The Qt loop runs while it
    // is answered, since the mock may call this process's objects meanwhile.
    QDBusMessage call(const QString& method, const QVariantList& args = {});
    // Any method of any mock object.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args);

    // Lets the Qt loop deliver D-Bus traffic until the condition holds (at most 10 s).
    static bool deliverUntil(const std::function<bool()>& condition);

private:
    std::optional<PrivateBus> bus_;
    std::optional<ChildProcess> daemon_;
    QString driverName_;
    std::optional<QDBusConnection> driver_;
    bool ready_ = false;
};

} // namespace kestran
