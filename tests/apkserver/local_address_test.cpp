#include "apkserver/local_address.h"

#include <gtest/gtest.h>

using namespace kestran;

namespace {

TEST(ChooseIPv4, PrefersTheDefaultRouteThenWirelessThenWired)
{
    const struct {
        std::vector<InterfaceAddress> addresses;
        std::string defaultRoute;
        std::optional<std::string> chosen;
    } cases[] = {
        {{}, "", std::nullopt},
        {{{"wlan0", "169.254.3.4"}}, "wlan0", std::nullopt},
        {{{"docker0", "172.17.0.1"},
          {"virbr0", "192.168.122.1"},
          {"veth12", "10.1.1.1"},
          {"tun0", "10.8.0.2"},
          {"lo", "127.0.0.1"}},
         "tun0",
         std::nullopt},
        {{{"eth0", "10.0.0.2"}, {"wlp2s0", "192.168.1.20"}}, "eth0", "10.0.0.2"},
        {{{"eth0", "10.0.0.2"}, {"wlp2s0", "192.168.1.20"}}, "", "192.168.1.20"},
        {{{"eth0", "10.0.0.2"}, {"enp3s0", "10.0.0.3"}}, "", "10.0.0.3"},
        {{{"br0", "10.0.0.9"}, {"eth1", "10.0.0.4"}}, "tun0", "10.0.0.4"},
        {{{"br0", "10.0.0.9"}}, "", "10.0.0.9"},
        {{{"wlan0", "192.168.1.2"}, {"wlan0", "192.168.1.3"}}, "", "192.168.1.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseIPv4(c.addresses, c.defaultRoute), c.chosen) << c.defaultRoute;
}

TEST(DefaultRouteInterface, ReadsTheRouteTable)
{
    const std::string table = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                              "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\n"
                              "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\n";
    EXPECT_EQ(defaultRouteInterface(table), "wlp2s0");
    EXPECT_EQ(defaultRouteInterface("Iface\tDestination\n"), "");
    EXPECT_EQ(defaultRouteInterface(""), "");
}

} // namespace
