#include "agent_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "compile_time_text.h"
#include "prefix_time.h"
#include "record.h"
#include "record_facts.h"
#include "records.h"

namespace {

constexpr const RecordDefinition& kRecord = record_definition(RecordKind::kAgentLog);
constexpr unsigned kEntryCount = AgentLog::kEntries;
// What an unused entry leaves unread after its handle: four levels and the failures.
constexpr std::size_t kUnusedEntryRest = 4 * kLevelChars + kNumberChars;
constexpr unsigned kWindowCount = AgentLog::kWindows;
constexpr unsigned kWindowMinutes = AgentLog::kWindowMinutes;

// The four levels of an entry, in record order.
struct LevelField {
  std::string_view label;
  std::string_view json_key;
  Scale scale;
};
constexpr std::array<LevelField, 4> kLevelFields = {{
    {"Primary Margin", "primary_margin_db", agent_log_level_scale(0)},
    {"Primary Strength", "primary_strength_db", agent_log_level_scale(1)},
    {"Secondary Margin", "secondary_margin_db", agent_log_level_scale(2)},
    {"Secondary Strength", "secondary_strength_db", agent_log_level_scale(3)},
}};

// The fixed pieces of the reports, laid out once at compile time; a report copies them whole
// and patches the values in.
using Piece = CompileTimeText<64>;

template <typename Text = Piece, typename Make>
constexpr std::array<Text, kEntryCount> per_entry(Make make) {
  std::array<Text, kEntryCount> pieces{};
  for (unsigned entry = 0; entry < kEntryCount; ++entry) make(pieces[entry], entry + 1);
  return pieces;
}

// Each of the 32 windows written as FIRST, start minute, MIDDLE, end minute, LAST.
constexpr std::array<Piece, kWindowCount> window_pieces(std::string_view first, std::string_view middle,
                                                        std::string_view last) {
  std::array<Piece, kWindowCount> pieces{};
  for (unsigned k = 0; k < kWindowCount; ++k) {
    pieces[k].append(first);
    pieces[k].append_decimal(k * kWindowMinutes);
    pieces[k].append(middle);
    pieces[k].append_decimal((k + 1) * kWindowMinutes);
    pieces[k].append(last);
  }
  return pieces;
}

// The text report.

constexpr auto kUnusedEntryText = per_entry([](Piece& piece, unsigned number) {
  piece.append("Entry ");
  piece.append_decimal(number);
  piece.append(":\n  Unused\n");
});
constexpr auto kUsedEntryText = per_entry([](Piece& piece, unsigned number) {
  piece.append("Entry ");
  piece.append_decimal(number);
  piece.append(":\n  Handle: ");
});
// "0-45 minutes ago; " for each window.
constexpr auto kWindowText = [] {
  std::array<Piece, kWindowCount> pieces{};
  for (unsigned k = 0; k < kWindowCount; ++k) {
    pieces[k].append(kFailureWindowWords[k].view());
    pieces[k].append("; ");
  }
  return pieces;
}();

// The end of the handle line and the four level lines, "  %s: %+3ddB", with the decibels blank.
struct LevelLines {
  CompileTimeText<128> text;
  std::array<std::size_t, 4> db_at;
};
constexpr LevelLines kLevelLines = [] {
  LevelLines lines{};
  lines.text.append("\n");
  for (std::size_t j = 0; j < kLevelFields.size(); ++j) {
    lines.text.append("  ");
    lines.text.append(kLevelFields[j].label);
    lines.text.append(": ");
    lines.db_at[j] = lines.text.size();
    lines.text.append("   dB\n");
  }
  return lines;
}();

constexpr auto kTextHeader = text_header(kRecord);
constexpr std::string_view kFailuresLabel = "  Failures: ";

constexpr std::size_t all_windows(const std::array<Piece, kWindowCount>& windows) {
  std::size_t size = 0;
  for (const Piece& window : windows) size += window.size();
  return size;
}

// The longest text report: every entry used, with the longest handle and every window. The
// padded copies may write up to a piece's capacity past the end.
constexpr std::size_t kLongestText =
    kTextHeader.size() +
    kEntryCount * (kUsedEntryText[kEntryCount - 1].size() + kLongestHandle + kLevelLines.text.size() +
                   kFailuresLabel.size() + all_windows(kWindowText) + 1) +
    kLongestClearTimeLines + std::max(Piece::capacity(), kLevelLines.text.capacity());

static_assert(kLongestText + kLongestLinePreamble <= kLineReportCapacity, "a one-line run holds any report");

void print_text(const AgentLog& log, const ClearTimeZone& zone, OutputBuffer& out) {
  TextCursor text{out.reserve(kLongestText)};
  text.put(kTextHeader.view());
  for (unsigned e = 0; e < kEntryCount; ++e) {
    const AgentLogEntry& entry = log.entries[e];
    if (entry.handle == 0) {
      text.put_padded(kUnusedEntryText[e]);
      continue;
    }
    text.put_padded(kUsedEntryText[e]);
    text.put_decimal(static_cast<std::int32_t>(entry.handle));
    char* const levels = text.at;
    text.put_padded(kLevelLines.text);
    for (std::size_t j = 0; j < kLevelFields.size(); ++j) {
      patch_level_db(levels + kLevelLines.db_at[j], entry.levels[j], kLevelFields[j].scale);
    }
    if (entry.failures == 0) continue;
    text.put(kFailuresLabel);
    for (std::uint32_t bits = entry.failures; bits != 0; bits &= bits - 1) {
      text.put_padded(kWindowText[static_cast<std::size_t>(std::countr_zero(bits))]);
    }
    text.put('\n');
  }
  put_clear_time_lines(text, log.last_clear, zone);
  out.commit(text.at);
}

// The JSON object's members after "prefix".

// The entries' pieces in JSON in storage no larger than they need: a copy of 16 bytes fewer.
using EntryJson = CompileTimeText<48>;
constexpr auto kUnusedEntryJson = per_entry<EntryJson>([](EntryJson& piece, unsigned number) {
  piece.append(number == 1 ? "{\"entry\":" : ",{\"entry\":");
  piece.append_decimal(number);
  piece.append(",\"unused\":true}");
});
constexpr auto kUsedEntryJson = per_entry<EntryJson>([](EntryJson& piece, unsigned number) {
  piece.append(number == 1 ? "{\"entry\":" : ",{\"entry\":");
  piece.append_decimal(number);
  piece.append(",\"unused\":false,\"handle\":");
});
constexpr std::string_view kFailuresKey = ",\"failures\":[";
// ,"primary_margin_db":-6 and the like: each level's member for each of its sixteen values.
using LevelPiece = CompileTimeText<32>;
constexpr std::array<std::array<LevelPiece, 16>, 4> kLevelJson = [] {
  std::array<std::array<LevelPiece, 16>, 4> members{};
  for (std::size_t j = 0; j < kLevelFields.size(); ++j) {
    for (std::uint32_t level = 0; level < 16; ++level) {
      LevelPiece& member = members[j][level];
      member.append(",\"");
      member.append(kLevelFields[j].json_key);
      member.append("\":");
      const int db = level_to_db(level, kLevelFields[j].scale);
      if (db < 0) member.append("-");
      member.append_decimal(static_cast<unsigned>(db < 0 ? -db : db));
    }
  }
  return members;
}();
constexpr std::size_t kLongestLevelsJson = [] {
  std::size_t size = 0;
  for (const auto& members : kLevelJson) {
    std::size_t longest = 0;
    for (const LevelPiece& member : members) longest = std::max(longest, member.size());
    size += longest;
  }
  return size;
}();
constexpr auto kFirstWindowJson = window_pieces("{\"from_minutes_ago\":", ",\"to_minutes_ago\":", "}");
constexpr auto kNextWindowJson = window_pieces(",{\"from_minutes_ago\":", ",\"to_minutes_ago\":", "}");

constexpr std::string_view kEntriesKey = ",\"entries\":[";
constexpr std::string_view kClearTimeKey = "],\"last_clear_time\":";
constexpr std::size_t kLongestClearTimeJson =
    std::string_view("{\"seconds\":4294967295,\"unix_time\":-9223372036854775808,\"local\":\"\"}").size() +
    sizeof(Rfc3339Text);

constexpr std::size_t kLongestJson =
    kEntriesKey.size() +
    kEntryCount * (kUsedEntryJson[kEntryCount - 1].size() + kLongestHandle + kLongestLevelsJson +
                   kFailuresKey.size() + all_windows(kNextWindowJson) + 2) +
    kClearTimeKey.size() + kLongestClearTimeJson + Piece::capacity();

static_assert(kLongestJson + kLongestLinePreamble <= kLineReportCapacity, "a one-line run holds any report");

// A used entry's members up to its list of failures, opened.
void put_used_entry_json(TextCursor& json, const AgentLogEntry& entry, unsigned e) {
  json.put_padded(kUsedEntryJson[e]);
  json.put_decimal(static_cast<std::int32_t>(entry.handle));
  for (std::size_t j = 0; j < kLevelFields.size(); ++j) {
    json.put_padded(kLevelJson[j][entry.levels[j] & 0xFu]);
  }
  json.put(kFailuresKey);
}

// The end of the entries, and the last clear time.
void put_clear_time_json(TextCursor& json, std::uint32_t last_clear, const ClearTimeZone& zone) {
  json.put(kClearTimeKey);
  if (last_clear == 0) {
    json.put("null");
    return;
  }
  const LocalClearTime time = local_clear_time(zone, last_clear);
  json.put("{\"seconds\":");
  json.put_decimal(last_clear);
  json.put(",\"unix_time\":");
  json.put_decimal(time.unix_time);
  json.put(",\"local\":\"");
  json.put(rfc3339_text(time).view());
  json.put("\"}");
}

void print_json(const AgentLog& log, const ClearTimeZone& zone, OutputBuffer& out) {
  TextCursor json{out.reserve(kLongestJson)};
  json.put(kEntriesKey);
  for (unsigned e = 0; e < kEntryCount; ++e) {
    const AgentLogEntry& entry = log.entries[e];
    if (entry.handle == 0) {
      json.put_padded(kUnusedEntryJson[e]);
      continue;
    }
    put_used_entry_json(json, entry, e);
    const std::array<Piece, kWindowCount>* windows = &kFirstWindowJson;
    for (std::uint32_t bits = entry.failures; bits != 0; bits &= bits - 1) {
      json.put_padded((*windows)[static_cast<std::size_t>(std::countr_zero(bits))]);
      windows = &kNextWindowJson;
    }
    json.put("]}");
  }
  put_clear_time_json(json, log.last_clear, zone);
  out.commit(json.at);
}

// The JSON of a record placed on the clock: each window also gives its start and end as times.
// The windows are written open, their times and closing brace after them.
constexpr auto kFirstOpenWindowJson = window_pieces("{\"from_minutes_ago\":", ",\"to_minutes_ago\":", "");
constexpr auto kNextOpenWindowJson = window_pieces(",{\"from_minutes_ago\":", ",\"to_minutes_ago\":", "");
constexpr std::string_view kFromTimeKey = ",\"from_time\":\"";
constexpr std::string_view kToTimeKey = "\",\"to_time\":\"";

// Each entry is written in room of its own: all ten with every window's times would not fit
// the room a line's output has.
constexpr std::size_t kLongestEntryJsonOnClock =
    kUsedEntryJson[kEntryCount - 1].size() + kLongestHandle + kLongestLevelsJson + kFailuresKey.size() +
    all_windows(kNextOpenWindowJson) +
    kWindowCount * (kFromTimeKey.size() + kToTimeKey.size() + 2 * sizeof(Rfc3339Text) + 2) + 2 +
    std::max(Piece::capacity(), EntryJson::capacity());

static_assert(kLongestEntryJsonOnClock + kLongestLinePreamble <= kLineReportCapacity);

void print_json_on_clock(const AgentLog& log, const ClearTimeZone& zone, std::int64_t record_time,
                         OutputBuffer& out) {
  // The windows' edges, newest first, each worked out once, when a failure first needs it: most
  // records fail in a few windows only.
  std::array<Rfc3339Text, kWindowCount + 1> edges;
  std::uint64_t edges_known = 0;
  Rfc3339Writer writer(zone);
  const auto edge = [&](unsigned k) -> std::string_view {
    if ((edges_known >> k & 1U) == 0) {
      edges_known |= std::uint64_t{1} << k;
      edges[k] = k < kWindowCount ? writer.at(failure_window_interval(record_time, k).to)
                                  : writer.at(failure_window_interval(record_time, kWindowCount - 1).from);
    }
    return edges[k].view();
  };
  out.append(kEntriesKey);
  for (unsigned e = 0; e < kEntryCount; ++e) {
    const AgentLogEntry& entry = log.entries[e];
    TextCursor json{out.reserve(kLongestEntryJsonOnClock)};
    if (entry.handle == 0) {
      json.put_padded(kUnusedEntryJson[e]);
      out.commit(json.at);
      continue;
    }
    put_used_entry_json(json, entry, e);
    const std::array<Piece, kWindowCount>* windows = &kFirstOpenWindowJson;
    for (std::uint32_t bits = entry.failures; bits != 0; bits &= bits - 1) {
      const auto k = static_cast<unsigned>(std::countr_zero(bits));
      json.put_padded((*windows)[k]);
      json.put(kFromTimeKey);
      json.put(edge(k + 1));
      json.put(kToTimeKey);
      json.put(edge(k));
      json.put("\"}");
      windows = &kNextOpenWindowJson;
    }
    json.put("]}");
    out.commit(json.at);
  }
  TextCursor json{out.reserve(kClearTimeKey.size() + kLongestClearTimeJson)};
  put_clear_time_json(json, log.last_clear, zone);
  out.commit(json.at);
}

// The fields in record order, through either cursor.
template <typename Cursor>
AgentLog read_fields(Cursor cursor) {
  AgentLog log;  // an unused entry's levels and failures are never read, nor set
  for (AgentLogEntry& entry : log.entries) {
    entry.handle = read_number(cursor);
    if (entry.handle == 0) {
      skip_field(cursor, kUnusedEntryRest);
      continue;
    }
    for (std::uint32_t& level : entry.levels) level = read_level(cursor);
    entry.failures = read_number(cursor);
  }
  log.last_clear = read_number(cursor);
  return log;
}

}  // namespace

void put_clear_time_lines(TextCursor& text, std::uint32_t last_clear, const ClearTimeZone& zone) {
  text.put("Last Clear Time: ");
  if (last_clear == 0) {
    text.put("Not Set\n");
  } else {
    text.put(clear_time_text(local_clear_time(zone, last_clear)).view());
  }
  text.put('\n');
}

AgentLog read_agent_log(std::string_view text) {
  HexDigits<kRecord.chars()> digits;
  if (read_hex_digits(text, digits)) return read_fields(DigitCursor<kRecord.chars()>{digits});
  return read_fields(FieldCursor{text});
}

void print_agent_log(const AgentLog& log, const ClearTimeZone& zone, OutputBuffer& out, ReportFormat format) {
  if (format == ReportFormat::kJson) {
    print_json(log, zone, out);
  } else {
    print_text(log, zone, out);
  }
}

void print_agent_log_json_on_clock(const AgentLog& log, const ClearTimeZone& zone, std::int64_t record_time,
                                   OutputBuffer& out) {
  print_json_on_clock(log, zone, record_time, out);
}
