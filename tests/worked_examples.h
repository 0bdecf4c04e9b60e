/*
 * Pairs each shortened input line with a function that builds its expected report from literals
 * and a loop, decoding nothing, so a line and its function must change together.
 */
#ifndef AGENT_REPORT_TESTS_WORKED_EXAMPLES_H_
#define AGENT_REPORT_TESTS_WORKED_EXAMPLES_H_

#include <string>

// The two reference lines and the exact bytes they print. Trailing spaces are significant.

inline const std::string kAgentLogLine = "Agent Log = 05000000CD7A0500000000..";

inline std::string agent_log_report() {
  // Digits C, D, 7, A are levels 12, 13, 7, 10: margins are 3 * level - 6 (30, 15), strengths 6 *
  // level - 84 (-6, -24). Failures 5 sets bits 0 and 2, 45 minutes each.
  std::string text =
      "Agent Log:\n"
      "Entry 1:\n"
      "  Handle: 5\n"
      "  Primary Margin: +30dB\n"
      "  Primary Strength:  -6dB\n"
      "  Secondary Margin: +15dB\n"
      "  Secondary Strength: -24dB\n"
      "  Failures: 0-45 minutes ago; 90-135 minutes ago; \n";
  // The 00 before the marker repeats to the record's end, so these handles and the clear time are
  // zero.
  for (int entry = 2; entry <= 10; ++entry) text += "Entry " + std::to_string(entry) + ":\n  Unused\n";
  return text + "Last Clear Time: Not Set\n\n";
}

inline const std::string kAgentMarginLine = "Agent Margin = A9FF..";

inline std::string agent_margin_report() {
  std::string text =
      "Agent Margin:\n"
      "Entry 1:\n"
      "  00:00-02:00 : Primary Margin:+24dB Secondary Margin:+21dB \n"
      "  02:00-04:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  04:00-06:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  06:00-08:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  08:00-10:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  10:00-12:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  12:00-14:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  14:00-16:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  16:00-18:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  18:00-20:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  20:00-22:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"
      "  22:00-24:00 : Primary Margin:+39dB Secondary Margin:+39dB \n";
  // Repeated FF makes these levels all 15; entry 1 prints its +39dB slots because A and 9 differ.
  for (int entry = 2; entry <= 10; ++entry) {
    text += "Entry " + std::to_string(entry) + ":\n  Unused (deduced from all being +39dB)\n";
  }
  return text;
}

#endif  // AGENT_REPORT_TESTS_WORKED_EXAMPLES_H_
