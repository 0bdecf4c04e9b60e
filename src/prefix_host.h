#ifndef AGENT_REPORT_PREFIX_HOST_H_
#define AGENT_REPORT_PREFIX_HOST_H_

#include <cstddef>
#include <string_view>

// The device a syslog line names: the host field that follows the time in a record line's
// prefix, so that a central syslog's lines are told apart by the device that wrote them.
//
// Three forms, after any blanks, each with the time and the host ended by blanks:
// - RFC 3164: an optional "<PRI>", "Mmm dd hh:mm:ss" (the day padded with a space or not), HOST;
// - RFC 5424: "<PRI>VERSION", a time (or "-"), HOST;
// - an ISO 8601 date and time ("T" or one space between them, any fraction and zone), HOST.
// A host is 1 to kLongestHost printable ASCII characters, as both RFCs allow, and is followed by
// a blank; "-" (RFC 5424's none) and a word ending in ':' (a program's tag, in a line that
// gives none) are no host. The time's fields are checked for shape only: the prefix's time is
// prefix_time's to judge.

/// The longest host name RFC 5424 allows.
inline constexpr std::size_t kLongestHost = 255;

/// The host that `prefix` names, or empty if it names none.
std::string_view prefix_host(std::string_view prefix);

#endif  // AGENT_REPORT_PREFIX_HOST_H_
