#include "output.h"

#include <unistd.h>

#include <algorithm>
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
  line.append({message.data(), std::min<std::size_t>(message.size(), 8000)});  // room for the line feed
  line.append('\n');
  write_all(STDERR_FILENO, line.view());
}

void print_error(std::string_view subject, int errnum) {
  FixedText<8192> message;
  message.append({subject.data(), std::min<std::size_t>(subject.size(), 4096)});  // room for the reason
  message.append(": ");
  message.append(std::strerror(errnum));
  print_error(message.view());
}
