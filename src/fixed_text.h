#ifndef AGENT_REPORT_FIXED_TEXT_H_
#define AGENT_REPORT_FIXED_TEXT_H_

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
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
    const std::size_t count = std::min(text.size(), Capacity - size);
    std::copy_n(text.data(), count, chars + size);
    size += count;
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

  /// Appends a value as "%+3d" prints it: sign always shown, right-aligned in three characters.
  void append_signed_width3(int value) {
    char digits[24];
    digits[0] = value < 0 ? '-' : '+';
    const std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    const auto result = std::to_chars(digits + 1, digits + sizeof digits, magnitude);
    const auto length = static_cast<std::size_t>(result.ptr - digits);
    for (std::size_t pad = length; pad < 3; ++pad) append(' ');
    append(std::string_view(digits, length));
  }

  /// Appends 0 to 99 as "%02d" prints it.
  void append_two_digits(unsigned value) {
    append(static_cast<char>('0' + value / 10 % 10));
    append(static_cast<char>('0' + value % 10));
  }
};

/// Everything one run prints. The longest report, ten Agent Log entries with all 32
/// failure windows each, comes to under 9 KiB.
using ReportText = FixedText<16384>;

#endif  // AGENT_REPORT_FIXED_TEXT_H_
