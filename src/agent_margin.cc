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

// What a slot's JSON object holds before each of its two decibel values, and after them.
struct SlotJson {
  std::array<char, 64> before_primary;
  std::size_t before_primary_length;
};

// {"from":"00:00","to":"02:00","primary_margin_db": for each slot, laid out at compile time.
constexpr std::array<SlotJson, kSlotCount> kSlotJson = [] {
  std::array<SlotJson, kSlotCount> slots{};
  for (unsigned slot = 0; slot < kSlotCount; ++slot) {
    SlotJson& json = slots[slot];
    std::size_t at = 0;
    const auto put = [&](std::string_view chars) {
      for (const char c : chars) json.before_primary.at(at++) = c;
    };
    const auto put_hour = [&](unsigned hour) {
      json.before_primary.at(at++) = static_cast<char>('0' + hour / 10);
      json.before_primary.at(at++) = static_cast<char>('0' + hour % 10);
    };
    put(slot == 0 ? "{\"from\":\"" : ",{\"from\":\"");
    put_hour(slot * kSlotHours);
    put(":00\",\"to\":\"");
    put_hour((slot + 1) * kSlotHours);
    put(":00\",\"primary_margin_db\":");
    json.before_primary_length = at;
  }
  return slots;
}();

// An Agent Margin entry as read: its levels slot by slot, primary first, and whether any
// of them tells that the entry is in use.
struct AgentMarginEntry {
  std::array<std::uint8_t, kLevelsPerEntry> levels;
  bool in_use;
};

using AgentMargin = std::array<AgentMarginEntry, kEntryCount>;

AgentMargin read_agent_margin(std::string_view text) {
  AgentMargin margin;
  FieldCursor cursor{text};
  // Every level is read, used entry or not: the cursor moves 24 characters per entry.
  for (AgentMarginEntry& entry : margin) {
    entry.in_use = false;
    for (std::uint8_t& level : entry.levels) {
      level = static_cast<std::uint8_t>(read_field(cursor, kLevelDigits));
      entry.in_use |= level != kUnusedLevel;
    }
  }
  return margin;
}

void append_text(const AgentMargin& margin, ReportText& out) {
  out.append(kRecordName);
  out.append(":\n");
  int number = 0;
  for (const AgentMarginEntry& entry : margin) {
    out.append("Entry ");
    out.append_decimal(++number);
    out.append(":\n");
    // Whether the entry is in use is known only after all its levels are read.
    if (!entry.in_use) {
      out.append("  Unused (deduced from all being ");
      out.append(level_db_text(kUnusedLevel, kMarginScale));
      out.append("dB)\n");
      continue;
    }
    std::array<char, kEntryTextChars> text = kEntryLayout.text;
    for (std::size_t i = 0; i < kLevelsPerEntry; ++i) {
      std::copy_n(level_db_text(entry.levels[i], kMarginScale).data(), 3,
                  text.data() + kEntryLayout.db_position[i]);
    }
    out.append({text.data(), text.size()});
    out.append('\n');
  }
}

void append_json(const AgentMargin& margin, ReportText& out) {
  out.append("{\"status\":0,\"record\":\"Agent Margin\",\"entries\":[");
  int number = 0;
  for (const AgentMarginEntry& entry : margin) {
    out.append(number == 0 ? "{\"entry\":" : ",{\"entry\":");
    out.append_decimal(++number);
    if (!entry.in_use) {
      out.append(",\"unused\":true}");
      continue;
    }
    out.append(",\"unused\":false,\"slots\":[");
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
      out.append({kSlotJson[slot].before_primary.data(), kSlotJson[slot].before_primary_length});
      out.append_decimal(level_to_db(entry.levels[2 * slot], kMarginScale));
      out.append(",\"secondary_margin_db\":");
      out.append_decimal(level_to_db(entry.levels[2 * slot + 1], kMarginScale));
      out.append('}');
    }
    out.append("]}");
  }
  out.append("]}\n");
}

}  // namespace

Extraction decode_agent_margin(std::string_view line, ReportText& out, ReportFormat format) {
  std::array<char, 2 * kRecordBytes> completion;
  const ExtractedRecord record = extract_record(line, kRecordName, kRecordBytes, completion);
  if (record.outcome != Extraction::kFound) return record.outcome;
  const AgentMargin margin = read_agent_margin(record.text);
  if (format == ReportFormat::kJson) {
    append_json(margin, out);
  } else {
    append_text(margin, out);
  }
  return Extraction::kFound;
}
