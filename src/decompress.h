#ifndef AGENT_REPORT_DECOMPRESS_H_
#define AGENT_REPORT_DECOMPRESS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "byte_source.h"
#include "packing.h"

/// The most memory a stream may ask to be decompressed with (a dictionary, zstd's window):
/// enough for the largest settings of the tools without their special options, and a bound
/// whatever a hostile header says.
inline constexpr std::uint64_t kDecompressionMemoryLimit = std::uint64_t{128} << 20;

/// A gzip member's header (RFC 1952), read byte by byte as it comes: where the deflate data
/// starts. ISA-L is given the deflate data only: its own reading of a header that comes in small
/// pieces let header bytes into its output. Anything a header should not hold is left to zlib.
class GzipHeader {
 public:
  enum class Read {
    kGoing,  ///< all of `in` was header, and more is to come
    kDone,   ///< the header ended after `used` bytes
    kOdd,    ///< the byte before `used` is no header's: a wrong magic, method, flag or check
  };

  /// Reads header bytes from `in`, as many as the header still has; how many in `used`.
  Read read(std::span<const char> in, std::size_t& used);

 private:
  enum class Part { kFixed, kExtraLength, kExtra, kName, kComment, kCrc, kDone };
  static constexpr unsigned kFlagCrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10;
  bool take(unsigned byte);
  void next(Part part);

  Part part_ = Part::kFixed;
  unsigned at_ = 0;
  unsigned flags_ = 0;
  unsigned left_ = 0;
  unsigned stated_crc_ = 0;
  std::uint32_t crc_ = 0;
};

/// One compression's decoder, stream by stream (defined with the Decompressor).
struct Codec;

/// Which library inflates gzip: ISA-L, some three times zlib's speed, with zlib's output and
/// words on damage; or zlib alone, kept to compare the two.
enum class GzipInflater { kIsal, kZlib };

/// A compressed stream's bytes, decompressed as they are pulled. Streams that follow one
/// another (gzip members, xz streams, zstd frames, bzip2 streams, lzip members) are one stream,
/// as their own tools read them; zero bytes after a stream are padding.
class Decompressor final : public ByteSource {
 public:
  Decompressor(ByteSource& compressed, Compression compression, GzipInflater inflater = GzipInflater::kIsal);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  /// Pulls from the decompressed stream: what came before damage, then the damage as an error.
  Pulled pull(std::span<char> into) override;

  /// Whether a pull would first have to read compressed bytes that may be slow to come.
  bool may_wait() override;

  /// Each stream is covered by its own check, and fails when its data is found corrupt.
  [[nodiscard]] CheckedStretch checked_stretch() const override { return stretch_; }

 private:
  // Does what needs no read until bytes come out into `into`: how many; none when a read is
  // needed first, or the stream stopped.
  std::size_t advance(std::span<char> into);
  void read_input();
  void start_stream();
  std::size_t step(std::span<char> into);
  void fail(std::string_view trouble, std::string_view detail = {});
  void stop(std::string_view error);

  ByteSource& compressed_;
  Compression compression_;
  alignas(std::max_align_t) std::array<std::byte, 256> codec_room_;
  Codec* codec_;  // made in codec_room_, or none
  std::array<char, std::size_t{1} << 16> input_;
  std::size_t input_at_ = 0;
  std::size_t input_end_ = 0;
  bool input_ended_ = false;
  bool in_stream_ = false;
  bool output_filled_ = false;  // the last step filled the room: the codec may hold more back
  bool stopped_ = false;
  bool held_ = false;  // may_wait found a byte to come: held_byte_
  char held_byte_ = 0;
  std::string_view error_;
  std::array<char, 160> message_{};
  std::uint64_t produced_ = 0;  // bytes decompressed so far, a held byte with them
  CheckedStretch stretch_;
};

#endif  // AGENT_REPORT_DECOMPRESS_H_
