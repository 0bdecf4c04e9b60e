#ifndef AGENT_REPORT_TESTS_STRING_SINK_H_
#define AGENT_REPORT_TESTS_STRING_SINK_H_

#include <string>
#include <string_view>

#include "output_buffer.h"

/// An output sink that keeps everything written to it, for a test to read.
class StringSink final : public OutputSink {
 public:
  bool write(std::string_view text) override {
    written.append(text);
    return true;
  }
  std::string written;
};

#endif  // AGENT_REPORT_TESTS_STRING_SINK_H_
