#ifndef AGENT_REPORT_DECOMPRESS_H_
#define AGENT_REPORT_DECOMPRESS_H_

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <cstdint>
#include <span>

#include "byte_source.h"
#include "packing.h"

/// The most memory a stream may ask to be decompressed with (xz's dictionary, zstd's window):
/// enough for the largest settings of both tools without their special options, and a bound
/// whatever a hostile header says.
inline constexpr std::uint64_t kDecompressionMemoryLimit = std::uint64_t{128} << 20;

/// A compressed stream's bytes, decompressed as they are pulled. Streams that follow one
/// another (concatenated gzip members, xz streams, zstd frames, bzip2 streams) are one stream,
/// as their own tools read them; zero bytes after the last one are padding.
class Decompressor {
 public:
  Decompressor(ByteSource compressed, Compression compression);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  /// Pulls from the decompressed stream: what came before damage, then the damage as an error.
  Pulled pull(std::span<char> into);

  /// The decompressed stream as a byte source.
  ByteSource source() { return {pull_decompressed, this}; }

 private:
  enum class Step { kProgress, kStreamEnded, kFailed };
  static Pulled pull_decompressed(void* context, std::span<char> into) {
    return static_cast<Decompressor*>(context)->pull(into);
  }
  Step step(std::span<char> into, std::size_t& produced);
  bool start_stream();
  void end_stream();
  bool fill_input();
  Pulled fail(std::string_view what, std::string_view detail = {});

  ByteSource compressed_;
  Compression compression_;
  std::array<char, std::size_t{1} << 16> input_;
  std::size_t input_at_ = 0;
  std::size_t input_end_ = 0;
  bool compressed_ended_ = false;
  bool in_stream_ = false;  // a stream has begun and not yet ended
  bool started_once_ = false;
  bool zstd_frame_open_ = false;  // a zstd frame has begun and not yet ended
  bool finished_ = false;
  Pulled failure_;
  std::array<char, 200> message_{};

  z_stream gzip_{};
  lzma_stream xz_ = LZMA_STREAM_INIT;
  ZSTD_DCtx* zstd_ = nullptr;
  bz_stream bzip2_{};
};

#endif  // AGENT_REPORT_DECOMPRESS_H_
