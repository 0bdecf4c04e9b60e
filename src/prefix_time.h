#ifndef AGENT_REPORT_PREFIX_TIME_H_
#define AGENT_REPORT_PREFIX_TIME_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "agent_log.h"
#include "clear_time.h"
#include "output_buffer.h"

// The time a log wrote a record line, read from the line's text before the record name, and
// the failure windows of an Agent Log placed on the clock from it.
//
// The time stands at the start of the prefix, after any blanks, in one of two forms:
// - RFC 3339 / ISO 8601: YYYY-MM-DD, "T" or a space (or "t"), hh:mm:ss, an optional fraction
//   ("." or "," and digits; dropped), and an optional zone: "Z", +hh:mm, +hhmm (or "-").
//   Without a zone, the wall-clock time is local time in the run's zone.
// - syslog: Mmm dd hh:mm:ss, the English month abbreviation, the day with or without a space
//   before a single digit, in the run's zone. It has no year: it takes the latest year that
//   puts it no more than a day after the reference moment (the run's start), so that a log's
//   last lines before New Year stay in the old year, and a clock a little ahead is forgiven.
// Either form ends at the end of the prefix or at a character that is no letter or digit; the
// fields must make a real date and time (hour 00 to 23, second up to 60, Feb 29 in leap years
// only) between the years 0001 and 9999. Anything else, leading text included, is no time.
//
// A local wall-clock time that occurs twice, when clocks go back, is the earlier moment; one that
// never occurs, when clocks go forward, is read with the offset in force before the change (so
// 02:30 on a night that skips from 02:00 to 03:00 is 03:30 of the new offset).

/// The moment, in seconds since 1970-01-01 00:00:00 UTC, of the time at the start of `prefix`,
/// local times read in `zone`, a syslog time's year chosen against `reference` (in the same
/// seconds); nothing when the prefix does not start with a time.
std::optional<std::int64_t> prefix_time(std::string_view prefix, const ClearTimeZone& zone,
                                        std::int64_t reference);

/// The moment as RFC 3339 in `zone`, with the offset in force then: "2026-03-29T02:15:00+02:00"
/// (rfc3339_text's "-00:00" for an offset RFC 3339 cannot write).
Rfc3339Text rfc3339_at(const ClearTimeZone& zone, std::int64_t unix_time);

/// Appends rfc3339_at's text.
void append_rfc3339(OutputBuffer& out, const ClearTimeZone& zone, std::int64_t unix_time);

/// A stretch of time on the clock, in seconds since 1970-01-01 00:00:00 UTC, from <= to.
struct ClockInterval {
  std::int64_t from;
  std::int64_t to;
};

/// Failure window k (0 to 31) of an Agent Log written at `record_time`: from 45 × (k + 1) to
/// 45 × k minutes before it.
constexpr ClockInterval failure_window_interval(std::int64_t record_time, unsigned window) {
  constexpr std::int64_t kWindowSeconds = std::int64_t{AgentLog::kWindowMinutes} * 60;
  return {record_time - kWindowSeconds * (window + 1), record_time - kWindowSeconds * window};
}

#endif  // AGENT_REPORT_PREFIX_TIME_H_
