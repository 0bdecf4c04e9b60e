#include "decompress.h"

#define ZLIB_CONST
#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Reads one stream at a time, each format the same way: the Decompressor tells what follows a
// stream. Its end is its destructor.
struct Codec {
  // How a start or a step came out.
  enum class Outcome { kGoing, kEnded, kCorrupt, kTooMuchMemory, kNoMemory, kUnsupported };
  using enum Outcome;

  // One step's buffers, and how far the codec got in them.
  struct Io {
    std::span<const char> in;
    std::span<char> out;
    std::size_t read = 0;
    std::size_t written = 0;
    std::string_view detail = {};  // the library's own words on corrupt data, where it has them
    bool ended = false;            // in is empty, and no more input comes
  };

  virtual ~Codec() = default;
  // Gets ready for a stream from its first byte on: kGoing, or why it cannot.
  virtual Outcome start() = 0;
  // Decompresses from io.in into io.out as far as either goes.
  virtual Outcome step(Io& io) = 0;
};

namespace {

using Outcome = Codec::Outcome;
using enum Codec::Outcome;

// What went wrong, in the words before the format's name.
std::string_view trouble(Outcome outcome) {
  if (outcome == kTooMuchMemory) return "too much memory (over 128 MiB) needed for";
  if (outcome == kNoMemory) return "not enough memory for";
  return outcome == kUnsupported ? "unsupported options in" : "corrupt";
}

// Points a zlib, liblzma or bzip2 stream (alike but for their types) at `io`'s buffers, runs
// `code` on it, and counts what it read and wrote.
template <class Stream, class Code>
Outcome run(Stream& stream, Codec::Io& io, Code code) {
  stream.next_in = reinterpret_cast<decltype(stream.next_in)>(const_cast<char*>(io.in.data()));
  stream.avail_in = static_cast<decltype(stream.avail_in)>(io.in.size());
  stream.next_out = reinterpret_cast<decltype(stream.next_out)>(io.out.data());
  stream.avail_out = static_cast<decltype(stream.avail_out)>(io.out.size());
  const Outcome outcome = code();
  io.read = io.in.size() - stream.avail_in;
  io.written = io.out.size() - stream.avail_out;
  return outcome;
}

// zlib's and bzip2's ends and resets are safe on a state that could not be had.
struct ZlibGzipCodec final : Codec {
  ZlibGzipCodec() { inflateInit2(&stream, 15 + 16); }  // any window, in a gzip wrapper with its checks
  ~ZlibGzipCodec() override { inflateEnd(&stream); }
  Outcome start() override { return inflateReset(&stream) == Z_OK ? kGoing : kNoMemory; }
  Outcome step(Io& io) override {
    return run(stream, io, [this, &io] {
      const int code = inflate(&stream, Z_NO_FLUSH);
      if (code == Z_OK || code == Z_BUF_ERROR) return kGoing;  // no progress: judged outside
      if (code == Z_STREAM_END || code == Z_MEM_ERROR) return code == Z_STREAM_END ? kEnded : kNoMemory;
      if (stream.msg != nullptr) io.detail = stream.msg;
      return kCorrupt;
    });
  }

