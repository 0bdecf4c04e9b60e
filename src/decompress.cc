#include "decompress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// zstd's window is a power of two.
constexpr int kZstdLargestWindowLog = 27;
static_assert(std::uint64_t{1} << kZstdLargestWindowLog == kDecompressionMemoryLimit);

// A library's own words for what went wrong, where it has them.
std::string_view zstd_detail(std::size_t code) {
  return ZSTD_getErrorName(code);
}

std::string_view bzip2_detail(int code) {
  switch (code) {
    case BZ_DATA_ERROR_MAGIC:
      return "bad magic number";
    case BZ_DATA_ERROR:
      return "data integrity error";
    default:
      return "unexpected library error";
  }
}

}  // namespace

Decompressor::Decompressor(ByteSource compressed, Compression compression)
    : compressed_(compressed), compression_(compression) {}

Decompressor::~Decompressor() {
  end_stream();
}

bool Decompressor::start_stream() {
  bool started = false;
  switch (compression_) {
    case Compression::kGzip:
      // 16: a gzip wrapper, checked with its CRC and length.
      started = inflateInit2(&gzip_, 15 + 16) == Z_OK;
      break;
    case Compression::kXz:
      // The library reads concatenated streams and their padding itself.
      started = lzma_stream_decoder(&xz_, kDecompressionMemoryLimit, LZMA_CONCATENATED) == LZMA_OK;
      break;
    case Compression::kZstd:
      // Frames follow one another within the one context.
      zstd_ = ZSTD_createDCtx();
      started = zstd_ != nullptr &&
                ZSTD_isError(ZSTD_DCtx_setParameter(zstd_, ZSTD_d_windowLogMax, kZstdLargestWindowLog)) == 0;
      break;
    case Compression::kBzip2:
      started = BZ2_bzDecompressInit(&bzip2_, 0, 0) == BZ_OK;
      break;
    case Compression::kNone:
      break;
  }
  in_stream_ = started;
  return started;
}

void Decompressor::end_stream() {
  if (!in_stream_) return;
  in_stream_ = false;
  switch (compression_) {
    case Compression::kGzip:
      inflateEnd(&gzip_);
      gzip_ = {};
      break;
    case Compression::kXz:
      lzma_end(&xz_);
      xz_ = LZMA_STREAM_INIT;
      break;
    case Compression::kZstd:
      ZSTD_freeDCtx(zstd_);
      zstd_ = nullptr;
      break;
    case Compression::kBzip2:
      BZ2_bzDecompressEnd(&bzip2_);
      bzip2_ = {};
      break;
    case Compression::kNone:
      break;
  }
}

// Moves what is left of the input to the front and reads more after it; false on a read error.
bool Decompressor::fill_input() {
  std::memmove(input_.data(), input_.data() + input_at_, input_end_ - input_at_);
  input_end_ -= input_at_;
  input_at_ = 0;
  const Pulled got = compressed_(std::span(input_).subspan(input_end_));
  if (!got.error.empty()) {
    failure_ = got;
    finished_ = true;
    return false;
  }
  if (got.size == 0) compressed_ended_ = true;
  input_end_ += got.size;
  return true;
}

Pulled Decompressor::fail(std::string_view what, std::string_view detail) {
  const std::string_view name = compression_name(compression_);
  const int length =
      detail.empty()
          ? std::snprintf(message_.data(), message_.size(), "%.*s %.*s data", static_cast<int>(what.size()),
                          what.data(), static_cast<int>(name.size()), name.data())
          : std::snprintf(message_.data(), message_.size(), "%.*s %.*s data (%.*s)",
                          static_cast<int>(what.size()), what.data(), static_cast<int>(name.size()),
                          name.data(), static_cast<int>(detail.size()), detail.data());
  failure_ = {0, std::string_view(message_.data(), std::min(static_cast<std::size_t>(std::max(length, 0)),
                                                            message_.size() - 1))};
  finished_ = true;
  end_stream();
  return failure_;
}

