#include "entry_worst.h"

#include <algorithm>

#include "agent_log.h"
#include "agent_margin.h"
#include "record.h"

namespace {

constexpr int margin_db(std::uint32_t level) {
  return level_to_db(level, Scale::kMargin);
}

// Lowers `worst` to the margins of a record on `line`, where they are lower.
void lower(EntryWorst& worst, int primary_db, int secondary_db, std::uint64_t line, bool first) {
  if (first || primary_db < worst.lowest_primary_db) {
    worst.lowest_primary_db = primary_db;
    worst.lowest_primary_line = line;
  }
  if (first || secondary_db < worst.lowest_secondary_db) {
    worst.lowest_secondary_db = secondary_db;
    worst.lowest_secondary_line = line;
  }
}

void append_number(OutputBuffer& out, std::uint64_t value) {
  out.append_decimal(static_cast<std::int64_t>(value));
}

// A margin's decibels as the reports write them, "%+3d" and "dB": the margin scale's own text
// of the level they are (3 × level − 6).
void append_db(OutputBuffer& out, int db) {
  out.append(level_db_text(static_cast<std::uint32_t>((db + 6) / 3), Scale::kMargin));
  out.append("dB");
}

}  // namespace

bool worse_entry(const EntryWorst& a, const EntryWorst& b) {
  const bool a_fails = a.records_with_failures > 0;
  const bool b_fails = b.records_with_failures > 0;
  if (a_fails != b_fails) return a_fails;
  const int a_lowest = std::min(a.lowest_primary_db, a.lowest_secondary_db);
  const int b_lowest = std::min(b.lowest_primary_db, b.lowest_secondary_db);
  if (a_lowest != b_lowest) return a_lowest < b_lowest;
  if (a.records_with_failures != b.records_with_failures)
    return a.records_with_failures > b.records_with_failures;
  const int a_other = std::max(a.lowest_primary_db, a.lowest_secondary_db);
  const int b_other = std::max(b.lowest_primary_db, b.lowest_secondary_db);
  if (a_other != b_other) return a_other < b_other;
  if (a.record != b.record) return a.record < b.record;
  if (a.entry != b.entry) return a.entry < b.entry;
  return static_cast<std::int32_t>(a.handle) < static_cast<std::int32_t>(b.handle);
}

namespace {

std::uint64_t key_of(RecordKind record, std::uint8_t entry, std::uint32_t handle) {
  return (std::uint64_t{static_cast<std::uint8_t>(record)} << 40) | (std::uint64_t{entry} << 32) | handle;
}

std::size_t first_slot(std::uint64_t key, std::size_t slots) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15U) >> 32) & (slots - 1);
}

bool is(const EntryWorst& worst, RecordKind record, std::uint8_t entry, std::uint32_t handle) {
  return worst.record == record && worst.entry == entry && worst.handle == handle;
}

}  // namespace

void EntryWorstTable::index(std::size_t at) {
  const EntryWorst& worst = entries_.items[at];
  std::size_t slot = first_slot(key_of(worst.record, worst.entry, worst.handle), slots_.size);
  while (slots_.items[slot] != 0) slot = (slot + 1) & (slots_.size - 1);
  slots_.items[slot] = static_cast<std::uint32_t>(at + 1);
}

bool EntryWorstTable::reindex(std::size_t slots) {
  if (!slots_.reserve(slots)) return false;
  slots_.size = slots;
  std::fill_n(slots_.items, slots, 0U);
  for (std::size_t at = 0; at < entries_.size; ++at) index(at);
  last_ = {};
  return true;
}

// The healthier half goes: what the table could no longer hold is the least worth reading.
void EntryWorstTable::keep_worst_half() {
  // The worst half found, not sorted: a log of ever new handles fills the table again and again.
  const std::size_t kept = entries_.size / 2;
  std::nth_element(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end(),
                   worse_entry);
  left_out_ += entries_.size - kept;
  entries_.size = kept;
  reindex(slots_.size);
  sorted_ = false;
}

EntryWorst* EntryWorstTable::find(RecordKind record, std::uint8_t entry, std::uint32_t handle) {
  std::uint32_t& last = last_[static_cast<std::size_t>(record) & 1][entry & 15];
  if (last != 0 && is(entries_.items[last - 1], record, entry, handle)) return &entries_.items[last - 1];
  if (slots_.size == 0 && !reindex(64)) {
    ++left_out_;
    return nullptr;
  }
  const std::size_t mask = slots_.size - 1;
  for (std::size_t slot = first_slot(key_of(record, entry, handle), slots_.size); slots_.items[slot] != 0;
       slot = (slot + 1) & mask) {
    if (is(entries_.items[slots_.items[slot] - 1], record, entry, handle)) {
      last = slots_.items[slot];
      return &entries_.items[last - 1];
    }
  }
  if (entries_.size == kMostTrackedEntries) keep_worst_half();
  // Slots half full at most, so that a search ends soon.
  const bool grows = (entries_.size + 1) * 2 > slots_.size;
  if (!entries_.reserve(entries_.size + 1) || (grows && !slots_.reserve(slots_.size * 2))) {
    ++left_out_;  // out of memory: counted as left out, as past the bound
    return nullptr;
  }
  sorted_ = false;
  EntryWorst& worst = entries_.items[entries_.size++];
  worst = EntryWorst{};
  worst.record = record;
  worst.entry = entry;
  worst.handle = handle;
  worst.records_with_failures = ~std::uint64_t{0};  // no record yet: set at the first
  if (grows) {
    reindex(slots_.size * 2);
  } else {
    index(entries_.size - 1);
  }
  last_[static_cast<std::size_t>(record) & 1][entry & 15] = static_cast<std::uint32_t>(entries_.size);
  return &worst;
}

