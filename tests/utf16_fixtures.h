/*
 * Builds UTF-16 test input by decoding UTF-8 a character at a time and passing each resulting
 * 16-bit unit through one helper that sets the byte order.
 */
#ifndef AGENT_REPORT_TESTS_UTF16_FIXTURES_H_
#define AGENT_REPORT_TESTS_UTF16_FIXTURES_H_

// Text saved as Windows tools save it: UTF-16 behind its byte-order mark.

#include <cstdint>
#include <string>
#include <string_view>

enum class ByteOrder { kLittle, kBig };

// `utf8` (valid UTF-8) as UTF-16 in `order`, the mark first.
inline std::string utf16_of(std::string_view utf8, ByteOrder order) {
  std::string out;
  const auto put = [&out, order](std::uint32_t unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += order == ByteOrder::kLittle ? low : high;
    out += order == ByteOrder::kLittle ? high : low;
  };
  // Takes the same path as the text, so it comes out as FF FE or FE FF to match.
  put(0xFEFF);
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A single byte skips the mask, since 0x7F >> 1 would cut 'A' (0x41) to 0x01.
    std::uint32_t point = size == 1 ? lead : lead & (0x7Fu >> size);
    for (std::size_t i = 1; i < size; ++i)
      point = point << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3Fu);
    at += size;
    if (point < 0x10000) {
      put(point);
    } else {
      // U+1F600 leaves 0xF600: its top bits, 0x3D, give 0xD83D, and its low ten, 0x200, give
      // 0xDE00.
      put(0xD800 + ((point - 0x10000) >> 10));
      put(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  return out;
}

#endif  // AGENT_REPORT_TESTS_UTF16_FIXTURES_H_
