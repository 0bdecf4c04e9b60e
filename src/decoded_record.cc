#include "decoded_record.h"

#include <new>

void decode_record(const LineRecord& found, DecodedRecord& into) {
  into.kind = found.record->kind;
  // Made in place: a record's fields are read straight into the member, not copied there.
  if (into.kind == RecordKind::kAgentLog) {
    ::new (&into.log) AgentLog(read_agent_log(found.extracted.text));
  } else {
    ::new (&into.margin) AgentMargin(read_agent_margin(found.extracted.text));
  }
}
