// agent-report-reader: reads packed input for agent-report, each input in a sandboxed process
// of its own. agent-report starts it once per run with /dev/null as descriptors 0 to 2 and a
// socket as descriptor 3, and sends each input on the socket; the reader writes the events of
// reading it to the pipe that came with it, and nothing anywhere else.

#include <locale.h>
#include <sys/stat.h>

#include "byte_source.h"
#include "event_pipe.h"
#include "packed_input.h"
#include "reader_server.h"
#include "reading_sandbox.h"

namespace {

int read_request(const ReaderRequest& request, const ReadingFence& fence) {
  EventWriter events(kReaderPipe);
  struct stat status {};
  const bool waits = fstat(kReaderInput, &status) != 0 || !S_ISREG(status.st_mode);
  FileSource file(kReaderInput, waits, request.head.size());
  HeadThenRest raw(request.head, file);
  if (!enter_reading_sandbox(fence)) {
    events.take(PackedEvent::kEnd, "the reading process could not be sandboxed");
    return 1;
  }
  read_packed_input(raw, request.packing, events);
  return 0;
}

}  // namespace

int main() {
  // Member names come out of libarchive in the locale's character set, and a UTF-8 name not at
  // all in the C locale's. Without this locale, reading a bundle asks for it again.
  static_cast<void>(setlocale(LC_CTYPE, "C.UTF-8"));
  return serve_readers(read_request);
}
