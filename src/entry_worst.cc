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

EntryWorst* EntryWorstTable::find(RecordKind record, std::uint8_t entry, std::uint32_t handle) {
  for (std::size_t i = 0; i < count_; ++i) {
    EntryWorst& worst = entries_[i];
    if (worst.record == record && worst.entry == entry && worst.handle == handle) return &worst;
  }
  if (count_ == entries_.size()) {
    cut_ = true;
    return nullptr;
  }
  sorted_ = false;
  EntryWorst& worst = entries_[count_++];
  worst = EntryWorst{};
  worst.record = record;
  worst.entry = entry;
  worst.handle = handle;
  worst.records_with_failures = ~std::uint64_t{0};  // no record yet: set at the first
  return &worst;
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
    // Told apart as the records are: by record, entry, then handle.
    std::sort(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count_),
              [](const EntryWorst& a, const EntryWorst& b) {
                if (a.record != b.record) return a.record < b.record;
                if (a.entry != b.entry) return a.entry < b.entry;
                return a.handle < b.handle;
              });
    sorted_ = true;
  }
  return {entries_.data(), count_};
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
    if (table.cut()) out.append(",\"entries_complete\":false");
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
  static_assert(kMostWorstEntries == 64);
  if (table.cut()) out.append("  (more entries were seen in use than these, the first 64)\n");
}
