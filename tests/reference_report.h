#ifndef AGENT_REPORT_TESTS_REFERENCE_REPORT_H_
#define AGENT_REPORT_TESTS_REFERENCE_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// A plain model of what one line prints, written straight from the record layouts with
// strtol, mktime, localtime_r and printf formats, and none of the tool's code: a wrong
// completion, a wrong hexadecimal reading, a wrong level or a wrong time shows against it.

namespace reference {

inline std::uint32_t hex(const std::string& text, std::size_t at, std::size_t count) {
  return static_cast<std::uint32_t>(std::strtol(text.substr(at, count).c_str(), nullptr, 16));
}

// A number: four bytes, least significant first, each read as strtol reads two characters.
inline std::uint32_t number(const std::string& text, std::size_t at) {
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < 4; ++k) sum += hex(text, at + 2 * k, 2) << (8 * k);
  return sum;
}

inline std::string format(const char* pattern, long a, long b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

inline std::string clear_time(std::uint32_t seconds) {
  // The base, midnight of 1 January 2002 in local standard time, worked out once per zone:
  // mktime is slow, and a test converts thousands of clear times.
  static std::string zone = "(none yet)";
  static std::time_t base_time = 0;
  const char* tz = std::getenv("TZ");
  if (zone != (tz == nullptr ? "" : tz)) {
    zone = tz == nullptr ? "" : tz;
    std::tm base{};
    base.tm_year = 2002 - 1900;
    base.tm_mday = 1;
    base.tm_isdst = 0;
    base_time = std::mktime(&base);
  }
  const std::time_t when = base_time + static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y\n", &local);
  return text;
}

inline std::string agent_log(const std::string& text) {
  static const char* const kLabels[] = {"Primary Margin", "Primary Strength", "Secondary Margin",
                                        "Secondary Strength"};
  std::string out = "Agent Log:\n";
  for (std::size_t entry = 0; entry < 10; ++entry) {
    const std::size_t at = 20 * entry;
    out += format("Entry %ld:\n", static_cast<long>(entry + 1));
    const std::uint32_t handle = number(text, at);
    if (handle == 0) {
      out += "  Unused\n";
      continue;
    }
    out += format("  Handle: %ld\n", static_cast<std::int32_t>(handle));
    for (std::size_t j = 0; j < 4; ++j) {
      const long level = hex(text, at + 8 + j, 1);
      out +=
          std::string("  ") + kLabels[j] + format(": %+3lddB\n", j % 2 == 0 ? 3 * level - 6 : 6 * level - 84);
    }
    const std::uint32_t failures = number(text, at + 12);
    if (failures == 0) continue;
    out += "  Failures: ";
    for (long bit = 0; bit < 32; ++bit) {
      if ((failures >> bit) & 1) out += format("%ld-%ld minutes ago; ", 45 * bit, 45 * (bit + 1));
    }
    out += "\n";
  }
  const std::uint32_t cleared = number(text, 200);
  return out + "Last Clear Time: " + (cleared == 0 ? std::string("Not Set\n") : clear_time(cleared)) + "\n";
}

inline std::string agent_margin(const std::string& text) {
  std::string out = "Agent Margin:\n";
  for (std::size_t entry = 0; entry < 10; ++entry) {
    out += format("Entry %ld:\n", static_cast<long>(entry + 1));
    long levels[24];
    bool in_use = false;
    for (std::size_t i = 0; i < 24; ++i) {
      levels[i] = hex(text, 24 * entry + i, 1);
      in_use = in_use || levels[i] != 15;
    }
    if (!in_use) {
      out += "  Unused (deduced from all being +39dB)\n";
      continue;
    }
    for (std::size_t slot = 0; slot < 12; ++slot) {
      out += format("  %02ld:00-%02ld:00 : ", static_cast<long>(2 * slot), static_cast<long>(2 * slot + 2));
      out += format("Primary Margin:%+3lddB Secondary Margin:%+3lddB \n", 3 * levels[2 * slot] - 6,
                    3 * levels[2 * slot + 1] - 6);
    }
  }
  return out;
}

// What `agent-report LINE` prints for a line.
inline std::string output(const std::string& line) {
  const struct {
    const char* name;
    std::size_t chars;
    std::string (*report)(const std::string&);
  } records[] = {{"Agent Log", 208, agent_log}, {"Agent Margin", 240, agent_margin}};
  for (const auto& record : records) {
    const std::size_t name = line.find(record.name);
    if (name == std::string::npos) continue;
    const std::size_t equals = line.find('=', name);
    if (equals == std::string::npos) return "Input line is too short\n";
    std::size_t start = equals + 1;
    while (start < line.size() && line[start] != '\0' && std::strchr(" \t\n\v\f\r", line[start]) != nullptr)
      ++start;
    const std::string value = line.substr(start);
    if (value.size() > record.chars) return "Input line is too long\n";
    const std::size_t marker = value.find("..");
    if (marker == std::string::npos) {
      if (value.size() < record.chars) return "Input line is too short\n";
      return record.report(value);
    }
    // The text before the marker, then the two characters before the marker, over and over.
    std::string text = value.substr(0, marker);
    const std::string pair = line.substr(start + marker - 2, 2);
    while (text.size() < record.chars) text += pair;
    text.resize(record.chars);
    return record.report(text);
  }
  return "Nothing found to process\n";
}

}  // namespace reference

#endif  // AGENT_REPORT_TESTS_REFERENCE_REPORT_H_
