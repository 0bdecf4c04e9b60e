/*
 * Tests the event protocol at both ends: a PackedInputDecoder handed events directly, and an
 * EventReader that turns a pipe's bytes into events. The decoder tests pass a list of events to
 * take(), let the decoder go out of scope, then compare the status from finish_dump and the text
 * written by the run. The reader test fills a real pipe before the first next(), in one thread, so
 * the pipe's capacity and the moment its write end closes decide whether a read returns or blocks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dump.h"
#include "dump_model.h"
#include "event_pipe.h"
#include "packed_input.h"
#include "worked_examples.h"

namespace {

using enum PackedEvent;

// The bytes mean different things by event: a member's name for kMember, content for kData, and
// for kEnd the reason of a failure, empty when there was none.
struct Sent {
  PackedEvent event;
  std::string bytes;
};

struct Case {
  const char* what;
  std::vector<Sent> sent;
  std::string summary;
  ExitStatus status;
};

// The line feed completes the line. Bytes without one, such as "half" below, are not in the
// expected counts when the order breaks.
const std::string kLine = kAgentLogLine + "\n";
constexpr const char* kCounted = ": 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long";
const std::string kOutOfOrder = "error: the reading process sent events out of order";

// Events in any order either decode as the reader's protocol says, or fail the input with what
// came before it kept.
TEST(PackedInputDecoder, TakesEventsInTheirOrderOnly) {
  // Where the error lands depends on the input's form. Text has one summary, so the error follows
  // its counts after "; ". In a bundle the open member keeps its own counts and the error gets a
  // separate line for "in" itself.
  const std::vector<Case> cases = {
      {"text", {{kText, ""}, {kData, kLine}, {kEnd, ""}}, std::string("in") + kCounted + "\n", kExitSuccess},
      {"members",
       {{kMember, "a"},
        {kData, kLine},
        {kMemberEnd, ""},
        {kMember, "b"},
        {kData, kLine},
        {kMemberEnd, ""},
        {kEnd, ""}},
       std::string("in:a") + kCounted + "\nin:b" + kCounted + "\n",
       kExitSuccess},
      {"an empty bundle", {{kEnd, ""}}, "", kExitSuccess},
      {"data first", {{kData, kLine}, {kEnd, ""}}, "in: " + kOutOfOrder + "\n", kExitInputError},
      {"a member within text",
       {{kText, ""}, {kData, kLine}, {kMember, "a"}},
       std::string("in") + kCounted + "; " + kOutOfOrder + "\n",
       kExitInputError},
      {"a second member before the first ended",
       {{kMember, "a"},
        {kData, kLine + "half"},
        {kMember, "b"},
        {kData, "rest of the half\n"},
        {kMemberEnd, ""}},
       std::string("in:a") + kCounted + "\nin: " + kOutOfOrder + "\n",
       kExitInputError},
      {"an end without a reason within a member",
       {{kMember, "a"}, {kData, kLine}, {kEnd, ""}},
       std::string("in:a") + kCounted + "\nin: " + kOutOfOrder + "\n",
       kExitInputError},
      {"a member's end in text",
       {{kText, ""}, {kMemberEnd, ""}},
       "in: 0 lines, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long; " + kOutOfOrder + "\n",
       kExitInputError},
      {"a member's end between members",
       {{kMember, "a"}, {kMemberEnd, ""}, {kMemberEnd, ""}},
       "in:a: 0 lines, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long\nin: " + kOutOfOrder + "\n",
       kExitInputError},
      {"text twice",
       {{kText, ""}, {kText, ""}},
       "in: 0 lines, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long; " + kOutOfOrder + "\n",
       kExitInputError},
      {"events after the end",
       {{kText, ""}, {kEnd, ""}, {kText, ""}, {kData, kLine}, {kEnd, "late"}},
       "in: 0 lines, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n",
       kExitSuccess},
      {"a reason that would drive the terminal",
       {{kText, ""}, {kEnd, "bad\x1b[31m\\\n"}},
       "in: 0 lines, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long; error: "
       "bad\\\\033[31m\\\\134\\\\012\n",
       kExitInputError},
  };
  for (const Case& c : cases) {
    StringDumpRun dump_run(ReportFormat::kText, true);
    dump_run.run.tell_failures = false;
    {
      PackedInputDecoder decoder(dump_run.run, "in");
      // Every event is passed on, even after a failure or the end, so the cases also show that
      // later ones change nothing: a late kEnd with a reason leaves the status at success.
      for (const Sent& sent : c.sent) decoder.take(sent.event, sent.bytes);
    }
    // Only one input's worth here: no totals.
    dump_run.run.inputs_finished = std::min<std::uint64_t>(dump_run.run.inputs_finished, 1);
    EXPECT_EQ(finish_dump(dump_run.run), c.status) << c.what;
    EXPECT_EQ(counts_only(dump_run.written()), c.summary) << c.what;
  }
}

// A reason is kept to 512 bytes as it is shown, an escape whole or not at all.
TEST(PackedInputDecoder, KeepsAReasonToALinesLength) {
  // The limit counts an escape as four bytes, before JSON doubles its backslash. 508 + 4 = 512
  // still fits; 509 + 4 = 513 does not, so the escape is dropped whole and 509 bytes remain.
  const struct {
    std::string reason;
    std::string shown;
  } cases[] = {
      {std::string(600, 'x'), std::string(512, 'x')},
      {std::string(508, 'x') + "\x1b", std::string(508, 'x') + "\\\\033"},
      {std::string(509, 'x') + "\x1b", std::string(509, 'x')},
  };
  for (const auto& c : cases) {
    StringDumpRun dump_run(ReportFormat::kJson, true);
    dump_run.run.tell_failures = false;
    {
      PackedInputDecoder decoder(dump_run.run, "in");
      decoder.take(kText, "");
      decoder.take(kEnd, c.reason);
    }
    EXPECT_EQ(finish_dump(dump_run.run), kExitInputError);
    const std::string out = dump_run.written();
    EXPECT_TRUE(out.ends_with(",\"error\":\"" + c.shown + "\"}\n")) << out;
  }
}

// The pipe's bytes as events: a header that is no event is told at once, without waiting for
// bytes it says would follow.
TEST(EventReader, TellsBytesThatAreNoEvent) {
  struct Piped {
    const char* what;
    std::string bytes;
    EventReader::Next first;
  };
  // An event is a kind byte, a four-byte length with the least significant byte first, then the
  // content. 00 00 04 00 is 262144, the longest allowed; 01 00 04 00 is one more. The explicit
  // sizes keep the zero bytes, and "abc" is a separate literal because its letters would otherwise
  // extend the hex escape.
  const std::vector<Piped> cases = {
      {"an event",
       std::string("\x02\x03\x00\x00\x00"
                   "abc",
                   8),
       EventReader::Next::kEvent},
      {"an unknown kind", std::string("\x07\x00\x00\x00\x00", 5), EventReader::Next::kMalformed},
      {"more bytes than an event holds", std::string("\x02\x01\x00\x04\x00", 5),
       EventReader::Next::kMalformed},
      {"the most bytes an event holds",
       std::string("\x02\x00\x00\x04\x00", 5) + std::string(kLongestEventBytes, 'x'),
       EventReader::Next::kEvent},
      {"a header cut short", std::string("\x02\x01\x00", 3), EventReader::Next::kEnded},
      {"bytes cut short",
       std::string("\x02\x03\x00\x00\x00"
                   "ab",
                   7),
       EventReader::Next::kEnded},
      {"nothing", "", EventReader::Next::kEnded},
  };
  for (const Piped& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The longest case writes over 262144 bytes before anything reads, which would block on a pipe
    // of Linux's usual 64 KiB.
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    // The write end stays open for a malformed header: it must be told without an end.
    ASSERT_EQ(write(ends[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    if (c.first != EventReader::Next::kMalformed) close(ends[1]);
    EventReader reader(ends[0]);
    // Starts as a kind no case expects, so kData below must come from the reader.
    PackedEvent event = kEnd;
    std::string_view bytes;
    EXPECT_EQ(reader.next(event, bytes), c.first) << c.what;
    if (c.first == EventReader::Next::kEvent) {
      EXPECT_EQ(event, kData);
      EXPECT_EQ(bytes, c.bytes.substr(5)) << c.what;
    } else {
      // Nothing more is read once the pipe has failed.
      EXPECT_EQ(reader.next(event, bytes), EventReader::Next::kEnded) << c.what;
    }
    // The other cases closed this end before reading; closing it twice could hit a reused
    // descriptor.
    if (c.first == EventReader::Next::kMalformed) close(ends[1]);
    close(ends[0]);
  }
}

}  // namespace
