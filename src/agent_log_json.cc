#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "agent_log.h"
#include "compile_time_text.h"
#include "json_report.h"
#include "prefix_time.h"
#include "record.h"
#include "record_facts.h"
#include "report.h"

// The members of an Agent Log's JSON object that follow "prefix".

namespace {

constexpr unsigned kEntryCount = AgentLog::kEntries;
constexpr unsigned kWindowCount = AgentLog::kWindows;
constexpr unsigned kWindowMinutes = AgentLog::kWindowMinutes;
constexpr const auto& kLevelFields = kAgentLogLevelFields;

using Piece = CompileTimeText<64>;

template <typename Text = Piece, typename Make>
constexpr std::array<Text, kEntryCount> per_entry(Make make) {
  return per_entry_pieces<Text, kEntryCount>(make);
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

constexpr std::size_t all_windows(const std::array<Piece, kWindowCount>& windows) {
  std::size_t size = 0;
  for (const Piece& window : windows) size += window.size();
  return size;
}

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
  const LocalClearTime time = zone.clear_time(last_clear);
  json.put("{\"seconds\":");
  json.put_decimal(last_clear);
  json.put(",\"unix_time\":");
  json.put_decimal(time.unix_time);
  json.put(",\"local\":\"");
  json.put(rfc3339_text(time).view());
  json.put("\"}");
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

}  // namespace

void append_agent_log_json(const AgentLog& log, const ClearTimeZone& zone, OutputBuffer& out) {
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

void append_agent_log_json_on_clock(const AgentLog& log, JsonClock& clock, std::int64_t record_time,
                                    OutputBuffer& out) {
  // The windows' edges, newest first, each worked out once, when a failure first needs it: most
  // records fail in a few windows only.
  if (clock.edges_time != record_time) {
    clock.edges_time = record_time;
    clock.edges_known = 0;
  }
  const auto edge = [&clock, record_time](unsigned k) -> std::string_view {
    if ((clock.edges_known >> k & 1U) == 0) {
      clock.edges_known |= std::uint64_t{1} << k;
      clock.edges[k] = k < kWindowCount
                           ? clock.writer.at(failure_window_interval(record_time, k).to)
                           : clock.writer.at(failure_window_interval(record_time, kWindowCount - 1).from);
    }
    return clock.edges[k].view();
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
  put_clear_time_json(json, log.last_clear, clock.writer.zone());
  out.commit(json.at);
}