Decompressor::Step Decompressor::step(std::span<char> into, std::size_t& produced) {
  const auto* in = reinterpret_cast<const unsigned char*>(input_.data() + input_at_);
  const std::size_t in_size = input_end_ - input_at_;
  auto* out = reinterpret_cast<unsigned char*>(into.data() + produced);
  const std::size_t out_size = into.size() - produced;
  std::size_t consumed = 0;
  std::size_t made = 0;
  Step result = Step::kProgress;
  switch (compression_) {
    case Compression::kGzip: {
      gzip_.next_in = const_cast<unsigned char*>(in);
      gzip_.avail_in = static_cast<uInt>(std::min<std::size_t>(in_size, UINT32_MAX));
      gzip_.next_out = out;
      gzip_.avail_out = static_cast<uInt>(std::min<std::size_t>(out_size, UINT32_MAX));
      const uInt in_before = gzip_.avail_in;
      const uInt out_before = gzip_.avail_out;
      const int code = inflate(&gzip_, Z_NO_FLUSH);
      consumed = in_before - gzip_.avail_in;
      made = out_before - gzip_.avail_out;
      if (code == Z_STREAM_END) {
        result = Step::kStreamEnded;
      } else if (code == Z_DATA_ERROR || code == Z_NEED_DICT) {
        fail("corrupt", gzip_.msg != nullptr ? gzip_.msg : "invalid data");
        result = Step::kFailed;
      } else if (code == Z_MEM_ERROR) {
        fail("not enough memory for");
        result = Step::kFailed;
      }
      break;
    }
    case Compression::kXz: {
      xz_.next_in = in;
      xz_.avail_in = in_size;
      xz_.next_out = out;
      xz_.avail_out = out_size;
      const lzma_ret code = lzma_code(&xz_, compressed_ended_ && in_size == 0 ? LZMA_FINISH : LZMA_RUN);
      consumed = in_size - xz_.avail_in;
      made = out_size - xz_.avail_out;
      switch (code) {
        case LZMA_OK:
          break;
        case LZMA_STREAM_END:
          result = Step::kStreamEnded;
          break;
        case LZMA_BUF_ERROR:
          fail("unexpected end of");
          result = Step::kFailed;
          break;
        case LZMA_MEMLIMIT_ERROR:
          fail("too much memory (over 128 MiB) needed for");
          result = Step::kFailed;
          break;
        case LZMA_MEM_ERROR:
          fail("not enough memory for");
          result = Step::kFailed;
          break;
        case LZMA_OPTIONS_ERROR:
          fail("unsupported options in");
          result = Step::kFailed;
          break;
        default:
          fail("corrupt");
          result = Step::kFailed;
          break;
      }
      break;
    }
    case Compression::kZstd: {
      ZSTD_inBuffer zin{in, in_size, 0};
      ZSTD_outBuffer zout{out, out_size, 0};
      const std::size_t code = ZSTD_decompressStream(zstd_, &zout, &zin);
      consumed = zin.pos;
      made = zout.pos;
      if (ZSTD_isError(code) != 0) {
        if (ZSTD_getErrorCode(code) == ZSTD_error_frameParameter_windowTooLarge) {
          fail("too much memory (over 128 MiB) needed for");
        } else {
          fail("corrupt", zstd_detail(code));
        }
        result = Step::kFailed;
      } else if (consumed != 0 || made != 0) {
        // 0: a frame ended and all of it came out; a call with nothing to read says nothing.
        zstd_frame_open_ = code != 0;
      }
      break;
    }
    case Compression::kBzip2: {
      bzip2_.next_in = const_cast<char*>(input_.data() + input_at_);
      bzip2_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_size, UINT32_MAX));
      bzip2_.next_out = into.data() + produced;
      bzip2_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_size, UINT32_MAX));
      const unsigned in_before = bzip2_.avail_in;
      const unsigned out_before = bzip2_.avail_out;
      const int code = BZ2_bzDecompress(&bzip2_);
      consumed = in_before - bzip2_.avail_in;
      made = out_before - bzip2_.avail_out;
      if (code == BZ_STREAM_END) {
        result = Step::kStreamEnded;
      } else if (code == BZ_MEM_ERROR) {
        fail("not enough memory for");
        result = Step::kFailed;
      } else if (code != BZ_OK) {
        fail("corrupt", bzip2_detail(code));
        result = Step::kFailed;
      }
      break;
    }
    case Compression::kNone:
      break;
  }
  input_at_ += consumed;
  produced += made;
  if (result == Step::kProgress && consumed == 0 && made == 0 && input_at_ == input_end_ &&
      compressed_ended_) {
    // Nothing more to read and nothing more comes out: the stream was cut short.
    if (compression_ == Compression::kZstd && !zstd_frame_open_) return Step::kStreamEnded;
    fail("unexpected end of");
    return Step::kFailed;
  }
  return result;
}

Pulled Decompressor::pull(std::span<char> into) {
  std::size_t produced = 0;
  while (produced == 0) {
    if (finished_) return failure_;
    if (input_at_ == input_end_ && !compressed_ended_ && !fill_input()) return failure_;
    if (!in_stream_) {
      if (started_once_) {
        // After a whole stream: zero bytes are padding; another stream may follow.
        while (input_at_ < input_end_ && input_[input_at_] == '\0') ++input_at_;
        if (input_at_ == input_end_) {
          if (compressed_ended_) {
            finished_ = true;
            return failure_;
          }
          continue;
        }
        const std::string_view head(input_.data() + input_at_, input_end_ - input_at_);
        if (head.size() < kCompressionHeadSize && !compressed_ended_) {
          if (!fill_input()) return failure_;
          continue;
        }
        if (compression_of(head) != compression_) return fail("trailing bytes after the");
      }
      if (!start_stream()) return fail("not enough memory for");
      started_once_ = true;
    }
    const Step result = step(into, produced);
    if (result == Step::kFailed) return failure_;
    if (result == Step::kStreamEnded) {
      end_stream();
      // xz and zstd read what follows a stream themselves.
      if (compression_ == Compression::kXz || compression_ == Compression::kZstd) finished_ = true;
    }
  }
  return {produced, {}};
}
