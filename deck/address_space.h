// Whether the process could have a block of memory now, asked of the system without touching a
// page of it.
#pragma once

#include <cstddef>

// Asks the system for Bytes and gives them back at once: false when it refuses, as it does within
// an address-space limit (Linux) or past the commit limit (Windows).
bool AddressSpaceAtHand(std::size_t Bytes);
