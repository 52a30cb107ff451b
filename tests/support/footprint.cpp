#include "support/footprint.h"

#include <windows.h>

#include <iterator>
#include <span>

#include "support/waiting.h"

namespace kelozipto::test {
namespace {

// Handles are multiples of 4, and the lowest free one is given out first.
constexpr UINT_PTR kHandleStep = 4;
constexpr UINT_PTR kHandlesProbed = 4096;

// Wine's GetProcessHandleCount is always 0.
int CountHandles() {
  int count = 0;
  for (UINT_PTR index = 1; index <= kHandlesProbed; ++index) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(index * kHandleStep), &flags)) ++count;
  }
  return count;
}

std::int64_t BytesInUse(HANDLE heap) {
  std::int64_t bytes = 0;
  HeapLock(heap);
  for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(heap, &entry);) {
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
  }
  const DWORD end = GetLastError();
  HeapUnlock(heap);
  Require(end == ERROR_NO_MORE_ITEMS, "walk a heap to its end");
  return bytes;
}

}  // namespace

Footprint MeasureFootprint() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(std::size(heaps), heaps);
  Require(count > 0 && count <= std::size(heaps), "list the heaps");

  Footprint footprint{.handles = CountHandles()};
  for (const HANDLE heap : std::span{heaps, count}) footprint.heapBytes += BytesInUse(heap);
  return footprint;
}

}  // namespace kelozipto::test
