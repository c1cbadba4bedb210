// Reserving address space with mmap, on Linux.
#include "deck/address_space.h"

#include <sys/mman.h>

bool AddressSpaceAtHand(std::size_t Bytes) {
  void* const reserved =
      mmap(nullptr, Bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return false;
  munmap(reserved, Bytes);
  return true;
}
