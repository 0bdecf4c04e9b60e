#include "decompress.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "packed_fixtures.h"
#include "packing.h"

namespace {

using namespace std::string_literals;

constexpr Compression kEveryCompression[] = {Compression::kGzip,  Compression::kXz,   Compression::kZstd,
                                             Compression::kBzip2, Compression::kLzip, Compression::kLzma};

// Gives its bytes `piece` at a time, then the end or `error`. A live source has more to come:
// once its bytes are out it may wait, and it counts the pulls that would wait.
class PieceSource final : public ByteSource {
 public:
  explicit PieceSource(std::string_view bytes, std::size_t piece = 1 << 16, std::string_view error = {},
                       bool live = false)
      : bytes_(bytes), piece_(piece), error_(error), live_(live) {}
  Pulled pull(std::span<char> into) override {
    if (at_ == bytes_.size()) {
      if (live_) ++waiting_pulls_;
      return {0, error_};
    }
    const std::size_t size = std::min({piece_, into.size(), bytes_.size() - at_});
    std::memcpy(into.data(), bytes_.data() + at_, size);
    at_ += size;
    return {size, {}};
  }
  bool may_wait() override { return live_ && at_ == bytes_.size(); }
  void arrive(std::string_view more, bool live) {
    bytes_ += more;
    live_ = live;
  }
  int waiting_pulls() const { return waiting_pulls_; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  std::size_t piece_;
  std::string_view error_;
  bool live_;
  int waiting_pulls_ = 0;
};

struct Decoded {
  std::string text;
  std::string error;
  bool operator==(const Decoded&) const = default;
};

void PrintTo(const Decoded& decoded, std::ostream* out) {
  *out << decoded.text.size() << " bytes \"" << decoded.text.substr(0, 40) << "\", error \"" << decoded.error
       << "\"";
}

// Everything pulled from `source`, `room` bytes at most at a time; its end or error is checked
// to come again on every pull after.
Decoded drain(ByteSource& source, std::size_t room = 4096) {
  Decoded decoded;
  std::string buffer(room, '\0');
  for (Pulled pulled; (pulled = source.pull(buffer)).size != 0;) decoded.text.append(buffer, 0, pulled.size);
  decoded.error = source.pull(buffer).error;
  for (int again = 0; again < 2; ++again) {
    const Pulled pulled = source.pull(buffer);
    EXPECT_EQ(pulled.size, 0u);
    EXPECT_EQ(pulled.error, decoded.error);
  }
  return decoded;
}

Decoded decompressed(std::string_view bytes, Compression compression, std::size_t piece = 1 << 16,
                     std::size_t room = 4096, GzipInflater inflater = GzipInflater::kIsal) {
  PieceSource source(bytes, piece);
  Decompressor decompressor(source, compression, inflater);
  return drain(decompressor, room);
}

// Lines unlike one another: `lines` of them make several blocks in every format.
std::string sample_text(int lines = 20000) {
  std::string text;
  unsigned state = 12345;
  for (int line = 0; line < lines; ++line) {
    state = state * 1103515245 + 12345;
    text += "line " + std::to_string(line) + " value " + std::to_string(state >> 8) + "\n";
  }
  return text;
}

std::string name_of(Compression compression) {
  return std::string(compression_name(compression));
}

std::string little_endian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

std::string with_byte(std::string bytes, std::size_t at, char byte) {
  bytes[at] = byte;
  return bytes;
}

std::string with_flipped_byte(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  return bytes;
}

// A zstd skippable frame, as pzstd writes before its frames.
std::string skippable_frame(std::string_view content) {
  return "\x50\x2a\x4d\x18"s + little_endian(content.size(), 4) + std::string(content);
}

// A tar header block whose checksum is the sum of its bytes, signed or not, plus `off_by`,
// written in `digits` octal digits: six and a terminator, as usual, or all eight.
std::string tar_header(bool signed_sum, int off_by = 0, int digits = 6, std::string_view mode = "0000644",
                       std::string_view type = {"0", 1}) {
  std::string block(512, '\0');
  const auto put = [&block](std::size_t at, std::string_view field) {
    block.replace(at, field.size(), field);
  };
  put(0, "caf\xc3\xa9.log");  // bytes past 0x7f: the two sums differ
  put(100, mode);
  put(148, "        ");
  put(156, type);
  put(257, "ustar");
  int sum = off_by;
  for (const char c : block) sum += signed_sum ? static_cast<signed char>(c) : static_cast<unsigned char>(c);
  std::array<char, 10> checksum{};
  std::snprintf(checksum.data(), checksum.size(), "%0*o", digits, static_cast<unsigned>(sum));
  put(148, std::string_view(checksum.data(), static_cast<std::size_t>(digits) + 1).substr(0, 8));
  return block;
}

// A .lzma header: properties 0x5D, then a dictionary size and a data size.
std::string lzma_header(std::uint32_t dictionary_size, std::uint64_t data_size) {
  return "\x5d"s + little_endian(dictionary_size, 4) + little_endian(data_size, 8);
}

TEST(Packing, TheHeadTellsHowAStreamIsPacked) {
  const std::string tar = bundle_with(Bundle::kTar, {{"a.log", "x\n"}});
  const std::string zip = bundle_with(Bundle::kZip, {{"a.log", "x\n"}});
  const std::string unknown_size(8, '\xff');
  const struct {
    std::string head;
    Compression compression;
    Bundle bundle = Bundle::kNone;
  } cases[] = {
      {gzip_of("x"), Compression::kGzip},
      {"\x1f\x8b", Compression::kGzip},
      {"\x1f\x8a", Compression::kNone},
      {xz_of("x"), Compression::kXz},
      {xz_of("x").substr(0, 5), Compression::kNone},
      {zstd_of("x"), Compression::kZstd},
      {"\x28\xb5\x2f", Compression::kNone},
      {skippable_frame("pzstd") + zstd_of("x"), Compression::kZstd},
      {skippable_frame("") + skippable_frame("meta") + zstd_of("x"), Compression::kZstd},
      // lz4 writes skippable frames too: the frame after them tells. Until one is seen, zstd.
      {lz4_after_skippable_frame("x\n"), Compression::kNone},
      {skippable_frame("x") + "\x28\xb5", Compression::kZstd},
      {skippable_frame("meta"), Compression::kZstd},
      {"\x5f\x2a\x4d\x18", Compression::kZstd},
      {"\x4f\x2a\x4d\x18", Compression::kNone},
      {"\x60\x2a\x4d\x18", Compression::kNone},
      {bzip2_of("x"), Compression::kBzip2},
      {bzip2_of(""), Compression::kBzip2},  // an empty stream's end-of-stream magic
      {"BZh9" + bzip2_of("x").substr(4, 6), Compression::kBzip2},
      {"BZh0" + bzip2_of("x").substr(4), Compression::kNone},
      {"BZh:" + bzip2_of("x").substr(4), Compression::kNone},
      {"BZh91AY&SX", Compression::kNone},
      {"BZh91AY&S", Compression::kNone},
      {lzip_of("x"), Compression::kLzip},
      {"LZIP\x01", Compression::kLzip},
      {lzip_version_0_of("x"), Compression::kLzip},
      {"LZIP\x02", Compression::kLzip},  // unknown to the decoder, which says so
      {"LZIP\x1f", Compression::kLzip},
      {"LZIP", Compression::kNone},
      {"LZIP is what we use\n", Compression::kNone},
      {"LZIP\nlog\n", Compression::kNone},
      {"LZIP\x1b[0m\n", Compression::kNone},
      {lzma_of("x"), Compression::kLzma},
      {lzma_header(4096, 0), Compression::kLzma},
      {lzma_header(6144, 0), Compression::kLzma},  // 2^12 + 2^11
      {lzma_header(1u << 31, 0), Compression::kLzma},
      {lzma_header(3u << 30, 0), Compression::kLzma},
      {lzma_header(UINT32_MAX, (std::uint64_t{1} << 38) - 1), Compression::kLzma},
      {"\xe0" + lzma_header(1 << 20, 0).substr(1), Compression::kLzma},  // 224: the largest properties
      {"\xe1" + lzma_header(1 << 20, 0).substr(1), Compression::kNone},
      {lzma_header(2048, 0), Compression::kNone},  // below 4 KiB
      {lzma_header(5 << 12, 0), Compression::kNone},
      {lzma_header(7 << 12, 0), Compression::kNone},
      {lzma_header(1 << 20, std::uint64_t{1} << 38), Compression::kNone},
      {lzma_header(1 << 20, std::uint64_t{1} << 61), Compression::kNone},
      {lzma_header(1 << 20, 0).substr(0, 12), Compression::kNone},
      {"\x5d" + std::string(12, '\0'), Compression::kNone},  // a letter and a hole, in a log file
      {"A" + std::string(20, '\0'), Compression::kNone},
      {"]" + std::string(4, '\xff') + unknown_size, Compression::kLzma},
      {"]" + std::string(4, '\xff') + unknown_size.substr(1) + "\x7f", Compression::kNone},
      {"]\0\0\x10\0 log line\n"s, Compression::kNone},
      {tar, Compression::kNone, Bundle::kTar},
      {tar_header(false), Compression::kNone, Bundle::kTar},
      {tar_header(true), Compression::kNone, Bundle::kTar},
      {tar_header(false, 0, 8), Compression::kNone, Bundle::kTar},
      {with_byte(tar_header(false), 154, 'x'), Compression::kNone},  // digits, then no terminator
      {tar_header(false, 1), Compression::kNone},
      {tar_header(true, -1), Compression::kNone},
      // What libarchive refuses however it sums: a mode that starts with no digit, a type that
      // is neither a digit nor a letter; as text sums right now and then.
      {tar_header(false, 0, 6, "x000644"), Compression::kNone},
      {tar_header(false, 0, 6, " 000644"), Compression::kNone, Bundle::kTar},
      {tar_header(false, 0, 6,
                  "\xff"
                  "00644"),
       Compression::kNone, Bundle::kTar},  // base 256
      {tar_header(false, 0, 6, "8000644"), Compression::kNone},
      {tar_header(false, 0, 6, "0000644", "-"), Compression::kNone},
      {tar_header(false, 0, 6, "0000644", {"\0", 1}), Compression::kNone, Bundle::kTar},
      {tar_header(false, 0, 6, "0000644", "x"), Compression::kNone, Bundle::kTar},
      {tar_header(false, 0, 6, "0000644", "Z"), Compression::kNone, Bundle::kTar},
      {log_summing_to_zero("x"), Compression::kNone},  // a checksum field without a digit
      {tar.substr(0, 511), Compression::kNone},
      {std::string(512, '\0'), Compression::kNone},  // an end-of-archive block is no header
      {zip, Compression::kNone, Bundle::kZip},
      {"PK\x05\x06"s + std::string(18, '\0'), Compression::kNone, Bundle::kZip},  // an empty zip
      {"PK\x03\x05", Compression::kNone},
      {"Agent Log = 00 01\n", Compression::kNone},
      {"", Compression::kNone},
  };
  for (const auto& c : cases) {
    const Packing packing = packing_of(c.head);
    EXPECT_EQ(packing.compression, c.compression) << testing::PrintToString(c.head.substr(0, 16));
    EXPECT_EQ(packing.bundle, c.bundle) << testing::PrintToString(c.head.substr(0, 16));
  }
}

TEST(Packing, TextNeverPassesForLzma) {
  // Any first byte, then text or zero bytes: a dictionary size of 4 KiB or more has a zero low
  // byte, unless all its bytes are 0xFF, and a data size has zero or 0xFF top bytes.
  for (int first = 0; first < 256; ++first) {
    for (const std::string& rest :
         {"og line 12 and more"s, std::string(12, '\0'), "\n\n\n\n\n\n\n\n\n\n\n\n"s}) {
      const std::string head = static_cast<char>(first) + rest;
      EXPECT_EQ(packing_of(head).compression, Compression::kNone) << first << testing::PrintToString(rest);
    }
  }
}

TEST(Packing, CompressionNames) {
  const std::pair<Compression, std::string_view> names[] = {
      {Compression::kGzip, "gzip"},   {Compression::kXz, "xz"},     {Compression::kZstd, "zstd"},
      {Compression::kBzip2, "bzip2"}, {Compression::kLzip, "lzip"}, {Compression::kLzma, "lzma"}};
  for (const auto& [compression, name] : names) EXPECT_EQ(compression_name(compression), name);
}

TEST(ReadHead, StopsEarlyOnlyWhenItMustOrWhenTheSourceMayWaitOnText) {
  const std::string long_text = std::string(300, 'x') + "\n" + std::string(600, 'y');
  const std::string gzip = gzip_of("x\n");
  const std::string lzma = lzma_header(1 << 16, '\n');
  const struct {
    std::string bytes;
    std::size_t piece;
    bool live;
    std::string head;
    int waiting_pulls;  // 1: read_head would wait for more
  } cases[] = {
      // Text with a line feed, from a source that may wait: given at once.
      {"a line\n", 4, true, "a line\n", 0},
      {"\n\n", 1, true, "\n\n", 0},
      // Only when it may wait: bytes that are there are read on.
      {"line one\nline two\n", 9, true, "line one\nline two\n", 0},
      // From a file: read on to the room's end, or to the stream's.
      {"a line\nmore\n", 4, false, "a line\nmore\n", 0},
      {long_text, 4096, false, long_text.substr(0, 512), 0},
      // No line feed yet, or bytes that may still start a packing: the next are awaited.
      {"a line", 4, true, "a line", 1},
      {"\x1f", 1, true, "\x1f", 1},
      {"\n", 1, true, "\n", 1},  // a .lzma header's first byte, for all it shows
      {lzma.substr(0, 6), 6, true, lzma.substr(0, 6), 1},
      {"PK\x03\x04\n", 8, true, "PK\x03\x04\n", 1},
      // A compression's magic bytes are enough, whatever the source.
      {gzip, 1, true, gzip.substr(0, 2), 0},
      {"BZh91AY&SY and on", 5, false, "BZh91AY&SY", 0},
      {lzma + "rest", 13, false, lzma, 0},
      // Skippable frames, then a zstd frame's magic; then lz4's, which is read on as text.
      {skippable_frame("pzstd") + zstd_of("x"), 1, true, skippable_frame("pzstd") + "\x28\xb5\x2f\xfd", 0},
      {lz4_after_skippable_frame("x\n"), 1, true, lz4_after_skippable_frame("x\n"), 0},
  };
  for (const auto& c : cases) {
    PieceSource source(c.bytes, c.piece, {}, c.live);
    std::array<char, kHeadSize> room{};
    const Head head = read_head(source, room);
    EXPECT_EQ(std::string(room.data(), head.size), c.head) << testing::PrintToString(c.bytes.substr(0, 20));
    EXPECT_EQ(head.error, "");
    EXPECT_EQ(source.waiting_pulls(), c.waiting_pulls) << testing::PrintToString(c.bytes.substr(0, 20));
  }
  PieceSource broken("ab", 1, "Input/output error");
  std::array<char, kHeadSize> room{};
  const Head head = read_head(broken, room);
  EXPECT_EQ(std::string(room.data(), head.size), "ab");
  EXPECT_EQ(head.error, "Input/output error");
}

struct Case {
  std::string name;
  Compression compression;
  std::string bytes;
  std::string text;
};

// Streams whole, concatenated, padded with zero bytes, empty, and zstd's skippable frames.
std::vector<Case> whole_cases(const std::string& text) {
  std::vector<Case> cases;
  for (const Compression compression : kEveryCompression) {
    const std::string name = name_of(compression);
    const std::string whole = compressed(compression, text);
    const std::string tail = compressed(compression, "tail\n");
    cases.push_back({name, compression, whole, text});
    cases.push_back({name + " concatenated", compression, whole + tail + tail, text + "tail\ntail\n"});
    cases.push_back({name + " empty", compression, compressed(compression, ""), ""});
    cases.push_back({name + " empty first", compression, compressed(compression, "") + tail, "tail\n"});
    for (const std::size_t padding : {1, 3, 4, 700}) {
      const std::string zeros(padding, '\0');
      cases.push_back({name + " padded", compression, whole + zeros, text});
      cases.push_back({name + " padded between", compression, tail + zeros + whole + zeros, "tail\n" + text});
    }
  }
  const std::string zstd = zstd_of(text);
  cases.push_back({"zstd skippable first", Compression::kZstd, skippable_frame("pzstd") + zstd, text});
  cases.push_back({"zstd skippable last", Compression::kZstd, zstd + skippable_frame("seek table"), text});
  cases.push_back({"zstd skippable between", Compression::kZstd,
                   zstd + skippable_frame("") + skippable_frame("x") + zstd_of("tail\n"), text + "tail\n"});
  return cases;
}

TEST(Decompressor, StreamsFollowingOneAnotherAreOneInPullsOfEverySize) {
  const std::string text = sample_text(5000);
  const std::pair<std::size_t, std::size_t> pieces_and_rooms[] = {{1, 65536}, {2, 65536},    {3, 65536},
                                                                  {7, 65536}, {4096, 65536}, {4096, 1}};
  for (const Case& c : whole_cases(text)) {
    for (const auto& [piece, room] : pieces_and_rooms) {
      EXPECT_EQ(decompressed(c.bytes, c.compression, piece, room), (Decoded{c.text, ""}))
          << c.name << " in pieces of " << piece << " into rooms of " << room;
    }
  }
}

TEST(Decompressor, BytesAfterAStreamThatStartNoOtherAreRefused) {
  for (const Compression compression : kEveryCompression) {
    const std::string stream = compressed(compression, "x\n");
    const Decoded refused{"x\n", "trailing bytes after the " + name_of(compression) + " data"};
    const Compression other = compression == Compression::kGzip ? Compression::kXz : Compression::kGzip;
    for (const std::string& trailing : {"junk"s, std::string(3, '\0') + "junk", compressed(other, "y\n"),
                                        stream.substr(0, 1), std::string(600, 'j')}) {
      for (const std::size_t piece : {1, 4096}) {
        EXPECT_EQ(decompressed(stream + trailing, compression, piece), refused)
            << name_of(compression) << " + " << testing::PrintToString(trailing.substr(0, 8))
            << " in pieces of " << piece;
      }
    }
  }
  // From a live source: once a head's worth has come, without waiting for more.
  PieceSource live(gzip_of("x\n") + std::string(kHeadSize, 'j'), 1 << 16, {}, true);
  Decompressor decompressor(live, Compression::kGzip);
  EXPECT_EQ(drain(decompressor), (Decoded{"x\n", "trailing bytes after the gzip data"}));
  EXPECT_EQ(live.waiting_pulls(), 0);
}

// Bytes to cut from a stream's end that hold none of its text: a trailer, a checksum, an index.
struct TrailerCut {
  Compression compression;
  std::size_t bytes;
};

TEST(Decompressor, ACutStreamGivesAllItsTextThenUnexpectedEnd) {
  const std::string text = sample_text();
  const TrailerCut trailers[] = {
      {Compression::kGzip, 1},  {Compression::kGzip, 8}, {Compression::kXz, 1},    {Compression::kXz, 12},
      {Compression::kZstd, 1},  {Compression::kZstd, 4}, {Compression::kBzip2, 1}, {Compression::kLzip, 1},
      {Compression::kLzip, 20}, {Compression::kLzma, 1},
  };
  for (const TrailerCut& cut : trailers) {
    const std::string stream = compressed(cut.compression, text);
    const std::string name = name_of(cut.compression);
    for (const std::size_t room : {1, 4096}) {
      EXPECT_EQ(decompressed(stream.substr(0, stream.size() - cut.bytes), cut.compression, 4096, room),
                (Decoded{text, "unexpected end of " + name + " data"}))
          << name << " without its last " << cut.bytes << " bytes, into rooms of " << room;
    }
  }
  // Cut within the data: a part of the text, all of which is the text's start.
  for (const Compression compression : kEveryCompression) {
    const std::string stream = compressed(compression, text);
    const std::string name = name_of(compression);
    for (const std::size_t size : {std::size_t{2}, stream.size() / 2, stream.size() * 3 / 4}) {
      for (const std::size_t piece : {1, 4096}) {
        const Decoded decoded = decompressed(stream.substr(0, size), compression, piece);
        EXPECT_EQ(decoded.error, "unexpected end of " + name + " data") << name << " cut to " << size;
        EXPECT_TRUE(text.starts_with(decoded.text)) << name << " cut to " << size;
        if (size > 2) {
          EXPECT_GT(decoded.text.size(), text.size() / 4) << name << " cut to " << size;
        }
      }
    }
    // And a next stream cut short.
    EXPECT_EQ(decompressed(stream + stream.substr(0, stream.size() / 2), compression).error,
              "unexpected end of " + name + " data")
        << name;
  }
}

TEST(Decompressor, DamageComesAfterTheTextBeforeItInTheLibrarysWords) {
  const std::string text = sample_text();
  const std::string gzip = gzip_of(text);
  const std::string zstd = zstd_of(text);
  const std::string lzip = lzip_of(text);
  const std::string xz = xz_of(text);
  const struct {
    std::string damage;
    Compression compression;
    std::string bytes;
    Decoded decoded;
  } cases[] = {
      {"CRC",
       Compression::kGzip,
       with_flipped_byte(gzip, gzip.size() - 8),
       {text, "corrupt gzip data (incorrect data check)"}},
      {"length",
       Compression::kGzip,
       with_flipped_byte(gzip, gzip.size() - 1),
       {text, "corrupt gzip data (incorrect length check)"}},
      {"method",
       Compression::kGzip,
       with_byte(gzip, 2, 7),
       {"", "corrupt gzip data (unknown compression method)"}},
      {"magic",
       Compression::kBzip2,
       "BZx9" + bzip2_of(text).substr(4),
       {"", "corrupt bzip2 data (bad magic number)"}},
      {"checksum",
       Compression::kZstd,
       with_flipped_byte(zstd, zstd.size() - 1),
       {text, "corrupt zstd data (Restored data doesn't match checksum)"}},
      {"index CRC", Compression::kXz, with_flipped_byte(xz, xz.size() - 13), {text, "corrupt xz data"}},
      {"CRC", Compression::kLzip, with_flipped_byte(lzip, lzip.size() - 20), {text, "corrupt lzip data"}},
      {"first byte, always 0",
       Compression::kLzma,
       with_byte(lzma_of(text), 13, 1),
       {"", "corrupt lzma data"}},
  };
  // Rooms of a byte, of less than a block, of more than one.
  for (const auto& c : cases) {
    for (const std::size_t room : {1, 4096, 1 << 20}) {
      EXPECT_EQ(decompressed(c.bytes, c.compression, 4096, room), c.decoded)
          << name_of(c.compression) << " with a damaged " << c.damage << ", into rooms of " << room;
    }
  }
  // Damage within the data: what came before it, then the damage.
  const std::string bzip2 = bzip2_of(text);
  EXPECT_EQ(decompressed(with_flipped_byte(bzip2, bzip2.size() / 2), Compression::kBzip2).error,
            "corrupt bzip2 data (data integrity error)");
  for (const Compression compression : kEveryCompression) {
    const std::string stream = compressed(compression, text);
    const Decoded decoded = decompressed(with_flipped_byte(stream, stream.size() / 2), compression);
    EXPECT_TRUE(decoded.error.starts_with("corrupt " + name_of(compression) + " data")) << decoded.error;
  }
}

// An xz stream whose block header states another dictionary size: the header decoded, changed
// and encoded again with its CRC32. The data, made with a small dictionary, reads the same.
std::string xz_with_dictionary(std::string_view text, std::uint32_t dictionary_size) {
  std::string xz = xz_of(text);
  auto* header = reinterpret_cast<std::uint8_t*>(xz.data() + 12);  // after the stream header
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.check = LZMA_CHECK_CRC64;
  block.filters = filters;
  block.header_size = lzma_block_header_size_decode(header[0]);
  if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) return {};
  static_cast<lzma_options_lzma*>(filters[0].options)->dict_size = dictionary_size;
  const bool encoded = lzma_block_header_encode(&block, header) == LZMA_OK;
  lzma_filters_free(filters, nullptr);
  return encoded ? xz : "";
}

// A zstd frame that states its window (no content size): log2 and eighths, in one byte.
std::string zstd_with_window(std::string_view text, std::uint8_t window_descriptor) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  std::string zstd(ZSTD_compressBound(text.size()), '\0');
  zstd.resize(ZSTD_compress2(context, zstd.data(), zstd.size(), text.data(), text.size()));
  ZSTD_freeCCtx(context);
  EXPECT_EQ(zstd[4] & 0x20, 0) << "a single segment has no window descriptor";
  return with_byte(zstd, 5, static_cast<char>(window_descriptor));
}

