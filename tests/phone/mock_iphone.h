#pragma once

#include "phone/kestran_ble.h"
#include "support/bluez_mock.h"

#include <QDBusMessage>
#include <QString>
#include <QStringList>

namespace kestran {

// A UUID as the mock bluetoothd spells it.
inline QString lower(const Uuid& uuid)
{
    return QString::fromStdString(uuid.text()).toLower();
}

// An iPhone in range of the mock, advertising KESTRAN's phone service and its near signal.
inline bool addIPhoneInRange(BluezMock& mock, const QString& address)
{
    return mock.call("AddPhone",
                     {address, QString("iPhone"),
                      QStringList{lower(KestranBLE::phoneService), lower(KestranBLE::phoneNear)},
                      QVariant::fromValue(qint16(-60))})
               .type() == QDBusMessage::ReplyMessage;
}

} // namespace kestran
