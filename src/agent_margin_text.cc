/*
 * Writes an Agent Margin as text by copying ready-made blocks and filling in the numbers. The
 * twelve slot lines of an entry are the same for every used entry except for the decibels, so they
 * are built once at compile time with blanks and a table of where each number goes. For a used
 * entry the whole block is copied and its 24 levels are patched in place; an unused one gets a
 * single line instead.
 */
#include <algorithm>
#include <array>
#include <cstdint>

#include "agent_margin.h"
#include "compile_time_text.h"
#include "record.h"
#include "record_facts.h"
#include "records.h"
#include "report.h"
#include "text_report.h"

// The Agent Margin's text report.

namespace {

constexpr unsigned kEntryCount = AgentMargin::kEntries;
constexpr unsigned kSlotCount = AgentMargin::kSlots;

using Piece = CompileTimeText<32>;
constexpr const RecordDefinition& kRecord = record_definition(RecordKind::kAgentMargin);
constexpr const auto& kLevelLabels = kAgentMarginLevelLabels;
constexpr std::size_t kLevelsPerEntry = AgentMarginEntry::kLevels;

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
  // Indexed like an entry's levels, slot by slot with two to a slot: slot 3 has positions 6 and 7.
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
      // Runs on across the slots rather than restarting in each. The checked access turns one
      // label too many into a compile error.
      layout.db_at.at(level++) = layout.text.size();
      layout.text.append("   dB ");
    }
    layout.text.append("\n");
  }
  return layout;
}();
// Equality matters, not just fit: the bound below counts kEntryTextChars, which is 12 * 61 = 732,
// for a used entry.
static_assert(kEntryLayout.text.size() == kEntryTextChars, "the slot lines fill the entry text exactly");

constexpr auto kTextHeader = text_header(kRecord);
constexpr auto kUnusedText = [] {
  CompileTimeText<64> text;
  text.append("  ");
  text.append(kUnusedMarginWords.view());
  text.append("\n");
  return text;
}();

// An entry is either used or unused, so the larger text counts. Pieces copied with padding are
// counted at full capacity, so no extra slack is needed at the end.
constexpr std::size_t kLongestText =
    kTextHeader.size() +
    kEntryCount * (Piece::capacity() + std::max(kEntryTextChars, kUnusedText.capacity()));

static_assert(kLongestText + kLongestLinePreamble <= kLineReportCapacity, "a one-line run holds any report");

}  // namespace

void append_agent_margin_text(const AgentMargin& margin, OutputBuffer& out) {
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
    // Copied at its exact size, then patched: the other order would blank the decibels again.
    text.put(kEntryLayout.text.view());
    for (std::size_t i = 0; i < kLevelsPerEntry; ++i) {
      patch_level_db(lines + kEntryLayout.db_at[i], entry.levels[i], Scale::kMargin);
    }
  }
  out.commit(text.at);
}
