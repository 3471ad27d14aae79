// Declared user activity against a mock desktop (python-dbusmock) on a private bus: the idle
// timers are reset and an inhibitor carries the reason, through the freedesktop screen saver or,
// where only that one is there, GNOME's session manager; a new declaration renews the inhibitor.
#include "platform/loop/clock.h"
#include "platform/loop/qt_main_queue.h"
#include "platform/session/linux_session.h"
#include "support/mock_bus.h"
#include "support/temp_dir.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <ostream>

namespace kestran {
namespace {

const char* const kReason = "KESTRAN: iPhone рядом";

struct Desktop {
    const char* name;
    const char* service;
    const char* path;
    std::vector<QVariantList> methods; // name, in, out, code
    const char* release;
    QStringList inhibitArgs; // as logged by the mock
};

const Desktop kDesktops[] = {
    {"freedesktop",
     "org.freedesktop.ScreenSaver",
     "/org/freedesktop/ScreenSaver",
     {{"Inhibit", "ss", "u", "self.n = getattr(self, 'n', 0) + 1\nret = dbus.UInt32(self.n)"},
      {"UnInhibit", "u", "", ""},
      {"SimulateUserActivity", "", "", ""},
      {"GetActive", "", "b", "ret = False"}},
     "UnInhibit",
     {"KESTRAN", kReason}},
    {"gnome",
     "org.gnome.SessionManager",
     "/org/gnome/SessionManager",
     {{"Inhibit", "susu", "u", "self.n = getattr(self, 'n', 0) + 1\nret = dbus.UInt32(self.n)"},
      {"Uninhibit", "u", "", ""}},
     "Uninhibit",
     {"KESTRAN", "0", kReason, "8"}},
};

void PrintTo(const Desktop& desktop, std::ostream* out)
{
    *out << desktop.name;
}

QString plain(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(qvariant_cast<QDBusVariant>(value).variant());
    return value.toString();
}

class IdleInhibitTest : public MockBusTest, public ::testing::WithParamInterface<Desktop> {
protected:
    // The session's own work runs on the Qt loop, as in the program.
    SystemClock clock;
    const std::unique_ptr<MainQueue> main = makeQtMainQueue(clock);
    std::unique_ptr<Session> session;

    void startServices() override
    {
        const Desktop& d = GetParam();
        ASSERT_TRUE(bus->start(MockBus::Kind::session,
                               {d.service, d.path, d.service, "-l", dir.file("desktop.log")},
                               d.service));
        for (const auto& method : d.methods) {
            auto add = QDBusMessage::createMethodCall(d.service, d.path,
                                                      "org.freedesktop.DBus.Mock", "AddMethod");
            add.setArguments(QVariantList{QString()} + method);
            ASSERT_EQ(bus->driver().call(add).type(), QDBusMessage::ReplyMessage);
        }
        // Both buses are the private one, so no desktop service of this machine answers.
        session = makeLinuxSession({bus->address(), bus->address(), "-none-", &clock, main.get()});
    }

    void TearDown() override { session.reset(); }

    // The arguments of every call of `method` the mock has had, as text.
    std::vector<QStringList> calls(const char* method)
    {
        const Desktop& d = GetParam();
        auto get = QDBusMessage::createMethodCall(d.service, d.path, "org.freedesktop.DBus.Mock",
                                                  "GetMethodCalls");
        get << QString(method);
        const auto reply = bus->driver().call(get);
        std::vector<QStringList> out;
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            qulonglong time = 0;
            QVariantList args;
            list.beginStructure();
            list >> time >> args;
            list.endStructure();
            QStringList texts;
            for (const auto& arg : args)
                texts << plain(arg);
            out.push_back(texts);
        }
        list.endArray();
        return out;
    }
};

TEST_P(IdleInhibitTest, ActivityHoldsAnInhibitorWithTheReasonAndRenewsIt)
{
    const Desktop& d = GetParam();
    session->declareUserActivity(kReason);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return calls("Inhibit").size() == 1; }));
    EXPECT_EQ(calls("Inhibit")[0], d.inhibitArgs);
    if (std::string(d.name) == "freedesktop") {
        EXPECT_EQ(calls("SimulateUserActivity").size(), 1u);
    }
    EXPECT_TRUE(calls(d.release).empty());

    // Renewed: the new inhibitor is taken, then the first one let go.
    session->declareUserActivity(kReason);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return calls(d.release).size() == 1; }));
    EXPECT_EQ(calls("Inhibit").size(), 2u);
    EXPECT_EQ(calls(d.release)[0], QStringList{"1"});
}

INSTANTIATE_TEST_SUITE_P(Desktops, IdleInhibitTest, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestran
