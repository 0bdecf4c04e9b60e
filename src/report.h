#ifndef AGENT_REPORT_REPORT_H_
#define AGENT_REPORT_REPORT_H_

#include "fixed_text.h"

/// Everything one line prints. The longest, an Agent Log whose ten entries each have all 32
/// failure windows, comes to under 9 KiB as text and under 17 KiB as JSON, and a JSON prefix
/// to under 2 KiB; in a dump, the locator adds the input's name, at most 4095 bytes (PATH_MAX),
/// under 25 KiB as a JSON string.
using ReportText = FixedText<65536>;

/// How a line's report or message is written.
enum class ReportFormat {
  kText,  ///< the readable report, or the message, each line ending in a line feed
  kJson,  ///< one JSON object on one line, ending in a line feed
};

#endif  // AGENT_REPORT_REPORT_H_
