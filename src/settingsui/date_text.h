#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace kestran {

// A date in the locale's abbreviated style: its long date without the weekday and with the
// month's short name ("Jan 5, 2026", "5. Jan. 2026", "5 янв. 2026 г.").
QString abbreviatedDate(const QDate& date, const QLocale& locale);

// The locale of the chosen interface language, which dates follow rather than the system's.
QLocale interfaceLocale();

} // namespace kestran
