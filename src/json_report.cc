#include "json_report.h"

#include <array>
#include <optional>

#include "compile_time_text.h"
#include "decoded_record.h"
#include "json.h"
#include "prefix_time.h"
#include "records.h"

namespace {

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

// A message: {"status":N,"message":"TEXT"}; a message about a record also says which record
// and how long its value was.
ExitStatus append_message(OutputBuffer& out, const LineMessage& message, const LineRecord* found = nullptr,
                          const LineLocator* locator = nullptr) {
  open_json_object(out, locator, message.status);
  out.append(",\"message\":\"");
  out.append(message.text);
  out.append('"');
  if (found != nullptr) {
    append_json_record(out, *found);
    out.append(",\"value_length\":");
    out.append_decimal(static_cast<std::int64_t>(found->extracted.value_length));
    out.append(",\"expected_length\":");
    out.append_decimal(static_cast<std::int64_t>(found->record->chars()));
  }
  close_json_object(out);
  return message.status;
}

// One writer per record, in the order of kRecords: the members after "prefix", and with the
// record's time, those that place it on the clock.
struct RecordWriter {
  void (*members)(const DecodedRecord& record, const ClearTimeZone& zone, OutputBuffer& out);
  void (*members_on_clock)(const DecodedRecord& record, JsonClock& clock, std::int64_t record_time,
                           OutputBuffer& out);
};
constexpr RecordWriter kWriters[] = {
    {[](const DecodedRecord& record, const ClearTimeZone& zone, OutputBuffer& out) {
       append_agent_log_json(record.log, zone, out);
     },
     [](const DecodedRecord& record, JsonClock& clock, std::int64_t record_time, OutputBuffer& out) {
       append_agent_log_json_on_clock(record.log, clock, record_time, out);
     }},
    // An Agent Margin's slots are hours of a day, not moments: the clock adds nothing to them.
    {[](const DecodedRecord& record, const ClearTimeZone& /*zone*/, OutputBuffer& out) {
       append_agent_margin_json(record.margin, out);
     },
     [](const DecodedRecord& record, JsonClock& /*clock*/, std::int64_t /*record_time*/, OutputBuffer& out) {
       append_agent_margin_json(record.margin, out);
     }},
};
static_assert(std::size(kWriters) == kRecords.size());

}  // namespace

ExitStatus append_json_line_report(OutputBuffer& out, JsonClock& clock, const LineRecord& found,
                                   const LineLocator* locator) {
  if (const std::optional<LineMessage> message = line_message(found.extracted.outcome)) {
    const bool about_record = found.extracted.outcome != Extraction::kAbsent;
    return append_message(out, *message, about_record ? &found : nullptr, locator);
  }
  DecodedRecord room;
  const DecodedRecord& record = record_fields(found, room);
  const RecordWriter& writer = kWriters[static_cast<std::size_t>(record.kind)];
  open_json_object(out, locator, kExitSuccess, &found);
  const std::optional<std::int64_t> time =
      locator != nullptr && locator->clock_reference
          ? prefix_time(found.prefix, clock.writer.zone(), *locator->clock_reference)
          : std::nullopt;
  if (!time) {
    writer.members(record, clock.writer.zone(), out);
  } else {
    out.append(",\"time\":\"");
    out.append(clock.writer.at(*time).view());
    out.append('"');
    writer.members_on_clock(record, clock, *time, out);
  }
  close_json_object(out);
  return kExitSuccess;
}

ExitStatus decode_json_line(std::string_view line, OutputBuffer& out, const ClearTimeZone& zone) {
  RecordFinder finder;
  JsonClock clock(zone);
  return append_json_line_report(out, clock, find_record(finder, line));
}

ExitStatus append_json_missing_argument(OutputBuffer& out) {
  return append_message(out, kMissingArgument);
}
