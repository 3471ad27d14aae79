// The notification socket handed to bluetoothd: whole packets, a full socket that reports when it
// takes packets again, and the far end's closing.
#include "platform/bluetooth/notify_socket.h"
#include "support/bluez_mock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace kestran {
namespace {

class BluetoothNotifySocketTest : public ::testing::Test {
protected:
    int closed = 0;
    int writable = 0;
    std::unique_ptr<NotifySocket> socket = NotifySocket::open({
        .closed = [this] { ++closed; },
        .writable = [this] { ++writable; },
    });
    int far = socket ? socket->takeFarEnd() : -1;

    void TearDown() override
    {
        if (far >= 0)
            ::close(far);
    }

    // The next packet on bluetoothd's end, whole; none when nothing waits.
    std::optional<Bytes> receive()
    {
        Bytes packet(4096);
        const ssize_t n = ::recv(far, packet.data(), packet.size(), MSG_DONTWAIT);
        if (n < 0)
            return std::nullopt;
        packet.resize(std::size_t(n));
        return packet;
    }
};

TEST_F(BluetoothNotifySocketTest, EachValueIsOnePacket)
{
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->takeFarEnd(), -1);
    const Bytes first{1, 2, 3};
    const Bytes second(182, 0x5a);
    EXPECT_EQ(socket->send(first), NotifySocket::Sent::sent);
    EXPECT_EQ(socket->send(second), NotifySocket::Sent::sent);
    EXPECT_EQ(receive(), first);
    EXPECT_EQ(receive(), second);
    EXPECT_EQ(receive(), std::nullopt);
}

TEST_F(BluetoothNotifySocketTest, AFullSocketReportsWhenItTakesPacketsAgain)
{
    ASSERT_TRUE(socket);
    const Bytes value(182, 0x5a);
    int sent = 0;
    while (sent < 100000 && socket->send(value) == NotifySocket::Sent::sent)
        ++sent;
    ASSERT_LT(sent, 100000);
    EXPECT_EQ(socket->send(value), NotifySocket::Sent::full);
    EXPECT_EQ(writable, 0);

    for (int i = 0; i < sent; ++i)
        ASSERT_EQ(receive(), value);
    ASSERT_TRUE(BluezMock::deliverUntil([&] { return writable == 1; }));
    EXPECT_EQ(socket->send(value), NotifySocket::Sent::sent);
    EXPECT_EQ(closed, 0);
}

TEST_F(BluetoothNotifySocketTest, TheFarEndClosingIsReportedOnce)
{
    ASSERT_TRUE(socket);
    ASSERT_EQ(::send(far, "x", 1, 0), 1); // bluetoothd sends nothing; what comes is dropped
    ::close(std::exchange(far, -1));
    ASSERT_TRUE(BluezMock::deliverUntil([&] { return closed == 1; }));
    EXPECT_EQ(socket->send({1}), NotifySocket::Sent::failed);
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(writable, 0);
}

} // namespace
} // namespace kestran
