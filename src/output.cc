#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fixed_text.h"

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
  // One write, so that the line arrives whole even where several processes share the terminal.
  FixedText<8192> line;
  line.append("agent-report: ");
  line.append(message.substr(0, 8000));
  line.append('\n');
  write_all(STDERR_FILENO, line.view());
}

void print_error(std::string_view subject, int errnum) {
  FixedText<8192> message;
  message.append(subject.substr(0, 4096));
  message.append(": ");
  message.append(std::strerror(errnum));
  print_error(message.view());
}
