#include "record.h"

#include <algorithm>

namespace {

constexpr std::string_view kCompletionMarker = "..";

// Fills `completion` with the value's characters before the marker, then with copies of the
// fill pair: the two characters standing just before the marker in the line. When the room
// left is odd, the last copy is cut to its first character.
std::string_view complete_value(std::string_view line, std::size_t marker_position, std::size_t value_start,
                                std::span<char> completion) {
  const std::size_t written = marker_position - value_start;
  std::copy_n(line.data() + value_start, written, completion.data());
  const char fill[2] = {line[marker_position - 2], line[marker_position - 1]};
  // Doubling copies keep the period of two, and a cut last copy keeps its first character.
  const std::span<char> rest = completion.subspan(written);
  std::copy_n(fill, std::min<std::size_t>(2, rest.size()), rest.data());
  for (std::size_t filled = 2; filled < rest.size(); filled *= 2) {
    std::copy_n(rest.data(), std::min(filled, rest.size() - filled), rest.data() + filled);
  }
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
  const std::string_view value(line.data() + value_start, line.size() - value_start);

  // Counted exactly as written: marker, anything after it and trailing blanks included.
  if (value.size() > record_chars) return {Extraction::kTooLong, {}};
  if (value.empty()) return {Extraction::kTooShort, {}};

  const std::size_t marker_offset = value.find(kCompletionMarker);
  if (marker_offset != std::string_view::npos) {
    // The name and "=" stand before the value, so the fill pair always lies inside the line.
    return {Extraction::kFound,
            complete_value(line, value_start + marker_offset, value_start, completion.first(record_chars))};
  }
  if (value.size() < record_chars) return {Extraction::kTooShort, {}};
  return {Extraction::kFound, value};
}
