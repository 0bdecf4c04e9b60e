#ifndef AGENT_REPORT_JSON_H_
#define AGENT_REPORT_JSON_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The pieces of JSON this tool writes. Its objects have a fixed shape, so their keys and
// punctuation are written as literal text; only strings from outside (file names) need escaping.

namespace json_detail {

// The length of the UTF-8 sequence that starts `text` (1 to 4), or 0 if none valid starts it.
constexpr std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continues = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms, and no surrogates (ED A0 to ED BF).
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continues(1, low, high) && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // No overlong forms, nothing past U+10FFFF.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// The bytes JSON writes as they stand: printable ASCII other than the quote and the backslash.
inline constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

#if defined(__SSE2__)
// Of 16 characters, those that are not plain, a bit each: a control character, or any byte from
// 0x80 (negative as signed), is below the space.
inline unsigned not_plain(__m128i chars) {
  const __m128i below_space = _mm_cmplt_epi8(chars, _mm_set1_epi8(' '));
  const __m128i delete_or_quote =
      _mm_or_si128(_mm_cmpeq_epi8(chars, _mm_set1_epi8(0x7F)), _mm_cmpeq_epi8(chars, _mm_set1_epi8('"')));
  const __m128i backslash = _mm_cmpeq_epi8(chars, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(below_space, delete_or_quote), backslash)));
}
#endif

// How many plain characters open `text`.
inline std::size_t plain_run(std::string_view text) {
  const std::size_t size = text.size();
#if defined(__SSE2__)
  // Sixteen at a time, the last sixteen (or the first and last eight) overlapping what went before.
  const auto load = [&text](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
  };
  const auto load8 = [&text](std::size_t at) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text.data() + at));
  };
  if (size >= 16) {
    for (std::size_t at = 0;; at += 16) {
      if (size - at < 16) at = size - 16;
      if (const unsigned found = not_plain(load(at)); found != 0) {
        return at + static_cast<std::size_t>(std::countr_zero(found));
      }
      if (at + 16 == size) return size;
    }
  }
  if (size >= 8) {
    const unsigned found = not_plain(_mm_unpacklo_epi64(load8(0), load8(size - 8)));
    if (found == 0) return size;
    const auto first = static_cast<std::size_t>(std::countr_zero(found));
    return first < 8 ? first : size - 16 + first;
  }
#endif
  std::size_t plain = 0;
  while (plain < size && kPlain[static_cast<unsigned char>(text[plain])]) ++plain;
  return plain;
}

}  // namespace json_detail

/// Appends `text` as the inside of a JSON string, without its quotes: quotes, backslashes and
/// control characters escaped, and each byte that is not part of a valid UTF-8 sequence written
/// as U+FFFD, the replacement character. Returns whether every byte was kept, none replaced.
template <typename Text>
bool append_json_string_inside(Text& out, std::string_view text) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  bool kept = true;
  while (!text.empty()) {
    // Printable ASCII other than the quote and the backslash goes out as it stands, a run at a time.
    if (const std::size_t plain = json_detail::plain_run(text); plain > 0) {
      out.append(text.substr(0, plain));
      text.remove_prefix(plain);
      continue;
    }
    const std::size_t length = json_detail::utf8_sequence_length(text);
    const char c = text[0];
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      kept = false;
    } else if (c == '"' || c == '\\') {
      const char escaped[2] = {'\\', c};
      out.append(std::string_view(escaped, 2));
    } else if (static_cast<unsigned char>(c) < 0x20) {
      const char escaped[6] = {'\\',
                               'u',
                               '0',
                               '0',
                               kHexDigits[static_cast<unsigned char>(c) >> 4],
                               kHexDigits[static_cast<unsigned char>(c) & 0xF]};
      out.append(std::string_view(escaped, 6));
    } else {
      out.append(std::string_view(text.data(), length));
    }
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return kept;
}

/// Appends `text` as a JSON string, quotes included, its inside as append_json_string_inside
/// writes it, so that the result is always valid UTF-8 and JSON. Returns whether every byte was
/// kept, none replaced.
template <typename Text>
bool append_json_string(Text& out, std::string_view text) {
  out.append("\"");
  const bool kept = append_json_string_inside(out, text);
  out.append("\"");
  return kept;
}

/// Appends `bytes` in base64 (RFC 4648, padded), quotes included.
template <typename Text>
void append_json_base64(Text& out, std::string_view bytes) {
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.append("\"");
  std::array<char, 64> piece{};
  std::size_t filled = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    const auto byte = [&](std::size_t i) -> std::uint32_t {
      return i < left ? static_cast<unsigned char>(bytes[at + i]) : 0U;
    };
    const std::uint32_t group = byte(0) << 16 | byte(1) << 8 | byte(2);
    piece[filled++] = kDigits[group >> 18];
    piece[filled++] = kDigits[group >> 12 & 63];
    piece[filled++] = left > 1 ? kDigits[group >> 6 & 63] : '=';
    piece[filled++] = left > 2 ? kDigits[group & 63] : '=';
    if (filled == piece.size()) {
      out.append(std::string_view(piece.data(), filled));
      filled = 0;
    }
  }
  out.append(std::string_view(piece.data(), filled));
  out.append("\"");
}

/// Appends `text` as a JSON string and, where it is not valid UTF-8 (the string then holds
/// U+FFFD in place of some bytes), `,"KEY_bytes":` and its exact bytes in base64: the name of
/// the member the string is, `key`, is what the second is named after.
template <typename Text>
void append_json_exact_string(Text& out, std::string_view key, std::string_view text) {
  if (append_json_string(out, text)) return;
  out.append(",\"");
  out.append(key);
  out.append("_bytes\":");
  append_json_base64(out, text);
}

#endif  // AGENT_REPORT_JSON_H_
