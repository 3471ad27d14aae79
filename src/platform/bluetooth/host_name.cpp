#include "platform/bluetooth/host_name.h"

#include <QString>
#include <QSysInfo>

namespace kestran {

std::string localHostName()
{
    return QSysInfo::machineHostName().toStdString();
}

} // namespace kestran
