// The JSON form of a line's output carries what its text form carries.

#include "json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json_report.h"
#include "line_report.h"
#include "local_zone.h"
#include "prefix_time.h"
#include "record.h"
#include "report.h"
#include "string_sink.h"
#include "text_report.h"
#include "zones.h"

namespace {

using nlohmann::json;

TEST(JsonString, EscapesAndKeepsItValidUtf8) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"dump.txt", R"("dump.txt")"},
      {"-", R"("-")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\x01\n\t\x1f\x7f", 5), "\"\\u0001\\u000a\\u0009\\u001f\x7f\""},
      {std::string(1, '\0'), R"("\u0000")"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
      // The edges of valid sequences stay as they are: U+FFFD, U+D7FF, U+10FFFF.
      {"\xef\xbf\xbd\xed\x9f\xbf\xf4\x8f\xbf\xbf", "\"\xef\xbf\xbd\xed\x9f\xbf\xf4\x8f\xbf\xbf\""},
      // Each byte outside a valid sequence becomes U+FFFD: Latin-1, a lone continuation byte,
      // a cut-short sequence, an overlong form, a surrogate, and past U+10FFFF.
      {"caf\xe9", "\"caf\xef\xbf\xbd\""},
      {"\x80", "\"\xef\xbf\xbd\""},
      {"\xe6\x97", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    ReportText out;
    append_json_string(out.buffer, c.text);
    EXPECT_EQ(out.view(), c.written) << c.text;
    EXPECT_TRUE(json::accept(out.view())) << c.text;
  }
}

// A string that lost bytes to U+FFFD comes with its exact bytes in base64 (RFC 4648's vectors
// for the padding), so that two names it writes alike stay apart; a valid one comes alone.
TEST(JsonString, ExactBytesFollowWhereTheStringLostThem) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"f\xff", "\"f\xef\xbf\xbd\",\"file_bytes\":\"Zv8=\""},
      {"fo\xff", "\"fo\xef\xbf\xbd\",\"file_bytes\":\"Zm//\""},
      {"foo\xff", "\"foo\xef\xbf\xbd\",\"file_bytes\":\"Zm9v/w==\""},
      {"bad\xff\xfe.log", "\"bad\xef\xbf\xbd\xef\xbf\xbd.log\",\"file_bytes\":\"YmFk//4ubG9n\""},
      {"bad\xfe\xff.log", "\"bad\xef\xbf\xbd\xef\xbf\xbd.log\",\"file_bytes\":\"YmFk/v8ubG9n\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    ReportText out;
    append_json_exact_string(out.buffer, "file", c.text);
    EXPECT_EQ(out.view(), c.written) << c.text;
    EXPECT_TRUE(json::accept("{\"file\":" + std::string(out.view()) + "}")) << c.text;
  }
  // Past one piece of output: every group of three bytes, and the last.
  std::string long_name(200, '\xff');
  ReportText out;
  append_json_base64(out.buffer, long_name);
  EXPECT_EQ(out.view(), "\"" + std::string(264, '/') + "//8=\"");
}

// Runs of plain characters of every length end at the first byte that needs writing otherwise,
// wherever it stands: the edges of the printable range stay plain.
TEST(JsonString, PlainRunsEndAtTheFirstOtherByte) {
  for (std::size_t size = 0; size <= 40; ++size) {
    std::string plain(size, 'a');
    for (std::size_t i = 0; i < size; i += 3) plain[i] = i % 2 == 0 ? ' ' : '~';
    ASSERT_EQ(json_detail::plain_run(plain), size) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char other : {'\0', '\x1f', '\x7f', '"', '\\', '\x80', '\xff'}) {
        std::string text = plain;
        text[at] = other;
        ASSERT_EQ(json_detail::plain_run(text), at) << size << " " << at << " " << static_cast<int>(other);
      }
    }
  }
}

// The text report read back into values, to compare with the JSON object of the same line.
struct TextReport {
  std::string header;
  std::vector<json> entries;  // in the JSON object's shape, built from the text
  std::string last_clear;     // "Not Set" or "Www Mmm DD HH:MM:SS YYYY"
};

int db_of(const std::string& text) {
  return std::stoi(text.substr(0, text.find("dB")));
}

