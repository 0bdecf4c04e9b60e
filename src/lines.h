#ifndef AGENT_REPORT_LINES_H_
#define AGENT_REPORT_LINES_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "record_finder.h"

/// The number of line feeds in `bytes`.
std::uint64_t count_line_feeds(std::string_view bytes);

/// Where the first place in `bytes` that may start a record name is ("Agent ", which every name
/// starts with), or null if there is none.
const char* find_name_start(std::string_view bytes);

/// Cuts an input's bytes, arriving in pieces of any size, into lines, and hands each line's
/// text to a record finder as it comes, so that no line is ever held whole. A line ends at a
/// line feed or at the end of the input; a carriage return just before either is dropped (files
/// saved on other systems end their lines so); a zero byte ends the line's text, as it would
/// end a command-line argument, and the rest of that line is skipped.
///
/// Most lines of a log hold no record name. The lines that lie whole inside a piece are settled
/// over the whole piece at once: a search for where a name may start, and a count of the line
/// feeds before it; only the lines where one may start reach the finder. The lines that a piece
/// starts or ends in the middle of are handed on as they come.
class LineSplitter {
 public:
  /// Reads the next bytes of the input. After each line that ends in them and may hold a
  /// record name, calls line_ended() while `finder` holds that line, then clears the finder for
  /// the next; the other lines are only counted.
  template <typename LineEnded>
  void add(std::string_view bytes, RecordFinder& finder, LineEnded&& line_ended) {
    const void* first_feed = std::memchr(bytes.data(), '\n', bytes.size());
    if (first_feed == nullptr) {
      add_text(bytes, finder, false);
      return;
    }
    // The line that runs on from the pieces before.
    const char* at = static_cast<const char*>(first_feed);
    add_text(std::string_view(bytes.data(), static_cast<std::size_t>(at - bytes.data())), finder, true);
    end_line(finder, line_ended);
    ++at;
    const char* const end = bytes.data() + bytes.size();
    // The whole lines, up to the last line feed.
    if (const void* last_feed = memrchr(at, '\n', static_cast<std::size_t>(end - at))) {
      const char* const whole_end = static_cast<const char*>(last_feed) + 1;
      while (const char* name = find_name_start({at, static_cast<std::size_t>(whole_end - at)})) {
        const void* feed_before = memrchr(at, '\n', static_cast<std::size_t>(name - at));
        const char* const line = feed_before == nullptr ? at : static_cast<const char*>(feed_before) + 1;
        line_number_ += count_line_feeds({at, static_cast<std::size_t>(line - at)});
        // Every whole line ends in a line feed, and a name holds none.
        const auto* feed =
            static_cast<const char*>(std::memchr(name, '\n', static_cast<std::size_t>(whole_end - name)));
        add_text({line, static_cast<std::size_t>(feed - line)}, finder, true);
        end_line(finder, line_ended);
        at = feed + 1;
      }
      line_number_ += count_line_feeds({at, static_cast<std::size_t>(whole_end - at)});
      at = whole_end;
    }
    // The line that runs on into the pieces after.
    add_text({at, static_cast<std::size_t>(end - at)}, finder, false);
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
  void add_text(std::string_view text, RecordFinder& finder, bool ends_line);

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