  z_stream stream{};
};

// The most compressed bytes of a member kept for zlib to read again. Keeping costs a copy and
// fresh pages (at 8 MiB, a quarter of the time of a 17 MB member), and bounds a reader's memory.
constexpr std::size_t kKeptLimit = std::size_t{1} << 20;

// ISA-L inflates each member, and its input is kept. ISA-L cannot tell zlib's kinds of damage
// apart, nor does it give out all that zlib gives before a cut or a fault: there zlib reads the
// member again from its start, drops what ISA-L already gave out, and goes on to the member's end
// or its damage, giving zlib's output and zlib's words. Past kKeptLimit it cannot: damage is then
// named without words, and a cut ends what ISA-L gave.
struct IsalGzipCodec final : Codec {
  ~IsalGzipCodec() override {
    std::free(state);
    std::free(kept);
    std::free(dropped);
  }
  Outcome start() override {
    if (state == nullptr) state = static_cast<inflate_state*>(std::malloc(sizeof(inflate_state)));
    if (state == nullptr) return kNoMemory;
    isal_inflate_init(state);
    // The header is read here; ISA-L checks the trailer.
    state->crc_flag = ISAL_GZIP_NO_HDR_VER;
    header = GzipHeader{};
    header_read = false;
    kept_size = 0;
    keeping = true;
    given = 0;
    replaying = false;
    replayed = 0;
    return kGoing;
  }
  Outcome step(Io& io) override {
    if (replaying) return replay(io);
    std::size_t used = 0;
    if (!header_read) {
      const GzipHeader::Read read = header.read(io.in, used);
      keep(io.in.first(used));
      header_read = read == GzipHeader::Read::kDone;
      if (read == GzipHeader::Read::kOdd) return keeping ? replay_from(io, used, 0, io.ended) : kCorrupt;
      if (!header_read) {
        io.read = used;
        return kGoing;
      }
    }
    state->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(io.in.data() + used));
    state->avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(io.in.size() - used, UINT32_MAX));
    state->next_out = reinterpret_cast<std::uint8_t*>(io.out.data());
    state->avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(io.out.size(), UINT32_MAX));
    const int code = isal_inflate(state);
    io.read = static_cast<std::size_t>(reinterpret_cast<const char*>(state->next_in) - io.in.data());
    io.written = static_cast<std::size_t>(reinterpret_cast<char*>(state->next_out) - io.out.data());
    keep(io.in.subspan(used, io.read - used));
    // ISA-L writes ahead of a fault it finds in the data: what it wrote in the call that found
    // it is dropped. A check that fails comes after the data, all of it inflated: that is kept,
    // as gzip -dc writes it before it reports.
    const bool check_failed = code == ISAL_INCORRECT_CHECKSUM;
    if (code < 0 && !check_failed) io.written = 0;
    given += io.written;
    if (code >= 0 && state->block_state == ISAL_BLOCK_FINISH) return kEnded;
    if (code >= 0 && !(io.ended && io.written == 0)) return kGoing;
    if (!keeping) {
      if (check_failed) io.detail = "incorrect data check";  // zlib's words for it
      return code < 0 ? kCorrupt : kGoing;
    }
    return replay_from(io, io.read, io.written, io.ended);
  }

  // zlib from the member's start, on the kept input and then on `io`'s from `read` on, its output
  // after the `written` bytes already in `io.out`.
  Outcome replay_from(Io& io, std::size_t read, std::size_t written, bool ended) {
    replaying = true;
    zlib.start();
    Io rest{.in = io.in.subspan(read), .out = io.out.subspan(written), .ended = ended};
    const Outcome outcome = replay(rest);
    io.read = read + rest.read;
    io.written = written + rest.written;
    io.detail = rest.detail;
    return outcome;
  }

  void keep(std::span<const char> bytes) {
    if (!keeping || bytes.empty()) return;
    if (kept_size + bytes.size() > kept_room) {
      const std::size_t room = std::max(kept_room * 2, kept_size + bytes.size());
      void* grown = room <= kKeptLimit ? std::realloc(kept, room) : nullptr;
      if (grown == nullptr) {
        keeping = false;
        return;
      }
      kept = static_cast<char*>(grown);
      kept_room = room;
    }
    std::memcpy(kept + kept_size, bytes.data(), bytes.size());
    kept_size += bytes.size();
  }

  // zlib on the kept input, then on the input that comes; what ISA-L gave is dropped first.
  Outcome replay(Io& io) {
    if (dropped == nullptr) dropped = static_cast<char*>(std::malloc(kDroppedRoom));
    if (dropped == nullptr) return kNoMemory;
    while (true) {
      const bool from_kept = replayed < kept_size;
      const bool dropping = given != 0;
      if (!dropping && io.written == io.out.size()) return kGoing;
      Io again{.in = from_kept ? std::span<const char>(kept + replayed, kept_size - replayed)
                               : io.in.subspan(io.read),
               .out = dropping ? std::span<char>(dropped, std::min(given, kDroppedRoom))
                               : io.out.subspan(io.written)};
      const Outcome outcome = zlib.step(again);
      (from_kept ? replayed : io.read) += again.read;
      if (dropping) {
        given -= again.written;
      } else {
        io.written += again.written;
      }
      if (outcome != kGoing) {
        io.detail = again.detail;
        return outcome;
      }
      if (again.read == 0 && again.written == 0) return kGoing;  // more input wanted: judged outside
    }
  }

  static constexpr std::size_t kDroppedRoom = std::size_t{1} << 16;
  inflate_state* state = nullptr;  // some 85 KiB: allocated, as the room for a codec is small
  GzipHeader header;
  bool header_read = false;
  char* kept = nullptr;
  std::size_t kept_size = 0;
  std::size_t kept_room = 0;
  bool keeping = true;      // all the member's input read so far is kept
  std::uint64_t given = 0;  // bytes ISA-L gave out of the member; when replaying, those yet to drop
  bool replaying = false;
  std::size_t replayed = 0;
  char* dropped = nullptr;
  ZlibGzipCodec zlib;
};

