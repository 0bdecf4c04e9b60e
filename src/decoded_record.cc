#include "decoded_record.h"

void decode_record(const LineRecord& found, DecodedRecord& into) {
  into.kind = found.record->kind;
  if (into.kind == RecordKind::kAgentLog) {
    into.log = read_agent_log(found.extracted.text);
  } else {
    into.margin = read_agent_margin(found.extracted.text);
  }
}
