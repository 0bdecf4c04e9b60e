#ifndef AGENT_REPORT_TESTS_DUMP_MODEL_H_
#define AGENT_REPORT_TESTS_DUMP_MODEL_H_

#include <string>
#include <string_view>
#include <vector>

#include "dump.h"
#include "json.h"
#include "json_report.h"
#include "line_report.h"
#include "printers.h"
#include "report.h"
#include "text_report.h"
#include "zones.h"

// What a whole-dump run must print, worked out the plain way: split each input into lines,
// decode each line alone as `agent-report LINE` would, and keep the outputs of the lines that
// hold a record, each after its "FILE:N:" locator; or, as JSON, each with "file" and "line"
// put first in its object. A line holds no record when no record name occurs in it, or when
// the name the one-line run picks has no "=" anywhere after it (chatter that mentions a record).

struct DumpModelInput {
  std::string name;
  std::string bytes;
};

struct DumpModelCounts {
  int lines = 0;
  int agent_log = 0;
  int agent_margin = 0;
  int too_short = 0;
  int too_long = 0;
};

struct DumpModelResult {
  std::string output;
  int status = 0;                       ///< 3 if a record was too short, else 2 if one was too long, else 0
  std::vector<DumpModelCounts> counts;  ///< per input
};

// Chatter: the record name the one-line run picks (the first occurrence, Agent Log before
// Agent Margin) has no "=" after it.
inline bool only_mentions_a_record(const std::string& line) {
  for (const char* name : {"Agent Log", "Agent Margin"}) {
    const std::size_t at = line.find(name);
    if (at != std::string::npos) return line.find('=', at) == std::string::npos;
  }
  return false;
}

inline DumpModelResult dump_model(const std::vector<DumpModelInput>& inputs,
                                  ReportFormat format = ReportFormat::kText,
                                  const ClearTimeZone& zone = utc_zone()) {
  DumpModelResult result;
  bool too_long = false;
  bool too_short = false;
  for (const DumpModelInput& input : inputs) {
    DumpModelCounts& counts = result.counts.emplace_back();
    std::size_t start = 0;
    for (int number = 1; start < input.bytes.size(); ++number) {
      counts.lines = number;
      const std::size_t feed = input.bytes.find('\n', start);
      const std::size_t end = feed == std::string::npos ? input.bytes.size() : feed;
      std::string line = input.bytes.substr(start, end - start);
      start = end + 1;
      // A carriage return ending the line, before its line feed or the end of the input, is dropped.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line = line.substr(0, line.find('\0'));  // as an argument, the line ends at a zero byte
      if (only_mentions_a_record(line)) continue;

      ReportText alone;
      const ExitStatus status = format == ReportFormat::kJson ? decode_json_line(line, alone.buffer, zone)
                                                              : decode_text_line(line, alone.buffer, zone);
      if (format == ReportFormat::kJson) {
        if (alone.view() == "{\"status\":0,\"message\":\"Nothing found to process\"}\n") continue;
        ReportText name;
        append_json_string(name.buffer, input.name);
        result.output += "{\"file\":" + std::string(name.view()) + ",\"line\":" + std::to_string(number) +
                         "," + std::string(alone.view().substr(1));
      } else {
        if (alone.view() == "Nothing found to process\n") continue;
        result.output += input.name + ":" + std::to_string(number) + ":\n" + std::string(alone.view());
      }
      too_long = too_long || status == kExitTooLong;
      too_short = too_short || status == kExitTooShort;
      counts.too_long += status == kExitTooLong;
      counts.too_short += status == kExitTooShort;
      const bool log = line.find("Agent Log") != std::string::npos;
      counts.agent_log += status == kExitSuccess && log;
      counts.agent_margin += status == kExitSuccess && !log;
    }
  }
  if (result.output.empty() && format == ReportFormat::kText) result.output = "Nothing found to process\n";
  result.status = too_short ? 3 : too_long ? 2 : 0;
  return result;
}

// What --dump --summary prints for the same inputs.
inline std::string summary_model(const std::vector<DumpModelInput>& inputs, ReportFormat format) {
  const DumpModelResult result = dump_model(inputs, format);
  DumpModelCounts total;
  std::string out;
  const auto append = [&out, format](const std::string* name, const DumpModelCounts& c) {
    if (format == ReportFormat::kText) {
      out += (name != nullptr ? *name : std::string("total")) + ": " + std::to_string(c.lines) +
             (c.lines == 1 ? " line, " : " lines, ") + std::to_string(c.agent_log) + " Agent Log, " +
             std::to_string(c.agent_margin) + " Agent Margin, " + std::to_string(c.too_short) +
             " too short, " + std::to_string(c.too_long) + " too long\n";
      return;
    }
    std::string file;
    if (name != nullptr) {
      ReportText quoted;
      append_json_string(quoted.buffer, *name);
      file = "\"file\":" + std::string(quoted.view()) + ",\"device\":" + std::string(quoted.view()) + ",";
    }
    out += "{" + file + "\"lines\":" + std::to_string(c.lines) +
           ",\"records\":{\"Agent Log\":" + std::to_string(c.agent_log) +
           ",\"Agent Margin\":" + std::to_string(c.agent_margin) +
           "},\"too_short\":" + std::to_string(c.too_short) + ",\"too_long\":" + std::to_string(c.too_long) +
           "}\n";
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const DumpModelCounts& c = result.counts[i];
    append(&inputs[i].name, c);
    total.lines += c.lines;
    total.agent_log += c.agent_log;
    total.agent_margin += c.agent_margin;
    total.too_short += c.too_short;
    total.too_long += c.too_long;
  }
  if (inputs.size() > 1) append(nullptr, total);
  return out;
}

/// A summary without the worst of each entry: the counts alone, for tests of the counts (the
/// entries' own test checks the rest). Drops each text line that starts with two spaces, and
/// each JSON "entries" member.
inline std::string counts_only(const std::string& summary) {
  std::string kept;
  std::size_t at = 0;
  while (at < summary.size()) {
    std::size_t end = summary.find('\n', at);
    end = end == std::string::npos ? summary.size() : end + 1;
    const std::string line = summary.substr(at, end - at);
    if (!line.starts_with("  ")) kept += line;
    at = end;
  }
  for (std::size_t entries = kept.find(",\"entries\":["); entries != std::string::npos;
       entries = kept.find(",\"entries\":[")) {
    std::size_t close = kept.find(']', entries);
    close = kept.compare(close + 1, 25, ",\"entries_complete\":false") == 0 ? close + 26 : close + 1;
    kept.erase(entries, close - entries);
  }
  return kept;
}

/// A whole-dump run in-process, its output kept in a string.
struct StringDumpRun {
  explicit StringDumpRun(ReportFormat format = ReportFormat::kText, bool summary = false,
                         const ClearTimeZone& zone = utc_zone(), HtmlPage* page = nullptr)
      : printer(make_printer({format, summary, TerminalColours::kNone, Charset::kOther, &zone, page}, room)),
        run(printer, sink) {}

  /// Everything the run has written once it is flushed.
  const std::string& written() {
    run.output.flush();
    return output;
  }

  std::string output;

 private:
  class StringSink final : public OutputSink {
   public:
    explicit StringSink(std::string& text) : text_(text) {}
    bool write(std::string_view more) override {
      text_.append(more);
      return true;
    }

   private:
    std::string& text_;
  } sink{output};
  PrinterRoom room;
  Printer& printer;

 public:
  DumpRun run;
};

#endif  // AGENT_REPORT_TESTS_DUMP_MODEL_H_
