// agent-report-reader: reads one packed input for agent-report, in a sandbox. agent-report
// starts it with its input as descriptor 3, its pipe as descriptor 4 and /dev/null as 0 to 2;
// its arguments are how the input is packed, the head agent-report read to tell it, in
// hexadecimal, and agent-report's process id. It writes the events of reading the input to the
// pipe, and nothing anywhere else.

#include <locale.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "byte_source.h"
#include "event_pipe.h"
#include "packed_input.h"
#include "reader_arguments.h"
#include "reading_sandbox.h"

int main(int argc, char** argv) {
  EventWriter events(kReaderPipe);
  std::array<char, kHeadSize> head_room;
  const std::optional<ReaderArguments> arguments =
      parse_reader_arguments(std::span<char*>(argv, static_cast<std::size_t>(argc)), head_room);
  if (!arguments) {
    events.take(PackedEvent::kEnd, "the reading process was started wrongly");
    return 2;
  }
  // Ended with the tool, however it ends; it may have ended already.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != arguments->parent) return 1;
  // Member names come out of libarchive in the locale's character set, and a UTF-8 name not at
  // all in the C locale's.
  setlocale(LC_CTYPE, "C.UTF-8");
  struct stat status {};
  const bool waits = fstat(kReaderInput, &status) != 0 || !S_ISREG(status.st_mode);
  FileSource file(kReaderInput, waits, arguments->head.size());
  HeadThenRest raw(arguments->head, file);
  if (!enter_reading_sandbox()) {
    events.take(PackedEvent::kEnd, "the reading process could not be sandboxed");
    return 1;
  }
  read_packed_input(raw, arguments->packing, events);
  return 0;
}
