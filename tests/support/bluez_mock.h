#pragma once

#include "mock_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include <string>

namespace kestran {

// A mock bluetoothd (python-dbusmock with tests/support/bluez_template.py) on a private system
// bus of its own, ended with this object. It starts with one powered adapter, hci0.
class BluezMock : public MockBus {
public:
    static constexpr const char* adapterPath = "/org/bluez/hci0";
    static constexpr const char* adapterAddress = "00:01:02:03:04:05";

    explicit BluezMock(const std::string& folder);

    // A method of the mock's control interface (org.bluez.Mock on "/"). The Qt loop runs while it
    // is answered, since the mock may call this process's objects meanwhile.
    QDBusMessage call(const QString& method, const QVariantList& args = {});
    // Any method of any mock object.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args);
};

} // namespace kestran
