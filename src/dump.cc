#include "dump.h"

#include <algorithm>
#include <span>

#include "decoded_record.h"
#include "json.h"
#include "json_report.h"
#include "output.h"
#include "text_report.h"

namespace {

// UTF-16 is converted a few pages at a time; UTF-8 passes through unconverted.
constexpr std::size_t kConvertedRoom = std::size_t{8} << 10;

// The input's name as text and as JSON, worked out once for all its lines; empty for a name
// too long to keep, which is then written anew where it is used.
void keep_names(DumpInput& input, Charset charset) {
  if (input.names_kept) return;
  input.names_kept = true;
  append_shown_input_name(input.shown_name, input.name, charset);
  if (input.shown_name.error() != 0) input.shown_name.clear();
  append_json_exact_string(input.json_name, "file", input.name.file);
  if (input.json_name.error() != 0) input.json_name.clear();
}

void count_line(DumpCounts& counts, const LineRecord& found) {
  switch (found.extracted.outcome) {
    case Extraction::kFound:
      ++counts.reports[static_cast<std::size_t>(found.record->kind)];
      break;
    case Extraction::kTooShort:
      ++counts.too_short;
      break;
    case Extraction::kTooLong:
      ++counts.too_long;
      break;
    case Extraction::kAbsent:
    case Extraction::kNoEquals:
      break;
  }
}

// The input's place in the run's order, taken at its first record line or at its end.
void take_order(DumpRun& run, DumpInput& input) {
  if (input.ordered) return;
  input.order = run.next_input++;
  input.ordered = true;
}

// The finder holds a whole line of the input.
void decode_dump_line(DumpRun& run, DumpInput& input) {
  if (run.output.error() != 0) return;
  LineRecord found = run.finder.finish();
  // A line that only mentions a record, with no "=" after its name, is chatter, not a record.
  if (found.extracted.outcome == Extraction::kAbsent || found.extracted.outcome == Extraction::kNoEquals) {
    return;
  }
  run.found_record = true;
  count_line(input.counts, found);
  // A whole record is decoded once, here: the filter and the printer read these fields.
  DecodedRecord record;
  if (found.extracted.outcome == Extraction::kFound) {
    decode_record(found, record);
    found.decoded = &record;
    if (!keeps(run.filter, found)) return;
    ++input.counts.kept[static_cast<std::size_t>(found.record->kind)];
  }
  keep_names(input, run.charset);
  take_order(run, input);
  const LineLocator locator{input.name,
                            input.shown_name.view(),
                            input.json_name.view(),
                            input.lines.line_number(),
                            run.charset,
                            run.clock_reference,
                            input.order};
  if (found.extracted.outcome == Extraction::kFound) {
    run.printer.record_line(run.output, found, &locator);
  } else {
    run.printer.damaged_line(run.output, found, &locator);
  }
  if (run.output.size() >= kDumpFlushAt) run.output.flush();
}

// Counts the input's lines and adds its counts to the run's; its summary says `error`, if any.
void end_input(DumpRun& run, DumpInput& input, std::string_view error) {
  input.counts.lines = input.lines.line_number();
  ++run.inputs_finished;
  add_counts(run.totals, input.counts);
  keep_names(input, run.charset);
  take_order(run, input);
  run.printer.input_end(run.output, {input.name, input.order}, input.json_name.view(), input.counts, error);
}

// The diagnostic on standard error stands after the output of the lines before the failure.
void tell_failure(DumpRun& run, const InputName& name, std::string_view reason) {
  run.input_failed = true;
  if (!run.tell_failures || !run.output.flush()) return;
  if (run.diagnostics != nullptr) {
    write_input_error(*run.diagnostics, name, reason, run.charset);
  } else {
    print_input_error(name, reason, run.charset);
  }
}

}  // namespace

void decode_dump_piece(DumpRun& run, DumpInput& input, std::string_view piece) {
  if (run.bytes_decoded != nullptr) run.bytes_decoded->fetch_add(piece.size(), std::memory_order_relaxed);
  std::array<char, kConvertedRoom> room;
  while (!piece.empty()) {
    input.lines.add(input.text.next(piece, room), run.finder,
                    [&run, &input] { decode_dump_line(run, input); });
  }
}

void finish_dump_input(DumpRun& run, DumpInput& input) {
  std::array<char, kLeastUtf8Room> room;
  input.lines.add(input.text.finish(room), run.finder, [&run, &input] { decode_dump_line(run, input); });
  input.lines.finish(run.finder, [&run, &input] { decode_dump_line(run, input); });
  end_input(run, input, {});
}

