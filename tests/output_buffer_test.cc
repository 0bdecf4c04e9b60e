#include "output_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

namespace {

struct Sink final : OutputSink {
  Sink() = default;
  explicit Sink(bool failing) : fails(failing) {}
  std::string taken;
  bool fails = false;
  bool write(std::string_view text) override {
    if (fails) {
      errno = EPIPE;
      return false;
    }
    taken.append(text);
    return true;
  }
};

// With a sink nothing is lost, whatever the sizes; without one, what does not fit is an error.
TEST(OutputBuffer, KeepsOrHandsOnEveryTextOrSaysItCouldNot) {
  const struct {
    bool has_sink;
    bool sink_fails;
    std::size_t piece;  // appended ten times to a buffer of 8
    std::string out;    // what the buffer and its sink hold together
    int error;
  } cases[] = {
      {true, false, 3, std::string(30, 'a'), 0},
      {true, false, 8, std::string(80, 'a'), 0},
      {true, false, 20, std::string(200, 'a'), 0},  // longer than the buffer: straight to the sink
      {false, false, 0, "", 0},
      {false, false, 3, std::string(6, 'a'), EOVERFLOW},
      {true, true, 3, "", EPIPE},
  };
  for (const auto& c : cases) {
    std::array<char, 8> storage{};
    Sink sink(c.sink_fails);
    OutputBuffer out(storage, c.has_sink ? &sink : nullptr);
    for (int i = 0; i < 10; ++i) out.append(std::string(c.piece, 'a'));
    out.flush();
    EXPECT_EQ(sink.taken + std::string(out.view()), c.out) << c.piece;
    EXPECT_EQ(out.error(), c.error) << c.piece;
  }
}

// A text longer than the whole buffer goes to the sink after what the buffer held before it.
TEST(OutputBuffer, ALongTextComesAfterWhatWasBuffered) {
  std::array<char, 8> storage{};
  Sink sink;
  OutputBuffer out(storage, &sink);
  out.append("abc");
  out.append("0123456789ABCDEF");
  out.append("xyz");
  out.flush();
  EXPECT_EQ(sink.taken, "abc0123456789ABCDEFxyz");

  // Written through, a text of any size comes after what was buffered, and a failure stays.
  out.append("kept");
  EXPECT_TRUE(out.write_through("ab"));
  EXPECT_EQ(sink.taken, "abc0123456789ABCDEFxyzkeptab");
  EXPECT_TRUE(out.empty());
  Sink failing(true);
  OutputBuffer failed(storage, &failing);
  EXPECT_FALSE(failed.write_through("ab"));
  EXPECT_EQ(failed.error(), EPIPE);
  OutputBuffer failed_first(storage, &failing);
  failed_first.append("kept");
  EXPECT_FALSE(failed_first.write_through("ab"));  // what was kept failed: the text is not written
  OutputBuffer unsunk(storage);
  EXPECT_FALSE(unsunk.write_through("ab"));
  EXPECT_EQ(unsunk.error(), EOVERFLOW);
}

TEST(OutputBuffer, ReservesRoomInOnePieceAndCommitsWhatWasWritten) {
  std::array<char, 8> storage{};
  Sink sink;
  OutputBuffer out(storage, &sink);
  out.append("abcde");
  TextCursor cursor{out.reserve(6)};  // does not fit after "abcde": the buffer is flushed first
  cursor.put("fgh");
  out.commit(cursor.at);
  EXPECT_EQ(sink.taken, "abcde");
  EXPECT_EQ(out.view(), "fgh");

  std::array<char, 8> small{};
  OutputBuffer alone(small);
  alone.append("abcde");
  alone.reserve(6);
  EXPECT_EQ(alone.error(), EOVERFLOW) << "without a sink there is no room to make";
}

// A printer that wrote past its reservation would have overwritten memory: the run stops.
TEST(OutputBufferDeathTest, WritingPastTheReservationStops) {
  std::array<char, 16> storage{};
  OutputBuffer out(storage);
  char* at = out.reserve(4);
  EXPECT_DEATH(out.commit(at + 5), "");
}

TEST(TextCursor, PutsDecimalsAsPrintfDoes) {
  for (const std::int64_t value : {0L,          7L,          -7L,          10L,          99L,
                                   100L,        999L,        1000L,        9999L,        10000L,
                                   -10000L,     99999999L,   100000000L,   1234567890L,  -2147483648L,
                                   4294967295L, 4294967296L, -4294967296L, 10000000000L, 123456789012345L,
                                   INT64_MIN,   INT64_MAX}) {
    char text[32] = {};
    TextCursor cursor{text};
    cursor.put_decimal(value);
    EXPECT_EQ(std::string(text, cursor.at), std::to_string(value));
  }
}

}  // namespace
