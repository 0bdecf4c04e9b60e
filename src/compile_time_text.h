#ifndef AGENT_REPORT_COMPILE_TIME_TEXT_H_
#define AGENT_REPORT_COMPILE_TIME_TEXT_H_

#include <array>
#include <cstddef>
#include <string_view>

/// A text of at most Capacity characters built at compile time: the fixed pieces of the
/// reports, laid out once so that printing copies them whole.
template <std::size_t Capacity>
struct CompileTimeText {
  std::array<char, Capacity> chars{};
  std::size_t length = 0;

  constexpr void put(std::string_view text) {
    for (const char c : text) chars.at(length++) = c;
  }

  /// Puts a number in decimal, with leading zeros up to `width` digits ("%0*u").
  constexpr void put_number(unsigned number, std::size_t width = 1) {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    do {
      digits.at(count++) = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0 || count < width);
    while (count > 0) chars.at(length++) = digits.at(--count);
  }

  [[nodiscard]] constexpr std::string_view view() const { return {chars.data(), length}; }
};

#endif  // AGENT_REPORT_COMPILE_TIME_TEXT_H_