TextReport read_text_report(const std::string& text) {
  TextReport report;
  std::istringstream lines(text);
  std::getline(lines, report.header);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Entry ", 0) == 0) {
      report.entries.push_back({{"entry", std::stoi(line.substr(6))}, {"unused", false}});
    } else if (line.rfind("  Unused", 0) == 0) {
      report.entries.back() = {{"entry", report.entries.back()["entry"]}, {"unused", true}};
    } else if (line.rfind("  Handle: ", 0) == 0) {
      report.entries.back()["handle"] = std::stol(line.substr(10));
      report.entries.back()["failures"] = json::array();
    } else if (line.rfind("  Failures: ", 0) == 0) {
      std::istringstream windows(line.substr(12));
      for (std::string window; std::getline(windows, window, ';');) {
        if (window.find('-') == std::string::npos) continue;
        report.entries.back()["failures"].push_back(
            {{"from_minutes_ago", std::stoi(window)},
             {"to_minutes_ago", std::stoi(window.substr(window.find('-') + 1))}});
      }
    } else if (line.rfind("Last Clear Time: ", 0) == 0) {
      report.last_clear = line.substr(17);
    } else if (line.rfind("  ", 0) == 0 && line[4] == ':' && line.find(" : ") == 13) {
      // "  00:00-02:00 : Primary Margin:+24dB Secondary Margin:+21dB "
      report.entries.back()["slots"].push_back({{"from", line.substr(2, 5)},
                                                {"to", line.substr(8, 5)},
                                                {"primary_margin_db", db_of(line.substr(31))},
                                                {"secondary_margin_db", db_of(line.substr(54))}});
    } else if (line.rfind("  ", 0) == 0 && line.find(": ") != std::string::npos) {
      // "  Primary Margin: +30dB" and the like
      std::string key = line.substr(2, line.find(':') - 2);
      for (char& c : key) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      report.entries.back()[key + "_db"] = db_of(line.substr(line.find(':') + 2));
    }
  }
  return report;
}

// A random line: mostly records of either kind, written out or completed with the marker,
// with unused entries, failures and clear times of every size, and sometimes malformed.
std::string random_line(std::mt19937& random) {
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string digits = "0123456789ABCDEFabcdef";
  const auto hex = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += digits[static_cast<std::size_t>(pick(22))];
    return text;
  };
  std::string value;
  const bool log = pick(2) == 0;
  if (log) {
    for (int entry = 0; entry < 10; ++entry) {
      value += pick(3) == 0 ? "00000000" : hex(8);
      value += hex(4);
      value += pick(3) == 0 ? "00000000" : hex(8);
    }
    const int clear = pick(4);
    value += clear == 0 ? "00000000" : clear == 1 ? "FFFFFFFF" : hex(8);
  } else {
    for (int entry = 0; entry < 10; ++entry) value += pick(3) == 0 ? std::string(24, 'F') : hex(24);
  }
  switch (pick(8)) {
    case 0:  // cut short with the marker
      value = value.substr(0, static_cast<std::size_t>(pick(static_cast<int>(value.size())))) + "..";
      break;
    case 1:  // too long or too short
      value = pick(2) == 0 ? value + "0" : value.substr(1);
      break;
    case 2:  // a character that is not a digit
      value[static_cast<std::size_t>(pick(static_cast<int>(value.size())))] = "xZ.- "[pick(5)];
      break;
    default:
      break;
  }
  const std::string name = pick(20) == 0 ? "agent log" : log ? "Agent Log" : "Agent Margin";
  return "dump 12: " + name + " = " + value;
}

// The clear times' base: midnight of 1 January 2002 in local standard time, as mktime gives it.
std::int64_t c_library_base() {
  std::tm fields{};
  fields.tm_year = 2002 - 1900;
  fields.tm_mday = 1;
  fields.tm_isdst = 0;
  return std::mktime(&fields);
}

