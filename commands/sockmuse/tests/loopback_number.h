#pragma once

// 127.0.0.1 as the host sees an IP address: the four bytes in network order
// read as one little-endian 32-bit number, handed over as a host number.
constexpr double kLoopback = 16777343;
