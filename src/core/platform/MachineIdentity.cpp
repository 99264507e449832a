#include "platform/MachineIdentity.h"

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/statvfs.h>
#include <algorithm>
#include <cstring>

namespace tandrel {

std::optional<uint32_t> VolumeSerial() {
    struct statvfs st {};
    if (statvfs(".", &st) != 0) return std::nullopt;
    // f_fsid is the file system's own identifier: stable for a volume while it
    // is mounted, different between volumes, as a volume serial number is.
    const auto fsid = static_cast<uint64_t>(st.f_fsid);
    return static_cast<uint32_t>(fsid ^ (fsid >> 32));
}

std::optional<std::vector<std::array<uint8_t, 8>>> EthernetAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<std::array<uint8_t, 8>> out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_hatype != ARPHRD_ETHER) continue;
        std::array<uint8_t, 8> bytes{};
        std::memcpy(bytes.data(), ll->sll_addr, std::min<size_t>(ll->sll_halen, 8));
        out.push_back(bytes);
    }
    freeifaddrs(list);
    return out;
}

}  // namespace tandrel
