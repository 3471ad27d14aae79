#include "settingsui/date_text.h"

#include <gtest/gtest.h>

namespace kestran {
namespace {

// The dates of paired phones and face appearances: the locale's own order and words, the
// month abbreviated and no weekday.
TEST(AbbreviatedDate, FollowsTheLocale)
{
    const struct {
        const char* locale;
        const char* shown;
    } cases[] = {
        {"en_US", "Jan 5, 2026"},    {"en_GB", "5 Jan 2026"},       {"de_DE", "5. Jan. 2026"},
        {"ru_RU", "5 янв. 2026 г."}, {"fr_FR", "5 janv. 2026"},     {"it_IT", "5 gen 2026"},
        {"ja_JP", "2026年1月5日"},   {"es_ES", "5 de ene de 2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(abbreviatedDate(QDate(2026, 1, 5), QLocale(c.locale)).toStdString(), c.shown)
            << c.locale;
}

} // namespace
} // namespace kestran