void fail_dump_input(DumpRun& run, DumpInput& input, std::string_view reason) {
  run.finder.clear();
  end_input(run, input, reason);
  tell_failure(run, input.name, reason);
}

void cut_dump_input(DumpRun& run, DumpInput& input) {
  run.finder.clear();
  end_input(run, input, {});
}

void fail_unread_input(DumpRun& run, const InputName& name, std::string_view reason) {
  ++run.inputs_finished;
  run.printer.input_failed(run.output, {name, run.next_input++}, reason, InputFailure::kUnread);
  tell_failure(run, name, reason);
}

void fail_bundle(DumpRun& run, const InputName& name, std::string_view reason) {
  ++run.inputs_finished;
  run.printer.input_failed(run.output, {name, run.next_input++}, reason, InputFailure::kBundle);
  tell_failure(run, name, reason);
}

void start_dump(DumpRun& run) {
  run.printer.start(run.output);
}

ExitStatus finish_dump(DumpRun& run) {
  run.printer.finish(run.output, {&run.totals, run.inputs_finished, run.found_record});
  if (run.input_failed) return kExitInputError;
  if (run.totals.too_short != 0) return kExitTooShort;
  if (run.totals.too_long != 0) return kExitTooLong;
  return kExitSuccess;
}

ExitStatus run_line(Printer& printer, OutputBuffer& out, std::string_view line) {
  RecordFinder finder;
  LineRecord found = find_record(finder, line);
  printer.start(out);
  ExitStatus status = kExitSuccess;
  if (found.extracted.outcome == Extraction::kFound) {
    DecodedRecord record;
    decode_record(found, record);
    found.decoded = &record;
    status = printer.record_line(out, found, nullptr);
  } else if (found.extracted.outcome != Extraction::kAbsent) {
    // Alone, a name without "=" after it is a record too short, not chatter.
    status = printer.damaged_line(out, found, nullptr);
  }
  printer.finish(out, {nullptr, 1, found.extracted.outcome != Extraction::kAbsent});
  return status;
}

ExitStatus run_without_line(Printer& printer, OutputBuffer& out, bool json) {
  printer.start(out);
  const ExitStatus status = json ? append_json_missing_argument(out) : append_text_missing_argument(out);
  printer.finish(out, {nullptr, 0, true});  // the message says it all
  return status;
}

namespace {

// A reason from a reader is untrusted text: what the terminal or a summary could take for
// anything but plain words is escaped, and it is kept to a line's length.
std::string_view plain_reason(std::string_view reason, std::span<char> room) {
  std::size_t at = 0;
  for (const char byte : reason) {
    const auto c = static_cast<unsigned char>(byte);
    const bool plain = c >= 0x20 && c < 0x7F && c != '\\';
    if (at + (plain ? 1 : 4) > room.size()) break;
    if (plain) {
      room[at++] = byte;
    } else {
      room[at++] = '\\';
      room[at++] = static_cast<char>('0' + (c >> 6));
      room[at++] = static_cast<char>('0' + ((c >> 3) & 7));
      room[at++] = static_cast<char>('0' + (c & 7));
    }
  }
  return {room.data(), at};
}

constexpr std::string_view kOutOfOrder = "the reading process sent events out of order";

// The input's damage, `reason` (in `room`), followed by the lines decoded from the data a check
// that did not pass covers: "; lines X to Y were decoded from it unchecked".
std::string_view with_unchecked_lines(const DumpInput& input, std::string_view reason, std::span<char> room) {
  const std::uint64_t last = input.lines.line_number();
  if (!input.unchecked || reason.empty() || last < input.checked_from_line) return reason;
  std::array<char, 96> suffix_chars;
  OutputBuffer suffix(suffix_chars);
  suffix.append(last == input.checked_from_line ? "; line " : "; lines ");
  suffix.append_decimal(static_cast<std::int64_t>(input.checked_from_line));
  if (last != input.checked_from_line) {
    suffix.append(" to ");
    suffix.append_decimal(static_cast<std::int64_t>(last));
  }
  suffix.append(last == input.checked_from_line ? " was decoded from it unchecked"
                                                : " were decoded from it unchecked");
  const std::size_t kept = std::min(reason.size(), room.size() - suffix.size());
  if (reason.data() != room.data()) std::copy_n(reason.begin(), kept, room.begin());
  std::copy_n(suffix.view().begin(), suffix.size(), room.begin() + static_cast<std::ptrdiff_t>(kept));
  return {room.data(), kept + suffix.size()};
}

}  // namespace

