#ifndef AGENT_REPORT_RECORD_H_
#define AGENT_REPORT_RECORD_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "blank.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/// The two decibel scales of a level.
enum class Scale : std::uint8_t {
  kMargin,    ///< 3 × level − 6: −6 to +39 dB
  kStrength,  ///< 6 × level − 84: −84 to +6 dB
};

/// A read position in a record text: every field is read through it. Characters past the end
/// of the text read as if the string ended there.
struct FieldCursor {
  std::string_view text;
  std::size_t position = 0;
};

/// Reads a level, one hexadecimal digit (any other character reads as 0), and moves past it.
inline std::uint32_t read_level(FieldCursor& cursor);

/// Reads a 32-bit number, four bytes of two hexadecimal digits each, least significant first,
/// and moves past it. A pair that is not two digits reads as base-16 strtol reads it, and is
/// added with its sign, modulo 2^32.
inline std::uint32_t read_number(FieldCursor& cursor);

/// Moves the cursor past `count` characters without reading them.
inline void skip_field(FieldCursor& cursor, std::size_t count) {
  cursor.position += count;
}

/// The characters of a level and of a number in a record text.
inline constexpr std::size_t kLevelChars = 1;
inline constexpr std::size_t kNumberChars = 8;

/// The value of a one- or two-character string read as base-16 strtol reads it: leading
/// whitespace skipped, one optional sign, digits up to the first other character, 0 if none.
constexpr int hex_value(std::string_view chars);

/// The decibels of a level: 3 × level − 6 on the margin scale, 6 × level − 84 on the strength scale.
constexpr int level_to_db(std::uint32_t level, Scale scale) {
  // Unsigned arithmetic converted back is modular, so no level can overflow.
  return static_cast<int>(scale == Scale::kMargin ? 3 * level - 6 : 6 * level - 84);
}

/// The decibels of a level (0 to 15) as "%+3d" prints them: three characters, sign always shown.
constexpr std::string_view level_db_text(std::uint32_t level, Scale scale);

/// The decibels of a level as "%d" prints them, for JSON; its storage holds four characters.
inline std::string_view level_db_decimal(std::uint32_t level, Scale scale);

/// Writes those three characters at `at`, into a report laid out in advance with "dB" after them.
inline void patch_level_db(char* at, std::uint32_t level, Scale scale);

// Definitions kept in the header: a report reads up to 240 fields, and a call for each would
// cost as much as the rest of the decoding.

namespace record_detail {

constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// hex_digit_value of every byte (-1 for a non-digit), so that a level read is one lookup.
inline constexpr auto kHexDigitValues = [] {
  std::array<std::int8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(hex_digit_value(static_cast<char>(c)));
  }
  return values;
}();

// A digit's value, or kNotADigit, for every byte: a number's eight digits are checked at once.
inline constexpr std::uint8_t kNotADigit = 0x10;
inline constexpr auto kNibbles = [] {
  std::array<std::uint8_t, 256> values{};
  for (std::size_t c = 0; c < 256; ++c) {
    values[c] = static_cast<std::uint8_t>(kHexDigitValues[c] < 0 ? kNotADigit : kHexDigitValues[c]);
  }
  return values;
}();

// The level of every byte: a digit's value, 0 for anything else, so that a level read is one lookup.
inline constexpr auto kLevelValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (std::size_t c = 0; c < 256; ++c) {
    values[c] = static_cast<std::uint8_t>(kHexDigitValues[c] < 0 ? 0 : kHexDigitValues[c]);
  }
  return values;
}();

constexpr int digit_at(std::string_view chars, std::size_t i) {
  return kHexDigitValues[static_cast<unsigned char>(chars[i])];
}

// "%+3d" of a value within ±99.
constexpr std::array<char, 3> signed_width3(int value) {
  const char sign = value < 0 ? '-' : '+';
  const int magnitude = value < 0 ? -value : value;
  if (magnitude < 10) return {' ', sign, static_cast<char>('0' + magnitude)};
  return {sign, static_cast<char>('0' + magnitude / 10 % 10), static_cast<char>('0' + magnitude % 10)};
}

