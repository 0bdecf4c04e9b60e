#ifndef AGENT_REPORT_JSON_REPORT_H_
#define AGENT_REPORT_JSON_REPORT_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "agent_log.h"
#include "agent_margin.h"
#include "clear_time.h"
#include "line_report.h"
#include "output_buffer.h"
#include "record_finder.h"

// The JSON format's writers: a line's object, and the members each record adds to it.

/// What a JSON run keeps from line to line to write times: the clock, and the edges of the
/// failure windows of the last record time, each worked out when first needed (a device
/// writes a dump's records in one burst, at one time).
struct JsonClock {
  explicit JsonClock(const ClearTimeZone& zone) : writer(zone) {}
  Rfc3339Writer writer;
  std::int64_t edges_time = 0;    ///< the record time the edges are of
  std::uint64_t edges_known = 0;  ///< bit k: edge k is worked out
  /// Edge k: the end of window k, newest first; the last, the start of the oldest window.
  std::array<Rfc3339Text, AgentLog::kWindows + 1> edges;
};

/// Appends the JSON object of a line holding `found` ("file", "member" and "line" first when
/// there is a locator) and returns the line's status: the report, or the message. Times are
/// written by `clock`, in its zone: with the locator's clock reference, a report whose prefix
/// starts with a time gives it as "time", and an Agent Log's failure windows their times.
ExitStatus append_json_line_report(OutputBuffer& out, JsonClock& clock, const LineRecord& found,
                                   const LineLocator* locator = nullptr);

/// Decodes one input line: appends its JSON object, returns the status.
ExitStatus decode_json_line(std::string_view line, OutputBuffer& out, const ClearTimeZone& zone);

/// What a run without an input line prints as JSON, and its status.
ExitStatus append_json_missing_argument(OutputBuffer& out);

/// Appends the members of an Agent Log's object that follow "prefix"
/// (,"entries":[...],"last_clear_time":...), its last clear time in `zone`.
void append_agent_log_json(const AgentLog& log, const ClearTimeZone& zone, OutputBuffer& out);

/// As append_agent_log_json, for a record its line says was written at `record_time` (seconds
/// since 1970-01-01 00:00:00 UTC): each failure window also gives "from_time" and "to_time",
/// its start and its end on the clock, in RFC 3339 in the clock's zone.
void append_agent_log_json_on_clock(const AgentLog& log, JsonClock& clock, std::int64_t record_time,
                                    OutputBuffer& out);

/// Appends the members of an Agent Margin's object that follow "prefix" (,"entries":[...]).
void append_agent_margin_json(const AgentMargin& margin, OutputBuffer& out);

#endif  // AGENT_REPORT_JSON_REPORT_H_
