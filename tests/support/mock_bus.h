#pragma once

#include "child_process.h"
#include "temp_dir.h"

#include <QDBusConnection>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// A private D-Bus bus for python-dbusmock services, with a connection that drives them. The
// services and the bus end with this object. Start it only where haveDbusMock() holds.
class MockBus {
public:
    // The bus a service takes itself to be on, which decides where the backend under test looks.
    enum class Kind { session, system };

    explicit MockBus(const std::string& folder);
    ~MockBus();
    MockBus(const MockBus&) = delete;
    MockBus& operator=(const MockBus&) = delete;

    // The bus runs, the driver is connected, and every service started came up.
    bool ok() const { return ok_; }
    const std::string& address() const { return bus_.address(); }
    QDBusConnection& driver() { return *driver_; }

    // Runs "python3 -m dbusmock --session|--system <arguments>" on this bus and waits until the
    // service owns `name`; false (and not ok()) when it does not come up.
    bool start(Kind kind, const std::vector<std::string>& arguments, const std::string& name);
    // The service started last.
    ChildProcess& newestService() { return services_.back(); }

    // Lets the Qt loop deliver D-Bus traffic until the condition holds (at most 10 s).
    static bool deliverUntil(const std::function<bool()>& condition);

private:
    PrivateBus bus_;
    std::list<ChildProcess> services_;
    QString driverName_;
    std::optional<QDBusConnection> driver_;
    bool ok_ = false;
};

// A test on a mock bus of its own: skipped where no private bus with python-dbusmock can start.
class MockBusTest : public ::testing::Test {
protected:
    TempDir dir;
    std::optional<MockBus> bus;

    // The services and objects the test needs, once the bus is up.
    virtual void startServices() {}

    void SetUp() final
    {
        if (!haveDbusMock())
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
        bus.emplace(dir.path().string());
        ASSERT_TRUE(bus->ok());
        startServices();
    }
};

} // namespace kestran