// The decibels of all sixteen levels on both scales, formatted once at compile time, each with
// the "d" of the "dB" that follows it in a report: four bytes, written with one store.
inline constexpr auto kLevelDbTexts = [] {
  std::array<std::array<std::array<char, 4>, 16>, 2> texts{};
  for (const Scale scale : {Scale::kMargin, Scale::kStrength}) {
    for (std::uint32_t level = 0; level < 16; ++level) {
      const std::array<char, 3> padded = signed_width3(level_to_db(level, scale));
      texts[static_cast<std::size_t>(scale)][level] = {padded[0], padded[1], padded[2], 'd'};
    }
  }
  return texts;
}();

// The same as "%d" prints them: up to three characters, and their count.
struct DbDecimal {
  std::array<char, 4> chars;
  std::size_t size;
};
inline constexpr auto kLevelDbDecimals = [] {
  std::array<std::array<DbDecimal, 16>, 2> decimals{};
  for (const Scale scale : {Scale::kMargin, Scale::kStrength}) {
    for (std::uint32_t level = 0; level < 16; ++level) {
      const std::array<char, 3> padded = signed_width3(level_to_db(level, scale));
      DbDecimal& decimal = decimals[static_cast<std::size_t>(scale)][level];
      for (const char c : padded) {
        if (c != ' ' && c != '+') decimal.chars[decimal.size++] = c;
      }
    }
  }
  return decimals;
}();

}  // namespace record_detail

constexpr int hex_value(std::string_view chars) {
  using record_detail::digit_at;
  std::size_t i = 0;
  while (i < chars.size() && is_blank(chars[i])) ++i;
  bool negative = false;
  if (i < chars.size() && (chars[i] == '+' || chars[i] == '-')) negative = chars[i++] == '-';
  int value = 0;
  for (; i < chars.size() && digit_at(chars, i) >= 0; ++i) value = value * 16 + digit_at(chars, i);
  return negative ? -value : value;
}

inline std::uint32_t read_level(FieldCursor& cursor) {
  const std::size_t at = cursor.position++;
  // A digit's value, and 0 for anything else, blanks and signs included.
  return at < cursor.text.size() ? record_detail::kLevelValues[static_cast<unsigned char>(cursor.text[at])]
                                 : 0;
}

namespace record_detail {

// A number whose pairs are not all two digits, or that the text cuts short: each pair read as
// strtol reads it, and added with its sign (a "-5" pair), modulo 2^32.
inline std::uint32_t read_number_pair_by_pair(std::string_view text, std::size_t at) {
  std::uint32_t sum = 0;
  for (unsigned byte = 0; byte < 4; ++byte, at += 2) {
    int value = 0;
    if (at < text.size()) {
      value = hex_value(std::string_view(text.data() + at, std::min<std::size_t>(2, text.size() - at)));
    }
    sum += static_cast<std::uint32_t>(value) << (8 * byte);
  }
  return sum;
}

}  // namespace record_detail

inline std::uint32_t read_number(FieldCursor& cursor) {
  const std::size_t at = cursor.position;
  cursor.position += kNumberChars;
  if (at + kNumberChars <= cursor.text.size()) {
    // Eight digits, the common case, in one pass: a non-digit's kNotADigit bit survives the OR.
    const auto* chars = reinterpret_cast<const unsigned char*>(cursor.text.data() + at);
    const std::uint8_t* nibble = record_detail::kNibbles.data();
    const std::uint32_t high0 = nibble[chars[0]];
    const std::uint32_t low0 = nibble[chars[1]];
    const std::uint32_t high1 = nibble[chars[2]];
    const std::uint32_t low1 = nibble[chars[3]];
    const std::uint32_t high2 = nibble[chars[4]];
    const std::uint32_t low2 = nibble[chars[5]];
    const std::uint32_t high3 = nibble[chars[6]];
    const std::uint32_t low3 = nibble[chars[7]];
    if (((high0 | low0 | high1 | low1 | high2 | low2 | high3 | low3) & record_detail::kNotADigit) == 0) {
      return (high0 << 4 | low0) | (high1 << 4 | low1) << 8 | (high2 << 4 | low2) << 16 |
             (high3 << 4 | low3) << 24;
    }
  }
  return record_detail::read_number_pair_by_pair(cursor.text, at);
}

/// A record text of `Chars` characters, all hexadecimal digits, read whole: the value of each
/// character, and of each pair as a byte.
template <std::size_t Chars>
struct HexDigits {
  static_assert(Chars % 16 == 0, "read sixteen characters at a time");
  std::array<std::uint8_t, Chars> values;
  std::array<std::uint8_t, Chars / 2> bytes;
};

