#include "agent_margin.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "compile_time_text.h"
#include "record.h"
#include "record_facts.h"
#include "records.h"

namespace {

constexpr const RecordDefinition& kRecord = record_definition(RecordKind::kAgentMargin);
constexpr unsigned kEntryCount = AgentMargin::kEntries;
constexpr unsigned kSlotCount = AgentMargin::kSlots;
constexpr unsigned kSlotHours = 2;

// The two levels of a slot in record order, both on the margin scale.
constexpr std::array<std::string_view, 2> kLevelLabels = {"Primary Margin", "Secondary Margin"};
constexpr std::size_t kLevelsPerEntry = AgentMarginEntry::kLevels;
static_assert(kLevelsPerEntry == kSlotCount * kLevelLabels.size());

constexpr std::uint32_t kUnusedLevel = AgentMarginEntry::kUnusedLevel;

// "00:00-02:00" for a slot, with `middle` between the two times.
template <std::size_t Capacity>
constexpr void append_slot_hours(CompileTimeText<Capacity>& text, unsigned slot, std::string_view middle) {
  text.append_decimal(slot * kSlotHours, 2);
  text.append(":00");
  text.append(middle);
  text.append_decimal((slot + 1) * kSlotHours, 2);
  text.append(":00");
}

using Piece = CompileTimeText<32>;

constexpr std::array<Piece, kEntryCount> kEntryLines = [] {
  std::array<Piece, kEntryCount> lines{};
  for (unsigned entry = 0; entry < kEntryCount; ++entry) {
    lines[entry].append("Entry ");
    lines[entry].append_decimal(entry + 1);
    lines[entry].append(":\n");
  }
  return lines;
}();

// Twelve slot lines of 60 characters and their line feeds: "  %02d:00-%02d:00 : " then
// "%s:%+3ddB " for each level, laid out once with the decibels blank, and where each goes.
constexpr std::size_t kEntryTextChars = std::size_t{kSlotCount} * 61;

struct EntryLayout {
  CompileTimeText<kEntryTextChars> text;
  std::array<std::size_t, kLevelsPerEntry> db_at;
};

constexpr EntryLayout kEntryLayout = [] {
  EntryLayout layout{};
  std::size_t level = 0;
  for (unsigned slot = 0; slot < kSlotCount; ++slot) {
    layout.text.append("  ");
    append_slot_hours(layout.text, slot, "-");
    layout.text.append(" : ");
    for (const std::string_view label : kLevelLabels) {
      layout.text.append(label);
      layout.text.append(":");
      layout.db_at.at(level++) = layout.text.size();
      layout.text.append("   dB ");
    }
    layout.text.append("\n");
  }
  return layout;
}();
static_assert(kEntryLayout.text.size() == kEntryTextChars, "the slot lines fill the entry text exactly");

constexpr auto kTextHeader = text_header(kRecord);
constexpr auto kUnusedText = [] {
  CompileTimeText<64> text;
  text.append("  ");
  text.append(kUnusedMarginWords.view());
  text.append("\n");
  return text;
}();

constexpr std::size_t kLongestText =
    kTextHeader.size() +
    kEntryCount * (Piece::capacity() + std::max(kEntryTextChars, kUnusedText.capacity()));

static_assert(kLongestText + kLongestLinePreamble <= kLineReportCapacity, "a one-line run holds any report");

void print_text(const AgentMargin& margin, OutputBuffer& out) {
  TextCursor text{out.reserve(kLongestText)};
  text.put(kTextHeader.view());
  for (unsigned e = 0; e < kEntryCount; ++e) {
    const AgentMarginEntry& entry = margin.entries[e];
    text.put_padded(kEntryLines[e]);
    // Whether the entry is in use is known only after all its levels are read.
    if (!entry.in_use) {
      text.put_padded(kUnusedText);
      continue;
    }
    char* const lines = text.at;
    text.put(kEntryLayout.text.view());
    for (std::size_t i = 0; i < kLevelsPerEntry; ++i) {
      patch_level_db(lines + kEntryLayout.db_at[i], entry.levels[i], Scale::kMargin);
    }
  }
  out.commit(text.at);
}

// {"from":"00:00","to":"02:00","primary_margin_db": for each slot, laid out at compile time.
using SlotPiece = CompileTimeText<64>;
constexpr std::array<SlotPiece, kSlotCount> kSlotJson = [] {
  std::array<SlotPiece, kSlotCount> slots{};
  for (unsigned slot = 0; slot < kSlotCount; ++slot) {
    slots[slot].append(slot == 0 ? "{\"from\":\"" : ",{\"from\":\"");
    append_slot_hours(slots[slot], slot, "\",\"to\":\"");
    slots[slot].append("\",\"primary_margin_db\":");
  }
  return slots;
}();

constexpr std::array<Piece, kEntryCount> kEntryJson = [] {
  std::array<Piece, kEntryCount> entries{};
  for (unsigned entry = 0; entry < kEntryCount; ++entry) {
    entries[entry].append(entry == 0 ? "{\"entry\":" : ",{\"entry\":");
    entries[entry].append_decimal(entry + 1);
  }
  return entries;
}();

constexpr std::string_view kEntriesKey = ",\"entries\":[";
constexpr std::string_view kUsedKey = ",\"unused\":false,\"slots\":[";
constexpr std::size_t kLongestDb = 2;  // "-6" to "39"
// ,"secondary_margin_db":-6} and the like, for each of the sixteen levels: the slot's last member.
constexpr std::array<Piece, 16> kSecondaryJson = [] {
  std::array<Piece, 16> members{};
  for (std::uint32_t level = 0; level < 16; ++level) {
    members[level].append(",\"secondary_margin_db\":");
    const int db = level_to_db(level, Scale::kMargin);
    if (db < 0) members[level].append("-");
    members[level].append_decimal(static_cast<unsigned>(db < 0 ? -db : db));
    members[level].append("}");
  }
  return members;
}();
constexpr std::string_view kSecondaryKey = ",\"secondary_margin_db\":";  // in kSecondaryJson
constexpr std::size_t kLongestJson =
    kEntriesKey.size() +
    kEntryCount * (Piece::capacity() + kUsedKey.size() +
                   kSlotCount * (kSlotJson[1].size() + kSecondaryKey.size() + 2 * kLongestDb + 1) + 2) +
    1 + SlotPiece::capacity();

static_assert(kLongestJson + kLongestLinePreamble <= kLineReportCapacity, "a one-line run holds any report");

void print_json(const AgentMargin& margin, OutputBuffer& out) {
  TextCursor json{out.reserve(kLongestJson)};
  json.put(kEntriesKey);
  for (unsigned e = 0; e < kEntryCount; ++e) {
    const AgentMarginEntry& entry = margin.entries[e];
    json.put_padded(kEntryJson[e]);
    if (!entry.in_use) {
      json.put(",\"unused\":true}");
      continue;
    }
    json.put(kUsedKey);
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
      json.put_padded(kSlotJson[slot]);
      json.put_short<4>(level_db_decimal(entry.levels[2 * slot], Scale::kMargin));
      json.put_padded(kSecondaryJson[entry.levels[2 * slot + 1] & 0xFu]);
    }
    json.put("]}");
  }
  json.put(']');
  out.commit(json.at);
}

// The levels in record order, through either cursor.
template <typename Cursor>
AgentMargin read_fields(Cursor cursor) {
  AgentMargin margin;
  // Every level is read, used entry or not: the cursor moves 24 characters per entry.
  for (AgentMarginEntry& entry : margin.entries) {
    read_levels(cursor, entry.levels);
    // Eight levels at a time, against the unused level in every byte.
    static_assert(kLevelsPerEntry % 8 == 0);
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < kLevelsPerEntry; i += 8) {
      std::uint64_t levels = 0;
      std::memcpy(&levels, entry.levels.data() + i, 8);
      differ |= levels ^ (kUnusedLevel * 0x0101010101010101u);
    }
    entry.in_use = differ != 0;
  }
  return margin;
}

}  // namespace

AgentMargin read_agent_margin(std::string_view text) {
  HexDigits<kRecord.chars()> digits;
  if (read_hex_digits(text, digits)) return read_fields(DigitCursor<kRecord.chars()>{digits});
  return read_fields(FieldCursor{text});
}

void print_agent_margin(const AgentMargin& margin, OutputBuffer& out, ReportFormat format) {
  if (format == ReportFormat::kJson) {
    print_json(margin, out);
  } else {
    print_text(margin, out);
  }
}
