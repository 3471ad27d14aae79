#include "settingsui/date_text.h"

#include "app/l10n.h"

#include <QRegularExpression>

namespace kestran {

QString abbreviatedDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday goes with the separators that follow it, or precede it at the end.
    static const QRegularExpression weekday(R"(dddd[,.\s]*|[,\s]*dddd$)");
    format.remove(weekday);
    format.replace("MMMM", "MMM");
    return locale.toString(date, format.trimmed());
}

QLocale interfaceLocale()
{
    return QLocale(QString::fromStdString(Lang::code()));
}

} // namespace kestran