bool PackedInputDecoder::take(PackedEvent event, std::string_view bytes) {
  if (state_ == State::kEnded) return false;
  if (event == PackedEvent::kData) {
    if (state_ != State::kText && state_ != State::kMember) return break_off(kOutOfOrder);
    decode_dump_piece(run_, *input_, bytes);
  } else if (event == PackedEvent::kText && state_ == State::kFirst) {
    input_.emplace(file_);
    state_ = State::kText;
  } else if (event == PackedEvent::kMember && (state_ == State::kFirst || state_ == State::kBetweenMembers)) {
    const std::size_t size = std::min(bytes.size(), member_chars_.size());
    std::copy_n(bytes.begin(), size, member_chars_.begin());
    input_.emplace(file_, std::string_view(member_chars_.data(), size));
    state_ = State::kMember;
    ++members_;
  } else if (event == PackedEvent::kMemberEnd && state_ == State::kMember) {
    bundle_unchecked_ = false;
    end_open_input(plain_reason(bytes, std::span(reason_chars_).first(kLongestReason)));
    state_ = State::kBetweenMembers;
  } else if (event == PackedEvent::kCheckBegins && (state_ == State::kText || state_ == State::kMember)) {
    // The line the stretch's first byte falls in: a stream may begin within a line.
    input_->checked_from_line = input_->lines.line_number() + 1;
    input_->unchecked = false;
  } else if (event == PackedEvent::kUnchecked && (state_ == State::kText || state_ == State::kMember)) {
    input_->unchecked = true;
    bundle_unchecked_ = state_ == State::kMember;
  } else if (event == PackedEvent::kUnchecked &&
             (state_ == State::kBetweenMembers || state_ == State::kFirst)) {
    // The bundle's own stream: before its first member, nothing came of it.
    bundle_unchecked_ = true;
  } else if (event == PackedEvent::kEnd) {
    const std::string_view reason = plain_reason(bytes, std::span(reason_chars_).first(kLongestReason));
    // An end without a reason within a member would leave it neither read whole nor broken.
    if (reason.empty() && state_ == State::kMember) return break_off(kOutOfOrder);
    if (state_ == State::kText) {
      end_open_input(reason);
    } else if (!reason.empty()) {
      break_off(reason);
    }
    state_ = State::kEnded;
  } else {
    return break_off(kOutOfOrder);
  }
  return run_.output.error() == 0;
}

void PackedInputDecoder::end_open_input(std::string_view reason) {
  if (reason.empty()) {
    finish_dump_input(run_, *input_);
  } else {
    fail_dump_input(run_, *input_, with_unchecked_lines(*input_, reason, reason_chars_));
  }
  input_.reset();
}

std::string_view PackedInputDecoder::with_unchecked_members(std::string_view reason) {
  if (!bundle_unchecked_ || members_ == 0 || reason.empty()) return reason;
  std::array<char, 96> suffix_chars;
  OutputBuffer suffix(suffix_chars);
  if (members_ == 1) {
    suffix.append("; the member read was decoded from it unchecked");
  } else {
    suffix.append("; the ");
    suffix.append_decimal(static_cast<std::int64_t>(members_));
    suffix.append(" members read were decoded from it unchecked");
  }
  const std::size_t kept = std::min(reason.size(), reason_chars_.size() - suffix.size());
  if (reason.data() != reason_chars_.data()) std::copy_n(reason.begin(), kept, reason_chars_.begin());
  std::copy_n(suffix.view().begin(), suffix.size(),
              reason_chars_.begin() + static_cast<std::ptrdiff_t>(kept));
  return {reason_chars_.data(), kept + suffix.size()};
}

bool PackedInputDecoder::break_off(std::string_view reason) {
  if (state_ == State::kText) {
    fail_dump_input(run_, *input_, with_unchecked_lines(*input_, reason, reason_chars_));
  } else {
    // A member it cuts keeps what came; the bundle, or an input that never said what it is, fails.
    if (input_) cut_dump_input(run_, *input_);
    fail_bundle(run_, InputName{file_, {}, false}, with_unchecked_members(reason));
  }
  input_.reset();
  state_ = State::kEnded;
  return false;
}
