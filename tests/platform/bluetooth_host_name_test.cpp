// The computer's name for the phones, from a mock hostnamed (python-dbusmock) on a private bus.
#include "mock_bus.h"
#include "platform/bluetooth/host_name.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace kestran;

namespace {

const QString kHostnamed = "org.freedesktop.hostname1";
const QString kPath = "/org/freedesktop/hostname1";

class HostNameTest : public MockBusTest {
protected:
    void startHostnamed(const QString& pretty, const QString& staticName)
    {
        const std::string name = kHostnamed.toStdString();
        ASSERT_TRUE(bus->start(MockBus::Kind::system, {name, kPath.toStdString(), name}, name));
        mock("AddProperties", {kHostnamed, QVariantMap{{"PrettyHostname", pretty},
                                                       {"StaticHostname", staticName},
                                                       {"Hostname", QString("kernel-name")}}});
    }

    void mock(const char* method, const QVariantList& args)
    {
        auto message =
            QDBusMessage::createMethodCall(kHostnamed, kPath, "org.freedesktop.DBus.Mock", method);
        message.setArguments(args);
        ASSERT_EQ(bus->driver().call(message).type(), QDBusMessage::ReplyMessage) << method;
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
    EXPECT_TRUE(MockBus::deliverUntil([&] { return name.current() == "Atelier"; }));
}

TEST_F(HostNameTest, WithoutHostnamedTheKernelsName)
{
    const HostName name(bus->address());
    EXPECT_EQ(name.current(), QSysInfo::machineHostName().toStdString());
}

} // namespace
