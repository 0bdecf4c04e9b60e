#ifndef AGENT_REPORT_SUMMARY_FORMAT_H_
#define AGENT_REPORT_SUMMARY_FORMAT_H_

#include <cstdint>

/// How a summary's rows are written.
enum class SummaryFormat : std::uint8_t {
  kText,  ///< readable rows, each ending in a line feed
  kJson,  ///< JSON Lines: an object per row
};

#endif  // AGENT_REPORT_SUMMARY_FORMAT_H_
