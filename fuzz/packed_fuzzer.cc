// libFuzzer target: reads arbitrary bytes as a packed input (compressed, a tar or zip bundle, or
// text), decoded by decode_packed_input as --dump decodes it, its reader running beside the
// decoder, and checks the output and status against a plain decode of what the same bytes
// unpack to when read here, in turn. Also checks the order of the reader's events, that text
// passes through unchanged, that every JSON line parses, and that a failing output stops the
// reader cleanly.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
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

// The room the reader gives each event, so that a member's path is cut alike here.
constexpr std::size_t kEventRoom = std::size_t{1} << 16;

// One input as the reader hands it on: the text, or a member, and how it ended.
struct Unpacked {
  bool member = false;
  std::string path;
  std::string bytes;
  bool failed = false;
  std::string why;
};

// Collects read_packed_input's events, checking their order as they come.
struct Collector {
  enum class State { kStart, kText, kMember, kBetweenMembers, kEnded };

  std::array<char, kEventRoom> room;
  std::vector<Unpacked> inputs;
  State state = State::kStart;
  std::size_t total = 0;
  bool capped = false;

  static std::span<char> give_room(void* self) {
    auto& collector = *static_cast<Collector*>(self);
    if (collector.total >= kMostUnpacked) {
      collector.capped = true;
      return {};
    }
    return collector.room;
  }

  static void take(void* self, PackedEvent event, std::size_t size) {
    static_cast<Collector*>(self)->add(event, size);
  }

  void add(PackedEvent event, std::size_t size) {
    if (size > room.size()) std::abort();
    total += size;
    const std::string_view bytes(room.data(), size);
    switch (event) {
      case PackedEvent::kText:
        if (state != State::kStart) std::abort();
        inputs.emplace_back();
        state = State::kText;
        break;
      case PackedEvent::kMember:
        if (state != State::kStart && state != State::kBetweenMembers) std::abort();
        inputs.push_back({true, std::string(bytes), {}, false, {}});
        state = State::kMember;
        break;
      case PackedEvent::kData:
        if (state != State::kText && state != State::kMember) std::abort();
        inputs.back().bytes += bytes;
        break;
      case PackedEvent::kMemberEnd:
        if (state != State::kMember) std::abort();
        state = State::kBetweenMembers;
        break;
      case PackedEvent::kError:
        // Damage within a member's compression lets the next member follow; any other ends the input.
        if (size == 0 || state == State::kEnded) std::abort();
        if (state != State::kText && state != State::kMember) inputs.emplace_back();
        inputs.back().failed = true;
        inputs.back().why = bytes;
        state = state == State::kMember ? State::kBetweenMembers : State::kEnded;
        break;
    }
  }
};

// A run whose output may fail after its first write, as a closed pipe would.
struct LimitedDumpRun {
  LimitedDumpRun(ReportFormat format, DumpOutput what, bool fails)
      : writes_left(fails ? 1 : -1), run(format, what, utc_zone(), {append, this}) {}

  std::string output;
  int writes_left;  // -1: no limit
  DumpRun run;

 private:
  static bool append(void* self, std::string_view more) {
    auto& limited = *static_cast<LimitedDumpRun*>(self);
    if (limited.writes_left == 0) {
      errno = EPIPE;
      return false;
    }
    if (limited.writes_left > 0) --limited.writes_left;
    limited.output.append(more);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the format (its top bit), reports or a summary (the next), and whether
  // the output fails after its first write (the next).
  const ReportFormat format = (data[0] & 0x80) != 0 ? ReportFormat::kJson : ReportFormat::kText;
  const DumpOutput what = (data[0] & 0x40) != 0 ? DumpOutput::kSummary : DumpOutput::kReports;
  const bool output_fails = (data[0] & 0x20) != 0;
  const std::string_view packed(reinterpret_cast<const char*>(data + 1), size - 1);

  Collector collector;
  MemorySource whole{packed};
  read_packed_input(memory_source(whole), {Collector::give_room, Collector::take, &collector});
  if (collector.capped) return 0;
  // Every member ends, with its end or an error, unless reading was stopped.
  if (collector.state == Collector::State::kMember) std::abort();
  // Neither compressed nor a bundle: the bytes are the text, as they are.
  if (compression_of(packed.substr(0, kCompressionHeadSize)) == Compression::kNone &&
      bundle_of(packed.substr(0, kBundleHeadSize)) == Bundle::kNone &&
      (collector.inputs.size() != 1 || collector.inputs[0].member || collector.inputs[0].failed ||
       collector.inputs[0].bytes != packed)) {
    std::abort();
  }

  // The plain decode: each input whole, in one piece.
  StringDumpRun plain(format, what);
  for (const Unpacked& unpacked : collector.inputs) {
    DumpInput input(kName, unpacked.path);
    decode_dump_piece(plain.run, input, unpacked.bytes);
    if (unpacked.failed) {
      fail_dump_input(plain.run, input, unpacked.why);
    } else {
      finish_dump_input(plain.run, input);
    }
  }
  const ExitStatus expected_status = finish_dump(plain.run);
  const std::string& expected = plain.written();

  LimitedDumpRun concurrent(format, what, output_fails);
  concurrent.run.tell_failures = false;
  MemorySource again{packed};
  const bool decoded = decode_packed_input(concurrent.run, kName, memory_source(again));
  if (decoded != (concurrent.run.output.error() == 0)) std::abort();
  if (decoded) {
    if (finish_dump(concurrent.run) != expected_status) std::abort();
    concurrent.run.output.flush();
  }
  // A failed output keeps what went out before it.
  const bool same = output_fails ? expected.starts_with(concurrent.output) : concurrent.output == expected;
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
