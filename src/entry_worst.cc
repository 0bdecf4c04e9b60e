/*
 * Gathers, over many records, the lowest margins and the failing records of each entry, and writes
 * them worst first as JSON or text. Records added and tables merged both go through find(), which
 * gives the entry's place in entries_ or makes a new one; a new one carries a marker in
 * records_with_failures that the caller clears before it uses the table again. slots_ and last_
 * hold positions in entries_, so whatever reorders entries_ has to reindex. append_entry_worst
 * takes the entries from the table and writes each with the places its values were read at.
 */
#include "entry_worst.h"

#include <algorithm>

#include "agent_log.h"
#include "agent_margin.h"
#include "decoded_record.h"
#include "line_report.h"
#include "record.h"

namespace {

constexpr int margin_db(std::uint32_t level) {
  return level_to_db(level, Scale::kMargin);
}

// Lowers a lowest value to `db` read at `at` where that is lower, or, from another table whose
// places may come first (`merged`), as low and earlier. Records added in turn come later.
void lower(int& lowest, LineAt& lowest_at, int db, LineAt at, bool first, bool merged = false) {
  // `first` takes the value unasked, since a new entry's 0 dB is no reading: against it, a first
  // margin of +9 dB would never be kept. At equal values a record added in turn changes nothing,
  // so the first place stays.
  if (first || db < lowest || (merged && db == lowest && at < lowest_at)) {
    lowest = db;
    lowest_at = at;
  }
}

// Lowers `worst` to the margins of a record read at `at`, where they are lower.
void lower(EntryWorst& worst, int primary_db, int secondary_db, LineAt at, bool first) {
  lower(worst.lowest_primary_db, worst.lowest_primary_at, primary_db, at, first);
  lower(worst.lowest_secondary_db, worst.lowest_secondary_at, secondary_db, at, first);
}

// Takes in failures first and last met at `first_at` and `last_at`.
void add_failures(EntryWorst& worst, std::uint64_t records, LineAt first_at, LineAt last_at) {
  if (records == 0) return;
  // Both places are judged while the count still says whether there was a failure before, so the
  // count is raised last.
  if (worst.records_with_failures == 0 || first_at < worst.first_failure_at)
    worst.first_failure_at = first_at;
  if (worst.records_with_failures == 0 || last_at > worst.last_failure_at) worst.last_failure_at = last_at;
  worst.records_with_failures += records;
}

// The value goes out through a signed type, so it has to stay below 2^63 to keep its sign.
void append_number(OutputBuffer& out, std::uint64_t value) {
  out.append_decimal(static_cast<std::int64_t>(value));
}

// A margin's decibels as the reports write them, "%+3d" and "dB": the margin scale's own text
// of the level they are (3 × level − 6).
void append_db(OutputBuffer& out, int db) {
  // The division is exact for values that margin_db gave: −3 dB is level 1, +9 dB is level 5.
  out.append(level_db_text(static_cast<std::uint32_t>((db + 6) / 3), Scale::kMargin));
  out.append("dB");
}

}  // namespace

bool worse_entry(const EntryWorst& a, const EntryWorst& b) {
  const bool a_fails = a.records_with_failures > 0;
  const bool b_fails = b.records_with_failures > 0;
  // One failing record outweighs any margin: an entry at +6 dB with a failure comes before one at
  // −3 dB without.
  if (a_fails != b_fails) return a_fails;
  const int a_lowest = std::min(a.lowest_primary_db, a.lowest_secondary_db);
  const int b_lowest = std::min(b.lowest_primary_db, b.lowest_secondary_db);
  if (a_lowest != b_lowest) return a_lowest < b_lowest;
  if (a.records_with_failures != b.records_with_failures)
    return a.records_with_failures > b.records_with_failures;
  const int a_other = std::max(a.lowest_primary_db, a.lowest_secondary_db);
  const int b_other = std::max(b.lowest_primary_db, b.lowest_secondary_db);
  if (a_other != b_other) return a_other < b_other;
  // Record, entry and handle together name one entry, so two different entries never tie, and
  // neither the order listed nor the half kept depends on the order they were met in.
  if (a.record != b.record) return a.record < b.record;
  if (a.entry != b.entry) return a.entry < b.entry;
  // Compared as signed, as the handle is written: 0xFFFFFFFF is −1 and comes before 1.
  return static_cast<std::int32_t>(a.handle) < static_cast<std::int32_t>(b.handle);
}

namespace {

// The three parts take separate bits (handle 0 to 31, entry 32 to 39, record from 40), so
// different entries have different keys: entry 3 with handle 7 adds 3 × 2^32 + 7 to the record's
// part.
std::uint64_t key_of(RecordKind record, std::uint8_t entry, std::uint32_t handle) {
  return (std::uint64_t{static_cast<std::uint8_t>(record)} << 40) | (std::uint64_t{entry} << 32) | handle;
}

// `slots` must be a power of two for the mask to work. The product's bits from 32 up are used
// because the entry's number, which starts at bit 32 of the key, does not reach the lower ones.
std::size_t first_slot(std::uint64_t key, std::size_t slots) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15U) >> 32) & (slots - 1);
}

