#ifndef AGENT_REPORT_RECORD_FINDER_H_
#define AGENT_REPORT_RECORD_FINDER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records.h"

// Finding a record in a line that arrives in pieces of any size, in memory that does not grow
// with the line: of the line, only what a record needs is kept (the first bytes before the
// name, the value's first characters, its length and the two characters before it), and the
// result is what reading the whole line at once would give.

/// How a line stands toward a record.
enum class Extraction : std::uint8_t {
  kAbsent,    ///< the record name does not occur in the line
  kNoEquals,  ///< the name occurs, but no "=" follows it: the line only mentions the record
  kTooShort,  ///< the value is empty, or shorter than the record without a completion marker
  kTooLong,   ///< the value has more characters than the record
  kFound,     ///< the record text is ready
};

/// A record as a line holds it.
struct ExtractedRecord {
  Extraction outcome = Extraction::kAbsent;
  std::uint64_t value_length = 0;  ///< the value's characters as written, marker and all; 0 without "="
  std::string_view text;           ///< kFound: the record text, completed if the value was cut short
};

/// One record name followed through a line: its first occurrence, the first "=" after it, and
/// the value after the whitespace that follows.
class RecordScan {
 public:
  RecordScan(std::string_view name, std::size_t record_chars) : name_(name), record_chars_(record_chars) {}

  /// Forgets the line, for the next one.
  void clear() { stage_ = Stage::kName; }

  /// Reads the next piece of the line; `offset` characters came before it, the last of them
  /// in `tail` (as many as the name is long, less one, or all if fewer).
  void add(std::string_view piece, std::uint64_t offset, std::string_view tail);

  /// Whether the name has occurred in the line so far.
  [[nodiscard]] bool name_found() const { return stage_ != Stage::kName; }

  /// Where the name first occurs in the line; meaningful once name_found().
  [[nodiscard]] std::uint64_t name_offset() const { return name_offset_; }

  /// At the end of the line, once (the value is completed in place): the outcome, and the record
  /// text, which stays valid until the next call of add or clear. A value cut short by the ".." marker is
  /// completed with copies of the two characters standing just before the marker; when the room left is odd,
  /// the last copy is cut to its first character.
  ExtractedRecord finish();

 private:
  enum class Stage : std::uint8_t { kName, kEquals, kBlanks, kValue };

  std::string_view name_;
  std::size_t record_chars_;
  Stage stage_ = Stage::kName;
  std::uint64_t name_offset_ = 0;
  std::uint64_t value_length_ = 0;
  std::array<char, 2> before_value_{};                // the two characters before the value
  std::array<char, kLongestRecordChars> value_head_;  // the value's first characters
};

struct DecodedRecord;

/// What a line holds, as the one-line run reads it.
struct LineRecord {
  const RecordDefinition* record =
      nullptr;  ///< the record whose name occurs first in kRecords order; null if none
  ExtractedRecord extracted;
  std::string_view prefix;  ///< the line's text before the record name, cut to kPrefixLimit bytes
  /// The whole record's fields, where the run decoded them already; null: decode them from the text.
  const DecodedRecord* decoded = nullptr;
};

/// The most of a line's text before its record name that is kept.
inline constexpr std::size_t kPrefixLimit = 256;

/// Follows every known record through one line at a time.
class RecordFinder {
 public:
  RecordFinder();

  /// Reads the next piece of the current line; `ends_line` when no more of it follows, which
  /// spares keeping what only a later piece could need.
  void add(std::string_view piece, bool ends_line = false);

  /// At the end of the line, once: what it holds. The views stay valid until the next add or clear.
  LineRecord finish();

  /// Forgets the line, for the next one.
  void clear();

 private:
  void scan_records(std::string_view piece, std::uint64_t offset, std::string_view tail);

  std::uint64_t length_ = 0;                       // characters of the line so far
  std::array<char, kPrefixLimit> head_;            // its first characters
  std::array<char, kLongestRecordName - 1> tail_;  // its last characters, for a name cut by a piece
  std::size_t tail_size_ = 0;
  std::array<RecordScan, kRecords.size()> scans_;
};

/// Finds the record in a whole line.
LineRecord find_record(RecordFinder& finder, std::string_view line);

#endif  // AGENT_REPORT_RECORD_FINDER_H_
