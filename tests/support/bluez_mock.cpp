#include "bluez_mock.h"

#include <QDBusPendingCall>

namespace kestran {

BluezMock::BluezMock(const std::string& folder) : MockBus(folder)
{
    // Its call log goes to a file: nobody reads its standard output.
    start(Kind::system, {"--template", KESTRAN_BLUEZ_TEMPLATE, "-l", folder + "/bluez.log"},
          "org.bluez");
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
    QDBusPendingCall pending = driver().asyncCall(message);
    deliverUntil([&] { return pending.isFinished(); });
    return pending.reply();
}

} // namespace kestran
