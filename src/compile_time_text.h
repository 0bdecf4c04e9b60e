#ifndef AGENT_REPORT_COMPILE_TIME_TEXT_H_
#define AGENT_REPORT_COMPILE_TIME_TEXT_H_

#include <array>
#include <cstddef>
#include <string_view>

/// A text of at most Capacity characters built at compile time: the fixed pieces of the
/// reports, laid out once so that printing copies them whole. Its storage is always Capacity
/// characters long, so a printer may copy all of them and keep only size().
template <std::size_t Capacity>
class CompileTimeText {
 public:
  constexpr void append(std::string_view text) {
    for (const char c : text) chars_.at(size_++) = c;
  }

  /// Appends a number in decimal, with leading zeros up to `width` digits ("%0*u").
  constexpr void append_decimal(unsigned number, std::size_t width = 1) {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    do {
      digits.at(count++) = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0 || count < width);
    while (count > 0) chars_.at(size_++) = digits.at(--count);
  }

  [[nodiscard]] constexpr std::string_view view() const { return {chars_.data(), size_}; }
  [[nodiscard]] constexpr std::size_t size() const { return size_; }
  [[nodiscard]] static constexpr std::size_t capacity() { return Capacity; }

 private:
  std::array<char, Capacity> chars_{};
  std::size_t size_ = 0;
};

#endif  // AGENT_REPORT_COMPILE_TIME_TEXT_H_