TEST(Decompressor, DictionariesAndWindowsUpTo128MiBAreAccepted) {
  constexpr std::uint32_t kMiB = 1 << 20;
  const std::string text = "x\n";
  const std::string lzip = lzip_of(text);
  const std::string lzma = lzma_of(text);
  const std::string refused = "too much memory (over 128 MiB) needed for ";
  const struct {
    Compression compression;
    std::string bytes;
    std::string error;
  } cases[] = {
      {Compression::kXz, xz_with_dictionary(text, 128 * kMiB), ""},
      {Compression::kXz, xz_with_dictionary(text, 192 * kMiB), refused + "xz data"},
      {Compression::kXz, xz_with_dictionary(text, 256 * kMiB), refused + "xz data"},
      {Compression::kLzip, with_byte(lzip, 5, 27), ""},
      {Compression::kLzip, with_byte(lzip, 5, '\xfc'), refused + "lzip data"},  // 2^28 - 7/16 of it: 144 MiB
      {Compression::kLzip, with_byte(lzip, 5, 28), refused + "lzip data"},
      {Compression::kLzma, lzma_header(128 * kMiB, UINT64_MAX) + lzma.substr(13), ""},
      {Compression::kLzma, lzma_header(128 * kMiB + 1, UINT64_MAX) + lzma.substr(13), refused + "lzma data"},
      {Compression::kZstd, zstd_with_window(text, 17 << 3), ""},  // 2^(10 + 17)
      {Compression::kZstd, zstd_with_window(text, 17 << 3 | 1), refused + "zstd data"},
      {Compression::kZstd, zstd_with_window(text, 18 << 3), refused + "zstd data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decompressed(c.bytes, c.compression), (Decoded{c.error.empty() ? text : "", c.error}))
        << name_of(c.compression) << " " << testing::PrintToString(c.bytes.substr(0, 16));
  }
}

TEST(Decompressor, UnsupportedOptionsAreNamed) {
  // A stream header's flags with a bit no version of xz has defined, and its CRC32 made right.
  std::string xz = xz_of("x\n");
  xz[7] = '\x10';
  const std::uint32_t crc = lzma_crc32(reinterpret_cast<const std::uint8_t*>(xz.data() + 6), 2, 0);
  xz.replace(8, 4, little_endian(crc, 4));
  EXPECT_EQ(decompressed(xz, Compression::kXz), (Decoded{"", "unsupported options in xz data"}));
}

// lzip's version 0, which lzip wrote before 1.4, is read; a version no decoder knows is named.
TEST(Decompressor, LzipVersionsBeyondOneAreNamed) {
  const std::string text = sample_text(2000);
  const std::string version_0 = lzip_version_0_of(text);
  const std::string version_2 = "LZIP\x02" + lzip_of("y\n").substr(5);
  const Decoded unknown{"", "unsupported options in lzip data (unknown version)"};
  EXPECT_EQ(decompressed(version_0, Compression::kLzip), (Decoded{text, ""}));
  EXPECT_EQ(decompressed(lzip_of("y\n") + version_0, Compression::kLzip), (Decoded{"y\n" + text, ""}));
  EXPECT_EQ(decompressed(version_2, Compression::kLzip), unknown);
  EXPECT_EQ(decompressed(version_0 + version_2, Compression::kLzip), (Decoded{text, unknown.error}));
}

TEST(Decompressor, AReadErrorPassesThroughAfterTheTextBeforeIt) {
  const std::string text = sample_text();
  for (const Compression compression : kEveryCompression) {
    const std::string stream = compressed(compression, text);
    PieceSource source(stream.substr(0, stream.size() / 2), 7, "Input/output error");
    Decompressor decompressor(source, compression);
    const Decoded decoded = drain(decompressor);
    EXPECT_EQ(decoded.error, "Input/output error") << name_of(compression);
    EXPECT_TRUE(text.starts_with(decoded.text)) << name_of(compression);
    EXPECT_GT(decoded.text.size(), text.size() / 4) << name_of(compression);
  }
}

// `first` as a whole stream, and the first byte of another with `second`; then the rest of it.
Flushed between_streams(Compression compression, std::string_view first, std::string_view second) {
  const std::string next = compressed(compression, second);
  return {compressed(compression, first) + next.substr(0, 1), next.substr(1)};
}

// A live log compressed on the fly: what its writer flushed comes out at once, and only then
// may the reader wait. (bzip2 cannot serve so: its flush keeps a block's last bits back.)
TEST(Decompressor, FlushedTextComesOutWithoutWaitingForMore) {
  const std::string first = "first line\n";
  const std::string second = "second line\n";
  struct LiveCase {
    Compression compression;
    Flushed parts;
  };
  std::vector<LiveCase> cases = {{Compression::kGzip, gzip_flushed(first, second)},
                                 {Compression::kXz, xz_flushed(first, second)},
                                 {Compression::kZstd, zstd_flushed(first, second)}};
  for (const Compression compression : kEveryCompression) {
    cases.push_back({compression, between_streams(compression, first, second)});
  }
  for (const LiveCase& c : cases) {
    const std::string name = name_of(c.compression) + " (" + std::to_string(c.parts.first.size()) + " bytes)";
    for (const std::size_t room : {3, 4096}) {
      PieceSource source(c.parts.first, 1 << 16, {}, true);
      Decompressor decompressor(source, c.compression);
      std::string text;
      std::string buffer(room, '\0');
      for (int pulls = 0; !decompressor.may_wait() && pulls < 100; ++pulls) {
        const Pulled pulled = decompressor.pull(buffer);
        ASSERT_NE(pulled.size, 0u) << name << " " << pulled.error;
        text.append(buffer, 0, pulled.size);
      }
      EXPECT_EQ(text, first) << name << " into rooms of " << room;
      EXPECT_EQ(source.waiting_pulls(), 0) << name << " into rooms of " << room;
      // The rest comes, and with it the end.
      source.arrive(c.parts.second, false);
      EXPECT_FALSE(decompressor.may_wait()) << name;
      EXPECT_EQ(drain(decompressor, room), (Decoded{second, ""})) << name;
      EXPECT_FALSE(decompressor.may_wait()) << name;
    }
  }
}

// A gzip member of three blocks, stored, fixed and dynamic (`text` split in three), with the
// header fields given: an extra field, a name, a comment, a header CRC.
struct GzipFields {
  std::string extra;
  std::string name;
  std::string comment;
  bool crc = false;
};

std::string gzip_member(std::string_view text, const GzipFields& fields = {}) {
  z_stream stream{};
  deflateInit2(&stream, 0, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  gz_header header{};
  std::string extra = fields.extra;
  std::string name = fields.name;
  std::string comment = fields.comment;
  header.extra = extra.empty() ? nullptr : reinterpret_cast<Bytef*>(extra.data());
  header.extra_len = static_cast<uInt>(extra.size());
  header.name = name.empty() ? nullptr : reinterpret_cast<Bytef*>(name.data());
  header.comment = comment.empty() ? nullptr : reinterpret_cast<Bytef*>(comment.data());
  header.hcrc = fields.crc ? 1 : 0;
  deflateSetHeader(&stream, &header);
  std::string out(deflateBound(&stream, text.size()) + 1024, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const std::size_t third = text.size() / 3;
  const struct {
    int level;
    int strategy;
    std::string_view part;
  } blocks[] = {{0, Z_DEFAULT_STRATEGY, text.substr(0, third)},
                {6, Z_FIXED, text.substr(third, third)},
                {6, Z_DEFAULT_STRATEGY, text.substr(2 * third)}};
  for (const auto& block : blocks) {
    deflateParams(&stream, block.level, block.strategy);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.part.data()));
    stream.avail_in = static_cast<uInt>(block.part.size());
    deflate(&stream, &block == &blocks[2] ? Z_FINISH : Z_BLOCK);
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A header of every shape is read to its last byte, whole or a byte at a time; a byte that no
// header holds is told where it stands.
TEST(GzipHeader, ReadsToTheDeflateDataOrTellsTheOddByte) {
  struct Shape {
    const char* what;
    GzipFields fields;
    std::size_t size;
  };
  const std::string long_extra = "\x41\x50\x2c\x01"s + std::string(300, 'e');
  const std::vector<Shape> shapes = {
      {"bare", {}, 10},
      {"extra", {"\x41\x50\x02\x00ok"s, "", "", false}, 10 + 2 + 6},
      {"extra of 304 bytes", {long_extra, "", "", false}, 10 + 2 + 304},
      {"name", {"", "a.log", "", false}, 10 + 6},
      {"comment", {"", "", "rotated", false}, 10 + 8},
      {"header CRC", {"", "", "", true}, 10 + 2},
      {"all", {"\x41\x50\x02\x00ok"s, "a.log", "rotated", true}, 10 + 8 + 6 + 8 + 2},
  };
  for (const Shape& shape : shapes) {
    const std::string member = gzip_member("x\n", shape.fields);
    std::size_t used = 0;
    GzipHeader whole;
    EXPECT_EQ(whole.read(member, used), GzipHeader::Read::kDone) << shape.what;
    EXPECT_EQ(used, shape.size) << shape.what;
    GzipHeader bytewise;
    std::size_t at = 0;
    GzipHeader::Read read = GzipHeader::Read::kGoing;
    while (read == GzipHeader::Read::kGoing && at < member.size()) {
      read = bytewise.read(std::string_view(member).substr(at, 1), used);
      at += used;
    }
    EXPECT_EQ(read, GzipHeader::Read::kDone) << shape.what;
    EXPECT_EQ(at, shape.size) << shape.what << ", a byte at a time";
  }
  const std::string member = gzip_member("x\n", {"", "a.log", "", true});
  const struct {
    const char* what;
    std::size_t at;
    char value;
  } odd[] = {{"first magic byte", 0, 0x1e},
             {"second magic byte", 1, 0x0b},
             {"method", 2, 7},
             {"reserved flag", 3, static_cast<char>(0x28)},
             {"header CRC", 17, 0}};
  for (const auto& c : odd) {
    std::string bytes = member;
    bytes[c.at] = bytes[c.at] == c.value ? static_cast<char>(c.value + 1) : c.value;
    std::size_t used = 0;
    GzipHeader header;
    EXPECT_EQ(header.read(bytes, used), GzipHeader::Read::kOdd) << c.what;
    EXPECT_EQ(used, c.at + 1) << c.what;
  }
}

// ISA-L against zlib: the same bytes out, then the same end, whole or damaged.
TEST(GzipInflaters, ISALGivesWhatZlibGivesWholeOrDamaged) {
  const std::string text = sample_text(60);
  const std::string member = gzip_member(text);
  const std::string tail = gzip_member("tail\n");
  const std::string empty = gzip_member("");
  const std::string extras = gzip_member(text, {"\x41\x50\x02\x00ok"s, "a.log", "rotated", true});
  const std::string zeros(5, '\0');
  struct GzipCase {
    std::string name;
    std::string bytes;
    std::string text;  // when whole
  };
  std::vector<GzipCase> cases = {
      {"one member", member, text},
      {"concatenated", member + tail + tail, text + "tail\ntail\n"},
      {"padded between and after", member + zeros + tail + zeros, text + "tail\n"},
      {"empty member", empty, ""},
      {"empty members around one", empty + tail + empty, "tail\n"},
      {"header extras", extras, text},
      {"name only", gzip_member("x\n", {"", "x.log", "", false}), "x\n"},
      {"comment and header CRC", gzip_member("x\n", {"", "", "note", true}), "x\n"},
      {"zlib's own level 6", gzip_of(text), text},
  };
  for (const GzipCase& c : cases) {
    for (const auto& [piece, room] : {std::pair<std::size_t, std::size_t>{1, 1}, {3, 7}, {4096, 4096}}) {
      const Decoded zlib = decompressed(c.bytes, Compression::kGzip, piece, room, GzipInflater::kZlib);
      EXPECT_EQ(zlib, (Decoded{c.text, ""})) << c.name;
      EXPECT_EQ(decompressed(c.bytes, Compression::kGzip, piece, room, GzipInflater::kIsal), zlib)
          << c.name << " in pieces of " << piece << " into rooms of " << room;
    }
  }
  // Damage anywhere: cut at every byte, and every byte changed, in two ways.
  std::vector<GzipCase> damaged;
  for (const std::string& stream : {extras, member + tail}) {
    for (std::size_t size = 0; size < stream.size(); ++size) {
      damaged.push_back({"cut to " + std::to_string(size), stream.substr(0, size), ""});
    }
    for (std::size_t at = 0; at < stream.size(); ++at) {
      for (const int mask : {0x01, 0x55}) {
        std::string bytes = stream;
        bytes[at] = static_cast<char>(bytes[at] ^ mask);
        damaged.push_back({"byte " + std::to_string(at) + " ^ " + std::to_string(mask), bytes, ""});
      }
    }
  }
  int differing = 0;
  for (const GzipCase& c : damaged) {
    for (const auto& [piece, room] :
         {std::pair<std::size_t, std::size_t>{1, 3}, {5, 64}, {64, 17}, {64, 256}, {4096, 4096}}) {
      const Decoded isal = decompressed(c.bytes, Compression::kGzip, piece, room, GzipInflater::kIsal);
      const Decoded zlib = decompressed(c.bytes, Compression::kGzip, piece, room, GzipInflater::kZlib);
      const std::string name =
          c.name + " in pieces of " + std::to_string(piece) + " into rooms of " + std::to_string(room);
      EXPECT_EQ(isal.error, zlib.error) << name;
      if (isal.text == zlib.text) continue;
      // Known: ISA-L takes code sets that zlib refuses as incomplete, and what it decodes with one
      // before it faults goes out when that came in an earlier call than the fault.
      EXPECT_TRUE(isal.text.starts_with(zlib.text)) << name;
      EXPECT_TRUE(zlib.error.ends_with(" set)")) << name << ": " << zlib.error;
      EXPECT_LT(piece, 64u) << name;
      ++differing;
    }
  }
  EXPECT_LE(differing, 16);
}

// A member too large to keep for zlib: damage is still found and named, and nothing comes out that
// zlib would not give.
TEST(GzipInflaters, AMemberPastWhatIsKeptStillEndsAtItsDamage) {
  std::string text;
  std::uint32_t state = 12345;
  while (text.size() < (std::size_t{13} << 20)) {
    state = state * 1103515245 + 12345;
    text += static_cast<char>(state >> 24 == '\n' ? 'x' : (state >> 24) % 64 + 48);
    if ((state >> 16) % 80 == 0) text += '\n';
  }
  text += '\n';
  const std::string member = gzip_of(text);
  ASSERT_GT(member.size(), std::size_t{9} << 20);
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  EXPECT_EQ(decompressed(member, Compression::kGzip, kPiece, kPiece, GzipInflater::kIsal),
            (Decoded{text, ""}));
  std::string flipped = member;
  flipped[member.size() - 4000] = static_cast<char>(flipped[member.size() - 4000] ^ 0x55);
  const std::pair<std::string, std::string> damaged[] = {
      {member.substr(0, member.size() - 3000), "unexpected end of gzip data"},
      {flipped, "corrupt gzip data"},
  };
  for (const auto& [bytes, error] : damaged) {
    const Decoded isal = decompressed(bytes, Compression::kGzip, kPiece, kPiece, GzipInflater::kIsal);
    const Decoded zlib = decompressed(bytes, Compression::kGzip, kPiece, kPiece, GzipInflater::kZlib);
    EXPECT_TRUE(isal.error.starts_with(error)) << isal.error;
    EXPECT_TRUE(zlib.text.starts_with(isal.text)) << error;
    EXPECT_GT(isal.text.size(), text.size() - (std::size_t{1} << 20)) << error;
  }
}

#ifdef __SANITIZE_ADDRESS__
TEST(DecompressorDeathTest, NoMemoryForADictionaryIsNamed) {
  GTEST_SKIP() << "the sanitizer maps more than a limit on the address space leaves";
}
#else
// Decompresses `bytes` in a process that may map only 64 MiB more, and says how it ended.
void decompress_in_64_mib_more(Compression compression, const std::string& bytes) {
  std::size_t pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%zu", &pages) != 1) std::exit(2);
  std::fclose(statm);
  const rlimit limit{pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (64 << 20), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  std::fputs(decompressed(bytes, compression).error.c_str(), stderr);
  std::exit(0);
}

// A dictionary or window of 128 MiB that cannot be had.
TEST(DecompressorDeathTest, NoMemoryForADictionaryIsNamed) {
  const std::string text = "x\n";
  const std::pair<Compression, std::string> cases[] = {
      {Compression::kXz, xz_with_dictionary(text, 128 << 20)},
      {Compression::kZstd, zstd_with_window(text, 17 << 3)},
  };
  for (const auto& [compression, bytes] : cases) {
    EXPECT_EXIT(decompress_in_64_mib_more(compression, bytes), testing::ExitedWithCode(0),
                "^not enough memory for " + name_of(compression) + " data$");
  }
}
#endif

}  // namespace