// Compares the whole identity, as different entries can share a slot's neighbourhood or a place in
// last_.
bool is(const EntryWorst& worst, RecordKind record, std::uint8_t entry, std::uint32_t handle) {
  return worst.record == record && worst.entry == entry && worst.handle == handle;
}

}  // namespace

// Expects an entry not indexed yet and at least one free slot, without which the search for one
// would not end.
void EntryWorstTable::index(std::size_t at) {
  const EntryWorst& worst = entries_.items[at];
  std::size_t slot = first_slot(key_of(worst.record, worst.entry, worst.handle), slots_.size);
  while (slots_.items[slot] != 0) slot = (slot + 1) & (slots_.size - 1);
  slots_.items[slot] = static_cast<std::uint32_t>(at + 1);
}

// Rebuilds the slots from entries_, for a new size or after entries moved. last_ is emptied as
// well, since its positions may now be those of other entries. When there is no memory, the old
// slots stay as they were.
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
  // Afterwards the entries before position `kept` are the worst, in no particular order. Of 8192,
  // 4096 stay; of 5, 2 stay and 3 are counted as left out.
  std::nth_element(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end(),
                   worse_entry);
  left_out_ += entries_.size - kept;
  entries_.size = kept;
  reindex(slots_.size);
  sorted_ = false;
}

// Returns the entry, made anew if it is not there, or null when there is no memory for it. The
// pointer holds only until the next call, which may reorder the entries or make room for more.
EntryWorst* EntryWorstTable::find(RecordKind record, std::uint8_t entry, std::uint32_t handle) {
  // Entries 1 and 17 share a place here, so the remembered entry is checked in full before it is
  // used.
  std::uint32_t& last = last_[static_cast<std::size_t>(record) & 1][entry & 15];
  if (last != 0 && is(entries_.items[last - 1], record, entry, handle)) return &entries_.items[last - 1];
  if (slots_.size == 0 && !reindex(64)) {
    ++left_out_;
    return nullptr;
  }
  const std::size_t mask = slots_.size - 1;
  // Goes on from slot to slot, from the last round to 0, until the entry or a free slot is met; a
  // free slot means the entry is not in the table.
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
  // Room for both arrays is had before either changes, so a failure leaves the table whole. With
  // 64 slots the 33rd entry makes them grow to 128, as 33 × 2 is more than 64.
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
    // The new entry is already counted in entries_.size, so the rebuild indexes it too; indexing
    // it again would give it two slots.
    reindex(slots_.size * 2);
  } else {
    index(entries_.size - 1);
  }
  // Set after the reindexing, which empties last_.
  last_[static_cast<std::size_t>(record) & 1][entry & 15] = static_cast<std::uint32_t>(entries_.size);
  return &worst;
}

void EntryWorstTable::clear() {
  entries_.size = 0;
  // A table that never held an entry has no slots, and gets none here.
  if (slots_.size != 0) reindex(64);
  last_ = {};
  left_out_ = 0;
  sorted_ = true;
}

void EntryWorstTable::add(const LineRecord& found, LineAt at) {
  if (found.record == nullptr || found.extracted.outcome != Extraction::kFound) return;
  DecodedRecord room;
  if (found.record->kind == RecordKind::kAgentLog) {
    const AgentLog& log = record_fields(found, room).log;
    for (unsigned i = 0; i < AgentLog::kEntries; ++i) {
      const AgentLogEntry& entry = log.entries[i];
      // A handle of 0 marks an entry not in use.
      if (entry.handle == 0) continue;
      EntryWorst* worst = find(RecordKind::kAgentLog, static_cast<std::uint8_t>(i + 1), entry.handle);
      if (worst == nullptr) continue;
      // The marker has to become 0 before failures are counted or entries compared: as it stands,
      // it would pass for a huge number of failing records.
      const bool first = worst->records_with_failures == ~std::uint64_t{0};
      if (first) worst->records_with_failures = 0;
      lower(*worst, margin_db(entry.levels[0]), margin_db(entry.levels[2]), at, first);
      // Counts records, not failures: an entry with 5 failures in this record adds 1.
      if (entry.failures != 0) add_failures(*worst, 1, at, at);
    }
    return;
  }
  const AgentMargin& margin = record_fields(found, room).margin;
  for (unsigned i = 0; i < AgentMargin::kEntries; ++i) {
    const AgentMarginEntry& entry = margin.entries[i];
    if (!entry.in_use) continue;
    // Agent Margin entries have no handle; 0 stands in the key, so the number alone tells them
    // apart.
    EntryWorst* worst = find(RecordKind::kAgentMargin, static_cast<std::uint8_t>(i + 1), 0);
    if (worst == nullptr) continue;
    // The lowest over the record's slots is found on the levels, which rise with the margin, and
    // turned to decibels once.
    std::uint8_t primary = entry.primary(0);
    std::uint8_t secondary = entry.secondary(0);
    for (unsigned slot = 1; slot < AgentMargin::kSlots; ++slot) {
      primary = std::min(primary, entry.primary(slot));
      secondary = std::min(secondary, entry.secondary(slot));
    }
    const bool first = worst->records_with_failures == ~std::uint64_t{0};
    if (first) worst->records_with_failures = 0;
    lower(*worst, margin_db(primary), margin_db(secondary), at, first);
  }
}

