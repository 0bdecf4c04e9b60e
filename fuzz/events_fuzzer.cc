// Any bytes a reader may send through its pipe, decoded as the tool decodes them: they decode
// as events in their order, or fail the input, and never crash, hang or grow memory.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "dump.h"
#include "event_pipe.h"
#include "output.h"
#include "printers.h"
#include "zones.h"

namespace {

class NoOutput final : public OutputSink {
 public:
  bool write(std::string_view /*text*/) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int pipe = memfd_create("events", MFD_CLOEXEC);
  if (pipe < 0) return 0;
  if (ftruncate(pipe, 0) != 0 || pwrite(pipe, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  lseek(pipe, 0, SEEK_SET);
  static NoOutput output;
  static PrinterRoom reports_room;
  static PrinterRoom summary_room;
  static DumpRun* runs[2] = {nullptr, nullptr};
  if (runs[0] == nullptr) {
    runs[0] = new DumpRun(
        make_printer({ReportFormat::kJson, false, {}, {}, &utc_zone(), nullptr}, reports_room), output);
    runs[1] = new DumpRun(
        make_printer({ReportFormat::kJson, true, {}, {}, &utc_zone(), nullptr}, summary_room), output);
  }
  for (DumpRun* run : runs) {
    run->tell_failures = false;
    lseek(pipe, 0, SEEK_SET);
    EventReader events(pipe);
    PackedInputDecoder decoder(*run, "fuzzed.tar");
    while (pass_next_event(events, decoder)) {
    }
  }
  return 0;
}