// xz (without LZMA_CONCATENATED), lzip and .lzma: one stream each time liblzma is started. It
// counts its decoder's own few hundred bytes besides the dictionary: the bound it is given is what
// it counts for a dictionary of kDecompressionMemoryLimit, which thus passes, and no larger.
struct LzmaCodec final : Codec {
  explicit LzmaCodec(Compression compression) : format(compression) {
    lzma_options_lzma options{};
    options.dict_size = static_cast<std::uint32_t>(kDecompressionMemoryLimit);
    const lzma_filter chain[] = {
        {compression == Compression::kXz ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, &options},
        {LZMA_VLI_UNKNOWN, nullptr}};
    memory_limit = lzma_raw_decoder_memusage(chain);
  }
  ~LzmaCodec() override { lzma_end(&stream); }
  Outcome start() override {
    if (format == Compression::kXz) return outcome_of(lzma_stream_decoder(&stream, memory_limit, 0));
    if (format == Compression::kLzip) return outcome_of(lzma_lzip_decoder(&stream, memory_limit, 0));
    return outcome_of(lzma_alone_decoder(&stream, memory_limit));
  }
  Outcome step(Io& io) override {
    const Outcome outcome = run(stream, io, [this] { return outcome_of(lzma_code(&stream, LZMA_RUN)); });
    // An lzip header's only option liblzma may not know is its version.
    if (outcome == kUnsupported && format == Compression::kLzip) io.detail = "unknown version";
    return outcome;
  }

  static Outcome outcome_of(lzma_ret code) {
    if (code == LZMA_OK || code == LZMA_BUF_ERROR) return kGoing;  // no progress: judged outside
    if (code == LZMA_STREAM_END) return kEnded;
    if (code == LZMA_MEMLIMIT_ERROR) return kTooMuchMemory;
    if (code == LZMA_MEM_ERROR) return kNoMemory;
    return code == LZMA_OPTIONS_ERROR ? kUnsupported : kCorrupt;
  }

  Compression format;  // xz, lzip or lzma
  std::uint64_t memory_limit = 0;
  lzma_stream stream = LZMA_STREAM_INIT;
};

// zstd's window is a power of two, or a little more.
constexpr int kLargestWindowLog = std::countr_zero(kDecompressionMemoryLimit);

// zstd goes on past a block's end within a call, and on damage reports nothing of what it wrote
// in that call: it is given no more input than it asks for, so that damage costs no byte
// decompressed before it. One context reads frame after frame.
struct ZstdCodec final : Codec {
  ZstdCodec() {
    if (context != nullptr) ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, kLargestWindowLog);
  }
  ~ZstdCodec() override { ZSTD_freeDCtx(context); }
  Outcome start() override {
    wanted = 1;
    return context != nullptr ? kGoing : kNoMemory;
  }
  Outcome step(Io& io) override {
    ZSTD_inBuffer in{io.in.data(), std::min(io.in.size(), wanted), 0};
    ZSTD_outBuffer out{io.out.data(), io.out.size(), 0};
    wanted = ZSTD_decompressStream(context, &out, &in);
    io.read = in.pos;
    io.written = out.pos;
    // 0: a frame, or a skippable frame, ended and all of it came out.
    if (ZSTD_isError(wanted) == 0) return wanted == 0 ? kEnded : kGoing;
    const ZSTD_ErrorCode error = ZSTD_getErrorCode(wanted);
    if (error == ZSTD_error_frameParameter_windowTooLarge) return kTooMuchMemory;
    if (error == ZSTD_error_memory_allocation) return kNoMemory;
    io.detail = ZSTD_getErrorName(wanted);
    return kCorrupt;
  }

  ZSTD_DCtx* context = ZSTD_createDCtx();
  std::size_t wanted = 1;  // the input the last call asked for
};

