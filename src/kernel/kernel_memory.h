// Memory of one scan: the kernel's own arrays and point lists, and the arena of zeroed
// working memory taken in one piece.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kernel/isa_namespace.h"
#include "kernel/kernel_support.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// This unit defines nothing outside its namespace (see kernel_support.h): the kernel's own
// small helpers stand in for std::min, std::max, std::swap and the standard containers.
inline int64_t min64(int64_t a, int64_t b) { return b < a ? b : a; }
inline int64_t max64(int64_t a, int64_t b) { return a < b ? b : a; }

/// An owned array of `count` value-initialised objects (zeros for plain data).
template <class T>
class buffer {
 public:
  buffer() = default;
  explicit buffer(size_t count) { reset(count); }
  ~buffer() { delete[] p_; }
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;
  void reset(size_t count) {
    delete[] p_;
    p_ = nullptr;
    size_ = 0;
    p_ = new T[count > 0 ? count : 1]();
    size_ = count;
  }
  T* data() const { return p_; }
  T& operator[](size_t i) const { return p_[i]; }
  size_t size() const { return size_; }

 private:
  T* p_ = nullptr;
  size_t size_ = 0;
};

/// One worker's point list: triples (column + 1, row + 1, value), grown by doubling.
class point_list {
 public:
  point_list() = default;
  ~point_list() { std::free(p_); }
  point_list(const point_list&) = delete;
  point_list& operator=(const point_list&) = delete;
  void push(float k, float i, float v) {
    if (size_ + 3 > cap_) grow();
    p_[size_] = k;
    p_[size_ + 1] = i;
    p_[size_ + 2] = v;
    size_ += 3;
  }
  const float* data() const { return p_; }
  size_t size() const { return size_; }
  void release() {
    std::free(p_);
    p_ = nullptr;
    size_ = cap_ = 0;
  }

 private:
  void grow() {
    const size_t cap = cap_ < 768 ? 768 : cap_ * 2;
    void* p = std::realloc(p_, cap * sizeof(float));
    if (p == nullptr) throw_scan_out_of_memory();
    p_ = static_cast<float*>(p);
    cap_ = cap;
  }
  float* p_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

/// Zeroed working memory of one scan, taken from the system in one piece and given back at the
/// end. A scan's arrays are touched once each; taking them as a few huge pages instead of
/// thousands of small ones keeps page faults from dominating the set-up of a scan.
/// Two passes over the same list of arrays: one with a sizing arena (no memory) to add up the
/// bytes, then one with the real arena.
#if defined(__SANITIZE_ADDRESS__)
#define RP_ARENA_PIECES 1  // under the address sanitizer every array is its own allocation
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RP_ARENA_PIECES 1
#endif
#endif

class arena {
 public:
  arena() = default;  // sizing only
  explicit arena(size_t bytes) : size_((bytes + kHuge - 1) / kHuge * kHuge + kHuge), real_(true) {
#if defined(RP_ARENA_PIECES)
    size_ = 0;
#elif defined(__linux__)
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw_scan_out_of_memory();
    map_ = static_cast<char*>(p);
    next_ = map_ + (kHuge - reinterpret_cast<uintptr_t>(map_) % kHuge) % kHuge;
#ifdef MADV_HUGEPAGE
    if (bytes >= kHuge / 2) madvise(next_, size_ - kHuge, MADV_HUGEPAGE);  // whole huge pages
#endif
#else
    map_ = static_cast<char*>(std::calloc(size_, 1));
    if (!map_) throw_scan_out_of_memory();
    next_ = map_ + (64 - reinterpret_cast<uintptr_t>(map_) % 64) % 64;
#endif
  }
  ~arena() {
#if defined(RP_ARENA_PIECES)
    while (pieces_ != nullptr) {
      void* next = *static_cast<void**>(pieces_);
      std::free(pieces_);
      pieces_ = next;
    }
#endif
    if (!map_) return;
#if defined(__linux__)
    munmap(map_, size_);
#else
    std::free(map_);
#endif
  }
  arena(const arena&) = delete;
  arena& operator=(const arena&) = delete;

  /// `count` zeroed objects of a type whose all-zero bytes are a valid value, 64-byte aligned
  /// (nullptr when sizing).
  template <class T>
  T* take(size_t count) {
    const size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
    used_ += bytes;
    if (!real_) return nullptr;
#if defined(RP_ARENA_PIECES)
    // each piece begins with a link to the one taken before it
    void* piece = std::calloc(64 + (count > 0 ? count : 1) * sizeof(T), 1);
    if (!piece) throw_scan_out_of_memory();
    *static_cast<void**>(piece) = pieces_;
    pieces_ = piece;
    return reinterpret_cast<T*>(static_cast<char*>(piece) + 64);
#else
    T* p = reinterpret_cast<T*>(next_);
    next_ += bytes;
    return p;
#endif
  }
  size_t used() const { return used_; }

 private:
  static constexpr size_t kHuge = size_t{2} << 20;
  size_t size_ = 0, used_ = 0;
  bool real_ = false;
  char* map_ = nullptr;
#if defined(RP_ARENA_PIECES)
  void* pieces_ = nullptr;
#else
  char* next_ = nullptr;
#endif
};

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
