#ifndef AGENT_REPORT_CLEAR_TIME_H_
#define AGENT_REPORT_CLEAR_TIME_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "local_zone.h"

// An Agent Log's last clear time counts seconds from midnight of 1 January 2002 in local
// standard time, and is shown in local time, daylight saving applied.

/// A nonzero last clear time placed in time.
struct LocalClearTime {
  std::int64_t unix_time;   ///< the moment, in seconds since 1970-01-01 00:00:00 UTC
  CalendarFields local;     ///< the wall-clock time in the local zone then
  std::int32_t utc_offset;  ///< the local zone's offset from UTC then, in seconds east
};

/// The local zone a run shows its times in (last clear times, and the times of prefixes and of
/// failure windows, though the name says clear times): the zone TZ names, or the system's zone
/// when TZ is unset or empty. Main decides it once and passes it down; its zone file is read
/// once, when the first clear time needs it. What that file alone does not settle (leap
/// seconds, a TZ that is a rule string rather than a zone name, unusual files) goes to the C
/// library, which reads the same TZ from the environment of the process.
class ClearTimeZone {
 public:
  constexpr ClearTimeZone() = default;
  /// `tz`: the value of TZ (null when unset); `tzdir`: the value of TZDIR (null when unset).
  constexpr ClearTimeZone(const char* tz, const char* tzdir) : tz_(tz), tzdir_(tzdir) {}
  ClearTimeZone(const ClearTimeZone&) = delete;
  ClearTimeZone& operator=(const ClearTimeZone&) = delete;

  /// Chooses the zone, for an object made before TZ was read; forgets any zone read before.
  void select(const char* tz, const char* tzdir) {
    tz_ = tz;
    tzdir_ = tzdir;
    loaded_ = false;
    spans_ = {};
    clear_times_ = {};
  }

  /// The zone chosen, for a zone of another thread: each reads its file once on its own.
  [[nodiscard]] const char* tz() const { return tz_; }
  [[nodiscard]] const char* tzdir() const { return tzdir_; }

  /// The zone file, when it settles every conversion; null when the C library answers.
  [[nodiscard]] const ZoneFile* zone_file() const;
  /// The zone file's offset at `t` (offset_at), the stretch it holds for kept: the times of a
  /// run come close together, in a few stretches at once (a syslog time's year is tried
  /// against its neighbours'). Nothing where the file does not settle it.
  [[nodiscard]] std::optional<UtcOffset> file_offset_at(std::int64_t t) const;
  /// file_offset_at's offset, with the stretch of moments it holds for.
  [[nodiscard]] std::optional<OffsetSpan> file_offset_span_at(std::int64_t t) const;
  /// Local standard-time midnight of 1 January 2002, as mktime gives it.
  [[nodiscard]] std::int64_t base() const;
  /// Places a nonzero last clear time in the zone (local_clear_time), those placed last kept:
  /// a device's records all carry the clear time of its last clear, and a central syslog
  /// interleaves a fleet's devices.
  [[nodiscard]] LocalClearTime clear_time(std::uint32_t seconds) const;

 private:
  void load() const;

  const char* tz_ = nullptr;
  const char* tzdir_ = nullptr;
  // Read on first use: most runs print no clear time and should not pay for the zone.
  mutable bool loaded_ = false;
  mutable bool have_zone_ = false;
  mutable std::int64_t base_ = 0;
  mutable ZoneFile zone_;
  // The stretches of the offsets looked up last, the oldest replaced; empty at first.
  mutable std::array<OffsetSpan, 4> spans_{};
  mutable std::size_t oldest_span_ = 0;
  // Clear times placed, each in the slot its seconds hash to, the one before replaced.
  struct KeptClearTime {
    std::uint32_t seconds = 0;  ///< 0: none kept
    LocalClearTime time{};
  };
  mutable std::array<KeptClearTime, 64> clear_times_{};
};

/// Places a nonzero last clear time in the zone.
LocalClearTime local_clear_time(const ClearTimeZone& zone, std::uint32_t seconds);

/// Places any moment, in seconds since 1970-01-01 00:00:00 UTC, in the zone.
LocalClearTime local_time_at(const ClearTimeZone& zone, std::int64_t unix_time);

/// "Www Mmm DD HH:MM:SS YYYY" and a line feed: the wall-clock time as the text report shows it.
struct ClearTimeText {
  std::array<char, 25> chars;
  [[nodiscard]] std::string_view view() const { return {chars.data(), chars.size()}; }
};
ClearTimeText clear_time_text(const LocalClearTime& time);

/// RFC 3339, "2002-01-02T01:00:00+11:00": the wall-clock time and the offset in force. An
/// offset RFC 3339 cannot write (seconds, or 24 hours or more, from a TZ rule string) gives the
/// same moment in UTC with "-00:00", RFC 3339's "local offset unknown".
struct Rfc3339Text {
  std::array<char, 25> chars;
  [[nodiscard]] std::string_view view() const { return {chars.data(), chars.size()}; }
};
Rfc3339Text rfc3339_text(const LocalClearTime& time);

/// RFC 3339 texts of moments of one zone, one after another, each rfc3339_text's of
/// local_time_at's: the offset last used is kept for the stretch it holds, and the two local
/// dates last worked out, so that a moment of the same stretch and days costs its time of day
/// alone (a record's failure windows span its day and the one before).
class Rfc3339Writer {
 public:
  explicit Rfc3339Writer(const ClearTimeZone& zone) : zone_(zone) {}
  /// The zone the texts are in.
  [[nodiscard]] const ClearTimeZone& zone() const { return zone_; }
  Rfc3339Text at(std::int64_t unix_time);

 private:
  struct Date {
    std::int64_t day = 0;         ///< in days since 1970-01-01, local
    bool known = false;           ///< false until worked out
    std::array<char, 11> text{};  ///< "YYYY-MM-DDT"
  };
  const ClearTimeZone& zone_;
  // The offset last used, over the stretch it holds for (none at first), and its "+HH:MM".
  OffsetSpan span_{{0, false}, 0, 0};
  std::array<char, 6> offset_text_{};
  // The two dates used last, the one used most recently at `latest_`: a record's failure
  // windows reach back into the day before its own, and the next record comes back to it.
  std::array<Date, 2> dates_{};
  std::size_t latest_ = 0;
};

#endif  // AGENT_REPORT_CLEAR_TIME_H_
