#ifndef AGENT_REPORT_PLAIN_ARRAY_H_
#define AGENT_REPORT_PLAIN_ARRAY_H_

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <utility>

/// A growing array of plain values in malloc'd memory: running out of it is an answer to act on
/// (false), not an abort, and no exception machinery comes with it into the static tool.
template <typename T>
struct PlainArray {
  static_assert(std::is_trivially_copyable_v<T>);

  T* items = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;

  PlainArray() = default;
  PlainArray(const PlainArray&) = delete;
  PlainArray& operator=(const PlainArray&) = delete;
  PlainArray(PlainArray&& other) noexcept { swap(other); }
  PlainArray& operator=(PlainArray&& other) noexcept {
    swap(other);
    return *this;
  }
  ~PlainArray() { std::free(items); }

  void swap(PlainArray& other) noexcept {
    std::swap(items, other.items);
    std::swap(size, other.size);
    std::swap(capacity, other.capacity);
  }

  /// Room for `needed` items; false, and nothing changed, when memory ran out.
  bool reserve(std::size_t needed) {
    if (needed <= capacity) return true;
    const std::size_t grown = std::max(needed, 2 * capacity + 64);
    // NOLINTNEXTLINE(bugprone-sizeof-expression): T may itself be a pointer, as intended
    T* more = static_cast<T*>(std::realloc(items, grown * sizeof(T)));
    if (more == nullptr) return false;
    items = more;
    capacity = grown;
    return true;
  }
  /// Appends `item`; false when memory ran out.
  bool push(T item) {
    if (!reserve(size + 1)) return false;
    items[size++] = item;
    return true;
  }
  T* begin() { return items; }
  T* end() { return items + size; }
};

#endif  // AGENT_REPORT_PLAIN_ARRAY_H_