struct Bzip2Codec final : Codec {
  ~Bzip2Codec() override { BZ2_bzDecompressEnd(&stream); }
  Outcome start() override {
    BZ2_bzDecompressEnd(&stream);  // bzip2 has no reset: each stream gets a state of its own
    return BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK ? kGoing : kNoMemory;
  }
  Outcome step(Io& io) override {
    return run(stream, io, [this, &io] {
      const int code = BZ2_bzDecompress(&stream);
      if (code == BZ_OK || code == BZ_STREAM_END) return code == BZ_OK ? kGoing : kEnded;
      if (code == BZ_MEM_ERROR) return kNoMemory;
      if (code == BZ_DATA_ERROR_MAGIC) io.detail = "bad magic number";
      if (code == BZ_DATA_ERROR) io.detail = "data integrity error";
      return kCorrupt;
    });
  }

  bz_stream stream{};
};

// A codec made in the Decompressor's room for it: no operator new, whose failure would throw.
template <class Kind, std::size_t kRoomSize, class... Arguments>
Codec* made_in(std::span<std::byte, kRoomSize> room, Arguments... arguments) {
  static_assert(sizeof(Kind) <= kRoomSize);
  return ::new (room.data()) Kind(arguments...);
}

// The codec for `compression`, made in `room`; none for no compression.
template <std::size_t kRoomSize>
Codec* codec_in(std::span<std::byte, kRoomSize> room, Compression compression, GzipInflater inflater) {
  switch (compression) {
    case Compression::kGzip:
      if (inflater == GzipInflater::kIsal) return made_in<IsalGzipCodec>(room);
      return made_in<ZlibGzipCodec>(room);
    case Compression::kXz:
    case Compression::kLzip:
    case Compression::kLzma:
      return made_in<LzmaCodec>(room, compression);
    case Compression::kZstd:
      return made_in<ZstdCodec>(room);
    case Compression::kBzip2:
      return made_in<Bzip2Codec>(room);
    case Compression::kNone:
      break;
  }
  return nullptr;
}

}  // namespace

GzipHeader::Read GzipHeader::read(std::span<const char> in, std::size_t& used) {
  used = 0;
  while (used < in.size() && part_ != Part::kDone) {
    const auto byte = static_cast<unsigned char>(in[used++]);
    if (part_ != Part::kCrc) crc_ = static_cast<std::uint32_t>(crc32(crc_, &byte, 1));
    if (!take(byte)) return Read::kOdd;
  }
  return part_ == Part::kDone ? Read::kDone : Read::kGoing;
}

bool GzipHeader::take(unsigned byte) {
  switch (part_) {
    case Part::kFixed:
      if ((at_ == 0 && byte != 0x1f) || (at_ == 1 && byte != 0x8b) || (at_ == 2 && byte != 8) ||
          (at_ == 3 && (byte & 0xe0) != 0))
        return false;
      if (at_ == 3) flags_ = byte;
      if (++at_ == 10) next(Part::kExtraLength);
      return true;
    case Part::kExtraLength:
      left_ |= byte << (8 * at_);
      if (++at_ == 2) next(left_ == 0 ? Part::kName : Part::kExtra);
      return true;
    case Part::kExtra:
      if (--left_ == 0) next(Part::kName);
      return true;
    case Part::kName:
    case Part::kComment:
      if (byte == 0) next(part_ == Part::kName ? Part::kComment : Part::kCrc);
      return true;
    case Part::kCrc:
      stated_crc_ |= byte << (8 * at_);
      if (++at_ == 2) {
        if (stated_crc_ != (crc_ & 0xffff)) return false;
        next(Part::kDone);
      }
      return true;
    case Part::kDone:
      break;
  }
  return false;
}

void GzipHeader::next(Part part) {
  at_ = 0;
  part_ = part;
  if (part_ == Part::kExtraLength && (flags_ & kFlagExtra) == 0) part_ = Part::kName;
  if (part_ == Part::kName && (flags_ & kFlagName) == 0) part_ = Part::kComment;
  if (part_ == Part::kComment && (flags_ & kFlagComment) == 0) part_ = Part::kCrc;
  if (part_ == Part::kCrc && (flags_ & kFlagCrc) == 0) part_ = Part::kDone;
}

Decompressor::Decompressor(ByteSource& compressed, Compression compression, GzipInflater inflater)
    : compressed_(compressed),
      compression_(compression),
      codec_(codec_in(std::span(codec_room_), compression, inflater)) {
  start_stream();
}

Decompressor::~Decompressor() {
  if (codec_ != nullptr) codec_->~Codec();
}

