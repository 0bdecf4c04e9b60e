#include "output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "output_buffer.h"
#include "quote.h"

namespace {

// No name that can be opened is longer (PATH_MAX); quoted, it takes at most seven characters
// a byte, so a diagnostic always fits whole in a line of this size.
constexpr std::size_t kLongestName = 4096;
// A bundle and its member, and a reason of up to 1000 bytes, each taking up to four escaped.
constexpr std::size_t kLongestDiagnostic = 7 * (2 * kLongestName + 1) + std::size_t{4} * 1000 + 64;

// A diagnostic built whole, then written in one write, so that the line arrives whole even
// where several processes share the terminal.
struct DiagnosticLine {
  std::array<char, kLongestDiagnostic> chars;
  OutputBuffer text{chars};
  OutputSink* sink = nullptr;  ///< standard error when null

  DiagnosticLine() { text.append("agent-report: "); }
  explicit DiagnosticLine(OutputSink& to) : DiagnosticLine() { sink = &to; }
  void append(std::string_view more) { text.append(more); }
  ~DiagnosticLine() {
    text.append('\n');
    if (sink != nullptr) {
      sink->write(text.view());
    } else {
      write_all(STDERR_FILENO, text.view());
    }
  }
  DiagnosticLine(const DiagnosticLine&) = delete;
  DiagnosticLine& operator=(const DiagnosticLine&) = delete;
};

std::string_view cut(std::string_view text, std::size_t length) {
  return text.substr(0, std::min(text.size(), length));
}

}  // namespace

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {  // no progress and no error: give up rather than spin
      errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void print_error(std::string_view message) {
  DiagnosticLine line;
  line.append(cut(message, 1000));
}

void print_error(std::string_view subject, int errnum) {
  DiagnosticLine line;
  line.append(cut(subject, 1000));
  line.append(": ");
  line.append(std::strerror(errnum));
}

void print_name_error(std::string_view name, int errnum) {
  DiagnosticLine line;
  append_quoted_name(line, cut(name, kLongestName));
  line.append(": ");
  line.append(std::strerror(errnum));
}

namespace {

void append_input_error(DiagnosticLine& line, const InputName& name, std::string_view reason) {
  if (!name.in_bundle) {
    append_quoted_name(line, cut(name.file, kLongestName));
  } else {
    // Quoted as one name, as the locator spells it.
    std::array<char, 2 * kLongestName + 1> joined_chars;
    OutputBuffer joined{joined_chars};
    joined.append(cut(name.file, kLongestName));
    joined.append(":");
    joined.append(cut(name.member, kLongestName));
    append_quoted_name(line, joined.view());
  }
  line.append(": ");
  append_shown_name(line, cut(reason, 1000));
}

}  // namespace

void print_input_error(const InputName& name, std::string_view reason) {
  DiagnosticLine line;
  append_input_error(line, name, reason);
}

void write_input_error(OutputSink& sink, const InputName& name, std::string_view reason) {
  DiagnosticLine line(sink);
  append_input_error(line, name, reason);
}

void print_unknown_option(std::string_view option) {
  DiagnosticLine line;
  line.append("unknown option ");
  // An option can be as long as an argument; the first 256 characters name it well enough.
  append_always_quoted_name(line, cut(option, 256));
  line.append("; see 'agent-report --help'");
}
