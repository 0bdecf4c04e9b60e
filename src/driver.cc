/*
 * Turns one input line into a report or a one-line message, paired with the status to exit with.
 * The decoders append the reports themselves; the messages go through one helper, which hands back
 * the status it is given.
 */
#include "driver.h"

#include <array>

#include "agent_log.h"
#include "agent_margin.h"

namespace {

using RecordDecoder = Extraction (*)(std::string_view line, ReportText& out, ReportFormat format);

// Tried in this order; the first that finds its record name decodes the line.
constexpr std::array<RecordDecoder, 2> kDecoders = {decode_agent_log, decode_agent_margin};

// A message: the text and a line feed, or {"status":N,"message":"TEXT"} as JSON.
ExitStatus append_message(ReportText& out, ReportFormat format, ExitStatus status, std::string_view text) {
  if (format == ReportFormat::kJson) {
    out.append("{\"status\":");
    out.append_decimal(status);
    out.append(",\"message\":\"");
    // Nothing is escaped here, so the text must hold no quote, backslash or control character; the
    // callers pass fixed words.
    out.append(text);
    out.append("\"}\n");
  } else {
    out.append(text);
    out.append('\n');
  }
  return status;
}

}  // namespace

std::optional<ExitStatus> decode_record(std::string_view line, ReportText& out, ReportFormat format) {
  for (const RecordDecoder decode : kDecoders) {
    switch (decode(line, out, format)) {
      case Extraction::kAbsent:
        // Goes on with the loop, not just out of the switch: the next decoder gets the same line.
        continue;
      case Extraction::kFound:
        return kExitSuccess;
      case Extraction::kTooLong:
        // A malformed record ends the search too: later decoders don't see the line.
        return append_message(out, format, kExitTooLong, "Input line is too long");
      case Extraction::kTooShort:
        return append_message(out, format, kExitTooShort, "Input line is too short");
    }
  }
  return std::nullopt;
}

ExitStatus decode_line(std::string_view line, ReportText& out, ReportFormat format) {
  if (const std::optional<ExitStatus> status = decode_record(line, out, format)) return *status;
  // Still status 0, so as JSON this reads {"status":0,"message":"Nothing found to process"}.
  return append_message(out, format, kExitSuccess, "Nothing found to process");
}

ExitStatus report_missing_argument(ReportText& out, ReportFormat format) {
  return append_message(out, format, kExitNoArgument, "Argument required.");
}
