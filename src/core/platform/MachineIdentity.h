#pragma once
// What a new database identity (GLID) is made from: a number of the volume the
// program runs on and the hardware addresses of the Ethernet adapters.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tandrel {

// A 32-bit number of the file system of the current directory; nothing when
// it cannot be read.
std::optional<uint32_t> VolumeSerial();

// Hardware addresses of the machine's Ethernet interfaces, eight bytes each
// (shorter addresses are padded with zeros); nothing when the list cannot be had.
std::optional<std::vector<std::array<uint8_t, 8>>> EthernetAddresses();

}  // namespace tandrel
