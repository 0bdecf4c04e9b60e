#include "driver.h"

#include <array>

#include "agent_log.h"
#include "agent_margin.h"

namespace {

using RecordDecoder = Extraction (*)(std::string_view line, ReportText& out);

// Tried in this order; the first that finds its record name decodes the line.
constexpr std::array<RecordDecoder, 2> kDecoders = {decode_agent_log, decode_agent_margin};

}  // namespace

std::optional<ExitStatus> decode_record(std::string_view line, ReportText& out) {
  for (const RecordDecoder decode : kDecoders) {
    switch (decode(line, out)) {
      case Extraction::kAbsent:
        continue;
      case Extraction::kFound:
        return kExitSuccess;
      case Extraction::kTooLong:
        out.append("Input line is too long\n");
        return kExitTooLong;
      case Extraction::kTooShort:
        out.append("Input line is too short\n");
        return kExitTooShort;
    }
  }
  return std::nullopt;
}

ExitStatus decode_line(std::string_view line, ReportText& out) {
  if (const std::optional<ExitStatus> status = decode_record(line, out)) return *status;
  out.append("Nothing found to process\n");
  return kExitSuccess;
}

ExitStatus report_missing_argument(ReportText& out) {
  out.append("Argument required.\n");
  return kExitNoArgument;
}
