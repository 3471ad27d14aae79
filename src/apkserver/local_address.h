#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestran {

// One IPv4 address of a network interface that is up and not the loopback.
struct InterfaceAddress {
    std::string interface;
    std::string address; // numeric text
};

// The address a phone on the same network can reach: the one of the default route's interface
// first, then wireless (wl*), then wired (en*, eth*), then any other; link-local addresses and
// loopback, container, virtual-bridge, veth and tunnel interfaces never. A later address of one
// interface replaces an earlier one.
std::optional<std::string> chooseIPv4(const std::vector<InterfaceAddress>& addresses,
                                      const std::string& defaultRouteInterface);

// The interface of the IPv4 default route in a /proc/net/route text, or empty.
std::string defaultRouteInterface(const std::string& routeTable);

// The computer's address for the download page's URL, from the system's interface list.
std::optional<std::string> localIPv4();

} // namespace kestran
