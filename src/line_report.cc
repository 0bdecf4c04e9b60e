#include "line_report.h"

#include "agent_log.h"
#include "agent_margin.h"
#include "decoded_record.h"
#include "json.h"
#include "prefix_time.h"
#include "quote.h"

namespace {

constexpr std::size_t kLongestLineNumber = 20;

using RecordPrinter = void (*)(const DecodedRecord& record, const ClearTimeZone& zone, OutputBuffer& out,
                               ReportFormat format);

// One printer per record, in the order of kRecords.
constexpr RecordPrinter kPrinters[] = {
    [](const DecodedRecord& record, const ClearTimeZone& zone, OutputBuffer& out, ReportFormat format) {
      print_agent_log(record.log, zone, out, format);
    },
    [](const DecodedRecord& record, const ClearTimeZone& /*zone*/, OutputBuffer& out, ReportFormat format) {
      print_agent_margin(record.margin, out, format);
    },
};
static_assert(std::size(kPrinters) == kRecords.size());

// ,"record":NAME,"prefix": for each record, in the order of kRecords.
constexpr auto kRecordMembers = [] {
  std::array<CompileTimeText<64>, kRecords.size()> members{};
  for (std::size_t i = 0; i < kRecords.size(); ++i) {
    members[i].append(",\"record\":\"");
    members[i].append(kRecords[i].name);
    members[i].append("\",\"prefix\":");
  }
  return members;
}();

// ,"record":NAME,"prefix":TEXT
void append_json_record(OutputBuffer& out, const LineRecord& found) {
  out.append(kRecordMembers[static_cast<std::size_t>(found.record->kind)].view());
  append_json_string(out, found.prefix);
}

// Opens a line's JSON object: "{", the locator when there is one, the status, and for a report
// the record's members that follow it.
void open_json_object(OutputBuffer& out, const LineLocator* locator, ExitStatus status,
                      const LineRecord* report = nullptr) {
  static_assert(kExitInputError < 10, "a status is one digit");
  // {"file": and ,"line": and ,"status":, a decimal written with a 20-byte copy, the status, and
  // the record's members with a prefix that needs no escape, the members copied whole.
  constexpr std::size_t kLongestRest = std::string_view("{\"file\":,\"line\":,\"status\":").size() + 20 + 1 +
                                       decltype(kRecordMembers)::value_type::capacity() + kPrefixLimit + 2;
  // The name as kept, written in place with the rest; a member's, or a name too long to keep,
  // written on its own first.
  std::string_view json_name = locator != nullptr ? locator->json_file : std::string_view();
  if (locator != nullptr &&
      (json_name.empty() || json_name.size() > kLongestJsonNameInPlace || locator->name.in_bundle)) {
    out.append("{");
    append_json_input_name(out, locator->name, json_name);
    json_name = {};
  }
  TextCursor json{out.reserve(kLongestJsonNameInPlace + kLongestRest)};
  if (locator == nullptr) {
    json.put("{\"status\":");
  } else {
    if (!json_name.empty()) {
      json.put("{\"file\":");
      json.put(json_name);
    }
    json.put(",\"line\":");
    json.put_decimal(static_cast<std::int64_t>(locator->line_number));
    json.put(",\"status\":");
  }
  json.put(static_cast<char>('0' + status));
  // Most prefixes need no escape: written here, in the same room.
  const bool plain = report != nullptr && report->prefix.size() <= kPrefixLimit &&
                     json_detail::plain_run(report->prefix) == report->prefix.size();
  if (plain) {
    json.put_padded(kRecordMembers[static_cast<std::size_t>(report->record->kind)]);
    json.put('"');
    json.put(report->prefix);
    json.put('"');
  }
  out.commit(json.at);
  if (report != nullptr && !plain) append_json_record(out, *report);
}

void close_json_object(OutputBuffer& out) {
  out.append("}\n");
}

// A message: the text and a line feed, or {"status":N,"message":"TEXT"} as JSON; a message
// about a record says in JSON which record and how long its value was.
ExitStatus append_message(OutputBuffer& out, ReportFormat format, ExitStatus status, std::string_view text,
                          const LineRecord* found = nullptr, const LineLocator* locator = nullptr) {
  if (format == ReportFormat::kText) {
    if (locator != nullptr) append_text_locator(out, *locator);
    out.append(text);
    out.append('\n');
    return status;
  }
  open_json_object(out, locator, status);
  out.append(",\"message\":\"");
  out.append(text);
  out.append('"');
  if (found != nullptr) {
    append_json_record(out, *found);
    out.append(",\"value_length\":");
    out.append_decimal(static_cast<std::int64_t>(found->extracted.value_length));
    out.append(",\"expected_length\":");
    out.append_decimal(static_cast<std::int64_t>(found->record->chars()));
  }
  close_json_object(out);
  return status;
}

}  // namespace

