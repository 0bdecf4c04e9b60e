#ifndef AGENT_REPORT_DECODED_RECORD_H_
#define AGENT_REPORT_DECODED_RECORD_H_

#include "agent_log.h"
#include "agent_margin.h"
#include "record_finder.h"
#include "records.h"

/// A whole record's fields, decoded once from its text: what the filter, every printer and
/// every aggregate of a run read.
struct DecodedRecord {
  RecordKind kind = RecordKind::kAgentLog;
  union {
    AgentLog log;        ///< for RecordKind::kAgentLog
    AgentMargin margin;  ///< for RecordKind::kAgentMargin
  };
  // Left as it is: decode_record fills the member the kind names, and nothing reads the other.
  DecodedRecord() {}  // NOLINT(modernize-use-equals-default): a union member has no default
};

/// Decodes the whole record `found` holds (Extraction::kFound).
void decode_record(const LineRecord& found, DecodedRecord& into);

/// The fields of the whole record `found` holds: those decoded already (found.decoded), or
/// decoded now into `room`.
inline const DecodedRecord& record_fields(const LineRecord& found, DecodedRecord& room) {
  if (found.decoded != nullptr) return *found.decoded;
  decode_record(found, room);
  return room;
}

#endif  // AGENT_REPORT_DECODED_RECORD_H_
