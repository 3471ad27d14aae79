#include "apkserver/local_address.h"

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <map>
#include <net/if.h>
#include <netdb.h>
#include <sstream>

namespace kestran {
namespace {

bool unusable(const InterfaceAddress& a)
{
    for (const char* prefix : {"lo", "docker", "virbr", "veth", "tun"})
        if (a.interface.starts_with(prefix))
            return true;
    return a.address.starts_with("169.254.");
}

} // namespace

std::optional<std::string> chooseIPv4(const std::vector<InterfaceAddress>& addresses,
                                      const std::string& defaultRoute)
{
    std::map<std::string, std::string> byInterface;
    for (const auto& a : addresses)
        if (!unusable(a))
            byInterface[a.interface] = a.address;
    if (byInterface.empty())
        return std::nullopt;
    if (const auto found = byInterface.find(defaultRoute); found != byInterface.end())
        return found->second;
    for (const char* prefix : {"wl", "en", "eth"})
        for (const auto& [name, address] : byInterface)
            if (name.starts_with(prefix))
                return address;
    return byInterface.begin()->second;
}

std::string defaultRouteInterface(const std::string& routeTable)
{
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line); // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        unsigned flags = 0;
        if (!(fields >> name >> destination >> gateway >> std::hex >> flags))
            continue;
        if (destination == "00000000" && (flags & 0x1)) // RTF_UP
            return name;
    }
    return {};
}

std::optional<std::string> localIPv4()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0 || !list)
        return std::nullopt;
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            (i->ifa_flags & IFF_LOOPBACK))
            continue;
        char host[NI_MAXHOST] = {};
        if (getnameinfo(i->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                        NI_NUMERICHOST) == 0)
            addresses.push_back({i->ifa_name, host});
    }
    freeifaddrs(list);
    std::ifstream route("/proc/net/route");
    std::stringstream table;
    table << route.rdbuf();
    return chooseIPv4(addresses, defaultRouteInterface(table.str()));
}

} // namespace kestran
