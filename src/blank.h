#ifndef AGENT_REPORT_BLANK_H_
#define AGENT_REPORT_BLANK_H_

/// Whether a character is one of the six whitespace characters; bytes above 127 never are,
/// whatever a locale says.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

#endif  // AGENT_REPORT_BLANK_H_
