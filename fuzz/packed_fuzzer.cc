// libFuzzer target: reads arbitrary bytes as a packed input (compressed, a tar or zip bundle, or
// text) in-process, as the reading process reads it, and checks the order of its events, that
// text passes through unchanged, and that decoding the events as --dump does (a failing
// output included) prints what a plain decode of each unpacked input prints; every JSON line
// parses. libarchive's own exit (it ends the process when it runs out of memory) ends that
// input, as it ends a reader in the tool: the input is kept and the process ends with
// kLibraryExitStatus, for fuzz/run to go on.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "dump.h"
#include "dump_model.h"
#include "packed_input.h"
#include "packing.h"

namespace {

// Inputs that unpack to more are not compared: a few bytes may unpack to gigabytes, and a
// record line's report is many times its size.
constexpr std::size_t kMostUnpacked = std::size_t{1} << 17;

constexpr std::string_view kName = "in.packed";

// One input as the reader hands it on: the text, or a member, and how it ended.
struct Unpacked {
  bool member = false;
  std::string path;
  std::string bytes;
  std::string why;               // empty when it was read to its end
  bool cut = false;              // a member the bundle's damage cut short
  std::size_t checked_from = 0;  // where the last checked stretch began
  bool unchecked = false;        // and that stretch failed its check
};

// Collects the events, checking their order as they come, and hands them on to `next` too.
class Collector final : public PackedSink {
 public:
  explicit Collector(PackedSink& next) : next_(next) {}

  bool take(PackedEvent event, std::string_view bytes) override {
    total_ += bytes.size();
    if (total_ >= kMostUnpacked) {
      capped = true;
      return false;
    }
    switch (event) {
      case PackedEvent::kText:
        if (state_ != State::kStart || !bytes.empty()) std::abort();
        inputs.emplace_back();
        state_ = State::kOpen;
        break;
      case PackedEvent::kMember:
        if (state_ != State::kStart && state_ != State::kBetweenMembers) std::abort();
        inputs.push_back({true, std::string(bytes), {}, {}, false, 0, false});
        state_ = State::kOpen;
        break;
      case PackedEvent::kData:
        if (state_ != State::kOpen || bytes.empty()) std::abort();
        inputs.back().bytes += bytes;
        break;
      case PackedEvent::kMemberEnd:
        if (state_ != State::kOpen || !inputs.back().member) std::abort();
        inputs.back().why = bytes;
        bundle_unchecked = false;
        state_ = State::kBetweenMembers;
        break;
      case PackedEvent::kEnd:
        if (state_ == State::kEnded) std::abort();
        if (state_ == State::kOpen && inputs.back().member) {
          if (bytes.empty()) std::abort();  // a member ends before its bundle does
          inputs.back().cut = true;
        } else if (state_ == State::kOpen) {
          inputs.back().why = bytes;
        }
        if (state_ != State::kOpen && !bytes.empty()) bundle_error = bytes;
        if (state_ == State::kOpen && inputs.back().member) bundle_error = bytes;
        state_ = State::kEnded;
        break;
      case PackedEvent::kCheckBegins:
        // Where a checked stretch of the open text or member begins.
        if (state_ != State::kOpen || !bytes.empty()) std::abort();
        inputs.back().checked_from = inputs.back().bytes.size();
        inputs.back().unchecked = false;
        break;
      case PackedEvent::kUnchecked:
        // Before the end of what failed: the open text or member, or the bundle's own stream.
        if (state_ == State::kEnded || !bytes.empty()) std::abort();
        if (state_ == State::kOpen) inputs.back().unchecked = true;
        bundle_unchecked = state_ != State::kOpen || inputs.back().member;
        break;
    }
    return next_.take(event, bytes);
  }

  std::vector<Unpacked> inputs;
  std::string bundle_error;
  bool bundle_unchecked = false;  // the bundle's own stream failed its check
  bool capped = false;
  [[nodiscard]] bool ended() const { return state_ == State::kEnded; }

 private:
  enum class State { kStart, kOpen, kBetweenMembers, kEnded };
  PackedSink& next_;
  State state_ = State::kStart;
  std::size_t total_ = 0;
};

// A run whose output may fail after its first write, as a closed pipe would.
struct LimitedDumpRun {
  LimitedDumpRun(ReportFormat format, bool summary, bool fails)
      : sink(fails ? 1 : -1),
        printer(make_printer({format, summary, TerminalColours::kNone, Charset::kOther, &utc_zone(), nullptr},
                             room)),
        run(printer, sink) {}

