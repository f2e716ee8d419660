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

  // Large arrays are placed on whole 2 MiB pages, so that the ones that ask
  // for huge pages (AdviseLargePages below) get whole ones.
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kHugeFrom = 2 * kHugePage;

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugeFrom) return Base::allocate(n);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    return static_cast<T*>(::operator new(rounded, std::align_val_t{kHugePage}));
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

// Marks a large array's memory, on Linux, for huge pages: a fresh array that
// is about to be written once from end to end (a file read whole, an archive
// or a member being made) then costs one page fault per 2 MiB instead of one
// per 4 KiB. A hint, asked for where such arrays are made, after they are
// sized and before they are written; it pays for nothing else, so no other
// array asks. Arrays below kHugeFrom bytes are left alone.
inline void AdviseLargePages(ByteArray& array) {
  using Allocator = ByteArray::allocator_type;
  if (array.capacity() < Allocator::kHugeFrom) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::size_t rounded = (array.capacity() + Allocator::kHugePage - 1) / Allocator::kHugePage * Allocator::kHugePage;
  ::madvise(array.data(), rounded, MADV_HUGEPAGE);
#endif
}

}  // namespace zorvik