// Checks that a clear time's JSON matches the text's wall-clock time and is consistent in itself.
void expect_same_clear_time(const json& time, const std::string& text, std::int64_t base) {
  const std::string local = time["local"];
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int month = std::stoi(local.substr(5, 2));
  // "Wed Jan 02 01:00:00 2002" against "2002-01-02T01:00:00+11:00"
  EXPECT_EQ(text.substr(4, 3), months.substr(static_cast<std::size_t>(month - 1) * 3, 3)) << local;
  EXPECT_EQ(text.substr(8, 2), local.substr(8, 2)) << local;
  EXPECT_EQ(text.substr(11, 8), local.substr(11, 8)) << local;
  EXPECT_EQ(text.substr(20, 4), local.substr(0, 4)) << local;
  const CalendarFields date =
      calendar_fields(days_from_civil(std::stoi(local.substr(0, 4)), static_cast<unsigned>(month),
                                      static_cast<unsigned>(std::stoi(local.substr(8, 2)))) *
                      86400);
  EXPECT_EQ(text.substr(0, 3), std::string("SunMonTueWedThuFriSat").substr(date.weekday * 3, 3)) << local;

  // The wall-clock time less the offset is the moment; the moment less the raw count is the base.
  const std::string zone = local.substr(19);
  const int sign = zone[0] == '-' ? -1 : 1;
  const int offset = sign * (std::stoi(zone.substr(1, 2)) * 3600 + std::stoi(zone.substr(4, 2)) * 60 +
                             (zone.size() > 6 ? std::stoi(zone.substr(7, 2)) : 0));
  const std::int64_t wall = days_from_civil(std::stoi(local.substr(0, 4)), static_cast<unsigned>(month),
                                            static_cast<unsigned>(std::stoi(local.substr(8, 2)))) *
                                86400 +
                            std::stoi(local.substr(11, 2)) * 3600 + std::stoi(local.substr(14, 2)) * 60 +
                            std::stoi(local.substr(17, 2));
  EXPECT_EQ(wall - offset, time["unix_time"].get<std::int64_t>()) << local;
  EXPECT_EQ(time["unix_time"].get<std::int64_t>() - time["seconds"].get<std::int64_t>(), base) << local;
}

TEST(Json, CarriesWhatTheTextReportCarries) {
  std::mt19937 random(20261214);
  for (const char* zone : {"UTC", "Australia/Sydney", "Asia/Kathmandu", "America/St_Johns", "Europe/London",
                           "EST5EDT,M3.2.0,M11.1.0"}) {
    const ScopedZoneEnvironment environment(zone);  // for mktime's base, and the rule string
    const ClearTimeZone clear_time_zone(zone, nullptr);
    const std::int64_t base = c_library_base();
    for (int i = 0; i < 400; ++i) {
      const std::string line = random_line(random);
      ReportText text_out;
      ReportText json_out;
      const ExitStatus text_status = decode_text_line(line, text_out.buffer, clear_time_zone);
      const ExitStatus json_status = decode_json_line(line, json_out.buffer, clear_time_zone);
      ASSERT_EQ(json_out.view().back(), '\n');
      ASSERT_EQ(json_out.view().find('\n'), json_out.view().size() - 1) << "one line";
      const json object = json::parse(json_out.view());
      const std::string text(text_out.view());

      EXPECT_EQ(json_status, text_status) << line;
      EXPECT_EQ(object["status"], static_cast<int>(text_status)) << line;
      if (object.contains("message")) {
        EXPECT_EQ(object["message"].get<std::string>() + "\n", text) << line;
        if (text_status == kExitSuccess) {
          EXPECT_FALSE(object.contains("record")) << line;
          continue;
        }
        // A malformed record: which, where, and how long its value is against how long it should be.
        const std::size_t name_at = line.find("Agent ");
        const bool log = line.compare(name_at, 9, "Agent Log") == 0;
        EXPECT_EQ(object["record"], log ? "Agent Log" : "Agent Margin") << line;
        EXPECT_EQ(object["prefix"], line.substr(0, name_at)) << line;
        EXPECT_EQ(object["value_length"], line.size() - line.find(" = ") - 3) << line;
        EXPECT_EQ(object["expected_length"], log ? 208 : 240) << line;
        continue;
      }
      EXPECT_EQ(object["prefix"], "dump 12: ") << line;
      const TextReport report = read_text_report(text);
      EXPECT_EQ(object["record"].get<std::string>() + ":", report.header) << line;
      ASSERT_EQ(object["entries"].size(), 10u) << line;
      for (std::size_t entry = 0; entry < 10; ++entry) {
        EXPECT_EQ(object["entries"][entry], report.entries[entry]) << line << "\nentry " << entry + 1;
      }
      if (report.header == "Agent Log:") {
        if (report.last_clear == "Not Set") {
          EXPECT_TRUE(object["last_clear_time"].is_null()) << line;
        } else {
          expect_same_clear_time(object["last_clear_time"], report.last_clear, base);
        }
      } else {
        EXPECT_FALSE(object.contains("last_clear_time"));
      }
    }
  }
}

