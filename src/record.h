#ifndef AGENT_REPORT_RECORD_H_
#define AGENT_REPORT_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

/// How looking for a record in an input line turned out; also what a record decoder returns.
enum class Extraction {
  kAbsent,    ///< the record name does not occur in the line
  kFound,     ///< the record text is ready (and, from a decoder, reported)
  kTooLong,   ///< the value has more characters than the record
  kTooShort,  ///< the value is shorter than the record, empty, or has no "="
};

/// A record located in an input line: the outcome and, when found, its 2N-character text.
struct ExtractedRecord {
  Extraction outcome;
  std::string_view text;  ///< a view into the line, or into the completion space
};

/// Finds the record `name` of `byte_count` bytes in `line` and checks its value's length.
/// A value cut short by the ".." completion marker is completed into `completion`, which
/// must hold 2 × byte_count characters; the text then views it.
ExtractedRecord extract_record(std::string_view line, std::string_view name, std::size_t byte_count,
                               std::span<char> completion);

/// A read position in a record text.
struct FieldCursor {
  std::string_view text;
  std::size_t position = 0;
};

/// Reads one field and moves past it: a level for a digit count of 1, else a number of
/// digit_count / 2 bytes, least significant first, summed in 32-bit wrap-around arithmetic.
/// Characters past the end of the text read as if the string ended there.
std::uint32_t read_field(FieldCursor& cursor, std::size_t digit_count);

/// Moves the cursor past `count` characters without reading them.
void skip_field(FieldCursor& cursor, std::size_t count);

/// The value of a one- or two-character string read as base-16 strtol reads it: leading
/// whitespace skipped, one optional sign, digits up to the first other character, 0 if none.
int hex_value(std::string_view chars);

/// The scale flag of level_to_db: zero selects the margin scale, non-zero the strength scale.
inline constexpr unsigned kMarginScale = 0;
inline constexpr unsigned kStrengthScale = 1;

/// The decibels of a level: 3 × level − 6 on the margin scale, 6 × level − 84 on the strength scale.
int level_to_db(std::uint32_t level, unsigned scale);

/// Whether a character is one of the six whitespace characters; bytes above 127 never are.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

#endif  // AGENT_REPORT_RECORD_H_
