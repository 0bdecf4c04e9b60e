#ifndef AGENT_REPORT_LINES_H_
#define AGENT_REPORT_LINES_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "record_finder.h"

/// Cuts an input's bytes, arriving in pieces of any size, into lines, and hands each line's
/// text to a record finder as it comes, so that no line is ever held whole. A line ends at a
/// line feed or at the end of the input; a carriage return just before either is dropped (files
/// saved on other systems end their lines so); a zero byte ends the line's text, as it would
/// end a command-line argument, and the rest of that line is skipped.
class LineSplitter {
 public:
  /// Reads the next bytes of the input. After each line that ends in them, calls line_ended()
  /// while `finder` holds that line, then clears the finder for the next.
  template <typename LineEnded>
  void add(std::string_view bytes, RecordFinder& finder, LineEnded&& line_ended) {
    // Zero bytes are rare: one look over the whole piece spares a look over each of its lines.
    const bool may_hold_zero = std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
    while (const void* feed = std::memchr(bytes.data(), '\n', bytes.size())) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data());
      add_text(bytes.substr(0, length), finder, may_hold_zero, true);
      end_line(finder, line_ended);
      bytes.remove_prefix(length + 1);
    }
    add_text(bytes, finder, may_hold_zero, false);
  }

  /// At the end of the input: ends its last line, if it has no line feed.
  template <typename LineEnded>
  void finish(RecordFinder& finder, LineEnded&& line_ended) {
    if (in_line_) end_line(finder, line_ended);
  }

  /// The number of the last line ended, counting from 1.
  [[nodiscard]] std::uint64_t line_number() const { return line_number_; }

 private:
  /// `ends_line`: a line feed follows the text.
  void add_text(std::string_view text, RecordFinder& finder, bool may_hold_zero, bool ends_line);

  template <typename LineEnded>
  void end_line(RecordFinder& finder, LineEnded& line_ended) {
    ++line_number_;
    line_ended();
    finder.clear();
    // A carriage return held back at the end of the line is dropped with it.
    in_line_ = text_ended_ = pending_return_ = false;
  }

  std::uint64_t line_number_ = 0;
  bool in_line_ = false;         // bytes of an unfinished line have been read
  bool text_ended_ = false;      // a zero byte ended the unfinished line's text
  bool pending_return_ = false;  // a carriage return ended the last piece: kept unless the line ends
};

#endif  // AGENT_REPORT_LINES_H_
