#include "record.h"

#include <algorithm>

namespace {

constexpr std::string_view kCompletionMarker = "..";

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fills `completion` with the value's characters before the marker, then with copies of the
// fill pair: the two characters standing just before the marker in the line. When the room
// left is odd, the last copy is cut to its first character.
std::string_view complete_value(std::string_view line, std::size_t marker_position,
                                std::size_t value_start, std::span<char> completion) {
  const std::size_t written = marker_position - value_start;
  std::copy_n(line.data() + value_start, written, completion.data());
  const char fill[2] = {line[marker_position - 2], line[marker_position - 1]};
  for (std::size_t i = written; i < completion.size(); ++i) completion[i] = fill[(i - written) % 2];
  return {completion.data(), completion.size()};
}

}  // namespace

ExtractedRecord extract_record(std::string_view line, std::string_view name, std::size_t byte_count,
                               std::span<char> completion) {
  const std::size_t record_chars = 2 * byte_count;
  if (completion.size() < record_chars) return {Extraction::kAbsent, {}};  // a caller's mistake

  const std::size_t name_position = line.find(name);
  if (name_position == std::string_view::npos) return {Extraction::kAbsent, {}};

  const std::size_t equals_position = line.find('=', name_position);
  if (equals_position == std::string_view::npos) return {Extraction::kTooShort, {}};

  std::size_t value_start = equals_position + 1;
  while (value_start < line.size() && is_blank(line[value_start])) ++value_start;
  const std::string_view value = line.substr(value_start);

  // Counted exactly as written: marker, anything after it and trailing blanks included.
  if (value.size() > record_chars) return {Extraction::kTooLong, {}};
  if (value.empty()) return {Extraction::kTooShort, {}};

  const std::size_t marker_offset = value.find(kCompletionMarker);
  if (marker_offset != std::string_view::npos) {
    // The name and "=" stand before the value, so the fill pair always lies inside the line.
    return {Extraction::kFound,
            complete_value(line, value_start + marker_offset, value_start,
                           completion.first(record_chars))};
  }
  if (value.size() < record_chars) return {Extraction::kTooShort, {}};
  return {Extraction::kFound, value};
}

int hex_value(std::string_view chars) {
  std::size_t i = 0;
  while (i < chars.size() && is_blank(chars[i])) ++i;
  bool negative = false;
  if (i < chars.size() && (chars[i] == '+' || chars[i] == '-')) negative = chars[i++] == '-';
  int value = 0;
  for (; i < chars.size(); ++i) {
    const int digit = hex_digit_value(chars[i]);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return negative ? -value : value;
}

std::uint32_t read_field(FieldCursor& cursor, std::size_t digit_count) {
  const auto take = [&cursor](std::size_t count) {
    const std::size_t start = std::min(cursor.position, cursor.text.size());
    cursor.position += count;
    return cursor.text.substr(start, count);
  };
  if (digit_count == 1) return static_cast<std::uint32_t>(hex_value(take(1)));

  std::uint32_t sum = 0;
  std::uint32_t place = 1;
  for (std::size_t k = 0; k < digit_count / 2; ++k) {
    // A negative pair ("-5") is added with its sign, modulo 2^32.
    sum += static_cast<std::uint32_t>(hex_value(take(2))) * place;
    place <<= 8;
  }
  return sum;
}

void skip_field(FieldCursor& cursor, std::size_t count) { cursor.position += count; }

int level_to_db(std::uint32_t level, unsigned scale) {
  // Unsigned arithmetic converted back is modular, so no level can overflow.
  return static_cast<int>(scale == kMarginScale ? 3 * level - 6 : 6 * level - 84);
}
