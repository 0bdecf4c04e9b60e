// agent-report: prints the report of the diagnostic record in its first argument.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "driver.h"

namespace {

// Writes all of `text` to a file descriptor; false (with errno set) if any of it could not be written.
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

// Static, so the report buffer costs nothing until it is written to.
ReportText report;

}  // namespace

int main(int argc, char** argv) {
  const ExitStatus status = argc < 2 ? report_missing_argument(report) : decode_line(argv[1], report);

  // The whole output goes out in one write; a report that did not arrive is never a success.
  if (!write_all(STDOUT_FILENO, report.view())) {
    FixedText<256> message;
    message.append("agent-report: write error: ");
    message.append(std::strerror(errno));
    message.append('\n');
    write_all(STDERR_FILENO, message.view());
    return kExitWriteError;
  }
  return status;
}
