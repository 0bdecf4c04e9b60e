#include "output.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "output_buffer.h"
#include "quote.h"

namespace {

// The most bytes of a name a diagnostic shows: a longer one (a deep path under -r, a bundle's
// member under a long path) is shown as kCutMark and its end, the part that tells it apart.
// Quoted, a name takes at most seven characters a byte.
constexpr std::size_t kLongestName = 8192;
// The name, and a reason of up to 1000 bytes taking up to four a byte escaped, each with a mark.
constexpr std::size_t kLongestDiagnostic =
    kCutMark.size() + 7 * kLongestName + 2 + std::size_t{4} * 1000 + kCutMark.size() + 64;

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
  return {text.data(), std::min(text.size(), length)};
}

// The name whole, or its end after kCutMark, quoted as one name as the locator spells it.
template <typename Text>
void append_name(Text& line, const InputName& name, Charset charset) {
  const NameEnd end = name_end(name, kLongestName);
  if (end.cut) line.append(kCutMark);
  if (!end.kept.in_bundle) {
    append_quoted_name(line, end.kept.file, charset);
    return;
  }
  std::array<char, kLongestName> joined_chars;
  OutputBuffer joined{joined_chars};
  append_input_name(joined, end.kept, [](OutputBuffer& to, std::string_view part) { to.append(part); });
  append_quoted_name(line, joined.view(), charset);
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

bool copy_all(int from, std::uint64_t offset, std::uint64_t size, int to) {
  while (size > 0) {
    auto at = static_cast<off_t>(offset);
    const std::size_t most = std::size_t{1} << 30;
    const ssize_t sent = sendfile(to, from, &at, size < most ? static_cast<std::size_t>(size) : most);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) {
      // Where the kernel cannot copy, through memory.
      std::array<char, std::size_t{1} << 16> chunk;
      while (size > 0) {
        const ssize_t got =
            pread(from, chunk.data(), size < chunk.size() ? size : chunk.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          if (got == 0) errno = EIO;
          return false;
        }
        if (!write_all(to, {chunk.data(), static_cast<std::size_t>(got)})) return false;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::uint64_t>(got);
      }
      return true;
    }
    if (sent <= 0) {
      if (sent == 0) errno = EIO;  // the file is shorter than it was written
      return false;
    }
    offset += static_cast<std::uint64_t>(sent);
    size -= static_cast<std::uint64_t>(sent);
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

namespace {

void append_input_error(DiagnosticLine& line, const InputName& name, std::string_view reason,
                        Charset charset) {
  append_name(line, name, charset);
  line.append(": ");
  const std::size_t end = end_of_start(reason, 1000);
  append_shown_name(line, cut(reason, end), charset);
  if (end < reason.size()) line.append(kCutMark);
}

}  // namespace

void print_input_error(const InputName& name, std::string_view reason, Charset charset) {
  DiagnosticLine line;
  append_input_error(line, name, reason, charset);
}

void write_input_error(OutputSink& sink, const InputName& name, std::string_view reason, Charset charset) {
  DiagnosticLine line(sink);
  append_input_error(line, name, reason, charset);
}

void print_unknown_option(std::string_view option, Charset charset) {
  DiagnosticLine line;
  line.append("unknown option ");
  // An option can be as long as an argument; the first 256 characters name it well enough.
  append_always_quoted_name(line, cut(option, end_of_start(option, 256)), charset);
  line.append("; see 'agent-report --help'");
}

int make_temporary_file(const char* directory) {
  const int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without O_TMPFILE: a file of a unique name, unlinked at once.
  std::array<char, 4096 + 32> path{};
  const std::size_t size = std::strlen(directory);
  constexpr std::string_view kTemplate = "/agent-report-XXXXXX";
  if (size + kTemplate.size() >= path.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(path.data(), directory, size);
  std::memcpy(path.data() + size, kTemplate.data(), kTemplate.size());
  const int named = mkostemp(path.data(), O_CLOEXEC);
  if (named >= 0) unlink(path.data());
  return named;
}
