#include "agent_margin.h"

#include <algorithm>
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
constexpr std::size_t kLevelsPerEntry = kSlotCount * kLevelLabels.size();

// An entry whose 24 levels all hold this value is unused.
constexpr std::uint32_t kUnusedLevel = 15;

// Twelve slot lines of 60 characters, all but the last followed by a line feed.
constexpr std::size_t kEntryTextChars = kSlotCount * 61 - 1;

// The entry text with every decibel field left blank, and where each level's field lies.
struct EntryLayout {
  std::array<char, kEntryTextChars> text;
  std::array<std::size_t, kLevelsPerEntry> db_position;
  std::size_t length;
};

// Lays out the slot lines "  %02d:00-%02d:00 : " then "%s:%+3ddB " for each level, once, at compile time.
constexpr EntryLayout make_entry_layout() {
  EntryLayout layout{};
  std::size_t at = 0;
  const auto put = [&](std::string_view chars) {
    for (const char c : chars) layout.text.at(at++) = c;
  };
  const auto put_hour = [&](unsigned hour) {
    layout.text.at(at++) = static_cast<char>('0' + hour / 10);
    layout.text.at(at++) = static_cast<char>('0' + hour % 10);
  };
  std::size_t level = 0;
  for (unsigned slot = 0; slot < kSlotCount; ++slot) {
    put("  ");
    put_hour(slot * kSlotHours);
    put(":00-");
    put_hour((slot + 1) * kSlotHours);
    put(":00 : ");
    for (const std::string_view label : kLevelLabels) {
      put(label);
      put(":");
      layout.db_position.at(level++) = at;
      put("   dB ");
    }
    if (slot + 1 < kSlotCount) put("\n");
  }
  layout.length = at;
  return layout;
}

constexpr EntryLayout kEntryLayout = make_entry_layout();
static_assert(kEntryLayout.length == kEntryTextChars, "the slot lines fill the entry text exactly");

}  // namespace

Extraction decode_agent_margin(std::string_view line, ReportText& out) {
  std::array<char, 2 * kRecordBytes> completion;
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
    std::array<std::uint32_t, kLevelsPerEntry> levels;
    bool in_use = false;
    for (std::uint32_t& level : levels) {
      level = read_field(cursor, kLevelDigits);
      in_use = in_use || level != kUnusedLevel;
    }

    if (!in_use) {
      out.append("  Unused (deduced from all being ");
      out.append(level_db_text(kUnusedLevel, kMarginScale));
      out.append("dB)\n");
      continue;
    }
    std::array<char, kEntryTextChars> text = kEntryLayout.text;
    for (std::size_t i = 0; i < kLevelsPerEntry; ++i) {
      std::copy_n(level_db_text(levels[i], kMarginScale).data(), 3,
                  text.data() + kEntryLayout.db_position[i]);
    }
    out.append({text.data(), text.size()});
    out.append('\n');
  }
  return Extraction::kFound;
}
