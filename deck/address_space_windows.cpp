// Asking for memory with VirtualAlloc, on Windows. There, what runs short is the commit charge
// (memory and page file, or a job's limit), not address space: the block is committed, which
// counts against that limit but takes no page of memory until a page is touched, then freed.
#include "deck/address_space.h"

#include <windows.h>

bool AddressSpaceAtHand(std::size_t Bytes) {
  void* const committed = VirtualAlloc(nullptr, Bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!committed) return false;
  VirtualFree(committed, 0, MEM_RELEASE);
  return true;
}
