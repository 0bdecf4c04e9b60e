#include "agent_margin.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "compile_time_text.h"
#include "record.h"
#include "records.h"

namespace {

constexpr const RecordDefinition& kRecord = record_definition(RecordKind::kAgentMargin);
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
  CompileTimeText<kEntryTextChars> text;
  std::array<std::size_t, kLevelsPerEntry> db_position;
};

// "00:00-02:00" for a slot, with `middle` between the two times.
template <std::size_t Capacity>
constexpr void put_slot_hours(CompileTimeText<Capacity>& text, unsigned slot, std::string_view middle) {
  text.put_number(slot * kSlotHours, 2);
  text.put(":00");
  text.put(middle);
  text.put_number((slot + 1) * kSlotHours, 2);
  text.put(":00");
}

// Lays out the slot lines "  %02d:00-%02d:00 : " then "%s:%+3ddB " for each level, once, at compile time.
constexpr EntryLayout make_entry_layout() {
  EntryLayout layout{};
  std::size_t level = 0;
  for (unsigned slot = 0; slot < kSlotCount; ++slot) {
    layout.text.put("  ");
    put_slot_hours(layout.text, slot, "-");
    layout.text.put(" : ");
    for (const std::string_view label : kLevelLabels) {
      layout.text.put(label);
      layout.text.put(":");
      layout.db_position.at(level++) = layout.text.length;
      layout.text.put("   dB ");
    }
    if (slot + 1 < kSlotCount) layout.text.put("\n");
  }
  return layout;
}

constexpr EntryLayout kEntryLayout = make_entry_layout();
static_assert(kEntryLayout.text.length == kEntryTextChars, "the slot lines fill the entry text exactly");

// {"from":"00:00","to":"02:00","primary_margin_db": for each slot, laid out at compile time.
constexpr std::array<CompileTimeText<64>, kSlotCount> kSlotJson = [] {
  std::array<CompileTimeText<64>, kSlotCount> slots{};
  for (unsigned slot = 0; slot < kSlotCount; ++slot) {
    slots[slot].put(slot == 0 ? "{\"from\":\"" : ",{\"from\":\"");
    put_slot_hours(slots[slot], slot, "\",\"to\":\"");
    slots[slot].put("\",\"primary_margin_db\":");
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
  out.append(kRecord.name);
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
    std::array<char, kEntryTextChars> text = kEntryLayout.text.chars;
    for (std::size_t i = 0; i < kLevelsPerEntry; ++i) {
      std::copy_n(level_db_text(entry.levels[i], kMarginScale).data(), 3,
                  text.data() + kEntryLayout.db_position[i]);
    }
    out.append({text.data(), text.size()});
    out.append('\n');
  }
}

void append_json(const AgentMargin& margin, ReportText& out) {
  out.append(",\"entries\":[");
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
      out.append(kSlotJson[slot].view());
      out.append_decimal(level_to_db(entry.levels[2 * slot], kMarginScale));
      out.append(",\"secondary_margin_db\":");
      out.append_decimal(level_to_db(entry.levels[2 * slot + 1], kMarginScale));
      out.append('}');
    }
    out.append("]}");
  }
  out.append("]");
}

}  // namespace

void print_agent_margin(std::string_view text, ReportText& out, ReportFormat format) {
  const AgentMargin margin = read_agent_margin(text);
  if (format == ReportFormat::kJson) {
    append_json(margin, out);
  } else {
    append_text(margin, out);
  }
}