// A report's prefix is a JSON string like any other: escaped where it must be, and kept up to
// its limit.
TEST(Json, PrefixOfAReport) {
  const struct {
    std::string prefix;
    std::string written;
  } cases[] = {
      {"", R"("")"},
      {"dump 12: ", R"("dump 12: ")"},
      {"a\"b\\c\x01\xff ", "\"a\\\"b\\\\c\\u0001\xef\xbf\xbd \""},
      {std::string(256, 'p'), "\"" + std::string(256, 'p') + "\""},
      {std::string(255, 'p') + "\"", "\"" + std::string(255, 'p') + "\\\"\""},
      {std::string(300, 'p'), "\"" + std::string(256, 'p') + "\""},
  };
  for (const auto& c : cases) {
    ReportText out;
    ASSERT_EQ(decode_json_line(c.prefix + "Agent Margin = FF..", out.buffer, utc_zone()), kExitSuccess);
    const std::string expected = "{\"status\":0,\"record\":\"Agent Margin\",\"prefix\":" + c.written + ",";
    EXPECT_EQ(out.view().substr(0, expected.size()), expected) << c.prefix;
  }
}

// Each level's decibels as "%d" writes them, for all sixteen levels of both records: no "-0", no
// "+", as the raw bytes show (a parser reads "-0" as 0).
TEST(Json, DecibelsOfEveryLevel) {
  const auto db = [](std::uint32_t level, Scale scale) { return std::to_string(level_to_db(level, scale)); };
  for (std::uint32_t level = 0; level < 16; ++level) {
    const char digit = "0123456789ABCDEF"[level];
    ReportText log;
    ASSERT_EQ(
        decode_json_line("Agent Log = 01000000" + std::string(4, digit) + "00..", log.buffer, utc_zone()),
        kExitSuccess);
    const std::string levels = ",\"primary_margin_db\":" + db(level, Scale::kMargin) +
                               ",\"primary_strength_db\":" + db(level, Scale::kStrength) +
                               ",\"secondary_margin_db\":" + db(level, Scale::kMargin) +
                               ",\"secondary_strength_db\":" + db(level, Scale::kStrength) +
                               ",\"failures\":[]";
    EXPECT_NE(log.view().find(levels), std::string_view::npos) << log.view();
    // The first level 0, so that the entry is in use whatever the others; the second slot read.
    ReportText margin;
    ASSERT_EQ(
        decode_json_line("Agent Margin = 0" + std::string(23, digit) + "FF..", margin.buffer, utc_zone()),
        kExitSuccess);
    const std::string slot =
        "\"from\":\"02:00\",\"to\":\"04:00\",\"primary_margin_db\":" + db(level, Scale::kMargin) +
        ",\"secondary_margin_db\":" + db(level, Scale::kMargin) + "}";
    EXPECT_NE(margin.view().find(slot), std::string_view::npos) << margin.view();
  }
}

TEST(Json, MessagesWithoutAReport) {
  ReportText out;
  EXPECT_EQ(append_json_missing_argument(out.buffer), kExitUsage);
  EXPECT_EQ(out.view(), "{\"status\":1,\"message\":\"Argument required.\"}\n");
  out.buffer.clear();
  EXPECT_EQ(decode_json_line("", out.buffer, utc_zone()), kExitSuccess);
  EXPECT_EQ(out.view(), "{\"status\":0,\"message\":\"Nothing found to process\"}\n");
}

// A dump's JSON placed on the clock: what lines of one dump print as JSON, each as line 7, with
// one clock kept across them, their locator holding the run's start when `reference` is set.
// Written through a sink: a record with every window's times is more than a line's room.
std::string dump_json_lines(const std::vector<std::string>& lines, const ClearTimeZone& zone,
                            std::optional<std::int64_t> reference) {
  StringSink sink;
  std::array<char, kLineReportCapacity> chars;
  OutputBuffer out(chars, &sink);
  LineLocator locator{{"dump.log", {}, false}, "dump.log", "\"dump.log\"", 7};
  locator.clock_reference = reference;
  JsonClock clock(zone);
  for (const std::string& line : lines) {
    RecordFinder finder;
    append_json_line_report(out, clock, find_record(finder, line), &locator);
  }
  EXPECT_TRUE(out.flush());
  return sink.written;
}