  class LimitedSink final : public OutputSink {
   public:
    explicit LimitedSink(int writes) : writes_left(writes) {}
    bool write(std::string_view more) override {
      if (writes_left == 0) {
        errno = EPIPE;
        return false;
      }
      if (writes_left > 0) --writes_left;
      output.append(more);
      return true;
    }
    std::string output;
    int writes_left;  // -1: no limit
  } sink;
  PrinterRoom room;
  Printer& printer;
  DumpRun run;
};

// The input being run, for libarchive's exit to keep.
std::string_view running_input;

// The status the process ends with when libarchive ended it: no finding.
constexpr int kLibraryExitStatus = 86;

bool called_from_libarchive(void* caller) {
  Dl_info library{};
  return dladdr(caller, &library) != 0 && library.dli_fname != nullptr &&
         std::strstr(library.dli_fname, "/libarchive.so") != nullptr;
}

// Writes the input running to `$LIBRARY_EXIT_PREFIX` and a hash of its bytes (in the current
// directory if unset) and says so on standard error, without allocating: memory is what
// libarchive ran out of.
void keep_running_input(int status) {
  std::uint64_t hash = 14695981039346656037U;  // FNV-1a
  for (const char byte : running_input) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211U;
  const char* prefix = std::getenv("LIBRARY_EXIT_PREFIX");
  char path[4096];
  std::snprintf(path, sizeof path, "%slibarchive-exit-%016llx", prefix != nullptr ? prefix : "",
                static_cast<unsigned long long>(hash));
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool kept = fd >= 0 && write(fd, running_input.data(), running_input.size()) ==
                                   static_cast<ssize_t>(running_input.size());
  if (fd >= 0) close(fd);
  std::fprintf(stderr,
               "packed_fuzzer: libarchive ended the process with status %d; the input (%zu bytes) %s %s\n",
               status, running_input.size(), kept ? "kept as" : "could not be kept as", path);
}

}  // namespace

// Stands in for the C library's exit: libarchive's call (and only one made while an input
// runs) ends that input; every other goes on to the C library's.
extern "C" void exit(int status) noexcept {
  if (running_input.data() != nullptr && called_from_libarchive(__builtin_return_address(0))) {
    keep_running_input(status);
    _Exit(kLibraryExitStatus);
  }
  using Exit = void (*)(int);
  const auto next = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "exit"));
  if (next != nullptr) next(status);
  _Exit(status);
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // As the reading process: member names read in UTF-8 whatever the caller's locale.
  static_cast<void>(setlocale(LC_CTYPE, "C.UTF-8"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  running_input = {reinterpret_cast<const char*>(data), size};
  // The first byte sets the format (its top bit), reports or a summary (the next), and whether
  // the output fails after its first write (the next).
  const ReportFormat format = (data[0] & 0x80) != 0 ? ReportFormat::kJson : ReportFormat::kText;
  const bool summary = (data[0] & 0x40) != 0 ? true : false;
  const bool output_fails = (data[0] & 0x20) != 0;
  const std::string_view packed(reinterpret_cast<const char*>(data + 1), size - 1);

  LimitedDumpRun concurrent(format, summary, output_fails);
  concurrent.run.tell_failures = false;
  PackedInputDecoder decoder(concurrent.run, kName);
  Collector collector(decoder);
  MemorySource whole(packed);
  read_any_input(whole, collector);
  running_input = {};
  if (collector.capped) return 0;
  const bool decoded = concurrent.run.output.error() == 0;
  // Unless reading was stopped, the input ends once.
  if (decoded && !collector.ended()) std::abort();
  // Neither compressed nor a bundle: the bytes are the text, as they are.
  const Packing packing = packing_of(packed.substr(0, kHeadSize));
  if (packing.compression == Compression::kNone && packing.bundle == Bundle::kNone && decoded &&
      (collector.inputs.size() != 1 || collector.inputs[0].member || !collector.inputs[0].why.empty() ||
       collector.inputs[0].bytes != packed)) {
    std::abort();
  }

  // The plain decode: each input whole, in one piece.
  StringDumpRun plain(format, summary);
  plain.run.tell_failures = false;
  std::size_t members = 0;
  for (const Unpacked& unpacked : collector.inputs) {
    DumpInput input(kName, unpacked.path);
    if (!unpacked.member) input.name.in_bundle = false;
    members += unpacked.member ? 1 : 0;
    // A failed stretch names the lines from the one its first byte falls in to the last.
    const std::string_view bytes = unpacked.bytes;
    decode_dump_piece(plain.run, input, bytes.substr(0, unpacked.checked_from));
    const std::uint64_t first = input.lines.line_number() + 1;
    decode_dump_piece(plain.run, input, bytes.substr(unpacked.checked_from));
    const std::uint64_t last = input.lines.line_number();
    std::string why = unpacked.why;
    if (unpacked.unchecked && !why.empty() && last >= first) {
      why += last == first ? "; line " + std::to_string(first) + " was decoded from it unchecked"
                           : "; lines " + std::to_string(first) + " to " + std::to_string(last) +
                                 " were decoded from it unchecked";
    }
    if (unpacked.cut) {
      cut_dump_input(plain.run, input);
    } else if (!why.empty()) {
      fail_dump_input(plain.run, input, why);
    } else {
      finish_dump_input(plain.run, input);
    }
  }
  if (!collector.bundle_error.empty()) {
    std::string why = collector.bundle_error;
    if (collector.bundle_unchecked && members > 0) {
      why += members == 1
                 ? "; the member read was decoded from it unchecked"
                 : "; the " + std::to_string(members) + " members read were decoded from it unchecked";
    }
    fail_bundle(plain.run, {kName, {}, false}, why);
  }
  const ExitStatus expected_status = finish_dump(plain.run);
  const std::string& expected = plain.written();

  if (decoded) {
    if (finish_dump(concurrent.run) != expected_status) std::abort();
    concurrent.run.output.flush();
  }
  // A failed output keeps what went out before it.
  const bool same =
      output_fails ? expected.starts_with(concurrent.sink.output) : concurrent.sink.output == expected;
  if (!same) std::abort();

  if (format == ReportFormat::kJson) {
    std::string_view rest = expected;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      if (end == std::string_view::npos || !nlohmann::json::accept(rest.substr(0, end))) std::abort();
      rest.remove_prefix(end + 1);
    }
  }
  return 0;
}
