#pragma once
// Byte arrays as they pass between the codec, the file services and the roads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zorvik {

// Asks an array for whole huge pages (see DefaultInitAllocator).
struct LargePages {
  explicit LargePages() = default;
};
inline constexpr LargePages kLargePages{};

// An allocator that leaves new elements default-initialised: growing a byte
// array for bytes that are about to be overwritten costs no zero-fill pass.
// resize(n, 0) and value-initialising constructors still zero them.
//
// Made with kLargePages, an allocator places large arrays on whole 2 MiB
// pages and, on Linux, marks them for huge pages: a fresh array that is
// written once from end to end (a file read whole, an archive or a member
// being made) then costs one page fault per 2 MiB instead of one per 4 KiB.
// That pays only for such arrays, so it is asked for where they are made;
// every other array is allocated as usual. The choice travels with the
// array when it is moved, copied or swapped.
template <class T, class Base = std::allocator<T>>
class DefaultInitAllocator : public Base {
 public:
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  DefaultInitAllocator() noexcept = default;
  explicit DefaultInitAllocator(LargePages) noexcept : large_(true) {}
  template <class U, class B>
  DefaultInitAllocator(const DefaultInitAllocator<U, B>& other) noexcept : large_(other.largePages()) {}
  bool largePages() const noexcept { return large_; }

  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kHugeFrom = 2 * kHugePage;

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (!large_ || bytes < kHugeFrom) return Base::allocate(n);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::operator new(rounded, std::align_val_t{kHugePage});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without it the pages are small
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (!large_ || n * sizeof(T) < kHugeFrom) return Base::deallocate(p, n);
    ::operator delete(p, std::align_val_t{kHugePage});
  }

  friend bool operator==(const DefaultInitAllocator& a, const DefaultInitAllocator& b) noexcept {
    return a.large_ == b.large_;
  }

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<Base>::construct(static_cast<Base&>(*this), p, std::forward<Args>(args)...);
  }

 private:
  bool large_ = false;
};

// A 0-based array of 8-bit unsigned values.
using ByteArray = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;
using ByteSpan = std::span<const std::uint8_t>;

// An empty byte array that will take huge pages when it grows large: for an
// array about to be written once from end to end.
inline ByteArray LargeByteArray() { return ByteArray(ByteArray::allocator_type(kLargePages)); }

inline ByteArray ToByteArray(ByteSpan bytes) { return ByteArray(bytes.begin(), bytes.end()); }

}  // namespace zorvik