Pulled Decompressor::pull(std::span<char> into) {
  std::size_t written = 0;
  if (held_ && !into.empty()) {
    into[0] = held_byte_;
    held_ = false;
    written = 1 + advance(into.subspan(1));
  }
  while (written == 0 && !stopped_) {
    written = advance(into);
    if (written == 0 && !stopped_) read_input();
  }
  return {written, written != 0 ? std::string_view() : error_};
}

bool Decompressor::may_wait() {
  // What comes without a read is found first: a byte of it is held for the next pull.
  if (!held_) held_ = advance({&held_byte_, 1}) != 0;
  return !held_ && !stopped_ && compressed_.may_wait();
}

std::size_t Decompressor::advance(std::span<char> into) {
  while (!stopped_ && !into.empty()) {
    if (in_stream_) {
      // A codec that filled the room may hold output back: it is stepped again before a read.
      if (input_at_ == input_end_ && !input_ended_ && !output_filled_) return 0;
      if (const std::size_t written = step(into); written != 0) return written;
      continue;
    }
    // After a whole stream, any run of zero bytes is padding, in every format alike: xz's own
    // rule wants multiples of four bytes, gzip's tool skips any run. Then the end, or another
    // stream of the same format, told as the first one was.
    while (input_at_ != input_end_ && input_[input_at_] == '\0') ++input_at_;
    const std::string_view rest(input_.data() + input_at_, input_end_ - input_at_);
    const bool next_stream = packing_of(rest).compression == compression_;
    if (!next_stream && !input_ended_ && rest.size() < kHeadSize) return 0;  // it may yet be
    if (next_stream) {
      start_stream();
    } else {
      rest.empty() ? stop({}) : fail("trailing bytes after the");
    }
  }
  return 0;
}

void Decompressor::read_input() {
  // What is left, the start of a next stream, moves to the front.
  std::memmove(input_.data(), input_.data() + input_at_, input_end_ - input_at_);
  input_end_ -= input_at_;
  input_at_ = 0;
  const Pulled got = compressed_.pull(std::span(input_).subspan(input_end_));
  if (!got.error.empty()) {
    // The layer under this one found its data corrupt: what came of it here came of that too.
    stretch_.failed = stretch_.failed || (in_stream_ && compressed_.checked_stretch().failed);
    return stop(got.error);
  }
  input_ended_ = got.size == 0;
  input_end_ += got.size;
}

void Decompressor::start_stream() {
  const Outcome outcome = codec_ != nullptr ? codec_->start() : kUnsupported;  // none: no compression
  if (outcome != kGoing) return fail(trouble(outcome));
  in_stream_ = true;
  output_filled_ = false;
  stretch_ = {stretch_.count + 1, produced_, false};
}

std::size_t Decompressor::step(std::span<char> into) {
  into = into.first(std::min<std::size_t>(into.size(), UINT_MAX));  // zlib and bzip2 count in unsigned
  // After a step that filled the room, the codec is first let give out what it holds: zstd, on
  // damage in what it reads next, would report nothing of what it wrote in the same call.
  Codec::Io io{.in = {input_.data() + input_at_, output_filled_ ? 0 : input_end_ - input_at_},
               .out = into,
               .ended = input_ended_ && input_at_ == input_end_};
  const Outcome outcome = codec_->step(io);
  input_at_ += io.read;
  output_filled_ = io.written == into.size();
  produced_ += io.written;
  if (outcome == kEnded) {
    in_stream_ = false;
  } else if (outcome != kGoing) {
    stretch_.failed = outcome == kCorrupt;
    fail(trouble(outcome), io.detail);
  } else if (io.read == 0 && io.written == 0 && input_at_ == input_end_ && input_ended_) {
    fail("unexpected end of");  // nothing more to read, and nothing more comes out
  }
  return io.written;
}

void Decompressor::fail(std::string_view trouble, std::string_view detail) {
  const std::string_view name = compression_name(compression_);
  const int size = std::snprintf(
      message_.data(), message_.size(), "%.*s %.*s data%s%.*s%s", static_cast<int>(trouble.size()),
      trouble.data(), static_cast<int>(name.size()), name.data(), detail.empty() ? "" : " (",
      // An empty view's data may be null, which %.*s may not be given.
      static_cast<int>(detail.size()), detail.empty() ? "" : detail.data(), detail.empty() ? "" : ")");
  stop({message_.data(), std::min(static_cast<std::size_t>(size), message_.size() - 1)});
}

void Decompressor::stop(std::string_view error) {
  stopped_ = true;
  error_ = error;
}
