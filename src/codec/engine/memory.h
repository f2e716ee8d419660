#pragma once
// A platform memory hint for the codec's threads: asking for a range's pages
// before writing it. A hint only: where the platform has no such call it does
// nothing, and no result depends on it. (Huge pages for large arrays are
// asked for where such an array is made: AdviseLargePages in base/bytes.h.)

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zorvik::ls11 {

// A fresh archive's pages fault in one at a time on their first write, and
// where faults are dear (in a virtual machine a few microseconds each) that
// costs as much as the coding. The thread about to write a range asks for
// its pages at once instead; where the kernel cannot, the faults come as
// before. Only the whole pages inside [begin, end) are asked for.
inline void PopulateForWriting(std::uint8_t* begin, std::uint8_t* end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)end;
#endif
}

}  // namespace zorvik::ls11
