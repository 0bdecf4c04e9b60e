#ifndef AGENT_REPORT_RECORD_FILTER_H_
#define AGENT_REPORT_RECORD_FILTER_H_

#include <cstdint>

// Which records a dump shows, judged from the decoded fields. A filter judges records only: a
// line whose value is too short or too long holds no record to judge, and the run reports it
// whatever the filter says; a line without a record prints nothing either way.
//
// The criteria --weak and --failing each pick records, and a record either picks is kept;
// --record then keeps one kind. --failing looks at failure windows, which only an Agent Log
// has: with --record=margin --failing no record is kept, and with --record=log --weak only
// the weak Agent Logs.

struct AgentLog;
struct AgentMargin;
struct LineRecord;

/// --record: the kind of record kept.
enum class RecordChoice : std::uint8_t {
  kAny,          ///< both kinds (no --record)
  kAgentLog,     ///< --record=log
  kAgentMargin,  ///< --record=margin
};

/// The margin --weak means alone, in dB.
inline constexpr int kDefaultWeakDb = 6;

/// What the filter options ask for; a default filter keeps every record.
struct RecordFilter {
  RecordChoice record = RecordChoice::kAny;
  /// --weak[=DB]: keep the records with a used entry whose primary or secondary margin (in any
  /// slot, for an Agent Margin) is at most weak_db.
  bool weak = false;
  int weak_db = kDefaultWeakDb;
  /// --failing: keep the Agent Logs with a used entry that has a failure window.
  bool failing = false;
};

/// Whether the filter keeps every record, so that nothing need be decoded for it.
constexpr bool keeps_every_record(const RecordFilter& filter) {
  return filter.record == RecordChoice::kAny && !filter.weak && !filter.failing;
}

/// Whether the filter keeps this Agent Log.
bool keeps(const RecordFilter& filter, const AgentLog& log);

/// Whether the filter keeps this Agent Margin.
bool keeps(const RecordFilter& filter, const AgentMargin& margin);

/// Whether the filter keeps what a line holds: a record is decoded when its kind alone does not
/// decide; a line without a record, or with a damaged one, is always kept.
bool keeps(const RecordFilter& filter, const LineRecord& found);

#endif  // AGENT_REPORT_RECORD_FILTER_H_
