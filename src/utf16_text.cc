/*
 * Converts an input to UTF-8 piece by piece, keeping between calls whatever a cut left incomplete.
 * next first has read_mark settle the encoding; UTF-8 then passes through as it is, while UTF-16
 * is joined from bytes into units and from units into code points by put_unit. finish comes last
 * and gives out what is still held. One object serves one input, as nothing resets the encoding.
 */
#include "utf16_text.h"

#include <algorithm>
#include <utility>

namespace {

struct Mark {
  std::string_view bytes;
  TextEncoding encoding;
};

// No mark starts another, so the bytes held match one at most.
constexpr Mark kMarks[] = {
    {"\xEF\xBB\xBF", TextEncoding::kUtf8},
    {"\xFF\xFE", TextEncoding::kUtf16Le},
    {"\xFE\xFF", TextEncoding::kUtf16Be},
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

constexpr bool is_high(std::uint16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool is_low(std::uint16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::size_t put_replacement(char* out) {
  std::copy(kReplacement.begin(), kReplacement.end(), out);
  return kReplacement.size();
}

// A code point that is no surrogate.
std::size_t put_code_point(std::uint32_t point, char* out) {
  if (point < 0x80) {
    out[0] = static_cast<char>(point);
    return 1;
  }
  // For example, U+00E9 gives C3 A9: the top bits, 3, go into the lead byte and the low six, 29
  // hex, into the next.
  if (point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (point >> 6));
    out[1] = static_cast<char>(0x80 | (point & 0x3F));
    return 2;
  }
  if (point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (point >> 12));
    out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (point >> 18));
  out[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (point & 0x3F));
  return 4;
}

}  // namespace

// Takes the bytes of a mark as they come; true once the input's encoding is known. Bytes that
// turn out to be no mark stay held, to be handed on as text.
bool Utf16Text::read_mark(std::string_view& in) {
  while (!in.empty()) {
    const std::string_view held(head_.data(), head_size_);
    const char byte = in.front();
    bool starts_mark = false;
    for (const Mark& mark : kMarks) {
      // The index stays in range: a mark matched whole returns below, so the held bytes are always
      // shorter than a mark they start.
      if (!mark.bytes.starts_with(held) || mark.bytes[held.size()] != byte) continue;
      in.remove_prefix(1);
      if (held.size() + 1 == mark.bytes.size()) {
        encoding_ = mark.encoding;
        head_size_ = 0;
        return true;
      }
      head_[head_size_++] = byte;
      starts_mark = true;
      break;
    }
    if (!starts_mark) {
      // The byte that ruled out a mark stays in the input: after EF BB 41, two bytes are held and
      // 41 is still to be read.
      encoding_ = TextEncoding::kUtf8;
      return true;
    }
  }
  return false;
}

std::size_t Utf16Text::put_unit(std::uint16_t unit, char* out) {
  std::size_t size = 0;
  if (high_ != 0) {
    if (is_low(unit)) {
      // Each half carries ten bits: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hex.
      const std::uint32_t point = 0x10000 + ((std::uint32_t{high_} - 0xD800) << 10) + (unit - 0xDC00u);
      high_ = 0;
      return put_code_point(point, out);
    }
    // The waiting half lost its partner, but this unit is still text of its own. Both may be
    // written in one call, three bytes each, which is why callers need kLeastUtf8Room.
    high_ = 0;
    size = put_replacement(out);
  }
  if (is_high(unit)) {
    high_ = unit;
    return size;
  }
  if (is_low(unit)) return size + put_replacement(out + size);
  return size + put_code_point(unit, out + size);
}

std::string_view Utf16Text::next(std::string_view& in, std::span<char> room) {
  // Even empty, the text points somewhere: the lines search it with memchr.
  if (encoding_ == TextEncoding::kUnknown && !read_mark(in)) return {room.data(), 0};
  if (encoding_ == TextEncoding::kUtf8) {
    // Held bytes come before the rest of the input, so they go out alone and the input is left for
    // the next call.
    if (head_size_ != 0) {
      std::copy_n(head_.begin(), head_size_, room.begin());
      return {room.data(), std::exchange(head_size_, std::uint8_t{0})};
    }
    return std::exchange(in, {});
  }
  const bool little = encoding_ == TextEncoding::kUtf16Le;
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t size = in.size();
  std::size_t at = 0;
  std::size_t written = 0;
  while (at < size && room.size() - written >= kLeastUtf8Room) {
    if (!has_byte_) {
      // A lone last byte waits in byte_ for the next piece, whose first byte completes the unit.
      if (size - at < 2) {
        byte_ = bytes[at++];
        has_byte_ = true;
        break;
      }
      byte_ = bytes[at++];
    }
    has_byte_ = false;
    // byte_ is the one that arrived first: in little endian, 41 00 has 00 as its high byte and
    // gives 0041.
    const unsigned first = little ? bytes[at] : byte_;
    const unsigned second = little ? byte_ : bytes[at];
    ++at;
    written += put_unit(static_cast<std::uint16_t>(first << 8 | second), room.data() + written);
  }
  in.remove_prefix(at);
  return {room.data(), written};
}

std::string_view Utf16Text::finish(std::span<char> room) {
  std::size_t written = 0;
  if (encoding_ == TextEncoding::kUnknown || encoding_ == TextEncoding::kUtf8) {
    written = std::exchange(head_size_, std::uint8_t{0});
    std::copy_n(head_.begin(), written, room.begin());
  } else if (has_byte_ || high_ != 0) {
    // A waiting high surrogate and half a unit after it end as one replacement character, not two.
    written = put_replacement(room.data());
  }
  return {room.data(), written};
}
