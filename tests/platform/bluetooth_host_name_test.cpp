// The computer's name for the phones, from a mock hostnamed (python-dbusmock) on a private bus.
#include "child_process.h"
#include "platform/bluetooth/host_name.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <chrono>

using namespace kestran;

namespace {

const QString kHostnamed = "org.freedesktop.hostname1";
const QString kPath = "/org/freedesktop/hostname1";

class HostNameTest : public ::testing::Test {
protected:
    TempDir dir;
    std::optional<PrivateBus> bus;
    std::optional<ChildProcess> hostnamed;
    std::optional<QDBusConnection> driver;

    void SetUp() override
    {
        if (!haveDbusMock())
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
        bus.emplace(dir.path().string());
        ASSERT_TRUE(bus->ok());
        driver = QDBusConnection::connectToBus(QString::fromStdString(bus->address()),
                                               "hostnamed-driver");
    }

    void TearDown() override
    {
        driver.reset();
        QDBusConnection::disconnectFromBus("hostnamed-driver");
    }

    void startHostnamed(const QString& pretty, const QString& staticName)
    {
        hostnamed.emplace(std::vector<std::string>{kPython, "-m", "dbusmock", "--system",
                                                   kHostnamed.toStdString(), kPath.toStdString(),
                                                   kHostnamed.toStdString()},
                          ChildProcess::Options{{{"DBUS_SYSTEM_BUS_ADDRESS", bus->address()}}});
        ASSERT_TRUE(bus->waitForName(kHostnamed.toStdString()));
        mock("AddProperties", {kHostnamed, QVariantMap{{"PrettyHostname", pretty},
                                                       {"StaticHostname", staticName},
                                                       {"Hostname", QString("kernel-name")}}});
    }

    void mock(const char* method, const QVariantList& args)
    {
        auto message =
            QDBusMessage::createMethodCall(kHostnamed, kPath, "org.freedesktop.DBus.Mock", method);
        message.setArguments(args);
        ASSERT_EQ(driver->call(message).type(), QDBusMessage::ReplyMessage) << method;
    }

    static bool deliverUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return condition();
    }
};

TEST_F(HostNameTest, ThePrettyNameWhereOneIsSetElseTheStaticOne)
{
    struct Case {
        QString pretty;
        std::string expected;
    };
    startHostnamed("", "studio");
    for (const auto& c : {Case{"Studio von Ann’s", "Studio von Ann’s"}, Case{"", "studio"},
                          Case{"   ", "studio"}}) {
        SCOPED_TRACE(c.expected);
        mock("UpdateProperties", {kHostnamed, QVariantMap{{"PrettyHostname", c.pretty}}});
        const HostName name(bus->address());
        EXPECT_EQ(name.current(), c.expected);
    }
}

TEST_F(HostNameTest, FollowsTheChangesHostnamedReports)
{
    startHostnamed("Studio", "studio");
    const HostName name(bus->address());
    EXPECT_EQ(name.current(), "Studio");
    mock("UpdateProperties", {kHostnamed, QVariantMap{{"PrettyHostname", QString("Atelier")}}});
    EXPECT_TRUE(deliverUntil([&] { return name.current() == "Atelier"; }));
}

TEST_F(HostNameTest, WithoutHostnamedTheKernelsName)
{
    const HostName name(bus->address());
    EXPECT_EQ(name.current(), QSysInfo::machineHostName().toStdString());
}

} // namespace