std::string dump_json(const std::string& line, const ClearTimeZone& zone,
                      std::optional<std::int64_t> reference) {
  return dump_json_lines({line}, zone, reference);
}

constexpr std::int64_t k20260401T000000Z = 1775001600;

std::string unused_log_entries(int count) {
  std::string entries;
  for (int e = 0; e < count; ++e) entries += std::string(20, '0');
  return entries;
}

std::string unused_json_entries(int from) {
  std::string entries;
  for (int e = from; e <= 10; ++e) entries += ",{\"entry\":" + std::to_string(e) + ",\"unused\":true}";
  return entries;
}

// The clock keeps the last record time's window edges and the dates it wrote: records of one
// burst, of the next minute, of the day before and of another year each get their own times.
TEST(Json, AClockKeptAcrossLinesGivesEachLineItsOwnTimes) {
  const ClearTimeZone berlin("Europe/Berlin", nullptr);
  // Failures in windows 0, 1, 30 and 31: edges on the record's day and the day before.
  const std::string log = "Agent Log = 05000000A5A5030000C0" + unused_log_entries(9) + "00000000";
  const std::vector<std::string> lines = {
      "2026-03-29T03:30:00+02:00 sw1 " + log, "2026-03-29T03:30:00+02:00 sw2 " + log,
      "2026-03-29T03:31:00+02:00 sw1 " + log, "2026-03-28T23:59:59+01:00 sw1 " + log,
      "2026-03-29T03:31:00+02:00 sw1 " + log, "2025-07-01T12:00:00+02:00 sw1 " + log,
      "Mar 29 03:30:00 sw1 " + log,
  };
  std::string alone;
  for (const std::string& line : lines) alone += dump_json(line, berlin, k20260401T000000Z);
  EXPECT_EQ(dump_json_lines(lines, berlin, k20260401T000000Z), alone);
}

TEST(Json, DumpPlacesTheRecordAndItsWindowsOnTheClock) {
  // Handle 5, levels A5A5, failures in windows 0 and 31; never cleared.
  const std::string log = "Agent Log = 05000000A5A501000080" + unused_log_entries(9) + "00000000";
  const std::string entry_1 =
      "{\"entry\":1,\"unused\":false,\"handle\":5,\"primary_margin_db\":24,\"primary_strength_db\":-54,"
      "\"secondary_margin_db\":24,\"secondary_strength_db\":-54,\"failures\":["
      "{\"from_minutes_ago\":0,\"to_minutes_ago\":45,"
      "\"from_time\":\"2026-03-29T01:30:00+00:00\",\"to_time\":\"2026-03-29T02:15:00+00:00\"},"
      "{\"from_minutes_ago\":1395,\"to_minutes_ago\":1440,"
      "\"from_time\":\"2026-03-28T02:15:00+00:00\",\"to_time\":\"2026-03-28T03:00:00+00:00\"}]}";
  EXPECT_EQ(dump_json("2026-03-29T02:15:00Z agentd: " + log, utc_zone(), k20260401T000000Z),
            "{\"file\":\"dump.log\",\"line\":7,\"status\":0,\"record\":\"Agent Log\","
            "\"prefix\":\"2026-03-29T02:15:00Z agentd: \",\"time\":\"2026-03-29T02:15:00+00:00\","
            "\"entries\":[" +
                entry_1 + unused_json_entries(2) + "],\"last_clear_time\":null}\n");

  // A syslog time in Berlin, across the night the clocks go forward; the same windows' edges
  // in winter and in summer time.
  const ClearTimeZone berlin("Europe/Berlin", nullptr);
  const std::string windows_0_and_1 = "Agent Log = 05000000A5A503000000" + unused_log_entries(9) + "00000000";
  const std::string berlin_json =
      dump_json("Mar 29 03:30:00 host: " + windows_0_and_1, berlin, k20260401T000000Z);
  EXPECT_NE(berlin_json.find(",\"prefix\":\"Mar 29 03:30:00 host: \",\"time\":\"2026-03-29T03:30:00+02:00\","
                             "\"entries\":"),
            std::string::npos)
      << berlin_json;
  EXPECT_NE(berlin_json.find(
                "\"failures\":[{\"from_minutes_ago\":0,\"to_minutes_ago\":45,"
                "\"from_time\":\"2026-03-29T01:45:00+01:00\",\"to_time\":\"2026-03-29T03:30:00+02:00\"},"
                "{\"from_minutes_ago\":45,\"to_minutes_ago\":90,"
                "\"from_time\":\"2026-03-29T01:00:00+01:00\",\"to_time\":\"2026-03-29T01:45:00+01:00\"}]}"),
            std::string::npos)
      << berlin_json;

  // An Agent Margin has only its time.
  const std::string margin_json =
      dump_json("2026-03-29 02:15:00 Agent Margin = 0F..", utc_zone(), k20260401T000000Z);
  EXPECT_NE(margin_json.find(",\"prefix\":\"2026-03-29 02:15:00 \",\"time\":\"2026-03-29T02:15:00+00:00\","
                             "\"entries\":[{\"entry\":1,\"unused\":false,\"slots\":"),
            std::string::npos)
      << margin_json;
}