void EntryWorstTable::clear() {
  entries_.size = 0;
  if (slots_.size != 0) reindex(64);
  last_ = {};
  left_out_ = 0;
  sorted_ = true;
}

void EntryWorstTable::add(const LineRecord& found, std::uint64_t line) {
  if (found.record == nullptr || found.extracted.outcome != Extraction::kFound) return;
  if (found.record->kind == RecordKind::kAgentLog) {
    const AgentLog log = read_agent_log(found.extracted.text);
    for (unsigned i = 0; i < AgentLog::kEntries; ++i) {
      const AgentLogEntry& entry = log.entries[i];
      if (entry.handle == 0) continue;
      EntryWorst* worst = find(RecordKind::kAgentLog, static_cast<std::uint8_t>(i + 1), entry.handle);
      if (worst == nullptr) continue;
      const bool first = worst->records_with_failures == ~std::uint64_t{0};
      if (first) worst->records_with_failures = 0;
      lower(*worst, margin_db(entry.levels[0]), margin_db(entry.levels[2]), line, first);
      if (entry.failures != 0) {
        ++worst->records_with_failures;
        if (worst->first_failure_line == 0) worst->first_failure_line = line;
        worst->last_failure_line = line;
      }
    }
    return;
  }
  const AgentMargin margin = read_agent_margin(found.extracted.text);
  for (unsigned i = 0; i < AgentMargin::kEntries; ++i) {
    const AgentMarginEntry& entry = margin.entries[i];
    if (!entry.in_use) continue;
    EntryWorst* worst = find(RecordKind::kAgentMargin, static_cast<std::uint8_t>(i + 1), 0);
    if (worst == nullptr) continue;
    std::uint8_t primary = entry.primary(0);
    std::uint8_t secondary = entry.secondary(0);
    for (unsigned slot = 1; slot < AgentMargin::kSlots; ++slot) {
      primary = std::min(primary, entry.primary(slot));
      secondary = std::min(secondary, entry.secondary(slot));
    }
    const bool first = worst->records_with_failures == ~std::uint64_t{0};
    if (first) worst->records_with_failures = 0;
    lower(*worst, margin_db(primary), margin_db(secondary), line, first);
  }
}

std::span<const EntryWorst> EntryWorstTable::entries() {
  if (!sorted_) {
    std::sort(entries_.begin(), entries_.end(), worse_entry);
    reindex(slots_.size);
    sorted_ = true;
  }
  return {entries_.items, entries_.size};
}

void append_entry_worst(OutputBuffer& out, ReportFormat format, EntryWorstTable& table) {
  const std::span<const EntryWorst> entries = table.entries();
  if (format == ReportFormat::kJson) {
    out.append(",\"entries\":[");
    bool first = true;
    for (const EntryWorst& worst : entries) {
      out.append(first ? "{\"record\":\"" : ",{\"record\":\"");
      first = false;
      out.append(record_definition(worst.record).name);
      out.append("\",\"entry\":");
      append_number(out, worst.entry);
      if (worst.record == RecordKind::kAgentLog) {
        out.append(",\"handle\":");
        out.append_decimal(static_cast<std::int32_t>(worst.handle));  // as the reports write it
      }
      out.append(",\"lowest_primary_margin_db\":");
      out.append_decimal(worst.lowest_primary_db);
      out.append(",\"lowest_primary_margin_line\":");
      append_number(out, worst.lowest_primary_line);
      out.append(",\"lowest_secondary_margin_db\":");
      out.append_decimal(worst.lowest_secondary_db);
      out.append(",\"lowest_secondary_margin_line\":");
      append_number(out, worst.lowest_secondary_line);
      if (worst.record == RecordKind::kAgentLog) {
        out.append(",\"records_with_failures\":");
        append_number(out, worst.records_with_failures);
        out.append(",\"first_failure_line\":");
        if (worst.first_failure_line == 0) {
          out.append("null,\"last_failure_line\":null");
        } else {
          append_number(out, worst.first_failure_line);
          out.append(",\"last_failure_line\":");
          append_number(out, worst.last_failure_line);
        }
      }
      out.append("}");
    }
    out.append("]");
    if (table.left_out() != 0) {
      out.append(",\"entries_complete\":false,\"entries_left_out\":");
      append_number(out, table.left_out());
    }
    return;
  }
  for (const EntryWorst& worst : entries) {
    out.append("  ");
    out.append(record_definition(worst.record).name);
    out.append(" entry ");
    append_number(out, worst.entry);
    if (worst.record == RecordKind::kAgentLog) {
      out.append(", handle ");
      out.append_decimal(static_cast<std::int32_t>(worst.handle));
    }
    out.append(": lowest primary ");
    append_db(out, worst.lowest_primary_db);
    out.append(" (line ");
    append_number(out, worst.lowest_primary_line);
    out.append("), secondary ");
    append_db(out, worst.lowest_secondary_db);
    out.append(" (line ");
    append_number(out, worst.lowest_secondary_line);
    out.append(")");
    if (worst.record == RecordKind::kAgentLog) {
      if (worst.records_with_failures == 0) {
        out.append("; no failures");
      } else {
        out.append("; failures in ");
        append_number(out, worst.records_with_failures);
        out.append(worst.records_with_failures == 1 ? " record, line " : " records, lines ");
        append_number(out, worst.first_failure_line);
        if (worst.records_with_failures > 1) {
          out.append(" to ");
          append_number(out, worst.last_failure_line);
        }
      }
    }
    out.append("\n");
  }
  if (table.left_out() != 0) {
    out.append("  (");
    append_number(out, table.left_out());
    out.append(table.left_out() == 1 ? " entry in use left out, healthier than these)\n"
                                     : " entries in use left out, healthier than these)\n");
  }
}
