#ifndef AGENT_REPORT_REPORT_H_
#define AGENT_REPORT_REPORT_H_

#include "fixed_text.h"

/// Everything one line prints. The longest, an Agent Log whose ten entries each have all 32
/// failure windows, comes to under 9 KiB as text and under 17 KiB as JSON.
using ReportText = FixedText<32768>;

/// How a line's report or message is written.
enum class ReportFormat {
  kText,  ///< the readable report, or the message, each line ending in a line feed
  kJson,  ///< one JSON object on one line, ending in a line feed
};

#endif  // AGENT_REPORT_REPORT_H_
