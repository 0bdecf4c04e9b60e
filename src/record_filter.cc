/*
 * Judges a decoded record, or whatever a line holds, against the filter, with the cheap tests
 * first. The line overload settles what it can from the outcome and the record's kind, and only
 * then gets the fields and hands them to the overload for that kind. Those overloads walk the
 * entries just for the criteria asked for, and picked() combines the answers.
 */
#include "record_filter.h"

#include <algorithm>

#include "agent_log.h"
#include "agent_margin.h"
#include "decoded_record.h"
#include "record.h"
#include "record_finder.h"

namespace {

// The bound is inclusive: with most_db 6, a level of 6 dB is weak and one of 7 dB is not.
bool margin_is_weak(std::uint32_t level, int most_db) {
  return level_to_db(level, Scale::kMargin) <= most_db;
}

// Levels 0 and 2 are the margins; 1 and 3 are strengths, which a margin bound must not judge.
bool is_weak(const AgentLog& log, int most_db) {
  return std::any_of(log.entries.begin(), log.entries.end(), [most_db](const AgentLogEntry& entry) {
    // An unused entry's levels are never read: only the handle says anything of it.
    return entry.handle != 0 &&
           (margin_is_weak(entry.levels[0], most_db) || margin_is_weak(entry.levels[2], most_db));
  });
}

bool is_weak(const AgentMargin& margin, int most_db) {
  return std::any_of(margin.entries.begin(), margin.entries.end(), [most_db](const AgentMarginEntry& entry) {
    return entry.in_use &&
           std::any_of(entry.levels.begin(), entry.levels.end(),
                       [most_db](std::uint8_t level) { return margin_is_weak(level, most_db); });
  });
}

bool is_failing(const AgentLog& log) {
  return std::any_of(log.entries.begin(), log.entries.end(),
                     [](const AgentLogEntry& entry) { return entry.handle != 0 && entry.failures != 0; });
}

// The criteria over a record of the kind kept: none given keeps it, else either one must.
bool picked(const RecordFilter& filter, bool weak, bool failing) {
  if (!filter.weak && !filter.failing) return true;
  return (filter.weak && weak) || (filter.failing && failing);
}

}  // namespace

bool keeps(const RecordFilter& filter, const AgentLog& log) {
  if (filter.record == RecordChoice::kAgentMargin) return false;
  return picked(filter, filter.weak && is_weak(log, filter.weak_db), filter.failing && is_failing(log));
}

bool keeps(const RecordFilter& filter, const AgentMargin& margin) {
  if (filter.record == RecordChoice::kAgentLog) return false;
  // An Agent Margin has no failure windows: --failing never picks one.
  return picked(filter, filter.weak && is_weak(margin, filter.weak_db), false);
}

bool keeps(const RecordFilter& filter, const LineRecord& found) {
  // This has to precede any use of found.record, which is null when the line names no record.
  if (keeps_every_record(filter) || found.extracted.outcome != Extraction::kFound) return true;
  const bool is_log = found.record->kind == RecordKind::kAgentLog;
  if (filter.record != RecordChoice::kAny && is_log != (filter.record == RecordChoice::kAgentLog))
    return false;
  if (!filter.weak && !filter.failing) return true;
  // Declared in this scope to outlive the reference below, which may point into it.
  DecodedRecord room;
  const DecodedRecord& record = record_fields(found, room);
  if (is_log) return keeps(filter, record.log);
  return keeps(filter, record.margin);
}