void append_text_locator(OutputBuffer& out, const LineLocator& locator) {
  // The name as kept, written in place with the rest; one not kept, or longer, on its own first.
  std::string_view name = locator.shown_name;
  if (name.empty() || name.size() > kLongestNameInPlace) {
    append_shown_input_name(out, locator.name, locator.charset);
    name = {};
  }
  TextCursor text{out.reserve(kLongestNameInPlace + kLongestLineNumber + 3)};
  if (!name.empty()) text.put(name);
  text.put(':');
  text.put_decimal(static_cast<std::int64_t>(locator.line_number));
  text.put(":\n");
  out.commit(text.at);
}

void append_shown_input_name(OutputBuffer& out, const InputName& name, Charset charset) {
  append_input_name(out, name, [charset](OutputBuffer& to, std::string_view part) {
    append_shown_name(to, part, charset);
  });
}

void append_shown_name_end(OutputBuffer& out, const InputName& name, Charset charset, std::size_t most) {
  const NameEnd end = name_end(name, most);
  if (end.cut) out.append(kCutMark);
  append_shown_input_name(out, end.kept, charset);
}

void append_json_input_name(OutputBuffer& out, const InputName& name, std::string_view json_file) {
  out.append("\"file\":");
  if (json_file.empty()) {
    append_json_exact_string(out, "file", name.file);
  } else {
    out.append(json_file);
  }
  if (!name.in_bundle) return;
  out.append(",\"member\":");
  append_json_exact_string(out, "member", name.member);
}

ExitStatus append_line_report(OutputBuffer& out, ReportFormat format, const ClearTimeZone& zone,
                              const LineRecord& found, const LineLocator* locator) {
  switch (found.extracted.outcome) {
    case Extraction::kAbsent:
      return append_message(out, format, kExitSuccess, "Nothing found to process", nullptr, locator);
    case Extraction::kTooLong:
      return append_message(out, format, kExitTooLong, "Input line is too long", &found, locator);
    case Extraction::kNoEquals:
    case Extraction::kTooShort:
      return append_message(out, format, kExitTooShort, "Input line is too short", &found, locator);
    case Extraction::kFound:
      break;
  }
  const RecordPrinter print = kPrinters[static_cast<std::size_t>(found.record->kind)];
  DecodedRecord room;
  const DecodedRecord& record = record_fields(found, room);
  if (format == ReportFormat::kText) {
    if (locator != nullptr) append_text_locator(out, *locator);
    print(record, zone, out, format);
    return kExitSuccess;
  }
  open_json_object(out, locator, kExitSuccess, &found);
  const std::optional<std::int64_t> time = locator != nullptr && locator->clock_reference
                                               ? prefix_time(found.prefix, zone, *locator->clock_reference)
                                               : std::nullopt;
  if (!time) {
    print(record, zone, out, format);
  } else {
    out.append(",\"time\":\"");
    append_rfc3339(out, zone, *time);
    out.append('"');
    if (record.kind == RecordKind::kAgentLog) {
      print_agent_log_json_on_clock(record.log, zone, *time, out);
    } else {
      print(record, zone, out, format);
    }
  }
  close_json_object(out);
  return kExitSuccess;
}

ExitStatus decode_line(std::string_view line, OutputBuffer& out, ReportFormat format,
                       const ClearTimeZone& zone) {
  RecordFinder finder;
  return append_line_report(out, format, zone, find_record(finder, line));
}

ExitStatus report_missing_argument(OutputBuffer& out, ReportFormat format) {
  return append_message(out, format, kExitUsage, "Argument required.");
}