// `other` must be a different table: find() may add to or reorder this one's entries during the
// loop. It is not const because listing its entries may sort it.
void EntryWorstTable::merge(EntryWorstTable& other) {
  for (const EntryWorst& theirs : other.entries()) {
    EntryWorst* worst = find(theirs.record, theirs.entry, theirs.handle);
    if (worst == nullptr) continue;
    const bool first = worst->records_with_failures == ~std::uint64_t{0};
    if (first) worst->records_with_failures = 0;
    lower(worst->lowest_primary_db, worst->lowest_primary_at, theirs.lowest_primary_db,
          theirs.lowest_primary_at, first, true);
    lower(worst->lowest_secondary_db, worst->lowest_secondary_at, theirs.lowest_secondary_db,
          theirs.lowest_secondary_at, first, true);
    add_failures(*worst, theirs.records_with_failures, theirs.first_failure_at, theirs.last_failure_at);
  }
  left_out_ += other.left_out();
}

std::span<const EntryWorst> EntryWorstTable::entries() {
  if (!sorted_) {
    std::sort(entries_.begin(), entries_.end(), worse_entry);
    // Sorting moved the entries, so the positions in slots_ and last_ no longer fit them.
    reindex(slots_.size);
    sorted_ = true;
  }
  return {entries_.items, entries_.size};
}

namespace {

// A place in JSON: its line, and with `names` its input's name as an object after it.
void append_json_place(OutputBuffer& out, std::string_view key, LineAt at, const InputNames* names) {
  out.append(",\"");
  out.append(key);
  out.append("_line\":");
  append_number(out, at.line);
  if (names == nullptr) return;
  out.append(",\"");
  out.append(key);
  out.append("_input\":{");
  append_json_input_name(out, names->name_of(at.input));
  out.append("}");
}

// A place in text: "line N", or with `names` "FILE:N".
void append_text_place(OutputBuffer& out, LineAt at, const InputNames* names, Charset charset) {
  if (names == nullptr) {
    out.append("line ");
  } else {
    append_shown_name_end(out, names->name_of(at.input), charset, kLongestSummaryName);
    out.append(":");
  }
  append_number(out, at.line);
}

}  // namespace

void append_entry_worst(OutputBuffer& out, SummaryFormat format, EntryWorstTable& table,
                        const InputNames* names, Charset charset) {
  // With no entries, JSON still gets an empty array, and text gets no entry lines.
  const std::span<const EntryWorst> entries = table.entries();
  if (format == SummaryFormat::kJson) {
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
      append_json_place(out, "lowest_primary_margin", worst.lowest_primary_at, names);
      out.append(",\"lowest_secondary_margin_db\":");
      out.append_decimal(worst.lowest_secondary_db);
      append_json_place(out, "lowest_secondary_margin", worst.lowest_secondary_at, names);
      if (worst.record == RecordKind::kAgentLog) {
        out.append(",\"records_with_failures\":");
        append_number(out, worst.records_with_failures);
        // Without failures the lines are null, and no input is named even with `names`.
        if (worst.records_with_failures == 0) {
          out.append(",\"first_failure_line\":null,\"last_failure_line\":null");
        } else {
          append_json_place(out, "first_failure", worst.first_failure_at, names);
          append_json_place(out, "last_failure", worst.last_failure_at, names);
        }
      }
      out.append("}");
    }
    out.append("]");
    // Written only when something was left out; a complete list carries neither member.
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
    out.append(" (");
    append_text_place(out, worst.lowest_primary_at, names, charset);
    out.append("), secondary ");
    append_db(out, worst.lowest_secondary_db);
    out.append(" (");
    append_text_place(out, worst.lowest_secondary_at, names, charset);
    out.append(")");
    if (worst.record == RecordKind::kAgentLog) {
      if (worst.records_with_failures == 0) {
        out.append("; no failures");
      } else {
        out.append("; failures in ");
        append_number(out, worst.records_with_failures);
        // With one failing record, the first and last places are the same, so one is written.
        const bool one = worst.records_with_failures == 1;
        // "lines 3 to 9" in one input; "a.log:3 to b.log:9" across several.
        const auto place = [&](LineAt at) {
          if (names == nullptr) {
            append_number(out, at.line);
          } else {
            append_text_place(out, at, names, charset);
          }
        };
        out.append(one ? " record, " : " records, ");
        // Without names the word is written once for both places, so `place` adds bare numbers.
        if (names == nullptr) out.append(one ? "line " : "lines ");
        place(worst.first_failure_at);
        if (!one) {
          out.append(" to ");
          place(worst.last_failure_at);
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
