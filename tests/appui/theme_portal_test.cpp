// The "system" theme against a mock appearance portal (python-dbusmock) on a private bus: the
// desktop's later switches between light and dark reach the application palette.
#include "app/ui/theme_qt.h"
#include "support/mock_bus.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPalette>

#include <gtest/gtest.h>

#include <optional>

namespace kestran {
namespace {

class ThemePortalTest : public MockBusTest {
protected:
    void startServices() override
    {
        ASSERT_TRUE(
            bus->start(MockBus::Kind::session,
                       {"--template", KESTRAN_PORTAL_TEMPLATE, "--parameters", R"({"scheme": 2})"},
                       "org.freedesktop.portal.Desktop"));
        theme.emplace(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "portal-theme"));
    }

    void TearDown() override
    {
        applyTheme(0);
        theme.reset();
        QDBusConnection::disconnectFromBus("portal-theme");
    }

    std::optional<QtTheme> theme;

    void desktopPrefers(uint scheme)
    {
        auto message = QDBusMessage::createMethodCall(
            "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.DBus.Mock", "SetColorScheme");
        message << scheme;
        ASSERT_EQ(bus->driver().call(message).type(), QDBusMessage::ReplyMessage);
    }

    static bool darkPalette()
    {
        return QApplication::palette().color(QPalette::Window).lightness() < 128;
    }
};

TEST_F(ThemePortalTest, SystemThemeFollowsEverySwitchOfTheDesktop)
{
    applyTheme(0);
    EXPECT_EQ(currentColorScheme(), ColorScheme::light);
    EXPECT_FALSE(darkPalette());

    desktopPrefers(1);
    ASSERT_TRUE(MockBus::deliverUntil([] { return darkPalette(); }));
    EXPECT_EQ(currentColorScheme(), ColorScheme::dark);

    desktopPrefers(2);
    ASSERT_TRUE(MockBus::deliverUntil([] { return !darkPalette(); }));
    EXPECT_EQ(currentColorScheme(), ColorScheme::light);
}

TEST_F(ThemePortalTest, ForcedThemeIgnoresTheDesktop)
{
    applyTheme(1);
    desktopPrefers(1);
    // A round trip on the watching connection: the signal, sent before the answer, has arrived.
    auto read = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                               "/org/freedesktop/portal/desktop",
                                               "org.freedesktop.portal.Settings", "Read");
    read << QString("org.freedesktop.appearance") << QString("color-scheme");
    ASSERT_EQ(QDBusConnection("portal-theme").call(read).type(), QDBusMessage::ReplyMessage);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(darkPalette());
    EXPECT_EQ(currentColorScheme(), ColorScheme::light);

    applyTheme(0); // following the desktop again, which now prefers dark
    EXPECT_TRUE(darkPalette());
}

} // namespace
} // namespace kestran