/// Reads `text` into `digits` if it has `Chars` characters, all hexadecimal digits, as nearly
/// every record has; false otherwise, and its fields are then read through a FieldCursor.
template <std::size_t Chars>
bool read_hex_digits(std::string_view text, HexDigits<Chars>& digits);

/// A read position in a record text read whole: every field reads as a FieldCursor reads it
/// from the same text. Numbers stand at even positions, on whole bytes, in every record.
template <std::size_t Chars>
struct DigitCursor {
  const HexDigits<Chars>& digits;
  std::size_t position = 0;
};

template <std::size_t Chars>
std::uint32_t read_level(DigitCursor<Chars>& cursor) {
  return cursor.digits.values[cursor.position++];
}

template <std::size_t Chars>
std::uint32_t read_number(DigitCursor<Chars>& cursor) {
  const std::uint8_t* byte = cursor.digits.bytes.data() + cursor.position / 2;
  cursor.position += kNumberChars;
  // Least significant first: one load on a little-endian machine.
  return std::uint32_t{byte[0]} | std::uint32_t{byte[1]} << 8 | std::uint32_t{byte[2]} << 16 |
         std::uint32_t{byte[3]} << 24;
}

template <std::size_t Chars>
void skip_field(DigitCursor<Chars>& cursor, std::size_t count) {
  cursor.position += count;
}

/// Reads levels.size() levels in a row: as many reads of one, and through a DigitCursor one copy.
inline void read_levels(FieldCursor& cursor, std::span<std::uint8_t> levels) {
  for (std::uint8_t& level : levels) level = static_cast<std::uint8_t>(read_level(cursor));
}

template <std::size_t Chars>
void read_levels(DigitCursor<Chars>& cursor, std::span<std::uint8_t> levels) {
  std::memcpy(levels.data(), cursor.digits.values.data() + cursor.position, levels.size());
  cursor.position += levels.size();
}

template <std::size_t Chars>
bool read_hex_digits(std::string_view text, HexDigits<Chars>& digits) {
  if (text.size() != Chars) return false;
#if defined(__SSE2__)
  // Sixteen characters at a time. A digit's value is c - '0' below 10, a letter's (c | 0x20) -
  // 'a' below 6, plus 10; a pair's byte is its first value shifted left by four, or the second.
  __m128i all_digits = _mm_set1_epi8(-1);
  for (std::size_t at = 0; at < Chars; at += 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i digit = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    all_digits = _mm_and_si128(all_digits, _mm_or_si128(is_digit, is_letter));
    const __m128i values = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                        _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits.values.data() + at), values);
    // Each 16-bit lane holds a pair, its first value in the low byte.
    const __m128i pairs = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(values, 4), _mm_set1_epi16(0xFF)),
                                       _mm_srli_epi16(values, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(digits.bytes.data() + at / 2),
                     _mm_packus_epi16(pairs, pairs));
  }
  return _mm_movemask_epi8(all_digits) == 0xFFFF;
#else
  std::uint8_t not_digits = 0;
  for (std::size_t at = 0; at < Chars; at += 2) {
    const std::uint8_t first = record_detail::kNibbles[static_cast<unsigned char>(text[at])];
    const std::uint8_t second = record_detail::kNibbles[static_cast<unsigned char>(text[at + 1])];
    not_digits |= first | second;
    digits.values[at] = first;
    digits.values[at + 1] = second;
    digits.bytes[at / 2] = static_cast<std::uint8_t>(first << 4 | second);
  }
  return (not_digits & record_detail::kNotADigit) == 0;
#endif
}

inline std::string_view level_db_decimal(std::uint32_t level, Scale scale) {
  const auto& decimal = record_detail::kLevelDbDecimals[static_cast<std::size_t>(scale)][level & 0xFu];
  return {decimal.chars.data(), decimal.size};
}

constexpr std::string_view level_db_text(std::uint32_t level, Scale scale) {
  const auto& text = record_detail::kLevelDbTexts[static_cast<std::size_t>(scale)][level & 0xFu];
  return {text.data(), 3};
}

inline void patch_level_db(char* at, std::uint32_t level, Scale scale) {
  std::memcpy(at, record_detail::kLevelDbTexts[static_cast<std::size_t>(scale)][level & 0xFu].data(), 4);
}

#endif  // AGENT_REPORT_RECORD_H_
