#ifndef AGENT_REPORT_REPORT_H_
#define AGENT_REPORT_REPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output_buffer.h"

/// The colours a terminal picture may use.
enum class TerminalColours : std::uint8_t {
  kNone,        ///< none: numbers and a character ramp
  k256,         ///< the 256-colour palette
  kTrueColour,  ///< 24-bit colour
};

/// Room for everything one line prints, alone: the longest report, an Agent Log whose ten
/// entries each have all 32 failure windows, comes to under 9 KiB as text and under 17 KiB as
/// JSON, and a JSON prefix to under 2 KiB. The printers prove their part at compile time.
inline constexpr std::size_t kLineReportCapacity = 32768;

/// The most a line's output holds besides its record's members: the message or the JSON
/// object's status, record and prefix (256 bytes, each at most 6 characters escaped). A dump's
/// locator comes on top; the dump's buffer flushes to make room for it.
inline constexpr std::size_t kLongestLinePreamble = 2048;

/// A buffer with storage of its own for what one line prints, for the tests: the tool's own runs
/// keep theirs in static storage.
struct ReportText {
  std::array<char, kLineReportCapacity> chars;
  OutputBuffer buffer{chars};

  ReportText() = default;
  ReportText(const ReportText&) = delete;
  ReportText& operator=(const ReportText&) = delete;
  [[nodiscard]] std::string_view view() const { return buffer.view(); }
};

#endif  // AGENT_REPORT_REPORT_H_