// Every window of every entry, in a zone whose offset changes within the day: each window's
// times are its minutes before the record's time.
TEST(Json, EveryWindowOnTheClock) {
  std::string all_failures;
  for (int e = 0; e < 10; ++e) all_failures += "FFFFFFFF0000FFFFFFFF";
  const ClearTimeZone sydney("Australia/Sydney", nullptr);
  // 2026-04-05 03:00 AEDT (16:00 UTC) ends daylight saving: 02:30 AEST is 16:30 UTC on 4 April.
  const std::int64_t record_time = 1775320200;
  const std::string written = dump_json("2026-04-05T02:30:00+10:00 Agent Log = " + all_failures + "00000000",
                                        sydney, k20260401T000000Z + 10 * 86400);
  const json object = json::parse(written);
  EXPECT_EQ(object["time"], "2026-04-05T02:30:00+10:00");
  for (const json& entry : object["entries"]) {
    ASSERT_EQ(entry["failures"].size(), 32u);
    for (const json& window : entry["failures"]) {
      EXPECT_EQ(window["from_time"],
                rfc3339_at(sydney, record_time - 60 * window["to_minutes_ago"].get<std::int64_t>()).view());
      EXPECT_EQ(window["to_time"],
                rfc3339_at(sydney, record_time - 60 * window["from_minutes_ago"].get<std::int64_t>()).view());
    }
  }
  EXPECT_EQ(object["entries"][0]["failures"][31]["from_time"], "2026-04-04T03:30:00+11:00");
  // The newest window spans the change: it starts at 02:45 summer time, ends at 02:30 standard time.
  EXPECT_EQ(object["entries"][9]["failures"][0]["from_time"], "2026-04-05T02:45:00+11:00");
  EXPECT_EQ(object["entries"][9]["failures"][0]["to_time"], "2026-04-05T02:30:00+10:00");
  EXPECT_EQ(object["entries"][9]["failures"][2]["to_time"], "2026-04-05T02:00:00+11:00");
}

// The fields come only with a dump's clock, and only from a prefix that starts with a time:
// otherwise the bytes are those of before, and the one-line mode never has them.
TEST(Json, NoTimesWithoutAClockOrATime) {
  const std::string failing = "Agent Log = 05000000A5A5FFFFFFFF" + unused_log_entries(9) + "80510100";
  for (const std::string& line :
       std::vector<std::string>{"agentd: " + failing, "Jan 32 10:00:00 " + failing,
                                "[2026-03-29T02:15:00Z] " + failing, "Agent Margin = 0F.."}) {
    const std::string plain = dump_json(line, utc_zone(), std::nullopt);
    EXPECT_EQ(plain.find("\"time\""), std::string::npos) << plain;
    EXPECT_EQ(plain.find("from_time"), std::string::npos) << plain;
    EXPECT_EQ(dump_json(line, utc_zone(), k20260401T000000Z), plain) << line;
  }
  const std::string timed = "2026-03-29T02:15:00Z " + failing;
  EXPECT_EQ(dump_json(timed, utc_zone(), std::nullopt).find("\"time\""), std::string::npos);
  ReportText one_line;
  EXPECT_EQ(decode_json_line(timed, one_line.buffer, utc_zone()), kExitSuccess);
  EXPECT_EQ(std::string(one_line.view()).find("\"time\""), std::string::npos) << one_line.view();
  // A damaged line is a message, not a report: it has no time.
  const std::string damaged = dump_json("2026-03-29T02:15:00Z Agent Log = 00", utc_zone(), k20260401T000000Z);
  EXPECT_EQ(damaged.find("\"time\""), std::string::npos) << damaged;
}

}  // namespace
