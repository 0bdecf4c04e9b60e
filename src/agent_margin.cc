#include "agent_margin.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::string_view kRecordName = "Agent Margin";
constexpr std::size_t kRecordBytes = 120;
constexpr int kEntryCount = 10;
constexpr unsigned kSlotCount = 12;
constexpr unsigned kSlotHours = 2;
constexpr std::size_t kLevelDigits = 1;

// The two levels of a slot in record order, both on the margin scale.
constexpr std::array<std::string_view, 2> kLevelLabels = {"Primary Margin", "Secondary Margin"};

// An entry whose 24 levels all hold this value is unused.
constexpr std::uint32_t kUnusedLevel = 15;

// Twelve slot lines of 60 characters, all but the last followed by a line feed.
constexpr std::size_t kEntryTextChars = kSlotCount * 61 - 1;
using EntryText = FixedText<kEntryTextChars>;

}  // namespace

Extraction decode_agent_margin(std::string_view line, ReportText& out) {
  std::array<char, 2 * kRecordBytes> completion;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const ExtractedRecord record = extract_record(line, kRecordName, kRecordBytes, completion);
  if (record.outcome != Extraction::kFound) return record.outcome;

  out.append(kRecordName);
  out.append(":\n");
  FieldCursor cursor{record.text};
  for (int entry = 1; entry <= kEntryCount; ++entry) {
    out.append("Entry ");
    out.append_decimal(entry);
    out.append(":\n");

    // Whether the entry is in use is known only after all its levels are read.
    EntryText text;
    bool in_use = false;
    for (unsigned slot = 0; slot < kSlotCount; ++slot) {
      text.append("  ");
      text.append_two_digits(slot * kSlotHours);
      text.append(":00-");
      text.append_two_digits((slot + 1) * kSlotHours);
      text.append(":00 : ");
      for (const std::string_view label : kLevelLabels) {
        const std::uint32_t level = read_field(cursor, kLevelDigits);
        text.append(label);
        text.append(':');
        text.append_signed_width3(level_to_db(level, kMarginScale));
        text.append("dB ");
        in_use = in_use || level != kUnusedLevel;
      }
      if (slot + 1 < kSlotCount) text.append('\n');
    }

    if (in_use) {
      out.append(text.view());
      out.append('\n');
    } else {
      out.append("  Unused (deduced from all being ");
      out.append_signed_width3(level_to_db(kUnusedLevel, kMarginScale));
      out.append("dB)\n");
    }
  }
  return Extraction::kFound;
}
