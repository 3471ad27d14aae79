#pragma once

#include "mock_bus.h"

#include <QDBusMessage>

#include <cstdlib>

#include <unistd.h>

namespace kestran {

// python-dbusmock's logind on the bus, with the session "kt1" of this user, which the session
// backend then finds as its own; `active` when it is the one in front of its seat.
inline bool startLogindWithSession(MockBus& bus, bool active = true)
{
    if (!bus.start(MockBus::Kind::system, {"--template", "logind"}, "org.freedesktop.login1"))
        return false;
    auto add = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                              "org.freedesktop.DBus.Mock", "AddSession");
    add << QString("kt1") << QString("seat0") << quint32(getuid()) << QString("tester") << active;
    if (bus.driver().call(add).type() != QDBusMessage::ReplyMessage)
        return false;
    setenv("XDG_SESSION_ID", "kt1", 1);
    return true;
}

} // namespace kestran
