#ifndef AGENT_REPORT_FIXED_TEXT_H_
#define AGENT_REPORT_FIXED_TEXT_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

/// A text of at most Capacity characters built by appending, without allocating.
/// Appends beyond the capacity are cut off rather than written out of bounds; the
/// users size it for their longest text, so that never happens in practice.
template <std::size_t Capacity>
struct FixedText {
  char chars[Capacity];  // left uninitialised: only the first `size` are ever read
  std::size_t size = 0;

  [[nodiscard]] std::string_view view() const { return {chars, size}; }

  void append(std::string_view text) {
    // The common branch copies a length the compiler often knows, so a label costs a few moves.
    if (text.size() <= Capacity - size) {
      std::memcpy(chars + size, text.data(), text.size());
      size += text.size();
    } else {
      std::memcpy(chars + size, text.data(), Capacity - size);
      size = Capacity;
    }
  }

  void append(char c) {
    if (size < Capacity) chars[size++] = c;
  }

  /// Appends a signed decimal as "%d" prints it.
  void append_decimal(std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  }
};

#endif  // AGENT_REPORT_FIXED_TEXT_H_
