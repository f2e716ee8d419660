#pragma once
// Byte arrays as they pass between the codec, the file services and the roads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zorvik {

// An allocator that leaves new elements default-initialised: growing a byte
// array for bytes that are about to be overwritten costs no zero-fill pass.
// resize(n, 0) and value-initialising constructors still zero them.
template <class T, class Base = std::allocator<T>>
class DefaultInitAllocator : public Base {
 public:
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };
  using Base::Base;

  // Large arrays are placed on whole 2 MiB pages and, on Linux, marked for
  // huge pages: a fresh array of a member or an archive then costs one page
  // fault per 2 MiB instead of one per 4 KiB.
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kHugeFrom = 2 * kHugePage;

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugeFrom) return Base::allocate(n);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::operator new(rounded, std::align_val_t{kHugePage});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without it the pages are small
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugeFrom) return Base::deallocate(p, n);
    ::operator delete(p, std::align_val_t{kHugePage});
  }

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<Base>::construct(static_cast<Base&>(*this), p, std::forward<Args>(args)...);
  }
};

// A 0-based array of 8-bit unsigned values.
using ByteArray = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;
using ByteSpan = std::span<const std::uint8_t>;

inline ByteArray ToByteArray(ByteSpan bytes) { return ByteArray(bytes.begin(), bytes.end()); }

}  // namespace zorvik
