#ifndef AGENT_REPORT_TESTS_ZONES_H_
#define AGENT_REPORT_TESTS_ZONES_H_

#include <ctime>
#include <optional>
#include <string>

#include "clear_time.h"

// Decoding takes its zone as an argument; the environment matters only to what reads it: the
// C library's conversions that tests compare with, and the binary run under a zone.

/// Sets TZ (null: unset) and TZDIR (null: unset) for a scope, and puts the old values back
/// however the scope ends, so that no test leaks its zone into the next.
class ScopedZoneEnvironment {
 public:
  explicit ScopedZoneEnvironment(const char* tz, const char* tzdir = nullptr)
      : saved_tz_(read("TZ")), saved_tzdir_(read("TZDIR")) {
    // TZDIR first: the C library reloads its zone only when TZ's value changes.
    set("TZDIR", tzdir);
    set("TZ", tz);
    tzset();
  }
  ~ScopedZoneEnvironment() {
    set("TZDIR", saved_tzdir_ ? saved_tzdir_->c_str() : nullptr);
    set("TZ", saved_tz_ ? saved_tz_->c_str() : nullptr);
    tzset();
  }
  ScopedZoneEnvironment(const ScopedZoneEnvironment&) = delete;
  ScopedZoneEnvironment& operator=(const ScopedZoneEnvironment&) = delete;

 private:
  static std::optional<std::string> read(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  static void set(const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

  std::optional<std::string> saved_tz_;
  std::optional<std::string> saved_tzdir_;
};

/// The zone of most tests: clear times in UTC.
inline const ClearTimeZone& utc_zone() {
  static const ClearTimeZone zone("UTC", nullptr);
  return zone;
}

#endif  // AGENT_REPORT_TESTS_ZONES_H_
