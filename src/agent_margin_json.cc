/*
 * Writes the entries array of an Agent Margin's JSON from pieces laid out at compile time, so that
 * at run time only the primary decibels are formatted. Each entry's piece opens its object, which
 * either closes at once as unused or goes on with twelve slots. A slot is its hours piece, the
 * primary decibels, and a piece chosen by the secondary level that also closes the slot. One
 * reservation covers the longest result, and the padded copies rely on its slack.
 */
#include <array>
#include <cstdint>

#include "agent_margin.h"
#include "compile_time_text.h"
#include "json_report.h"
#include "record.h"
#include "record_facts.h"
#include "report.h"

// The members of an Agent Margin's JSON object that follow "prefix".

namespace {

constexpr unsigned kEntryCount = AgentMargin::kEntries;
constexpr unsigned kSlotCount = AgentMargin::kSlots;

using Piece = CompileTimeText<32>;

// {"from":"00:00","to":"02:00","primary_margin_db": for each slot, laid out at compile time.
using SlotPiece = CompileTimeText<64>;
constexpr std::array<SlotPiece, kSlotCount> kSlotJson = [] {
  std::array<SlotPiece, kSlotCount> slots{};
  for (unsigned slot = 0; slot < kSlotCount; ++slot) {
    // The comma belongs to the piece that follows it, so the writing loop needs no test for the
    // first slot.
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
    // The sign is written apart because the digits are appended from an unsigned value: -6 becomes
    // "-" and then 6.
    if (db < 0) members[level].append("-");
    members[level].append_decimal(static_cast<unsigned>(db < 0 ? -db : db));
    members[level].append("}");
  }
  return members;
}();
constexpr std::string_view kSecondaryKey = ",\"secondary_margin_db\":";  // in kSecondaryJson
// Slot 1 stands for the longest slot, since slot 0 lacks the leading comma. A slot takes at most
// 50 + 23 + 2 * 2 + 1 = 78 characters, the last being its brace. The final capacity is room for a
// padded copy to run over.
constexpr std::size_t kLongestJson =
    kEntriesKey.size() +
    kEntryCount * (Piece::capacity() + kUsedKey.size() +
                   kSlotCount * (kSlotJson[1].size() + kSecondaryKey.size() + 2 * kLongestDb + 1) + 2) +
    1 + SlotPiece::capacity();

static_assert(kLongestJson + kLongestLinePreamble <= kLineReportCapacity, "a one-line run holds any report");

}  // namespace

// Begins with a comma and leaves the enclosing object open: the caller has written a member before
// and closes the object after.
void append_agent_margin_json(const AgentMargin& margin, OutputBuffer& out) {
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
      // The mask keeps the index inside the sixteen pieces whatever the byte holds.
      json.put_padded(kSecondaryJson[entry.levels[2 * slot + 1] & 0xFu]);
    }
    json.put("]}");
  }
  json.put(']');
  out.commit(json.at);
}
